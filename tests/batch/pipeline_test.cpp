// The per-file pipeline on the core alone: skip and space rules, the check
// boxes' say over optional stages, early failures and the clean-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

#include "batch/chain.h"
#include "batch/runner.h"
#include "encode/loudness.h"
#include "localisation/lang_manager.h"
#include "platform/workspace.h"
#include "platform/process.h"
#include "support/recording_port.h"
#include "support/support.h"
#include "support/tiny_disk.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

struct PipelineFixture {
    test::ScratchDir dir;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    std::shared_ptr<test::RecordingPort> port;
    std::shared_ptr<BatchRunner> runner;
    std::optional<std::uintmax_t> free_bytes = std::uintmax_t{1} << 40;
    fs::path work = dir / "work";
    std::vector<double> progress;  // the shares the pipeline told, in order

    PipelineFixture() {
        set_app_base_dir(dir.path());
        set_config_path(dir / "config.json");
        fs::create_directories(work);
        set_temp_dir(work);
        Config cfg = default_config();
        cfg["enable_beeps"] = false;
        cfg["selected_format"] = "wav";
        session->init_from_config(cfg);
        session->output_folder = (dir / "out").string();
        port = std::make_shared<test::RecordingPort>(*session);
        BatchHooks hooks;
        hooks.free_space = [this](const fs::path&) { return free_bytes; };
        hooks.file_progress = [this](const std::string&, double share) { progress.push_back(share); };
        runner = std::make_shared<BatchRunner>(session, port, hooks);
    }
    ~PipelineFixture() { set_config_path({}); }

    std::string source(const std::string& name, const AudioBuffer& audio) {
        fs::create_directories(dir / "src");
        auto p = dir / "src" / name;
        test::write_wav(p, audio);
        return p.string();
    }
    FileResult run(const std::string& path) { return runner->process_single_file(path); }
    std::string out_file(const std::string& name) { return (dir / "out" / name).string(); }
};

AudioBuffer tone(double seconds = 1.0, double amplitude = 0.3) { return test::make_sine(16000, 1, seconds, 440, amplitude); }

TEST(Pipeline, SkipRuleKeepsOnlyOutputsLargerThan2000Bytes) {
    struct Case {
        std::uintmax_t existing;
        bool skip_if_exists, overwrite;
        const char* status;
    } cases[] = {
        {2001, true, false, STATUS_SKIPPED}, {2000, true, false, STATUS_DONE}, {0, true, false, STATUS_DONE},
        {5000, true, true, STATUS_DONE},     {5000, false, false, STATUS_DONE},
    };
    for (const auto& c : cases) {
        PipelineFixture f;
        auto src = f.source("a.wav", tone());
        fs::create_directories(f.dir / "out");
        std::ofstream(f.out_file("a.wav")) << std::string(c.existing, 'x');
        f.session->config["skip_if_exists"] = c.skip_if_exists;
        f.session->config["overwrite_existing"] = c.overwrite;
        auto r = f.run(src);
        EXPECT_EQ(r.status, c.status) << c.existing << " " << r.message;
        if (r.status == std::string(STATUS_SKIPPED)) {
            EXPECT_EQ(r.message, "Već postoji: " + f.out_file("a.wav"));
            EXPECT_EQ(fs::file_size(f.out_file("a.wav")), c.existing);
        } else {
            AudioBuffer out;
            ASSERT_TRUE(read_audio(f.out_file("a.wav"), out)) << r.message;
            EXPECT_EQ(out.frames(), 16000u);
        }
        EXPECT_TRUE(fs::is_empty(f.work));
    }
}

