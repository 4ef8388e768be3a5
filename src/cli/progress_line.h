// The batch tool's progress line: how much of the queue's audio is done.
// Each running file counts with the share of its work done, which the
// pipeline tells as its stages and its encoding read through the audio; the
// remaining time follows from the pace so far.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace zv::cli {

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    /// `durations`: each queued file's length in seconds (0 when unknown).
    ProgressLine(std::map<std::string, double> durations, Clock::time_point start);

    void file_started(const std::string& path);
    /// `share`: 0..1 of the file's work done.
    void file_progress(const std::string& path, double share);
    void file_finished(const std::string& path);

    /// "[ 42%] 0:12:31 of 0:30:00 | talk.mp3 57% | elapsed 0:01:10, remaining 0:01:35"
    std::string render(Clock::time_point now) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, double> durations_;
    double total_ = 0.0;
    double finished_audio_ = 0.0;
    std::map<std::string, double> running_;  // each running file's share done
    std::string current_;  // the file started last and still running
    Clock::time_point start_;
};

/// "1:02:03" for 3723 seconds.
std::string clock_text(double seconds);

}  // namespace zv::cli
