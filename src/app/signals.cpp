#include "app/signals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zv {

#ifndef _WIN32

namespace {

// The self-pipe: written by the handler, read by the watcher thread.
int g_pipe[2] = {-1, -1};

void watch(std::function<void(int)> on_signal) {
    for (;;) {
        unsigned char signo = 0;
        ssize_t n = ::read(g_pipe[0], &signo, 1);
        if (n == 1) {
            on_signal(signo);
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
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC) != 0) return;
    std::thread(watch, std::move(on_signal)).detach();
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
}

#else  // _WIN32: no pipes for a handler; it sets a flag the watcher polls.

namespace {
volatile std::sig_atomic_t g_pending = 0;
}

extern "C" void zv_on_stop_signal(int signo) { g_pending = signo; }

void install_signal_handlers(std::function<void(int)> on_signal) {
    std::thread([on_signal = std::move(on_signal)] {
        for (;;) {
            if (const int signo = g_pending) {
                g_pending = 0;
                on_signal(signo);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }).detach();
    std::signal(SIGINT, zv_on_stop_signal);
    std::signal(SIGTERM, zv_on_stop_signal);
}

#endif

}  // namespace zv
