// The wxWidgets application object: builds the main window.
#include <wx/wx.h>

#include "localisation/lang_manager.h"

namespace {

class App : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(zv::LANG().app_title()),
                                  wxDefaultPosition, wxSize(1200, 900));
        new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                       wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
        frame->Centre();
        frame->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(App);
