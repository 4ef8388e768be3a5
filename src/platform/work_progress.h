// How far the work a thread is doing on one recording has got. Whoever runs
// a file's processing puts a progress scope in place and says which passes
// over the audio the work makes and what each costs; each pass (a stage, the
// encoding) says when it begins, and every block read says how far into its
// file the reader is. A pass counts with its cost, so the share done grows
// as the time spent does, and an estimate of the time remaining made from it
// holds. The share done reaches the scope's sink each time it grows by a
// whole percent, so a ten-hour book shows its progress as it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zv {

class ProgressScope {
public:
    /// In scope for this thread until destroyed. Reads before the first pass
    /// (the analysis, which skims the file) count for nothing.
    ProgressScope(int passes, std::function<void(double share)> sink);
    /// `costs`: each planned pass's cost, in the order the passes run (any
    /// positive unit; a pass's share of the work is its cost over the sum).
    ProgressScope(std::vector<double> costs, std::function<void(double share)> sink);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

    void next_pass();
    void read_at(std::int64_t frame, std::int64_t frames);

private:
    ProgressScope* previous_;
    std::vector<double> before_;  // the cost of the passes before each, and the whole at the end
    std::vector<double> costs_;
    int pass_ = -1;
    double pass_share_ = 0.0;  // the furthest a read of this pass has got
    int told_percent_ = -1;
    std::function<void(double)> sink_;
};

/// A new pass over the audio begins on this thread (nothing without a scope).
void progress_next_pass();
/// A reader on this thread has reached `frame` of its `frames`.
void progress_read(std::int64_t frame, std::int64_t frames);

}  // namespace zv
