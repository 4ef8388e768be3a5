// The option controls: slider labels, ranges and first values, the groups
// that follow their check boxes, and the read-back into config.
#include <algorithm>
#include <thread>

#include <wx/stattext.h>

#include "app/wx_text.h"
#include "config/json_text.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

// Opens the window through the fixture, works its option controls and compares the places where a
// value lives: the control with its label, the fields of w.session, and w.session.config. Moving a
// slider updates its label and field but leaves config alone, while ticking a box changes config
// at once. save_ui_to_config then copies the controls into config. Stored values have to be
// written before open_window, since the window takes its first values at start. The checks of
// config hold w.session.lock.
std::string control_tooltip(wxWindow* w) { return utf8(w->GetToolTipText()); }

TEST_F(WindowTest, SliderLabelsShowTheirValuesInReadableUnits) {
    auto& w = open_window();
    struct Case {
        wxSlider* slider;
        wxStaticText* label;
        int value;
        const char* shown;
    };
    // Sliders hold whole numbers and the labels scale them: peak and both RMS values are divided
    // by 100, so 85 shows as 0.85 and 18 as 0.180, while the others show the number as it is.
    const Case cases[] = {
        {w.slider_peak, w.lbl_peak, 85, "Ciljni peak: 0.85"},
        {w.slider_rms_target, w.lbl_rms_target, 18, "Ciljni RMS (preset može nadjačati): 0.180"},
        {w.slider_analysis_rms, w.lbl_analysis_rms, 10, "Analiza: RMS prag za gain: 0.100"},
        {w.slider_analysis_snr, w.lbl_analysis_snr, -10, "Analiza: SNR prag (dB) za denoise: -10.0 dB"},
        {w.slider_denoise, w.lbl_denoise, 35, "Jačina uklanjanja šuma: 35%"},
        {w.slider_analysis_seconds, w.lbl_analysis_seconds, 12, "Analiza: trajanje (s): 12"},
        {w.slider_max_workers, w.lbl_max_workers, 1, "Maksimalan paralelni broj procesa: 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        move_slider(c.slider, c.value);
        EXPECT_EQ(label_of(c.label), c.shown);
        EXPECT_EQ(control_tooltip(c.label), c.shown);
    }
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.peak_target, 85);
    EXPECT_EQ(w.session.analysis_snr_thresh_db, -10.0);
    EXPECT_EQ(w.session.analysis_seconds, 12);
    // The handlers keep to the fields; config follows only at a read-back.
    EXPECT_EQ(w.session.config["rms_target_ui"], 18);
    // No config was written for this test, so 20 is the value the window started with; the move to
    // 12 reached only the field checked above.
    EXPECT_EQ(w.session.config["analysis"]["analysis_seconds"], 20);
}

TEST_F(WindowTest, SlidersStartFromConfigAndTheirRanges) {
    // Three of these values don't fit their sliders: 14.7 isn't whole, 50 lies below the peak
    // minimum of 80, and 60 seconds lies above the maximum of 30.
    write_config({{"analysis_snr_thresh_db", 14.7},
                  {"peak_target", 50},
                  {"analysis", {{"analysis_seconds", 60}}},
                  {"denoise_strength", 70},
                  {"max_workers", 1}});
    auto& w = open_window();
    EXPECT_EQ(w.slider_analysis_snr->GetValue(), 14);
    // The label is made from the stored value, not from the slider, so it says 14.7 while the
    // slider stands at 14; peak and seconds differ in the same way.
    EXPECT_EQ(label_of(w.lbl_analysis_snr), "Analiza: SNR prag (dB) za denoise: 14.7 dB");
    EXPECT_EQ(w.slider_peak->GetValue(), 80);
    EXPECT_EQ(label_of(w.lbl_peak), "Ciljni peak: 0.50");
    EXPECT_EQ(w.slider_analysis_seconds->GetValue(), 30);
    EXPECT_EQ(label_of(w.lbl_analysis_seconds), "Analiza: trajanje (s): 60");
    EXPECT_EQ(w.slider_denoise->GetValue(), 70);

    // The upper end depends on the machine, so it is checked apart from the fixed ranges below; a
    // count under 1 is taken as 1.
    const int cpus = std::max(1, w.session.cpu_count);
    EXPECT_EQ(w.slider_max_workers->GetMin(), 1);
    EXPECT_EQ(w.slider_max_workers->GetMax(), cpus);
    const std::pair<wxSlider*, std::pair<int, int>> ranges[] = {
        {w.slider_denoise, {0, 100}},         {w.slider_peak, {80, 99}},
        {w.slider_rms_target, {5, 30}},       {w.slider_analysis_rms, {1, 30}},
        {w.slider_analysis_snr, {-10, 60}},   {w.slider_analysis_seconds, {1, 30}},
    };
    for (const auto& [slider, range] : ranges) {
        EXPECT_EQ(slider->GetMin(), range.first);
        EXPECT_EQ(slider->GetMax(), range.second);
    }

    // The read-back takes the sliders' positions, so what was cut or clamped at start now replaces
    // the stored values: 14.7 becomes 14.0, 50 becomes 80 and 60 becomes 30.
    w.save_ui_to_config();
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.analysis_snr_thresh_db, 14.0);
    // The type needs its own check, because a whole 14 would also equal 14.0 on the next line.
    EXPECT_TRUE(w.session.config["analysis_snr_thresh_db"].is_number_float());
    EXPECT_EQ(w.session.config["analysis_snr_thresh_db"], 14.0);
    EXPECT_EQ(w.session.config["peak_target"], 80);
    EXPECT_EQ(w.session.config["analysis"]["analysis_seconds"], 30);
}

