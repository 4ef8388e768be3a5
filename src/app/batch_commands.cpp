// The start and stop commands of a batch run. The run itself is the core's
// batch runner; the window only asks for an output folder when none is set.
#include <filesystem>

#include <wx/button.h>
#include <wx/choice.h>

#include "app/main_window.h"
#include "app/wx_text.h"
#include "batch/runner.h"
#include "platform/file_ops.h"
#include "localisation/texts.h"

namespace zv {

BatchRunner& Zvukovid::runner() {
    if (!runner_) {
        // Every run leaves its report with pictures beside the outputs.
        BatchHooks hooks = default_batch_hooks();
        hooks.report_in_output_folder = true;
        hooks.process_file = process_file_hook;
        runner_ = std::make_shared<BatchRunner>(session_ptr, port(), hooks);
    }
    return *runner_;
}

void Zvukovid::on_process() {
    switch (runner().check_start()) {
        case StartCheck::AlreadyRunning:
        case StartCheck::NoFiles: return;
        case StartCheck::NeedOutputFolder: {
            const bool choose = desktop().ask_yes_no(this, wx_text(text("dlg_choose_output_msg")),
                                                     wx_text(text("dlg_choose_output_title")));
            if (choose) on_choose_output();
            std::lock_guard guard(session.lock);
            if (!choose || session.output_folder.empty()) {
                runner().log_cancelled_no_output();
                return;
            }
            break;
        }
        case StartCheck::Ready: break;
    }
    runner().begin_run();
}

void Zvukovid::on_stop_processing() { runner().on_stop_processing(); }

void Zvukovid::show_running(bool running) {
    if (btn_stop == nullptr) return;
    for (wxButton* start : {btn_test, btn_analyze, btn_process}) {
        // The keyboard focus is not lost with a button that goes grey: it
        // moves to the stop button, the one command that now matters.
        if (running && wxWindow::FindFocus() == start) btn_stop->SetFocus();
        start->Enable(!running);
    }
    // A run keeps the folder and the format it started with; the controls
    // that would change them wait for its end.
    if (btn_choose_out != nullptr) btn_choose_out->Enable(!running);
    if (choice_format != nullptr) choice_format->Enable(!running);
}

namespace {

// The last run's report when it is still on the disk; empty otherwise.
std::string report_on_disk(const std::shared_ptr<BatchRunner>& runner) {
    if (!runner) return {};
    const std::string path = runner->last_report_path();
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(to_path(path), ec) ? path : std::string();
}

}  // namespace

void Zvukovid::show_report_ready() {
    if (btn_open_report != nullptr) btn_open_report->Enable(!report_on_disk(runner_).empty());
}

void Zvukovid::on_open_report() {
    const std::string path = report_on_disk(runner_);
    show_report_ready();
    if (path.empty()) {
        log_message(text("log_no_report"));
        return;
    }
    if (!desktop().open_in_browser("file://" + path)) log_message(text("log_report_open_error", {{"file", path}}));
}

}  // namespace zv
