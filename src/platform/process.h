// Starting external programs (ffprobe, ffmpeg, ffplay, xdg-open).
//
// Every program is started from an argument vector and looked up on the
// search path; no shell ever sees the arguments, so a file name can never
// change what runs.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct ProcessResult {
    bool started = false;   // the program could be found and started
    int exit_code = -1;     // exit status; -1 when it did not exit normally
    std::string output;     // standard output, when captured
};

enum class StdoutMode { Capture, Discard, Inherit };

/// Runs argv[0] with the arguments, waits for it and gives its exit status.
/// Standard input is empty (/dev/null, NUL); standard error is discarded.
/// On Windows the program gets the command line windows_command_line makes,
/// through CreateProcessW, never through cmd.exe. When `stop` is given (not
/// with Capture), the program is killed as soon as it is set.
ProcessResult run_process(const std::vector<std::string>& argv,
                          StdoutMode out = StdoutMode::Capture,
                          const std::atomic<bool>* stop = nullptr);

/// Starts argv[0] without waiting for it (its exit is collected in the
/// background). Gives false when it could not be started.
bool start_detached(const std::vector<std::string>& argv);

/// Kills every program run_process is waiting for, and from now on refuses
/// to start new ones: a process that ends at once leaves no child behind
/// still writing beside the outputs.
void stop_running_processes();

/// This process's mark on what it leaves while it runs (its workspace, its
/// staged outputs): "zv" + the process id + "-" + eight hex digits of the
/// host's name, so that a later run tells the leftovers of a run that died
/// (kill -9, a crash, a power cut) from the files of one still running.
std::string owner_mark();

/// Whether `mark` (as owner_mark makes it) belongs to a process of this
/// host that no longer runs. The mark of another host, or text that is no
/// mark, is never stale: what cannot be proved dead is left alone.
bool owner_mark_is_stale(std::string_view mark);

/// The full path of a program on the search path, if it is there.
std::optional<std::string> find_program(const std::string& name);

/// The command line Windows programs split back into exactly `argv`: an
/// argument with blanks or quotes goes in quotes, a quote inside is escaped
/// with a backslash, and backslashes before a quote (or before the closing
/// quote) are doubled.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace zv
