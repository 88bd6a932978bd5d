// The tab panel: what the window procedures ask of it. No tab control is made yet: a notification is left
// to the default answer.
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

intptr_t tab_panel_notify(Hwnd, const window::Nmhdr*) { return 0; }

}  // namespace zol::gui
