// The pipeline decision: the rules as a table, the settings it reads, and
// decide_pipeline with a session and a port of plain values.
#include <gtest/gtest.h>

#include <fstream>

#include "analysis/cache.h"
#include "analysis/metrics_json.h"
#include "analysis/plan.h"
#include "analysis_fixture.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "support/fake_control_port.h"

namespace zv {
namespace {

/// The settings of the default configuration.
PlanSettings defaults() {
    // Fields not set here keep the struct's own initial values, so a rule test that needs another
    // setting changes it after this call. user_eq_in_table is true because an EQ outside the table
    // is treated as "Isključeno" before the other EQ rules run.
    PlanSettings s;
    s.rms_threshold = 0.14;
    s.snr_threshold_db = 14.0;
    s.user_eq_in_table = true;
    return s;
}

/// A loud, clean, bright-enough recording: no indicator and no special case.
Metrics clean() {
    Metrics m;
    // 0.2 is above the 0.14 threshold, so the recording doesn't count as quiet. A test that lowers
    // rms to 0.05 adds exactly one indicator.
    m.rms = 0.2;
    m.peak = 0.8;
    m.centroid = 2000.0;
    m.low_freq_ratio = 0.3;
    m.snr_db = 30.0;
    m.sr = 44100;
    // Five segments give the denoise rule its base: two of them must be noisy. Each gets the same
    // 30 dB as the whole file, well above the 14 dB threshold.
    m.segments.assign(5, Segment{});
    for (auto& s : m.segments) s.snr_db = 30.0;
    return m;
}

// One row of the rule table: a change to the starting values, then the decision expected from it.
// The eq column is checked against both the plan and its suggestion, while preset is checked
// against the suggestion alone.
struct RuleCase {
    const char* what;
    // Takes both objects by reference, so a row can combine a measurement with a setting. It is
    // applied to fresh copies, so no row affects the next.
    std::function<void(Metrics&, PlanSettings&)> change;
    std::string eq;
    std::string preset;
    bool gain;
    bool denoise;
    // The share of four indicators that hold: quiet, dark, bass-heavy and noisy. The values are
    // multiples of 0.25, which a double holds exactly, so the loop can compare them with
    // EXPECT_EQ.
    double confidence;
    // Empty when the row expects no special-case line.
    std::string log_key;
};

TEST(PlanRules, Table) {
    // Digital silence: rms 0 counts as quiet and centroid 0 as dark, giving 2 / 4 = 0.5. The SNR
    // of 100 dB and the bass ratio of 0 add nothing, and the high SNR also keeps silence out of
    // the extremely poor case.
    auto silent = [](Metrics& m, PlanSettings&) {
        m.rms = m.peak = m.centroid = m.low_freq_ratio = 0.0;
        m.snr_db = 100.0;
        for (auto& s : m.segments) s.snr_db = 100.0;
    };
    // Builds a row's change function. n is captured by value because the inner lambda runs after
    // this call has returned. It must not exceed the five segments of clean(). The file's own
    // snr_db stays at 30, so noisy segments affect denoise but leave the confidence at 0.
    auto noisy_segments = [](int n) {
        return [n](Metrics& m, PlanSettings& s) {
            s.enable_denoise = true;
            for (int i = 0; i < n; ++i) m.segments[i].snr_db = 10.0;
        };
    };
    // Many rows come in pairs on either side of a limit, such as a clip ratio of 0.01 against
    // 0.0101, or 6 dB against 6.01. They pin down whether the limit itself belongs to the case, so
    // keep both halves when a threshold changes.
    const RuleCase cases[] = {
        {"clean, user EQ off: no indicator gives Neutralno", [](Metrics&, PlanSettings&) {},
         "Neutralno", "Isključeno", false, false, 0.0, ""},
        {"silent stereo, user Jasnije: two indicators temper to Blagi fokus EQ",
         [&](Metrics& m, PlanSettings& s) { silent(m, s); s.user_eq = "Jasnije"; s.selected_preset = "Standardno"; },
         "Blagi fokus EQ", "Standardno", true, false, 0.5, ""},
        {"silent stereo, user EQ off stays off", silent, "Isključeno", "Isključeno", true, false, 0.5, ""},
        {"user Neutralno, quiet dark bass-heavy at 30 dB: Jasnije",
         [](Metrics& m, PlanSettings& s) {
             // Quiet, dark and bass-heavy hold, the noise indicator does not: 3 / 4 = 0.75. That
             // is above the 0.5 limit at which Jasnije would be tempered to Blagi fokus EQ, so it
             // stands.
             m.rms = 0.05; m.centroid = 1000.0; m.low_freq_ratio = 0.7; s.user_eq = "Neutralno";
         },
         "Jasnije", "Isključeno", true, false, 0.75, ""},
        {"user EQ not in the table, one indicator: Isključeno, then Neutralno",
         [](Metrics& m, PlanSettings& s) { m.rms = 0.05; s.user_eq = "Moj EQ"; s.user_eq_in_table = false; },
         "Neutralno", "Isključeno", true, false, 0.25, ""},
        {"user EQ not in the table, three indicators: Isključeno",
         [](Metrics& m, PlanSettings& s) {
             // The same measurements as the Jasnije row, but the unknown EQ has become
             // "Isključeno". At 0.75 it stays off, whereas the row above, with one indicator and
             // 0.25, ends at Neutralno.
             m.rms = 0.05; m.centroid = 1000.0; m.low_freq_ratio = 0.7; s.user_eq = "Moj EQ"; s.user_eq_in_table = false;
         },
         "Isključeno", "Isključeno", true, false, 0.75, ""},
        {"peak exactly 0.995 is clipped", [](Metrics& m, PlanSettings&) { m.peak = 0.995; },
         "Ekstremno loše", "Jako", false, true, 0.0, "log_pipeline_clipped"},
        {"clip ratio equal to Q is not clipped", [](Metrics& m, PlanSettings&) { m.clip_ratio = 0.01; },
         "Neutralno", "Isključeno", false, false, 0.0, ""},
        {"clip ratio above Q is clipped", [](Metrics& m, PlanSettings&) { m.clip_ratio = 0.0101; },
         "Ekstremno loše", "Jako", false, true, 0.0, "log_pipeline_clipped"},
        {"clipped with only-gain mode still gets its EQ and denoise",
         [](Metrics& m, PlanSettings& s) { m.peak = 0.999; s.only_gain_mode = true; },
         "Ekstremno loše", "Jako", false, true, 0.0, "log_pipeline_clipped"},
        {"only-gain mode: EQ off and no denoise",
         [](Metrics& m, PlanSettings& s) { m.rms = 0.05; s.only_gain_mode = true; s.enable_denoise = true; m.peak = 0.97; },
         "Isključeno", "Isključeno", false, false, 0.25, ""},
        {"extremely poor", [](Metrics& m, PlanSettings&) {
             // Three indicators hold, and the bass ratio of 0.3 adds none, hence 0.75. Denoise
             // comes from the special case itself, since the row leaves enable_denoise off. The
             // low peak leaves room for gain.
             m.peak = 0.1; m.rms = 0.03; m.snr_db = 4.0; m.centroid = 800.0;
         },
         "Ekstremno loše", "Jako", true, true, 0.75, "log_pipeline_extreme"},
        {"silence fails the extreme case on its SNR", silent, "Isključeno", "Isključeno", true, false, 0.5, ""},
        {"unintelligible logs nothing", [](Metrics& m, PlanSettings&) {
             // SNR 12 and bass ratio 0.65 count, but a centroid of 1800 is not dark, so the
             // confidence is 0.5. The rms stays at 0.2, which is why no gain is expected.
             m.snr_db = 12.0; m.centroid = 1800.0; m.low_freq_ratio = 0.65;
         },
         "Nerazumljiv govor", "Jako", false, true, 0.5, ""},
        {"fake stereo keeps the selected preset",
         [](Metrics& m, PlanSettings& s) { m.stereo_mono = true; s.selected_preset = "Blago"; },
         "Lažni stereo", "Blago", false, false, 0.0, "log_pipeline_fake_stereo"},
        {"channel difference of exactly 6 dB is balanced", [](Metrics& m, PlanSettings&) { m.channel_diff_db = 6.0; },
         "Neutralno", "Isključeno", false, false, 0.0, ""},
        {"channel difference of exactly -6 dB is balanced", [](Metrics& m, PlanSettings&) { m.channel_diff_db = -6.0; },
         "Neutralno", "Isključeno", false, false, 0.0, ""},
        {"6.01 dB is unbalanced and forces gain", [](Metrics& m, PlanSettings&) { m.channel_diff_db = 6.01; },
         "Govorni fokus", "Blagi fokus", true, false, 0.0, "log_pipeline_channel_balance"},
        {"-6.01 dB too", [](Metrics& m, PlanSettings&) { m.channel_diff_db = -6.01; },
         "Govorni fokus", "Blagi fokus", true, false, 0.0, "log_pipeline_channel_balance"},
        {"bright voice", [](Metrics& m, PlanSettings&) { m.centroid = 3500.0; },
         "Topli glas", "Isključeno", false, false, 0.0, "log_pipeline_warm_voice"},
        {"two noisy segments of five switch denoise on", noisy_segments(2),
         "Neutralno", "Isključeno", false, true, 0.0, ""},
        {"one noisy segment of five does not", noisy_segments(1), "Neutralno", "Isključeno", false, false, 0.0, ""},
        {"one noisy segment of five with peak at K does",
         [&](Metrics& m, PlanSettings& s) { noisy_segments(1)(m, s); m.peak = 0.96; },
         "Neutralno", "Isključeno", false, true, 0.0, ""},
        {"a very noisy file without enable_denoise", [](Metrics& m, PlanSettings&) {
             // The file's SNR adds one indicator, and all five segments are noisy too, yet denoise
             // stays off without the setting. The rms of 0.2 and centroid of 2000 keep the row out
             // of the extremely poor case, which would switch it on.
             m.snr_db = 3.0; for (auto& seg : m.segments) seg.snr_db = 3.0;
         },
         "Neutralno", "Isključeno", false, false, 0.25, ""},
        {"one segment of one noisy is enough", [](Metrics& m, PlanSettings& s) {
             // The number of noisy segments needed depends on how many there are: one of one
             // suffices, one of five does not. 13.9 is just below the 14 dB threshold.
             s.enable_denoise = true; m.segments.resize(1); m.segments[0].snr_db = 13.9;
         },
         "Neutralno", "Isključeno", false, true, 0.0, ""},
        {"no segments: only the peak can ask for denoise", [](Metrics& m, PlanSettings& s) {
             // Zero noisy segments out of zero must not pass as enough. The peak of 0.8 is below
             // K, so it doesn't ask for denoise either.
             s.enable_denoise = true; m.segments.clear();
         },
         "Neutralno", "Isključeno", false, false, 0.0, ""},
        {"gain needs the peak below K", [](Metrics& m, PlanSettings&) { m.rms = 0.1; m.peak = 0.96; },
         "Neutralno", "Isključeno", false, false, 0.25, ""},
    };
    for (const auto& c : cases) {
        // Names the row in any failure message below, since the checks share the same lines for
        // all rows.
        SCOPED_TRACE(c.what);
        Metrics m = clean();
        PlanSettings s = defaults();
        c.change(m, s);
        PlanDecision d = plan_from_metrics(m, s);
        EXPECT_EQ(d.plan.eq, c.eq);
        // Fatal, because the next lines dereference the optional. A failure here ends the whole
        // test, so later rows are not run.
        ASSERT_TRUE(d.plan.suggested);
        EXPECT_EQ(d.plan.suggested->eq, c.eq);
        EXPECT_EQ(d.plan.suggested->preset, c.preset);
        EXPECT_EQ(d.plan.apply_gain, c.gain);
        EXPECT_EQ(d.plan.apply_denoise, c.denoise);
        EXPECT_EQ(d.plan.confidence, c.confidence);
        EXPECT_EQ(d.log_key, c.log_key);
        ASSERT_TRUE(d.plan.metrics);
        // The plan carries the measurements it was judged on, with the row's change included.
        EXPECT_EQ(d.plan.metrics->rms, m.rms);
    }
}

// Choices given on the command line (named in explicit_choices) stand
// whatever the rules would pick: noise reduction on a clean recording, the
// EQ "Isključeno" on a bright voice the rules would warm.
TEST(PlanRules, ExplicitChoicesStand) {
    Config cfg = default_config();
    cfg["enable_denoise"] = true;
    cfg["denoise_mode"] = "adaptive";
    // The names listed here mark which settings were given explicitly. The values still come from
    // their usual keys, so both are needed.
    cfg["explicit_choices"] = Json::array({"denoise", "eq"});
    Metrics bright = clean();
    // The same centroid as the "bright voice" row, where the rules pick Topli glas.
    bright.centroid = 3500.0;
    const PlanDecision chosen = plan_from_metrics(bright, read_plan_settings(cfg));
    EXPECT_TRUE(chosen.plan.apply_denoise);
    EXPECT_EQ(chosen.plan.eq, "Isključeno");

    // The same settings chosen in the window: the rules decide.
    cfg.erase("explicit_choices");
    const PlanDecision planned = plan_from_metrics(bright, read_plan_settings(cfg));
    // enable_denoise is still true in cfg, but none of the five segments is noisy, so the rules
    // turn it down.
    EXPECT_FALSE(planned.plan.apply_denoise);
    EXPECT_EQ(planned.plan.eq, "Topli glas");

    // Told off on the command line, a clipped file gets no noise reduction.
    cfg["enable_denoise"] = false;
    // The explicit "no" must beat the clipped case, which otherwise switches denoise on even when
    // the setting is off.
    cfg["explicit_choices"] = Json::array({"denoise"});
    Metrics clipped = clean();
    clipped.peak = 0.999;
    EXPECT_FALSE(plan_from_metrics(clipped, read_plan_settings(cfg)).plan.apply_denoise);
}

// What the plan replaces, or is not let replace, is said with its figures;
// the clipped recording's line names the loudness profile that runs.
TEST(PlanRules, ReplacementsAreSaidWithTheirReasons) {
    PlanSettings s = defaults();
    s.enable_denoise = true;
    // The figures behind the refusal: 0 of 5 segments are below 14 dB and 2 are needed. Expected
    // lines are built with text(), so the test doesn't depend on their wording.
    const TemplateArgs clean_segments = {{"noisy", 0LL}, {"total", 5LL}, {"needed", 2LL}, {"threshold", 14.0}};
    // (The EQ "Isključeno" tempered to Neutralno is said after it.)
    EXPECT_EQ(plan_from_metrics(clean(), s).notes.front(), text("log_plan_denoise_skipped", clean_segments));
    // The segment counts don't change, only who decides: denoise now runs and the note says it was
    // kept.
    s.denoise_explicit = true;
    EXPECT_EQ(plan_from_metrics(clean(), s).notes.front(), text("log_plan_denoise_kept_explicit", clean_segments));

    PlanSettings eq = defaults();
    eq.user_eq = "Jasnije";
    Metrics quiet = clean();
    quiet.rms = 0.05;
    // Quiet and dark make 2 / 4 = 0.5, equal to the limit. The tempering below therefore shows
    // that the limit is inclusive. Denoise is not enabled here, so the EQ note is the sole entry.
    quiet.centroid = 1000.0;
    EXPECT_EQ(plan_from_metrics(quiet, eq).notes,
              std::vector<std::string>{text("log_plan_eq_tempered", {{"eq", "Jasnije"},
                                                                     {"plan_eq", "Blagi fokus EQ"},
                                                                     {"confidence", 0.5},
                                                                     {"limit", 0.5}})});
    // The explicit EQ stays in the plan, and the note still names the one the rules would have
    // used.
    eq.eq_explicit = true;
    const PlanDecision kept = plan_from_metrics(quiet, eq);
    EXPECT_EQ(kept.plan.eq, "Jasnije");
    EXPECT_EQ(kept.notes, std::vector<std::string>{text("log_plan_eq_kept_explicit",
                                                        {{"eq", "Jasnije"}, {"plan_eq", "Blagi fokus EQ"}})});

    PlanSettings book = defaults();
    // The clipped case suggests the preset Jako, which differs from the selected one. That
    // difference lets the checks below tell which of the two the line names.
    book.selected_preset = "Audio-knjiga";
    Metrics clipped = clean();
    clipped.peak = 0.999;
    const PlanDecision d = plan_from_metrics(clipped, book);
    // The rules return a key and its arguments, not finished text, so the line is rendered here
    // before it is searched.
    const std::string line = text(d.log_key, d.log_args);
    EXPECT_EQ(line.find("Jako"), std::string::npos) << line;
    EXPECT_NE(line.find(translated_name("Audio-knjiga", PRESET_NAME_KEYS)), std::string::npos) << line;
}

TEST(PlanSettingsRead, FallbacksConversionsAndFailures) {
    // An empty object exercises the fallback of each key read. The rms fallback is 0.10, not the
    // 0.14 that defaults() uses.
    Config bare = Json::object();
    PlanSettings s = read_plan_settings(bare);
    EXPECT_EQ(s.rms_threshold, 0.10);
    EXPECT_EQ(s.snr_threshold_db, 14.0);
    EXPECT_EQ(s.centroid_dark_hz, 1500.0);
    EXPECT_EQ(s.low_freq_demud, 0.55);
    EXPECT_EQ(s.clip_peak, 0.96);
    EXPECT_EQ(s.clipping_ratio, 0.01);
    EXPECT_EQ(s.selected_preset, "Isključeno");
    // Without an eq_presets table no EQ can be found in it.
    EXPECT_FALSE(s.user_eq_in_table);
    EXPECT_FALSE(s.enable_denoise || s.only_gain_mode || s.peak_normalize);
    EXPECT_EQ(plan_analysis_seconds(bare), 6);

    // Covers the accepted conversions: 20 is a percentage and becomes 0.2, the string "12.5" is
    // read as a number, and 12.9 seconds is cut to 12. For switches, 1 and "yes" count as true and
    // an empty list as false.
    Config cfg = Json::parse(R"({
        "analysis_rms_thresh_ui": 20, "analysis_snr_thresh_db": "12.5",
        "analysis": {"analysis_seconds": 12.9, "centroid_bright_threshold": 1800,
                     "low_freq_ratio_demud": 0.5, "clip_peak_threshold": 0.9, "clipping_ratio_threshold": 0.02},
        "enable_denoise": 1, "only_gain_mode": "yes", "peak_normalize": [],
        "selected_preset": "Jako", "selected_eq_preset": "Telefon", "eq_presets": {"Telefon": {}}
    })");
    s = read_plan_settings(cfg);
    EXPECT_DOUBLE_EQ(s.rms_threshold, 0.2);
    EXPECT_EQ(s.snr_threshold_db, 12.5);
    // The setting is stored under centroid_bright_threshold but fills centroid_dark_hz.
    EXPECT_EQ(s.centroid_dark_hz, 1800.0);
    EXPECT_EQ(s.clip_peak, 0.9);
    EXPECT_EQ(s.clipping_ratio, 0.02);
    EXPECT_TRUE(s.enable_denoise);
    EXPECT_TRUE(s.only_gain_mode);
    EXPECT_FALSE(s.peak_normalize);
    EXPECT_EQ(s.selected_preset, "Jako");
    EXPECT_TRUE(s.user_eq_in_table);
    EXPECT_EQ(plan_analysis_seconds(cfg), 12);

