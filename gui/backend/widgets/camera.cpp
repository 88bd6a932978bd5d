// The camera face's window procedure. The camera device comes with its own Part; until then its window is a
// plain one.
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

intptr_t camera_proc(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept {
    return window::def_window_proc(hwnd, message, wparam, lparam);
}

}  // namespace zol::gui
