// scan_file on generated recordings: against a numpy reference, the edge
// cases of the measurement, bad input and seeking inside MP3 files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <thread>

#include "analysis/cache.h"
#include "analysis/measure.h"
#include "analysis/scan.h"
#include "analysis_fixture.h"
#include "config/json_text.h"

namespace zv {
namespace {

using test::AnalysisTest;

/// The reference measurement of a 16-bit WAV by tests/analysis/scan_reference.py.
Json reference_scan(const std::string& wav, int segments, int scan_seconds) {
    // Runs the script in its own Python process and parses what it prints as JSON. A non-zero exit
    // gives a null Json, which the caller has to tell apart with is_object() before it reads any
    // key.
    auto script = (test::source_dir() / "tests" / "analysis" / "scan_reference.py").string();
    auto run = run_process({test::reference_python(), script, wav, std::to_string(segments), std::to_string(scan_seconds)});
    if (run.exit_code != 0) return Json();
    return Json::parse(run.output);
}

// Compares the whole-file figures first and then each segment in order. The tolerances differ on
// purpose: levels and ratios must agree almost to the last digit, while spectral figures such as
// the centroid get more room for differences between two FFT implementations. Frame positions,
// rates and the stereo_mono flag must be equal.
void expect_matches_reference(const Metrics& m, const Json& ref) {
    // The tolerance scales with the expected value but never drops below rel itself. An rms of 0.1
    // is therefore held to 1e-6 absolute, while a centroid of 2000 at 1e-4 may be off by 0.2.
    auto near_rel = [](double actual, double expected, double rel, const char* what) {
        EXPECT_NEAR(actual, expected, rel * std::max(1.0, std::fabs(expected))) << what;
    };
    near_rel(m.rms, ref["rms"], 1e-6, "rms");
    near_rel(m.peak, ref["peak"], 1e-7, "peak");
    near_rel(m.centroid, ref["centroid"], 1e-4, "centroid");
    EXPECT_NEAR(m.low_freq_ratio, ref["low_freq_ratio"].get<double>(), 1e-5);
    EXPECT_NEAR(m.snr_db, ref["snr_db"].get<double>(), 1e-4);
    EXPECT_NEAR(m.clip_ratio, ref["clip_ratio"].get<double>(), 1e-12);
    EXPECT_EQ(m.sr, ref["sr"].get<int>());
    EXPECT_NEAR(m.channel_diff_db, ref["channel_diff_db"].get<double>(), 1e-5);
    EXPECT_EQ(m.stereo_mono, ref["stereo_mono"].get<bool>());
    // Fatal, because the loop below uses the same index for both lists. ASSERT_EQ only returns
    // from this helper, so the calling test goes on with its next case.
    ASSERT_EQ(m.segments.size(), ref["segments"].size());
    for (std::size_t i = 0; i < m.segments.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const Segment& s = m.segments[i];
        const Json& r = ref["segments"][i];
        EXPECT_EQ(s.start_frame, r["start_frame"].get<std::int64_t>());
        EXPECT_EQ(s.frames, r["frames"].get<std::int64_t>());
        // Compared with the rate of the whole file, which has been held against the reference
        // above.
        EXPECT_EQ(s.sr, m.sr);
        near_rel(s.rms, r["rms"], 1e-6, "rms");
        near_rel(s.centroid, r["centroid"], 1e-4, "centroid");
        EXPECT_NEAR(s.low_freq_ratio, r["low_freq_ratio"].get<double>(), 1e-5);
        EXPECT_NEAR(s.snr_db, r["snr_db"].get<double>(), 1e-4);
        EXPECT_NEAR(s.clip_ratio, r["clip_ratio"].get<double>(), 1e-12);
    }
}

/// A stereo buffer whose left channel is exactly twice its right one.
AudioBuffer left_twice_right(const AudioBuffer& mono) {
    // Expects a mono buffer, since it takes every sample as one frame. The factor 0.4 leaves
    // headroom: a full-scale input gives 0.4 on the right and 0.8 on the left, so nothing clips
    // and the ratio of exactly 2 survives being written as 16-bit. For v = 0.5 the right sample is
    // round(6553.6) = 6554 steps and the left one 13108.
    AudioBuffer st;
    st.sample_rate = mono.sample_rate;
    st.channels = 2;
    for (float v : mono.samples) {
        float right = std::round(v * 0.4f * 32768.0f) / 32768.0f;  // exact in 16 bits, and so is 2x
        st.samples.insert(st.samples.end(), {2.0f * right, right});
    }
    return st;
}

class ScanReference : public AnalysisTest {};

// Writes each signal to a WAV and lets both the script and scan_file measure that same file, so
// that rounding to 16 bits affects both sides alike.
TEST_F(ScanReference, GeneratedSignalsMatchNumpy) {
    // The speech comes from an external program, and three of the cases below are built from it,
    // so the whole test is skipped without it.
    auto speech = test::espeak_speech(dir_ / "speech.wav",
                                      "Chapter one. The family of Dashwood had long been settled in Sussex. "
                                      "Their estate was large, and their residence was at Norland Park.");
    if (!speech) GTEST_SKIP() << "espeak-ng is not available";

    AudioBuffer noisy_speech = *speech;
    // The factor 1.0 makes the division a floating-point one, and the extra second makes the hiss
    // longer than the speech. The loop below indexes both buffers with the same i, so a hiss that
    // rounded to fewer samples would be read past its end.
    AudioBuffer hiss = test::make_noise(speech->sample_rate, 1, 1.0 * speech->frames() / speech->sample_rate + 1, 0.01);
    for (std::size_t i = 0; i < noisy_speech.samples.size(); ++i)
        noisy_speech.samples[i] = std::clamp(noisy_speech.samples[i] + hiss.samples[i], -1.0f, 1.0f);

    struct Case {
        const char* name;
        AudioBuffer audio;
        int segments;
        int scan_seconds;
    };
    // Next to ordinary speech and noise the table holds channels of unequal level, pure silence,
    // where ratios have a zero denominator, and a sine of 500 / 16000 s, which is only 500 frames.
    // Segment counts and scan lengths vary too, so that the placing of the segments is compared as
    // well.
    const Case cases[] = {
        {"speech", *speech, 5, 2},
        {"speech_with_hiss", noisy_speech, 3, 3},
        {"left_twice_right", left_twice_right(*speech), 5, 1},
        {"stereo_noise", test::make_noise(44100, 2, 12.0, 0.1, 9), 5, 2},
        {"stereo_silence", test::make_sine(44100, 2, 3.0, 440.0, 0.0), 5, 20},
        {"short_sine", test::make_sine(16000, 1, 500.0 / 16000, 1000.0, 0.5), 5, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string wav = file(std::string(c.name) + ".wav");
        test::write_wav(wav, c.audio);
        Json ref = reference_scan(wav, c.segments, c.scan_seconds);
        ASSERT_TRUE(ref.is_object()) << "the numpy reference failed";
        // The script gets the segment count as an argument and scan_file through its
        // configuration. Both must come from c.segments, or the segment lists differ in length.
        Config cfg = config_with_segments(c.segments);
        auto m = scan_file(wav, c.scan_seconds, &cfg);
        ASSERT_TRUE(m.has_value());
        expect_matches_reference(*m, ref);
    }
}

class ScanEdges : public AnalysisTest {
protected:
    // Writes the buffer into the fixture's directory and scans it with an explicit configuration.
    // An empty result is handed on, so each test has to assert that there is a value before it
    // reads one.
    std::optional<Metrics> scan(const AudioBuffer& audio, const std::string& name, int segments = 5, int seconds = 20) {
        std::string wav = file(name);
        test::write_wav(wav, audio);
        Config cfg = config_with_segments(segments);
        return scan_file(wav, seconds, &cfg);
    }
};

// With amplitude 0 every level is zero, so the figures that are ratios need fixed answers instead
// of a division by zero. Silence counts as 100 dB of signal to noise, a channel difference of 0 dB
// and no low-frequency share.
TEST_F(ScanEdges, SilentStereoFile) {
    auto m = scan(test::make_sine(44100, 2, 2.0, 440.0, 0.0), "silent.wav");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rms, 0.0);
    EXPECT_EQ(m->peak, 0.0);
    EXPECT_EQ(m->centroid, 0.0);
    EXPECT_EQ(m->low_freq_ratio, 0.0);
    EXPECT_EQ(m->snr_db, 100.0);
    EXPECT_EQ(m->clip_ratio, 0.0);
    EXPECT_EQ(m->channel_diff_db, 0.0);
    // Both channels are identical here, yet silence must not be reported as mono content in a
    // stereo file. The audible same.wav in the next test is the opposite case.
    EXPECT_FALSE(m->stereo_mono);
    EXPECT_EQ(m->segments.size(), 5u);
}

// Covers the three answers the channel comparison can give: one channel, two equal channels and
// two channels of different level. Only the second sets stereo_mono, and a true mono file does
// not.
TEST_F(ScanEdges, ChannelLayouts) {
    AudioBuffer tone = test::make_sine(22050, 1, 3.0, 300.0, 0.3);
    auto mono = scan(tone, "mono.wav");
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->channel_diff_db, 0.0);
    EXPECT_FALSE(mono->stereo_mono);

