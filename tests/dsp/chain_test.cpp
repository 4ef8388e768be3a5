#include <gtest/gtest.h>

#include "dsp/stages.h"
#include "fake_port.h"
#include "reference.h"

namespace zv {
namespace {

// The whole chain as the per-file pipeline runs it: every stage hands on a
// file of its own, the audio keeps its shape, and once the clean-up list is
// gone nothing of the chain is left in the workspace.
TEST(Chain, EveryStageHandsOnItsOwnFileAndTheCleanUpListRemovesThemAll) {
    test::ScratchDir dir;
    const fs::path work = dir / "work";
    fs::create_directories(work);
    set_temp_dir(work);
    set_app_base_dir(dir.path());

    AudioBuffer source = test::make_sine(22050, 2, 3.0, 330.0, 0.05);
    const auto hiss = test::noise(source.samples.size(), 0.01, 17);
    for (std::size_t i = 0; i < hiss.size(); ++i) source.samples[i] += hiss[i];
    const auto source_path = (dir / "izvor.wav").string();
    test::write_wav(source_path, source);

    Session session;
    session.config = Json{{"denoise_mode", "hybrid"},
                          {"eq_presets", {{"Jasnije", {{"low", 0.95}, {"mid", 1.08}, {"high", 1.08}}}}}};
    session.peak_target = 95;
    test::FakePort port;
    port.controls.denoise = true;
    Plan plan;
    {
        CleanupList cleanup;
        const auto gain_wav = make_temp_file("gain_", ".wav");
        ASSERT_FALSE(gain_wav.empty());
        cleanup.add(gain_wav);
        const auto gain = _apply_gain_stage(session, source_path, gain_wav, plan, Json{{"target_rms", 0.2}});
        EXPECT_NEAR(gain.gain, 3.0, 1e-9);  // RMS about 0.036: capped

        std::vector<std::string> seen{gain_wav};
        std::string current = _denoise_stage(session, port, gain_wav, cleanup, source_path);
        seen.push_back(current);
        auto [eq_wav, eq_name] = _eq_stage(session, port, current, cleanup, "Jasnije", std::nullopt, source_path);
        EXPECT_EQ(eq_name, "Jasnije");
        seen.push_back(eq_wav);
        seen.push_back(_peak_normalize_stage(session, port, eq_wav, cleanup, source_path));
        seen.push_back(_final_compress_stage(session, port, seen.back(), cleanup, source_path));

        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_NE(seen[i], seen[i - 1]) << i;
            EXPECT_TRUE(cleanup.contains(seen[i])) << i;
        }
        EXPECT_EQ(port.logs.size(), 4u);
        AudioBuffer out;
        ASSERT_TRUE(read_audio(seen.back(), out));
        EXPECT_EQ(out.sample_rate, 22050);
        EXPECT_EQ(out.channels, 2);
        EXPECT_EQ(out.frames(), source.frames());
    }
    EXPECT_TRUE(fs::is_empty(work));
}

}  // namespace
}  // namespace zv
