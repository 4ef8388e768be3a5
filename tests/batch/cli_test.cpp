// The batch tool end to end: a generated folder tree in, finished files out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "support/support.h"

extern char** environ;

namespace zv {
namespace {

using test::read_text;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string tool() { return (test::binary_dir() / "zvukovid-batch").string(); }

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::vector<std::string> lines() const {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
    bool has(const std::string& part) const { return out.find(part) != std::string::npos; }
};

// A library as a user keeps it: audio in nested folders, a cover and notes,
// old originals, an empty file and a broken one.
struct Library {
    test::ScratchDir dir;
    fs::path in = dir / "lib";
    fs::path out = dir / "out";
    fs::path tmp = dir / "tmp";
    fs::path config = dir / "config.json";

    Library() {
        fs::create_directories(in / "sub" / "deeper");
        fs::create_directories(in / "_originals");
        fs::create_directories(tmp);
        EXPECT_TRUE(test::make_speech(in / "a.mp3", 4, 44100, 2));
        EXPECT_TRUE(test::make_speech(in / "sub" / "b.wav", 3, 16000, 1, "Second file, quiet and mono.", 0.01));
        EXPECT_TRUE(test::make_speech(in / "sub" / "deeper" / "c.mp3", 3, 22050, 1));
        EXPECT_TRUE(test::make_speech(in / "_originals" / "old.mp3", 2, 22050, 1));
        std::ofstream(config) << "{}";  // the defaults
        std::ofstream(in / "cover.jpg") << "not really a picture";
        std::ofstream(in / "sub" / "notes.txt") << "chapter list";
        std::ofstream(in / "empty.mp3");
        std::mt19937 rng(7);
        std::ofstream junk(in / "junk.mp3", std::ios::binary);
        for (int i = 0; i < 4000; ++i) junk.put(static_cast<char>(rng()));
    }

    // Runs the tool with its temp workspace inside the scratch folder.
    ToolRun run(std::vector<std::string> args) {
        std::vector<std::string> argv = {"env", "TMPDIR=" + tmp.string(), tool(), "--config", config.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_process(argv);
        return {r.exit_code, r.output};
    }
};

TEST(BatchTool, ProcessesALibraryIntoAMirroredTreeAndSkipsItTheSecondTime) {
    Library lib;
    auto first = lib.run({"-o", lib.out.string(), "-j", "2", lib.in.string()});
    EXPECT_EQ(first.exit_code, 1) << first.out;  // the broken file fails

    for (const char* rel : {"lib/a.mp3", "lib/sub/b.mp3", "lib/sub/deeper/c.mp3"}) {
        auto probe = run_process({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                  "default=nw=1:nk=1", (lib.out / rel).string()});
        EXPECT_EQ(probe.output, "mp3\n") << rel;
    }
    EXPECT_TRUE(fs::exists(lib.out / "lib" / "cover.jpg"));
    EXPECT_TRUE(fs::exists(lib.out / "lib" / "sub" / "notes.txt"));
    EXPECT_TRUE(fs::is_empty(lib.out / "lib" / "_originals"));  // mirrored, but nothing from it
    EXPECT_FALSE(fs::exists(lib.out / "lib" / "empty.mp3"));
    EXPECT_FALSE(fs::exists(lib.out / "lib" / "junk.mp3"));

    EXPECT_TRUE(first.has("Dodato 4 datoteka iz originalne fascikle: " + lib.in.string()));
    EXPECT_TRUE(first.has("Pokrećem obradu sa 2 worker-a..."));
    EXPECT_TRUE(first.has("Obrada završena: 4/4 datoteka obrađeno."));
    EXPECT_TRUE(first.has("\n[") && first.has("]   Uspešno obrađeno: 3 datoteka\n"));
    EXPECT_TRUE(first.has("]   Greške: 1 datoteka\n"));
    EXPECT_TRUE(first.has("]     - junk.mp3: "));
    // Every line is a whole log line or the continuation of a multi-line one.
    const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] .*)");
    for (const auto& line : first.lines()) {
        if (std::regex_match(line, stamped) || line.rfind("Config warning:", 0) == 0) continue;
        EXPECT_TRUE(line.empty() || line[0] != '[') << "broken line: " << line;
    }
    // The workspace is gone with the process.
    EXPECT_TRUE(fs::is_empty(lib.tmp));

    auto second = lib.run({"-o", lib.out.string(), lib.in.string()});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.has("]   Preskočeno (već postoji): 3 datoteka\n")) << second.out;
    EXPECT_TRUE(second.has("Već postoji: " + (lib.out / "lib" / "a.mp3").string()));
    EXPECT_FALSE(second.has("Kopirano:"));  // a new process copies the notes again only if they changed
    EXPECT_TRUE(fs::is_empty(lib.tmp));
}