TEST_F(WindowTest, GroupsFollowTheirCheckBoxes) {
    write_config({{"enable_denoise", true}, {"peak_normalize", false}});
    auto& w = open_window();
    const std::string before = to_json_text(config_file());
    EXPECT_TRUE(w.chk_denoise->GetValue());
    for (wxWindow* c : std::initializer_list<wxWindow*>{w.lbl_denoise, w.slider_denoise, w.choice_denoise_mode})
        EXPECT_TRUE(c->IsShown());
    EXPECT_FALSE(w.lbl_peak->IsShown());
    EXPECT_FALSE(w.slider_peak->IsShown());

    // Measured while the denoise group is shown and the peak group hidden, so hiding the former
    // must move this label up.
    const int rms_label_y = w.lbl_rms_target->GetPosition().y;
    tick(w.chk_denoise, false);
    for (wxWindow* c : std::initializer_list<wxWindow*>{w.lbl_denoise, w.slider_denoise, w.choice_denoise_mode})
        EXPECT_FALSE(c->IsShown());
    // The groups below close the gap.
    EXPECT_LT(w.lbl_rms_target->GetPosition().y, rms_label_y);

    tick(w.chk_peak_normalize, true);
    EXPECT_TRUE(w.lbl_peak->IsShown());
    EXPECT_TRUE(w.slider_peak->IsShown());
    EXPECT_GT(w.lbl_rms_target->GetPosition().y, w.slider_peak->GetPosition().y);
    {
        std::lock_guard guard(w.session.lock);
        EXPECT_EQ(w.session.config["enable_denoise"], false);
        EXPECT_EQ(w.session.config["peak_normalize"], true);
    }
    // In memory only: config.json changes at the next save.
    EXPECT_EQ(to_json_text(config_file()), before);
}

TEST_F(WindowTest, ReadBackCopiesEveryControl) {
    write_config({{"output_folder", "/izlaz"}, {"peak_target", 95.9}, {"max_workers", 1}});
    auto& w = open_window();
    // 95.9 is cut to 95, not rounded to 96, and the read-back then stores 95.
    EXPECT_EQ(w.slider_peak->GetValue(), 95);
    tick(w.chk_save_originals, true);
    tick(w.chk_denoise, true);
    choose(w.choice_theme, 1);
    move_slider(w.slider_analysis_seconds, 12);
    move_slider(w.slider_denoise, 10);
    w.slider_rms_target->SetValue(25);  // moved by the program: no event
    w.save_ui_to_config();
    std::lock_guard guard(w.session.lock);
    const Json& c = w.session.config;
    EXPECT_EQ(c["output_folder"], "/izlaz");
    EXPECT_EQ(c["save_originals"], true);
    EXPECT_EQ(c["enable_denoise"], true);
    EXPECT_EQ(c["peak_normalize"], false);
    EXPECT_EQ(c["dark_mode"], true);
    EXPECT_EQ(c["selected_preset"], "Isključeno");
    EXPECT_EQ(c["selected_format"], "mp3");
    EXPECT_EQ(c["max_workers"], 1);
    EXPECT_EQ(c["denoise_strength"], 10);
    EXPECT_EQ(c["peak_target"], 95);
    EXPECT_EQ(c["rms_target_ui"], 25);
    // No slider event was sent, so the read-back itself must set this field as well as config.
    EXPECT_EQ(w.session.rms_target_ui, 25);
    EXPECT_EQ(c["analysis"]["analysis_seconds"], 12);
    EXPECT_FALSE(c.contains("analysis_seconds"));
}

}  // namespace
}  // namespace zv::test
