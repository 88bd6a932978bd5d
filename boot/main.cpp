// The program's entry point: the runtime with the GUI back-end's step, then the console's front end.
#include "boot/startup.h"
#include "console/cli.h"
#include "gui/backend/startup.h"
#include "platform/sanitizer.h"

#ifdef ZOL_ADDRESS_SANITIZER
// Fontconfig and Pango keep what they load (font sets, caches) for the process's life: a script that made a
// face would otherwise end with a leak report and a failing status under the sanitizer, and the note of what
// was left out would reach the script's standard error.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libpango\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) { zol::zol_main(argc, argv, zol::front_end_run, zol::gui::gui_start); }
