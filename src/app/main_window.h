// The main window `Zvukovid`: the window's state, its controls and the
// commands behind them. The controls are rebuilt whole on a language change;
// the state (the session) outlives them.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include "app/desktop.h"
#include "app/shortcuts.h"
#include "app/ui_channel.h"
#include "config/session.h"
#include "preview/test_preview.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxCloseEvent;
class wxFont;
class wxGauge;
class wxKeyEvent;
class wxListCtrl;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

namespace zv {

/// The canonical name of the "no profile" entry of both profile lists.
inline constexpr const char* PROFILE_OFF = "Isključeno";

class ControlPortBridge;
class BatchRunner;

/// The file list's cells for one queued file: path, size, state, length and
/// the audio-book check's verdict (empty cells where nothing is known yet).
std::vector<std::string> file_row_cells(const FileEntry& entry);

class Zvukovid : public wxFrame {
public:
    /// Loads config.json (warnings to standard output), sets the state,
    /// builds the controls, centres and shows the window. Without a title the
    /// window takes the current language's title. `desktop` answers the
    /// window's dialogs; null gives the real desktop.
    explicit Zvukovid(wxWindow* parent = nullptr, const wxString& title = wxString(),
                      std::unique_ptr<Desktop> desktop = nullptr);
    ~Zvukovid() override;

    // ---- state -------------------------------------------------------------
    // The session outlives the window while a batch thread still holds it.
    std::shared_ptr<Session> session_ptr;
    Session& session;

    // ---- the interface the core reaches the window through ------------------
    /// The window's control port; safe to keep after the window is gone.
    std::shared_ptr<ControlPort> port() const;
    /// Applies one update on the UI thread, finding its control by role.
    void apply_update(const ControlUpdate& update);
    /// The current control of a role (null before the first build).
    wxSlider* slider_for(SliderRole role) const;
    wxStaticText* label_for(SliderRole role) const;
    wxChoice* choice_for(ChoiceRole role) const;
    /// Runs `fn` on the UI thread later, unless the window is gone by then.
    void post_to_ui(std::function<void()> fn);

    /// Appends "[HH:MM:SS] text" to the log pane (standard output without one).
    /// The lines that mark where a command or a run stands are also spoken
    /// by a screen reader.
    void log_message(const std::string& text);

    // ---- controls and layout -------------------------------------------------
    void InitUI(bool focus_log);
    void apply_theme(bool dark);
    void on_theme_change();
    void refresh_file_list();
    /// What a screen reader hears for a row of the file list: its non-empty
    /// cells joined by commas.
    std::string file_row_text(long row) const;
    /// From any thread: sets a queued file's status and has the list refreshed.
    void _set_file_status(const std::string& path, const std::string& status);

    // ---- option controls -------------------------------------------------------
    void update_denoise_label();
    void update_peak_label();
    void update_rms_label();
    void update_analysis_rms_label();
    void update_analysis_snr_label();
    void update_analysis_seconds_label();
    void update_max_workers_label();
    void on_denoise_slider();
    void on_peak_slider();
    void on_rms_slider();
    void on_analysis_rms_slider();
    void on_analysis_snr_slider();
    void on_analysis_seconds_slider();
    void on_max_workers_slider();
    void on_toggle_denoise();
    void on_toggle_peak_norm();
    void show_denoise_controls(bool show);
    void show_peak_controls(bool show);
    /// Reads every control back into the fields and `config` (no file write).
    void save_ui_to_config();
    /// The controls' values, read on the UI thread; nullopt without controls.
    std::optional<ControlValues> read_control_values() const;

    // ---- keyboard ---------------------------------------------------------------
    void on_key_press(wxKeyEvent& event);
    void run_shortcut(ShortcutAction action);
    void open_language_dropdown();

    // ---- language, configuration, help, closing ---------------------------------
    void on_change_language();
    void reload_ui_language();
    void on_save_config();
    void on_reset_defaults();
    void on_help_button();
    void on_help_text();
    void on_help_web();
    void on_close(wxCloseEvent& event);

    // ---- commands of the queue, the batch and the preview -------------------------
    virtual void on_insert_files();
    virtual void on_insert_folder();
    virtual void on_choose_output();
    virtual void on_test_preview();
    virtual void on_analyze_all();
    virtual void on_process();
    virtual void on_stop_processing();
    /// Opens the last run's report with pictures in the web browser.
    void on_open_report();
    /// Files and folders dropped from the file manager: queued by the rules
    /// of the add-files and add-folder commands.
    void on_drop_paths(const std::vector<std::string>& paths);
    /// Makes the open-report command available when the last run's report
    /// is on the disk.
    void show_report_ready();
    /// The panel, the file list and the log take files dropped on them.
    void accept_dropped_files();
    /// While a run (processing, analyse-all, the preview) is active, the
    /// buttons that would start another are unavailable.
    void show_running(bool running);

