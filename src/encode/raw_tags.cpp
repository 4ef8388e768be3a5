/*
 * Walks the raw bytes of a FLAC file or an ID3v2 tag and collects its text fields undecoded. Both
 * readers share the small number readers in raw_tags, which do no bounds checks, so their callers
 * check the remaining bytes first. Damage is treated differently: a malformed FLAC block gives up
 * everything, while the ID3 reader keeps the frames found so far. utf8_or_latin1 is a separate
 * step that turns such bytes into UTF-8.
 */
#include "encode/raw_tags.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "localisation/utf8.h"

namespace zv {

namespace raw_tags {

// Little-endian, as Vorbis comments store their lengths. The caller must have checked that four
// bytes are left at `at`; the casts keep bytes of 0x80 and up from being sign-extended.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8 |
           static_cast<unsigned char>(b[at + 2]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint32_t be(std::string_view b, std::size_t at, int count) {
    // Big-endian over `count` bytes, at most 4 to fit the result: 00 01 02 gives 0x0102 = 258.
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A 28-bit number in four bytes of seven bits each (ID3v2.4 sizes).
std::uint32_t syncsafe(std::string_view b, std::size_t at) {
    // The mask drops each top bit: 00 00 02 01 gives 2 x 128 + 1 = 257, not 513.
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 7 | (static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]) & 0x7F);
    return v;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The common set's property for an ID3v2 frame, or nothing.
const char* id3_field(std::string_view id) {
    // TDRC and TYER both map to DATE, so a tag holding both can yield two DATE entries.
    static const std::pair<std::string_view, const char*> names[] = {
        {"TIT2", "TITLE"},       {"TPE1", "ARTIST"}, {"TALB", "ALBUM"}, {"TPE2", "ALBUMARTIST"},
        {"TRCK", "TRACKNUMBER"}, {"TPOS", "DISCNUMBER"}, {"TDRC", "DATE"}, {"TYER", "DATE"},
        {"TCON", "GENRE"},       {"TCOM", "COMPOSER"},
    };
    for (const auto& [frame, field] : names)
        if (frame == id) return field;
    return nullptr;
}

}  // namespace raw_tags

std::vector<RawTagText> flac_vorbis_comments(std::string_view file) {
    using namespace raw_tags;
    std::vector<RawTagText> out;
    if (file.size() < 4 || file.substr(0, 4) != "fLaC") return out;
    std::size_t at = 4;
    for (bool last = false; !last && at + 4 <= file.size();) {
        const unsigned char header = static_cast<unsigned char>(file[at]);
        last = (header & 0x80) != 0;
        const std::size_t length = be(file, at + 1, 3);
        const std::size_t body = at + 4;
        if (length > file.size() - body) return {};
        // Moved on before the type test, so that `continue` lands on the next block's header.
        at = body + length;
        if ((header & 0x7F) != 4) continue;
        // Vendor string, then the count of comments, each "KEY=value" with its length.
        std::size_t pos = body;
        const std::size_t end = body + length;
        if (end - pos < 4) return {};
        const std::size_t vendor = le32(file, pos);
        // Compared with what is left rather than added to pos, so a huge length cannot wrap round;
        // the check above keeps the subtraction from going below zero.
        if (vendor > end - pos - 4) return {};
        pos += 4 + vendor;
        if (end - pos < 4) return {};
        std::uint32_t count = le32(file, pos);
        pos += 4;
        for (; count > 0; --count) {
            if (end - pos < 4) return {};
            const std::size_t size = le32(file, pos);
            pos += 4;
            if (size > end - pos) return {};
            const std::string_view comment = file.substr(pos, size);
            pos += size;
            const auto equals = comment.find('=');
            if (equals == std::string_view::npos || equals == 0) continue;
            out.push_back({upper(comment.substr(0, equals)), std::string(comment.substr(equals + 1))});
        }
        return out;
    }
    return out;
}

std::vector<RawTagText> id3v2_utf8_text_frames(std::string_view file) {
    using namespace raw_tags;
    std::vector<RawTagText> out;
    if (file.size() < 10 || file.substr(0, 3) != "ID3") return out;
    const int version = static_cast<unsigned char>(file[3]);
    const unsigned flags = static_cast<unsigned char>(file[5]);
    if ((version != 3 && version != 4) || (flags & 0x80)) return out;  // a whole tag unsynchronised is left alone
    // The stored size leaves out the ten header bytes: 257 gives an end of 267, or the end of
    // `file` when that comes sooner.
    const std::size_t end = std::min<std::size_t>(file.size(), 10 + std::size_t{syncsafe(file, 6)});
    std::size_t at = 10;
    if (flags & 0x40) {  // an extended header
        if (end < at + 4) return out;
        // Version 4 counts the size field in the extended header's size, version 3 does not, hence
        // the extra 4.
        at += version == 4 ? syncsafe(file, at) : 4 + be(file, at, 4);
    }
    while (at + 10 <= end) {
        const std::string_view id = file.substr(at, 4);
        if (id[0] == '\0') break;  // padding
        const std::size_t size = version == 4 ? syncsafe(file, at + 4) : be(file, at + 4, 4);
        const unsigned format = static_cast<unsigned char>(file[at + 9]);
        const std::size_t body = at + 10;
        if (size > end - body) break;
        // Set before the filters below, so every `continue` goes on with the next frame.
        at = body + size;
        const char* field = id3_field(id);
        if (!field) continue;
        std::size_t pos = body;
        std::size_t length = size;
        if (version == 4) {
            if (format & 0x0E) continue;  // compressed, encrypted or unsynchronised
            // The extra bytes precede the text in this order, group byte first, and must be
            // stepped over before the encoding byte is read.
            if (format & 0x40) {          // a group byte
                if (length < 1) continue;
                ++pos, --length;
            }
            if (format & 0x01) {  // the data length indicator
                if (length < 4) continue;
                pos += 4, length -= 4;
            }
        } else if (format & 0xC0) {
            continue;  // v2.3: compressed or encrypted
        }
        if (length < 1 || file[pos] != 3) continue;  // not UTF-8: the library reads those
        std::string_view text = file.substr(pos + 1, length - 1);
        // Values are separated by a zero byte; a trailing one ends the text.
        while (!text.empty()) {
            const auto zero = text.find('\0');
            const std::string_view value = text.substr(0, zero);
            // A TCON text of Rock, zero, Pop, zero gives two GENRE entries; empty values are
            // dropped.
            if (!value.empty()) out.push_back({field, std::string(value)});
            if (zero == std::string_view::npos) break;
            text.remove_prefix(zero + 1);
        }
    }
    return out;
}

std::string utf8_or_latin1(std::string_view bytes, bool& repaired) {
    repaired = false;
    if (utf8::valid(bytes)) return std::string(bytes);
    repaired = true;
    std::string out;
    out.reserve(bytes.size() * 2);
    // Latin-1 byte values are the code points themselves: 0xE9 becomes U+00E9, the bytes C3 A9. No
    // byte needs more than two, which is what the reserve counts on.
    for (char c : bytes) utf8::append(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace zv
