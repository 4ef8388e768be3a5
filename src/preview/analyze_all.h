// Analyse-all: rate every queued recording, report its measurements and the
// suggested profiles, move the controls to the suggestions, and prune the
// analysis cache to the queued files.
#pragma once

#include "batch/runner.h"
#include "config/session.h"

namespace zv {

/// Runs on the calling thread (the UI thread in the window) from start to end.
void analyze_all(Session& session, ControlPort& port, const BatchHooks& hooks);

}  // namespace zv
