// The window tests run in one wxWidgets application without an event loop of
// its own; the fixtures pump events where a test waits for posted work.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>

#include "platform/workspace.h"
#include "support/support.h"

namespace {

class TestApp : public wxApp {
public:
    // No command-line parsing: the arguments belong to GoogleTest.
    bool OnInit() override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (the build does that) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Fix the program directory before anything reads settings.ini there.
    zv::test::ScratchDir start_dir;
    zv::set_app_base_dir(start_dir.path());

    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) return 2;
    wxTheApp->CallOnInit();
    wxTheApp->SetExitOnFrameDelete(false);
    int result = 0;
    {
        wxGUIEventLoop loop;
        wxEventLoopBase::SetActive(&loop);
        result = RUN_ALL_TESTS();
        wxEventLoopBase::SetActive(nullptr);
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
