// The Windows side of process.h: CreateProcessW with a command line quoted
// by the Windows rules, the program named by its full path (never looked up
// by the system, which would try the current folder first), and only the
// handles meant for the child passed to it.
#ifdef _WIN32

#include "platform/process.h"
#include "platform/owner_mark.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <sstream>

#include "platform/file_ops.h"
#include "platform/windows_text.h"

namespace zv {

namespace {

// Owns one kernel handle and closes it once; null means none. CreateFileW reports failure as
// INVALID_HANDLE_VALUE, which the constructor turns into null, so callers test for null alone.
// Copying is barred because two owners would close the same handle twice.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void reset() {
        if (h) CloseHandle(h);
        h = nullptr;
    }
};

// The children run_process waits for, so that a process ending at once can
// end them first. Never destroyed: the exit clean-up may run after the
// static destructors.
struct RunningChildren {
    std::mutex mutex;
    // Borrowed handles: run_process owns each one and removes it here before closing it, so an
    // entry stays open for as long as the mutex is held.
    std::vector<HANDLE> processes;
    bool stopped = false;
};

RunningChildren& running_children() {
    static auto* children = new RunningChildren;
    return *children;
}

bool is_file(const std::filesystem::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Handle null_device(bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, nullptr));
}

// Starts the program with the given standard handles, which alone are
// inherited. Gives the process handle, or nothing.
HANDLE spawn(const std::vector<std::string>& argv, HANDLE in, HANDLE out, HANDLE err) {
    auto program = find_program(argv[0]);
    if (!program) return nullptr;
    std::wstring command = wide_text(windows_command_line(argv));
    const std::wstring application = wide_text(*program);

    // The list must name each handle once and hold no null. start_detached passes one handle as
    // both output and error, so its three arguments become two entries.
    HANDLE inherited[3];
    DWORD count = 0;
    for (HANDLE h : {in, out, err})
        if (h && std::find(inherited, inherited + count, h) == inherited + count) inherited[count++] = h;

    SIZE_T size = 0;
    // This call is expected to fail: with no buffer it only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
    // The list keeps a pointer to the array rather than a copy, so inherited must outlive the
    // CreateProcessW call.
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  count * sizeof(HANDLE), nullptr, nullptr) != 0;

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = in;
    info.StartupInfo.hStdOutput = out;
    info.StartupInfo.hStdError = err;
    info.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    // Inheritance has to be on for the list to work; the list then narrows it to its entries.
    // CreateProcessW may write into the command line, hence the mutable buffer.
    const BOOL started = listed && CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE,
                                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                                                      CREATE_UNICODE_ENVIRONMENT,
                                                  nullptr, nullptr, &info.StartupInfo, &process);
    DeleteProcThreadAttributeList(attributes);
    if (!started) return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace

// Sets the flag and ends the registered children under the same lock run_process holds while it
// checks the flag, starts a child and registers it, so no child can slip in between. Children of
// start_detached are not registered and go on running.
void stop_running_processes() {
    auto& children = running_children();
    std::lock_guard guard(children.mutex);
    children.stopped = true;
    for (HANDLE process : children.processes) TerminateProcess(process, 1);
}

std::optional<std::string> find_program(const std::string& name) {
    namespace fs = std::filesystem;
    if (name.empty()) return std::nullopt;
    const fs::path given = to_path(name);
    // A program is an .exe or .com file; a batch file would need cmd.exe.
    auto with_extension = [](const fs::path& p) -> std::optional<fs::path> {
        if (p.has_extension()) return is_file(p) ? std::optional(p) : std::nullopt;
        for (const wchar_t* ext : {L".exe", L".com"}) {
            fs::path candidate = p;
            candidate += ext;
            if (is_file(candidate)) return candidate;
        }
        return std::nullopt;
    };
    if (name.find_first_of("/\\:") != std::string::npos) {
        auto found = with_extension(given);
        return found ? std::optional(path_text(*found)) : std::nullopt;
    }
    // The first call counts the terminating null and the second does not, so the resize drops it.
    // When PATH is unset both give 0 and the search finds nothing.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::wstringstream dirs(path);
    std::wstring dir;
    while (std::getline(dirs, dir, L';')) {
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        // An empty entry, as in a;;b, would leave the bare name, which means the current folder.
        if (dir.empty()) continue;
        if (auto found = with_extension(fs::path(dir) / given)) return path_text(*found);
    }
    return std::nullopt;
}

