#include "platform/workspace.h"

#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>
#include <system_error>
#include <unistd.h>
#include <sys/stat.h>

namespace zv {

namespace {
fs::path g_app_base_dir;
fs::path g_config_path;
fs::path g_temp_dir;
}  // namespace

fs::path _app_base_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::absolute(fs::current_path(ec));
    return exe.parent_path();
}

const fs::path& app_base_dir() { return g_app_base_dir; }
void set_app_base_dir(const fs::path& dir) { g_app_base_dir = fs::absolute(dir); }

fs::path settings_ini_path() { return app_base_dir() / "settings.ini"; }
fs::path lang_dir() { return app_base_dir() / "lang"; }
fs::path analysis_cache_path() { return app_base_dir() / ANALYSIS_CACHE_NAME; }
fs::path config_path() { return g_config_path.empty() ? app_base_dir() / CONFIG_NAME : g_config_path; }
void set_config_path(const fs::path& file) { g_config_path = file.empty() ? file : fs::absolute(file); }

const fs::path& temp_dir() { return g_temp_dir; }

bool create_temp_dir(std::string* error) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string templ = (base / "zvukovid_tmp_XXXXXX").string();
    // mkdtemp creates the directory with mode 0700: private to this user.
    if (::mkdtemp(templ.data()) == nullptr) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    g_temp_dir = templ;
    return true;
}

void set_temp_dir(const fs::path& dir) { g_temp_dir = dir; }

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
        ::unlink(path.c_str());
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
        if (g_temp_dir.empty() || !fs::exists(g_temp_dir, ec)) break;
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
                for (const auto& p : pending.paths) ::unlink(p.c_str());
                pending.paths.clear();
            }
            std::error_code ec;
            if (!g_temp_dir.empty() && fs::exists(g_temp_dir, ec)) fs::remove_all(g_temp_dir, ec);
            {
                auto& pending = pending_outputs();
                std::lock_guard guard(pending.mutex);
                pending_left = !pending.paths.empty();
            }
            if (!pending_left && (g_temp_dir.empty() || !fs::exists(g_temp_dir, ec))) return;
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
    std::string templ = (dir / (std::string(prefix) + "XXXXXX")).string() + std::string(suffix);
    int fd = ::mkstemps(templ.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return {};
    ::close(fd);
    return templ;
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
        fs::remove(p, ec);
    }
    paths_.clear();
}

void delete_temp(CleanupList& list, const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    list.remove(path);
}

}  // namespace zv
