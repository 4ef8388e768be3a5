#include "platform/workspace.h"

#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/settings_location.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <unistd.h>
#include <sys/stat.h>
#endif

namespace zv {

namespace {
fs::path g_app_base_dir;
SettingsLocation g_location;
fs::path g_config_path;
fs::path g_temp_dir;

// The workspace as the exit clean-up sees it. A stop request is watched
// from the first line of the program, on a thread of its own, so the
// workspace may be made while that thread removes it: it reads this copy,
// under its lock, and never the path the workers use.
struct CleanupTarget {
    std::mutex mutex;
    fs::path dir;
};

CleanupTarget& cleanup_target() {
    static CleanupTarget target;
    return target;
}

fs::path workspace_to_clean() {
    auto& target = cleanup_target();
    std::lock_guard guard(target.mutex);
    return target.dir;
}

void use_temp_dir(const fs::path& dir) {
    g_temp_dir = dir;
    auto& target = cleanup_target();
    std::lock_guard guard(target.mutex);
    target.dir = dir;
}
}  // namespace

fs::path _app_base_dir() {
    std::error_code ec;
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return fs::absolute(fs::current_path(ec));
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(name.size() * 2);
    }
    fs::path exe(name);
#else
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
#endif
    if (ec || exe.empty()) return fs::absolute(fs::current_path(ec));
    return exe.parent_path();
}

const fs::path& app_base_dir() { return g_app_base_dir; }
void set_app_base_dir(const fs::path& dir) {
    g_app_base_dir = fs::absolute(dir);
    g_location = locate_settings(g_app_base_dir, folder_is_writable(g_app_base_dir), current_user_folders());
    if (!g_location.portable) {
        // Made now so that the first save finds them; a failure shows when saving.
        std::error_code ec;
        fs::create_directories(g_location.config_dir, ec);
        fs::create_directories(g_location.cache_dir, ec);
    }
}

fs::path settings_ini_path() { return g_location.config_dir / "settings.ini"; }
fs::path lang_dir() { return g_location.lang_dir; }
fs::path analysis_cache_path() { return g_location.cache_dir / ANALYSIS_CACHE_NAME; }
fs::path config_path() { return g_config_path.empty() ? g_location.config_dir / CONFIG_NAME : g_config_path; }
void set_config_path(const fs::path& file) { g_config_path = file.empty() ? file : fs::absolute(file); }

const fs::path& temp_dir() { return g_temp_dir; }

#ifdef _WIN32

namespace {

std::string random_suffix() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    std::string tag(8, '0');
    for (auto& c : tag) c = alphabet[pick(engine)];
    return tag;
}

}  // namespace

// The user's temp folder (%TEMP%, under the user's profile) is the user's
// own; the workspace inherits its access rules.
bool create_temp_dir(std::string* error) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    for (int tries = 0; tries < 100; ++tries) {
        const fs::path dir = base / ("zvukovid_tmp_" + owner_mark() + "_" + random_suffix());
        if (CreateDirectoryW(dir.c_str(), nullptr)) {
            use_temp_dir(dir);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    const int err = set_errno_from_windows(GetLastError());
    if (error) *error = std::strerror(err);
    return false;
}

#else

bool create_temp_dir(std::string* error) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = path_text(base / ("zvukovid_tmp_" + owner_mark() + "_XXXXXX"));
    // mkdtemp creates the directory with mode 0700: private to this user.
    if (::mkdtemp(templ.data()) == nullptr) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    use_temp_dir(templ);
    return true;
}

#endif

void set_temp_dir(const fs::path& dir) { use_temp_dir(dir); }

