// The help: five sections in the current language, as plain text for the
// help window and as an HTML page for the web browser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct HelpSection {
    std::string heading;   // empty: the section has no heading
    std::string body;
};

std::string _help_intro();
std::string _help_h_howto();
std::string _help_body_howto();
std::string _help_h_sliders();
std::string _help_body_sliders();
std::string _help_h_tips();
std::string _help_body_tips();
std::string _help_thanks();
/// The five sections in order.
std::vector<HelpSection> _help_sections();

/// The text of the help window: "heading:" pieces and bodies joined by
/// empty lines, ending with one line break.
std::string help_plain_text(const std::vector<HelpSection>& sections);

/// HTML escaping: & < > " and ' become entities; line breaks stay.
std::string html_escape(std::string_view text);

/// The help page. `lang` is the language code of the html element, `title`
/// the program's title and `window_title` the help window's title.
std::string help_html_page(const std::string& lang, const std::string& title,
                           const std::string& window_title, const std::vector<HelpSection>& sections);

}  // namespace zv
