// Lists, the calendar and button images: what the window procedures and the event facets ask of them. No
// list box, drop-down or calendar is made yet (they come with their own Part): no item lies under a point
// and no text needs to follow a widget.
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

intptr_t calendar_notify(Hwnd, const window::Nmhdr*) { return 0; }

int32_t list_item_at(Hwnd, window::Point) { return -1; }

void drop_down_text(Hwnd, const Cell*, int32_t) {}

void text_from_widget(Hwnd, const Cell*) {}

}  // namespace zol::gui
