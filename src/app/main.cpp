// The program's entry.
#include "app/app.h"

wxIMPLEMENT_APP_NO_MAIN(zv::App);

int main(int argc, char** argv) { return zv::run_program(argc, argv); }
