// Process-wide paths and the private temp workspace.
//
// The program lives in APP_BASE_DIR; its settings, cache and language files
// are found from there (beside it for a portable copy, see
// settings_location.h), and every intermediate file lives in one private
// directory per process (TEMP_DIR). Both are fixed during start-up, before
// any other thread exists, and only read after.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

namespace fs = std::filesystem;

inline constexpr const char* CONFIG_NAME = "config.json";
inline constexpr const char* ANALYSIS_CACHE_NAME = "analysis_cache.json";

/// The directory that holds the running executable, as an absolute path.
fs::path _app_base_dir();

/// APP_BASE_DIR: set once at start-up (tests may point it at a scratch folder);
/// setting it also decides where the settings live.
const fs::path& app_base_dir();
void set_app_base_dir(const fs::path& dir);

fs::path settings_ini_path();   // SETTINGS_INI_PATH
fs::path lang_dir();            // LANG_DIR
fs::path analysis_cache_path(); // analysis_cache.json
/// config.json, unless the batch tool named another file.
fs::path config_path();
void set_config_path(const fs::path& file);

/// TEMP_DIR: empty until create_temp_dir succeeded.
const fs::path& temp_dir();
/// Creates "zvukovid_tmp_<owner mark>_<random>" (mode 0700) in the system
/// temp folder (owner_mark, platform/process.h).
bool create_temp_dir(std::string* error = nullptr);
/// Removes the workspaces beside this run's that runs of this host left
/// when they died (their owner mark names a process that no longer runs);
/// a live run's is never touched. Gives the folders removed.
std::vector<std::string> remove_stale_workspaces();
/// For tests: use an existing folder as the workspace.
void set_temp_dir(const fs::path& dir);
/// _cleanup_temp_dir: removes the workspace tree and the pending outputs;
/// idempotent, ignores errors.
void _cleanup_temp_dir();
/// The clean-up of a process that ends at once: as _cleanup_temp_dir, and
/// an output registered from now on is removed as soon as it is registered.
void _cleanup_before_exit();

/// Result files still being written under a temporary name beside their
/// final names (see encode/staged_file.h). They lie outside the workspace,
/// so _cleanup_temp_dir removes them by name: a process ended by a signal
/// leaves no half-written file beside the outputs.
void register_pending_output(const std::string& path);
void unregister_pending_output(const std::string& path);

/// Creates a new, empty, uniquely named file in the workspace and gives its
/// path; the name ends with `suffix` (".wav"). Empty on failure.
std::string make_temp_file(std::string_view prefix, std::string_view suffix);

/// The temporary files of one file's processing (or of one preview). A stage
/// adds the file it creates and takes it off again when it deletes it itself;
/// the owner deletes what is left when its work ends.
class CleanupList {
public:
    CleanupList() = default;
    CleanupList(const CleanupList&) = delete;
    CleanupList& operator=(const CleanupList&) = delete;
    ~CleanupList() { delete_all(); }

    void add(const std::string& path);
    void remove(const std::string& path);
    bool contains(const std::string& path) const;
    const std::vector<std::string>& paths() const { return paths_; }
    /// Deletes every listed file that still exists, ignoring failures.
    void delete_all();

private:
    std::vector<std::string> paths_;
};

/// Deletes a file registered in `list` and takes it off the list.
void delete_temp(CleanupList& list, const std::string& path);

}  // namespace zv
