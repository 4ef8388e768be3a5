// Posting work to the UI thread from any thread, with a switch that drops
// everything once the window it serves is gone.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace zv {

class UiChannel : public std::enable_shared_from_this<UiChannel> {
public:
    static std::shared_ptr<UiChannel> create() { return std::shared_ptr<UiChannel>(new UiChannel); }

    /// Queues `fn` to run on the UI thread, in the order posted. It runs only
    /// while the channel is open, also when it was queued before the close.
    /// Gives false (and drops `fn`) when the channel is closed already.
    bool post(std::function<void()> fn);

    /// Drops every later post and every queued call that has not run yet.
    /// Called on the UI thread when the window is destroyed.
    void close();
    bool is_open() const;

private:
    UiChannel() = default;
    mutable std::mutex mutex_;
    bool open_ = true;
};

}  // namespace zv
