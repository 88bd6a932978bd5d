// Widget helpers: what the window procedures ask of the faces' widgets. Face backgrounds are painted here.
// The widgets themselves (buttons, fields, areas, sliders, scrollers) are still to come: until then a widget
// has no data to follow and nothing of its own to clean up.
#include "gui/backend/widgets/widgets.h"
#include "runtime/datatypes/tuple.h"

namespace zol::gui {

void face_cleanup(Hwnd) {}

// A colour tuple (r.g.b, or r.g.b.t with t the transparency) fills the client area with its alpha; without
// one a child window is left alone and a top-level window gets the button-face colour.
bool paint_face_background(Hwnd hwnd, graphics::Canvas* canvas, const Cell* face) {
    if (!canvas) return false;
    const Cell* color = facet(face, Facet::color);
    window::Rect all{0, 0, canvas->width(), canvas->height()};
    if (cell_is(color, TYPE_TUPLE) && tuple_length(color) >= 3) {
        uint32_t alpha = 255 - (tuple_length(color) >= 4 ? tuple_byte(color, 3) : 0);
        canvas->clear(all, alpha << 24 | uint32_t(tuple_byte(color, 0)) << 16 | uint32_t(tuple_byte(color, 1)) << 8 |
                               tuple_byte(color, 2));
        return true;
    }
    if (window::get_style(hwnd) & window::WS_CHILD) return false;
    canvas->clear(all, 0xFF000000 | window::get_sys_color(window::COLOR_BTNFACE));
    return true;
}

void slider_follow(Hwnd) {}

void scroller_request(Hwnd, uint32_t, int32_t) {}

void toggle_data(Hwnd) {}

void edit_selection_follow(Hwnd) {}

void edit_selection_set(Hwnd) {}

void area_update(Hwnd) {}

}  // namespace zol::gui
