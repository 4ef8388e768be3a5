/*
 * Tracks how much of a queue's audio is done and renders it as one line. A file counts by its
 * length times the share done while it runs, and by its full length once finished. The file_
 * methods and render take the same mutex, so workers may report while another thread draws.
 */
#include "cli/progress_line.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace zv::cli {

namespace {

double seconds_between(ProgressLine::Clock::time_point a, ProgressLine::Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

std::string clock_text(double seconds) {
    // Rounds to the nearest second before splitting, so 59.6 shows as 0:01:00; negative times show
    // as zero.
    const long long s = std::max(0LL, std::llround(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return text;
}

ProgressLine::ProgressLine(std::map<std::string, double> durations, Clock::time_point start)
    : durations_(std::move(durations)), start_(start) {
    for (const auto& [path, seconds] : durations_) total_ += seconds;
}

void ProgressLine::file_started(const std::string& path) {
    std::lock_guard guard(mutex_);
    running_[path] = 0.0;
    current_ = path;
}

void ProgressLine::file_progress(const std::string& path, double share) {
    std::lock_guard guard(mutex_);
    // A report that arrives after the file's end changes nothing.
    if (auto it = running_.find(path); it != running_.end()) it->second = std::clamp(share, 0.0, 1.0);
}

void ProgressLine::file_finished(const std::string& path) {
    std::lock_guard guard(mutex_);
    running_.erase(path);
    if (auto d = durations_.find(path); d != durations_.end()) finished_audio_ += d->second;
    // running_ is ordered by path and keeps no starting order, so the line moves on to the running
    // file whose path sorts last.
    if (current_ == path) current_ = running_.empty() ? "" : running_.rbegin()->first;
}

std::string ProgressLine::render(Clock::time_point now) const {
    std::lock_guard guard(mutex_);
    double done = finished_audio_;
    double current_share = 0.0;
    for (const auto& [path, share] : running_) {
        auto d = durations_.find(path);
        if (d != durations_.end()) done += share * d->second;
        if (path == current_) current_share = share;
    }
    const double elapsed = seconds_between(start_, now);
    // Files of unknown length add nothing to either figure; if that is all of them, the percentage
    // stays 0 instead of dividing by zero.
    const int percent = total_ > 0.0 ? static_cast<int>(done / total_ * 100.0) : 0;
    char head[16];
    std::snprintf(head, sizeof head, "[%3d%%] ", std::clamp(percent, 0, 100));
    std::string line = head + clock_text(done) + " of " + clock_text(total_);
    if (!current_.empty()) {
        line += " | " + zv::path_text(zv::to_path(current_).filename()) + " " +
                std::to_string(static_cast<int>(current_share * 100.0)) + "%";
    }
    line += " | elapsed " + clock_text(elapsed);
    // Assumes the pace so far: 600 of 1800 seconds done in 60 leaves 1200 * 60 / 600 = 120
    // seconds.
    if (done > 0.0 && elapsed > 0.0) line += ", remaining " + clock_text((total_ - done) * elapsed / done);
    return line;
}

}  // namespace zv::cli
