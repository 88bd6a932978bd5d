// The program's entry point: the runtime with the GUI back-end's step, then the console's front end.
#include "boot/startup.h"
#include "console/cli.h"
#include "gui/backend/startup.h"

int main(int argc, char** argv) { zol::zol_main(argc, argv, zol::front_end_run, zol::gui::gui_start); }
