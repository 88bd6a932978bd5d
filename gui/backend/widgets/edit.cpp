// The field's and area's body ("ZolField", "ZolArea", superclasses of the edit control): the face's selection
// follows the control's, Ctrl+A selects all of an area's text, Ctrl+Tab types a tab in an area whose Tab
// moves the focus, a field takes no Enter nor Tab, and a paste that would pass the control's limit raises it
// first; a text set again changes only where it differs, keeping the caret, the selection and the view.
#include <algorithm>

#include "gui/backend/event.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/edit.h"
#include "gui/backend/widgets/helpers.h"
#include "runtime/datatypes/string.h"

namespace zol::gui {

using namespace window;

constexpr uintptr_t PASSWORD_BULLET = 0x25CF;  // what a password field shows for each character

intptr_t edit_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
        case WM_KEYUP:
        case WM_LBUTTONUP:
            edit_selection_follow(h);
            send_event(h, EVT_SELECT, 0xFFFFFFFF);
            break;
        case WM_KEYDOWN:
            // A focusable area gives Tab to the focus (the toolkit's Tab handler) and Ctrl+Tab to its text, so
            // that a tab can still be typed there; the control alone would move the focus on Ctrl+Tab too.
            if (wp == VK_TAB && get_key_state(VK_CONTROL) < 0 && get_key_state(VK_MENU) >= 0 &&
                (get_style(h) & ES_MULTILINE) && !(get_style(h) & ES_READONLY)) {
                WindowData* d = window_data(h);
                if (d && (d->face_flags & FACE_FLAG_FOCUSABLE)) {
                    std::string_view tab = "\t";
                    send_message(h, EM_REPLACESEL, 1, reinterpret_cast<intptr_t>(&tab));
                    return 0;
                }
            }
            break;
        case WM_CHAR:
            if (get_style(h) & ES_MULTILINE) {
                if (wp == 1) {  // Ctrl+A selects everything
                    send_message(h, EM_SETSEL, 0, -1);
                    return 1;
                }
            } else if (wp == 13 || wp == 9) {
                return 0;  // a single line takes no Enter nor Tab
            }
            break;
        case WM_SETTEXT:
            // A face's text set again (appended to and shown, changed by its change actor as it is typed into)
            // changes in the control only where it differs: the caret, the selection and the view stay with
            // the text they were on, as the person left them, and only the rows that changed are laid out.
            return forward(h, EM_UPDATETEXT, wp, lp);
        case WM_PASTE: {
            ClipboardData got;
            if (clipboard_read({"text/plain;charset=utf-8"}, &got) == 1) {
                size_t pasted = 0;
                for (char c : got.bytes) pasted += (uint8_t(c) & 0xC0) != 0x80;
                uint64_t wanted = uint64_t(send_message(h, WM_GETTEXTLENGTH, 0, 0)) + pasted;
                if (wanted > uint64_t(send_message(h, EM_GETLIMITTEXT, 0, 0))) {
                    send_message(h, EM_SETLIMITTEXT, uintptr_t(std::min<uint64_t>(wanted + 0x8000, 0x7FFFFFFE)), 0);
                }
            }
            break;
        }
        default: break;
    }
    return forward(h, msg, wp, lp);
}

// --- the field and area kinds

namespace {

// A field's or area's options that its edit control keeps: the hint and the tab stops.
void apply_edit_options(Hwnd h, const Cell* face) {
    set_hint(h, facet(face, Facet::options));
    set_tab_stops(h, facet(face, Facet::options));
}

// A field or area has a sunken edge unless no-border.
void edit_styles(MakeContext& c) {
    if (!(c.flags & FLAG_NO_BORDER)) c.ex_style |= WS_EX_CLIENTEDGE;
}

}  // namespace

void field_make(MakeContext& c) {
    if (c.hwnd) {
        // A field takes whatever is typed or pasted into it, as an area does: the control's own limit would cut
        // what a person types past 32767 characters.
        send_message(c.hwnd, EM_SETLIMITTEXT, 0, 0);
        apply_edit_options(c.hwnd, c.face);
        return;
    }
    if (c.flags & FLAG_PASSWORD) c.style |= ES_PASSWORD;
    if (!cell_is(facet(c.face, Facet::para), TYPE_OBJECT)) c.style |= ES_NOHIDESEL;
    edit_styles(c);
}

void area_make(MakeContext& c) {
    if (c.hwnd) {
        apply_edit_options(c.hwnd, c.face);
        // An area takes its text once made, its line ends made the control's.
        if (cell_is(facet(c.face, Facet::text), TYPE_STRING)) set_window_text(c.hwnd, string_to_utf8(facet(c.face, Facet::text)));
        return;
    }
    if (!cell_is(facet(c.face, Facet::para), TYPE_OBJECT)) c.style |= WS_HSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL;
    edit_styles(c);
    c.text.clear();
}

// A selected set by a script selects at once, not only when the control next takes the focus: a pair from its
// start to its end, anything else nothing, the caret at the start.
void edit_update(Hwnd h, const Cell* face, Facet f, bool) {
    if (f == Facet::options) apply_edit_options(h, face);
    // Flags given to a shown field: it shows its text as bullets while they hold password, and takes the focus.
    if (f == Facet::flags && face_is(face, FaceKind::field)) {
        bool password = (face_flag_bits(facet(face, Facet::flags)) & FLAG_PASSWORD) != 0;
        send_message(h, EM_SETPASSWORDCHAR, password ? PASSWORD_BULLET : 0, 0);
        set_focus(h);
    }
    if (f == Facet::selected) {
        if (cell_is(facet(face, Facet::selected), TYPE_PAIR)) {
            edit_selection_set(h);
        } else {
            send_message(h, EM_SETSEL, 0, 0);
        }
    }
}

}  // namespace zol::gui
