// The trackbar control ("msctls_trackbar32"): a thumb moved along a track, the GUI's slider face.
// It has its class and no behaviour of its own yet: the default procedure answers its messages.
#include "platform/window/controls/controls.h"

namespace zol::window::controls {

WindowClass trackbar_class() { return WindowClass{"msctls_trackbar32", CS_DBLCLKS, def_window_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
