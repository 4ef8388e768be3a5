#include "localisation/texts.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "localisation/catalogue.h"
#include "localisation/lang_manager.h"
#include "localisation/utf8.h"
#include "platform/real_text.h"

namespace zv {

namespace {

// Precisions beyond this are taken for a typo and the placeholder shown as written.
constexpr int MAX_PRECISION = 20;

std::string plain_text(const TemplateValue& v) {
    switch (v.kind) {
        case TemplateValue::Kind::Integer: return std::to_string(v.integer);
        case TemplateValue::Kind::Real: return real_text(v.real);
        case TemplateValue::Kind::Text: return utf8::escape_controls(v.text);
        case TemplateValue::Kind::Truth: return v.truth ? "True" : "False";
    }
    return {};
}

std::string fixed_text(double x, int precision) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point.
    char buf[320 + MAX_PRECISION];
    std::snprintf(buf, sizeof buf, "%.*f", precision, x);
    return buf;
}

// ".Nf" gives N; anything else is not a format this program writes.
std::optional<int> fixed_precision(std::string_view spec) {
    if (spec.size() < 3 || spec.front() != '.' || spec.back() != 'f') return std::nullopt;
    int precision = 0;
    for (char c : spec.substr(1, spec.size() - 2)) {
        if (c < '0' || c > '9') return std::nullopt;
        precision = precision * 10 + (c - '0');
        if (precision > MAX_PRECISION) return std::nullopt;
    }
    return precision;
}

// The text of one "{field}"; nullopt when the field names no value or asks
// for a form the value cannot take, so the caller shows it as written.
std::optional<std::string> field_text(std::string_view field, const TemplateArgs& args) {
    auto colon = field.find(':');
    std::string_view name = field.substr(0, colon);
    const TemplateArg* arg = nullptr;
    for (const auto& a : args)
        if (a.name == name) {
            arg = &a;
            break;
        }
    if (!arg) return std::nullopt;
    if (colon == std::string_view::npos) return plain_text(arg->value);
    auto precision = fixed_precision(field.substr(colon + 1));
    if (!precision) return std::nullopt;
    const TemplateValue& v = arg->value;
    switch (v.kind) {
        case TemplateValue::Kind::Integer: return fixed_text(static_cast<double>(v.integer), *precision);
        case TemplateValue::Kind::Real: return fixed_text(v.real, *precision);
        case TemplateValue::Kind::Truth: return fixed_text(v.truth ? 1.0 : 0.0, *precision);
        case TemplateValue::Kind::Text: return plain_text(v);  // a number format on a text: the text as it is
    }
    return std::nullopt;
}

}  // namespace

std::string fill_template(std::string_view tmpl, const TemplateArgs& args) {
    std::string out;
    out.reserve(tmpl.size());
    std::size_t i = 0;
    while (i < tmpl.size()) {
        char c = tmpl[i];
        bool doubled = i + 1 < tmpl.size() && tmpl[i + 1] == c;
        if (c == '}') {
            out += '}';  // "}}" is one brace; a lone one stays as written
            i += doubled ? 2 : 1;
            continue;
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (doubled) {
            out += '{';
            i += 2;
            continue;
        }
        auto close = tmpl.find('}', i + 1);
        auto nested = tmpl.find('{', i + 1);
        if (close == std::string_view::npos || nested < close) {
            out += '{';  // an unmatched brace stays as written
            ++i;
            continue;
        }
        std::string_view field = tmpl.substr(i + 1, close - i - 1);
        auto filled = field_text(field, args);
        out += filled ? *filled : std::string(tmpl.substr(i, close - i + 1));
        i = close + 1;
    }
    return out;
}

std::string_view serbian_default(std::string_view key) {
    static const auto index = [] {
        std::unordered_map<std::string_view, std::string_view> m;
        for (const auto& e : text_catalogue()) m.emplace(e.key, e.serbian);
        return m;
    }();
    auto it = index.find(key);
    return it != index.end() ? it->second : std::string_view();
}

std::string text(std::string_view key) { return LANG().tr(key, serbian_default(key)); }
std::string text(std::string_view key, const TemplateArgs& args) { return fill_template(text(key), args); }

std::string text_without_trace(std::string_view key, TemplateArgs args) {
    args.push_back({"tb", ""});
    std::string t = text(key, args);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

}  // namespace zv
