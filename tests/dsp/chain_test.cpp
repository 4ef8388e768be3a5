/*
 * Runs source files through run_chain and checks three outcomes: a finished WAV, a failed stage
 * that is passed over, and a cancellation. The context comes from a test::StageRun, which gathers
 * the log lines, the record and the workspace paths for the checks. Where a test looks at the work
 * folder afterwards, the StageRun sits in an inner block, because the temporary files go when its
 * workspace is destroyed.
 */
#include <gtest/gtest.h>

#include "batch/chain.h"
#include "reference.h"
#include "stage_run.h"

namespace zv {
namespace {

// The whole chain as the per-file pipeline and the preview run it: every
// stage logs once, the audio keeps its shape, and once the workspace list is
// gone nothing of the chain is left.
TEST(Chain, EveryStageRunsInOrderAndTheWorkspaceListRemovesWhatIsLeft) {
    test::ScratchDir dir;
    // The source WAV stays outside work, so an empty work folder at the end means that the chain's
    // own files are gone.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    set_temp_dir(work);
    set_app_base_dir(dir.path());

    AudioBuffer source = test::make_sine(22050, 2, 3.0, 330.0, 0.05);
    const auto hiss = test::noise(source.samples.size(), 0.01, 17);
    for (std::size_t i = 0; i < hiss.size(); ++i) source.samples[i] += hiss[i];
    const auto source_path = (dir / "izvor.wav").string();
    test::write_wav(source_path, source);

    const Config cfg = Json{{"denoise_mode", "hybrid"},
                           {"enable_denoise", true},
                           {"peak_normalize", true},
                           {"peak_target", 95},
                           {"selected_preset", "Glasno"},
                           {"presets", {{"Glasno", {{"target_rms", 0.2}}}}},
                           {"eq_presets", {{"Jasnije", {{"low", 0.95}, {"mid", 1.08}, {"high", 1.08}}}}}};
    Plan plan;
    plan.apply_gain = true;
    plan.apply_denoise = true;
    plan.eq = "Jasnije";
    {
        test::StageRun stage(source_path);
        const auto final_wav = run_chain(source_path, test::settings_for(cfg, plan), stage.context);
        ASSERT_TRUE(final_wav) << final_wav.error();
        // A target RMS of 0.2 over about 0.036 would ask for a gain near 5.5, well above the 3.0
        // recorded.
        EXPECT_NEAR(stage.context.record.gain, 3.0, 1e-9);  // RMS about 0.036: capped
        EXPECT_EQ(stage.context.record.eq_in_effect, "Jasnije");
        // The gain shows in the record and has no line of its own. In the checks below,
        // rfind(prefix, 0) == 0 tests only how a line starts.
        ASSERT_EQ(stage.logs.size(), 4u);
        EXPECT_EQ(stage.logs[0].rfind("Uklanjanje šuma (hybrid", 0), 0u) << stage.logs[0];
        EXPECT_EQ(stage.logs[1].rfind("EQ 'Jasnije'", 0), 0u) << stage.logs[1];
        EXPECT_EQ(stage.logs[2].rfind("Peak normalize (target 0.95)", 0), 0u) << stage.logs[2];
        EXPECT_EQ(stage.logs[3].rfind("Finalna kompresija primenjena", 0), 0u) << stage.logs[3];
        // Each stage's input went once its output existed.
        EXPECT_EQ(stage.workspace.paths(), std::vector<std::string>{*final_wav});
        AudioBuffer out;
        // The result must be read inside this block, while the workspace still keeps the file.
        ASSERT_TRUE(read_audio(*final_wav, out));
        EXPECT_EQ(out.sample_rate, 22050);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.frames(), source.frames());
    }
    EXPECT_TRUE(fs::is_empty(work));
}

TEST(Chain, AFailedStageIsLoggedAndItsInputGoesOn) {
    test::ScratchDir dir;
    set_temp_dir(dir.path());
    const auto source_path = (dir / "nisko.wav").string();
    // Half of 6000 Hz is 3000 Hz, and the band design throws on an edge at that frequency.
    test::write_wav(source_path, test::make_sine(6000, 1, 1.0, 300.0, 0.2));  // too low a rate for the EQ
    Plan plan;
    plan.eq = "Jasnije";
    const Config cfg = Json{{"eq_presets", {{"Jasnije", {{"low", 0.95}, {"mid", 1.08}, {"high", 1.08}}}}}};
    test::StageRun stage(source_path);
    const auto final_wav = run_chain(source_path, test::settings_for(cfg, plan), stage.context);
    ASSERT_TRUE(final_wav) << final_wav.error();
    // The second line shows that the chain went on after the EQ failed. The record names the
    // preset really in effect, not the one the plan asked for.
    ASSERT_EQ(stage.logs.size(), 2u);
    EXPECT_EQ(stage.logs[0].rfind("EQ nije uspeo za nisko.wav", 0), 0u) << stage.logs[0];
    EXPECT_EQ(stage.context.record.eq_in_effect, "Isključeno");
}

TEST(Chain, AStopRequestEndsItCancelledWithNothingLeft) {
    test::ScratchDir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work);
    set_temp_dir(work);
    const auto source_path = (dir / "izvor.wav").string();
    test::write_wav(source_path, test::make_sine(22050, 1, 1.0, 300.0, 0.2));
    // Set before the chain starts, and declared outside the block so that it outlives the context
    // pointing to it.
    std::atomic<bool> stop{true};
    {
        test::StageRun stage(source_path);
        stage.context.stop = &stop;
        const auto final_wav = run_chain(source_path, StageSettings{}, stage.context);
        ASSERT_FALSE(final_wav);
        // A cancelled result is false just like a failed one; was_cancelled() tells them apart.
        EXPECT_TRUE(final_wav.was_cancelled());
    }
    EXPECT_TRUE(fs::is_empty(work));
}

}  // namespace
}  // namespace zv
