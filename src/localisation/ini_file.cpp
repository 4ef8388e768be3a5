/*
 * Turns INI text into ordered sections of key and text pairs, looks up and changes them in memory,
 * and writes them back as text. For reading, the text is cut into lines and fed one at a time to a
 * Reader, which holds the open entry's lines until a new header, a new entry or the end of input
 * closes it. The first refused line stops the loop, yet what was gathered before it is still
 * returned, marked incomplete. Lookups are linear scans, so file order is kept for writing.
 */
#include "localisation/ini_file.h"

#include <algorithm>
#include <optional>

#include "localisation/utf8.h"

namespace zv {

// The pointer refers into entries, so appending an entry may invalidate it.
const std::string* IniSection::find(std::string_view key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return &v;
    return nullptr;
}

void IniSection::set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : entries)
        if (k == key) {
            v = value;
            return;
        }
    entries.emplace_back(key, value);
}

const IniSection* IniDocument::find(std::string_view name) const {
    for (const auto& s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

IniSection& IniDocument::section(const std::string& name) {
    for (auto& s : sections)
        if (s.name == name) return s;
    // Appending can move the whole vector, which invalidates section references and pointers
    // obtained earlier.
    sections.push_back(IniSection{name, {}});
    return sections.back();
}

namespace {

// Lines end at "\r\n", "\r" or "\n".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        // Steps over the second half of "\r\n", which would otherwise yield an extra empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// "[name]": from the opening bracket to the last closing one of the line;
// anything after that bracket is ignored.
std::optional<std::string_view> section_header(std::string_view line) {
    if (line.size() < 3 || line.front() != '[') return std::nullopt;
    auto close = line.rfind(']');
    // An empty name, as in "[]", is not a header; the caller then tries the line as an entry.
    if (close == std::string_view::npos || close < 2) return std::nullopt;
    return line.substr(1, close - 1);
}

// Collects an entry's lines while they come and joins them when it ends.
class Reader {
public:
    explicit Reader(IniKeys keys) : keys_(keys) {}

    bool line(std::string_view raw) {
        if (!utf8::valid(raw)) return false;
        std::string_view value = utf8::strip(raw);
        // Tested before indentation, so a comment between continuation lines neither joins the
        // text nor ends the entry.
        if (!value.empty() && (value.front() == '#' || value.front() == ';')) return true;
        if (value.empty()) {
            if (in_entry()) pending_.emplace_back();  // dropped again if nothing follows
            return true;
        }
        std::size_t indent = utf8::leading_space_count(raw);
        // Depth wins over content: after "a = 1", the line "  b = 2" makes the text of a "1\nb =
        // 2", not a second entry.
        if (in_entry() && indent > indent_level_) {
            pending_.emplace_back(value);
            return true;
        }
        indent_level_ = indent;
        if (auto name = section_header(value)) {
            finish_entry();
            if (doc_.find(*name)) return false;
            doc_.sections.push_back(IniSection{std::string(*name), {}});
            return true;
        }
        if (doc_.sections.empty()) return false;
        auto delimiter = value.find_first_of("=:");
        if (delimiter == std::string_view::npos || delimiter == 0) return false;
        std::string key(utf8::rstrip(value.substr(0, delimiter)));
        // Must come before the duplicate check, so that "Size" and "size" collide in LowerCase
        // mode.
        if (keys_ == IniKeys::LowerCase) key = utf8::ascii_lower(key);
        // The previous entry has to be closed before the new one is appended, because finish_entry
        // writes to the last entry of the last section.
        finish_entry();
        IniSection& section = doc_.sections.back();
        if (section.find(key)) return false;
        section.entries.emplace_back(key, std::string());
        // Even an empty text leaves one pending line, which keeps the entry open for
        // continuations.
        pending_.assign(1, std::string(utf8::strip(value.substr(delimiter + 1))));
        return true;
    }

    IniDocument finish() {
        finish_entry();
        return std::move(doc_);
    }

private:
    bool in_entry() const { return !pending_.empty(); }

    void finish_entry() {
        if (pending_.empty()) return;
        std::string joined;
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            if (i) joined += '\n';
            joined += pending_[i];
        }
        // Trimming the end removes blank lines that merely separated this entry from what follows.
        doc_.sections.back().entries.back().second = std::string(utf8::rstrip(joined));
        pending_.clear();
    }

    IniKeys keys_;
    IniDocument doc_;
    std::vector<std::string> pending_;  // lines of the entry being read
    std::size_t indent_level_ = 0;
};

}  // namespace

IniReadResult read_ini_text(std::string_view text, IniKeys keys) {
    Reader reader(keys);
    IniReadResult result;
    result.complete = true;
    for (auto line : split_lines(text)) {
        if (!reader.line(line)) {
            result.complete = false;
            break;
        }
    }
    // Also needed after a fault, to store the text of an entry still open.
    result.document = reader.finish();
    return result;
}

std::string write_ini_text(const IniDocument& document) {
    std::string out;
    for (const auto& section : document.sections) {
        out += "[" + section.name + "]\n";
        for (const auto& [key, value] : section.entries) {
            out += key + " = ";
            for (char c : value) {
                out += c;
                // The tab makes the next line deeper than its unindented key, so reading takes it
                // as a continuation and strips the tab.
                if (c == '\n') out += '\t';
            }
            out += '\n';
        }
        out += '\n';
    }
    return out;
}

}  // namespace zv
