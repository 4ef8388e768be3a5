// The batch tool's options, its configuration file, its exit statuses, its
// progress line and the language of a first start.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/support.h"

namespace zv {
namespace {

using test::read_text;

namespace fs = std::filesystem;

// The two streams are searched separately, so a message that lands on the wrong one fails the
// check. A run that never filled this in keeps status -1.
struct Run {
    int status = -1;
    std::string out, err;
    bool says(const std::string& part) const { return out.find(part) != std::string::npos; }
    bool warns(const std::string& part) const { return err.find(part) != std::string::npos; }
};

// A folder with two short recordings, a configuration file and the tool.
struct Bench {
    // Has to stay the first member: in, out and config are built from it, and members are
    // initialised in the order they are declared.
    test::ScratchDir dir;
    fs::path in = dir / "in";
    // Not created here, so a test can check that a refused run left no output folder behind.
    fs::path out = dir / "out";
    fs::path config = dir / "config.json";
    std::string tool = (test::binary_dir() / "zvukovid-batch").string();

    Bench() {
        fs::create_directories(in);
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(test::make_speech(in / "one.wav", 3, 22050, 1));
        EXPECT_TRUE(test::make_speech(in / "two.mp3", 3, 22050, 1));
        // Runs without -f therefore give MP3. The temporary stream closes at the end of the
        // statement, so the file is complete before the tool starts.
        std::ofstream(config) << "{\n  \"selected_format\": \"mp3\",\n  \"max_workers\": 1\n}";
    }

    // Standard output and standard error apart; the locale is fixed so that
    // the build's own settings.ini, written on a first start, stays Serbian.
    // A scheduler's variables in the tests' own environment are not passed on; `env` sets others.
    Run run(const std::vector<std::string>& args, bool with_config = true, const std::vector<std::string>& env = {}) {
        // Shared by the runs of one Bench; the shell's 2> truncates it each time, so err holds the
        // latest run alone.
        const fs::path err = dir / "stderr.txt";
        // The order matters to env: first the -u removals, then the assignments, then the command.
        // A scheduler variable removed here can so be set again through `env`.
        std::vector<std::string> argv = {"env"};
        for (const char* name : {"SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_MIN",
                                 "SLURM_ARRAY_TASK_STEP", "JOB_COMPLETION_INDEX"})
            argv.insert(argv.end(), {"-u", name});
        argv.insert(argv.end(), env.begin(), env.end());
        // The tool's path becomes $0 and the arguments "$@", both quoted, so spaces and Serbian
        // letters in them reach the tool unchanged. LC_ALL=C follows the caller's assignments and
        // wins over an LC_ALL among them. The shell ends with the tool's own exit status.
        argv.insert(argv.end(), {"ERR=" + err.string(), "LC_ALL=C", "TMPDIR=" + dir.path().string(), "sh", "-c",
                "\"$0\" \"$@\" 2>\"$ERR\"", tool});
        // Left out when a test passes a --config of its own.
        if (with_config) argv.insert(argv.end(), {"--config", config.string()});
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_process(argv);
        return {r.exit_code, r.output, read_text(err)};
    }
};

TEST(BatchOptions, TheConfigurationFileIsNeverWritten) {
    Bench b;
    const std::string stored = read_text(b.config);
    // The comparison is of the whole text, so a rewrite that merely changed the layout would be
    // noticed as well.
    auto flac = b.run({"-f", "flac", "-o", b.out.string(), "--profile", "Jako", "--denoise", "spectral",
                       (b.in / "one.wav").string()});
    EXPECT_EQ(flac.status, 0) << flac.out << flac.err;
    EXPECT_TRUE(fs::exists(b.out / "one.flac"));
    EXPECT_EQ(read_text(b.config), stored);
    // The next run is back to the file's own format.
    auto next = b.run({"-o", b.out.string(), (b.in / "one.wav").string()});
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    // The first run made one.flac and no MP3, so this file can only come from the second run,
    // which fell back on the stored format.
    EXPECT_TRUE(fs::exists(b.out / "one.mp3"));
    EXPECT_EQ(read_text(b.config), stored);
}

TEST(BatchOptions, AMissingOrMalformedConfigurationIsAnErrorAndStaysUntouched) {
    Bench b;
    const fs::path missing = b.dir / "nonexistent.json";
    // Bench's own --config is switched off here, so the missing file is the one configuration
    // named.
    auto none = b.run({"--config", missing.string(), "-o", b.out.string(), b.in.string()}, false);
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.warns(missing.string())) << none.err;
    EXPECT_TRUE(none.warns("no such file")) << none.err;
    EXPECT_FALSE(fs::exists(missing));

