// The numeric steps of the analysis on small arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

#include "analysis/measure.h"
#include "config/json_text.h"
#include "platform/process.h"
#include "support/support.h"

namespace zv {
namespace {

// Checks the numeric steps of the analysis one by one on arrays small enough to work out by hand.
// A recording is first planned into segments of equal length, each segment is measured for level,
// spectrum, clipping and signal-to-noise ratio, and the segments are then combined into one
// record. The channel comparisons are tested separately. Median and percentile have no hand-made
// expectations: they are compared with numpy, so that test needs a Python with numpy installed.
constexpr std::int64_t HOUR_44K = 3600LL * 44100;

TEST(SegmentPlan, LengthAndStarts) {
    struct Case {
        const char* what;
        std::int64_t total;
        int segments;
        int scan_seconds;
        int rate;
        std::int64_t length;
        std::vector<std::int64_t> starts;
    };
    // The starts spread evenly from 0 to the last position where a segment still fits. For one
    // hour that is (158,760,000 - 882,000) / 4 = 39,469,500 frames between starts.
    const std::int64_t q = (HOUR_44K - 20 * 44100) / 4;
    // The length is the wanted seconds, cut to an equal share of the recording and never under
    // 1024 frames: 5 x 20 s do not fit into 10 s, so each gets 441000 / 5 = 88200. Starts are
    // multiplied before dividing: with 9001 frames of room, the middle of three is 9001 / 2 = 4500
    // and the last is 9001. With no segments the length is the whole recording.
    const Case cases[] = {
        {"one hour, 5 x 20 s", HOUR_44K, 5, 20, 44100, 20 * 44100, {0, q, 2 * q, 3 * q, 4 * q}},
        {"10 s tiled by five 2 s segments", 441000, 5, 20, 44100, 88200, {0, 88200, 176400, 264600, 352800}},
        {"500 frames: one 1024-frame window, all at 0", 500, 5, 20, 44100, 1024, {0, 0, 0, 0, 0}},
        {"3 minutes with 1 s segments", 180 * 44100, 5, 1, 44100, 44100,
         {0, (180 * 44100 - 44100) / 4, (180 * 44100 - 44100) / 2, (180 * 44100 - 44100) * 3 / 4, 180 * 44100 - 44100}},
        {"one segment starts at 0", 100000, 1, 1, 8000, 8000, {0}},
        {"three segments, floor division", 10001, 3, 1, 1000, 1000, {0, 4500, 9001}},
        {"no segments", 100000, 0, 6, 44100, 100000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t length = segment_length(c.total, c.segments, c.scan_seconds, c.rate);
        EXPECT_EQ(length, c.length);
        // The starts are computed from the length just returned, as the two steps depend on each
        // other.
        EXPECT_EQ(segment_starts(c.total, c.segments, length), c.starts);
    }
}

TEST(SegmentPlan, TilingTenSecondsLeavesNoGap) {
    std::int64_t total = 10 * 44100, length = segment_length(total, 5, 20, 44100);
    auto starts = segment_starts(total, 5, length);
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i], starts[i - 1] + length);
    // The last segment ends exactly at the last frame: 4 x 88200 + 88200 = 441000.
    EXPECT_EQ(starts.back() + length, total);
}

TEST(SnrFrame, LengthByRate) {
    struct Case { int rate; int frame; };
    // A frame lasts 20 ms, rounded down: 44100 / 50 = 882. Below 50 Hz it comes out as 0, so
    // callers can meet a frame length of zero.
    for (auto c : {Case{44100, 882}, Case{22050, 441}, Case{8000, 160}, Case{50, 1}, Case{49, 0}, Case{1, 0}})
        EXPECT_EQ(snr_frame_length(c.rate), c.frame) << c.rate;
}

// Medians and percentiles against numpy on a few awkward lists.
TEST(Statistics, MedianAndPercentileMatchNumpy) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    std::vector<std::vector<double>> lists = {{3.0}, {2.0, 1.0}, {5.0, 1.0, 4.0, 2.0}, {0.0, 0.0, 0.0, 1.0}};
    // The sizes put the 5th percentile both on an element and between two: with 21 values it is at
    // index 0.05 x 20 = 1, with 20 values at 0.95, where numpy interpolates linearly.
    for (int n : {5, 20, 21, 1999, 2000}) {
        std::vector<double> v(n);
        // The product of two uniform numbers crowds towards 0, so the low percentile falls among
        // closely spaced values.
        for (auto& x : v) x = dist(gen) * dist(gen);
        lists.push_back(v);
    }
    Json input = Json::array();
    for (const auto& l : lists) input.push_back(l);
    test::ScratchDir dir;
    std::string script = (dir / "stats.py").string(), data = (dir / "lists.json").string();
    {
        // Each temporary stream closes at the end of its statement, so both files are complete
        // before Python opens them.
        std::ofstream(data) << input.dump();
        std::ofstream(script) << "import json, sys\nimport numpy as np\n"
                                 "lists = json.load(open(sys.argv[1]))\n"
                                 "print(json.dumps([[float(np.median(l)), float(np.percentile(l, 5))] for l in lists]))\n";
    }
    auto run = run_process({test::reference_python(), script, data});
    ASSERT_EQ(run.exit_code, 0) << "numpy is needed for this test";
    Json expected = Json::parse(run.output);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(median(lists[i]), expected[i][0].get<double>(), 1e-15);
        EXPECT_NEAR(percentile(lists[i], 5.0), expected[i][1].get<double>(), 1e-15);
    }
}

