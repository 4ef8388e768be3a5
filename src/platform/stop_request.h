// The stop request of the work a thread is doing. Whoever runs a file's
// processing puts its stop flag in scope; every block loop below then asks
// once per block (through the sound-file reads that feed it) and, when the
// flag is set, ends with StopRequested, which the stage boundaries turn
// into a cancelled result.
#pragma once

#include <atomic>
#include <stdexcept>

namespace zv {

struct StopRequested : std::runtime_error {
    StopRequested() : std::runtime_error("cancelled") {}
};

/// Puts `flag` (may be null) in scope for this thread until destroyed.
class StopScope {
public:
    explicit StopScope(const std::atomic<bool>* flag);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

/// Has the work on this thread been asked to stop?
bool stop_requested();

/// Throws StopRequested when the work on this thread has been asked to stop.
void throw_if_stop_requested();

}  // namespace zv
