// The combo box control ("ComboBox"): a text with a list that drops down, the GUI's drop-down and
// drop-list faces.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass combo_box_class() { return WindowClass{"ComboBox", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
