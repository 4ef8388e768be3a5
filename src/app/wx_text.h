// Conversions between the program's UTF-8 texts and wxString.
#pragma once

#include <string>

#include <wx/string.h>

namespace zv {

inline wxString wx_text(const std::string& utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }
inline std::string utf8(const wxString& s) { return s.utf8_string(); }

}  // namespace zv