    const std::string broken = "{\n  \"selected_format\": \"flac\",\n  oops\n}\n";
    std::ofstream(b.config, std::ios::binary) << broken;
    auto bad = b.run({"-o", b.out.string(), b.in.string()});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.warns(b.config.string())) << bad.err;
    EXPECT_TRUE(bad.warns("line 3, column 3")) << bad.err;
    EXPECT_EQ(read_text(b.config), broken);
    // Covers both runs above: a configuration error has to stop the tool before it creates the
    // output folder.
    EXPECT_FALSE(fs::exists(b.out));
}

TEST(BatchOptions, UsageErrorsOfTheNewOptions) {
    Bench b;
    // Each entry holds one bad option and a part of the message expected for it. The inputs and
    // output added in the loop are valid, so the option alone accounts for status 2.
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--profile", "Loudest"}, "Blagi fokus, Blago, Jako"},  // lists the valid names
        {{"--eq", "Bassy"}, "Čist glas"},
        {{"--denoise", "magic"}, "wiener, spectral, median, hybrid"},
        {{"--denoise-strength", "101"}, "0 to 100"},
        {{"--denoise-strength", "x"}, "0 to 100"},
        {{"--lang", "fr"}, "sr, en or de"},
        {{"-j", "0"}, "at least 1"},
        {{"-j", "-3"}, "at least 1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", b.out.string(), b.in.string()});
        auto r = b.run(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_TRUE(r.warns(c.says)) << r.err;
        // A usage error must come before any work is announced, so standard output stays empty.
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    auto help = b.run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* name : {"--profile", "--eq", "--denoise-strength", "--overwrite", "--quiet", "--version",
                             "Noćni režim", "Telefon Plus Popravka"})
        EXPECT_TRUE(help.says(name)) << name;
    auto version = b.run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Tests the beginning of the text only, so the version number after it is free to change.
    EXPECT_EQ(version.out.rfind("zvukovid-batch ", 0), 0u) << version.out;
}