// A file the user gave that cannot be processed is named with its reason,
// the count of such files closes the log, and the exit status is 1: also
// when nothing at all could be queued.
TEST(BatchTool, InputsThatCannotBeQueuedAreNamedAndFailTheRun) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // relative to the scratch folder; "-o" is given here
        std::vector<std::string> says;
    } cases[] = {
        {"an empty chapter beside a good one",
         {"-o", "out", "book"},
         {"Prazan fajl (0 bajtova), preskočeno: @/book/ch0.wav", "Nije dodato u red: 1 datoteka"}},
        {"only an empty chapter",
         {"-o", "out", "empty"},
         {"Prazan fajl (0 bajtova), preskočeno: @/empty/ch0.wav", "Nijedan audio fajl nije pronađen u: @/empty",
          "Nije dodato u red: 1 datoteka"}},
        {"the output folder given as the input", {"-o", "in", "in"}, {"Ignorisano (u izlazu): @/in/ch1.wav"}},
        {"an input folder inside the output folder",
         {"-o", "out", "out/old"},
         {"Ignorisano (u izlazu): @/out/old/ch1.wav", "Nije dodato u red: 1 datoteka"}},
        {"a file inside the output folder", {"-o", "out", "out/old/ch1.wav"}, {"Ignorisano (u izlazu): @/out/old/ch1.wav"}},
    };
    Library lib;
    const fs::path base = lib.dir.path();
    fs::create_directories(base / "book");
    fs::create_directories(base / "empty");
    fs::create_directories(base / "in");
    fs::create_directories(base / "out" / "old");
    ASSERT_TRUE(test::make_speech(base / "book" / "ch1.wav", 1, 16000, 1));
    std::ofstream(base / "book" / "ch0.wav");
    std::ofstream(base / "empty" / "ch0.wav");
    fs::copy_file(base / "book" / "ch1.wav", base / "in" / "ch1.wav");
    fs::copy_file(base / "book" / "ch1.wav", base / "out" / "old" / "ch1.wav");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"-f", "wav"};
        for (const auto& a : c.args) args.push_back(a.rfind('-', 0) == 0 ? a : (base / a).string());
        auto r = lib.run(args);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        for (std::string said : c.says) {
            if (const auto at = said.find('@'); at != std::string::npos) said.replace(at, 1, base.string());
            EXPECT_TRUE(r.has(said)) << said << "\n" << r.out;
        }
    }
}

TEST(BatchTool, WritesWavAndFlacAtTheSourceRate) {
    Library lib;
    fs::remove(lib.in / "junk.mp3");
    for (const char* fmt : {"wav", "flac"}) {
        auto run = lib.run({"-o", lib.out.string(), "-f", fmt, (lib.in / "sub" / "b.wav").string()});
        EXPECT_EQ(run.exit_code, 0) << run.out;
        AudioBuffer audio;
        ASSERT_TRUE(read_audio((lib.out / (std::string("b.") + fmt)).string(), audio)) << fmt;
        EXPECT_EQ(audio.sample_rate, 16000);
        auto probe = run_process({"ffprobe", "-v", "error", "-show_entries", "stream=sample_fmt,bits_per_raw_sample",
                                  "-of", "default=nw=1:nk=1", (lib.out / (std::string("b.") + fmt)).string()});
        EXPECT_NE(probe.output.find("s16"), std::string::npos) << probe.output;
    }
}

// Noise reduction asked for on the command line is applied even to a
// recording the plan would leave alone.
TEST(BatchTool, AnExplicitDenoiseIsApplied) {
    Library lib;
    fs::remove(lib.in / "junk.mp3");
    auto run = lib.run({"-o", lib.out.string(), "-f", "wav", "--denoise", "adaptive", (lib.in / "a.mp3").string()});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(run.has("(adaptive")) << run.out;
}

TEST(BatchTool, UsageErrorsExitWithTwoAndAOneLineMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no PATH"},
        {{"-f", "ogg", "x.mp3"}, "unknown format"},
        {{"--bogus", "x.mp3"}, "unknown option"},
        {{"-j", "two", "x.mp3"}, "whole number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\" 2>&1", tool()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_process(argv);
        EXPECT_EQ(r.exit_code, 2) << c.says;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    }
    // No output folder anywhere: a usage error too.
    test::ScratchDir dir;
    std::ofstream(dir / "defaults.json") << "{}";
    std::ofstream(dir / "x.mp3") << "queued, never read";
    std::vector<std::string> argv = {"sh", "-c", "\"$0\" \"$@\" 2>&1", tool(), "--config",
                                     (dir / "defaults.json").string(), (dir / "x.mp3").string()};
    auto r = run_process(argv);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.output.find("no output folder"), std::string::npos) << r.output;
}

