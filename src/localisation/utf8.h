// Walking UTF-8 text one code point at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zv::utf8 {

/// Decodes the code point at `pos` and moves `pos` past it. On a malformed
/// sequence (overlong forms, surrogates and values above U+10FFFF included)
/// gives false and moves `pos` on by one byte.
bool next(std::string_view text, std::size_t& pos, char32_t& cp);

/// True when the whole text is well-formed UTF-8.
bool valid(std::string_view text);

/// Appends the UTF-8 form of `cp`.
void append(std::string& out, char32_t cp);

/// `text` with its control characters (C0, DEL and C1) written as escapes
/// ("\n", "\t", "\r", otherwise "\x1b" or "\u0085"), so that a file name
/// cannot start a new line or steer a terminal where it is shown. Malformed
/// bytes are written as "\xff" escapes too.
std::string escape_controls(std::string_view text);

/// White space as the scripting tools' "isspace" sees it: the ASCII blanks,
/// the separators U+001C..U+001F, NEL, no-break space and the Unicode spaces.
bool is_space(char32_t cp);

/// `text` without leading and trailing white space (is_space).
std::string_view strip(std::string_view text);
/// `text` without trailing white space.
std::string_view rstrip(std::string_view text);

/// The text with A-Z lowered; every other byte, UTF-8 ones included, as it is.
std::string ascii_lower(std::string_view text);

/// How many code points of white space `text` starts with.
std::size_t leading_space_count(std::string_view text);

}  // namespace zv::utf8