TEST(SpectralShape, BinAtExactly300HzCountsAsLow) {
    // 1000 points at 30 kHz put bin 10 at exactly 300 Hz and bin 11 at 330 Hz.
    auto tone = [](double bin) {
        std::vector<float> x(1000);
        for (std::size_t k = 0; k < x.size(); ++k)
            x[k] = static_cast<float>(0.5 * std::cos(2 * std::numbers::pi * bin * k / 1000.0));
        return x;
    };
    auto at300 = tone(10), at330 = tone(11);
    // The window spreads each tone over its neighbours; which side of the
    // limit the centre bin falls on decides the share.
    EXPECT_GT(spectral_shape(at300.data(), at300.size(), 30000).low_freq_ratio, 0.75);
    EXPECT_LT(spectral_shape(at330.data(), at330.size(), 30000).low_freq_ratio, 0.25);
    // The window spreads the tone evenly to both sides, so the centroid stays near 300 Hz; the
    // tolerance is a third of a 30 Hz bin.
    EXPECT_NEAR(spectral_shape(at300.data(), at300.size(), 30000).centroid, 300.0, 10.0);
}

TEST(SpectralShape, SilenceAndSingleSample) {
    std::vector<float> zeros(5000, 0.0f);
    // With no energy at all the two ratios would be 0 / 0; they are defined as 0 instead.
    auto s = spectral_shape(zeros.data(), zeros.size(), 44100);
    EXPECT_EQ(s.centroid, 0.0);
    EXPECT_EQ(s.low_freq_ratio, 0.0);
    float one = 0.5f;
    auto single = spectral_shape(&one, 1, 44100);  // the window of length 1 is 1.0: all energy at 0 Hz
    EXPECT_EQ(single.centroid, 0.0);
    EXPECT_EQ(single.low_freq_ratio, 1.0);
}

TEST(SegmentMeasure, ClipsAtExactly099) {
    // The limit is inclusive and applies to the absolute value: 0.99 and -0.99 count, 0.98999 does
    // not, which gives 2 / 4 = 0.5.
    std::vector<float> x = {0.99f, -0.99f, 0.98999f, 0.5f};
    Segment s = measure_segment(x.data(), x.size(), 44100);
    EXPECT_DOUBLE_EQ(s.clip_ratio, 0.5);
    EXPECT_FLOAT_EQ(static_cast<float>(s.peak), 0.99f);
}

// Speech with pauses of digital silence: the quietest 5 % of the frames are
// exactly silent, so the floor is 0 and the SNR 100 dB, however loud and
// long the speech around them is.
TEST(SegmentMeasure, DigitalSilenceInTheGapsGivesTheSilentFloor) {
    const int rate = 44100;
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> x(20 * rate);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // 4410 samples are 0.1 s, and every tenth block is silent. A pause holds 9 whole frames of
        // 882 at a step of 441, so 180 of the 1999 frames are silent. That is about 9 %, enough
        // for the 5th percentile to be 0.
        bool pause = (i / 4410) % 10 == 9;  // 0.1 s of silence every second
        x[i] = pause ? 0.0f : noise(gen) + 0.5f;
    }
    EXPECT_EQ(measure_segment(x.data(), x.size(), rate).snr_db, 100.0);
    std::vector<double> energies = frame_energies(x.data(), x.size(), snr_frame_length(rate));
    // Frames overlap by half: (882000 - 882) / 441 + 1 = 1999.
    EXPECT_EQ(energies.size(), (x.size() - 882) / 441 + 1);
    EXPECT_EQ(*std::min_element(energies.begin(), energies.end()), 0.0);
}

