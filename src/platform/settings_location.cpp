/*
 * Chooses the folders for settings, cache and language files from the program's folder, whether it
 * can be written, and the user's folders. current_user_folders and folder_is_writable get the last
 * two from the system; locate_settings takes them as arguments and itself looks on disk only for
 * the installed lang folder.
 */
#include "platform/settings_location.h"

#include <cstdlib>
#ifdef _WIN32
#include <io.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace zv {

namespace fs = std::filesystem;

namespace {

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// An XDG variable holds an absolute path; anything else is to be ignored.
fs::path xdg_base(const std::string& value, const std::string& home, const char* fallback) {
    if (!value.empty() && fs::path(value).is_absolute()) return value;
    return fs::path(home) / fallback;
}

}  // namespace

UserFolders current_user_folders() {
    UserFolders f{env_text("XDG_CONFIG_HOME"), env_text("XDG_CACHE_HOME"), env_text("HOME")};
#ifdef _WIN32
    if (f.home.empty()) f.home = env_text("USERPROFILE");
#else
    if (f.home.empty()) {
        // Without HOME the password entry supplies the folder; an account without an entry leaves
        // it empty.
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) f.home = pw->pw_dir;
    }
#endif
    return f;
}

fs::path installed_data_dir(const fs::path& program_dir) {
    // /opt/x/bin gives /opt/x/share/zvukovid by text alone; nothing on disk is looked at.
    return (program_dir.parent_path() / "share" / "zvukovid").lexically_normal();
}

SettingsLocation locate_settings(const fs::path& program_dir, bool writable, const UserFolders& folders) {
    std::error_code ec;
    const fs::path data = installed_data_dir(program_dir);
    const bool installed = fs::is_directory(data / "lang", ec);
    SettingsLocation where;
    where.lang_dir = installed ? data / "lang" : program_dir / "lang";
    // An installed program never writes into its install folder, not even
    // when the user (root) could: the package manager owns that folder.
    if (!installed && writable) {
        where.config_dir = where.cache_dir = program_dir;
        return where;
    }
    where.portable = false;
    where.config_dir = xdg_base(folders.xdg_config_home, folders.home, ".config") / "zvukovid";
    where.cache_dir = xdg_base(folders.xdg_cache_home, folders.home, ".cache") / "zvukovid";
    return where;
}

bool folder_is_writable(const fs::path& dir) {
#ifdef _WIN32
    return ::_waccess(dir.c_str(), 2) == 0;
#else
    // Creating an entry in a folder takes search permission as well as write permission.
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
#endif
}

}  // namespace zv
