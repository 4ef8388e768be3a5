// The window's control port: how the core reaches the window's controls from
// any thread. Reads, log lines and updates all run on the UI thread; once the
// window is gone the port answers nothing and drops what is posted, so a
// batch thread may keep it for as long as it likes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/ui_channel.h"
#include "config/session.h"

namespace zv {

class Zvukovid;

class ControlPortBridge : public ControlPort {
public:
    /// `window` is used only on the UI thread while `channel` is open; the
    /// window closes the channel when it is destroyed.
    ControlPortBridge(Zvukovid* window, std::shared_ptr<UiChannel> channel);

    std::optional<ControlValues> read_controls() override;
    void post_log(const std::string& text) override;
    void post_update(ControlUpdate update) override;

private:
    Zvukovid* window_;
    std::shared_ptr<UiChannel> channel_;
};

}  // namespace zv
