// The program as a process: started from a scratch copy (it keeps its files
// beside itself), ended by a signal or by its own exit button.
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config/json_text.h"
#include "platform/process.h"
#include "support/support.h"

extern char** environ;

namespace zv::test {
namespace {

using namespace std::chrono_literals;

// A display of its own, so that no other test's window takes the keyboard.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1000x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

class RunningProgram {
public:
    explicit RunningProgram(const fs::path& dir) : dir_(dir), tmp_(dir / "tmp") {
        fs::copy_file(binary_dir() / "zvukovid", dir / "zvukovid");
        fs::copy(binary_dir() / "lang", dir / "lang", fs::copy_options::recursive);
        fs::create_directory(tmp_);
    }

    ~RunningProgram() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the program with its temporary folder inside the scratch folder.
    void start() {
        ASSERT_FALSE(display_.name().empty()) << "no display of its own";
        // A first start takes its language from the locale: fixed to Serbian here.
        std::vector<std::string> env_texts = {"TMPDIR=" + tmp_.string(), "DISPLAY=" + display_.name(), "LC_ALL=C"};
        for (char** e = environ; *e != nullptr; ++e) {
            std::string text = *e;
            if (text.rfind("TMPDIR=", 0) != 0 && text.rfind("DISPLAY=", 0) != 0 && text.rfind("LC_ALL=", 0) != 0)
                env_texts.push_back(text);
        }
        std::vector<char*> env;
        for (auto& e : env_texts) env.push_back(e.data());
        env.push_back(nullptr);
        std::string program = (dir_ / "zvukovid").string();
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = (dir_ / "stdout.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    // The X window of the program, once it is shown; empty after 10 s.
    std::string wait_for_window() {
        for (int i = 0; i < 100; ++i) {
            auto found = xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid_)});
            std::istringstream lines(found.output);
            std::string id;
            if (std::getline(lines, id) && !id.empty()) return id;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    std::vector<fs::path> workspaces() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tmp_))
            if (e.path().filename().string().rfind("zvukovid_tmp_", 0) == 0) out.push_back(e.path());
        return out;
    }

    // The exit status; -1 when the program did not end within 10 s or was
    // ended by a signal.
    int wait_for_exit() {
        for (int i = 0; i < 200; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

    /// Runs xdotool on the program's display.
    ProcessResult xdotool(std::vector<std::string> args) const {
        args.insert(args.begin(), {"env", "DISPLAY=" + display_.name(), "xdotool"});
        return run_process(args);
    }

private:
    PrivateDisplay display_;
    fs::path dir_;
    fs::path tmp_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// SIGHUP (the terminal that started the program closed) does what SIGTERM does.
TEST(Program, SigtermSigintAndSighupEndWithStatusZeroRemoveTheWorkspaceAndSaveNothing) {
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        ScratchDir dir;
        const std::string stored = "{\n  \"max_workers\": 1,\n  \"dark_mode\": true\n}";
        std::ofstream(dir / "config.json") << stored;
        RunningProgram program(dir.path());
        program.start();
        ASSERT_FALSE(program.wait_for_window().empty());
        const auto workspaces = program.workspaces();
        ASSERT_EQ(workspaces.size(), 1u);
        EXPECT_EQ(fs::status(workspaces[0]).permissions() & fs::perms::all, fs::perms::owner_all);

        ::kill(program.pid(), signo);
        EXPECT_EQ(program.wait_for_exit(), 0);
        EXPECT_FALSE(fs::exists(workspaces[0]));
        EXPECT_EQ(read_text(dir / "config.json"), stored);
        // Only what the first start wrote: the language it found.
        EXPECT_EQ(read_text(dir / "settings.ini"), "[opste]\njezik = sr\n\n");
    }
}

TEST(Program, TheExitButtonClosesAndSavesTheDefaults) {
    ScratchDir dir;
    RunningProgram program(dir.path());
    program.start();
    const std::string window = program.wait_for_window();
    ASSERT_FALSE(window.empty());
    const auto workspaces = program.workspaces();
    ASSERT_EQ(workspaces.size(), 1u);
    std::this_thread::sleep_for(1s);

    // From the log pane, Shift+Tab wraps round to the exit button and Enter
    // presses it.
    program.xdotool({"windowfocus", window});
    std::this_thread::sleep_for(300ms);
    program.xdotool({"key", "shift+Tab"});
    std::this_thread::sleep_for(300ms);
    program.xdotool({"key", "Return"});
    EXPECT_EQ(program.wait_for_exit(), 0);

    EXPECT_FALSE(fs::exists(workspaces[0]));
    auto saved = parse_json_text(read_text(dir / "config.json"));
    ASSERT_TRUE(saved.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : saved->items()) keys.push_back(key);
    std::vector<std::string> defaults;
    const Config fresh = default_config();
    for (const auto& [key, value] : fresh.items()) defaults.push_back(key);
    ASSERT_EQ(defaults.size(), 26u);
    // The 26 default members in default order; the peak slider's value,
    // which the defaults lack, follows them.
    ASSERT_EQ(keys.size(), 27u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 26), defaults);
    EXPECT_EQ(keys.back(), "peak_target");
    EXPECT_EQ((*saved)["peak_target"], 99);
}

}  // namespace
}  // namespace zv::test
