/*
 * Keeps the controls, the read count and the posted records behind one mutex, which each method
 * here holds for its whole body.
 */
#include "support/fake_control_port.h"

namespace zv::test {

std::optional<ControlValues> FakeControlPort::read_controls() {
    std::lock_guard guard(mutex_);
    // Counted even when there are no controls to give.
    ++reads_;
    return controls_;
}

void FakeControlPort::post_log(const std::string& text) {
    std::lock_guard guard(mutex_);
    logs_.push_back(text);
}

void FakeControlPort::post_update(ControlUpdate update) {
    std::lock_guard guard(mutex_);
    updates_.push_back(std::move(update));
}

void FakeControlPort::set_controls(std::optional<ControlValues> values) {
    std::lock_guard guard(mutex_);
    controls_ = std::move(values);
}

int FakeControlPort::reads() const {
    std::lock_guard guard(mutex_);
    return reads_;
}

// Returns a copy made under the lock, so later posts do not disturb the caller's list.
std::vector<std::string> FakeControlPort::logs() const {
    std::lock_guard guard(mutex_);
    return logs_;
}

std::vector<ControlUpdate> FakeControlPort::updates() const {
    std::lock_guard guard(mutex_);
    return updates_;
}

}  // namespace zv::test
