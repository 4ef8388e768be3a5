// The test preview: the first 60 seconds of the first queued recording run
// through the processing chain, rendered as FLAC and played.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "config/session.h"

namespace zv {

struct PreviewHooks {
    std::function<void()> beep_ok;  // default: zv::beep_ok
    /// How long the preview's files stay after playback.
    std::chrono::milliseconds cleanup_delay{60000};
};

/// The whole command, on the calling thread (a job of the window's runner):
/// it waits while ffplay plays. The session's stop flag ends it at the next
/// block or step and ends playback. A clean-up thread deletes the preview's
/// files after the delay; it shares the session so it may outlive the window.
void run_test_preview(const std::shared_ptr<Session>& session, ControlPort& port, PreviewHooks hooks = {});

}  // namespace zv
