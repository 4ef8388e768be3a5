// The INI dialect of settings.ini and the language files.
//
// Sections in square brackets; entries "key = text" or "key: text" (the first
// "=" or ":" of the line separates them); whole-line comments starting with
// "#" or ";" (no comments after an entry); a line indented deeper than its
// entry continues the entry's text on a new line. "%" is an ordinary
// character. A duplicate section or key, text before the first section (a
// byte-order mark included), a line that is none of these, or malformed UTF-8
// makes the reading stop with a fault.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zv {

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;

    const std::string* find(std::string_view key) const;
    /// Replaces the entry's text, or appends the entry when missing.
    void set(const std::string& key, const std::string& value);
};

struct IniDocument {
    std::vector<IniSection> sections;

    const IniSection* find(std::string_view name) const;
    /// The named section, appended when missing.
    IniSection& section(const std::string& name);
};

/// Key names as written (language files) or in lower case (settings.ini).
enum class IniKeys { AsWritten, LowerCase };

struct IniReadResult {
    /// Everything read before the first fault (all of it when complete).
    IniDocument document;
    /// False when the text has a fault; the file then counts as invalid.
    bool complete = false;
};

IniReadResult read_ini_text(std::string_view text, IniKeys keys);

/// "[section]", then "key = text" lines (a line break inside a text continues
/// on a tab-indented line), then an empty line, for each section in order.
std::string write_ini_text(const IniDocument& document);

}  // namespace zv