    // A missing key falls back, but one that is present and can't be converted throws. Null counts
    // as present, and "analysis" itself must be an object.
    for (const char* bad : {R"({"analysis_rms_thresh_ui": null})", R"({"analysis_snr_thresh_db": "loud"})",
                            R"({"analysis": {"clip_peak_threshold": [1]}})", R"({"analysis": "none"})"})
        EXPECT_THROW(read_plan_settings(Json::parse(bad)), std::runtime_error) << bad;
    EXPECT_THROW(plan_analysis_seconds(Json::parse(R"({"analysis": {"analysis_seconds": "long"}})")),
                 std::runtime_error);
}

// Holds a session and a fake port, so decide_pipeline runs with real files and settings but
// without a window. The configuration and the controls differ on purpose, which shows whose value
// ended up in the plan.
class DecidePipeline : public test::AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        Config cfg = default_config();
        // Replaces the whole default object, so the other analysis keys take their fallbacks. The
        // 20 seconds differ from the 3 on the slider.
        cfg["analysis"] = Json::object({{"analysis_seconds", 20}, {"analysis_segments", 2}});
        // Jasnije must be listed, or the EQ chosen in the controls would be treated as unknown and
        // switched off.
        cfg["eq_presets"] = Json::object({{"Isključeno", Json::object()}, {"Neutralno", Json::object()},
                                          {"Jasnije", Json::object()}});
        // Opposite to the unticked box in the controls, so a read-back that did not happen would
        // show.
        cfg["peak_normalize"] = true;
        session_.init_from_config(cfg);
        ControlValues c;
        c.eq_text = "Jasnije";
        c.preset_text = "Blago";
        c.slider_analysis_rms = 14;
        c.slider_analysis_snr = 14;
        c.slider_analysis_seconds = 3;
        port_.set_controls(c);
    }

    // As a run, a preview or analyse-all plans: the controls read back once,
    // then the plan made from that snapshot.
    Plan decide(const std::string& path) {
        // Must come before the snapshot: the plan sees only what the snapshot holds, so controls
        // read later would not reach it.
        read_back_controls(session_, port_);
        return decide_pipeline(settings_snapshot(session_), port_, path);
    }

    Session session_;
    test::FakeControlPort port_;
};

