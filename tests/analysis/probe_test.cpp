// The source probes: ffprobe's command line and output, and the whole-file RMS.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "analysis/source_probes.h"
#include "analysis_fixture.h"
#include "encode/mp3_attempts.h"
#include "platform/file_ops.h"

namespace zv {
namespace {

TEST(ProbeParsing, Bitrate) {
    // output is the raw text of the tool. An empty kbps means that no bitrate could be read, which
    // differs from a low one.
    struct Case { const char* output; std::optional<int> kbps; };
    // Bits are divided by 1000, cut to a whole number and kept within 32 to 320: 127999.9 gives
    // 127, 20000 gives 20 and is raised to 32. 1e300 must be capped before it becomes an int.
    // Infinity, NaN, trailing letters and a second number are rejected.
    const Case cases[] = {
        {"128000\n", 128},        {"127999.9\n", 127},     {"20000", 32},         {"1411200\n", 320},
        {"  96000  \r\n", 96},    {"+64000", 64},          {"-5", 32},            {"1e5", 100},
        {"320999", 320},          {"N/A\n", std::nullopt}, {"", std::nullopt},    {" \n", std::nullopt},
        {"inf", std::nullopt},    {"nan", std::nullopt},   {"12ab", std::nullopt}, {"128000\n128000\n", std::nullopt},
        {"\xff\xfe", std::nullopt}, {"1e300", 320},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_bitrate_kbps(c.output), c.kbps) << '"' << c.output << '"';
}

TEST(ProbeParsing, Channels) {
    // There is no "unknown" here: text that can't be read counts as one channel.
    struct Case { const char* output; int channels; };
    // Results are held to 1 or 2, so six channels count as two. Unlike the bitrate, "2.0" is not
    // accepted and gives 1. Numbers too long for an integer still go by their sign.
    const Case cases[] = {
        {"2\n", 2}, {"6\n", 2}, {"1\n", 1}, {" 2 \n", 2}, {"+2", 2}, {"0", 1}, {"-3", 1}, {"2.0", 1},
        {"", 1},    {"N/A", 1}, {"\xff", 1}, {"99999999999999999999999", 2}, {"-99999999999999999999999", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_channel_count(c.output), c.channels) << '"' << c.output << '"';
}

TEST(ProbeCommand, ExactArgumentsWithRelativePathsMadeSafe) {
    // The arguments form a list rather than a command line, so the spaces and the semicolon in the
    // path stay part of one argument.
    const std::vector<std::string> expected = {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "stream=bit_rate", "-of", "default=noprint_wrappers=1:nokey=1",
                                               "/books/Ch 1; rm -rf ~.mp3"};
    EXPECT_EQ(ffprobe_stream_entry_command("bit_rate", "/books/Ch 1; rm -rf ~.mp3"), expected);
    // Index 6 is the value after -show_entries.
    EXPECT_EQ(ffprobe_stream_entry_command("channels", "-i.mp3")[6], "stream=channels");
    // Without the "./" a leading dash would be taken for an option.
    EXPECT_EQ(ffprobe_stream_entry_command("channels", "-i.mp3").back(), "./-i.mp3");
    // ffprobe would read "concat:" as a protocol and the rest as a list of inputs. The prefix
    // makes it a plain file name.
    EXPECT_EQ(ffprobe_stream_entry_command("channels", "concat:a.mp3|b.mp3").back(), "./concat:a.mp3|b.mp3");
#ifdef _WIN32
    // A drive's path is whole as it is; "./C:\…" would name no file at all.
    EXPECT_EQ(ffprobe_stream_entry_command("channels", "C:\\Knjige\\a.mp3").back(), "C:\\Knjige\\a.mp3");
    EXPECT_EQ(ffprobe_stream_entry_command("channels", "\\\\server\\share\\a.mp3").back(), "\\\\server\\share\\a.mp3");
#else
    // Elsewhere a drive letter has no meaning: this is a relative name, and its "C:" could pass
    // for a protocol.
    EXPECT_EQ(ffprobe_stream_entry_command("channels", "C:\\Knjige\\a.mp3").back(), "./C:\\Knjige\\a.mp3");
#endif
}

class Probes : public test::AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        // Skipping in SetUp keeps the test body from running at all.
        if (!find_program("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    }
    /// A WAV of `channels` channels through sox-free means: our own writer.
    std::string wav(const std::string& name, int channels) {
        std::string path = file(name);
        test::write_wav(path, test::make_sine(44100, channels, 1.0, 440.0, 0.3));
        return path;
    }
};

TEST_F(Probes, RealFiles) {
    // The stereo file has 44100 x 16 x 2 = 1411.2 kbit/s, well over the cap.
    std::string stereo = wav("stereo.wav", 2), mono = wav("mono.wav", 1), six = wav("six.wav", 6);
    EXPECT_EQ(get_source_bitrate(stereo), 320);  // 1411.2 kbit/s, capped
    EXPECT_EQ(get_source_channels(stereo), 2);
    EXPECT_EQ(get_source_channels(mono), 1);
    EXPECT_EQ(get_source_channels(six), 2);

    std::string mp3 = file("cbr.mp3");
    auto lame = run_process({"lame", "--quiet", "-b", "128", mono, mp3}, StdoutMode::Discard);
    // The MP3 checks depend on lame, so they are left out when it can't be started or fails.
    if (lame.started && lame.exit_code == 0) {
        EXPECT_EQ(get_source_bitrate(mp3), 128);
        EXPECT_EQ(get_source_channels(mp3), 1);
    }

    // Streams that state no bitrate: FLAC is rated as its PCM, as a WAV is;
    // Opus by its container's mean.
    std::string flac = file("stereo.flac"), opus = file("mono.opus");
    ASSERT_EQ(run_process({"ffmpeg", "-v", "error", "-i", stereo, flac}, StdoutMode::Discard).exit_code, 0);
    ASSERT_EQ(run_process({"ffmpeg", "-v", "error", "-i", mono, "-c:a", "libopus", "-b:a", "64k", opus},
                          StdoutMode::Discard).exit_code, 0);
    EXPECT_EQ(get_source_bitrate(flac), 320);
    // Opus varies its rate and the container adds its own bytes, so the mean is only near 64. A
    // missing bitrate becomes 0 and fails the check.
    EXPECT_NEAR(get_source_bitrate(opus).value_or(0), 64, 12);
    EXPECT_EQ(get_source_channels(flac), 2);

    // No audio stream: empty output, so no bitrate and one channel.
    std::string png = file("cover.png");
    // Generates a small picture with no sound, which ffprobe can open but finds no audio stream
    // in.
    auto ffmpeg = run_process({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=16x16",
                               "-frames:v", "1", png}, StdoutMode::Discard);
    if (ffmpeg.started && ffmpeg.exit_code == 0) {
        EXPECT_EQ(get_source_bitrate(png), std::nullopt);
        EXPECT_EQ(get_source_channels(png), 1);
    }
    // Not a media file at all: ffprobe fails.
    std::ofstream(file("notes.mp3")) << "chapter list\n";
    EXPECT_EQ(get_source_bitrate(file("notes.mp3")), std::nullopt);
    EXPECT_EQ(get_source_channels(file("notes.mp3")), 1);
}

TEST_F(Probes, RelativePathStartingWithADash) {
    wav("-stereo.wav", 2);
    auto cwd = fs::current_path();
    // The dash must be the first character of the path itself, which an absolute path would hide,
    // so the test moves into the folder.
    fs::current_path(dir_.path());
    auto channels = get_source_channels("-stereo.wav");
    // Restored before the check, as the working directory belongs to the whole process and later
    // tests share it.
    fs::current_path(cwd);
    EXPECT_EQ(channels, 2);
}

// Most Windows machines have no ffprobe: the probes then read the file
// themselves, so a stereo recording stays stereo and its encoding keeps
// its bitrate.
class ProbesWithoutFfprobe : public test::AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        // Copied into a string, because the pointer from getenv may not survive the change of
        // PATH. A missing PATH is kept as empty text.
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The test's own folder contains no ffprobe, so the search finds none even on a machine
        // that has it.
        test::set_environment("PATH", path_text(dir_.path()));
        ASSERT_FALSE(find_program("ffprobe"));
    }
    void TearDown() override {
        // gtest calls TearDown even after a fatal failure in SetUp, so the old PATH comes back in
        // that case too.
        test::set_environment("PATH", saved_path_);
        AnalysisTest::TearDown();
    }
    std::string wav(const std::string& name, int rate, int channels) {
        std::string path = file(name);
        test::write_wav(to_path(path), test::make_sine(rate, channels, 1.0, 440.0, 0.3));
        return path;
    }
    // Encodes inside the process, so it works with the changed PATH. wav_path must exist already,
    // since its frame count goes to the encoder.
    std::string mp3(const std::string& name, const std::string& wav_path, int kbps, int channels) {
        std::string path = file(name);
        std::ofstream(to_path(path)).flush();  // the encoder writes into a file made beforehand
        SoundReader reader(wav_path);
        // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
        EXPECT_TRUE(_encode_once_lame({wav_path, reader.frames()}, path, kbps, channels).ok);
        return path;
    }

private:
    std::string saved_path_;
};

TEST_F(ProbesWithoutFfprobe, ChannelsAndBitrateReadInProcess) {
    const std::string stereo = wav("stereo.wav", 44100, 2), mono = wav("mono.wav", 8000, 1),
                      six = wav("six.wav", 44100, 6);
    struct Case { std::string path; std::optional<int> kbps; int channels; };
    // The MP3 files are encoded while this table is being filled, from the WAV files made above.
    // The six-channel file comes to 4233.6 kbit/s and is capped like the stereo one.
    const Case cases[] = {
        {stereo, 320, 2},  // 1411.2 kbit/s, capped
        {mono, 128, 1},    // 8000 Hz x 16 bits
        {six, 320, 2},
        {mp3("stereo.mp3", stereo, 128, 2), 128, 2},
        {mp3("mono.mp3", stereo, 64, 1), 64, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_source_bitrate(c.path), c.kbps) << c.path;
        EXPECT_EQ(get_source_channels(c.path), c.channels) << c.path;
    }
    // Not a sound file: nothing to read.
    std::ofstream(to_path(file("notes.mp3"))) << "chapter list\n";
    EXPECT_EQ(get_source_bitrate(file("notes.mp3")), std::nullopt);
    EXPECT_EQ(get_source_channels(file("notes.mp3")), 1);
}

class StreamRms : public test::AnalysisTest {};

TEST_F(StreamRms, MonoMixOfTheWholeFile) {
    // Left 0.4, right 0.2 of one sine: the mix is 0.3 of it, RMS 0.3 / sqrt 2.
    AudioBuffer st = test::make_sine(8000, 2, 10.0, 250.0, 0.4);
    for (std::size_t f = 0; f < st.frames(); ++f) st.at(f, 1) = st.at(f, 0) / 2;
    test::write_wav(file("st.wav"), st);
    // The block size decides how much is read at a time and must not change the result, down to a
    // block of 1.
    for (std::size_t block : {std::size_t{65536}, std::size_t{1000}, std::size_t{1}}) {
        auto [rms, rate] = compute_rms_stream(file("st.wav"), block);
        // 250 Hz for 10 seconds is 2500 whole periods, so the RMS is the amplitude over the root
        // of two, about 0.2121. The tolerance leaves room for the rounding of stored samples.
        EXPECT_NEAR(rms, 0.3 / std::sqrt(2.0), 1e-4) << block;
        EXPECT_EQ(rate, 8000);
    }
}

TEST_F(StreamRms, EmptyAndUnreadableFiles) {
    SoundWriter w;
    ASSERT_TRUE(w.open(file("empty.wav"), 22050, 1));
    // Nothing is written between open and close, so the file is a valid WAV with a header and no
    // frames.
    w.close();
    auto empty = compute_rms_stream(file("empty.wav"));
    // With no frames there is no mean to take, so the RMS is 0, while the rate still comes from
    // the header.
    EXPECT_EQ(empty.first, 0.0);
    EXPECT_EQ(empty.second, 22050);
    std::ofstream(file("text.wav")) << "no audio";
    auto bad = compute_rms_stream(file("text.wav"));
    EXPECT_EQ(bad.first, 0.0);
    // The RMS is 0 here as well, so the missing rate is what tells an unreadable file from an
    // empty one.
    EXPECT_EQ(bad.second, std::nullopt);
    EXPECT_EQ(compute_rms_stream(file("missing.wav")).second, std::nullopt);
}

}  // namespace
}  // namespace zv
