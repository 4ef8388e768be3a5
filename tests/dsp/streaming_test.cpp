// The streamed stages against the same computation on the whole recording.
// Blocks of 4096 frames stand in for the 65536 of real runs, so that short
// recordings cover the cases that matter: shorter than a block, exactly a
// block, a block and one frame, and several blocks. Both sides are written
// as 16-bit WAVs and must agree within one 16-bit step on every sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "dsp/block_stream.h"
#include "dsp/denoise.h"
#include "dsp/dynamics.h"
#include "dsp/equaliser.h"
#include "dsp/final_compress.h"
#include "dsp/peak_normalize.h"
#include "dsp/spectral_denoise.h"
#include "dsp/wiener.h"
#include "dsp/zero_phase.h"
#include "encode/finalize.h"
#include "reference.h"

namespace zv {
namespace {

using test::ScratchDir;

constexpr std::size_t BLOCK = 4096;
// The last two lengths are 12411 and 45133 frames, which leave a short last block of 123 and 77
// frames, so the end of a recording is met with little new audio behind it.
const std::vector<std::size_t> LENGTHS = {3000, BLOCK, BLOCK + 1, 3 * BLOCK + 123, 11 * BLOCK + 77};

// Speech-like material on 16-bit steps: a hum, two tones and noise, with a
// loud stretch in the middle that drives the compressors and limiters, and
// a silent stretch.
AudioBuffer material(std::size_t frames, int channels, int sr = 44100, unsigned seed = 5) {
    AudioBuffer a;
    a.sample_rate = sr;
    a.channels = channels;
    a.samples.resize(frames * channels);
    // The noise is drawn for each interleaved sample, not each frame, so two channels carry
    // different noise and a mix-up of channels shows in the comparison.
    const auto hiss = test::noise(frames * channels, 0.04, seed);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sr;
        // With 3000 frames the loud stretch is frames 1000 to 1499 and the silent one 2250 to
        // 2399. Both scale with the length, so the shortest recording has them too.
        const double loud = (i >= frames / 3 && i < frames / 2) ? 3.5 : 1.0;
        const bool silent = i >= 3 * frames / 4 && i < 3 * frames / 4 + frames / 20;
        for (int c = 0; c < channels; ++c) {
            double v = 0.12 * std::sin(2 * std::numbers::pi * 95 * t) +
                       0.2 * std::sin(2 * std::numbers::pi * (700 + 150 * c) * t) * (0.6 + 0.4 * std::sin(7 * t)) +
                       0.08 * std::sin(2 * std::numbers::pi * 4100 * t) + hiss[i * channels + c];
            // The clamp matters in the loud stretch, where 3.5 times the sum can pass full scale.
            // 0.999 is 32735.2 steps, so the rounding below cannot reach 32768, which 16 bits
            // cannot hold. The silent stretch is exact zero, with no noise left in it.
            v = silent ? 0.0 : std::clamp(loud * v, -0.999, 0.999);
            a.samples[i * channels + c] = std::round(static_cast<float>(v) * 32768.0f) / 32768.0f;
        }
    }
    return a;
}

AudioBuffer read(const std::string& path) {
    AudioBuffer a;
    EXPECT_TRUE(read_audio(path, a)) << path;
    return a;
}

// Every channel of `audio` through `f`, as the whole-recording code does it.
AudioBuffer per_channel(AudioBuffer audio, const std::function<void(std::vector<float>&)>& f) {
    // The audio is taken by value, so a caller can pass the same source again for another setting.
    const std::size_t n = audio.frames();
    const auto ch = static_cast<std::size_t>(audio.channels);
    std::vector<float> x(n);
    for (std::size_t c = 0; c < ch; ++c) {
        for (std::size_t i = 0; i < n; ++i) x[i] = audio.samples[i * ch + c];
        // `f` may change the samples in place or assign a new vector, but it has to leave at least
        // `n` samples, since the copy back reads that many. The same vector is filled again for
        // the next channel.
        f(x);
        for (std::size_t i = 0; i < n; ++i) audio.samples[i * ch + c] = x[i];
    }
    return audio;
}

// Two 16-bit files that must agree within one step on every sample.
void expect_files_within_one_step(const std::string& streamed, const std::string& ref, const std::string& what) {
    const AudioBuffer a = read(streamed);
    const AudioBuffer b = read(ref);
    // The shapes are compared first because the loop below indexes both buffers by the size of the
    // first. A failed ASSERT leaves only this helper; the calling test goes on with its next case.
    ASSERT_EQ(a.channels, b.channels) << what;
    ASSERT_EQ(a.sample_rate, b.sample_rate) << what;
    ASSERT_EQ(a.samples.size(), b.samples.size()) << what;
    double worst = 0.0;
    std::size_t at = 0;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        const double d = std::abs(static_cast<double>(a.samples[i]) - b.samples[i]);
        // Counts interleaved samples, not frames. The limit below is an integer division: 3000
        // stereo frames are 6000 samples and allow 6 differences, while 700 mono samples allow
        // none.
        differ += d > 0.0;
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    // Multiplying by 32768 turns the difference into 16-bit steps: one step gives 1.0 and passes,
    // two give 2.0 and fail.
    EXPECT_LE(worst * 32768.0, 1.0 + 1e-9) << what << ": sample " << at;
    // Rounding may tip a sample lying on the edge between two steps, but
    // only rarely: a result off everywhere by most of a step is wrong too.
    EXPECT_LE(differ, a.samples.size() / 1000) << what << ": " << differ << " samples differ";
}

// The streamed file against the whole-recording result, both at 16 bits.
void expect_within_one_step(const ScratchDir& dir, const std::string& streamed, const AudioBuffer& whole,
                            const std::string& what) {
    // The whole-recording result is written and read back too, so both sides have been through 16
    // bits before they are compared. The reference file is overwritten on each call.
    const std::string ref = (dir / "reference.wav").string();
    ASSERT_TRUE(write_pcm16(ref, whole));
    expect_files_within_one_step(streamed, ref, what);
}

class Streamed : public ::testing::Test {
protected:
    // Declared before the two paths, which are built from it; members are initialised in this
    // order. Each test gets a fixture, and so a folder, of its own.
    ScratchDir dir;
    std::string in = (dir / "in.wav").string();
    std::string out = (dir / "out.wav").string();
};

TEST(BlockWindowsTest, WindowsCoverTheirMarginsAndEndWithTheFile) {
    ScratchDir dir;
    const std::string path = (dir / "ramp.wav").string();
    AudioBuffer a;
    a.sample_rate = 8000;
    a.channels = 2;
    // 8202 frames make blocks starting at 0, 4096 and 8192, the last with only 10 frames.
    const std::size_t n = 2 * BLOCK + 10;
    for (std::size_t i = 0; i < n; ++i) {
        // The ramp never wraps here, since 8202 is below 30000, so every frame has its own value
        // and a window shifted by even one frame is noticed. The second channel is the negated
        // ramp, which tells the channels apart.
        a.samples.push_back(static_cast<float>(i % 30000) / 32768.0f);
        a.samples.push_back(-static_cast<float>(i % 30000) / 32768.0f);
    }
    ASSERT_TRUE(write_pcm16(path, a));

    // 100 frames of margin before a block and 200 after it. Unequal margins reveal a swap of the
    // two.
    BlockWindows w(BLOCK, 100, 200);
    ASSERT_TRUE(w.open(path));
    std::vector<std::size_t> starts;
    while (w.next()) {
        starts.push_back(w.block_start());
        // The first block has nothing before it, and subtracting 100 from an unsigned 0 would wrap
        // round to a huge number.
        const std::size_t expect_from = w.block_start() >= 100 ? w.block_start() - 100 : 0;
        EXPECT_EQ(w.window_start(), expect_from);
        EXPECT_EQ(w.window_start() + w.window_frames(), std::min(n, w.block_start() + BLOCK + 200));
        // The end is reached by the window, not by the block: the second block's window would run
        // to 4096 + 4096 + 200 = 8392, past the 8202 frames, so `at_end` is already true there
        // although one more block follows. A loop must therefore go by `next()`.
        EXPECT_EQ(w.at_end(), w.block_start() + BLOCK + 200 >= n);
        const auto win = w.window(1);
        for (std::size_t k = 0; k < win.size(); ++k) {
            ASSERT_EQ(win[k], -static_cast<float>((w.window_start() + k) % 30000) / 32768.0f);
        }
        EXPECT_EQ(w.block(0).size(), std::min(BLOCK, n - w.block_start()));
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, BLOCK, 2 * BLOCK}));
    EXPECT_EQ(w.total_frames(), n);

    // An empty file has one empty block.
    AudioBuffer empty;
    empty.sample_rate = 8000;
    empty.channels = 1;
    ASSERT_TRUE(write_pcm16(path, empty));
    BlockWindows e(BLOCK, 0, 0);
    ASSERT_TRUE(e.open(path));
    ASSERT_TRUE(e.next());
    EXPECT_EQ(e.block_frames(), 0u);
    EXPECT_FALSE(e.next());
}

