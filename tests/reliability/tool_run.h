// Running the batch tool from the reliability tests, and the checks they share:
// what a folder tree holds, byte for byte, and what a run left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/support.h"

namespace zv::rel {

namespace fs = std::filesystem;

struct ToolRun {
    int exit_code = -1;  // -1 when it did not exit normally (a crash)
    std::string out;
    bool has(const std::string& part) const { return out.find(part) != std::string::npos; }
};

/// A scratch folder with the tool's temp folder (TMPDIR) and configuration
/// file inside it, so that a run leaves nothing elsewhere.
struct ToolPlace {
    test::ScratchDir dir;
    fs::path out = dir / "out";
    fs::path tmp = dir / "tmp";
    fs::path config = dir / "config.json";

    ToolPlace();
    /// The tool's command line before `args`: env TMPDIR=... zvukovid-batch --config ...
    std::vector<std::string> command(const std::vector<std::string>& args) const;
    /// Runs the tool to its end; a run longer than `limit` is killed (a hang).
    ToolRun run(const std::vector<std::string>& args, int limit_seconds = 300) const;
    /// Starts the tool with standard output into `log`; gives its pid.
    pid_t start(const std::vector<std::string>& args, const fs::path& log) const;
};

/// One entry of a tree as it stands on disk: its kind, and its size and a
/// hash of its bytes (regular files) or its target (links).
struct Entry {
    char kind = '?';  // f file, d directory, l link, p pipe, ? other
    std::uintmax_t size = 0;
    std::uint64_t hash = 0;
    std::string target;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

/// Every entry below `root`, links not followed, pipes not opened.
Snapshot snapshot(const fs::path& root);

/// Temporary files a run may leave beside its outputs: hidden names and
/// ".part" or ".tmp" endings.
std::vector<std::string> stray_temporaries(const fs::path& root);

using test::read_text;
bool wait_for_text(const fs::path& log, const std::string& part, std::chrono::seconds limit);
/// Waits for the process; gives its wait status, or -1 when it did not end in time.
int wait_for_exit(pid_t pid, std::chrono::seconds limit);

}  // namespace zv::rel