// Starts the tool with its output going to a file; gives its pid.
pid_t start_tool(Library& lib, const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> all = {"env", "TMPDIR=" + lib.tmp.string(), tool(), "--config", lib.config.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool wait_for_text(const fs::path& log, const std::string& part, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (read_text(log).find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(BatchTool, FirstSignalStopsTheRunAndTheWorkspaceGoes) {
    Library lib;
    fs::remove(lib.in / "junk.mp3");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(test::make_speech(lib.in / ("long" + std::to_string(i) + ".wav"), 30, 44100, 2));
    const fs::path log = lib.dir / "run.log";
    pid_t pid = start_tool(lib, {"-o", lib.out.string(), lib.in.string()}, log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_text(log, "Pokrećem obradu", 30s));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string out = read_text(log);
    EXPECT_NE(out.find("Zahtev za prekid obrade primljen"), std::string::npos) << out;
    EXPECT_NE(out.find("Obrada prekinuta: "), std::string::npos) << out;
    EXPECT_TRUE(fs::is_empty(lib.tmp));
}

TEST(BatchTool, KilledMidRunLeavesNoTruncatedOutputAndTheNextRunFinishes) {
    Library lib;
    fs::remove(lib.in / "junk.mp3");
    fs::remove(lib.in / "empty.mp3");  // named as not queued, which fails a run
    ASSERT_TRUE(test::make_speech(lib.in / "long.wav", 120, 44100, 2));
    const fs::path log = lib.dir / "run.log";
    pid_t pid = start_tool(lib, {"-o", lib.out.string(), "-f", "wav", lib.in.string()}, log);
    ASSERT_GT(pid, 0);
    // Kill it while it is writing outputs.
    ASSERT_TRUE(wait_for_text(log, "Finalna kompresija", 300s));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    // Whatever stands under an output name is whole.
    for (const auto& entry : fs::recursive_directory_iterator(lib.out)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".wav") continue;
        AudioBuffer audio;
        ASSERT_TRUE(read_audio(entry.path().string(), audio)) << entry.path();
        EXPECT_GT(audio.frames(), 1000u) << entry.path();
    }
    // The killed run left its workspace (and perhaps a staged output): the
    // next run removes them, says so, and leaves nothing of the kind.
    EXPECT_FALSE(fs::is_empty(lib.tmp));
    auto rerun = lib.run({"-o", lib.out.string(), "-f", "wav", lib.in.string()});
    EXPECT_EQ(rerun.exit_code, 0) << rerun.out;
    EXPECT_TRUE(rerun.has("Uklonjen ostatak obrade koja je prekinuta (njen proces više ne radi): " + lib.tmp.string()))
        << rerun.out;
    EXPECT_TRUE(fs::is_empty(lib.tmp));
    for (const auto& entry : fs::recursive_directory_iterator(lib.out))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    for (const char* rel : {"lib/a.wav", "lib/long.wav", "lib/sub/b.wav", "lib/sub/deeper/c.wav"})
        EXPECT_TRUE(fs::exists(lib.out / rel)) << rel;
    AudioBuffer long_out;
    ASSERT_TRUE(read_audio((lib.out / "lib" / "long.wav").string(), long_out));
    EXPECT_EQ(long_out.frames(), 120u * 44100u);
}

// The regular files below `top` with their bytes, by their place below it.
std::map<std::string, std::string> tree_contents(const fs::path& top) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(top).string()] = read_text(entry.path());
    return files;
}

TEST(BatchTool, TheSharesOfARunTogetherWriteWhatTheWholeRunWritesAndTheirReportsMerge) {
    Library lib;
    const fs::path whole = lib.dir / "whole";
    auto one = lib.run({"-o", whole.string(), "-j", "2", lib.in.string()});
    EXPECT_EQ(one.exit_code, 1) << one.out;  // the broken file fails

    std::vector<ToolRun> shares;
    for (int k = 0; k < 3; ++k) {
        shares.push_back(lib.run({"--lang", "en", "-o", lib.out.string(), "--shard", std::to_string(k) + "/3", "--report",
                                  (lib.dir / "report-%K-of-%N.csv").string(), lib.in.string()}));
        EXPECT_TRUE(shares.back().has("Share " + std::to_string(k) + " of 3")) << shares.back().out;
    }
    EXPECT_EQ(tree_contents(lib.out), tree_contents(whole));
    // Each output and each copy is written by one share alone, which names it.
    for (const auto& [rel, bytes] : tree_contents(lib.out)) {
        int writers = 0;
        for (const auto& r : shares) writers += r.has((lib.out / rel).string());
        EXPECT_EQ(writers, 1) << rel;
    }

    auto merge = [&](std::vector<int> indices) {
        std::vector<std::string> args = {"--lang", "en", "--merge-reports", (lib.dir / "merged.csv").string()};
        for (int k : indices) args.push_back((lib.dir / ("report-" + std::to_string(k) + "-of-3.csv")).string());
        return lib.run(args);
    };
    auto all = merge({2, 0, 1});
    EXPECT_EQ(all.exit_code, 0) << all.out;
    EXPECT_TRUE(all.has("Reports merged: 3, into " + (lib.dir / "merged.csv").string() + ": 4 files")) << all.out;
    std::vector<std::string> lines;
    std::istringstream merged(read_text(lib.dir / "merged.csv"));
    for (std::string l; std::getline(merged, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("path,status,output,", 0), 0u);
    EXPECT_NE(lines[0].find(",shard\r"), std::string::npos);
    int errors = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].find(",Done,") != std::string::npos || lines[i].find(",Error,") != std::string::npos) << lines[i];
        errors += lines[i].find("junk.mp3,Error,") != std::string::npos;
    }
    EXPECT_EQ(errors, 1);

    // A share that never reported: its files are missing, and it is named.
    std::string lost;
    for (int k = 0; k < 3 && lost.empty(); ++k)
        if (!shares[k].has("0 files to process")) lost = std::to_string(k);
    ASSERT_FALSE(lost.empty());
    std::vector<int> others;
    for (int k = 0; k < 3; ++k)
        if (std::to_string(k) != lost) others.push_back(k);
    auto partial = merge(others);
    EXPECT_EQ(partial.exit_code, 1) << partial.out;
    EXPECT_TRUE(partial.has("run these shares again: " + lost + "/3")) << partial.out;
    EXPECT_NE(read_text(lib.dir / "merged.csv").find(",Missing,"), std::string::npos);

    // Reports of another run are not merged.
    test::write_text(lib.dir / "other.csv", "path,status\r\n/x.mp3,Done\r\n");
    auto foreign = lib.run({"--merge-reports", (lib.dir / "m2.csv").string(), (lib.dir / "other.csv").string()});
    EXPECT_EQ(foreign.exit_code, 2);
    EXPECT_FALSE(fs::exists(lib.dir / "m2.csv"));
}

