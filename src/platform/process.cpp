#include "platform/process.h"
#include "platform/owner_mark.h"

#include <cstdint>

#ifndef _WIN32

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zv {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The children run_process waits for. A pid leaves the list before it is
// reaped, so a kill never reaches a reused pid. Never destroyed: the exit
// clean-up may run after the static destructors.
struct RunningChildren {
    std::mutex mutex;
    std::vector<pid_t> pids;
    bool stopped = false;
};

RunningChildren& running_children() {
    static auto* children = new RunningChildren;
    return *children;
}

}  // namespace

void stop_running_processes() {
    auto& children = running_children();
    std::lock_guard guard(children.mutex);
    children.stopped = true;
    for (pid_t pid : children.pids) ::kill(pid, SIGKILL);
}

std::optional<std::string> find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        if (::access(name.c_str(), X_OK) == 0) return name;
        return std::nullopt;
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

namespace {

// Spawns argv with standard input from /dev/null, standard output as asked
// (into `stdout_fd` when capturing) and standard error discarded, with the
// default signal handling; gives the child's pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, StdoutMode out, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out == StdoutMode::Capture)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    else if (out == StdoutMode::Discard)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // The child starts with default signal handling, whatever this process set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigemptyset(&all);
    sigaddset(&all, SIGINT);
    sigaddset(&all, SIGTERM);
    sigaddset(&all, SIGHUP);
    sigaddset(&all, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

}  // namespace

bool start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    pid_t pid = spawn(argv, StdoutMode::Discard, -1);
    if (pid < 0) return false;
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

ProcessResult run_process(const std::vector<std::string>& argv, StdoutMode out, const std::atomic<bool>* stop) {
    ProcessResult result;
    if (argv.empty()) return result;

    Fd read_end, write_end;
    if (out == StdoutMode::Capture) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return result;
        read_end.fd = fds[0];
        write_end.fd = fds[1];
    }

    auto& children = running_children();
    pid_t pid = -1;
    {
        std::lock_guard guard(children.mutex);
        if (children.stopped) return result;
        pid = spawn(argv, out, write_end.fd);
        if (pid > 0) children.pids.push_back(pid);
    }
    write_end.reset();
    if (pid < 0) return result;
    result.started = true;

    if (out == StdoutMode::Capture) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(read_end.fd, buf, sizeof buf);
            if (n > 0) {
                result.output.append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }

    // Wait without reaping, leave the list, then reap. The pid stays
    // unreaped until then, so a kill for a stop reaches this child only.
    siginfo_t info{};
    if (stop != nullptr) {
        for (;;) {
            info.si_pid = 0;
            const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG);
            if ((rc == 0 && info.si_pid != 0) || (rc < 0 && errno != EINTR)) break;
            if (stop->load()) {
                ::kill(pid, SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard guard(children.mutex);
        children.pids.erase(std::remove(children.pids.begin(), children.pids.end(), pid), children.pids.end());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

namespace {

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

std::string owner_mark() { return owner_marks::make(static_cast<std::uint64_t>(::getpid()), host_name()); }

bool owner_mark_is_stale(std::string_view mark) {
    const auto parsed = owner_marks::parse(mark);
    if (!parsed || parsed->host != owner_marks::host_hash(host_name())) return false;
    if (parsed->pid == 0 || parsed->pid > static_cast<std::uint64_t>(INT32_MAX)) return false;
    const auto pid = static_cast<pid_t>(parsed->pid);
    if (pid == ::getpid()) return false;
    // No such process: ESRCH. One of another user still runs (EPERM).
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace zv

#endif  // !_WIN32