bool start_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    Handle in = null_device(false), out = null_device(true);
    HANDLE process = spawn(argv, in.h, out.h, out.h);
    if (!process) return false;
    // Closing the handle does not end the child; it only gives up the means to wait for it.
    CloseHandle(process);
    return true;
}

ProcessResult run_process(const std::vector<std::string>& argv, StdoutMode mode, const std::atomic<bool>* stop) {
    ProcessResult result;
    if (argv.empty()) return result;

    Handle in = null_device(false), discard = null_device(true);
    Handle read_end, write_end, inherited_stdout;
    HANDLE out = discard.h;
    if (mode == StdoutMode::Capture) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read_end.h, &write_end.h, &inherit, 0)) return result;
        SetHandleInformation(read_end.h, HANDLE_FLAG_INHERIT, 0);
        out = write_end.h;
    } else if (mode == StdoutMode::Inherit) {
        // Only inheritable handles can be handed on: a copy of ours.
        HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
        if (own && own != INVALID_HANDLE_VALUE &&
            DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &inherited_stdout.h, 0, TRUE,
                            DUPLICATE_SAME_ACCESS))
            out = inherited_stdout.h;
    }

    auto& children = running_children();
    Handle process;
    {
        std::lock_guard guard(children.mutex);
        if (children.stopped) return result;
        process.h = spawn(argv, in.h, out, discard.h);
        if (process.h) children.processes.push_back(process.h);
    }
    // The child has its own copy by now. While this one stayed open, ReadFile would never see the
    // end of the pipe and the loop below would hang.
    write_end.reset();
    if (!process.h) return result;
    result.started = true;

    // Drained before the wait: a child that fills the pipe blocks until someone reads, and waiting
    // first would then never end.
    if (mode == StdoutMode::Capture) {
        char buf[4096];
        DWORD got = 0;
        while (ReadFile(read_end.h, buf, sizeof buf, &got, nullptr) && got > 0) result.output.append(buf, got);
    }
    if (stop != nullptr) {
        while (WaitForSingleObject(process.h, 20) == WAIT_TIMEOUT) {
            if (stop->load()) {
                TerminateProcess(process.h, 1);
                break;
            }
        }
    }
    // TerminateProcess returns before the process is gone, and without a stop flag this is the
    // only wait; the exit code is final after it.
    WaitForSingleObject(process.h, INFINITE);
    {
        std::lock_guard guard(children.mutex);
        children.processes.erase(std::remove(children.processes.begin(), children.processes.end(), process.h),
                                 children.processes.end());
    }
    DWORD code = 0;
    // Codes above INT_MAX turn negative: 0xC0000005 becomes -1073741819.
    if (GetExitCodeProcess(process.h, &code)) result.exit_code = static_cast<int>(code);
    return result;
}

namespace {

std::string host_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return utf8_text(std::wstring_view(name, size));
}

}  // namespace

std::string owner_mark() { return owner_marks::make(GetCurrentProcessId(), host_name()); }

// Gives true only when the process is known to have ended; a mark that cannot be parsed or comes
// from another host, where process ids mean something else, gives false.
bool owner_mark_is_stale(std::string_view mark) {
    const auto parsed = owner_marks::parse(mark);
    if (!parsed || parsed->host != owner_marks::host_hash(host_name())) return false;
    // A larger number would be cut by the cast below to some other process's id: 0x100000004 would
    // become 4.
    if (parsed->pid == 0 || parsed->pid > 0xFFFFFFFFu || parsed->pid == GetCurrentProcessId()) return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(parsed->pid));
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so its exit
    // code decides.
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

}  // namespace zv

#endif  // _WIN32
