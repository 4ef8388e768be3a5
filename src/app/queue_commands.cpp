// The commands that fill the input queue and choose the output folder.
#include "app/main_window.h"

namespace zv {

void Zvukovid::on_insert_files() {}
void Zvukovid::on_insert_folder() {}
void Zvukovid::on_choose_output() {}

}  // namespace zv
