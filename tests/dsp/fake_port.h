// A ControlPort with plain values for the stage tests.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/session.h"

namespace zv::test {

// Hands out a copy of the controls, or nothing once window_gone is set, and drops updates. The
// mutex covers only posting; read logs directly only when no other thread is still posting.
class FakePort : public ControlPort {
public:
    ControlValues controls;
    bool window_gone = false;
    std::vector<std::string> logs;

    std::optional<ControlValues> read_controls() override {
        if (window_gone) return std::nullopt;
        return controls;
    }
    void post_log(const std::string& text) override {
        std::lock_guard guard(mutex_);
        logs.push_back(text);
    }
    void post_update(ControlUpdate) override {}

private:
    std::mutex mutex_;
};

}  // namespace zv::test
