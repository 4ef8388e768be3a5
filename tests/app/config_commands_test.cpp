// The save and reset commands.
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/wx_text.h"
#include "config/json_text.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

// Gives the keys in the order the object yields them, so comparing two results with == also
// catches a changed key order.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST_F(WindowTest, SaveWritesTheControlsAndBeeps) {
    auto& w = open_window();
    // Moved only in the window: the file can hold 12 only if the save reads the controls back
    // first.
    move_slider(w.slider_analysis_seconds, 12);
    // The beep is the BEL character written to standard output, so capturing that stream lets the
    // test check for it.
    testing::internal::CaptureStdout();
    w.on_save_config();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\a");
    const Json saved = config_file();
    EXPECT_EQ(saved["analysis"]["analysis_seconds"], 12);
    // Nobody moved this slider. The defaults have no peak_target key, so finding 99 in the file
    // shows that the save adds it.
    EXPECT_EQ(saved["peak_target"], 99);
    EXPECT_EQ(unstamped(log_lines().back()), "Podešavanja sačuvana.");
}

TEST_F(WindowTest, SaveWithoutBeepsAndAFailedSave) {
    // Written before the window opens, so that the window starts with beeps off.
    write_config({{"enable_beeps", false}});
    auto& w = open_window();
    testing::internal::CaptureStdout();
    w.on_save_config();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(unstamped(log_lines().back()), "Podešavanja sačuvana.");

    destroy_window();
    // Clears away the first save. This also drops enable_beeps=false, so the second window is back
    // on the default, which beeps, and the silence checked below comes from the failure. It lets
    // the last check show that a failed save leaves no config behind, too.
    fs::remove(config_file_path());
    auto& again = open_window();
    // A directory that isn't empty can't be opened as a file or removed by a plain delete.
    fs::create_directories(base / "config.json.tmp" / "x");  // in the way of the save
    testing::internal::CaptureStdout();
    again.on_save_config();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find('\a'), std::string::npos);
    // Finding the text at position 0 makes this a prefix test; what follows the prefix is left
    // open.
    EXPECT_EQ(out.rfind("Greška pri snimanju configa: ", 0), 0u) << out;
    EXPECT_EQ(unstamped(log_lines().back()), "Greška pri čuvanju podešavanja: save_config vratio False.");
    EXPECT_FALSE(fs::exists(config_file_path()));
}

TEST_F(WindowTest, ResetAnsweredNoChangesNothing) {
    write_config({{"selected_format", "flac"}, {"max_workers", 1}});
    auto& w = open_window();
    // Compared as text, so a rewrite that only reordered the keys would show too.
    const std::string before = to_json_text(config_file());
    const auto log_before = log_lines();
    // No answer was scripted for this question; the test relies on the desktop then answering no.
    w.on_reset_defaults();
    ASSERT_EQ(desktop->questions.size(), 1u);
    EXPECT_EQ(desktop->questions[0], "Resetovati sva podešavanja na fabrička? (trenutni config će biti zamenjen)");
    EXPECT_EQ(to_json_text(config_file()), before);
    EXPECT_EQ(log_lines(), log_before);
    EXPECT_EQ(utf8(w.choice_format->GetStringSelection()), "flac");
    EXPECT_TRUE(desktop->messages.empty());
}