TEST(Pipeline, ProgressFollowsTheAudioReadThroughEveryStageAndTheEncoding) {
    PipelineFixture f;
    // Two minutes: about thirty blocks for each pass over the audio.
    auto src = f.source("long.wav", tone(120.0));
    ASSERT_EQ(f.run(src).status, STATUS_DONE);
    // Told within the stages, not only between them, and never backwards.
    ASSERT_GE(f.progress.size(), 20u);
    EXPECT_TRUE(std::is_sorted(f.progress.begin(), f.progress.end()));
    EXPECT_LT(f.progress.front(), 0.1);
    // The encoding reads the final audio too: the last report is near the
    // end, though the end itself is the file's result.
    EXPECT_GE(f.progress.back(), 0.9);
    EXPECT_LT(f.progress.back(), 1.0);
}

// The passes count with their cost: an MP3's encoding outweighs every
// stage, a WAV's writing is cheap, and the costs follow the passes run.
TEST(Pipeline, PassCostsMakeTheMp3EncodingTheSlowPass) {
    StageSettings s;
    s.denoise = true;
    s.denoise_mode = "adaptive";
    s.output.format = "mp3";
    const std::vector<double> mp3 = file_pass_costs(s);
    ASSERT_EQ(mp3.size(), static_cast<std::size_t>(chain_stage_count(s) + FINISHING_PASSES));
    const std::size_t encoding = mp3.size() - 2;
    EXPECT_EQ(std::max_element(mp3.begin(), mp3.end()) - mp3.begin(), static_cast<std::ptrdiff_t>(encoding));
    // An 18-minute stereo file with adaptive noise reduction once showed two
    // thirds done as its encoding began, a quarter of the way in time: the
    // passes before the encoding are less than half the work.
    double before_encoding = 0.0, all = 0.0;
    for (std::size_t i = 0; i < mp3.size(); ++i) (i < encoding ? before_encoding : all) += mp3[i];
    all += before_encoding;
    EXPECT_LT(before_encoding / all, 0.5);

    s.output.format = "wav";
    s.denoise = false;
    const std::vector<double> wav = file_pass_costs(s);
    EXPECT_EQ(wav.size(), mp3.size() - 1);
    EXPECT_LT(wav[wav.size() - 2], mp3[encoding] / 10);
}

TEST(Pipeline, SpaceRuleNeedsFiveMebibytesOnTheOutputVolume) {
    PipelineFixture f;
    auto src = f.source("a.wav", tone());
    f.free_bytes = 5242879;
    auto r = f.run(src);
    EXPECT_EQ(r.status, STATUS_ERROR);
    EXPECT_EQ(r.message, "Nema dovoljno slobodnog prostora u " + (f.dir / "out" / "").string());
    f.free_bytes = 5242880;
    EXPECT_EQ(f.run(src).status, STATUS_DONE);
    EXPECT_TRUE(fs::is_empty(f.work));
}

TEST(Pipeline, EarlyFailuresNameTheirCauseAndLeaveNoTemporaries) {
    PipelineFixture f;
    fs::create_directories(f.dir / "src");
    auto broken = (f.dir / "src" / "broken.wav").string();
    std::ofstream(broken) << "RIFF nonsense";
    auto r = f.run(broken);
    EXPECT_EQ(r.status, STATUS_ERROR);
    EXPECT_EQ(r.message.rfind("Greška pri primeni gain-a: Ne mogu da pročitam audio fajl za RMS. (", 0), 0u) << r.message;
    EXPECT_TRUE(f.port->logged("Analiza nije dostupna, koristi se podrazumevani pipeline."));
    EXPECT_FALSE(f.port->logged("ORIG:"));

    AudioBuffer tiny = tone();
    tiny.samples.resize(5);
    auto short_src = f.source("tiny.wav", tiny);
    r = f.run(short_src);
    EXPECT_EQ(r.status, STATUS_ERROR);
    EXPECT_EQ(r.message.rfind("Final WAV je prekratak ili premalan: frames=5, size=", 0), 0u) << r.message;
    EXPECT_TRUE(fs::is_empty(f.work));
}

