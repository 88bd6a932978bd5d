// The text face's body ("ZolFace", a superclass of the static control): the face takes the pointer's
// capture while a button is down and answers its whole window as client area, so a text face hears the
// pointer as other faces do.
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/text.h"

namespace zol::gui {

using namespace window;

intptr_t face_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: set_capture(h); return 0;
        case WM_LBUTTONUP: release_capture(); return 0;
        case WM_NCHITTEST: return HTCLIENT;
        default: return forward(h, msg, wp, lp);
    }
}

}  // namespace zol::gui
