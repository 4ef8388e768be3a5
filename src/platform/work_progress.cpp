/*
 * Turns the reads of a thread's audio passes into one rising share and hands it to a callback. The
 * newest scope on a thread sits in a thread-local pointer, through which the free functions reach
 * it; a scope must end on its own thread, in reverse order of creation.
 */
#include "platform/work_progress.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {
thread_local ProgressScope* current_scope = nullptr;
}  // namespace

ProgressScope::ProgressScope(int passes, std::function<void(double share)> sink)
    : ProgressScope(std::vector<double>(static_cast<std::size_t>(std::max(1, passes)), 1.0), std::move(sink)) {}

ProgressScope::ProgressScope(std::vector<double> costs, std::function<void(double share)> sink)
    : previous_(current_scope), costs_(std::move(costs)), sink_(std::move(sink)) {
    if (costs_.empty()) costs_.push_back(1.0);
    for (double& c : costs_) c = std::isfinite(c) && c > 0.0 ? c : 0.0;
    double sum = 0.0;
    // before_ gets one entry more than costs_: costs 1 and 3 give 0, 1, 4.
    for (double c : costs_) {
        before_.push_back(sum);
        sum += c;
    }
    before_.push_back(sum);
    // Passes that cost nothing at all count alike.
    if (sum <= 0.0) {
        for (std::size_t i = 0; i < before_.size(); ++i) before_[i] = static_cast<double>(i);
        for (double& c : costs_) c = 1.0;
    }
    current_scope = this;
}

ProgressScope::~ProgressScope() { current_scope = previous_; }

void ProgressScope::next_pass() {
    ++pass_;
    pass_share_ = 0.0;
}

void ProgressScope::read_at(std::int64_t frame, std::int64_t frames) {
    // The frames test also keeps the division below from dividing by zero.
    if (pass_ < 0 || frames <= 0 || !sink_) return;
    pass_share_ = std::max(pass_share_, std::clamp(static_cast<double>(frame) / static_cast<double>(frames), 0.0, 1.0));
    // A file is never shown finished before it is: a pass beyond the planned
    // ones (a second audio-book pass) stays below the end.
    const std::size_t planned = costs_.size();
    const std::size_t pass = std::min(static_cast<std::size_t>(pass_), planned - 1);
    // With costs 1 and 3, half of the second pass gives (1 + 3 * 0.5) / 4 = 0.625, told as 62
    // percent.
    const double share = std::min(0.99, (before_[pass] + costs_[pass] * pass_share_) / before_[planned]);
    const int percent = static_cast<int>(std::floor(share * 100.0));
    // Rereading earlier audio or repeating the last pass never moves the told value back.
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