TEST(Pipeline, CheckBoxesDecideTheOptionalStages) {
    // A clipped recording asks for noise reduction whatever the settings.
    PipelineFixture f;
    AudioBuffer loud = test::make_sine(16000, 1, 2.0, 300, 1.0);
    auto src = f.source("clipped.wav", loud);
    f.session->config["overwrite_existing"] = true;

    ControlValues off = f.port->values();
    off.denoise = false;
    off.peak_normalize = false;
    f.port->set_values(off);
    ASSERT_EQ(f.run(src).status, STATUS_DONE);
    EXPECT_TRUE(f.port->logged("klipovan snimak"));
    EXPECT_FALSE(f.port->logged("Uklanjanje šuma ("));
    EXPECT_FALSE(f.port->logged("Peak normalizacija"));

    f.port->clear();
    ControlValues on = off;
    on.denoise = true;
    on.peak_normalize = true;
    f.port->set_values(on);
    ASSERT_EQ(f.run(src).status, STATUS_DONE);
    EXPECT_TRUE(f.port->logged("Uklanjanje šuma ("));
    EXPECT_TRUE(f.port->logged("eak"));
    EXPECT_TRUE(fs::is_empty(f.work));
}

// The format and the output folder changed while a run works: every file of
// the run still goes where, and as what, the run began with.
TEST(Pipeline, RunKeepsItsFormatAndFolderWhenTheControlsChange) {
    PipelineFixture f;
    const std::string first = f.source("a.wav", tone());
    const std::string second = f.source("b.wav", tone());
    for (const auto& p : {first, second}) {
        f.session->files.push_back({p, STATUS_WAITING});
        f.session->added_files.insert(p);
    }
    const fs::path elsewhere = f.dir / "elsewhere";
    BatchHooks hooks;
    hooks.free_space = [](const fs::path&) { return std::optional<std::uintmax_t>(std::uintmax_t{1} << 40); };
    hooks.save_config = false;
    hooks.file_started = [&](const std::string&) {
        std::lock_guard guard(f.session->lock);
        f.session->selected_format = "mp3";
        f.session->output_folder = elsewhere.string();
    };
    auto runner = std::make_shared<BatchRunner>(f.session, f.port, hooks);
    ASSERT_EQ(runner->check_start(), StartCheck::Ready);
    runner->begin_run();
    runner->wait_until_idle();

    for (const char* name : {"a.wav", "b.wav"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(f.out_file(name)));
        EXPECT_EQ(test::read_text(f.out_file(name)).substr(0, 4), "RIFF");
    }
    EXPECT_FALSE(fs::exists(f.out_file("a.mp3")));
    EXPECT_FALSE(fs::exists(elsewhere));
}

// Counts the WAVs in the workspace whenever a line is logged: every stage
// logs once its output exists and before the chain moves on.
class CountingPort : public test::RecordingPort {
public:
    CountingPort(Session& session, fs::path work) : RecordingPort(session), work_(std::move(work)) {}
    void post_log(const std::string& text) override {
        std::size_t wavs = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(work_, ec)) wavs += e.path().extension() == ".wav";
        most_ = std::max(most_, wavs);
        RecordingPort::post_log(text);
    }
    std::size_t most() const { return most_; }

private:
    fs::path work_;
    std::size_t most_ = 0;
};

TEST(Pipeline, KeepsAtMostTwoIntermediateWavsOfAFile) {
    // Every stage runs: a clipped source asks for noise reduction and a
    // repair EQ; peak normalisation is on.
    PipelineFixture f;
    auto port = std::make_shared<CountingPort>(*f.session, f.work);
    f.runner = std::make_shared<BatchRunner>(f.session, port);
    auto src = f.source("clipped.wav", test::make_sine(16000, 1, 2.0, 300, 1.0));
    ControlValues on = port->values();
    on.denoise = true;
    on.peak_normalize = true;
    port->set_values(on);
    ASSERT_EQ(f.runner->process_single_file(src).status, STATUS_DONE);
    EXPECT_TRUE(port->logged("Uklanjanje šuma ("));
    EXPECT_TRUE(port->logged("EQ '"));
    EXPECT_TRUE(port->logged("Peak normalize"));
    EXPECT_TRUE(port->logged("Finalna kompresija primenjena"));
    EXPECT_EQ(port->most(), 2u);
    EXPECT_TRUE(fs::is_empty(f.work));
    EXPECT_TRUE(fs::exists(src));
}