    auto same = scan(test::make_sine(22050, 2, 3.0, 300.0, 0.3), "same.wav");
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->stereo_mono);
    EXPECT_NEAR(same->channel_diff_db, 0.0, 1e-12);

    auto doubled = scan(left_twice_right(tone), "doubled.wav");
    ASSERT_TRUE(doubled);
    // A left channel of twice the amplitude is 20 * log10(2) = 6.0206 dB above the right one. The
    // constant is rounded to four decimals, hence the wider tolerance.
    EXPECT_NEAR(doubled->channel_diff_db, 6.0206, 1e-3);
    EXPECT_FALSE(doubled->stereo_mono);
}

// 500 frames with 5 segments: five identical whole-file segments, each shorter
// than one SNR frame.
TEST_F(ScanEdges, FileShorterThanOneSegment) {
    // The duration is given as 500.0 / 44100 seconds so that the generator yields 500 frames at
    // that rate.
    auto loud = scan(test::make_sine(44100, 1, 500.0 / 44100, 440.0, 0.5), "short.wav");
    ASSERT_TRUE(loud);
    ASSERT_EQ(loud->segments.size(), 5u);
    for (const auto& s : loud->segments) {
        EXPECT_EQ(s.start_frame, 0);
        EXPECT_EQ(s.frames, 500);
        // Without one full SNR frame there is nothing to estimate noise from, so an audible
        // segment gets 0 dB. The silent file at the end of the test still gets 100, which shows
        // that silence takes precedence over shortness.
        EXPECT_EQ(s.snr_db, 0.0);
        EXPECT_EQ(s.rms, loud->segments[0].rms);
    }
    EXPECT_EQ(loud->snr_db, 0.0);
    auto quiet = scan(test::make_sine(44100, 1, 500.0 / 44100, 440.0, 0.0), "short_silent.wav");
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->snr_db, 100.0);
}

