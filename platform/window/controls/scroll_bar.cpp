// The scroll bar control ("SCROLLBAR"): a bar of its own, the GUI's scroller face.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass scroll_bar_class() { return WindowClass{"SCROLLBAR", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
