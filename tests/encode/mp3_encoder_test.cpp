/*
 * Tests the MP3 encoder from its rules outward: first the bitrate choice, size check, sample
 * conversion and command line on their own, then whole encodings. The stepping tests feed tables
 * of made-up attempts to the steppers and compare the order of bitrates tried as well as the one
 * kept. The Encoder tests run once per backend, each generating a WAV in a scratch folder,
 * encoding it, then probing the result and listing the folder for leftovers. The ForecastEncoding
 * tests tie both halves together, holding LAME's forecast choice against real stepping. The forced
 * backend and the PATH variable are shared by the whole process, so tests that change them put
 * them back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "dsp/block_stream.h"
#include "encode/bitrate_stepping.h"
#include "encode/lame_layout.h"
#include "encode/mp3_attempts.h"
#include "encode/mp3_encoder.h"
#include "encode_support.h"
#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/mp3_frames.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// The fixed default seed gives the same samples on every run. Noise is hard to compress, and a
// bound on its amplitude keeps the samples away from clipping.
AudioBuffer noise(int rate, int channels, double seconds, double amplitude, unsigned seed = 7) {
    AudioBuffer a;
    a.sample_rate = rate;
    a.channels = channels;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    // The cast ends before the multiplication by the channels, so a fractional length is cut to
    // whole frames and the buffer holds complete sets of channel samples.
    a.samples.resize(static_cast<std::size_t>(seconds * rate) * channels);
    for (auto& s : a.samples) s = d(gen);
    return a;
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete when the caller goes on. Existing content is replaced.
void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Turns the outcome into text that a test can compare: the message of an Mp3EncodeError, or an
// empty string on success. Exceptions of unrelated types pass through and fail the calling test.
std::string encode_error(const fs::path& wav, const fs::path& mp3, const Mp3EncodeOptions& options) {
    try {
        encode_wav_to_mp3_chunked(wav.string(), mp3.string(), options);
    } catch (const Mp3EncodeError& e) {
        return e.what();
    }
    return "";
}

// ---- the bitrate rules -------------------------------------------------------

TEST(StartBitrate, CapsAtMaximumThenRaisesToMinimum) {
    // The order matters when the limits contradict each other: 200 with maximum 64 and minimum 128
    // is first cut to 64, then raised to 128, so the minimum wins. A fraction is cut off, not
    // rounded: 127.9 gives 127.
    struct Case { double wanted; int max, min, expected; } cases[] = {
        {128, 96, 32, 96}, {20, 320, 32, 32}, {200, 64, 128, 128}, {127.9, 320, 32, 127}, {320, 320, 32, 320},
    };
    for (const auto& c : cases) EXPECT_EQ(_start_bitrate(c.wanted, c.max, c.min), c.expected) << c.wanted;
}

TEST(BitrateStepping, AttemptsComeInTheOrderOfEachBranch) {
    using Behaviour = std::function<AttemptResult(int)>;
    // A failure carries its bitrate in the message, so first_error shows which attempt it came
    // from: "fail 128" must survive the later failures down to 32.
    auto always = [](bool ok, std::int64_t size) -> Behaviour {
        // Captured by value, because the parameters are gone by the time the returned function is
        // called.
        return [=](int br) { return ok ? AttemptResult{true, size, {}} : AttemptResult{false, 0, "fail " + std::to_string(br)}; };
    };
    // Size grows with the bitrate: 100 bytes per kbps.
    Behaviour sized = [](int br) { return AttemptResult{true, br * 100, {}}; };
    // The attempts column is the exact sequence expected. A step is 16 kbps and a size equal to
    // the limit fits: with 9600 the sizes 12800 and 11200 are refused and 9600 at 96 kbps is kept.
    // From 40 the next step would be 24, under the minimum, so stepping ends. When the first
    // attempt fails, a last try at the minimum follows the steps, hence the second 32. In the
    // overhead case 9400 plus the allowance of 250 is 9650, which lets 9600 through but not 11200.
    struct Case {
        const char* name;
        int start, min;
        std::optional<std::int64_t> limit;
        Behaviour attempt;
        std::vector<int> attempts;
        bool ok;
        int kept;
        std::string first_error;
    } cases[] = {
        {"no limit: one attempt", 128, 32, std::nullopt, sized, {128}, true, 128, ""},
        {"fits at once", 128, 32, 12800, sized, {128}, true, 128, ""},
        {"steps until it fits", 128, 32, 9600, sized, {128, 112, 96}, true, 96, ""},
        {"even 32 is too large", 128, 32, 10, sized, {128, 112, 96, 80, 64, 48, 32}, true, 32, ""},
        {"no step possible from 40", 40, 32, 10, sized, {40}, true, 40, ""},
        {"failed step keeps the one before", 128, 32, 10,
         [](int br) { return br == 96 ? AttemptResult{false, 0, "x"} : AttemptResult{true, br * 100, {}}; },
         {128, 112, 96}, true, 112, ""},
        {"all fail", 128, 32, std::nullopt, always(false, 0), {128, 112, 96, 80, 64, 48, 32, 32}, false, 0, "fail 128"},
        {"first fails, retries from 100", 100, 32, std::nullopt, always(false, 0), {100, 84, 68, 52, 36, 32}, false, 0,
         "fail 100"},
        {"first fails, next succeeds", 128, 32, std::nullopt,
         [](int br) { return br == 128 ? AttemptResult{false, 0, "e128"} : AttemptResult{true, 5000, {}}; }, {128, 112},
         true, 112, "e128"},
        {"first fails, too large ones move on, last resort kept", 128, 32, 10,
         [](int br) { return br == 128 ? AttemptResult{false, 0, "e128"} : AttemptResult{true, br * 100, {}}; },
         {128, 112, 96, 80, 64, 48, 32, 32}, true, 32, "e128"},
        {"minimum above the start", 32, 32, std::nullopt, always(false, 0), {32, 32}, false, 0, "fail 32"},
        {"the encoder's fixed overhead is let through", 128, 32, 9400,
         [](int br) { return AttemptResult{true, br * 100, {}, 250}; }, {128, 112, 96}, true, 96, ""},
    };
    for (const auto& c : cases) {
        std::vector<int> seen;
        // The bitrate is noted before the attempt runs, so failed attempts count in the sequence
        // too.
        auto outcome = step_bitrates(c.start, c.min, c.limit, [&](int br) {
            seen.push_back(br);
            return c.attempt(br);
        });
        EXPECT_EQ(seen, c.attempts) << c.name;
        EXPECT_EQ(outcome.ok, c.ok) << c.name;
        // With no encoding kept there is no meaningful bitrate to compare; the zero in those rows
        // is filler.
        if (c.ok) {
            EXPECT_EQ(outcome.kept_bitrate, c.kept) << c.name;
        }
        EXPECT_EQ(outcome.first_error, c.first_error) << c.name;
    }
}

// Forecast stepping: the same choice as stepping on real attempts, with one
// real attempt when the forecast is right and the ordinary stepping where it
// is not.
TEST(ForecastStepping, EncodesOnceWhenRightAndStepsOnWhenWrong) {
    using Behaviour = std::function<AttemptResult(int)>;
    // 100 bytes per kbps, 50 bytes of allowance.
    Behaviour sized = [](int br) { return AttemptResult{true, br * 100, {}, 50}; };
    // Makes a real encoder that disagrees with the forecast at one bitrate by the given number of
    // bytes and matches it elsewhere.
    auto off_by = [](int kbps, std::int64_t bytes) -> Behaviour {
        return [=](int br) { return AttemptResult{true, br * 100 + (br == kbps ? bytes : 0), {}, 50}; };
    };
    // The limit of 9600 plus the allowance of 50 admits 9650 bytes, so the forecast picks 96. A
    // real size of 9700 there is too large and stepping goes on to 80. A real size of 9599 fits,
    // yet it shows the forecast to be wrong, so its verdict on 128 and 112 no longer counts and
    // stepping restarts at the top.
    struct Case {
        const char* name;
        int start;
        std::optional<std::int64_t> limit;
        Behaviour forecast, real;
        std::vector<int> attempts;
    } cases[] = {
        {"no limit: the start, once", 128, std::nullopt, sized, sized, {128}},
        {"fits at the start", 128, 12800, sized, sized, {128}},
        {"right forecast: one encoding", 128, 9600, sized, sized, {96}},
        {"right forecast, nothing fits: the minimum once", 128, 10, sized, sized, {32}},
        {"real one larger than forecast: steps on from there", 128, 9600, sized, off_by(96, 100), {96, 80}},
        {"real one smaller, still fits: the ordinary stepping", 128, 9600, sized, off_by(96, -1), {96, 128, 112, 96}},
        {"real one fails: the ordinary stepping", 128, 9600, sized,
         [](int br) { return br == 96 ? AttemptResult{false, 0, "x"} : AttemptResult{true, br * 100, {}, 50}; },
         {96, 128, 112, 96}},
        {"forecast fails at the start: the ordinary stepping", 128, 9600, [](int) { return AttemptResult{false, 0, "f"}; },
         sized, {128, 112, 96}},
    };
    for (const auto& c : cases) {
        std::vector<int> seen;
        auto real = [&](int br) {
            seen.push_back(br);
            return c.real(br);
        };
        auto outcome = step_bitrates_forecast(c.start, 32, c.limit, c.forecast, real);
        EXPECT_EQ(seen, c.attempts) << c.name;
        // The reference run uses the behaviour directly, not the recording wrapper, so it adds
        // nothing to the list of attempts. Comparing first_error matters where the early try at 96
        // or the forecast itself fails: ordinary stepping succeeds at 128 at first, so neither "x"
        // nor "f" may show up in the outcome.
        auto full = step_bitrates(c.start, 32, c.limit, c.real);
        EXPECT_EQ(outcome.ok, full.ok) << c.name;
        EXPECT_EQ(outcome.kept_bitrate, full.kept_bitrate) << c.name;
        EXPECT_EQ(outcome.first_error, full.first_error) << c.name;
    }
}

TEST(SuspiciousSize, BoundIsOnePercentOfPcmAndAtLeast800Bytes) {
    ScratchDir dir;
    // A size must exceed the bound, not just reach it. The PCM size counts two bytes per sample
    // and channel: 44100 stereo frames are 176400 bytes, so 1764 is refused and 1765 accepted. For
    // 4410 mono frames one percent would be 88 bytes, and the floor of 800 takes over.
    struct Case { std::int64_t frames; int channels; std::size_t size; bool ok; } cases[] = {
        {44100, 1, 882, false}, {44100, 1, 883, true},   // one second, mono: bound 882
        {4410, 1, 800, false},  {4410, 1, 801, true},    // a tenth of a second: bound 800
        {44100, 2, 1764, false}, {44100, 2, 1765, true},
    };
    for (const auto& c : cases) {
        fs::path f = dir / "x.mp3";
        write_bytes(f, std::string(c.size, 'x'));
        auto [ok, size] = mp3_size_ok(f.string(), c.frames, c.channels);
        EXPECT_EQ(ok, c.ok) << c.size;
        // The true size is returned for a refused file as well, not just for an accepted one.
        EXPECT_EQ(size, static_cast<std::int64_t>(c.size));
    }
    // A file that does not exist counts as a refused size of zero and raises no exception.
    auto missing = mp3_size_ok((dir / "none.mp3").string(), 10, 1);
    EXPECT_FALSE(missing.first);
    EXPECT_EQ(missing.second, 0);
}

TEST(PcmBlock, AdaptsChannelsClipsAndCutsTowardZero) {
    std::vector<short> out;
    // The scale is 32767: 0.5 becomes 16383.5 and is cut to 16383, where rounding would give
    // 16384. Values beyond full scale clip symmetrically, so -1.5 gives -32767 and not -32768. The
    // last value scales to about 0.66 and is cut to 0.
    const float mono[] = {0.5f, -0.5f, 1.5f, -1.5f, 1.0f, 0.00002f};
    _block_to_pcm16(mono, 6, 1, 1, out);
    EXPECT_EQ(out, (std::vector<short>{16383, -16383, 32767, -32767, 32767, 0}));

    // The output vector is reused between calls and must hold just the new block: four samples
    // here after six before.
    _block_to_pcm16(mono, 2, 1, 2, out);  // one channel serves both
    EXPECT_EQ(out, (std::vector<short>{16383, 16383, -16383, -16383}));

    // The means are 0.5 and -0.5, so both signs are checked for cutting toward zero after the mix.
    const float stereo[] = {1.0f, 0.0f, -0.25f, -0.75f};
    _block_to_pcm16(stereo, 2, 2, 1, out);  // the mean of the channels
    EXPECT_EQ(out, (std::vector<short>{16383, -16383}));

    // The loud third and fourth channels would show up at once if they were mixed in; 0.1 and 0.2
    // alone scale to 3276.7 and 6553.4.
    const float four[] = {0.1f, 0.2f, 0.9f, 0.9f};
    _block_to_pcm16(four, 1, 4, 2, out);  // extra channels dropped
    EXPECT_EQ(out, (std::vector<short>{3276, 6553}));
}

TEST(FfmpegCommand, IsExactlyTheFixedArgumentList) {
    // Rooted names, as the system spells them (on Windows with the current drive).
    const std::string in = path_text(fs::absolute(to_path("/w/in.wav")));
    const std::string out = path_text(fs::absolute(to_path("/o/out.mp3")));
    EXPECT_EQ(_ffmpeg_arguments("/w/in.wav", "/o/out.mp3", 96, 1, std::nullopt),
              (std::vector<std::string>{"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-i", in, "-b:a", "96k",
                                        "-ac", "1", out}));
    // The sample rate option appears when a rate is given and is left out entirely otherwise, as
    // in the call above.
    EXPECT_EQ(_ffmpeg_arguments("/w/in.wav", "/o/out.mp3", 128, 2, 22050),
              (std::vector<std::string>{"ffmpeg", "-y", "-hide_banner", "-loglevel", "error", "-i", in, "-b:a", "128k",
                                        "-ac", "2", "-ar", "22050", out}));
    // A name the tool could take for an option or a protocol is made absolute.
    auto argv = _ffmpeg_arguments("-in.wav", "http:out.mp3", 64, 1, std::nullopt);
    // Index 6 is the argument right after "-i"; the output name is the last argument.
    EXPECT_EQ(argv[6], (fs::current_path() / "-in.wav").string());
    EXPECT_EQ(argv.back(), (fs::current_path() / "http:out.mp3").string());
}

// ---- real encodings, with LAME and with the ffmpeg tool ----------------------

class Encoder : public testing::TestWithParam<Mp3Backend> {
protected:
    // The forced backend outlives the test object, so TearDown has to clear it. GoogleTest runs
    // TearDown even when an ASSERT ends the test body early.
    void SetUp() override { force_mp3_backend(GetParam()); }
    void TearDown() override { force_mp3_backend(std::nullopt); }
    ScratchDir dir;
};

// GoogleTest accepts letters, digits and underscores in these names and needs each one to be
// unique within the suite.
std::string backend_name(const testing::TestParamInfo<Mp3Backend>& info) {
    return info.param == Mp3Backend::Lame ? "Lame" : "Command";
}

// Each TEST_P below therefore runs twice, and a failure names the backend in its suffix.
INSTANTIATE_TEST_SUITE_P(Backends, Encoder, testing::Values(Mp3Backend::Lame, Mp3Backend::Command), backend_name);

TEST_P(Encoder, WritesTheRequestedBitrateChannelsAndDuration) {
    // The third row mixes two channels down to one. Rates are compared as the text the probe
    // prints, in bits per second.
    struct Case { int channels; bool force_mono; double bitrate; const char* expect_channels; const char* expect_rate; } cases[] = {
        {1, true, 96, "1", "96000"},
        {2, false, 128, "2", "128000"},
        {2, true, 64, "1", "64000"},
    };
    for (const auto& c : cases) {
        fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
        test::write_wav(wav, test::make_sine(44100, c.channels, 3.0, 440, 0.4));
        Mp3EncodeOptions options;
        options.bitrate = c.bitrate;
        options.force_mono = c.force_mono;
        ASSERT_EQ(encode_error(wav, mp3, options), "");
        auto info = test::ffprobe_info(mp3);
        EXPECT_EQ(info["codec_name"], "mp3");
        EXPECT_EQ(info["channels"], c.expect_channels);
        EXPECT_EQ(info["bit_rate"], c.expect_rate);
        // One MP3 frame at 44100 Hz is 1152 samples, about 26 ms, so the tolerance leaves room for
        // roughly three frames of encoder delay and padding.
        EXPECT_NEAR(std::stod(info["duration"]), 3.0, 0.08);
        // Nothing but input and output may remain, so temporary files have to be gone. From the
        // second row on, the output also replaces the one of the row before.
        EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"in.wav", "out.mp3"}));
    }
}

TEST_P(Encoder, FixedOutputRateGivesConstantBitrateFramesAtThatRate) {
    // Raised from a low rate, a block of input gives several times its own
    // length in MP3 data.
    struct Case { int rate; int channels; bool force_mono; const char* expect_channels; double seconds; } cases[] = {
        {22050, 1, true, "1", 3.0},
        {48000, 2, false, "2", 3.0},
        {44100, 2, true, "1", 3.0},
        {8000, 1, true, "1", 10.0},
        {16000, 2, false, "2", 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch");
        fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
        test::write_wav(wav, noise(c.rate, c.channels, c.seconds, 0.3));
        Mp3EncodeOptions options;
        // Wanted, lowest and highest bitrate are the same, which leaves the encoder no other
        // choice.
        options.bitrate = 192;
        options.min_bitrate_limit = 192;
        options.max_bitrate_limit = 192;
        options.force_mono = c.force_mono;
        options.target_sr = c.rate;  // the fixed rate wins over the tool's
        options.out_rate = 44100;
        ASSERT_EQ(encode_error(wav, mp3, options), "");
        auto info = test::ffprobe_info(mp3);
        EXPECT_EQ(info["sample_rate"], "44100");
        EXPECT_EQ(info["bit_rate"], "192000");
        EXPECT_EQ(info["channels"], c.expect_channels);
        EXPECT_NEAR(std::stod(info["duration"]), c.seconds, 0.08);
        // The probe reports one figure for the whole file; reading the frame headers proves that
        // no single frame departs from it. "Info" is the tag of constant bitrate files, where
        // variable ones carry "Xing".
        const test::Mp3Frames frames = test::read_mp3_frames(mp3);
        EXPECT_EQ(frames.bitrates, std::set<int>{192});
        EXPECT_EQ(frames.sample_rates, std::set<int>{44100});
        EXPECT_EQ(frames.header_tag, "Info");
        // Three seconds at 44100 Hz are about 115 frames of 1152 samples, so the shortest rows
        // pass with little to spare, and a mostly empty file fails.
        EXPECT_GT(frames.audio_frames, 100);
    }
}

TEST_P(Encoder, SizeLimitStepsDownToTheMinimumAndKeepsThatEncoding) {
    fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
    test::write_wav(wav, noise(44100, 1, 4.0, 0.3));
    Mp3EncodeOptions options;
    options.bitrate = 128;
    options.force_mono = true;
    // Four seconds at 32 kbps are about 16000 bytes. A limit that cannot be met is no error: the
    // encoding at the minimum is kept.
    options.orig_source_size = 1000;  // not even 32 kbps gets under it
    std::vector<int> seen;
    options.on_attempt = [&](const Mp3Attempt& a) {
        EXPECT_TRUE(a.ok) << a.error;
        seen.push_back(a.bitrate);
    };
    ASSERT_EQ(encode_error(wav, mp3, options), "");
    // LAME's sizes are known beforehand: only the bitrate the steps end on is encoded.
    if (GetParam() == Mp3Backend::Lame)
        EXPECT_EQ(seen, (std::vector<int>{32}));
    else
        EXPECT_EQ(seen, (std::vector<int>{128, 112, 96, 80, 64, 48, 32}));
    EXPECT_EQ(test::ffprobe_info(mp3)["bit_rate"], "32000");
    EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"in.wav", "out.mp3"}));
}

TEST_P(Encoder, LimitMetPartWayStopsStepping) {
    fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
    test::write_wav(wav, noise(44100, 1, 4.0, 0.3));
    Mp3EncodeOptions options;
    options.force_mono = true;
    options.bitrate = 96;
    ASSERT_EQ(encode_error(wav, mp3, options), "");
    // The limit is the exact size of a 96 kbps encoding of the same WAV, so 96 just fits, while
    // 112 needs about 56000 bytes against 48000. The callback is set after this first encoding, so
    // its attempt is not recorded.
    options.orig_source_size = static_cast<std::int64_t>(fs::file_size(mp3));
    options.bitrate = 128;
    std::vector<int> seen;
    options.on_attempt = [&](const Mp3Attempt& a) { seen.push_back(a.bitrate); };
    ASSERT_EQ(encode_error(wav, mp3, options), "");
    if (GetParam() == Mp3Backend::Lame)
        EXPECT_EQ(seen, (std::vector<int>{96}));
    else
        EXPECT_EQ(seen, (std::vector<int>{128, 112, 96}));
    EXPECT_EQ(test::ffprobe_info(mp3)["bit_rate"], "96000");
}

// Nothing of the failed attempts stays, and an output from an earlier run
// stays as it was.
TEST_P(Encoder, RecordingTooShortForAnyBitrateFailsAndLeavesTheOlderOutputAlone) {
    fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
    // This is 441 frames, so the minimum size of 800 bytes applies, and the few frames they fill
    // stay below it at 48 and 32 kbps alike.
    test::write_wav(wav, test::make_sine(44100, 1, 0.01, 440, 0.4));
    write_bytes(mp3, "an older output");
    Mp3EncodeOptions options;
    options.bitrate = 48;
    options.force_mono = true;
    std::vector<int> seen;
    options.on_attempt = [&](const Mp3Attempt& a) { seen.push_back(a.bitrate); };
    std::string error = encode_error(wav, mp3, options);
    // 48 steps down to 32, and then the last try at the minimum repeats 32.
    EXPECT_EQ(seen, (std::vector<int>{48, 32, 32}));
    const std::string tool = GetParam() == Mp3Backend::Lame ? "" : "ffmpeg";
    // Searching backwards from position 0 can match at the start alone, so this tests for a
    // prefix.
    EXPECT_EQ(error.rfind("Enkodiranje MP3 nije uspelo (LAME/ffmpeg greška: ", 0), 0u) << error;
    if (GetParam() == Mp3Backend::Lame)
        EXPECT_NE(error.find("MP3 veličina sumnjiva ("), std::string::npos) << error;
    else
        EXPECT_NE(error.find("ffmpeg proizveo sumnjivo mali MP3 ("), std::string::npos) << error;
    EXPECT_EQ(error.back(), ')');
    EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"in.wav", "out.mp3"}));
    // The older output has to survive until an attempt succeeds; failed attempts must not touch
    // the final name.
    EXPECT_EQ(read_bytes(mp3), "an older output");
}

TEST_P(Encoder, WavThatCannotBeOpenedLeavesTheOutputAlone) {
    fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
    // The input has the right extension but no sound header, so the failure comes from opening it
    // and has its own message, different from that of a failed encoding.
    write_bytes(wav, "this is no sound file");
    write_bytes(mp3, "an older output");
    std::string error = encode_error(wav, mp3, {});
    EXPECT_EQ(error.rfind("Ne mogu da otvorim WAV za enkodiranje: ", 0), 0u) << error;
    EXPECT_EQ(read_bytes(mp3), "an older output");
}

TEST_P(Encoder, FolderThatCannotBeWrittenFailsCleanly) {
    fs::path wav = dir / "in.wav";
    test::write_wav(wav, test::make_sine(44100, 1, 1.0, 440, 0.4));
    // A regular file stands where the folder should be, so creating the output fails even for a
    // user whom permissions would not stop.
    write_bytes(dir / "plain_file", "x");
    std::string error = encode_error(wav, dir / "plain_file" / "out.mp3", {});
    EXPECT_EQ(error.rfind("Enkodiranje MP3 nije uspelo (LAME/ffmpeg greška: ", 0), 0u) << error;
    EXPECT_EQ(test::folder_names(dir.path()), (std::vector<std::string>{"in.wav", "plain_file"}));
}

// A full disk is no reason to try a lower bitrate: the MP3 would come out
// worse than asked for without a word. The first failed write ends it.
TEST_P(Encoder, DiskFullingUpFailsAtOnceAndLeavesNoFileBehind) {
    // Mounting may need rights the test run does not have; the skip below leaves the test at once
    // in that case.
    test::TinyDisk disk(dir / "disk", 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    fs::path wav = dir / "in.wav", mp3 = disk.path() / "out.mp3";
    // Twenty seconds at 32 kbps take 80000 bytes against a disk of 65536, so stepping down could
    // not rescue the encoding either.
    test::write_wav(wav, noise(44100, 2, 20.0, 0.3));  // 80 KB even at 32 kbps
    std::vector<int> seen;
    Mp3EncodeOptions options;
    options.bitrate = 320;
    options.on_attempt = [&](const Mp3Attempt& a) {
        EXPECT_FALSE(a.ok);
        seen.push_back(a.bitrate);
    };
    // Called directly and not through encode_error, because the exception expected here is
    // WriteFailure, whose path and cause are checked.
    try {
        encode_wav_to_mp3_chunked(wav.string(), mp3.string(), options);
        ADD_FAILURE() << "the encoding fitted on a full disk";
    } catch (const WriteFailure& e) {
        EXPECT_TRUE(e.out_of_space()) << e.what();
        // The failure names the output the caller asked for, even if the bytes were going to a
        // temporary file.
        EXPECT_EQ(e.path(), mp3.string());
    }
    EXPECT_EQ(seen, std::vector<int>{320});
    EXPECT_TRUE(test::folder_names(disk.path()).empty());
}

TEST_P(Encoder, Mp3InputIsCopiedWithItsTimesAndPermissions) {
    // The upper case extension checks that the input is recognised regardless of case. The content
    // is no real MP3, so decoding it would fail; the bytes can arrive unchanged by a plain copy
    // alone.
    fs::path src = dir / "in.MP3", mp3 = dir / "out.mp3";
    write_bytes(src, "ID3 pretend mp3 data");
    fs::permissions(src, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Whole seconds: every file system keeps those exactly.
    auto when = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // Set after the content, since writing would move the time to now. A date 400 days back cannot
    // be mistaken for the time of the copy.
    fs::last_write_time(src, when);
    ASSERT_EQ(encode_error(src, mp3, {}), "");
    EXPECT_EQ(read_bytes(mp3), "ID3 pretend mp3 data");
    EXPECT_EQ(fs::status(mp3).permissions(), fs::status(src).permissions());
    EXPECT_EQ(fs::last_write_time(mp3), when);
}

// Without the probe tool the probes read the WAV themselves: a two-channel
// WAV still gives a two-channel MP3, at the bitrate the tool would have led
// to; the command path cannot start at all.
TEST_P(Encoder, WithoutTheToolsOnThePath) {
    fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
    test::write_wav(wav, test::make_sine(44100, 2, 2.0, 440, 0.4));
    fs::create_directory(dir / "empty_bin");
    // Copied into a string because the pointer from getenv may become invalid once the environment
    // changes; an unset PATH is taken as empty.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    test::set_environment("PATH", (dir / "empty_bin").string());
    std::string error = encode_error(wav, mp3, {});
    // Restored before the first assertion: a failed ASSERT would return with the empty path still
    // set, and the probes below need their tool.
    test::set_environment("PATH", saved_path);
    if (GetParam() == Mp3Backend::Lame) {
        ASSERT_EQ(error, "");
        EXPECT_EQ(SoundReader(mp3.string()).channels(), 2);
        fs::path with_tools = dir / "with_tools.mp3";
        ASSERT_EQ(encode_error(wav, with_tools, {}), "");
        // Both runs use default options, so any difference in bitrate would come from how the WAV
        // was probed.
        EXPECT_EQ(test::ffprobe_info(mp3)["bit_rate"], test::ffprobe_info(with_tools)["bit_rate"]);
    } else {
        EXPECT_EQ(error, "Enkodiranje MP3 nije uspelo (LAME/ffmpeg greška: ffmpeg nije moguće pokrenuti)");
        EXPECT_FALSE(fs::exists(mp3));
    }
}

// ---- LAME: the bitrate that fits is found before encoding --------------------

// The stepping as it runs without forecasts: every step a real encoding.
int full_stepping(const fs::path& dir, const WavSource& wav, int rate, int channels, int start,
                  std::optional<std::int64_t> limit) {
    const std::string mp3 = (dir / "full.mp3").string();
    return step_bitrates(start, 32, limit, [&](int bitrate) {
               // Opening for output empties the file, so a smaller step cannot keep bytes of the
               // larger one before it.
               std::ofstream(mp3).close();
               AttemptResult r = _encode_once_lame(wav, mp3, bitrate, channels);
               // Stepping adds this allowance to the limit. It is worked out anew for each
               // bitrate, as the layout depends on it.
               r.allowance = lame_fixed_overhead(*lame_layout_for(bitrate, rate, channels));
               return r;
           }).kept_bitrate;
}

TEST(ForecastEncoding, ChoosesTheBitrateAndBytesOfFullStepping) {
    force_mp3_backend(Mp3Backend::Lame);
    ScratchDir dir;
    int compared = 0;
    for (int rate : {8000, 22050, 44100, 48000})
        for (int channels : {1, 2}) {
            const fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3", probe = dir / "probe.mp3";
            test::write_wav(wav, noise(rate, channels, 1.0, 0.3));
            const WavSource source{wav.string(), SoundReader(wav.string()).frames()};
            // From 64 the steps land on 48 and 32; from 100 they run 84, 68, 52 and 36 and miss
            // the minimum, and 100 and 84 are not standard MP3 bitrates.
            for (int start : {64, 100}) {
                // Limits at the edge of the size that lets one step lower
                // through (with its allowance), a byte under it, and one no
                // bitrate meets.
                std::ofstream(probe).close();
                const std::int64_t lower = _encode_once_lame(source, probe.string(), start - 16, channels).size;
                // A size fits when it is no larger than limit plus allowance. With a size of 6500
                // and an overhead of 500, a limit of 6000 passes exactly and 5999 forces another
                // step.
                const std::int64_t edge = lower - lame_fixed_overhead(*lame_layout_for(start - 16, rate, channels));
                for (std::int64_t limit : {edge, edge - 1, std::int64_t{900}}) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " ch, from " << start
                                                    << " kbps, limit " << limit << " B");
                    const int expected = full_stepping(dir.path(), source, rate, channels, start, limit);
                    Mp3EncodeOptions options;
                    options.bitrate = start;
                    options.force_mono = channels == 1;
                    options.orig_source_size = limit;
                    int passes = 0;
                    options.on_attempt = [&](const Mp3Attempt&) { ++passes; };
                    Mp3Encoded encoded = encode_wav_to_mp3_chunked(wav.string(), mp3.string(), options);
                    EXPECT_EQ(encoded.bitrate, expected);
                    // One pass means that the forecast matched the real size to the byte; any
                    // deviation would show as further attempts.
                    EXPECT_EQ(passes, 1);
                    std::ofstream(probe).close();
                    _encode_once_lame(source, probe.string(), expected, channels);
                    // The same bitrate is not enough: the bytes must equal a direct encoding at
                    // the expected bitrate.
                    EXPECT_EQ(read_bytes(mp3), read_bytes(probe));
                    ++compared;
                }
            }
        }
    force_mp3_backend(std::nullopt);
    // Four rates, two channel counts, two starts and three limits make 48; the count guards
    // against loops that silently skip combinations.
    EXPECT_EQ(compared, 48);
}

// Ten minutes of mono speech at 64 kbit/s, cut with a stream copy as editors
// and chapter splitters do: no Info frame, no tags, so the source's size has
// no slack. LAME's own Info frame and the frames of its delay and padding
// make the output a few hundred bytes larger than the source; that must not
// cost the listener the source's bitrate and sample rate, nor a second pass.
TEST(ForecastEncoding, UntaggedSourceAtItsOwnBitrateIsEncodedOnceAndKeepsIt) {
    force_mp3_backend(Mp3Backend::Lame);
    ScratchDir dir;
    const fs::path raw = dir / "raw.wav", tagged = dir / "tagged.mp3", source = dir / "book.mp3";
    const fs::path wav = dir / "final.wav", out = dir / "out.mp3";
    // Ten minutes of quiet pink noise take the place of speech, as sizes at a constant bitrate
    // hardly depend on the content.
    ASSERT_EQ(run_process({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", raw.string(), "synth", "600",
                           "pinknoise", "vol", "0.2"}, StdoutMode::Discard).exit_code, 0);
    ASSERT_EQ(run_process({"lame", "--silent", "-q", "7", "-b", "64", "-m", "m", raw.string(), tagged.string()},
                          StdoutMode::Discard).exit_code, 0);
    ASSERT_EQ(run_process({"ffmpeg", "-v", "error", "-i", tagged.string(), "-c", "copy", "-map_metadata", "-1",
                           "-write_xing", "0", "-id3v2_version", "0", source.string()}, StdoutMode::Discard).exit_code, 0);
    // A 64 kbps frame at 44100 Hz is about 209 bytes, so 400 bytes cover the first frame, where an
    // Info tag would sit. If either check fails, the source has slack and the test would prove
    // nothing.
    const std::string head = read_bytes(source).substr(0, 400);
    ASSERT_EQ(head.find("Info"), std::string::npos) << "the stream copy kept the Info frame";
    ASSERT_NE(head.substr(0, 3), "ID3");
    std::string error;
    ASSERT_TRUE(copy_as_pcm16(source.string(), wav.string(), PcmContainer::Wav, &error).has_value()) << error;

    Mp3EncodeOptions options;
    options.bitrate = 64;
    options.force_mono = true;
    // The source's own size is the limit, as when a book is encoded again at its old bitrate.
    options.orig_source_size = static_cast<std::int64_t>(fs::file_size(source));
    std::vector<int> passes;
    options.on_attempt = [&](const Mp3Attempt& a) { passes.push_back(a.bitrate); };
    Mp3Encoded encoded = encode_wav_to_mp3_chunked(wav.string(), out.string(), options);
    force_mp3_backend(std::nullopt);

    EXPECT_EQ(passes, (std::vector<int>{64}));
    EXPECT_EQ(encoded.bitrate, 64);
    EXPECT_FALSE(encoded.size_limited);
    // Larger than the source only by what LAME adds to any recording.
    const auto out_size = static_cast<std::int64_t>(fs::file_size(out));
    // The output must really exceed the limit; otherwise the allowance was not needed and the test
    // would pass without exercising it. The check after it bounds the excess by that allowance.
    EXPECT_GT(out_size, *options.orig_source_size);
    auto layout = lame_layout_for(64, 44100, 1);
    EXPECT_LE(out_size, *options.orig_source_size + lame_fixed_overhead(*layout));
    auto info = test::ffprobe_info(out);
    EXPECT_EQ(info["bit_rate"], "64000");
    EXPECT_EQ(info["sample_rate"], "44100");
}

}  // namespace
}  // namespace zv
