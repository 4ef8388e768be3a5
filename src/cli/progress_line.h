// The batch tool's progress line: how much of the queue's audio is done.
//
// The pipeline reports only when a file starts and when it ends, so the
// share of a running file is estimated from the pace of the files finished
// so far (seconds of audio per second of work); until one has finished, a
// running file counts as not begun and no remaining time is given.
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

    void file_started(const std::string& path, Clock::time_point when);
    void file_finished(const std::string& path, Clock::time_point when);

    /// "[ 42%] 0:12:31 of 0:30:00 | talk.mp3 57% | elapsed 0:01:10, remaining 0:01:35"
    std::string render(Clock::time_point now) const;

private:
    struct Running {
        Clock::time_point since;
    };
    double pace() const;  // seconds of audio per second of one worker's time; 0 when unknown

    mutable std::mutex mutex_;
    std::map<std::string, double> durations_;
    double total_ = 0.0;
    double finished_audio_ = 0.0;
    double finished_work_ = 0.0;  // seconds of work spent on the finished files
    std::map<std::string, Running> running_;
    std::string current_;  // the file started last and still running
    Clock::time_point start_;
};

/// "1:02:03" for 3723 seconds.
std::string clock_text(double seconds);

}  // namespace zv::cli
