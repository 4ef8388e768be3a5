// Analyse-all and the test preview, run on the UI thread as the core gives them.
#include "app/main_window.h"
#include "batch/runner.h"
#include "preview/analyze_all.h"
#include "preview/test_preview.h"

namespace zv {

void Zvukovid::on_test_preview() { run_test_preview(session_ptr, *port(), preview_hooks); }

void Zvukovid::on_analyze_all() { analyze_all(session, *port(), default_batch_hooks()); }

}  // namespace zv
