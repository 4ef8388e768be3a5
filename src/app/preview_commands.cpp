// Analyse-all and the test preview.
#include "app/main_window.h"

namespace zv {

void Zvukovid::on_test_preview() {}
void Zvukovid::on_analyze_all() {}

}  // namespace zv
