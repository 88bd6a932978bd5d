// The button control ("BUTTON"): push buttons, check boxes and radio buttons, of which the GUI makes its
// button, toggle, check and radio faces.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass button_class() { return WindowClass{"BUTTON", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