TEST_F(DecidePipeline, ReadsControlsBackAnalysesAndLogs) {
    std::string wav = file("silent.wav");
    // Amplitude 0 gives a silent stereo file: quiet and dark, so confidence 0.5, which tempers
    // Jasnije.
    test::write_wav(wav, test::make_sine(22050, 2, 10.0, 100.0, 0.0));
    Plan plan = decide(wav);
    EXPECT_EQ(port_.reads(), 1);
    {
        std::lock_guard guard(session_.lock);
        EXPECT_EQ(session_.config["selected_eq_preset"], "Jasnije");
        EXPECT_EQ(session_.config["analysis"]["analysis_seconds"], 3);
    }
    ASSERT_TRUE(plan.metrics);
    // 3 x 22050 = 66150 frames, so the slider's 3 seconds were used and not the configured 20.
    EXPECT_EQ(plan.metrics->segments[0].frames, 3 * 22050) << "segments of the read-back length";
    EXPECT_EQ(plan.eq, "Blagi fokus EQ");
    ASSERT_TRUE(plan.suggested);
    EXPECT_EQ(plan.suggested->preset, "Blago");
    EXPECT_FALSE(plan.peak_normalize) << "the read-back unticked the box";
    // The confidence rule's replacement of the chosen EQ is said with its figure.
    EXPECT_EQ(port_.logs(), (std::vector<std::string>{
                                text("log_channel_analysis", {{"v", 0.0}}),
                                text("log_plan_eq_tempered", {{"eq", "Jasnije"},
                                                              {"plan_eq", "Blagi fokus EQ"},
                                                              {"confidence", plan.confidence},
                                                              {"limit", 0.5}})}));
}

