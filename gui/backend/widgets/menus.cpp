// Menus: what the window procedures ask of them. No menu is made yet, so no command is a menu's and no face
// shows a context menu.
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

bool menu_command(Hwnd, uintptr_t) { return false; }

void menu_remember(uintptr_t, intptr_t) {}

void menu_clear() {}

bool menu_show_context(Hwnd, const Cell*, window::Point) { return false; }

}  // namespace zol::gui
