// Analyse-all: rate every queued recording, report its measurements and the
// suggested profiles, move the controls to the suggestions, and prune the
// analysis cache to the queued files.
#pragma once

#include "analysis/metrics.h"
#include "batch/runner.h"
#include "config/session.h"

namespace zv {

/// The key of a recording's quality rating, first matching row wins.
const char* quality_rating_key(const Metrics& m);

/// Runs on the calling thread from start to end (a job of the window's
/// runner). The session's stop flag ends it at the next block.
void analyze_all(Session& session, ControlPort& port, const BatchHooks& hooks);

}  // namespace zv
