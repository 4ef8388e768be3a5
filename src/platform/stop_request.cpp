/*
 * Each thread polls its own flag pointer, which nested scopes swap in and restore.
 */
#include "platform/stop_request.h"

namespace zv {

namespace {
thread_local const std::atomic<bool>* current_flag = nullptr;
}  // namespace

StopScope::StopScope(const std::atomic<bool>* flag) : previous_(current_flag) { current_flag = flag; }

// Scopes must end innermost first, on their own thread, or a stale pointer stays.
StopScope::~StopScope() { current_flag = previous_; }

bool stop_requested() { return current_flag != nullptr && current_flag->load(std::memory_order_relaxed); }

void throw_if_stop_requested() {
    if (stop_requested()) throw StopRequested();
}

}  // namespace zv
