#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/capabilities.h"
#include "app/main_window.h"
#include "platform/stop_signals.h"
#include "localisation/lang_manager.h"
#include "platform/workspace.h"

namespace zv {

bool App::OnInit() {
    new Zvukovid();
    return true;
}

// Runs on the signal watcher thread, not in the handler. Workers may be in
// the middle of a file: the clean-up stops new outputs and child encoders,
// removes the workspace and the results being written, and the process ends
// at once, saving nothing; exit handlers and static destructors would race
// the workers still running.
void end_on_signal(int) {
    _cleanup_before_exit();
    std::fflush(stdout);
    std::_Exit(0);
}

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
