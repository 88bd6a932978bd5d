// The list box control ("ListBox"): a list of texts to choose from, the GUI's text-list face.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass list_box_class() { return WindowClass{"ListBox", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
