#include "app/app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/capabilities.h"
#include "app/main_window.h"
#include "app/signals.h"
#include "localisation/lang_manager.h"
#include "platform/workspace.h"

namespace zv {

bool App::OnInit() {
    new Zvukovid();
    return true;
}

namespace {

// Runs on the signal watcher thread, not in the handler: remove the
// workspace, then leave through the normal exit path on the UI thread,
// saving nothing. Should the UI thread not get there in time, end at once.
void end_on_signal(int) {
    _cleanup_temp_dir();
    std::fflush(stdout);
    if (wxTheApp == nullptr) std::exit(0);
    wxTheApp->CallAfter([] { std::exit(0); });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::_Exit(0);
}

}  // namespace

int run_program(int argc, char** argv) {
    probe_capabilities();
    set_app_base_dir(_app_base_dir());
    LANG();
    std::string error;
    if (!create_temp_dir(&error)) {
        std::fprintf(stderr, "Cannot create the temporary workspace: %s\n", error.c_str());
        return 1;
    }
    std::atexit(_cleanup_temp_dir);
    install_signal_handlers(end_on_signal);
#ifdef __WXGTK__
    // The content scrolls when it is taller than the window; show the scroll
    // bar at all times rather than GTK's overlay bar that appears on hover.
    ::setenv("GTK_OVERLAY_SCROLLING", "0", 0);
#endif
    return wxEntry(argc, argv);
}

}  // namespace zv