// --report names a file to write, never anything else: not a device (also
// behind a link), not a folder or a pipe, not a recording of the run nor one
// of its results. A link to a regular file stays a link; the file it names
// takes the report.
TEST(BatchTool, TheReportGoesOnlyWhereARegularFileIsOrCanBe) {
    Library lib;
    const fs::path book = lib.dir / "book";
    fs::create_directories(book);
    ASSERT_TRUE(test::make_speech(book / "ch1.wav", 1, 16000, 1));
    const fs::path source = book / "ch1.wav";
    const std::string source_bytes = read_text(source);
    const fs::path device = lib.dir / "null";
    const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
    fs::create_symlink(device, lib.dir / "to-device");
    ASSERT_EQ(::mkfifo((lib.dir / "fifo").c_str(), 0600), 0);
    fs::create_hard_link(source, lib.dir / "hard-link.wav");
    fs::create_directories(lib.dir / "folder");
    std::ofstream(lib.dir / "kept.csv") << "old";
    fs::create_symlink(lib.dir / "kept.csv", lib.dir / "to-kept.csv");
    fs::create_directories(lib.out / "book");

    struct Case {
        std::string report;
        int exit_code;
        bool needs_device = false;
    };
    const Case cases[] = {
        {device.string(), 2, true},
        {(lib.dir / "to-device").string(), 2, true},
        {(lib.dir / "fifo").string(), 2},
        {(lib.dir / "folder").string(), 2},
        {source.string(), 2},
        {(lib.dir / "hard-link.wav").string(), 2},
        {(lib.out / "book" / "ch1.wav").string(), 1},  // the run's own result: found out when the run ends
        {(lib.dir / "to-kept.csv").string(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        if (c.needs_device && !have_device) continue;
        auto r = lib.run({"-o", lib.out.string(), "-f", "wav", "--report", c.report, book.string()});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    }
    EXPECT_EQ(read_text(source), source_bytes);
    if (have_device) EXPECT_TRUE(fs::is_character_file(device));
    EXPECT_TRUE(fs::is_symlink(lib.dir / "to-device"));
    EXPECT_TRUE(fs::is_fifo(lib.dir / "fifo"));
    AudioBuffer result;
    ASSERT_TRUE(read_audio((lib.out / "book" / "ch1.wav").string(), result));
    EXPECT_EQ(result.frames(), 16000u);
    EXPECT_TRUE(fs::is_symlink(lib.dir / "to-kept.csv"));
    EXPECT_EQ(read_text(lib.dir / "kept.csv").rfind("path,status,output", 0), 0u);
}

// A name with a line break in it is shown escaped: it cannot put a line of
// its own into the log.
TEST(BatchTool, ANameWithALineBreakStaysOnItsLogLine) {
    Library lib;
    const fs::path book = lib.dir / "book";
    fs::create_directories(book);
    const std::string name = "ch1\n[12:00:00] Gre\u0161ka: la\u017Ena\n.wav";
    ASSERT_TRUE(test::make_speech(book / "plain.wav", 1, 16000, 1));
    fs::rename(book / "plain.wav", book / name);
    auto r = lib.run({"-o", lib.out.string(), "-f", "wav", book.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(fs::exists(lib.out / "book" / name));
    EXPECT_TRUE(r.has("ch1\\n[12:00:00] Gre\u0161ka: la\u017Ena\\n.wav")) << r.out;
    const std::regex stamped(R"(^\[\d\d:\d\d:\d\d\] .*)");
    for (const auto& line : r.lines()) {
        EXPECT_NE(line.rfind("[12:00:00] Gre", 0), 0u) << "a forged line: " << line;
        if (std::regex_match(line, stamped) || line.rfind("Config warning:", 0) == 0) continue;
        EXPECT_TRUE(line.empty() || line[0] != '[') << "broken line: " << line;
    }
}

// The output folder shows a source folder under another path (a bind mount,
// made in a mount namespace of the tool's own so that it goes with the
// process). With overwrite on, no recording is ever written over: a result
// that would land in its own source folder goes to "_processed", and one
// whose name is another queued recording fails.
TEST(BatchTool, OverwriteNeverReplacesARecordingSeenThroughABindMount) {
    if (run_process({"unshare", "-m", "true"}).exit_code != 0) GTEST_SKIP() << "no mount namespaces here";
    Library lib;
    std::ofstream(lib.config) << R"({"overwrite_existing": true, "skip_if_exists": false})";
    const fs::path book = lib.dir / "book", other = lib.dir / "other";
    fs::create_directories(book);
    fs::create_directories(other);
    ASSERT_TRUE(test::make_speech(book / "ch1.mp3", 1, 22050, 1));
    ASSERT_TRUE(test::make_speech(other / "ch1.mp3", 1, 22050, 1, "Another recording entirely."));
    const std::string book_bytes = read_text(book / "ch1.mp3");
    const std::string other_bytes = read_text(other / "ch1.mp3");
    auto run_with_mount = [&](const fs::path& from, const fs::path& onto, std::vector<std::string> args) {
        fs::create_directories(onto);
        std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                                         "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"", "sh",
                                         from.string(), onto.string(), "env", "TMPDIR=" + lib.tmp.string(), tool(),
                                         "--config", lib.config.string(), "-o", lib.out.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_process(argv);
        return ToolRun{r.exit_code, r.output};
    };

    // out/book is book itself: the result goes to out/_processed.
    auto same_folder = run_with_mount(book, lib.out / "book", {book.string()});
    EXPECT_EQ(same_folder.exit_code, 0) << same_folder.out;
    EXPECT_EQ(read_text(book / "ch1.mp3"), book_bytes);
    EXPECT_TRUE(fs::exists(lib.out / "_processed" / "ch1.mp3")) << same_folder.out;

    // out/book is the folder of another queued recording of the same name.
    fs::remove_all(lib.out);
    auto other_folder = run_with_mount(other, lib.out / "book", {book.string(), (other / "ch1.mp3").string()});
    EXPECT_EQ(other_folder.exit_code, 1) << other_folder.out;
    EXPECT_TRUE(other_folder.has("Izlaz bi zamenio izvorni snimak, ne pišem ga: " +
                                 (lib.out / "book" / "ch1.mp3").string()))
        << other_folder.out;
    EXPECT_EQ(read_text(book / "ch1.mp3"), book_bytes);
    EXPECT_EQ(read_text(other / "ch1.mp3"), other_bytes);
}

}  // namespace
}  // namespace zv
