#include "app/control_port_bridge.h"

#include <chrono>
#include <future>

#include <wx/thread.h>

#include "app/main_window.h"

namespace zv {

ControlPortBridge::ControlPortBridge(Zvukovid* window, std::shared_ptr<UiChannel> channel)
    : window_(window), channel_(std::move(channel)) {}

std::optional<ControlValues> ControlPortBridge::read_controls() {
    if (wxThread::IsMain()) {
        if (!channel_->is_open()) return std::nullopt;
        return window_->read_control_values();
    }

    // Another thread: the read runs on the UI thread while this one waits,
    // holding no lock. A window that goes away first either drops the queued
    // call (which breaks the promise) or closes the channel; both end the wait.
    auto promise = std::make_shared<std::promise<std::optional<ControlValues>>>();
    auto answer = promise->get_future();
    Zvukovid* window = window_;
    if (!channel_->post([window, promise] { promise->set_value(window->read_control_values()); }))
        return std::nullopt;
    try {
        while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            if (!channel_->is_open()) return std::nullopt;
        return answer.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

void ControlPortBridge::post_log(const std::string& text) {
    Zvukovid* window = window_;
    channel_->post([window, text] { window->log_message(text); });
}

void ControlPortBridge::post_update(ControlUpdate update) {
    Zvukovid* window = window_;
    channel_->post([window, update = std::move(update)] { window->apply_update(update); });
}

}  // namespace zv
