// The batch tool over an archive of bad and unusual inputs (make_corpus.sh):
// every file ends with its own outcome, the run finishes, nothing is left in
// the temp folder or beside the outputs, and no source is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cmath>

#include "platform/process.h"
#include "platform/sound_file.h"
#include "tool_run.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rel::ToolPlace;

const char* const GAIN_ERROR = "Greška pri primeni gain-a: ";
const char* const TOO_SHORT = "Final WAV je prekratak ili premalan: ";

struct Outcome {
    const char* source;  // relative to the corpus
    const char* output;  // relative to the output folder; nullptr for a failure
    const char* error;   // the start of the failure's message
};

// What each queued file of the corpus must end with.
const Outcome OUTCOMES[] = {
    {"good.mp3", "corpus/good.mp3", nullptr},
    {"truncated.mp3", "corpus/truncated.mp3", nullptr},  // what can be decoded is processed
    {"tag only.mp3", nullptr, GAIN_ERROR},
    {"random bytes.mp3", nullptr, GAIN_ERROR},
    {"empty.mp3", nullptr, GAIN_ERROR},  // picked alone: queued; the folder walk passes over it
    {"lying header.wav", "corpus/lying header.mp3", nullptr},
    {"zero sizes.wav", "corpus/zero sizes.mp3", nullptr},  // the header repaired from the file's size
    {"one frame.wav", nullptr, TOO_SHORT},
    {"rate 8000.wav", "corpus/rate 8000.mp3", nullptr},
    {"rate 6000.wav", "corpus/rate 6000.mp3", nullptr},
    {"rate 11025.wav", "corpus/rate 11025.mp3", nullptr},
    {"hires 96k 24bit.wav", "corpus/hires 96k 24bit.mp3", nullptr},
    {"float over full scale.wav", "corpus/float over full scale.mp3", nullptr},
    {"six channels.wav", "corpus/six channels.mp3", nullptr},
    {"digital silence.wav", "corpus/digital silence.mp3", nullptr},
    {"dc offset.wav", "corpus/dc offset.mp3", nullptr},
    {"name with  spaces .wav", "corpus/name with  spaces .mp3", nullptr},
    {"\"quoted\" title.mp3", "corpus/\"quoted\" title.mp3", nullptr},
    {"-leading dash.mp3", "corpus/-leading dash.mp3", nullptr},
    {"Ђурђевдан – Žućkasta priča.wav", "corpus/Ђурђевдан – Žućkasta priča.mp3", nullptr},
    {"L'Étranger d'Artagnan.mp3", "corpus/L'Étranger d'Artagnan.mp3", nullptr},
    {"UPPER CASE.WAV", "corpus/UPPER CASE.mp3", nullptr},
    {"dangling link.mp3", nullptr, GAIN_ERROR},
    {"loop a.mp3", nullptr, GAIN_ERROR},
    {"loop b.mp3", nullptr, GAIN_ERROR},
    {"folder.mp3/inside.wav", "corpus/folder.mp3/inside.mp3", nullptr},
    {"loop/deeper/chapter.wav", "corpus/loop/deeper/chapter.mp3", nullptr},
};

struct Corpus {
    ToolPlace place;
    fs::path dir = place.dir / "corpus";

    Corpus() {
        auto r = run_process({"bash", (test::source_dir() / "tests" / "reliability" / "make_corpus.sh").string(),
                              dir.string()},
                             StdoutMode::Discard);
        EXPECT_EQ(r.exit_code, 0) << "make_corpus.sh failed";
    }
};

std::string name_of(const char* rel) { return fs::path(rel).filename().string(); }

