// Where the settings live: beside a portable copy that may write its folder,
// otherwise in the XDG folders; the language files of an install come from
// its data folder.
#include <gtest/gtest.h>

#include "platform/settings_location.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

TEST(SettingsLocation, PortableCopyInstalledProgramAndTheXdgFolders) {
    test::ScratchDir dir;
    const fs::path portable = dir / "Zvukovid";
    const fs::path bin = dir / "usr" / "bin";
    fs::create_directories(portable / "lang");
    fs::create_directories(bin);
    fs::create_directories(dir / "usr" / "share" / "zvukovid" / "lang");
    const UserFolders plain{"", "", "/home/ana"};
    const UserFolders xdg{"/cfg", "/cch", "/home/ana"};
    const UserFolders relative{"cfg", "cch", "/home/ana"};  // not absolute: ignored

    struct Case {
        fs::path program;
        bool writable;
        UserFolders folders;
        fs::path config, cache, lang;
        bool portable;
    } cases[] = {
        {portable, true, plain, portable, portable, portable / "lang", true},
        {portable, false, plain, "/home/ana/.config/zvukovid", "/home/ana/.cache/zvukovid", portable / "lang", false},
        {portable, false, xdg, "/cfg/zvukovid", "/cch/zvukovid", portable / "lang", false},
        {portable, false, relative, "/home/ana/.config/zvukovid", "/home/ana/.cache/zvukovid", portable / "lang", false},
        // Installed: never inside the install, even for a user who could write there.
        {bin, true, plain, "/home/ana/.config/zvukovid", "/home/ana/.cache/zvukovid",
         dir / "usr" / "share" / "zvukovid" / "lang", false},
        {bin, false, xdg, "/cfg/zvukovid", "/cch/zvukovid", dir / "usr" / "share" / "zvukovid" / "lang", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string() + (c.writable ? " writable" : " read-only") + " " + c.folders.xdg_config_home);
        const SettingsLocation where = locate_settings(c.program, c.writable, c.folders);
        EXPECT_EQ(where.config_dir, c.config);
        EXPECT_EQ(where.cache_dir, c.cache);
        EXPECT_EQ(where.lang_dir, c.lang);
        EXPECT_EQ(where.portable, c.portable);
    }
}

}  // namespace
}  // namespace zv