std::vector<std::string> remove_stale_workspaces() {
    std::vector<std::string> removed;
    if (g_temp_dir.empty()) return removed;
    const std::string prefix = "zvukovid_tmp_";
    std::error_code ec;
    for (fs::directory_iterator it(g_temp_dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        if (name.rfind(prefix, 0) != 0 || it->path() == g_temp_dir) continue;
        const auto cut = name.find('_', prefix.size());
        if (cut == std::string::npos || !owner_mark_is_stale(std::string_view(name).substr(prefix.size(), cut - prefix.size())))
            continue;
        std::error_code type_ec, remove_ec;
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
        fs::remove_all(it->path(), remove_ec);
        if (!remove_ec) removed.push_back(path_text(it->path()));
    }
    return removed;
}

namespace {

struct PendingOutputs {
    std::mutex mutex;
    std::vector<std::string> paths;
    bool closed = false;  // the process is going: new outputs are removed at once
};

// Never destroyed: the exit handlers that clean up may run after the static
// destructors of this file.
PendingOutputs& pending_outputs() {
    static auto* pending = new PendingOutputs;
    return *pending;
}

}  // namespace

void register_pending_output(const std::string& path) {
    auto& pending = pending_outputs();
    std::lock_guard guard(pending.mutex);
    // A worker that created its file after the clean-up ran must not leave it.
    if (pending.closed) {
        remove_file(path);
        return;
    }
    pending.paths.push_back(path);
}

void unregister_pending_output(const std::string& path) {
    auto& pending = pending_outputs();
    std::lock_guard guard(pending.mutex);
    auto it = std::find(pending.paths.begin(), pending.paths.end(), path);
    if (it != pending.paths.end()) pending.paths.erase(it);
}

void _cleanup_before_exit() {
    {
        auto& pending = pending_outputs();
        std::lock_guard guard(pending.mutex);
        pending.closed = true;
    }
    // A child encoder would go on writing its file after this process ended.
    stop_running_processes();
    // Workers may still be writing: sweep until the workspace stays gone.
    for (int attempt = 0; attempt < 10; ++attempt) {
        _cleanup_temp_dir();
        std::error_code ec;
        const fs::path dir = workspace_to_clean();
        if (dir.empty() || !fs::exists(dir, ec)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void _cleanup_temp_dir() {
    // When a signal ends the process, workers are still writing: a file
    // made while the tree was being removed keeps its folder alive. So the
    // removal is repeated, briefly, until nothing is left.
    for (int pass = 0; pass < 50; ++pass) {
        try {
            bool pending_left = false;
            {
                auto& pending = pending_outputs();
                std::lock_guard guard(pending.mutex);
                for (const auto& p : pending.paths) remove_file(p);
                pending.paths.clear();
            }
            std::error_code ec;
            const fs::path dir = workspace_to_clean();
            if (!dir.empty() && fs::exists(dir, ec)) fs::remove_all(dir, ec);
            {
                auto& pending = pending_outputs();
                std::lock_guard guard(pending.mutex);
                pending_left = !pending.paths.empty();
            }
            if (!pending_left && (dir.empty() || !fs::exists(dir, ec))) return;
        } catch (...) {
            // At exit there is no log to tell; the next round tries again.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string make_temp_file(std::string_view prefix, std::string_view suffix) {
    {
        auto& pending = pending_outputs();
        std::lock_guard guard(pending.mutex);
        if (pending.closed) return {};
    }
    fs::path dir = temp_dir().empty() ? fs::temp_directory_path() : temp_dir();
#ifdef _WIN32
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name =
            path_text(dir / to_path(std::string(prefix) + random_suffix() + std::string(suffix)));
        if (create_new_file(name)) return name;
        if (errno != EEXIST) break;
    }
    return {};
#else
    std::string templ = path_text(dir / (std::string(prefix) + "XXXXXX")) + std::string(suffix);
    int fd = ::mkstemps(templ.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    ::close(fd);
    return templ;
#endif
}

void CleanupList::add(const std::string& path) {
    if (!path.empty() && !contains(path)) paths_.push_back(path);
}

void CleanupList::remove(const std::string& path) {
    paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

bool CleanupList::contains(const std::string& path) const {
    return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
}

void CleanupList::delete_all() {
    for (const auto& p : paths_) {
        std::error_code ec;
        fs::remove(to_path(p), ec);
    }
    paths_.clear();
}

void delete_temp(CleanupList& list, const std::string& path) {
    std::error_code ec;
    fs::remove(to_path(path), ec);
    list.remove(path);
}

}  // namespace zv
