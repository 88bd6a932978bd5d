// Lists, the calendar and button images: the sub-class bodies of the drop-downs ("ZolCombo") and the
// calendar ("ZolCalendar"), and what the window procedures and the event facets ask of them. No list box,
// drop-down or calendar is made yet: no item lies under a point and no text needs to follow a widget.
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

using namespace window;

intptr_t calendar_notify(Hwnd, const window::Nmhdr*) { return 0; }

int32_t list_item_at(Hwnd, window::Point) { return -1; }

void drop_down_text(Hwnd, const Cell*, int32_t) {}

void text_from_widget(Hwnd, const Cell*) {}

intptr_t combo_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_COMMAND && lp == 0 && (wp & 0xFFFF) <= 999 && menu_command(h, wp)) return 0;
    if (msg == WM_MENUSELECT) {
        if (wp != 0xFFFF0000) menu_remember(wp, lp);
        return 0;
    }
    return forward(h, msg, wp, lp);
}

intptr_t calendar_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_LBUTTONDOWN) set_focus(h);
    return forward(h, msg, wp, lp);
}

}  // namespace zol::gui
