// Analyse-all and the test preview: each runs as a job of the batch runner,
// on a thread of its own, so the window keeps answering while it works.
#include "app/main_window.h"
#include "batch/runner.h"
#include "preview/analyze_all.h"
#include "preview/test_preview.h"

namespace zv {

void Zvukovid::on_test_preview() {
    runner().begin_job([hooks = preview_hooks](const std::shared_ptr<Session>& session, ControlPort& port,
                                               const BatchHooks&) { run_test_preview(session, port, hooks); });
}

void Zvukovid::on_analyze_all() {
    runner().begin_job([](const std::shared_ptr<Session>& session, ControlPort& port, const BatchHooks& hooks) {
        analyze_all(*session, port, hooks);
    });
}

}  // namespace zv
