// The wxWidgets application object and the program's start-up.
#pragma once

#include <wx/app.h>

namespace zv {

class App : public wxApp {
public:
    /// Constructs and shows the main window.
    bool OnInit() override;
};

/// Start-up in its fixed order, then the event loop until the main window
/// is gone. Gives the process's exit status.
int run_program(int argc, char** argv);

}  // namespace zv