TEST(ReadAheadTest, GivesTheReadersBlocksInTurnAndStopsEarlyCleanly) {
    ScratchDir dir;
    const std::string path = (dir / "noise.wav").string();
    const AudioBuffer a = material(5 * BLOCK + 99, 2);
    ASSERT_TRUE(write_pcm16(path, a));
    // The expected samples are read back from the file, so both sides of the comparison come from
    // the same 16-bit data.
    AudioBuffer whole = read(path);
    SoundReader reader(path);
    ReadAhead ahead(reader, 1000, 2);
    std::vector<float> got, block;
    while (std::size_t n = ahead.next(block)) {
        EXPECT_LE(n, 1000u);
        got.insert(got.end(), block.begin(), block.end());
    }
    EXPECT_TRUE(ahead.error().empty());
    EXPECT_EQ(got, whole.samples);
    // Asking again after the end gives 0 again; it neither blocks nor repeats the last block.
    EXPECT_EQ(ahead.next(block), 0u);

    // Left after one block, with the thread still reading ahead.
    SoundReader again(path);
    {
        // The inner scope ends the read-ahead while its reader still exists. Nothing is compared
        // after it: what counts is that the destructor returns with blocks left unread.
        ReadAhead early(again, 100, 3);
        ASSERT_EQ(early.next(block), 100u);
    }
}

