// The tab control ("SysTabControl32"): a row of tabs, the GUI's tab-panel face.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass tab_control_class() { return WindowClass{"SysTabControl32", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
