#include "platform/work_progress.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {
thread_local ProgressScope* current_scope = nullptr;
}  // namespace

ProgressScope::ProgressScope(int passes, std::function<void(double share)> sink)
    : previous_(current_scope), passes_(std::max(1, passes)), sink_(std::move(sink)) {
    current_scope = this;
}

ProgressScope::~ProgressScope() { current_scope = previous_; }

void ProgressScope::next_pass() {
    ++pass_;
    pass_share_ = 0.0;
}

void ProgressScope::read_at(std::int64_t frame, std::int64_t frames) {
    if (pass_ < 0 || frames <= 0 || !sink_) return;
    pass_share_ = std::max(pass_share_, std::clamp(static_cast<double>(frame) / static_cast<double>(frames), 0.0, 1.0));
    // A file is never shown finished before it is: a pass beyond the planned
    // ones (a second audio-book pass) stays below the end.
    const double share = std::min(0.99, (std::min(pass_, passes_ - 1) + pass_share_) / passes_);
    const int percent = static_cast<int>(std::floor(share * 100.0));
    if (percent <= told_percent_) return;
    told_percent_ = percent;
    sink_(share);
}

void progress_next_pass() {
    if (current_scope != nullptr) current_scope->next_pass();
}

void progress_read(std::int64_t frame, std::int64_t frames) {
    if (current_scope != nullptr) current_scope->read_at(frame, frames);
}

}  // namespace zv
