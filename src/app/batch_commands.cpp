// The start and stop commands of a batch run.
#include "app/main_window.h"

namespace zv {

void Zvukovid::on_process() {}
void Zvukovid::on_stop_processing() {}

}  // namespace zv