TEST_F(DecidePipeline, SpecialCaseLineFollowsTheChannelLine) {
    std::string wav = file("fake.wav");
    // A sine that is the same in both channels, so the stereo file is really mono.
    test::write_wav(wav, test::make_sine(22050, 2, 4.0, 1000.0, 0.5));
    Plan plan = decide(wav);
    EXPECT_EQ(plan.eq, "Lažni stereo");
    auto logs = port_.logs();
    // Fatal, since logs[1] is read next. Exactly two lines also means that the special case adds
    // no separate note about replacing Jasnije.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], text("log_pipeline_fake_stereo"));
}

TEST_F(DecidePipeline, NoAnalysisGivesTheDefaultPlanQuietly) {
    port_.set_controls(std::nullopt);  // the read-back fails and is ignored
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // decide() opens the file.
    std::ofstream(file("broken.mp3")) << "not audio";
    Plan plan = decide(file("broken.mp3"));
    // Without measurements gain stays on, while EQ and denoise stay off.
    EXPECT_TRUE(plan.apply_gain);
    EXPECT_EQ(plan.eq, "Isključeno");
    EXPECT_FALSE(plan.apply_denoise);
    EXPECT_TRUE(plan.peak_normalize) << "as configured";
    EXPECT_FALSE(plan.metrics);
    EXPECT_FALSE(plan.suggested);
    EXPECT_EQ(plan.confidence, 0.0);
    EXPECT_TRUE(port_.logs().empty());
}

