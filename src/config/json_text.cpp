/*
 * Turns a JSON value into indented text and reads such text back. Writing appends to one growing
 * string, descending through nested containers with the level passed along to set the indentation.
 * Reading tries the text as it stands and, only when that fails, replaces bare non-finite words
 * and tries once more. Both attempts go through the same syntax and depth check, which bounds the
 * writer's recursion for values read here.
 */
#include "config/json_text.h"

#include <cmath>
#include <cstdio>

#include "localisation/utf8.h"

namespace zv {

namespace {

// Deeper documents are refused: the writer recurses once per level.
constexpr int MAX_DEPTH = 1000;

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// The loop relies on utf8::next moving pos forward even when it reports malformed bytes, because
// the failure branch does not move it.
void append_quoted(std::string& out, const std::string& s) {
    out += '"';
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp;
        std::size_t start = pos;
        if (!utf8::next(s, pos, cp)) {
            utf8::append(out, 0xFFFD);
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (cp < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    // Copies the character's original bytes instead of encoding cp again.
                    out.append(s, start, pos - start);
                }
        }
    }
    out += '"';
}

void append_value(std::string& out, const Json& v, int level) {
    switch (v.type()) {
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += "{\n";
            std::size_t i = 0;
            for (const auto& [key, member] : v.items()) {
                append_indent(out, level + 1);
                append_quoted(out, key);
                out += ": ";
                append_value(out, member, level + 1);
                // The count is raised before the comparison: with two members the first gives 1 <
                // 2 and a comma, the second 2 < 2 and a bare line break, since JSON allows no
                // trailing comma.
                out += ++i < v.size() ? ",\n" : "\n";
            }
            append_indent(out, level);
            out += '}';
            return;
        }
        case Json::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            std::size_t i = 0;
            for (const auto& element : v) {
                append_indent(out, level + 1);
                append_value(out, element, level + 1);
                out += ++i < v.size() ? ",\n" : "\n";
            }
            append_indent(out, level);
            out += ']';
            return;
        }
        case Json::value_t::string: append_quoted(out, v.get_ref<const std::string&>()); return;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        // Unsigned values need their own case: 18446744073709551615 taken as a signed 64-bit
        // integer would be written as -1.
        case Json::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Json::value_t::number_float: {
            double d = v.get<double>();
            out += std::isfinite(d) ? real_text(d) : "null";
            return;
        }
        default: out += "null"; return;  // null, and kinds JSON text cannot hold
    }
}

// The hand-edited spellings of non-finite numbers become null; texts are
// copied untouched.
std::string replace_non_finite_words(const std::string& text) {
    // The signed form needs its own entry: replacing only the part after the minus would give
    // -null, which does not parse.
    static constexpr std::string_view words[] = {"-Infinity", "Infinity", "NaN"};
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out += c;
            // The character after a backslash is copied along with it, so an escaped quote does
            // not end the string.
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        bool replaced = false;
        for (auto w : words) {
            if (std::string_view(text).substr(i, w.size()) == w) {
                out += "null";
                // The loop's own increment makes the last step: NaN at index 5 moves i to 7, and
                // scanning resumes at 8.
                i += w.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += c;
    }
    return out;
}

std::optional<Json> parse_checked(const std::string& text) {
    int depth = 0;
    // Returning true keeps every parsed value; the callback only records the deepest level, which
    // is judged after parsing.
    Json::parser_callback_t track = [&depth](int d, Json::parse_event_t, Json&) {
        depth = std::max(depth, d);
        return true;
    };
    Json v = Json::parse(text, track, /*allow_exceptions=*/false);
    if (v.is_discarded() || depth > MAX_DEPTH) return std::nullopt;
    return v;
}


}  // namespace


std::string to_json_text(const Json& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

std::optional<Json> parse_json_text(const std::string& text) {
    if (auto v = parse_checked(text)) return v;
    // Searching for Infinity also finds -Infinity; without either word a second parse would fail
    // just the same.
    if (text.find("NaN") == std::string::npos && text.find("Infinity") == std::string::npos) return std::nullopt;
    return parse_checked(replace_non_finite_words(text));
}

}  // namespace zv
