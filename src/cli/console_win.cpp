#ifdef _WIN32

#include "cli/console.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/windows_text.h"
#include "platform/workspace.h"

namespace zv::cli {

namespace {

std::mutex g_stop_mutex;
std::function<bool()> g_stop_run;

// Runs on a thread of its own that Windows starts for each event.
BOOL WINAPI console_event(DWORD event) {
    const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    if (interrupt) {
        std::function<bool()> stop;
        {
            std::lock_guard guard(g_stop_mutex);
            stop = g_stop_run;
        }
        if (stop && stop()) return TRUE;
    }
    // Closing the console, logging off and shutting down leave a few seconds
    // before Windows ends the process: enough to remove the workspace.
    zv::_cleanup_before_exit();
    std::_Exit(1);
}

}  // namespace

std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(zv::utf8_text(wide[i]));
    LocalFree(wide);
    return args;
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // The progress line clears itself with a terminal control sequence.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode))
        SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void on_console_break(std::function<bool()> stop_run) {
    {
        std::lock_guard guard(g_stop_mutex);
        g_stop_run = std::move(stop_run);
    }
    static const bool installed = SetConsoleCtrlHandler(console_event, TRUE) != 0;
    (void)installed;
}

}  // namespace zv::cli

#endif  // _WIN32
