/*
 * Decodes, encodes and cleans UTF-8 text held as plain bytes. The decoder next() drives
 * validation, white-space trimming and escaping; it moves pos forward even on a malformed byte, so
 * those loops end on any input. Nothing here keeps state. The trimming functions return views into
 * the caller's text, which must outlive them.
 */
#include "localisation/utf8.h"

#include <cstdio>

namespace zv::utf8 {

// The caller makes sure pos is inside the text, as the first byte is read unchecked. After false,
// cp may be unset or hold a partial value.
bool next(std::string_view s, std::size_t& pos, char32_t& cp) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        ++pos;
        return true;
    }
    int extra;
    char32_t min;
    // The lead bytes 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the
    // malformed branch with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        extra = 1, min = 0x80, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        extra = 2, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        extra = 3, min = 0x10000, cp = b0 & 0x07;
    } else {
        ++pos;
        return false;
    }
    // pos + extra is the index of the last byte needed. With size 3, pos 1 and lead 0xE2, that is
    // 3, so the sequence is cut off.
    if (pos + extra >= s.size()) {
        ++pos;
        return false;
    }
    for (int i = 1; i <= extra; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return false;
    }
    pos += extra + 1;
    return true;
}

bool valid(std::string_view text) {
    std::size_t pos = 0;
    char32_t cp;
    while (pos < text.size())
        if (!next(text, pos, cp)) return false;
    return true;
}

void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // For example, U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::size_t leading_space_count(std::string_view text) {
    std::size_t pos = 0, count = 0;
    char32_t cp;
    while (pos < text.size()) {
        std::size_t at = pos;
        if (!next(text, pos, cp) || !is_space(cp)) {
            pos = at;
            break;
        }
        ++count;
    }
    return count;
}

std::string_view rstrip(std::string_view text) {
    // The end of the last code point that is not white space.
    std::size_t end = 0, pos = 0;
    char32_t cp;
    while (pos < text.size()) {
        bool ok = next(text, pos, cp);
        // A malformed byte counts as text, so it is kept and also protects white space before it.
        if (!ok || !is_space(cp)) end = pos;
    }
    return text.substr(0, end);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view strip(std::string_view text) {
    std::size_t begin = 0;
    char32_t cp;
    while (begin < text.size()) {
        std::size_t pos = begin;
        if (!next(text, pos, cp) || !is_space(cp)) break;
        begin = pos;
    }
    return rstrip(text.substr(begin));
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t cp = 0;
        char buf[8];
        if (!next(text, pos, cp)) {
            // Only the first byte is escaped; decoding resumes at the very next one, so a good
            // character after a broken lead byte survives.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[start]));
            out += buf;
            continue;
        }
        if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)) {
            out.append(text, start, pos - start);
            continue;
        }
        switch (cp) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                std::snprintf(buf, sizeof buf, cp < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(cp));
                out += buf;
        }
    }
    return out;
}

}  // namespace zv::utf8
