// The plan's suggestions: values, order of the updates, and that the
// session itself is left alone.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/suggestions.h"
#include "localisation/names.h"
#include "support/fake_control_port.h"

namespace zv {
namespace {

// Checks how a plan's measurements become slider positions and list choices, and that posting them
// changes only the controls. Most tests build a plan with given metrics, pass it to
// plan_suggestions together with a SuggestionBasis holding the present settings, and look up
// single updates by role in the returned list. The last test goes through apply_plan_to_ui with a
// real session and a fake port that records what is posted. Names are stored in Serbian and
// compared in translated form, so the expected texts follow the current language.
Plan plan_with(double rms, double peak, double snr) {
    Plan p;
    Metrics m;
    m.rms = rms;
    m.peak = peak;
    m.snr_db = snr;
    p.metrics = m;
    p.eq = "Jasnije";
    p.suggested = Suggested{"Jako", "Jasnije"};
    return p;
}

// Returns the first update for the role. A missing one is reported with ADD_FAILURE, because the
// fatal assertions cannot be used in a function that returns a value, and the -1 then fails the
// caller's comparison as well.
int slider(const std::vector<ControlUpdate>& updates, SliderRole role) {
    for (const auto& u : updates)
        if (auto s = std::get_if<SetSlider>(&u); s && s->role == role) return s->value;
    ADD_FAILURE() << "no update for the slider";
    return -1;
}

// The pointer refers into the given vector, so the vector must outlive it and must not be a
// temporary. A missing choice gives nullptr without a failure of its own.
const SelectChoice* choice(const std::vector<ControlUpdate>& updates, ChoiceRole role) {
    for (const auto& u : updates)
        if (auto c = std::get_if<SelectChoice>(&u); c && c->role == role) return c;
    return nullptr;
}

TEST(Suggestions, SliderValuesFromTheMetrics) {
    SuggestionBasis basis;
    // 95 and 33 are unlike any fixed level in the table, so a row that expects them shows that the
    // present setting was kept.
    basis.peak_target = 95;
    basis.denoise_strength = 33;
    struct Case {
        double rms, peak, snr;
        int rms_target, peak_target, denoise;
    };
    // The rows sit on the edges of the bands. An SNR of 4.9 asks for 85 but 5.0 for 65, 15.0 for
    // 45, and from 25.0 on the present strength stays. A peak of 0.8 keeps the present target,
    // 0.81 lowers it to 92 and 0.95 to 90. The rms target falls as the recording gets louder and
    // stops at 5, while silence gives 30.
    const Case cases[] = {
        {0.12, 0.95, 4.9, 18, 90, 85},   {0.1, 0.9, 5.0, 20, 92, 65},   {0.2, 0.85, 15.0, 9, 92, 45},
        {0.25, 0.8, 25.0, 5, 95, 33},    {0.3, 0.5, 60.0, 5, 95, 33},   {0.0, 0.0, 100.0, 30, 95, 33},
        {0.18, 0.81, 24.99, 12, 92, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rms);
        auto updates = plan_suggestions(plan_with(c.rms, c.peak, c.snr), basis);
        EXPECT_EQ(slider(updates, SliderRole::RmsTarget), c.rms_target);
        EXPECT_EQ(slider(updates, SliderRole::Peak), c.peak_target);
        EXPECT_EQ(slider(updates, SliderRole::Denoise), c.denoise);
    }
    basis.peak_target = 50;  // out of the slider's range: clamped
    EXPECT_EQ(slider(plan_suggestions(plan_with(0.1, 0.5, 30), basis), SliderRole::Peak), 80);
}

TEST(Suggestions, ThresholdMovesHalfwayRoundedDown) {
    SuggestionBasis basis;
    basis.analysis_rms_thresh_ui = 14;
    struct Case { double rms; int target; int threshold; };
    // The new threshold is the mean of the present 14 and the rms target, with halves dropped: (14
    // + 21) / 2 = 17.5 gives 17, (14 + 30) / 2 gives 22 and (14 + 5) / 2 = 9.5 gives 9.
    for (auto c : {Case{0.09, 21, 17}, Case{0.1, 20, 17}, Case{0.0, 30, 22}, Case{0.3, 5, 9}}) {
        auto updates = plan_suggestions(plan_with(c.rms, 0.5, 30), basis);
        EXPECT_EQ(slider(updates, SliderRole::RmsTarget), c.target) << c.rms;
        EXPECT_EQ(slider(updates, SliderRole::AnalysisRms), c.threshold) << c.rms;
    }
}

// Without metrics the rms target is 30, the same as for silence, and peak and denoise keep the
// present settings within their ranges, so 120 becomes 99. The threshold follows from that target:
// (10 + 30) / 2 = 20.
TEST(Suggestions, PlanWithoutMetrics) {
    SuggestionBasis basis;
    basis.peak_target = 120;
    basis.denoise_strength = 40;
    basis.analysis_rms_thresh_ui = 10;
    basis.denoise_mode = "spectral";
    Plan plan;  // the default plan: no metrics, no suggestion
    auto updates = plan_suggestions(plan, basis);
    ASSERT_NE(choice(updates, ChoiceRole::Eq), nullptr);
    EXPECT_EQ(choice(updates, ChoiceRole::Eq)->text, translated_name("Isključeno", EQ_NAME_KEYS));
    // Translated names may be absent from a list, so these choices fall back to its first entry.
    // The denoise mode is passed on as it stands and has no such fallback.
    EXPECT_TRUE(choice(updates, ChoiceRole::Eq)->fallback_to_first);
    EXPECT_EQ(choice(updates, ChoiceRole::Preset)->text, translated_name("Isključeno", PRESET_NAME_KEYS));
    EXPECT_TRUE(choice(updates, ChoiceRole::Preset)->fallback_to_first);
    EXPECT_EQ(slider(updates, SliderRole::RmsTarget), 30);
    EXPECT_EQ(slider(updates, SliderRole::Peak), 99);
    EXPECT_EQ(slider(updates, SliderRole::Denoise), 40);
    EXPECT_EQ(choice(updates, ChoiceRole::DenoiseMode)->text, "spectral");
    EXPECT_FALSE(choice(updates, ChoiceRole::DenoiseMode)->fallback_to_first);
    EXPECT_EQ(slider(updates, SliderRole::AnalysisRms), 20);
}

TEST(Suggestions, SlidersSetBackAndDenoiseMode) {
    SuggestionBasis basis;
    // Fractions are cut toward zero and not rounded down: 14.7 becomes 14, and the -3.9 further on
    // becomes -3.
    basis.analysis_snr_thresh_db = 14.7;
    // The values lie above their limits: 60 seconds are cut to 30, and 9 workers to the 2
    // processors. With a processor count of 0 there must still be one worker.
    basis.analysis_seconds = 60;
    basis.max_workers_ui = 9;
    basis.cpu_count = 2;
    Plan plan = plan_with(0.1, 0.5, 30);
    plan.apply_denoise = true;
    auto updates = plan_suggestions(plan, basis);
    EXPECT_EQ(choice(updates, ChoiceRole::DenoiseMode)->text, "hybrid");
    EXPECT_EQ(slider(updates, SliderRole::AnalysisSnr), 14);
    EXPECT_EQ(slider(updates, SliderRole::AnalysisSeconds), 30);
    EXPECT_EQ(slider(updates, SliderRole::MaxWorkers), 2);
    basis.analysis_snr_thresh_db = -3.9;
    basis.cpu_count = 0;
    updates = plan_suggestions(plan, basis);
    EXPECT_EQ(slider(updates, SliderRole::AnalysisSnr), -3);
    EXPECT_EQ(slider(updates, SliderRole::MaxWorkers), 1);
    // NaN has no integer value. The whole list has to come back empty, so that the controls never
    // take over half of a suggestion.
    basis.analysis_snr_thresh_db = std::nan("");
    EXPECT_TRUE(plan_suggestions(plan, basis).empty()) << "nothing is posted when a value cannot be made";
}

TEST(Suggestions, PostedInOrderWithoutTouchingTheSession) {
    Session session;
    Config cfg = default_config();
    cfg["denoise_mode"] = "median";
    session.init_from_config(cfg);
    // Copies taken before the call, to be compared with the session afterwards. The plan suggests
    // other values, so a write into the session would show.
    const int rms_before = session.rms_target_ui, threshold_before = session.analysis_rms_thresh_ui;
    const Config config_before = session.config;
    test::FakeControlPort port;
    apply_plan_to_ui(session, port, plan_with(0.1, 0.95, 10));

    auto updates = port.updates();
    ASSERT_EQ(updates.size(), 10u);
    // Both role enums are turned into plain integers whose values can coincide, so each is paired
    // with 0 for a choice or 1 for a slider to keep them apart.
    std::vector<std::pair<std::size_t, int>> kinds;  // variant index and role
    for (const auto& u : updates) {
        if (auto c = std::get_if<SelectChoice>(&u)) kinds.emplace_back(0, static_cast<int>(c->role));
        if (auto s = std::get_if<SetSlider>(&u)) kinds.emplace_back(1, static_cast<int>(s->role));
    }
    const std::vector<std::pair<std::size_t, int>> expected = {
        {0, static_cast<int>(ChoiceRole::Eq)},           {0, static_cast<int>(ChoiceRole::Preset)},
        {1, static_cast<int>(SliderRole::RmsTarget)},    {1, static_cast<int>(SliderRole::Peak)},
        {1, static_cast<int>(SliderRole::Denoise)},      {0, static_cast<int>(ChoiceRole::DenoiseMode)},
        {1, static_cast<int>(SliderRole::AnalysisRms)},  {1, static_cast<int>(SliderRole::AnalysisSnr)},
        {1, static_cast<int>(SliderRole::AnalysisSeconds)}, {1, static_cast<int>(SliderRole::MaxWorkers)},
    };
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(choice(updates, ChoiceRole::Eq)->text, translated_name("Jasnije", EQ_NAME_KEYS));
    EXPECT_EQ(choice(updates, ChoiceRole::Preset)->text, translated_name("Jako", PRESET_NAME_KEYS));
    // The plan does not ask for denoising, so the mode set in the configuration stays instead of
    // turning into hybrid.
    EXPECT_EQ(choice(updates, ChoiceRole::DenoiseMode)->text, "median");
    EXPECT_EQ(slider(updates, SliderRole::Peak), 90);
    EXPECT_EQ(slider(updates, SliderRole::Denoise), 65);

    // The session's fields are shared state and are read under its lock, which is taken only after
    // apply_plan_to_ui has returned.
    std::lock_guard guard(session.lock);
    EXPECT_EQ(session.rms_target_ui, rms_before);
    EXPECT_EQ(session.analysis_rms_thresh_ui, threshold_before);
    EXPECT_EQ(session.config, config_before);
    EXPECT_TRUE(port.logs().empty());
}

}  // namespace
}  // namespace zv
