// SIGINT, SIGTERM and SIGHUP: the handler only records the signal; the work it
// stands for (removing the workspace, ending the process) runs on a watcher
// thread, outside the asynchronous handler. On Windows the console the window
// was started from stands for them: Ctrl+C and Ctrl+Break are SIGINT, its
// closing SIGTERM, and `on_signal` runs on the thread Windows gives the event.
#pragma once

#include <functional>

namespace zv {

/// Installs the stop-signal handler for SIGINT, SIGTERM and SIGHUP (a failure to
/// install one is ignored), ignores SIGPIPE, and starts the watcher thread, which calls
/// `on_signal` with the signal number each time one arrives. The handlers and
/// the one watcher are set up by the first call; a later call only replaces
/// the callback, so every signal from then on reaches the newest one.
void install_signal_handlers(std::function<void(int)> on_signal);

}  // namespace zv
