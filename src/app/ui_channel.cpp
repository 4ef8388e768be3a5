#include "app/ui_channel.h"

#include <wx/app.h>

namespace zv {

bool UiChannel::post(std::function<void()> fn) {
    std::lock_guard guard(mutex_);
    // The application object outlives the window; while the channel is open
    // it exists, since the window closes the channel before it goes.
    if (!open_ || wxTheApp == nullptr) return false;
    auto self = shared_from_this();
    wxTheApp->CallAfter([self, fn = std::move(fn)] {
        if (self->is_open()) fn();
    });
    return true;
}

void UiChannel::close() {
    std::lock_guard guard(mutex_);
    open_ = false;
}

bool UiChannel::is_open() const {
    std::lock_guard guard(mutex_);
    return open_;
}

}  // namespace zv
