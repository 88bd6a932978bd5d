// The edit control ("EDIT"): text typed on one line or many, the GUI's field and area faces.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass edit_class() { return WindowClass{"EDIT", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
