// The program as the accessibility test drives it: the real window, run, log
// and language switch, with folder and file dialogs that answer at once with
// the paths given on the command line, since a scripted listener cannot be
// sure to find its way through the toolkit's own dialogs.
//
//   a11y_driver PROGRAM_DIR INPUT_FOLDER
//
// PROGRAM_DIR holds config.json, settings.ini and lang/ as beside the program;
// every folder dialog answers INPUT_FOLDER, every question Yes.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <wx/app.h>

#include "app/capabilities.h"
#include "app/desktop.h"
#include "app/main_window.h"
#include "localisation/lang_manager.h"
#include "platform/workspace.h"

namespace {

class AnsweringDesktop : public zv::Desktop {
public:
    explicit AnsweringDesktop(std::string folder) : folder_(std::move(folder)) {}

    bool ask_yes_no(wxWindow*, const wxString&, const wxString&) override { return true; }
    void inform(wxWindow*, const wxString&, const wxString&) override {}
    bool open_in_browser(const std::string&) override { return false; }
    std::optional<std::vector<std::string>> choose_files(wxWindow*, const wxString&, const wxString&) override {
        return std::nullopt;
    }
    std::optional<std::string> choose_folder(wxWindow*, const wxString&, const std::string&) override {
        return folder_;
    }

private:
    std::string folder_;
};

std::string g_folder;

class DriverApp : public wxApp {
public:
    bool OnInit() override {
        new zv::Zvukovid(nullptr, wxString(), std::make_unique<AnsweringDesktop>(g_folder));
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR INPUT_FOLDER\n", argv[0]);
        return 2;
    }
    g_folder = argv[2];
    zv::probe_capabilities();
    zv::set_app_base_dir(argv[1]);
    zv::LANG();
    std::string error;
    if (!zv::create_temp_dir(&error)) {
        std::fprintf(stderr, "Cannot create the temporary workspace: %s\n", error.c_str());
        return 1;
    }
    std::atexit(zv::_cleanup_temp_dir);
    wxApp::SetInstance(new DriverApp);
    int wx_argc = 1;
    return wxEntry(wx_argc, argv);
}
