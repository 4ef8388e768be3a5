/*
 * Takes finished WAVs through the last step of processing, `_finalize_and_encode`, and checks what
 * a user would see: the result's status and message, the logged lines, the output as ffprobe and
 * the sound reader find it, and the files left behind. The `Finalize` fixture supplies the
 * session, the recording port and two folders, and its `run` makes the call. The later tests use
 * small mounted volumes to make writing fail, where a failure has to leave no partial output and
 * no temporary file. They are skipped where mounting is not possible.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <random>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include "encode/finalize.h"
#include "encode/m4b_encoder.h"
#include "encode/space_needs.h"
#include "encode/mp3_encoder.h"
#include "encode_support.h"
#include "platform/sound_file.h"
#include "platform/workspace.h"
#include "support/recording_port.h"
#include "support/support.h"
#include "support/tagged_sources.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Searching backwards from position 0 can match only at the start, so this does not scan the rest
// of the text.
bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class Finalize : public testing::Test {
protected:
    void SetUp() override {
        // The workspace is a folder apart from `dir`, so a test can check that it ends up empty
        // while its own files stay in `dir`.
        set_temp_dir(workspace.path());
        fs::create_directories(dir / "out");
        session.config = Json::object();
        session.selected_format = "mp3";
    }
    // The temporary folder is set outside this fixture and outlives it, so it is reset here;
    // otherwise a later test would inherit this one's folder.
    void TearDown() override { set_temp_dir({}); }

    FileResult run(const fs::path& final_wav, const fs::path& out, const fs::path& source,
                   std::optional<int> bitrate, std::optional<int> channels) {
        // The settings are taken from the session at each call, so a test changes `session` first
        // and then calls `run`.
        return _finalize_and_encode(output_settings_from(settings_snapshot(session)), port, final_wav.string(),
                                    out.string(), source.string(), "Neutralno", 1.5, 0.05, bitrate, channels);
    }

    ScratchDir dir;
    ScratchDir workspace;
    // Declared before `port`, which is built from it.
    Session session;
    test::RecordingPort port{session};
};

TEST_F(Finalize, Mp3FromATaggedMp3SourceCarriesItsTags) {
    const fs::path fixture = test::shared_fixtures_dir() / "librivox_sense_concat_44k_mono_64k_id3v23_cover.mp3";
    if (!fs::exists(fixture)) GTEST_SKIP() << "no shared fixtures";
    const fs::path source = dir / "book.mp3", final_wav = dir / "final.wav", out = dir / "out" / "book.mp3";
    fs::copy_file(fixture, source);
    AudioBuffer audio;
    ASSERT_TRUE(read_audio(source.string(), audio));
    test::write_wav(final_wav, audio);

    FileResult r = run(final_wav, out, source, 64, 1);
    EXPECT_EQ(r.path, source.string());
    EXPECT_EQ(r.status, STATUS_DONE) << r.message;
    EXPECT_TRUE(starts_with(r.message, "Snimljeno: " + out.string() + " (gain×")) << r.message;
    EXPECT_NE(r.message.find("EQ=Neutralno, bitrate=64 kbps)"), std::string::npos) << r.message;

    // The number and order of the lines are fixed: the encoding, the size, three checks of the
    // output, and the tags last.
    ASSERT_EQ(port.lines().size(), 6u);
    EXPECT_EQ(port.lines()[0], "Enkodiram MP3: bitrate=64 kbps force_mono=True target_sr=44100");
    EXPECT_TRUE(starts_with(port.lines()[1], "MP3 veličina: ")) << port.lines()[1];
    EXPECT_TRUE(starts_with(port.lines()[2], "Provera izlaza: rms_out=")) << port.lines()[2];
    EXPECT_TRUE(starts_with(port.lines()[3], "Glasnoća izlaza: ")) << port.lines()[3];
    EXPECT_TRUE(starts_with(port.lines()[4], "Provera za audio knjige: ")) << port.lines()[4];
    EXPECT_EQ(port.lines()[5], "ID3 tagovi kopirani za book.mp3");

    auto info = test::ffprobe_info(out);
    EXPECT_EQ(info["codec_name"], "mp3");
    EXPECT_EQ(info["channels"], "1");
    EXPECT_EQ(info["bit_rate"], "64000");
    EXPECT_NEAR(std::stod(info["duration"]), audio.frames() / 44100.0, 0.1);
    EXPECT_EQ(test::ffprobe_tags(out)["title"], "Chapter 1 (excerpt)");
    EXPECT_EQ(test::folder_names(dir / "out"), (std::vector<std::string>{"book.mp3"}));
    // What the finishing pass and the encoding put in the workspace has to be gone when the call
    // returns.
    EXPECT_TRUE(test::folder_names(workspace.path()).empty());
}

TEST_F(Finalize, Mp3BitrateAndChannelsFollowTheProbedSource) {
    // `bitrate` and `channels` are what probing found in the source. With both unknown the output
    // is 64 kbps mono; 128 under a limit of 96 gives 96; and 20 is raised to 32. A `max_limit` of
    // 0 stands for no limit set.
    struct Case {
        std::optional<int> bitrate, channels;
        int max_limit;
        const char* log;
        const char* expect_channels;
        const char* expect_rate;
    } cases[] = {
        {320, 2, 0, "Enkodiram MP3: bitrate=320 kbps force_mono=False target_sr=44100", "2", "320000"},
        {std::nullopt, std::nullopt, 0, "Enkodiram MP3: bitrate=64 kbps force_mono=True target_sr=44100", "1", "64000"},
        {128, 2, 96, "Enkodiram MP3: bitrate=96 kbps force_mono=False target_sr=44100", "2", "96000"},
        {20, 1, 0, "Enkodiram MP3: bitrate=32 kbps force_mono=True target_sr=44100", "1", "32000"},
    };
    const fs::path source = dir / "talk.wav", out = dir / "out" / "talk.mp3";
    test::write_wav(source, test::make_sine(44100, 2, 3.0, 300, 0.3));
    for (const auto& c : cases) {
        port.clear();
        // Starts from an empty configuration each time, or the limit of 96 would still hold in the
        // case after it.
        session.config = Json::object();
        if (c.max_limit) session.config["max_bitrate_limit"] = c.max_limit;
        FileResult r = run(source, out, source, c.bitrate, c.channels);
        ASSERT_EQ(r.status, STATUS_DONE) << r.message;
        ASSERT_EQ(port.lines().size(), 5u);  // no tag line for a WAV source
        EXPECT_EQ(port.lines()[0], c.log);
        auto info = test::ffprobe_info(out);
        EXPECT_EQ(info["channels"], c.expect_channels) << c.log;
        EXPECT_EQ(info["bit_rate"], c.expect_rate) << c.log;
    }
}

TEST_F(Finalize, Mp3SourceWithoutTagsStillSucceeds) {
    const fs::path source = dir / "plain.mp3", wav = dir / "final.wav", out = dir / "out" / "plain.mp3";
    test::write_wav(wav, test::make_sine(44100, 1, 2.0, 300, 0.3));
    Mp3EncodeOptions options;
    options.force_mono = true;
    // The source is made by the encoder alone, with nothing adding tags, so there is nothing to
    // copy. The call still has to end as done and say why in its last line.
    encode_wav_to_mp3_chunked(wav.string(), source.string(), options);
    FileResult r = run(wav, out, source, 128, 1);
    EXPECT_EQ(r.status, STATUS_DONE) << r.message;
    ASSERT_FALSE(port.lines().empty());
    EXPECT_EQ(port.lines().back(), "ID3 tagovi nisu kopirani: Izvor nema ID3 tagove");
}

TEST_F(Finalize, BitrateLoweredForTheSourceSizeIsLoggedWithItsReason) {
    const fs::path source = dir / "small.mp3", wav = dir / "final.wav", out = dir / "out" / "small.mp3";
    test::write_wav(wav, test::make_sine(44100, 1, 2.0, 300, 0.3));
    Mp3EncodeOptions options;
    // 2 seconds at 32 kbps are about 8000 bytes. At the wanted 64 kbps the output would be about
    // 16000, larger than its source, so the bitrate has to come down to 32.
    options.bitrate = 32;
    options.force_mono = true;
    encode_wav_to_mp3_chunked(wav.string(), source.string(), options);

    FileResult r = run(wav, out, source, 64, 1);
    ASSERT_EQ(r.status, STATUS_DONE) << r.message;
    // The result's message keeps the bitrate asked for, while the log and the file itself show the
    // 32 kbps really used.
    EXPECT_NE(r.message.find(", bitrate=64 kbps)"), std::string::npos) << r.message;  // the wanted one
    ASSERT_GE(port.lines().size(), 3u);
    EXPECT_EQ(port.lines()[0], "Enkodiram MP3: bitrate=64 kbps force_mono=True target_sr=44100");
    EXPECT_EQ(port.lines()[1],
              "MP3 bitrate 32 kbps umesto 64 kbps: ograničenje veličine (izlaz ne sme biti veći od izvora)");
    EXPECT_TRUE(starts_with(port.lines()[2], "MP3 veličina: ")) << port.lines()[2];
    EXPECT_EQ(test::ffprobe_info(out)["bit_rate"], "32000");

    // At the bitrate wanted there is no such line.
    port.clear();
    ASSERT_EQ(run(wav, out, source, 32, 1).status, STATUS_DONE);
    for (const std::string& line : port.lines()) EXPECT_EQ(line.find("umesto"), std::string::npos) << line;
}

TEST_F(Finalize, WavAndFlacReadBackAs16BitAtTheSourceRate) {
    const fs::path source = dir / "talk.wav";
    test::write_wav(source, test::make_sine(22050, 2, 2.0, 300, 0.3));
    struct Case { const char* format; const char* ext; const char* codec; } cases[] = {
        {"wav", ".wav", "pcm_s16le"}, {"flac", ".flac", "flac"},
    };
    for (const auto& c : cases) {
        port.clear();
        session.selected_format = "";  // the configuration's format then counts
        session.config["selected_format"] = c.format;
        // The output is asked for with an mp3 extension on purpose: the format decides, so
        // `talk_flac.mp3` becomes `talk_flac.flac` and the name asked for must not appear.
        const fs::path out = dir / "out" / (std::string("talk_") + c.format + ".mp3");
        const fs::path expected = fs::path(out).replace_extension(c.ext);
        FileResult r = run(source, out, source, 320, 2);
        ASSERT_EQ(r.status, STATUS_DONE) << r.message;
        EXPECT_TRUE(starts_with(r.message, "Snimljeno: " + expected.string() + " (")) << r.message;
        EXPECT_NE(r.message.find(std::string("format=") + c.format + ")"), std::string::npos) << r.message;
        ASSERT_EQ(port.lines().size(), 4u);
        EXPECT_TRUE(starts_with(port.lines()[0], std::string("Izlaz (") + c.format + ") veličina: ")) << port.lines()[0];
        EXPECT_TRUE(starts_with(port.lines()[1], "Provera izlaza: rms_out=")) << port.lines()[1];
        EXPECT_TRUE(starts_with(port.lines()[2], "Glasnoća izlaza: ")) << port.lines()[2];
        EXPECT_TRUE(starts_with(port.lines()[3], "Provera za audio knjige: ")) << port.lines()[3];
        EXPECT_FALSE(fs::exists(out));
        auto info = test::ffprobe_info(expected);
        EXPECT_EQ(info["codec_name"], c.codec);
        EXPECT_EQ(info["sample_rate"], "22050");
        EXPECT_EQ(info["channels"], "2");
        EXPECT_EQ(info["sample_fmt"], "s16");
        SoundReader back(expected.string());
        // 2 seconds at 22050 Hz are 44100 frames, so nothing was resampled, cut or padded.
        EXPECT_EQ(back.frames(), 44100);
    }
    EXPECT_TRUE(test::folder_names(workspace.path()).empty());
}

TEST_F(Finalize, FinishingPassLeavesModerateAudioAloneAndLimitsLoudAudio) {
    session.selected_format = "wav";
    // An amplitude of 0.5 has to pass through sample for sample; full scale has to come out
    // limited. Both cases use the same paths, so the second run also replaces an existing output.
    struct Case { double amplitude; bool unchanged; } cases[] = {{0.5, true}, {1.0, false}};
    for (const auto& c : cases) {
        const fs::path source = dir / "in.wav", out = dir / "out" / "in.wav";
        test::write_wav(source, test::make_sine(44100, 1, 1.0, 200, c.amplitude));
        ASSERT_EQ(run(source, out, source, std::nullopt, 1).status, STATUS_DONE);
        AudioBuffer before, after;
        ASSERT_TRUE(read_audio(source.string(), before));
        ASSERT_TRUE(read_audio(out.string(), after));
        if (c.unchanged) {
            EXPECT_EQ(after.samples, before.samples);
        } else {
            float peak = 0;
            for (float v : after.samples) peak = std::max(peak, std::fabs(v));
            // The ceiling is 0.96, with one 16-bit step allowed for rounding. The lower bound
            // catches a pass that turns the audio down far too much.
            EXPECT_LE(peak, 0.96f + 1.0f / 32768);
            EXPECT_GT(peak, 0.5f);
        }
    }
}

TEST_F(Finalize, FailuresToWriteEndInAnErrorAndLeaveNoFile) {
    test::TinyDisk disk(dir / "disk", 64 * 1024);
    const fs::path source = dir / "talk.wav";
    // 20 seconds of 16-bit stereo are about 3.5 MB, and at 320 kbps still 800 KB, so no format
    // comes near fitting on the 64 KB volume.
    test::write_wav(source, test::make_sine(44100, 2, 20.0, 300, 0.3));
    // A regular file stands where the first three cases need a folder, so the output cannot be
    // created whatever rights the test runs with.
    std::ofstream(dir / "plain_file") << "x";
    struct Case { const char* format; fs::path out; const char* prefix; } cases[] = {
        {"mp3", dir / "plain_file" / "talk.mp3", "Greška pri enkodiranju MP3: Enkodiranje MP3 nije uspelo ("},
        {"wav", dir / "plain_file" / "talk.mp3", "Greška pri snimanju WAV: "},
        {"flac", dir / "plain_file" / "talk.mp3", "Greška pri snimanju FLAC: "},
        {"mp3", disk.path() / "talk.mp3", "Nema dovoljno slobodnog prostora u "},
        {"wav", disk.path() / "talk.mp3", "Nema dovoljno slobodnog prostora u "},
        {"flac", disk.path() / "talk.mp3", "Nema dovoljno slobodnog prostora u "},
    };
    for (const auto& c : cases) {
        // Without the mount the path is an ordinary folder with plenty of room, and these cases
        // would succeed.
        if (c.out.parent_path() == disk.path() && !disk.mounted()) continue;
        session.selected_format = c.format;
        FileResult r = run(source, c.out, source, 320, 2);
        EXPECT_EQ(r.status, STATUS_ERROR) << c.format;
        EXPECT_TRUE(starts_with(r.message, c.prefix)) << r.message;
        // One line: the report quotes it after the file's name.
        EXPECT_EQ(r.message.find('\n'), std::string::npos) << r.message;
        if (disk.mounted()) {
            EXPECT_TRUE(test::folder_names(disk.path()).empty()) << c.format;
        }
    }
    EXPECT_TRUE(test::folder_names(workspace.path()).empty());
}

// ---- a volume that fills up ---------------------------------------------------

AudioBuffer noise_buffer(int rate, int channels, double seconds, double amplitude) {
    AudioBuffer a;
    a.sample_rate = rate;
    a.channels = channels;
    // The fixed seed gives the same samples on each run. Noise hardly compresses, so a FLAC of it
    // stays large as well, where a sine would shrink.
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    a.samples.resize(static_cast<std::size_t>(seconds * rate) * channels);
    for (auto& v : a.samples) v = d(gen);
    return a;
}

// Gives an MP3 a title and a cover picture of `bytes`.
void add_cover(const fs::path& mp3, std::size_t bytes) {
    TagLib::MPEG::File file(mp3.c_str());
    // The argument makes the library create the ID3v2 tag when the file has none, so the pointer
    // can be used at once.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    tag->setTitle("Book");
    // Allocated with `new` and not deleted here, because `addFrame` hands it to the tag. The
    // picture's bytes are only filler, since its size is what matters.
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType("image/jpeg");
    picture->setPicture(TagLib::ByteVector(static_cast<unsigned int>(bytes), 'p'));
    tag->addFrame(picture);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
}

// The audio fits, its tag does not: the file fails, and neither a cut-off
// MP3 nor a staged one stays on the volume.
TEST_F(Finalize, TagThatDoesNotFitFailsTheFileAndLeavesNothing) {
    test::TinyDisk disk(dir / "disk", 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path wav = dir / "talk.wav", source = dir / "book.mp3";
    test::write_wav(wav, test::make_sine(44100, 1, 20.0, 300, 0.3));  // 160 KB at 64 kbps
    Mp3EncodeOptions options;
    options.bitrate = 64;
    options.force_mono = true;
    encode_wav_to_mp3_chunked(wav.string(), source.string(), options);
    // The audio takes about 156 KB and the cover 400 KB: each fits on the 512 KB volume, but not
    // both. The failure therefore comes from the tag.
    add_cover(source, 400 * 1024);

    FileResult r = run(wav, disk.path() / "book.mp3", source, 64, 1);
    EXPECT_EQ(r.status, STATUS_ERROR) << r.message;
    EXPECT_TRUE(starts_with(r.message, "Nema dovoljno slobodnog prostora u " + disk.path().string() +
                                           ": potrebno je oko "))
        << r.message;
    EXPECT_TRUE(test::folder_names(disk.path()).empty());
    EXPECT_FALSE(port.logged("ID3 tagovi kopirani za book.mp3"));
}

// Gives a FLAC a front cover of `bytes`.
void add_flac_cover(const fs::path& flac, std::size_t bytes) {
    TagLib::FLAC::File file(flac.c_str());
    // `addPicture` takes ownership of this object, so it is not deleted here.
    auto* picture = new TagLib::FLAC::Picture;
    picture->setMimeType("image/jpeg");
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setData(TagLib::ByteVector(static_cast<unsigned int>(bytes), 'p'));
    file.addPicture(picture);
    ASSERT_TRUE(file.save());
}

// The cover of a FLAC source does not fit beside the audio. The tag library
// does not report its failed writes, but the output read back is not whole:
// the file fails and nothing stays on the volume.
TEST_F(Finalize, CoverThatDoesNotFitFailsTheFileAndLeavesNothing) {
    test::TinyDisk disk(dir / "disk", 512 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path wav = dir / "talk.wav", source = dir / "book.flac";
    test::write_wav(wav, test::make_sine(44100, 1, 5.0, 300, 0.3));
    ASSERT_TRUE(test::make_tagged_source(source));
    // 480 KB of cover leave 32 KB of the volume, while 5 seconds at 64 kbps need about 39 KB.
    add_flac_cover(source, 480 * 1024);
    for (const char* format : {"mp3", "flac"}) {
        session.selected_format = format;
        FileResult r = run(wav, disk.path() / "book.mp3", source, 64, 1);
        EXPECT_EQ(r.status, STATUS_ERROR) << format << ": " << r.message;
        EXPECT_EQ(test::folder_names(disk.path()), std::vector<std::string>{}) << format;
        // The port is not cleared between the formats, so in the second round this covers the
        // lines of both runs.
        EXPECT_FALSE(port.logged("Oznake, omot i poglavlja preneti za book.flac")) << format;
    }
}

// A new output that does not fit leaves the one an earlier run made as it was.
TEST_F(Finalize, FailedReencodeKeepsThePreviousOutput) {
    test::TinyDisk disk(dir / "disk", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path source = dir / "talk.wav";
    test::write_wav(source, noise_buffer(44100, 2, 20.0, 0.3));
    // The earlier output is 100 KB of one letter, not audio: only its bytes are compared
    // afterwards. It leaves 156 KB free, while the new MP3 at 320 kbps needs about 800 KB.
    const std::string previous(100 * 1024, 'm');
    for (const char* format : {"mp3", "wav", "flac"}) {
        const fs::path out = disk.path() / (std::string("talk.") + format);
        std::ofstream(out, std::ios::binary) << previous;
        session.selected_format = format;
        FileResult r = run(source, out, source, 320, 2);
        EXPECT_EQ(r.status, STATUS_ERROR) << format << ": " << r.message;
        std::ifstream in(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), previous) << format;
        // The old file has to be the only one, so no half-written new output may stay beside it
        // under another name.
        EXPECT_EQ(test::folder_names(disk.path()), std::vector<std::string>{out.filename().string()}) << format;
        // Each format has its own file name, so the old file has to go before the next round, or
        // the listing would show two and less space would be free.
        fs::remove(out);
    }
}

// A workspace too small for the finishing pass fails the file and names
// the workspace: no output leaves without its limiter.
TEST_F(Finalize, WorkspaceTooSmallForTheFinishingPassFailsTheFile) {
    test::TinyDisk disk(dir / "work", 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    // Replaces the folder set in `SetUp`; `TearDown` resets it. The output's own folder has room,
    // so only the workspace can run out, with 3.5 MB of audio against 256 KB.
    set_temp_dir(disk.path());
    const fs::path source = dir / "talk.wav", out = dir / "out" / "talk.mp3";
    test::write_wav(source, test::make_sine(44100, 2, 20.0, 300, 0.3));
    FileResult r = run(source, out, source, 128, 2);
    EXPECT_EQ(r.status, STATUS_ERROR) << r.message;
    EXPECT_TRUE(starts_with(r.message, "Nema dovoljno slobodnog prostora u " + disk.path().string() + ": "))
        << r.message;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(test::folder_names(disk.path()).empty());
}

// A process killed in the middle of writing leaves nothing under the final
// name, so no later run takes a cut-off file for a finished one.
TEST(InterruptedWrite, LeavesNoFileUnderTheFinalName) {
    ScratchDir dir;
    const fs::path wav = dir / "long.wav", out = dir / "out" / "long.mp3";
    fs::create_directories(out.parent_path());
    // Two minutes of audio keep the encoder busy long enough to be caught while writing.
    test::write_wav(wav, test::make_sine(44100, 2, 120.0, 300, 0.3));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child has to leave through `_exit`, also after an exception. Returning from here would
    // run the rest of the test a second time and delete the scratch folder the parent still uses.
    if (child == 0) {
        Mp3EncodeOptions options;
        options.bitrate = 128;
        options.force_mono = true;
        try {
            encode_wav_to_mp3_chunked(wav.string(), out.string(), options);
        } catch (...) {
        }
        ::_exit(0);
    }
    // Wait until the encoding has begun writing, then end the process at once.
    bool writing = false;
    // Waits up to 500 times 5 ms, about 2.5 seconds, and then gives up, so an encoder that never
    // writes fails the test instead of hanging it.
    for (int i = 0; i < 500 && !writing; ++i) {
        // Looks at every name in the folder, because the growing file may have a temporary one.
        // Over 10000 bytes the encoding is clearly under way.
        for (const auto& name : test::folder_names(out.parent_path()))
            if (fs::file_size(out.parent_path() / name) > 10000) writing = true;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGKILL);
    // The child is waited for before the assertions, which may leave the test early, so that no
    // process is left behind.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(writing);
    // A child that ended by itself was not killed while writing, and the check below would prove
    // nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the encoding finished before it could be interrupted";
    // Only the final name is checked. A killed process cannot tidy up, so a leftover under another
    // name is allowed.
    EXPECT_FALSE(fs::exists(out));
}

// The free-space check's estimate of a coded output follows its bitrate:
// never less than what the encoder writes (twice for an MP3, whose kept
// encoding and next attempt meet), and an M4B not several times more.
TEST_F(Finalize, SpaceEstimateOfACodedOutputFollowsItsBitrate) {
    const fs::path wav = dir / "noise.wav";
    const AudioBuffer audio = noise_buffer(44100, 2, 30.0, 0.3);
    test::write_wav(wav, audio);
    struct Case {
        const char* format;
        // How many times the output has to fit at once, multiplied into both bounds below.
        int copies;
    } cases[] = {{"mp3", 2}, {"m4b", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const fs::path out = dir / (std::string("coded.") + c.format);
        if (std::string(c.format) == "mp3") {
            Mp3EncodeOptions options;
            options.bitrate = 64;
            encode_wav_to_mp3_chunked(wav.string(), out.string(), options);
        } else {
            M4bEncodeOptions options;
            options.bitrate = 64;
            // An empty string means success here; otherwise the text is shown as the failure.
            ASSERT_EQ(encode_wav_to_m4b(wav.string(), out.string(), options), "");
        }
        const auto written = fs::file_size(out);
        const auto need = space_needs(static_cast<std::int64_t>(audio.frames()), 2, 44100, c.format, 64, 0).output;
        EXPECT_GE(need, c.copies * written);
        // The upper bound is a quarter more than was written plus 1 MB, for each copy. 30 seconds
        // at 64 kbps are about 240000 bytes, so an MP3 needs at least 480000 and may be given at
        // most about 2.7 million.
        EXPECT_LE(need, c.copies * (written * 5 / 4 + 1048576));
    }
}

}  // namespace
}  // namespace zv