TEST(BadInputs, EveryFileEndsWithItsOutcomeAndNothingIsLeftOrTouched) {
    Corpus corpus;
    const rel::Snapshot before = rel::snapshot(corpus.dir);
    ASSERT_GT(before.size(), 30u);

    // The folder as the add-folder command takes it, and a few paths picked
    // one by one: the empty file is queued that way, the pipe and the
    // dangling link are not regular files and are passed over.
    auto run = corpus.place.run({"-o", corpus.place.out.string(), "-j", "2", corpus.dir.string(),
                                 (corpus.dir / "empty.mp3").string(), (corpus.dir / "named pipe.mp3").string(),
                                 (corpus.dir / "dangling link.mp3").string()});
    // 0 or 1 is an ending of the tool's own; above 128 it was killed (a crash,
    // or the time limit on a hang).
    ASSERT_EQ(run.exit_code, 1) << "some files fail, and nothing else may happen\n" << run.out;
    const std::size_t total = std::size(OUTCOMES);
    EXPECT_TRUE(run.has("Obrada završena: " + std::to_string(total) + "/" + std::to_string(total) +
                        " datoteka obrađeno."))
        << run.out;

    for (const auto& o : OUTCOMES) {
        SCOPED_TRACE(o.source);
        const std::string name = name_of(o.source);
        if (o.output) {
            EXPECT_TRUE(run.has("    ✓ " + name + "\n"));
            AudioBuffer audio;
            ASSERT_TRUE(read_audio((corpus.place.out / o.output).string(), audio));
            EXPECT_GT(audio.frames(), 1000u);
            EXPECT_LE(audio.channels, 2);
            for (float s : audio.samples) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f);
        } else {
            EXPECT_TRUE(run.has("    - " + name + ": " + o.error));
        }
    }
    // A named pipe in the folder is passed over and named; nothing ever
    // opens it (that would wait for a writer forever).
    EXPECT_TRUE(run.has("Nije običan fajl (cev ili uređaj), preskočeno: " + (corpus.dir / "named pipe.mp3").string()))
        << run.out;
    EXPECT_TRUE(run.has("Zaglavlje WAV fajla navodi dužinu 0")) << run.out;
    // Non-audio files are copied; a pipe or a dangling link is not.
    EXPECT_TRUE(fs::exists(corpus.place.out / "corpus" / "loop" / "cover.jpg"));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(corpus.place.out / "corpus" / "loop" / "pipe.txt", ec)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(corpus.place.out / "corpus" / "loop" / "dangling.txt", ec)));
    // Nothing of the loop was walked twice.
    EXPECT_FALSE(fs::exists(corpus.place.out / "corpus" / "loop" / "root"));

    // A loud float source ends at a sane level, not clipped to a square.
    AudioBuffer loud;
    ASSERT_TRUE(read_audio((corpus.place.out / "corpus" / "float over full scale.mp3").string(), loud));
    double sum = 0;
    for (float s : loud.samples) sum += double(s) * s;
    EXPECT_LT(std::sqrt(sum / loud.samples.size()), 0.5);

    EXPECT_TRUE(fs::is_empty(corpus.place.tmp));
    EXPECT_EQ(rel::stray_temporaries(corpus.place.out), std::vector<std::string>{});
    EXPECT_TRUE(rel::snapshot(corpus.dir) == before) << "a source was changed";
}

// Faults that happen while the run goes on: a queued file disappears, and the
// output folder is removed while a file is being processed.
TEST(BadInputs, FilesAndFoldersThatVanishDuringTheRun) {
    ToolPlace place;
    const fs::path in = place.dir / "in";
    fs::create_directories(in);
    ASSERT_TRUE(test::make_speech(in / "long.wav", 60, 44100, 2));
    ASSERT_TRUE(test::make_speech(in / "victim.wav", 3, 22050, 1));
    ASSERT_TRUE(test::make_speech(in / "after.wav", 3, 22050, 1));
    const fs::path log = place.dir / "run.log";
    pid_t pid = place.start({"-o", place.out.string(), "-j", "1", (in / "long.wav").string(),
                             (in / "victim.wav").string(), (in / "after.wav").string()},
                            log);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(rel::wait_for_text(log, "Pokrećem obradu", 60s)) << rel::read_text(log);
    fs::remove(in / "victim.wav");
    ASSERT_TRUE(rel::wait_for_text(log, "ORIG: ", 300s)) << rel::read_text(log);
    fs::remove_all(place.out);

    int status = rel::wait_for_exit(pid, 300s);
    const std::string out = rel::read_text(log);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "the tool crashed or hung\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find("Obrada završena: 3/3 datoteka obrađeno."), std::string::npos) << out;
    // The file whose output folder went away fails with the reason; the
    // vanished source fails at its first read; the next file finds its
    // folder made again.
    EXPECT_NE(out.find("    - long.wav: Greška pri enkodiranju MP3: "), std::string::npos) << out;
    EXPECT_NE(out.find("    - victim.wav: " + std::string(GAIN_ERROR)), std::string::npos) << out;
    EXPECT_NE(out.find("    ✓ after.wav"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(place.out / "after.mp3"));
    EXPECT_FALSE(fs::exists(place.out / "long.mp3"));
    EXPECT_TRUE(fs::is_empty(place.tmp));
    EXPECT_EQ(rel::stray_temporaries(place.out), std::vector<std::string>{});
}

}  // namespace
}  // namespace zv
