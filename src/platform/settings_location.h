// Where the program keeps its settings, its analysis cache and reads its
// language files.
//
// A portable copy (the program's folder holds no installed data folder)
// keeps everything beside the program, as long as that folder is writable.
// An installed program, or a portable copy in a folder the user cannot
// write, keeps the user's files in the XDG base folders and reads the
// language files from the installed data folder: share/zvukovid beside the
// bin folder of the install prefix, wherever that prefix is.
#pragma once

#include <filesystem>
#include <string>

namespace zv {

/// The environment the choice depends on, so that tests can give their own.
struct UserFolders {
    std::string xdg_config_home;  // "" when unset
    std::string xdg_cache_home;
    std::string home;             // $HOME, or the password entry's folder
};

struct SettingsLocation {
    std::filesystem::path config_dir;  // config.json, settings.ini
    std::filesystem::path cache_dir;   // analysis_cache.json
    std::filesystem::path lang_dir;    // en.ini, de.ini
    bool portable = true;              // everything beside the program
};

/// The user folders of this process.
UserFolders current_user_folders();

/// The data folder an install places beside bin/: <prefix>/share/zvukovid.
std::filesystem::path installed_data_dir(const std::filesystem::path& program_dir);

/// The choice for a program in `program_dir`; `writable` says whether this
/// user may create files there.
SettingsLocation locate_settings(const std::filesystem::path& program_dir, bool writable,
                                 const UserFolders& folders);

/// Whether this process may create files in `dir`.
bool folder_is_writable(const std::filesystem::path& dir);

}  // namespace zv