TEST(BatchOptions, ShardAutoTakesTheShareFromTheSchedulersVariables) {
    Bench b;
    // Without --shards the expected share is the task id less the minimum, divided by the step: (7
    // - 5) / 1 = 2 of 9, and (9 - 1) / 4 = 2 of 3. Shares count from zero, so index 6 of 6 is
    // already outside.
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error for a usage error, else the share line
    } cases[] = {
        // Two files in nine shares: the shares asked for here are empty and run at once.
        {{"SLURM_ARRAY_TASK_ID=7", "SLURM_ARRAY_TASK_COUNT=9", "SLURM_ARRAY_TASK_MIN=5"}, {}, 0, "Share 2 of 9"},
        {{"SLURM_ARRAY_TASK_ID=9", "SLURM_ARRAY_TASK_COUNT=3", "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_STEP=4"}, {}, 0,
         "Share 2 of 3"},
        // With --shards the task id is the index itself: one index submitted again alone.
        {{"SLURM_ARRAY_TASK_ID=6", "SLURM_ARRAY_TASK_COUNT=1", "SLURM_ARRAY_TASK_MIN=6"}, {"--shards", "8"}, 0, "Share 6 of 8"},
        {{"JOB_COMPLETION_INDEX=4"}, {"--shards", "6"}, 0, "Share 4 of 6"},
        {{}, {}, 2, "SLURM_ARRAY_TASK_ID"},
        {{}, {}, 2, "JOB_COMPLETION_INDEX"},
        {{"JOB_COMPLETION_INDEX=1"}, {}, 2, "--shards N"},
        {{"JOB_COMPLETION_INDEX=6"}, {"--shards", "6"}, 2, "JOB_COMPLETION_INDEX 6 lies outside the 6 shares"},
        {{"SLURM_ARRAY_TASK_ID=3"}, {}, 2, "SLURM_ARRAY_TASK_COUNT"},
        {{"SLURM_ARRAY_TASK_ID=4", "SLURM_ARRAY_TASK_COUNT=4"}, {}, 2, "SLURM_ARRAY_TASK_COUNT"},
        {{"SLURM_ARRAY_TASK_ID=x", "SLURM_ARRAY_TASK_COUNT=4"}, {}, 2, "SLURM_ARRAY_TASK_ID='x' is not a whole number"},
    };
    for (const auto& c : cases) {
        // The expected phrases are English, while a run of this bench otherwise speaks Serbian.
        std::vector<std::string> args = {"--lang", "en", "--shard", "auto"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"-o", b.out.string(), b.in.string()});
        // run() removes the scheduler variables before it adds these, so a case sees its own set
        // and nothing left from the machine that runs the tests.
        auto r = b.run(args, true, c.env);
        EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.out << r.err;
        EXPECT_TRUE(c.status == 2 ? r.warns(c.says) : r.says(c.says)) << c.says << "\n" << r.out << r.err;
    }
    // Shares that cannot be meant: an index equal to the count, no count, a negative index, a
    // count without --shard, the count given twice, and a share of an analysis. The text looked
    // for, "--shard", is also found inside "--shards", so a message about either option matches.
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--shard", "2/2"}, {"--shard", "1"}, {"--shard", "-1/3"}, {"--shards", "3"}, {"--shard", "0/2", "--shards", "2"},
             {"--shard", "0/2", "--analyze"}}) {
        std::vector<std::string> args = bad;
        args.insert(args.end(), {"-o", b.out.string(), b.in.string()});
        auto r = b.run(args);
        EXPECT_EQ(r.status, 2) << bad[0] << " " << bad[1] << r.out << r.err;
        EXPECT_TRUE(r.warns("--shard")) << r.err;
    }
    auto help = b.run({"--help"});
    for (const char* name : {"--shard K/N", "--shard auto", "--shards N", "--merge-reports", "JOB_COMPLETION_INDEX"})
        EXPECT_TRUE(help.says(name)) << name;
}

// The gain the run applied, as its closing line shows it ("gain×1.33").
std::string applied_gain(const Run& r) {
    // Cuts from the word to the next comma: "gain×1.33, ..." gives "gain×1.33". Without a comma
    // the rest of the output is returned, and without a gain an empty string.
    const auto at = r.out.find("gain\u00d7");
    return at == std::string::npos ? "" : r.out.substr(at, r.out.find(',', at) - at);
}

TEST(BatchOptions, ProfilesAreNamedInAnyLanguageAndCase) {
    Bench b;
    auto run = [&](const std::string& profile, const std::string& eq) {
        // The calls share one output file, so without --overwrite the later ones would skip it and
        // show no gain to compare.
        auto r = b.run({"--profile", profile, "--eq", eq, "--overwrite", "-o", b.out.string(), (b.in / "one.wav").string()});
        EXPECT_EQ(r.status, 0) << profile << " / " << eq << "\n" << r.err;
        return applied_gain(r);
    };
    // The gain stands for the chosen profile: two names of the same profile must lead to the same
    // figure. The capitals Ć and Ž need case folding beyond ASCII.
    const std::string night = run("NOĆNI REŽIM", "čist glas");
    // Two empty strings would be equal, so the comparisons below mean something only once a gain
    // was found.
    EXPECT_FALSE(night.empty());
    EXPECT_EQ(run("night mode", "Clean Voice"), night);
    EXPECT_EQ(run("Nachtmodus", "SAUBERE STIMME"), night);
    EXPECT_NE(run("stark", "neutral"), night) << "a stronger profile gives more gain";
}