    Desktop& desktop() { return *desktop_; }
    /// The batch runner of this window (made on first use).
    BatchRunner& runner();
    /// The preview's beep and clean-up delay (tests shorten the delay).
    PreviewHooks preview_hooks;
    /// Stands in for the per-file pipeline of the window's runs when set
    /// (tests); taken when the runner is made.
    std::function<FileResult(const std::string& path)> process_file_hook;

    // ---- the controls of the current content panel ------------------------------
    /// The content panel; it scrolls when the window is smaller than what it
    /// holds, and follows the keyboard focus.
    wxScrolledWindow* panel = nullptr;
    wxTextCtrl* log = nullptr;
    wxButton* btn_insert_files = nullptr;
    wxButton* btn_insert_folder = nullptr;
    wxButton* btn_choose_out = nullptr;
    wxButton* btn_test = nullptr;
    wxButton* btn_analyze = nullptr;
    wxButton* btn_process = nullptr;
    wxButton* btn_stop = nullptr;
    wxButton* btn_open_report = nullptr;
    wxListCtrl* list_files = nullptr;
    wxChoice* choice_preset = nullptr;
    wxChoice* choice_eq = nullptr;
    wxChoice* choice_format = nullptr;
    wxCheckBox* chk_save_originals = nullptr;
    wxCheckBox* chk_denoise = nullptr;
    wxStaticText* lbl_denoise = nullptr;
    wxSlider* slider_denoise = nullptr;
    wxChoice* choice_denoise_mode = nullptr;
    wxCheckBox* chk_peak_normalize = nullptr;
    wxStaticText* lbl_peak = nullptr;
    wxSlider* slider_peak = nullptr;
    wxStaticText* lbl_rms_target = nullptr;
    wxSlider* slider_rms_target = nullptr;
    wxStaticText* lbl_analysis_rms = nullptr;
    wxSlider* slider_analysis_rms = nullptr;
    wxStaticText* lbl_analysis_snr = nullptr;
    wxSlider* slider_analysis_snr = nullptr;
    wxStaticText* lbl_analysis_seconds = nullptr;
    wxSlider* slider_analysis_seconds = nullptr;
    wxStaticText* lbl_max_workers = nullptr;
    wxSlider* slider_max_workers = nullptr;
    wxChoice* choice_theme = nullptr;
    wxStaticText* lbl_lang = nullptr;
    wxChoice* choice_lang = nullptr;
    wxButton* btn_help = nullptr;
    wxGauge* gauge = nullptr;
    wxStaticText* progress_label = nullptr;

    // The canonical items behind the translated lists.
    std::vector<std::string> preset_choices_sr;
    std::vector<std::string> eq_choices_sr;
    std::vector<std::string> theme_choices_sr;
    std::vector<std::string> lang_codes;

private:
    // Controls that InitUI creates and lays out but the window does not keep.
    struct LocalControls {
        wxStaticText* lbl_format = nullptr;
        wxStaticText* lbl_theme = nullptr;
        wxButton* btn_reset = nullptr;
        wxButton* btn_save_cfg = nullptr;
        wxButton* btn_exit = nullptr;
        wxStaticText* lbl_preset_row = nullptr;
        wxStaticText* lbl_eq_row = nullptr;
        wxStaticText* spacer = nullptr;
    };

    // The parts of InitUI.
    LocalControls create_controls(const wxFont& font);
    void create_option_controls(const wxFont& font);
    void fill_lists();
    void bind_controls(const LocalControls& local);
    void bind_option_controls();
    void layout_panel(const LocalControls& local);
    void log_startup_messages();
    /// Names every control for screen readers in the current language and
    /// makes the tooltips their descriptions.
    void apply_accessible_names(const LocalControls& local);
    /// Speaks `line` together with the others logged in the same burst.
    void queue_announcement(const std::string& line);
    void flush_announcement();
    static constexpr int ANNOUNCE_DELAY_MS = 300;
    /// Lays the panel out again after controls were shown or hidden.
    void relayout();
    /// Scrolls the panel so that `control` is in sight.
    void reveal(wxWindow* control);

    std::unique_ptr<Desktop> desktop_;
    std::shared_ptr<UiChannel> channel_;
    std::shared_ptr<ControlPortBridge> port_;
    std::shared_ptr<BatchRunner> runner_;
    std::string pending_announcement_;  // lines to speak once the burst is in
    wxTimer announce_timer_;
    std::vector<std::string> shown_statuses_;  // the statuses the list's rows show
    int announced_progress_ = -1;              // the bar's value when a row was last spoken
    std::set<long> unspoken_rows_;             // rows whose state changed since then
};

}  // namespace zv
