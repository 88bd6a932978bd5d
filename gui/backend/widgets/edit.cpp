// The field's and area's body ("ZolField", "ZolArea", superclasses of the edit control): the face's selection
// follows the control's, Ctrl+A selects all of an area's text, Ctrl+Tab types a tab in an area whose Tab
// moves the focus, a field takes no Enter nor Tab, and a paste that would pass the control's limit raises it
// first.
#include <algorithm>

#include "gui/backend/event.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

using namespace window;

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

}  // namespace zol::gui
