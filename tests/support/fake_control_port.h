// A ControlPort with plain values, for tests of code that reads the controls
// back, logs and posts control updates.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/session.h"

namespace zv::test {

/// read_controls gives `controls` (nothing when it is empty, as when the
/// window is gone); log lines and updates are recorded in the order posted.
/// Safe to use from several threads.
class FakeControlPort : public ControlPort {
public:
    explicit FakeControlPort(std::optional<ControlValues> values = ControlValues{}) : controls_(std::move(values)) {}

    std::optional<ControlValues> read_controls() override;
    void post_log(const std::string& text) override;
    void post_update(ControlUpdate update) override;

    void set_controls(std::optional<ControlValues> values);
    int reads() const;
    std::vector<std::string> logs() const;
    std::vector<ControlUpdate> updates() const;

private:
    mutable std::mutex mutex_;
    std::optional<ControlValues> controls_;
    int reads_ = 0;
    std::vector<std::string> logs_;
    std::vector<ControlUpdate> updates_;
};

}  // namespace zv::test
