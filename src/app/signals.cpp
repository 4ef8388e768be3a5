#include "app/signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace zv {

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

extern "C" void _signal_handler(int signo) {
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
    action.sa_handler = _signal_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace zv
