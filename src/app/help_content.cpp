/*
 * Turns a list of heading and body pairs into two renderings, plain text and a complete HTML page.
 * _help_sections() looks its texts up on each call, so the result follows the language current at
 * that moment and must be fetched again after a switch. Both renderers work on the list they are
 * given and keep no state. An empty heading adds nothing to either rendering.
 */
#include "app/help_content.h"

#include "localisation/texts.h"

namespace zv {

std::string _help_intro() { return text("help_intro"); }
std::string _help_h_howto() { return text("help_h_howto"); }
std::string _help_body_howto() { return text("help_body_howto"); }
std::string _help_h_sliders() { return text("help_h_sliders"); }
std::string _help_body_sliders() { return text("help_body_sliders"); }
std::string _help_h_tips() { return text("help_h_tips"); }
std::string _help_body_tips() { return text("help_body_tips"); }
std::string _help_thanks() { return text("help_thanks"); }

std::vector<HelpSection> _help_sections() {
    return {
        {"", _help_intro()},
        {_help_h_howto(), _help_body_howto()},
        {_help_h_sliders(), _help_body_sliders()},
        {_help_h_tips(), _help_body_tips()},
        {"", _help_thanks()},
    };
}

// The heading piece brings its own line break and the joiner adds two more, so heading "A" with
// body "b" gives "A:\n\n\nb\n". An empty list gives a single line break.
std::string help_plain_text(const std::vector<HelpSection>& sections) {
    std::vector<std::string> pieces;
    for (const auto& s : sections) {
        if (!s.heading.empty()) pieces.push_back(s.heading + ":\n");
        pieces.push_back(s.body);
    }
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += pieces[i];
    }
    return out + "\n";
}

// One pass over the source, so the & of an entity just written is not escaped again: "a<b" becomes
// "a&lt;b". Bytes of multi-byte UTF-8 letters fall through to the default unchanged.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#x27;"; break;
            default: out += c;
        }
    }
    return out;
}

// Escapes each argument itself, so callers pass raw text. Line breaks inside a body survive
// because the style sets white-space:pre-line on p.
std::string help_html_page(const std::string& lang, const std::string& title,
                           const std::string& window_title, const std::vector<HelpSection>& sections) {
    const std::string heading = html_escape(title) + " \u2014 " + html_escape(window_title);
    std::vector<std::string> lines = {
        "<!DOCTYPE html>",
        "<html lang=\"" + html_escape(lang) + "\">",
        "<head>",
        "<meta charset=\"utf-8\">",
        "<title>" + heading + "</title>",
        "<style>body{font-family:Segoe UI,Arial,sans-serif;max-width:860px;margin:24px auto;"
        "padding:0 16px;line-height:1.5;}h1{font-size:1.6em;} h2{margin-top:1.6em;"
        "border-bottom:1px solid #ccc;}p{white-space:pre-line;}</style>",
        "</head>",
        "<body>",
        "<h1>" + heading + "</h1>",
    };
    for (const auto& s : sections) {
        if (!s.heading.empty()) lines.push_back("<h2>" + html_escape(s.heading) + "</h2>");
        lines.push_back("<p>" + html_escape(s.body) + "</p>");
    }
    lines.push_back("</body></html>");
    std::string page;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) page += "\n";
        page += lines[i];
    }
    return page;
}

}  // namespace zv
