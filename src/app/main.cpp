// The program's entry: start-up in its fixed order, then the event loop.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wx/app.h>

#include "localisation/lang_manager.h"
#include "platform/workspace.h"

int main(int argc, char** argv) {
    zv::set_app_base_dir(zv::_app_base_dir());
    zv::LANG();
    std::string error;
    if (!zv::create_temp_dir(&error)) {
        std::fprintf(stderr, "Cannot create the temp workspace: %s\n", error.c_str());
        return 1;
    }
    std::atexit(zv::_cleanup_temp_dir);
    return wxEntry(argc, argv);
}
