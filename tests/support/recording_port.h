// A control port for tests: the window's controls as plain values, with every
// log line and update recorded.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "batch/headless_controls.h"

namespace zv::test {

class RecordingPort : public HeadlessControls {
public:
    explicit RecordingPort(Session& session)
        : HeadlessControls(session, [this](const std::string& line) {
              std::lock_guard guard(mutex_);
              lines_.push_back(line);
          }) {}

    void post_update(ControlUpdate update) override {
        {
            std::lock_guard guard(mutex_);
            updates_.push_back(update);
        }
        HeadlessControls::post_update(std::move(update));
    }

    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    std::vector<ControlUpdate> updates() const {
        std::lock_guard guard(mutex_);
        return updates_;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        lines_.clear();
        updates_.clear();
    }
    /// True when some recorded line contains `part`.
    bool logged(const std::string& part) const {
        std::lock_guard guard(mutex_);
        for (const auto& l : lines_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<ControlUpdate> updates_;
};

}  // namespace zv::test