TEST(BatchOptions, DenoiseAndOverwriteApplyToTheRun) {
    Bench b;
    // Noisy enough that the plan asks for noise reduction when it is on.
    const fs::path one = b.in / "noisy.wav";
    ASSERT_TRUE(test::make_speech(one, 3, 22050, 1, "A noisy recording of a short sentence.", 0.1));
    // The strength is given in percent and logged as a fraction, 80 as 0.80.
    auto first = b.run({"-o", b.out.string(), "--denoise", "spectral", "--denoise-strength", "80", one.string()});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(first.says("(spectral, jačina 0.80)")) << first.out;
    auto off = b.run({"-o", b.out.string(), "--denoise", "off", "--overwrite", one.string()});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_FALSE(off.says("Uklanjanje šuma (")) << off.out;
    EXPECT_FALSE(off.says("Već postoji")) << off.out;
    // The output is there from the run before. Being skipped now shows that it was --overwrite
    // that kept the second run from skipping.
    auto again = b.run({"-o", b.out.string(), one.string()});
    EXPECT_TRUE(again.says("Već postoji")) << again.out;
}

TEST(BatchOptions, UnreadableInputsAreErrorsWithTheirStatus) {
    Bench b;
    const std::string ghost = (b.dir / "ghost.mp3").string();
    auto none = b.run({"-o", b.out.string(), ghost});
    // Status 2 when no usable input is left, status 1 when some inputs were bad and the others
    // were still processed.
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.warns("no such file or folder: " + ghost)) << none.err;

    auto some = b.run({"-o", b.out.string(), ghost, (b.in / "one.wav").string()});
    EXPECT_EQ(some.status, 1);
    EXPECT_TRUE(some.warns(ghost)) << some.err;
    EXPECT_TRUE(fs::exists(b.out / "one.mp3"));

    // A file named on its own that is no audio this tool reads would be
    // passed over in silence; it is an error like a missing one.
    const std::string notes = (b.in / "notes.txt").string();
    std::ofstream(notes) << "chapter list";
    auto text_only = b.run({"-o", b.out.string(), notes});
    EXPECT_EQ(text_only.status, 2);
    EXPECT_TRUE(text_only.warns("not an audio file this tool reads: " + notes)) << text_only.err;
    // Analysis follows the same rule: one bad and one good input give 1.
    auto analysis = b.run({"--analyze", notes, (b.in / "one.wav").string()});
    EXPECT_EQ(analysis.status, 1);
    EXPECT_TRUE(analysis.warns(notes)) << analysis.err;
}

