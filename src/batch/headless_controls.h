// The controls of the window without a window: the batch tool and the tests
// hold their values here, start them from the configuration as the window
// does at start-up, and let the plan suggestions move them.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "config/session.h"

namespace zv {

class HeadlessControls : public ControlPort {
public:
    /// `log_sink` receives every log line as posted (unstamped).
    explicit HeadlessControls(Session& session, std::function<void(const std::string&)> log_sink = {});

    std::optional<ControlValues> read_controls() override;
    void post_log(const std::string& text) override;
    void post_update(ControlUpdate update) override;

    /// The items of a choice list as shown.
    std::vector<std::string> items(ChoiceRole role) const;
    /// The current values, as read_controls gives them.
    ControlValues values() const;
    void set_values(const ControlValues& values);
    int workers_slider() const;
    std::string denoise_mode() const;
    int last_progress() const;

private:
    std::string* selection(ChoiceRole role);
    void set_slider(SliderRole role, int value);

    mutable std::mutex mutex_;
    std::function<void(const std::string&)> log_sink_;
    ControlValues values_;
    int workers_slider_ = 1;
    int workers_max_ = 1;
    int progress_ = 0;
    std::vector<std::string> preset_items_, eq_items_, format_items_, denoise_items_;
};

}  // namespace zv
