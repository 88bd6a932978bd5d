// What the procedure bodies share: the base procedure, facet points, and the rows of WM_COMMAND and of a
// window's own scroll bars.
#include "gui/backend/widgets/body.h"

#include "gui/backend/dpi.h"
#include "gui/backend/event.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/button.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/menus.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"

namespace zol::gui {

using namespace window;

namespace {

uint32_t g_sym_tri_state = 0;

}  // namespace

void bodies_init() { g_sym_tri_state = symbol_make("tri-state"); }

intptr_t forward(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    WindowData* d = window_data(h);
    return call_window_proc(d ? d->base_proc : nullptr, h, msg, wp, lp);
}

void facet_point(Cell* out, Hwnd h, int32_t x, int32_t y) {
    WindowData* d = window_data(h);
    if (d && (d->backend_bits & BACKEND_PAIR)) {
        pair_make_at(out, int32_t(logical(x)), int32_t(logical(y)));
    } else {
        point2d_make_at(out, float(logical(x)), float(logical(y)));
    }
}

void own_scroll(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    Msg m = g_loop.current ? *g_loop.current : Msg{0, 0, 0, 0, tick_count(), get_cursor_pos(), 0};
    m.hwnd = h;
    m.message = msg;
    m.wparam = wp;
    m.lparam = lp;
    make_event(m, 0, EVT_SCROLL);
}

// The controls' notification codes overlap: one code means one thing from a list box, another from a combo
// box, a third from a button, so each case below reads the face's kind.
static_assert(BN_UNPUSHED == CBN_SETFOCUS && LBN_SETFOCUS == CBN_KILLFOCUS && LBN_SELCHANGE == CBN_SELCHANGE &&
              LBN_KILLFOCUS == CBN_EDITCHANGE && LBN_KILLFOCUS == BN_DOUBLECLICKED);

void command(Hwnd h, uintptr_t wp, intptr_t lp) {
    uint32_t id = wp & 0xFFFF, code = (wp >> 16) & 0xFFFF;
    Hwnd c = Hwnd(lp);
    if (!c) {
        if (id <= 999) menu_command(h, wp);
        return;
    }
    HeldFace face(c);
    if (!face.get()) return;
    Hwnd top = get_ancestor(c, GA_ROOT);
    auto select_in_window = [&] {
        HeldFace window_face(top);
        if (window_face.get()) set_facet(window_face.get(), Facet::selected, face.get());
    };
    auto is = [&](FaceKind t) { return face_is(face.get(), t); };
    switch (code) {
        case BN_CLICKED:
            if (is(FaceKind::button)) {
                select_in_window();
                send_event(c, EVT_CLICK);
            } else if (is(FaceKind::toggle) || is(FaceKind::check)) {
                // An automatic three-state check turned itself already; one that is not leaves it to us:
                // unchecked, checked, indeterminate, and round again.
                if (is(FaceKind::check) && face_has_flag(face.get(), g_sym_tri_state) &&
                    (get_style(c) & BS_TYPEMASK) == BS_3STATE) {
                    intptr_t state = send_message(c, BM_GETCHECK, 0, 0);
                    intptr_t next = state == BST_UNCHECKED ? BST_CHECKED : state == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED;
                    send_message(c, BM_SETCHECK, uintptr_t(next), 0);
                }
                select_in_window();
                toggle_data(c);
                send_event(c, EVT_CHANGE);
            } else if (is(FaceKind::radio)) {
                // The radio checked itself and unchecked the others of its group (each said BN_UNPUSHED)
                // before it said it was clicked; a click on a checked one says nothing.
                if (send_message(c, BM_GETCHECK, 0, 0) == BST_CHECKED) {
                    select_in_window();
                    toggle_data(c);
                    send_event(c, EVT_CLICK);
                }
            }
            break;
        case BN_UNPUSHED:  // CBN_SETFOCUS: a drop-down's or drop-list's focus
            if (is(FaceKind::radio) && send_message(c, BM_GETCHECK, 0, 0) != BST_CHECKED) {
                toggle_data(c);
                send_event(c, EVT_CHANGE);
            } else {
                select_in_window();
                send_event(c, EVT_FOCUS);
            }
            break;
        case EN_CHANGE:
            // (An area's bars follow its text by themselves.)
            send_event(c, EVT_CHANGE, 0xFFFFFFFF);
            break;
        case EN_SETFOCUS:
        case LBN_SETFOCUS: {  // CBN_KILLFOCUS
            // A combo box's code is its losing the focus (a list box's, its taking it): the face that lost it
            // is not the window's focused face, which the face taking it has already become.
            bool combo = is(FaceKind::drop_down) || is(FaceKind::drop_list);
            if (!combo) select_in_window();
            if (is(FaceKind::field) || is(FaceKind::area)) edit_selection_set(c);
            send_event(c, combo ? EVT_UNFOCUS : EVT_FOCUS);
            break;
        }
        case EN_KILLFOCUS: send_event(c, EVT_UNFOCUS); break;
        case LBN_SELCHANGE: {  // CBN_SELCHANGE
            bool list = is(FaceKind::text_list);
            auto current = [&] { return int32_t(send_message(c, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0)); };
            int32_t index = current();
            const Cell* selected = facet(face.get(), Facet::selected);
            // A drop-down's field may show another text than the item selected names (typed since): choosing
            // that item again is a choice.
            if (!is(FaceKind::drop_down) && cell_is(selected, TYPE_INTEGER) && cell_int(selected) == index + 1) break;
            int32_t answer = send_event(c, EVT_SELECT, uint32_t(index));
            if (cell_is(facet(face.get(), Facet::state), TYPE_BLOCK) && is_window(c) && current() == index) {
                Cell n;
                set_integer(&n, index + 1);
                set_facet(face.get(), Facet::selected, &n);
                // A drop-list's text is its chosen item, read by its change actor as the choice made.
                if (is(FaceKind::drop_list)) update_text(c, face.get());
                if (answer == 1) send_event(c, EVT_CHANGE);
            }
            break;
        }
        case LBN_KILLFOCUS:  // CBN_EDITCHANGE, BN_DOUBLECLICKED
            if (is(FaceKind::text_list)) {
                send_event(c, EVT_UNFOCUS);
            } else if (!is(FaceKind::radio)) {
                send_event(c, EVT_CHANGE, 0xFFFFFFFF);
            }
            break;
        default: break;
    }
}

}  // namespace zol::gui