// 10 s at 44100 Hz are 441000 frames, and a fifth of that is 88200. The segments start at 0,
// 88200, 176400, 264600 and 352800, and the last one ends exactly at frame 441000, so there is
// neither a gap nor an overlap.
TEST_F(ScanEdges, TenSecondsTiledByFiveSegments) {
    auto m = scan(test::make_noise(44100, 1, 10.0, 0.1), "ten.wav");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->segments.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m->segments[i].start_frame, i * 88200);
        EXPECT_EQ(m->segments[i].frames, 88200);
    }
}

// Separates a missing setting, which falls back to 3 segments, from one of the wrong kind, which
// makes the scan give no result at all.
TEST_F(ScanEdges, SegmentCountFromConfiguration) {
    AudioBuffer noise = test::make_noise(8000, 1, 10.0, 0.1);
    Config no_block = default_config();
    no_block.erase("analysis");
    Config empty_block = default_config();
    empty_block["analysis"] = Json::object();
    // The 0 is only a placeholder to get an analysis block. The next line overwrites it with 4.7,
    // which has to become 4 and not 5.
    Config real_count = config_with_segments(0);
    real_count["analysis"]["analysis_segments"] = 4.7;
    Config text_count = config_with_segments(0);
    text_count["analysis"]["analysis_segments"] = "many";
    Config list_block = default_config();
    list_block["analysis"] = Json::array();
    // An empty segments value means that scan_file must return no result. The configurations are
    // held by pointer, so they have to stay alive as long as the table.
    struct Case {
        const char* what;
        const Config* cfg;
        std::optional<std::size_t> segments;
    };
    const Case cases[] = {
        {"no analysis block: 3", &no_block, 3},
        {"block without the key: 3", &empty_block, 3},
        {"a real is truncated", &real_count, 4},
        {"a text that is no number: no result", &text_count, std::nullopt},
        {"a block that is no object: no result", &list_block, std::nullopt},
    };
    std::string wav = file("count.wav");
    test::write_wav(wav, noise);
    // The recording and the scan length are the same in every case and only the configuration
    // changes. Emptying the cache before each scan makes the count come from a new measurement and
    // not from an earlier entry.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        flush_analysis_cache();  // the last case's entry reaches the file, which then goes
        std::filesystem::remove(analysis_cache_path());
        auto m = scan_file(wav, 1, c.cfg);
        // Fatal on a mismatch, so inside the if below the case is known to have an expected count
        // to dereference.
        ASSERT_EQ(m.has_value(), c.segments.has_value());
        if (m) {
            EXPECT_EQ(m->segments.size(), *c.segments);
        }
    }
}

