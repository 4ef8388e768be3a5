#include "platform/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zv {

namespace {

// The callback of the latest install; the watcher (or Windows' event thread)
// takes a copy for each signal.
std::mutex g_callback_mutex;
std::function<void(int)> g_callback;
std::once_flag g_installed;

void set_stop_callback(std::function<void(int)> on_signal) {
    std::lock_guard guard(g_callback_mutex);
    g_callback = std::move(on_signal);
}

void call_stop_callback(int signo) {
    std::function<void(int)> callback;
    {
        std::lock_guard guard(g_callback_mutex);
        callback = g_callback;
    }
    if (callback) callback(signo);
}

}  // namespace

#ifndef _WIN32

namespace {

// The self-pipe: written by the handler, read by the watcher thread.
int g_pipe[2] = {-1, -1};

void watch() {
    for (;;) {
        unsigned char signo = 0;
        ssize_t n = ::read(g_pipe[0], &signo, 1);
        if (n == 1) {
            call_stop_callback(signo);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

}  // namespace

extern "C" void zv_on_stop_signal(int signo) {
    // Only async-signal-safe calls here: one write into the pipe.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void install_signal_handlers(std::function<void(int)> on_signal) {
    set_stop_callback(std::move(on_signal));
    std::call_once(g_installed, [] {
        if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
        std::thread(watch).detach();
        struct sigaction action {};
        action.sa_handler = zv_on_stop_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
        // The terminal that started the program closed: the same as SIGTERM.
        ::sigaction(SIGHUP, &action, nullptr);
        // A closed standard output must not end the program before its clean-up;
        // the lines that cannot be written are dropped.
        ::signal(SIGPIPE, SIG_IGN);
    });
}

#else  // _WIN32: a window has no signals; its console's events stand for them.

namespace {

// Runs on a thread Windows starts for the event. Ctrl+C and Ctrl+Break are
// SIGINT, the console closing is SIGTERM (as a closed terminal is SIGHUP);
// the callback ends the process, so the handler never returns into a close
// that would otherwise end it before its clean-up. The session's end reaches
// the window itself, which saves as a close does.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        call_stop_callback(SIGINT);
    } else if (event == CTRL_CLOSE_EVENT) {
        call_stop_callback(SIGTERM);
    }
    return FALSE;
}

// Started from a console, the window writes its warnings there and hears
// that console's Ctrl+C; with its output sent elsewhere it keeps it there.
void attach_parent_console() {
    if (::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN) return;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    ::SetConsoleOutputCP(CP_UTF8);
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

void install_signal_handlers(std::function<void(int)> on_signal) {
    set_stop_callback(std::move(on_signal));
    std::call_once(g_installed, [] {
        attach_parent_console();
        ::SetConsoleCtrlHandler(on_console_event, TRUE);
    });
}

#endif

}  // namespace zv
