// What the batch tool needs from a Windows console: its arguments in UTF-8,
// UTF-8 output, and Ctrl+C, Ctrl+Break and the console's closing handled
// as SIGINT and SIGTERM are on other systems. Windows only.
#pragma once

#ifdef _WIN32

#include <functional>
#include <string>
#include <vector>

namespace zv::cli {

/// The program's arguments (without its name) as UTF-8, whatever the
/// system's code page.
std::vector<std::string> utf8_arguments();

/// Makes the console show UTF-8 output as UTF-8.
void use_utf8_console();

/// From now on each Ctrl+C or Ctrl+Break calls `stop_run`, which gives
/// whether it stopped a run; when it did not, or when the console is closed
/// (or the session ends), the process ends at once after removing the temp
/// workspace, with status 1.
void on_console_break(std::function<bool()> stop_run);

}  // namespace zv::cli

#endif