/// A 16-bit mono WAV header and `frames` zero frames, written by hand so that
/// any rate can be given.
void write_raw_wav(const std::string& path, std::uint32_t rate, std::uint32_t frames) {
    // These write the integers in the byte order of the machine. WAV fields are little-endian, so
    // the files are only right on a little-endian host.
    auto u32 = [](std::ofstream& o, std::uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, std::uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
    std::ofstream o(path, std::ios::binary);
    o.write("RIFF", 4);
    // The RIFF size counts everything after this field: 36 bytes of header and two bytes per
    // frame. For 4000 frames that is 8036.
    u32(o, 36 + frames * 2);
    o.write("WAVEfmt ", 8);
    u32(o, 16);
    u16(o, 1);
    u16(o, 1);
    u32(o, rate);
    // Bytes per second, which for one channel of 16 bits is twice the rate. It has to agree with
    // the block size of 2 and the 16 bits written next.
    u32(o, rate * 2);
    u16(o, 2);
    u16(o, 16);
    o.write("data", 4);
    u32(o, frames * 2);
    // The sample values climb by 37 per frame and wrap at 16 bits: frame 1772 would be 65564 and
    // is stored as 28. A file with frames is therefore audible and has a level to measure.
    for (std::uint32_t i = 0; i < frames; ++i) u16(o, static_cast<std::uint16_t>(i * 37));
}

// Each bad input fails for a different reason: bytes that are no audio, text, a header without
// frames, a rate of 40 Hz, a directory and a path that does not exist. Both entry points have to
// return an empty result for all six.
TEST_F(ScanEdges, BadInputGivesNoResultAndNoCacheEntry) {
    {
        // The streams are temporaries, so each file is flushed and closed at the end of its own
        // statement, before anything scans it.
        std::ofstream(file("garbage.mp3"), std::ios::binary) << std::string(4000, '\x5a') << "not audio";
        std::ofstream(file("text.wav")) << "This is a text file with an audio name.\n";
    }
    write_raw_wav(file("empty.wav"), 44100, 0);
    // 400 frames at 40 Hz last ten seconds, so it is the rate and not the length that makes this
    // file unusable.
    write_raw_wav(file("slow.wav"), 40, 400);
    write_raw_wav(file("fine.wav"), 8000, 4000);
    std::filesystem::create_directory(file("folder.wav"));

    Config cfg = config_with_segments(5);
    for (const char* name : {"garbage.mp3", "text.wav", "empty.wav", "slow.wav", "folder.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(scan_file(file(name), 6, &cfg).has_value());
        EXPECT_FALSE(scan_file_strict(file(name), 6, &cfg).has_value());
    }
    // Checked before fine.wav is scanned, because a successful scan may add an entry of its own.
    EXPECT_FALSE(std::filesystem::exists(analysis_cache_path())) << "no entry is due for any of them";
    // The hand-written header itself is readable: at 8 kHz the same file measures.
    EXPECT_TRUE(scan_file(file("fine.wav"), 6, &cfg).has_value());
}

// Passes no configuration, so the segment count has to come from the config.json in the test's
// directory. It is set to 2 because a configuration without the setting gives 3, and a fallback
// would then show.
TEST_F(ScanEdges, WithoutConfigurationReadsConfigJson) {
    std::string wav = file("noise.wav");
    test::write_wav(wav, test::make_noise(8000, 1, 10.0, 0.1));
    {
        Config cfg = config_with_segments(2);
        std::ofstream(dir_ / "config.json") << to_json_text(cfg);
    }
    auto m = scan_file(wav, 1);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->segments.size(), 2u);
}

// Several threads measure at once: FFT plans and the cache file are shared.
TEST_F(ScanEdges, ConcurrentScansAgreeAndAllReachTheCache) {
    Config cfg = config_with_segments(5);
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(file("c" + std::to_string(i) + ".wav"));
        // Level and seed depend on i, so the four recordings differ in content as well as in name.
        test::write_wav(paths.back(), test::make_noise(22050, 2, 4.0, 0.05 * (i + 1), i));
    }
    // Sized before any thread starts. Each thread then writes only its own element and the vector
    // never reallocates, so the results need no lock.
    std::vector<std::optional<Metrics>> results(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { results[t] = scan_file(paths[t % 4], 1, &cfg); });
    for (auto& t : threads) t.join();
    // Threads t and t + 4 measure the same file, so results 4 to 7 are compared with 0 to 3. The
    // first four rounds only check that there is a value.
    for (int t = 0; t < 8; ++t) {
        ASSERT_TRUE(results[t]) << t;
        EXPECT_NEAR(results[t]->rms, results[t % 4]->rms, 1e-12);
    }
    // The cache is shared by all scanning threads, so it is read under its mutex. Eight scans of
    // four files must leave four entries: none lost to a concurrent write and none doubled.
    std::lock_guard guard(analysis_cache_mutex());
    Json cache = load_analysis_cache();
    EXPECT_EQ(cache.size(), 4u);
}