TEST(SegmentMeasure, ShorterThanOneFrame) {
    // The only energy is the segment's own mean square, so the SNR is 0 dB,
    // 100 dB for silence, and below 0 dB when the mean square is under the
    // 1e-12 limit of the floor (1e-14 here: -20 dB).
    struct Case { float level; double snr; };
    for (auto c : {Case{0.2f, 0.0}, Case{0.0f, 100.0}, Case{1e-7f, -20.0}}) {
        std::vector<float> x(500, c.level);
        // An array shorter than the frame still yields one energy, so the later statistics never
        // get an empty list.
        EXPECT_EQ(frame_energies(x.data(), x.size(), 882).size(), 1u);
        EXPECT_NEAR(measure_segment(x.data(), x.size(), 44100).snr_db, c.snr, 1e-5) << c.level;
    }
}

TEST(Channels, DifferenceAndFakeStereo) {
    // Every left value is twice its right one, which gives 20 log10(2), about 6.02 dB.
    EXPECT_NEAR(channel_diff_db({0.2, 0.4, 0.3}, {0.1, 0.2, 0.15}), 20 * std::log10(2.0), 1e-12);
    EXPECT_EQ(channel_diff_db({0.0}, {0.0}), 0.0);
    // A silent right channel is raised to 1e-9, which keeps the result finite: 0.1 / 1e-9 is 160
    // dB.
    EXPECT_NEAR(channel_diff_db({0.1}, {0.0}), 20 * std::log10(0.1 / 1e-9), 1e-9);

    std::vector<float> same, doubled, silent(200, 0.0f);
    for (int i = 0; i < 100; ++i) {
        float v = static_cast<float>(std::sin(i * 0.1) * 0.3);
        same.insert(same.end(), {v, v});
        doubled.insert(doubled.end(), {2 * v, v});
    }
    EXPECT_TRUE(looks_like_fake_stereo(same, 2));
    EXPECT_FALSE(looks_like_fake_stereo(doubled, 2));  // D / A = 0.4
    // Silent channels are identical too, but without any signal they do not count as fake stereo.
    // Mono and empty input are also answered with false.
    EXPECT_FALSE(looks_like_fake_stereo(silent, 2));
    EXPECT_FALSE(looks_like_fake_stereo({0.3f, 0.3f}, 1));
    EXPECT_FALSE(looks_like_fake_stereo({}, 2));
}

TEST(Aggregate, MediansAndMaxima) {
    std::vector<Segment> segs(4);
    // The values are out of order so that the median has to sort. With four segments it is the
    // mean of the middle two: 0.2 and 0.3 give 0.25. Peak and clip ratio take the maximum instead,
    // so one loud segment is not averaged away.
    double rms[] = {0.1, 0.4, 0.2, 0.3}, peak[] = {0.5, 0.9, 0.7, 0.6}, snr[] = {10, 40, 20, 30},
           clip[] = {0.0, 0.02, 0.01, 0.0};
    for (int i = 0; i < 4; ++i) {
        segs[i].rms = rms[i];
        segs[i].peak = peak[i];
        segs[i].centroid = 1000.0 * (i + 1);
        segs[i].low_freq_ratio = 0.1 * (i + 1);
        segs[i].snr_db = snr[i];
        segs[i].clip_ratio = clip[i];
        segs[i].start_frame = i * 10;
    }
    Metrics m = aggregate_segments(segs, 16000);
    EXPECT_DOUBLE_EQ(m.rms, 0.25);
    EXPECT_DOUBLE_EQ(m.peak, 0.9);
    EXPECT_DOUBLE_EQ(m.centroid, 2500.0);
    EXPECT_DOUBLE_EQ(m.low_freq_ratio, 0.25);
    EXPECT_DOUBLE_EQ(m.snr_db, 25.0);
    EXPECT_DOUBLE_EQ(m.clip_ratio, 0.02);
    EXPECT_EQ(m.sr, 16000);
    ASSERT_EQ(m.segments.size(), 4u);
    // The segments are kept in the order given, with their own start frames.
    EXPECT_EQ(m.segments[3].start_frame, 30);
}

}  // namespace
}  // namespace zv
