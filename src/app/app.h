// The wxWidgets application object and the program's start-up.
#pragma once

#include <wx/app.h>

namespace zv {

class App : public wxApp {
public:
    /// Constructs and shows the main window.
    bool OnInit() override;
};

/// What SIGINT and SIGTERM do, on the signal watcher thread: remove the
/// workspace and the results being written, and end with status 0.
void end_on_signal(int signo);

/// Start-up in its fixed order, then the event loop until the main window
/// is gone. Gives the process's exit status.
int run_program(int argc, char** argv);

}  // namespace zv