// A seek into the middle of an MP3 must give the samples of a decode of the
// whole file. Low-bitrate VBR is the hard case: the decoder lands on the
// right frame but starts with an empty bit reservoir.
TEST(Mp3Seek, SegmentsEqualTheWholeDecode) {
    test::ScratchDir dir;
    std::string wav = (dir / "source.wav").string();
    AudioBuffer src = test::make_noise(44100, 2, 40.0, 0.05, 4);
    for (std::size_t f = 0; f < src.frames(); ++f) {  // a sweep over the noise, so every position differs
        // The phase grows with the square of f, so the frequency at frame f is 200 + 0.004 * f Hz.
        // It runs from 200 Hz to about 7256 Hz at the end of the 40 s, which is frame 1764000.
        float v = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (200.0 + f * 0.002) * f / 44100.0));
        src.at(f, 0) += v;
        // The right channel gets half the sweep, so swapped channels or an offset of one sample
        // would not pass as equal.
        src.at(f, 1) += 0.5f * v;
    }
    test::write_wav(wav, src);

    struct Case { const char* name; std::vector<std::string> lame_args; };
    const Case cases[] = {
        {"cbr128.mp3", {"-b", "128"}},
        {"vbr9.mp3", {"-V", "9"}},
        {"vbr4_mono22k.mp3", {"-V", "4", "-m", "m", "--resample", "22.05"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string mp3 = (dir / c.name).string();
        std::vector<std::string> argv = {"lame", "--quiet"};
        argv.insert(argv.end(), c.lame_args.begin(), c.lame_args.end());
        argv.insert(argv.end(), {wav, mp3});
        auto run = run_process(argv, StdoutMode::Discard);
        // Only a lame that could not be started skips the test. One that ran and failed is an
        // error, which the next line catches.
        if (!run.started) GTEST_SKIP() << "lame is not available";
        ASSERT_EQ(run.exit_code, 0);

        AudioBuffer whole;
        ASSERT_TRUE(read_audio(mp3, whole));
        SoundReader reader(mp3);
        ASSERT_TRUE(reader.is_open());
        // The comparison below indexes the whole decode by the reader's frame numbers, so both
        // must agree on the length first.
        ASSERT_EQ(reader.frames(), static_cast<std::int64_t>(whole.frames()));
        const std::int64_t total = reader.frames();
        std::vector<float> got;
        // Most of these positions lie inside an MP3 frame and not at its start, so the reader has
        // to drop the right number of samples after a seek. The last one leaves 30000 frames,
        // enough for a full read of 20000 near the end.
        for (std::int64_t start : {std::int64_t{0}, std::int64_t{1}, std::int64_t{5000}, total / 3 + 17,
                                   total / 2, total - 30000}) {
            SCOPED_TRACE(start);
            auto n = read_segment(reader, start, 20000, got);
            ASSERT_TRUE(n);
            ASSERT_EQ(*n, static_cast<std::size_t>(std::min<std::int64_t>(20000, total - start)));
            // Both buffers are interleaved, so a start in frames is multiplied by the channel
            // count: in stereo, frame 5000 begins at sample 10000. The limit of 1e-6 is far below
            // one 16-bit step of about 3e-5, so a shift by even one frame fails.
            double worst = 0.0;
            for (std::size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::fabs(double(got[i]) - whole.samples[start * whole.channels + i]));
            EXPECT_LT(worst, 1e-6);
        }
    }
}

// A real MP3 narration: the segments scan_file reads by seeking measure as
// the same stretches of a decode of the whole file.
class Mp3Narration : public AnalysisTest {};

TEST_F(Mp3Narration, SegmentsMeasureLikeTheWholeDecode) {
    auto mp3 = test::shared_fixtures_dir() / "librivox_sense_concat_44k_mono_64k_id3v23_cover.mp3";
    if (!std::filesystem::exists(mp3)) GTEST_SKIP() << "shared fixtures are absent";
    AudioBuffer whole;
    ASSERT_TRUE(read_audio(mp3.string(), whole));
    Config cfg = config_with_segments(5);
    auto from_mp3 = scan_file(mp3.string(), 2, &cfg);
    ASSERT_TRUE(from_mp3);

    const std::int64_t total = static_cast<std::int64_t>(whole.frames());
    // Segment count and seconds must be the same 5 and 2 that scan_file was given above, or the
    // stretches cut here are not the ones it measured.
    const std::int64_t length = segment_length(total, 5, 2, whole.sample_rate);
    auto starts = segment_starts(total, 5, length);
    ASSERT_EQ(from_mp3->segments.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        SCOPED_TRACE(i);
        // Starts and lengths count frames while the samples are interleaved, so both are
        // multiplied by the channel count. The stretch is also cut off at the end of the
        // recording.
        auto first = whole.samples.begin() + starts[i] * whole.channels;
        std::vector<float> stretch(first, first + std::min(length, total - starts[i]) * whole.channels);
        std::vector<float> mono = mono_mix(stretch, whole.channels);
        Segment expected = measure_segment(mono.data(), mono.size(), whole.sample_rate);
        // The decoder's filter state after a seek differs in the last bits.
        EXPECT_NEAR(from_mp3->segments[i].rms, expected.rms, 1e-6);
        EXPECT_NEAR(from_mp3->segments[i].centroid, expected.centroid, 1e-2);
        EXPECT_NEAR(from_mp3->segments[i].snr_db, expected.snr_db, 1e-4);
    }
}

}  // namespace
}  // namespace zv
