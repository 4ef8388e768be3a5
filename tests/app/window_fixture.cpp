/*
 * Stands in for a user at a real main window: it prepares a scratch program directory, opens the
 * window there and lets tests work its controls by sending the events themselves. Dialogs and
 * menus end in a scripted desktop whose answers the test sets beforehand and whose records it
 * reads afterwards. The window and desktop pointers are set by open_window and go back to null in
 * destroy_window, which TearDown calls too, so a test may close its window early.
 */
#include "window_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <wx/app.h>
#include <wx/textctrl.h>

#include <gtk/gtk.h>

#include "app/wx_text.h"
#include "config/json_text.h"
#include "localisation/lang_manager.h"
#include "platform/workspace.h"

namespace zv::test {

bool ScriptedDesktop::ask_yes_no(wxWindow*, const wxString& message, const wxString&) {
    questions.push_back(utf8(message));
    if (answers.empty()) return false;
    bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
}

void ScriptedDesktop::inform(wxWindow*, const wxString& message, const wxString&) {
    messages.push_back(utf8(message));
}

void ScriptedDesktop::popup_menu(wxWindow*, wxMenu& menu, const wxPoint& pos) {
    menu_items.clear();
    for (const wxMenuItem* item : menu.GetMenuItems()) menu_items.push_back(utf8(item->GetItemLabelText()));
    menu_position = pos;
    // The picked item's handler runs before this returns. Positions count from zero and must exist
    // in the menu, since the item found is used at once.
    if (menu_choice >= 0) {
        wxCommandEvent chosen(wxEVT_MENU, menu.FindItemByPosition(static_cast<size_t>(menu_choice))->GetId());
        menu.ProcessEvent(chosen);
    }
}

bool ScriptedDesktop::open_in_browser(const std::string& url) {
    opened.push_back(url);
    return browser_works;
}

void RecordingWindow::record(const char* name) {
    commands.push_back(name);
    // The name is stored before the throw, so a failing command still shows up in commands.
    if (commands_fail) throw std::runtime_error(std::string(name) + " failed");
}

void WindowTest::SetUp() {
    set_app_base_dir(base.path());
    fs::copy(binary_dir() / "lang", base / "lang", fs::copy_options::recursive);
    workspace = base / "workspace";
    fs::create_directory(workspace);
    set_temp_dir(workspace);
    LANG().set_lang("sr");
}

void WindowTest::TearDown() {
    destroy_window();
    LANG().set_lang("sr");
}

void WindowTest::write_config(const Json& members) {
    std::ofstream(config_file_path()) << to_json_text(members);
}

RecordingWindow& WindowTest::open_window(const std::string& lang) {
    LANG().set_lang(lang);
    auto scripted = std::make_unique<ScriptedDesktop>();
    // The pointer has to be taken before std::move empties scripted.
    desktop = scripted.get();
    window = new RecordingWindow(nullptr, wxString(), std::move(scripted));
    pump();
    return *window;
}

void WindowTest::destroy_window() {
    if (window == nullptr) return;
    // Destroy() on a top-level window only queues the deletion; the idle work in pump() carries it
    // out.
    window->Destroy();
    window = nullptr;
    desktop = nullptr;
    pump();
}

void WindowTest::pump() {
    // A handler may post further events, so one round could leave follow-up work undone.
    for (int i = 0; i < 4; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        wxTheApp->ProcessIdle();
    }
}

std::vector<std::string> WindowTest::log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(utf8(window->log->GetValue()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

Json WindowTest::config_file() const {
    std::ifstream in(config_file_path());
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_json_text(text.str());
    return parsed ? *parsed : Json();
}

namespace {

void send_command(wxWindow* control, wxEventType type, int value) {
    // Setting a control's value from code does not send these events, so the window's handlers
    // would not run without one made by hand.
    wxCommandEvent event(type, control->GetId());
    event.SetEventObject(control);
    event.SetInt(value);
    control->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

void move_slider(wxSlider* slider, int value) {
    slider->SetValue(value);
    // The value is read back, so the event carries what the slider really holds.
    send_command(slider, wxEVT_SLIDER, slider->GetValue());
}

void tick(wxCheckBox* box, bool ticked) {
    box->SetValue(ticked);
    send_command(box, wxEVT_CHECKBOX, ticked ? 1 : 0);
}

void choose(wxChoice* choice, int position) {
    choice->SetSelection(position);
    send_command(choice, wxEVT_CHOICE, position);
}

bool has_keyboard_focus(wxWindow* frame, wxWindow* control) {
    // This is the focus inside the window, known even while the window itself is not the active
    // one.
    auto* focus = gtk_window_get_focus(GTK_WINDOW(frame->GetHandle()));
    auto* widget = static_cast<GtkWidget*>(control->GetHandle());
    return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

std::string unstamped(const std::string& line) {
    // "[HH:MM:SS] " is eleven characters.
    return line.size() >= 11 && line[0] == '[' && line[9] == ']' ? line.substr(11) : line;
}

std::string label_of(const wxWindow* w) { return utf8(w->GetLabel()); }

}  // namespace zv::test
