#include "localisation/texts.h"

#include "localisation/catalogue.h"
#include "localisation/lang_manager.h"

namespace zv {

// Placeholder filler until the template filler lands: plain {name} only.
std::string fill_template(std::string_view tmpl, const TemplateArgs& args) {
    std::string out(tmpl);
    for (const auto& a : args) {
        std::string token = "{" + a.name + "}";
        std::string value;
        switch (a.value.kind) {
            case TemplateValue::Kind::Integer: value = std::to_string(a.value.integer); break;
            case TemplateValue::Kind::Real: value = std::to_string(a.value.real); break;
            case TemplateValue::Kind::Text: value = a.value.text; break;
            case TemplateValue::Kind::Truth: value = a.value.truth ? "True" : "False"; break;
        }
        for (auto pos = out.find(token); pos != std::string::npos; pos = out.find(token, pos + value.size()))
            out.replace(pos, token.size(), value);
    }
    return out;
}

std::string_view serbian_default(std::string_view key) {
    for (const auto& e : text_catalogue())
        if (e.key == key) return e.serbian;
    return {};
}

std::string text(std::string_view key) { return LANG().tr(key, serbian_default(key)); }
std::string text(std::string_view key, const TemplateArgs& args) { return fill_template(text(key), args); }

}  // namespace zv
