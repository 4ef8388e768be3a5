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

/// From now on the first Ctrl+C or Ctrl+Break calls `stop_run`, which gives
/// whether a run was there to stop; a second one, one without a run, or the
/// console being closed (or the session ending) ends the process at once
/// after removing the temp workspace, with status 1.
void on_console_break(std::function<bool()> stop_run);

}  // namespace zv::cli

#endif
