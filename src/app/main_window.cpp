// The main window's life: construction, the log pane and closing.
#include "app/main_window.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/display.h>
#ifdef __WXMSW__
#include <wx/iconbndl.h>
#include <wx/msw/wrapwin.h>
#endif
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "analysis/cache.h"
#include "app/announcements.h"
#include "app/control_port_bridge.h"
#include "app/wx_text.h"
#include "batch/runner.h"
#include "config/config.h"
#include "localisation/lang_manager.h"
#include "localisation/texts.h"
#include "platform/log_line.h"
#include "platform/workspace.h"

namespace zv {

namespace {

wxString window_title(const wxString& title) {
    return title.empty() ? wx_text(LANG().app_title()) : title;
}

// 1200 by 900 at the screen's scale: where sizes count in physical pixels
// (Windows at 150 % gives 1800 by 1350) the window grows with its 18-point
// type, and it never starts larger than the screen's work area.
wxSize first_size(const wxWindow* window) {
    wxSize size = wxWindow::FromDIP(wxSize(1200, 900), window);
    size.DecTo(wxDisplay(window).GetClientArea().GetSize());
    return size;
}

}  // namespace

Zvukovid::Zvukovid(wxWindow* parent, const wxString& title, std::unique_ptr<Desktop> desktop)
    : wxFrame(parent, wxID_ANY, window_title(title), wxDefaultPosition, wxSize(1200, 900)),
      session_ptr(std::make_shared<Session>()),
      session(*session_ptr),
      desktop_(desktop ? std::move(desktop) : std::make_unique<Desktop>()),
      channel_(UiChannel::create()),
      port_(std::make_shared<ControlPortBridge>(this, channel_)) {
    auto [cfg, warnings] = load_config();
    for (const auto& w : warnings) std::printf("Config warning: %s\n", w.c_str());
    std::fflush(stdout);
    session.init_from_config(std::move(cfg));

#ifdef __WXMSW__
    // The program's icon from its resources, in every size it holds: the
    // title bar takes the small one, Alt+Tab the large.
    SetIcons(wxIconBundle(wxS("zvukovid"), ::GetModuleHandleW(nullptr)));
#endif
    Bind(wxEVT_CLOSE_WINDOW, &Zvukovid::on_close, this);
    Bind(wxEVT_CHAR_HOOK, &Zvukovid::on_key_press, this);
    announce_timer_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { flush_announcement(); }, announce_timer_.GetId());

    // The frame's sizer holds the one content panel, so a rebuilt panel
    // takes the old one's place.
    SetSizer(new wxBoxSizer(wxVERTICAL));
    SetSize(first_size(this));
    InitUI(true);
    Centre();
    Show();
}

Zvukovid::~Zvukovid() {
    // From here on, whatever other threads post is dropped.
    channel_->close();
}

void Zvukovid::post_to_ui(std::function<void()> fn) { channel_->post(std::move(fn)); }

std::shared_ptr<ControlPort> Zvukovid::port() const { return port_; }

void Zvukovid::log_message(const std::string& text) {
    const std::string line = format_log_line(text);
    if (log != nullptr && !log->IsBeingDeleted()) {
        log->AppendText(wx_text(line + "\n"));
        if (is_announced_line(text)) queue_announcement(text);
        return;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void Zvukovid::on_close(wxCloseEvent& event) {
    if (session.processing) {
        // A close that cannot be refused (the system's session ending) asks
        // nothing: the answer could change nothing, and a question left open
        // would hold up the log-off.
        const bool stop = !event.CanVeto() || desktop_->ask_yes_no(this, wx_text(text("dlg_confirm_exit_msg")),
                                                                   wx_text(text("dlg_confirm_title")));
        if (!stop) {
            event.Veto();
            return;
        }
        // Files not started are dropped and running ones stop at their next
        // block; the window and everything the workers use stay until the
        // batch thread has returned. No worker waits for this thread during
        // a run, so the wait cannot block itself.
        session.cancel_requested = true;
        session.cancel_running = true;
        runner().wait_until_idle();
    }

    try {
        save_ui_to_config();
        std::lock_guard guard(session.lock);
        save_config(session.config);
    } catch (...) {
        // Closing goes on whatever the save did; save_config reports itself.
    }

    session.preview_files.delete_all();

    flush_analysis_cache();
    _cleanup_temp_dir();
    channel_->close();
    Destroy();
    // The window goes at the next idle time; without input to wake the loop
    // (a click from a screen reader, a scripted close) that could be never.
    wxWakeUpIdle();
}

}  // namespace zv
