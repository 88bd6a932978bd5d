// Para and text alignment: the custom draw of buttons, which needs laid-out text (its own Part); until then
// the control draws itself.
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

intptr_t button_custom_draw(Hwnd, const window::Nmhdr*) { return 0; }

}  // namespace zol::gui