TEST(Pipeline, LogsTheAnalysisAndTheSourceFormatInOrder) {
    PipelineFixture f;
    auto src = f.source("speech.wav", tone(2.0));
    ASSERT_EQ(f.run(src).status, STATUS_DONE);
    auto lines = f.port->lines();
    auto index = [&](const std::string& start) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(start, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    long analysis = index("Analiza: rms=");
    long orig = index("ORIG: sr=16000 frames=32000 dur=2.000s size=62KB channels=1");
    long channels = index("Očitani originalni kanali: 1");
    ASSERT_GE(analysis, 0);
    EXPECT_GT(orig, analysis);
    EXPECT_GT(channels, orig);
}

// ---- space, long paths, joined MP3s ------------------------------------------

// The check before a file starts counts its intermediate WAVs and its output,
// not just a fixed 5 MiB.
TEST(Pipeline, SpaceCheckCountsTheIntermediatesAndTheOutput) {
    PipelineFixture f;
    auto src = f.source("long.wav", test::make_sine(44100, 2, 60.0, 300, 0.3));  // 10.6 MB of PCM
    f.free_bytes = 6 * 1048576;
    auto r = f.run(src);
    EXPECT_EQ(r.status, STATUS_ERROR);
    const std::string prefix = "Nema dovoljno slobodnog prostora u " + (f.dir / "out" / "").string() + ": potrebno je oko ";
    EXPECT_EQ(r.message.rfind(prefix, 0), 0u) << r.message;
    EXPECT_NE(r.message.find(" MB, slobodno je 6 MB"), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(f.out_file("long.wav")));
    EXPECT_TRUE(fs::is_empty(f.work));
}

// Sources whose header states no length are processed whole: a FLAC
// written to a pipe (its length unknown, not taken as endless by the space
// check) and a WAV a crashed recorder left with lengths of 0, which is
// logged as repaired.
TEST(Pipeline, SourcesWhoseHeaderStatesNoLengthAreProcessedWhole) {
    for (const char* name : {"piped.flac", "crashed.wav"}) {
        SCOPED_TRACE(name);
        PipelineFixture f;
        f.free_bytes = 200 * 1048576;
        fs::create_directories(f.dir / "src");
        const fs::path src = f.dir / "src" / name;
        const AudioBuffer audio = test::make_sine(16000, 1, 3.0, 300, 0.3);
        const bool flac = src.extension() == ".flac";
        ASSERT_TRUE(write_pcm16(src.string(), audio, flac ? PcmContainer::Flac : PcmContainer::Wav));
        std::string bytes = test::read_text(src);
        if (flac) {
            bytes[21] = static_cast<char>(bytes[21] & 0xF0);  // STREAMINFO's total samples: 0
            for (int i = 22; i < 26; ++i) bytes[i] = 0;
        } else {
            for (std::size_t at : {std::size_t{4}, bytes.find("data") + 4})
                for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = 0;
        }
        test::write_text(src, bytes);

        auto r = f.run(src.string());
        ASSERT_EQ(r.status, STATUS_DONE) << r.message;
        AudioBuffer out;
        ASSERT_TRUE(read_audio(f.out_file(src.stem().string() + ".wav"), out));
        EXPECT_EQ(out.frames(), audio.frames());
        EXPECT_EQ(f.port->logged("Zaglavlje WAV fajla navodi dužinu 0"), !flac);
    }
}

// A download cut off halfway (an MP3 with its information frame, a FLAC
// with its STREAMINFO) still states the whole length: the log says what was
// decoded of what, and the file's result carries the note for the report.
TEST(Pipeline, ASourceCutShortOfItsStatedLengthIsNamed) {
    for (const char* name : {"cut.mp3", "cut.flac"}) {
        SCOPED_TRACE(name);
        PipelineFixture f;
        fs::create_directories(f.dir / "src");
        const fs::path whole = f.dir / (std::string("whole.") + (std::string(name).ends_with(".mp3") ? "mp3" : "flac"));
        const AudioBuffer audio = test::make_sine(44100, 1, 8.0, 300, 0.3);
        if (whole.extension() == ".mp3") {
            if (!find_program("lame")) GTEST_SKIP() << "needs lame";
            const fs::path wav = f.dir / "whole.wav";
            test::write_wav(wav, audio);
            ASSERT_EQ(run_process({"lame", "--quiet", "-b", "64", wav.string(), whole.string()}, StdoutMode::Discard)
                          .exit_code,
                      0);
        } else {
            ASSERT_TRUE(write_pcm16(whole.string(), audio, PcmContainer::Flac));
        }
        const std::string bytes = test::read_text(whole);
        const fs::path src = f.dir / "src" / name;
        test::write_text(src, bytes.substr(0, bytes.size() / 2));

        auto r = f.run(src.string());
        ASSERT_EQ(r.status, STATUS_DONE) << r.message;
        EXPECT_TRUE(f.port->logged(src.string() + ": dekodirano je ")) << testing::PrintToString(f.port->lines());
        EXPECT_TRUE(f.port->logged(" od 8.0 s koliko navodi zaglavlje"));
        EXPECT_EQ(r.note.rfind("kraće od navedenog: dekodirano ", 0), 0u) << r.note;
        const std::string csv = loudness_report_csv({{src.string(), STATUS_DONE}}, {r});
        EXPECT_NE(csv.find(r.note), std::string::npos) << csv;
    }
    // A whole file says nothing of the kind.
    PipelineFixture f;
    auto r = f.run(f.source("whole.wav", tone()));
    EXPECT_EQ(r.note, "");
    EXPECT_FALSE(f.port->logged("koliko navodi zaglavlje"));
}

// A workspace that fills up in the middle of the chain fails the file and
// names the workspace; no stage is skipped for want of space.
TEST(Pipeline, WorkspaceFillingUpFailsTheFileInsteadOfSkippingStages) {
    PipelineFixture f;
    test::TinyDisk disk(f.dir / "small_work", 1200 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    set_temp_dir(disk.path());
    // 882 KB of PCM: the gain stage's WAV fits, a second one beside it does not.
    auto src = f.source("talk.wav", test::make_sine(44100, 1, 10.0, 300, 0.3));
    auto r = f.run(src);
    EXPECT_EQ(r.status, STATUS_ERROR) << r.message;
    EXPECT_EQ(r.message.rfind("Nema dovoljno slobodnog prostora u " + disk.path().string() + ": potrebno je oko ", 0), 0u)
        << r.message;
    EXPECT_FALSE(f.port->logged("Finalna kompresija nije uspela"));
    EXPECT_FALSE(fs::exists(f.out_file("talk.wav")));
    EXPECT_TRUE(fs::is_empty(disk.path()));
}

// Sources deeper than libsndfile's 1023-byte path limit are processed.
TEST(Pipeline, SourceWithAPathPastAThousandBytesIsProcessed) {
    PipelineFixture f;
    fs::path folder = f.dir / "src";
    while (folder.string().size() < 1100) folder /= std::string(200, 'k');
    fs::create_directories(folder);
    const fs::path src = folder / "talk.wav";
    test::write_wav(src, tone());
    auto r = f.run(src.string());
    EXPECT_EQ(r.status, STATUS_DONE) << r.message;
    AudioBuffer out;
    ASSERT_TRUE(read_audio(r.output_path, out)) << r.output_path;
    EXPECT_EQ(out.frames(), 16000u);
}

// An MP3 joined from three files comes out whole.
TEST(Pipeline, Mp3JoinedFromThreeFilesComesOutWhole) {
    if (!find_program("lame")) GTEST_SKIP() << "needs lame";
    PipelineFixture f;
    fs::create_directories(f.dir / "src");
    const fs::path part_wav = f.dir / "part.wav", part = f.dir / "part.mp3", joined = f.dir / "src" / "book.mp3";
    test::write_wav(part_wav, test::make_sine(44100, 1, 5.7, 300, 0.3));
    ASSERT_EQ(run_process({"lame", "--quiet", "-b", "64", "--resample", "44.1", part_wav.string(), part.string()}, StdoutMode::Discard)
                  .exit_code, 0);
    {
        std::ofstream out(joined, std::ios::binary);
        for (int i = 0; i < 3; ++i) {
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
    }
    auto r = f.run(joined.string());
    ASSERT_EQ(r.status, STATUS_DONE) << r.message;
    AudioBuffer out;
    ASSERT_TRUE(read_audio(r.output_path, out));
    // Within one MP3 frame of the three parts.
    EXPECT_NEAR(static_cast<double>(out.frames()), 3 * 5.7 * 44100, 1152);
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One run of the queue `sources` into `out` with `workers` workers.
void run_queue(PipelineFixture& f, const std::vector<std::string>& sources, const fs::path& out, int workers) {
    {
        std::lock_guard guard(f.session->lock);
        f.session->files.clear();
        for (const auto& p : sources) f.session->files.push_back({p, STATUS_WAITING});
        f.session->output_folder = out.string();
        f.session->max_workers_ui = workers;
    }
    f.runner->begin_run();
    f.runner->wait_until_idle();
}

TEST(Pipeline, SameFileGivesTheSameBytesWhateverRanBeforeAndHowManyWorkers) {
    // A quiet recording before it moves the controls to its suggestions (a
    // much higher RMS target among them); the file after it must not see them.
    PipelineFixture f;
    f.session->config["selected_preset"] = "Isključeno";
    f.session->cpu_count = 2;
    f.port = std::make_shared<test::RecordingPort>(*f.session);
    BatchHooks hooks;
    hooks.free_space = [&f](const fs::path&) { return f.free_bytes; };
    f.runner = std::make_shared<BatchRunner>(f.session, f.port, hooks);
    const auto quiet = f.source("a_quiet.wav", test::make_sine(16000, 1, 2.0, 200, 0.02));
    const auto book = f.source("b_book.wav", test::make_sine(16000, 2, 3.0, 440, 0.3));
    const int user_rms_target = f.port->values().slider_rms_target;

    run_queue(f, {book}, f.dir / "alone", 1);
    const std::string alone = bytes_of((f.dir / "alone" / "b_book.wav").string());
    ASSERT_GT(alone.size(), 1000u);
    EXPECT_EQ(f.port->values().slider_rms_target, user_rms_target) << "the user's setting shown again";

    for (int workers : {1, 2}) {
        SCOPED_TRACE(workers);
        const fs::path out = f.dir / ("after_" + std::to_string(workers));
        run_queue(f, {quiet, book}, out, workers);
        ASSERT_EQ(f.session->files[1].status, STATUS_DONE);
        EXPECT_TRUE(bytes_of((out / "b_book.wav").string()) == alone);
        EXPECT_EQ(f.port->values().slider_rms_target, user_rms_target);
    }
    EXPECT_TRUE(fs::is_empty(f.work));
}

TEST(Pipeline, TheDenoiseModeChosenInTheListIsTheOneApplied) {
    // A clipped recording asks for noise reduction.
    PipelineFixture f;
    auto src = f.source("clipped.wav", test::make_sine(16000, 1, 2.0, 300, 1.0));
    f.session->config["overwrite_existing"] = true;
    std::map<std::string, std::string> outputs;
    for (const std::string mode : {"spectral", "median"}) {
        ControlValues values = f.port->values();
        values.denoise = true;
        values.denoise_mode_text = mode;
        f.port->set_values(values);
        f.port->clear();
        ASSERT_EQ(f.run(src).status, STATUS_DONE);
        EXPECT_TRUE(f.port->logged("Uklanjanje šuma (" + mode)) << mode;
        outputs[mode] = bytes_of(f.out_file("clipped.wav"));
    }
    EXPECT_NE(outputs["spectral"], outputs["median"]);
}

TEST(Pipeline, ASecondStopCutsARunningFileShortAndLeavesNothingBehind) {
    PipelineFixture f;
    // Ten minutes of audio keep the chain busy for many blocks.
    const auto src = f.source("dugo.wav", test::make_sine(16000, 1, 600.0, 300, 0.3));
    {
        std::lock_guard guard(f.session->lock);
        f.session->files = {{src, STATUS_WAITING}};
    }
    f.runner->begin_run();
    auto chain_started = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(f.work, ec))
            if (e.path().extension() == ".wav") return true;
        return false;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!chain_started() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(chain_started());

    f.runner->on_stop_processing();  // the running file would still finish
    f.runner->on_stop_processing();  // now it stops at its next block
    f.runner->wait_until_idle();

    EXPECT_EQ(f.session->files[0].status, STATUS_CANCELLED);
    EXPECT_TRUE(f.port->logged("Obrada otkazana za: " + src));
    EXPECT_FALSE(f.port->logged("Finalna kompresija primenjena"));
    EXPECT_TRUE(fs::is_empty(f.work));
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(f.dir / "out", ec))
        EXPECT_TRUE(e.is_directory()) << e.path();
}

TEST(Pipeline, AnEnglishRunShowsItsFailuresInEnglish) {
    PipelineFixture f;
    fs::create_directories(f.dir / "lang");
    fs::copy_file(fs::path(ZVUKOVID_SOURCE_DIR) / "lang" / "en.ini", f.dir / "lang" / "en.ini");
    LANG().set_lang("en");
    struct BackToSerbian {
        ~BackToSerbian() { LANG().set_lang("sr"); }
    } back;
    fs::create_directories(f.dir / "src");
    const auto broken = (f.dir / "src" / "broken.wav").string();
    std::ofstream(broken) << "RIFF nonsense";
    const auto r = f.run(broken);
    EXPECT_EQ(r.status, STATUS_ERROR);
    EXPECT_EQ(r.message.rfind("Error while applying gain: Cannot read the audio file to measure its RMS. (", 0), 0u)
        << r.message;

    // A result kept out of its source's folder, and an MP3 joined from
    // parts of two rates: both said in English too.
    {
        std::lock_guard guard(f.session->lock);
        f.session->output_folder = (f.dir / "src").string();
    }
    const fs::path talk = f.dir / "src" / "talk.wav";
    test::write_wav(talk, tone());
    EXPECT_EQ(f.run(talk.string()).status, STATUS_DONE);
    EXPECT_TRUE(f.port->logged("Output redirected to " + (f.dir / "src" / "_processed").string() + " to avoid recursion."));
    EXPECT_FALSE(f.port->logged("Izlaz preusmeren"));
    if (!find_program("lame")) return;
    std::string joined_bytes;
    for (int rate : {44100, 22050}) {
        const fs::path wav = f.dir / ("part" + std::to_string(rate) + ".wav"), mp3 = wav.string() + ".mp3";
        test::write_wav(wav, test::make_sine(rate, 1, 2.0, 300, 0.3));
        ASSERT_EQ(run_process({"lame", "--quiet", "-b", "64", wav.string(), mp3.string()}, StdoutMode::Discard).exit_code, 0);
        joined_bytes += test::read_text(mp3);
    }
    const fs::path joined = f.dir / "src" / "joined.mp3";
    test::write_text(joined, joined_bytes);
    const auto rates = f.run(joined.string());
    EXPECT_EQ(rates.status, STATUS_ERROR);
    EXPECT_NE(rates.message.find("The MP3 changes its sample rate mid-file (44100 Hz, then 22050 Hz from 2."),
              std::string::npos)
        << rates.message;
}

}  // namespace
}  // namespace zv