TEST(CompressorRange, EqualsTheWholeChannelForEveryBlockAndFrameLength) {
    // Lengths around the frame length's changes (1024, 4096) and odd ones.
    for (std::size_t n : {700u, 1024u, 1501u, 4095u, 4096u, 4097u, 9000u, 30001u}) {
        auto x = test::noise(n, 0.5, static_cast<unsigned>(n));
        // The second quarter is three times louder, so the compressor has to change its gain
        // inside the channel and not only at its start.
        for (std::size_t i = n / 4; i < n / 2; ++i) x[i] *= 3.0f;
        const auto whole = simple_rms_compressor_array(x, 0.6, 4.0);
        for (std::size_t block : {2048u, 4096u, 8192u}) {
            // With a block of 2048 this leaves out 4095 alone. Lengths up to 2048 run as one
            // range, and 4097 runs as ranges of 2048, 2048 and 1.
            if (n > block && n < 4096) continue;  // streamed channels are longer than a block
            std::vector<float> got(n);
            for (std::size_t from = 0; from < n; from += block) {
                const std::size_t to = std::min(n, from + block);
                // The input pointer stays at the start of the channel and the range is given by
                // `from` and `to`, while the output pointer is moved to `from`, because the
                // range's result is written from the pointer on.
                compress_framed_range(x.data(), 0, n, from, to, 0.6, 4.0, got.data() + from);
            }
            // Exact equality of floats, with no step of tolerance: a range has to repeat the
            // arithmetic of the whole channel, not just come close.
            ASSERT_EQ(got, whole) << "n " << n << " block " << block;
        }
    }
}

TEST_F(Streamed, FinalCompressionEqualsTheWholeRecording) {
    for (std::size_t n : LENGTHS) {
        for (int ch : {1, 2}) {
            const AudioBuffer a = material(n, ch);
            ASSERT_TRUE(write_pcm16(in, a));
            for (const FinalCompression s : {FinalCompression{0.65, 6.0}, FinalCompression{0.2, 5.0}}) {
                const StreamOutcome r = compress_and_limit_wav(in, out, final_dynamics(s), BLOCK);
                ASSERT_EQ(r.kind, StreamOutcome::Written) << r.error;
                // The whole-recording side starts from the file as well, not from `a`, so both
                // computations see the same input samples.
                const AudioBuffer whole =
                    per_channel(read(in), [&](std::vector<float>& x) { final_compress_channel(x, s); });
                expect_within_one_step(dir, out, whole, "final n=" + std::to_string(n));
            }
        }
    }
}