TEST_F(DecidePipeline, FailuresReachTheCaller) {
    std::string wav = file("tone.wav");
    test::write_wav(wav, test::make_sine(22050, 1, 2.0, 440.0, 0.3));
    {
        std::lock_guard guard(session_.lock);
        // The file is fine, but this value can't be converted to a number, so the failure comes
        // from reading the settings.
        session_.config["analysis"]["clip_peak_threshold"] = "high";
    }
    EXPECT_THROW(decide(wav), std::runtime_error);
    {
        std::lock_guard guard(session_.lock);
        // Removed so that the next failure can come from the cache entry alone.
        session_.config["analysis"].erase("clip_peak_threshold");
    }
    // A current cache entry without a required measurement.
    Json cache = Json::object();
    Json record = metrics_to_json(Metrics{});
    record.erase("centroid");
    // The real fingerprint of the file makes the entry count as current. With a stale one the file
    // would be analysed afresh and nothing would fail.
    cache[wav] = Json::object({{"fingerprint", _file_fingerprint(wav).value()}, {"metrics", record}});
    {
        // The cache is saved under its mutex, and the block releases it before decide() runs.
        std::lock_guard guard(analysis_cache_mutex());
        save_analysis_cache(cache);
    }
    // A try block rather than EXPECT_THROW, because the message must name the missing measurement.
    try {
        decide(wav);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("centroid"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace zv
