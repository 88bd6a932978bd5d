// The field's and area's body ("ZolField", "ZolArea", superclasses of the edit control): the face's selection
// follows the control's, Ctrl+A selects all of an area's text, and a field takes no Enter nor Tab.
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
        default: break;
    }
    return forward(h, msg, wp, lp);
}

}  // namespace zol::gui