TEST_F(Streamed, FinishingPassEqualsTheWholeRecording) {
    for (std::size_t n : LENGTHS) {
        const AudioBuffer a = material(n, 2, 22050, 9);
        ASSERT_TRUE(write_pcm16(in, a));
        // `_finishing_pass_channel` is called below without settings, so these numbers have to
        // describe the same dynamics as it uses. A change to either side needs the same change to
        // the other.
        const StreamOutcome r = compress_and_limit_wav(in, out, {0.78, 3.5, 0.96, std::nullopt}, BLOCK);
        ASSERT_EQ(r.kind, StreamOutcome::Written) << r.error;
        const AudioBuffer whole =
            per_channel(read(in), [&](std::vector<float>& x) { x = _finishing_pass_channel(x); });
        expect_within_one_step(dir, out, whole, "finishing n=" + std::to_string(n));
    }
}

TEST_F(Streamed, ClosingDynamicsReportAnEmptyInputAndWriteNothing) {
    AudioBuffer empty;
    empty.sample_rate = 44100;
    empty.channels = 2;
    ASSERT_TRUE(write_pcm16(in, empty));
    // A readable file with no frames is reported as Empty, apart from Failed, which the path that
    // does not exist gives below. The check for the output comes between the two calls, so it
    // speaks for the empty input alone.
    EXPECT_EQ(compress_and_limit_wav(in, out, final_dynamics({0.7, 5.0}), BLOCK).kind, StreamOutcome::Empty);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(compress_and_limit_wav((dir / "missing.wav").string(), out, final_dynamics({0.7, 5.0})).kind,
              StreamOutcome::Failed);
}

TEST_F(Streamed, PeakNormalisationEqualsTheWholeRecording) {
    for (std::size_t n : LENGTHS) {
        const AudioBuffer a = material(n, 2, 44100, 3);
        ASSERT_TRUE(write_pcm16(in, a));
        ASSERT_TRUE(peak_normalize_wav(in, out, 0.9, BLOCK).ok);
        AudioBuffer whole = read(in);
        // One peak is taken over both channels, and so one gain, which keeps their balance. The
        // material is never all zero, so the division below has a nonzero peak.
        float peak = 0.0f;
        for (float v : whole.samples) peak = std::max(peak, std::fabs(v));
        const auto g = static_cast<float>(0.9 / peak);
        for (auto& v : whole.samples) v = std::clamp(v * g, -1.0f, 1.0f);
        expect_within_one_step(dir, out, whole, "peak n=" + std::to_string(n));
    }
}

TEST(ZeroPhaseMargin, FollowsTheSlowestPole) {
    // The 200 Hz low-pass decays by exp(-2 pi 200 sin(pi / 8) / rate) per
    // sample at its slowest: about 1900 samples to 1e-9 at 44.1 kHz, twice
    // as many at twice the rate.
    const auto low44 = *_design_band_sos(44100, {std::nullopt, 200.0});
    const auto low88 = *_design_band_sos(88200, {std::nullopt, 200.0});
    const double per_sample = 2 * std::numbers::pi * 200 * std::sin(std::numbers::pi / 8) / 44100;
    // The natural logarithm of 1e9 is 20.7 and the decay is 0.0109 per sample, which gives the
    // 1900 samples. The filter's edge comes on top of that.
    const double expected = std::log(1e9) / per_sample + zero_phase_edge(low44);
    EXPECT_NEAR(static_cast<double>(zero_phase_margin(low44)), expected, 0.03 * expected);
    // 0.06 of `expected` is the same 3 percent as above, taken of the doubled value.
    EXPECT_NEAR(static_cast<double>(zero_phase_margin(low88)), 2 * expected, 0.06 * expected);
    // The denominator 1, 0, 1 puts the poles at plus and minus i, on the unit circle. Their
    // ringing never decays, so no finite margin exists and an exception is the only answer.
    EXPECT_THROW(zero_phase_margin({Biquad{{1, 0, 0}, {1, 0, 1.0}}}), std::invalid_argument);
}

