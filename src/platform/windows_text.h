// UTF-8 and the UTF-16 of the Windows API, and Windows errors as errno
// values. Windows only.
#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace zv {

std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view wide);

/// Sets errno from a Windows error code (GetLastError) and gives it.
int set_errno_from_windows(unsigned long error);

}  // namespace zv

#endif
