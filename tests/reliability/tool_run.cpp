/*
 * Runs the batch tool as a separate process in a scratch folder and inspects what it leaves on
 * disk. One command line serves two uses: run blocks until the tool ends, while start returns at
 * once, so that a test can watch the log with wait_for_text and then collect the process with
 * wait_for_exit. Snapshots and the search for leftovers share list_tree, so both see the same
 * entries.
 */
#include "tool_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace zv::rel {

using namespace std::chrono_literals;

namespace {

std::string tool() { return (test::binary_dir() / "zvukovid-batch").string(); }

// Reads in 64 KiB pieces. A short last piece sets the fail state, so gcount decides whether there
// are still bytes to hash. An empty file gives the starting value.
std::uint64_t fnv1a(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint64_t h = 1469598103934665603ull;
    char buf[1 << 16];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) h = (h ^ static_cast<unsigned char>(buf[i])) * 1099511628211ull;
        if (!in) break;
    }
    return h;
}

}  // namespace

ToolPlace::ToolPlace() {
    fs::create_directories(tmp);
    std::ofstream(config) << "{}";  // the defaults
}

std::vector<std::string> ToolPlace::command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env", "TMPDIR=" + tmp.string(), tool(), "--config", config.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ToolRun ToolPlace::run(const std::vector<std::string>& args, int limit_seconds) const {
    std::vector<std::string> argv = {"timeout", "-s", "KILL", std::to_string(limit_seconds)};
    for (auto& a : command(args)) argv.push_back(a);
    auto r = run_process(argv);
    return {r.exit_code, r.output};
}

pid_t ToolPlace::start(const std::vector<std::string>& args, const fs::path& log) const {
    std::vector<std::string> all = command(args);
    std::vector<char*> argv;
    // These pointers lead into `all`, which must stay unchanged until the spawn call returns.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // env execs the tool in place, so the pid is the tool's own.
    pid_t pid = -1;
    // After a failed spawn the pid is unspecified, hence the reset to -1. Check for it before
    // wait_for_exit: waitpid and kill take -1 to mean more than one process.
    if (posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Every path below `dir`, depth first, links not followed.
void list_tree(const fs::path& dir, std::vector<fs::path>& out) {
    std::error_code ec;
    // increment(ec) reports an error where ++ would throw. A folder that cannot be read adds
    // nothing below itself but is still listed by its parent.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        out.push_back(it->path());
        std::error_code type_ec;
        auto status = fs::symlink_status(it->path(), type_ec);
        if (!type_ec && fs::is_directory(status)) list_tree(it->path(), out);
    }
}

Snapshot snapshot(const fs::path& root) {
    std::vector<fs::path> paths;
    list_tree(root, paths);
    Snapshot snap;
    for (const auto& p : paths) {
        std::error_code ec;
        Entry e;
        auto status = fs::symlink_status(p, ec);
        if (fs::is_symlink(status)) {
            e.kind = 'l';
            e.target = fs::read_symlink(p, ec).string();
        } else if (fs::is_regular_file(status)) {
            e.kind = 'f';
            e.size = fs::file_size(p, ec);
            e.hash = fnv1a(p);
        } else if (fs::is_directory(status)) {
            e.kind = 'd';
        } else if (fs::is_fifo(status)) {
            e.kind = 'p';
        }
        // Keys are relative to root: with root /a, /a/b/c.wav is stored as b/c.wav, so trees in
        // different places can be compared.
        snap[p.lexically_relative(root).string()] = e;
    }
    return snap;
}

std::vector<std::string> stray_temporaries(const fs::path& root) {
    std::vector<fs::path> paths;
    list_tree(root, paths);
    std::vector<std::string> found;
    for (const auto& p : paths) {
        const std::string name = p.filename().string();
        const std::string ext = p.extension().string();
        if (name.rfind('.', 0) == 0 || ext == ".part" || ext == ".tmp") found.push_back(p.string());
    }
    return found;
}

// Rereads the whole log each time. A log that does not exist yet reads as empty, so polling may
// begin early.
bool wait_for_text(const fs::path& log, const std::string& part, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (read_text(log).find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Gives the raw wait status, not the exit code: an exit with 3 is 768 on Linux, so decode it with
// WEXITSTATUS. Past the limit the process is killed and then waited for without WNOHANG, which
// leaves no zombie.
int wait_for_exit(pid_t pid, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

}  // namespace zv::rel