TEST(BatchOptions, SourcesThatMapToOneOutputAreBothKept) {
    // With two workers both sources can be in progress at once, so the names must stay apart even
    // before either output is finished. -j takes precedence over the single worker in the
    // configuration.
    for (const char* workers : {"1", "2"}) {
        SCOPED_TRACE(std::string("workers ") + workers);
        Bench b;
        // The bench's own recordings go, so that the folder holds just the colliding pair and the
        // count of skipped files below is two.
        fs::remove_all(b.in);
        fs::create_directories(b.in);
        // The lengths, two and four seconds, tell later which source an output was made from.
        ASSERT_TRUE(test::make_speech(b.in / "talk.wav", 2, 22050, 1));
        ASSERT_TRUE(test::make_speech(b.in / "talk.mp3", 4, 22050, 1));
        auto r = b.run({"-j", workers, "-o", b.out.string(), b.in.string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        // Which source gets the plain name is left open. Had one source been written twice, the
        // set would hold {2, 2} or {4, 4}. Rounding absorbs the padding an MP3 encoder adds.
        std::multiset<long> seconds;
        for (const char* name : {"talk.mp3", "talk (2).mp3"}) {
            AudioBuffer audio;
            ASSERT_TRUE(read_audio((b.out / "in" / name).string(), audio)) << name;
            seconds.insert(std::lround(static_cast<double>(audio.frames()) / audio.sample_rate));
        }
        EXPECT_EQ(seconds, (std::multiset<long>{2, 4}));
        EXPECT_TRUE(r.says("ova ide u " + (b.out / "in" / "talk (2).mp3").string())) << r.out;
        // The next run finds both and skips both.
        auto again = b.run({"-j", workers, "-o", b.out.string(), b.in.string()});
        EXPECT_TRUE(again.says("Preskočeno (već postoji): 2 datoteka")) << again.out;
    }
}

// Runs the tool on a pseudo-terminal (standard output and error both);
// gives everything it wrote there.
std::string run_on_terminal(Bench& b, const std::vector<std::string>& args) {
    // pty.spawn gives the tool a pseudo-terminal and copies what it writes there to Python's
    // standard output, which run_process collects. With -c, sys.argv[0] is "-c" itself, so the
    // tool's command starts at index 1. Bench::run would not do here, as it sends standard error
    // to a file.
    std::vector<std::string> argv = {test::reference_python(), "-c",
                                     "import os, pty, sys\n"
                                     "os.environ['LC_ALL'] = 'C'\n"
                                     "sys.exit(os.waitstatus_to_exitcode(pty.spawn(sys.argv[1:])))",
                                     b.tool, "--config", b.config.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The exit status is dropped; callers judge by the text alone.
    return run_process(argv).output;
}

// A damaged stretch in the middle of an MP3 (a bad sector, a broken
// download): the rest of the recording is still processed, the log says so
// once in the user's language, and the decoder's own notes stay off the
// terminal.
TEST(BatchOptions, ADamagedMp3IsReportedOnceAndTheDecoderStaysQuiet) {
    Bench b;
    const fs::path damaged = b.in / "damaged.mp3";
    ASSERT_TRUE(test::make_speech(damaged, 8, 22050, 1));
    std::string bytes = read_text(damaged);
    // A fixed seed gives the same damage on each run of the test.
    std::mt19937 rng(11);
    // Overwrites 3000 bytes from the middle on, so the recording must leave at least that many
    // after it. The beginning stays intact and the file still opens as MP3.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) bytes[i] = static_cast<char>(rng());
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;

    auto r = b.run({"--lang", "de", "-j", "2", "-o", b.out.string(), b.in.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Notes printed by the decoder itself would end up on standard error.
    EXPECT_EQ(r.err, "");
    // One line in all, for the damaged file only.
    const std::string words = ": beschädigte Stellen der MP3-Daten beim Dekodieren übersprungen (";
    const auto at = r.out.find(words);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(words, at + 1), std::string::npos) << r.out;
    // The text just before the message must be the damaged file's full path, which rules out a
    // report against one of the two sound recordings in the same folder.
    EXPECT_EQ(r.out.compare(at - damaged.string().size(), damaged.string().size(), damaged.string()), 0) << r.out;

    // The audio after the damage is there: only the damaged stretch is missing.
    SoundReader source(damaged.string()), result((b.out / "in" / "damaged.mp3").string());
    ASSERT_TRUE(result.is_open());
    // Seconds are compared, not frames, because the output may have another sample rate than its
    // source. Losing up to one second is accepted.
    const double source_seconds = static_cast<double>(source.frames()) / source.sample_rate();
    const double result_seconds = static_cast<double>(result.frames()) / result.sample_rate();
    EXPECT_GT(result_seconds, source_seconds - 1.0);
}

TEST(BatchOptions, AProgressLineOnATerminalOnly) {
    Bench b;
    const std::string terminal = run_on_terminal(b, {"-o", b.out.string(), b.in.string()});
    // The total of six seconds is the sum of the bench's two recordings of three seconds each.
    EXPECT_NE(terminal.find("\r[  0%] 0:00:00 of 0:00:06"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("elapsed"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find('\a'), std::string::npos) << "the bell rings on a terminal";

    // --overwrite makes the tool process the files again; if they were skipped, a missing progress
    // line would prove nothing about -q.
    const std::string quiet = run_on_terminal(b, {"-q", "--overwrite", "-o", b.out.string(), b.in.string()});
    EXPECT_EQ(quiet.find("elapsed"), std::string::npos) << quiet;

    // The same work as the first run, but neither stream is a terminal: one is collected by
    // run_process, the other goes to a file.
    auto piped = b.run({"--overwrite", "-o", b.out.string(), b.in.string()});
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.err.empty()) << piped.err;
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
    EXPECT_EQ(piped.out.find('\a'), std::string::npos) << "no bell into a pipe";
}

// A portable copy of the tool of its own, so that a first start writes its
// settings.ini there.
struct PortableCopy {
    // Declared before tool, whose path is built from it. No settings.ini is copied in, so the
    // first run of each copy counts as a first start.
    test::ScratchDir dir;
    fs::path tool = dir / "zvukovid-batch";
    PortableCopy() {
        fs::copy_file(test::binary_dir() / "zvukovid-batch", tool);
        fs::copy(test::binary_dir() / "lang", dir / "lang");
    }
};

TEST(BatchOptions, AFirstStartTakesTheLanguageFromTheLocaleAndLangOverridesIt) {
    Bench b;
    // LC_ALL goes before LC_MESSAGES, and that before LANG. Only the language part counts, so
    // de_AT.UTF-8 gives "de"; an unsupported language, or no variable at all, gives "sr".
    struct Case {
        std::vector<std::string> env;
        const char* code;
    } cases[] = {
        {{"LANG=de_AT.UTF-8"}, "de"},
        {{"LANG=sr_RS@latin"}, "sr"},
        {{"LANG=de_DE.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, "en"},
        {{"LANG=en_US.UTF-8", "LC_ALL=de_CH"}, "de"},
        {{"LANG=fr_FR.UTF-8"}, "sr"},
        {{}, "sr"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since the language saved by one run would decide the next.
        PortableCopy copy;
        // Started without Bench::run, whose LC_ALL=C would override the locale under test. The
        // three variables are removed first, so the last case really has none.
        std::vector<std::string> argv = {"env", "-u", "LC_ALL", "-u", "LC_MESSAGES", "-u", "LANG"};
        argv.insert(argv.end(), c.env.begin(), c.env.end());
        argv.insert(argv.end(), {copy.tool.string(), "--config", b.config.string(), "--analyze", b.in.string()});
        EXPECT_EQ(run_process(argv).exit_code, 0);
        EXPECT_EQ(read_text(copy.dir / "settings.ini"), "[opste]\njezik = " + std::string(c.code) + "\n\n")
            << (c.env.empty() ? "" : c.env.back());
    }
    // --lang speaks for one run and leaves the saved language as it is.
    PortableCopy copy;
    // Written by hand, so this is no first start. The locale, the saved file and the option point
    // to three different languages, and the closing line shows which one won.
    std::ofstream(copy.dir / "settings.ini") << "[opste]\njezik = de\n";
    auto r = run_process({"env", "LC_ALL=C", copy.tool.string(), "--config", b.config.string(), "--lang", "en", "-o",
                          b.out.string(), (b.in / "one.wav").string()});
    EXPECT_NE(r.output.find("Processing finished"), std::string::npos) << r.output;
    // The tool's own settings text ends with an extra blank line, as compared above, so even a
    // rewrite with the same language would fail here.
    EXPECT_EQ(read_text(copy.dir / "settings.ini"), "[opste]\njezik = de\n");
}

}  // namespace
}  // namespace zv
