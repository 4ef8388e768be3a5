// A real main window in a scratch program directory, with a scripted desktop
// in place of dialogs, menus and the browser, and the commands that other
// parts of the program fill in recorded instead of run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/slider.h>

#include "app/main_window.h"
#include "config/config.h"
#include "support/support.h"

namespace zv::test {

class ScriptedDesktop : public Desktop {
public:
    std::vector<bool> answers;            // the next Yes/No answers; No when none are left
    std::vector<std::string> questions;   // every question asked
    std::vector<std::string> messages;    // every message shown
    std::vector<std::string> menu_items;  // the items of the last popup menu
    wxPoint menu_position;
    int menu_choice = -1;                 // the item to pick in a popup menu (-1: none)
    std::vector<std::string> opened;      // every address handed to the browser
    bool browser_works = true;

    bool ask_yes_no(wxWindow* parent, const wxString& message, const wxString& title) override;
    void inform(wxWindow* parent, const wxString& message, const wxString& title) override;
    void popup_menu(wxWindow* window, wxMenu& menu, const wxPoint& pos) override;
    bool open_in_browser(const std::string& url) override;
};

class RecordingWindow : public Zvukovid {
public:
    using Zvukovid::Zvukovid;
    std::vector<std::string> commands;
    bool commands_fail = false;  // each recorded command then throws

    void on_insert_files() override { record("on_insert_files"); }
    void on_insert_folder() override { record("on_insert_folder"); }
    void on_choose_output() override { record("on_choose_output"); }
    void on_test_preview() override { record("on_test_preview"); }
    void on_analyze_all() override { record("on_analyze_all"); }
    void on_process() override { record("on_process"); }
    void on_stop_processing() override { record("on_stop_processing"); }

private:
    void record(const char* name);
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes config.json into the program directory (before open_window).
    void write_config(const Json& members);
    /// Opens the main window, Serbian unless `lang` says otherwise.
    RecordingWindow& open_window(const std::string& lang = "sr");
    /// Destroys the window without its closing steps.
    void destroy_window();
    /// Runs what was posted to the UI thread, and idle work.
    void pump();

    std::vector<std::string> log_lines() const;
    Json config_file() const;
    fs::path config_file_path() const { return base / "config.json"; }

    ScratchDir base;
    fs::path workspace;
    ScriptedDesktop* desktop = nullptr;  // owned by the window
    RecordingWindow* window = nullptr;
};

/// Moves a slider or ticks a check box as the user does: the control's value,
/// then its event.
void move_slider(wxSlider* slider, int value);
void tick(wxCheckBox* box, bool ticked);
void choose(wxChoice* choice, int position);

/// Whether the toolkit's keyboard focus is in `control` (some controls keep
/// it in an inner widget of their own).
bool has_keyboard_focus(wxWindow* frame, wxWindow* control);

/// Strips the "[HH:MM:SS] " stamp of a log line.
std::string unstamped(const std::string& line);
/// The label of a control as UTF-8.
std::string label_of(const wxWindow* w);

}  // namespace zv::test
