/*
 * Walks the text of a JSON object once, checking its grammar, and keeps a view of the value stored
 * under one top-level key. find_top_level_member drives a Scanner whose methods share one cursor,
 * so each must be called with the cursor on the first character of what it reads. A check that
 * fails inside a string, number or container may leave the cursor part way, so callers give up at
 * once. The value found points into the caller's text, which must outlive it.
 */
#include "analysis/json_member.h"

#include <optional>

#include "config/config.h"
#include "localisation/utf8.h"

namespace zv {

namespace {

// Nesting levels accepted, the outermost object being level 1. The bound keeps value, object and
// array, which call one another, from using up the stack on deeply nested text.
constexpr int MAX_DEPTH = 64;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// A recursive-descent check of RFC 8259 JSON that converts nothing.
class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    bool at_end() const { return i_ == t_.size(); }
    std::size_t pos() const { return i_; }

    void skip_space() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
    }

    bool take(char c) {
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }

    /// A string at the cursor; `raw` is its content between the quotes.
    bool string(std::string_view& raw, bool& escaped) {
        if (!take('"')) return false;
        const std::size_t start = i_;
        bool non_ascii = false;
        escaped = false;
        while (i_ < t_.size()) {
            unsigned char c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') {
                raw = t_.substr(start, i_ - start);
                ++i_;
                // UTF-8 is checked once over the whole content, and only if a byte of 0x80 or
                // above was seen, so plain ASCII strings skip that pass.
                return !non_ascii || utf8::valid(raw);
            }
            // JSON requires control characters to be escaped; the unsigned copy keeps bytes from
            // 0x80 up from looking negative and failing here.
            if (c < 0x20) return false;
            if (c >= 0x80) non_ascii = true;
            if (c == '\\') {
                escaped = true;
                // Steps onto the character after the backslash, so an escaped quote is not taken
                // for the closing one.
                if (++i_ >= t_.size()) return false;
                char e = t_[i_];
                if (e == 'u') {
                    if (i_ + 4 >= t_.size()) return false;
                    int cp = 0;
                    for (int k = 1; k <= 4; ++k) {
                        int h = hex_value(t_[i_ + k]);
                        if (h < 0) return false;
                        cp = cp * 16 + h;
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // pairs are left to the full parser
                    // Moves to the last hex digit; the ++i_ below then passes it, as it does for
                    // one-letter escapes.
                    i_ += 4;
                } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' &&
                           e != 't') {
                    return false;
                }
            }
            ++i_;
        }
        return false;
    }

    bool number() {
        take('-');
        // After a leading 0 no more digits are read: 01 stops before the 1, and the caller then
        // fails on finding neither a comma nor a closing bracket.
        if (!take('0') && !digits()) return false;
        if (take('.')) {
            if (!digits()) return false;
        }
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }

    bool word(std::string_view w) {
        if (t_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    bool value(int depth) {
        if (i_ >= t_.size()) return false;
        switch (t_[i_]) {
            case '{': return object(depth + 1);
            case '[': return array(depth + 1);
            case '"': {
                std::string_view raw;
                bool escaped;
                return string(raw, escaped);
            }
            case 't': return word("true");
            case 'f': return word("false");
            case 'n': return word("null");
            default: return number();
        }
    }

    bool object(int depth) {
        if (depth > MAX_DEPTH || !take('{')) return false;
        skip_space();
        if (take('}')) return true;
        for (;;) {
            std::string_view raw;
            bool escaped;
            if (!string(raw, escaped)) return false;
            skip_space();
            if (!take(':')) return false;
            skip_space();
            if (!value(depth)) return false;
            skip_space();
            if (take('}')) return true;
            if (!take(',')) return false;
            skip_space();
        }
    }

    bool array(int depth) {
        if (depth > MAX_DEPTH || !take('[')) return false;
        skip_space();
        if (take(']')) return true;
        for (;;) {
            if (!value(depth)) return false;
            skip_space();
            if (take(']')) return true;
            if (!take(',')) return false;
            skip_space();
        }
    }

    std::string_view slice(std::size_t from, std::size_t to) const { return t_.substr(from, to - from); }

private:
    bool digits() {
        std::size_t start = i_;
        while (i_ < t_.size() && is_digit(t_[i_])) ++i_;
        return i_ > start;
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

/// The text of a key with escapes, decoded; nothing when it cannot be.
std::optional<std::string> decoded_key(std::string_view raw) {
    // The quotes are put back so that the full parser reads a string literal; with exceptions off,
    // a bad one gives a value that is not a string.
    Json s = Json::parse("\"" + std::string(raw) + "\"", nullptr, false);
    if (!s.is_string()) return std::nullopt;
    return s.get<std::string>();
}

}  // namespace

MemberScan find_top_level_member(std::string_view text, std::string_view key) {
    MemberScan undecided;
    Scanner s(text);
    s.skip_space();
    if (!s.take('{')) return undecided;
    // Absent holds only if the scan reaches the end; until then a failure returns undecided,
    // dropping any match already found.
    MemberScan result;
    result.result = MemberScan::Result::Absent;
    s.skip_space();
    if (!s.take('}')) {
        for (;;) {
            std::string_view raw;
            bool escaped;
            if (!s.string(raw, escaped)) return undecided;
            bool match = raw == key;
            if (escaped) {
                auto k = decoded_key(raw);
                if (!k) return undecided;
                match = *k == key;
            }
            s.skip_space();
            if (!s.take(':')) return undecided;
            s.skip_space();
            std::size_t from = s.pos();
            if (!s.value(1)) return undecided;
            // There is no early exit on a match: the rest must still prove well formed, and a
            // repeated key overwrites the earlier value.
            if (match) {
                result.result = MemberScan::Result::Found;
                result.value = s.slice(from, s.pos());
            }
            s.skip_space();
            if (s.take('}')) break;
            if (!s.take(',')) return undecided;
            s.skip_space();
        }
    }
    s.skip_space();
    return s.at_end() ? result : undecided;
}

}  // namespace zv
