// The GUI's set-up from the display (the flags of the system it runs on, the DPI, the default font, the
// metrics), the screens, dark mode, and the clipboard hook the io layer calls. On Linux layered child
// windows are always there, and none of the flags of particular Windows releases is set.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/values/routines.h"

namespace zol::gui {

struct OsState {
    bool layered_children = true;
    bool old_system = false, windows10 = false, windows11 = false, composition = false;
    bool dark_mode = false;
    uint8_t version[3] = {0, 0, 0};  // the kernel's major.minor.0
    int32_t build = 0;               // its patch number
    int32_t product = 0;
    std::string font_name = "DejaVu Sans";
    int32_t font_points = 9;
};
extern OsState g_os;

// Start-up: the clipboard hook filled.
void os_init();
// The routines gui-os-setup, fetch-all-screens, get-current-screen, get-screen-size, set-dark-mode,
// support-dark-mode?, display-shown?, gui-on-first-use (system/view set up when first read) and the primary
// selection's.
extern const RoutineTable g_os_routines;

}  // namespace zol::gui