TEST_F(WindowTest, ResetRestoresTheDefaultsInFileAndControls) {
    // Starting values chosen away from the defaults checked below: peak 90 against 99, SNR
    // threshold 30 against 14, flac against mp3.
    write_config({{"selected_format", "flac"},
                  {"selected_preset", "Jako"},
                  {"selected_eq_preset", "Telefon"},
                  {"dark_mode", true},
                  {"peak_target", 90},
                  {"enable_denoise", true},
                  {"denoise_mode", "median"},
                  {"output_folder", "/izlaz"},
                  {"analysis_snr_thresh_db", 30.0}});
    auto& w = open_window();
    // These three changes are never saved, so the reset has to deal with controls that differ from
    // the file as well.
    tick(w.chk_save_originals, true);
    move_slider(w.slider_rms_target, 25);
    move_slider(w.slider_analysis_seconds, 5);
    desktop->answers = {true};
    testing::internal::CaptureStdout();
    w.on_reset_defaults();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no beep

    const Json saved = config_file();
    // The order of the keys is checked here, the values on the next line.
    EXPECT_EQ(keys_of(saved), keys_of(default_config()));
    EXPECT_EQ(saved, default_config());
    // The file held peak_target 90. The reset drops the key instead of writing 99, while the
    // slider below still returns to 99.
    EXPECT_FALSE(saved.contains("peak_target"));

    EXPECT_EQ(utf8(w.choice_preset->GetStringSelection()), "Isključeno");
    EXPECT_EQ(utf8(w.choice_eq->GetStringSelection()), "Isključeno");
    EXPECT_EQ(utf8(w.choice_format->GetStringSelection()), "mp3");
    EXPECT_EQ(w.choice_theme->GetSelection(), 0);
    // White is the light theme's background; the window was opened with dark_mode on.
    EXPECT_EQ(w.log->GetBackgroundColour(), wxColour(255, 255, 255));

    // Sliders hold whole numbers and the labels show them scaled: peak 99 reads 0.99 and RMS 18
    // reads 0.180, both divided by 100, while SNR 14 reads 14.0 dB unscaled.
    const std::tuple<wxSlider*, wxStaticText*, int, const char*> sliders[] = {
        {w.slider_denoise, w.lbl_denoise, 50, "Jačina uklanjanja šuma: 50%"},
        {w.slider_peak, w.lbl_peak, 99, "Ciljni peak: 0.99"},
        {w.slider_rms_target, w.lbl_rms_target, 18, "Ciljni RMS (preset može nadjačati): 0.180"},
        {w.slider_analysis_rms, w.lbl_analysis_rms, 14, "Analiza: RMS prag za gain: 0.140"},
        {w.slider_analysis_snr, w.lbl_analysis_snr, 14, "Analiza: SNR prag (dB) za denoise: 14.0 dB"},
        {w.slider_analysis_seconds, w.lbl_analysis_seconds, 20, "Analiza: trajanje (s): 20"},
        {w.slider_max_workers, w.lbl_max_workers, 1, "Maksimalan paralelni broj procesa: 1"},
    };
    for (const auto& [slider, label, value, shown] : sliders) {
        EXPECT_EQ(slider->GetValue(), value) << shown;
        EXPECT_EQ(label_of(label), shown);
        EXPECT_EQ(utf8(label->GetToolTipText()), shown);
    }
    {
        // Held for this block only, so save_ui_to_config further down runs without the test
        // holding the lock.
        std::lock_guard guard(w.session.lock);
        EXPECT_EQ(w.session.selected_format, "mp3");
        EXPECT_EQ(w.session.peak_target, 99);
        EXPECT_EQ(w.session.analysis_snr_thresh_db, 14.0);
        EXPECT_EQ(w.session.analysis_seconds, 20);
        EXPECT_EQ(w.session.max_workers_ui, 1);
        // The session keeps the chosen folder even though the file is back to the defaults.
        EXPECT_EQ(w.session.output_folder, "/izlaz");
    }
    // Left alone: the check boxes with their groups and the mode list.
    EXPECT_TRUE(w.chk_save_originals->GetValue());
    // Ticked through enable_denoise in the starting config. Its slider stays visible with it,
    // although the slider's value went back to 50.
    EXPECT_TRUE(w.chk_denoise->GetValue());
    EXPECT_TRUE(w.slider_denoise->IsShown());
    EXPECT_EQ(utf8(w.choice_denoise_mode->GetStringSelection()), "median");

    EXPECT_EQ(desktop->messages,
              std::vector<std::string>{"Podešavanja su resetovana. UI je vraćen na fabričke vrednosti."});
    EXPECT_EQ(unstamped(log_lines().back()), "Podešavanja resetovana na default i UI vraćen.");

    // The next read-back brings the check boxes and the output folder back.
    w.save_ui_to_config();
    // Taken after the read-back has returned; the checks look at the configuration in memory, not
    // at the file.
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.config["enable_denoise"], true);
    EXPECT_EQ(w.session.config["output_folder"], "/izlaz");
}

}  // namespace
}  // namespace zv::test
