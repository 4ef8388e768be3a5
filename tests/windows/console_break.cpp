// A console that starts the window and presses Ctrl+C in it, for the Wine
// window tests:
//
//   console_break.exe WINDOW_TITLE PROGRAM
//
// Opens a console of its own, starts PROGRAM without standard handles (as a
// window started from a console is), waits up to a minute for a window
// titled WINDOW_TITLE, then sends Ctrl+C to everything on the console and
// waits up to 30 seconds. Its status is the program's, or 124 when the
// program did not end (it is then ended) and 125 when the window never came.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The console's Ctrl+C is meant for the program; this process stays.
BOOL WINAPI keep_running(DWORD) { return TRUE; }

bool wait_for_window(const wchar_t* title, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (FindWindowW(nullptr, title) != nullptr) return true;
        Sleep(100);
    }
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    FreeConsole();
    if (!AllocConsole()) return 3;
    SetConsoleCtrlHandler(keep_running, TRUE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // none: the program finds the console itself
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
    if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 4;
    CloseHandle(process.hThread);

    int status = 125;
    if (wait_for_window(argv[1], 60)) {
        Sleep(2000);  // laid out and idle
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process.hProcess, &code);
            status = static_cast<int>(code);
        } else {
            status = 124;
        }
    }
    if (status >= 124) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    std::printf("console_break: %d\n", status);
    return status;
}
