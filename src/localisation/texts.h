// Looking up the texts the user sees and filling their placeholders.
//
// Every text has a key and a Serbian default; the catalogue holds them all in
// one place. Templates carry {name}, {name:.Nf}, {{ and }}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv {

/// One value handed to a template.
struct TemplateValue {
    enum class Kind { Integer, Real, Text, Truth } kind;
    long long integer = 0;
    double real = 0.0;
    std::string text;
    bool truth = false;

    TemplateValue(int v) : kind(Kind::Integer), integer(v) {}
    TemplateValue(long v) : kind(Kind::Integer), integer(v) {}
    TemplateValue(long long v) : kind(Kind::Integer), integer(v) {}
    TemplateValue(unsigned long v) : kind(Kind::Integer), integer(static_cast<long long>(v)) {}
    TemplateValue(unsigned long long v) : kind(Kind::Integer), integer(static_cast<long long>(v)) {}
    TemplateValue(double v) : kind(Kind::Real), real(v) {}
    TemplateValue(std::string v) : kind(Kind::Text), text(std::move(v)) {}
    TemplateValue(const char* v) : kind(Kind::Text), text(v) {}
    TemplateValue(std::string_view v) : kind(Kind::Text), text(v) {}
    TemplateValue(bool v) : kind(Kind::Truth), truth(v) {}
};

struct TemplateArg {
    std::string name;
    TemplateValue value;
};
using TemplateArgs = std::vector<TemplateArg>;

/// Fills a template. Control characters in a text value are written as
/// escapes (utf8::escape_controls): a value is one line of a template, so a
/// file name cannot add lines of its own to the log. Never throws: a placeholder without a value, with a
/// format other than ".Nf", or an unmatched brace is shown as written; a
/// number format on a text shows the text.
std::string fill_template(std::string_view tmpl, const TemplateArgs& args);

/// The Serbian default of a catalogue key ("" for an unknown key).
std::string_view serbian_default(std::string_view key);

/// LANG's text for a catalogue key.
std::string text(std::string_view key);
/// LANG's text for a catalogue key, filled with `args`.
std::string text(std::string_view key, const TemplateArgs& args);
/// A failure text ("...: {e}\n{tb}") with no trace to give: {tb} is empty
/// and the line break before it is dropped, so the text is one line.
std::string text_without_trace(std::string_view key, TemplateArgs args);

}  // namespace zv
