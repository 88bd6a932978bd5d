// The month calendar control ("SysMonthCal32"): a month's days to pick a date from, the GUI's calendar
// face.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass month_calendar_class() { return WindowClass{"SysMonthCal32", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
