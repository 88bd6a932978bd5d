// The camera face's window procedure and body ("ZolCamera"). The camera device is still to come; until then
// its window is a plain one.
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

intptr_t camera_proc(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept {
    return window::def_window_proc(hwnd, message, wparam, lparam);
}

intptr_t camera_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) { return camera_proc(h, msg, wp, lp); }

}  // namespace zol::gui