TEST_F(Streamed, EqualiserEqualsTheWholeRecording) {
    const std::string ref = (dir / "whole.wav").string();
    // Gains far apart, so that the bands' transients at a block's edges do
    // not cancel in their sum; a strong hum near the low band's edge, where
    // its filters ring longest.
    const EqGains warm{1.4, 0.85, 0.9, {}, {}};
    const EqGains repair{0.58, 1.55, 1.3, 1.22, 0.9};
    for (int sr : {44100, 16000, 96000}) {
        for (std::size_t n : LENGTHS) {
            for (int ch : {1, 2}) {
                AudioBuffer a = material(n, ch, sr, static_cast<unsigned>(n + ch));
                for (std::size_t i = 0; i < a.samples.size(); ++i) {
                    // The integer division turns the interleaved index into the frame, so both
                    // channels get the hum in the same phase.
                    const double t = static_cast<double>(i / ch) / sr;
                    // The sum stays within 0.5 * 0.999 + 0.45 = 0.95, so the added hum cannot
                    // clip.
                    a.samples[i] = std::round(static_cast<float>(0.5 * a.samples[i] + 0.45 * std::sin(2 * std::numbers::pi * 190 * t)) * 32768.0f) / 32768.0f;
                }
                ASSERT_TRUE(write_pcm16(in, a));
                for (const EqGains& g : {warm, repair}) {
                    const DspResult streamed = apply_eq_file_safe(in, out, g, 0.06, BLOCK);
                    ASSERT_TRUE(streamed.ok) << streamed.message;
                    EXPECT_EQ(streamed.sample_rate, sr);
                    // A block of 2^30 frames is longer than any recording here, so the reference
                    // is the same function run with the whole file in one block. This finds errors
                    // at the block edges, not an error both runs share.
                    ASSERT_TRUE(apply_eq_file_safe(in, ref, g, 0.06, std::size_t{1} << 30).ok);
                    expect_files_within_one_step(out, ref,
                                                 "eq sr=" + std::to_string(sr) + " n=" + std::to_string(n) +
                                                     " ch=" + std::to_string(ch));
                }
            }
        }
    }
}

TEST_F(Streamed, DenoisersEqualTheWholeRecording) {
    // 700 and 1000 are shorter than the 1024 given to the two spectral denoisers. The added 123
    // and 1100 leave last blocks well below and just above that size.
    for (std::size_t n : std::vector<std::size_t>{700, 1000, BLOCK, BLOCK + 1, 3 * BLOCK + 123, 3 * BLOCK + 1100, 11 * BLOCK + 77}) {
        for (int ch : {1, 2}) {
            ASSERT_TRUE(write_pcm16(in, material(n, ch, 48000, static_cast<unsigned>(n))));
            const AudioBuffer source = read(in);
            const std::string what = " n=" + std::to_string(n) + " ch=" + std::to_string(ch);
            for (double strength : {0.3, 1.0}) {
                ASSERT_TRUE(simple_wiener_denoise(in, out, strength, BLOCK).ok);
                expect_within_one_step(dir, out, per_channel(source, [&](std::vector<float>& x) {
                                           // The window has to be worked out for the rate the file
                                           // was written with, 48000.
                                           x = wiener_channel(x, wiener_window(48000), strength);
                                       }), "wiener" + what);
                // The streamed functions are given 1024 and 256, while the channel functions are
                // called without them, so those have to use the same pair on their own.
                ASSERT_TRUE(spectral_gating_denoise(in, out, strength, 1024, 256, BLOCK).ok);
                expect_within_one_step(dir, out, per_channel(source, [&](std::vector<float>& x) {
                                           x = spectral_gate_channel(x, strength);
                                       }), "spectral" + what);
                ASSERT_TRUE(median_spectrogram_denoise(in, out, strength, 1024, 256, BLOCK).ok);
                expect_within_one_step(dir, out, per_channel(source, [&](std::vector<float>& x) {
                                           x = median_spectrogram_channel(x, strength);
                                       }), "median" + what);
            }
        }
    }
}

}  // namespace
}  // namespace zv
