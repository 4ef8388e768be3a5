#include "config/json_text.h"

#include <cmath>
#include <cstdio>

#include <unordered_map>
#include <vector>

#include "localisation/utf8.h"

namespace zv {

namespace {

// Deeper documents are refused: the writer recurses once per level.
constexpr int MAX_DEPTH = 1000;

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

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
    static constexpr std::string_view words[] = {"-Infinity", "Infinity", "NaN"};
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size()) out += text[++i];
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        bool replaced = false;
        for (auto w : words) {
            if (std::string_view(text).substr(i, w.size()) == w) {
                out += "null";
                i += w.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += c;
    }
    return out;
}

// Builds the document as the parser reads it. Members are appended to their
// object directly, with an index of the names seen so far, so a file of n
// members takes time in proportion to n; the ordered object's own insertion
// searches its members one by one. A repeated name keeps its first place and
// takes the last value, as the ordered object's own insertion would.
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Level {
        Json* value;
        std::unordered_map<std::string, std::size_t> names;  // objects: name -> position
    };

    // Deeper documents are refused as soon as the parser gets there.
    bool too_deep() const { return stack_.size() > static_cast<std::size_t>(MAX_DEPTH); }

    Json* place(Json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Level& parent = stack_.back();
        if (parent.value->is_array()) {
            parent.value->get_ref<Json::array_t&>().push_back(std::move(v));
            return &parent.value->get_ref<Json::array_t&>().back();
        }
        auto& members = parent.value->get_ref<Json::object_t&>();
        using Members = Json::object_t::Container;
        Members& list = members;
        auto [at, fresh] = parent.names.try_emplace(key_, list.size());
        if (fresh) {
            list.emplace_back(key_, std::move(v));
            return &list.back().second;
        }
        list[at->second].second = std::move(v);
        return &list[at->second].second;
    }
    bool put(Json v) {
        if (too_deep()) return false;
        place(std::move(v));
        return true;
    }
    bool open(Json v) {
        if (too_deep()) return false;
        stack_.push_back({place(std::move(v)), {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<Level> stack_;
    std::string key_;
};

std::optional<Json> parse_checked(const std::string& text) {
    OrderedBuilder builder;
    if (!Json::sax_parse(text, &builder)) return std::nullopt;
    return std::move(builder.root);
}


}  // namespace


std::string to_json_text(const Json& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

std::optional<Json> parse_json_text(const std::string& text) {
    if (auto v = parse_checked(text)) return v;
    if (text.find("NaN") == std::string::npos && text.find("Infinity") == std::string::npos) return std::nullopt;
    return parse_checked(replace_non_finite_words(text));
}

std::string json_syntax_error(const std::string& text) {
    if (parse_json_text(text)) return "";
    try {
        Json parsed = Json::parse(text);
        (void)parsed;
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 2, column 1: syntax error ..."
        std::string what = e.what();
        if (auto at = what.find("line "); at != std::string::npos) what = what.substr(at);
        // The parser quotes what it last read, line breaks and all: one line is enough.
        for (char& c : what)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        return what;
    } catch (const std::exception& e) {
        return e.what();
    }
    return "nested too deeply";
}

}  // namespace zv
