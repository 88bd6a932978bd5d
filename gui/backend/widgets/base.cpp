// Base faces and layered windows: the base body ("ZolBase"), which paints a face by its draw block or by a
// drawing event on a draw context, and the base-internal one ("ZolBaseInternal"), a transparent overlay that
// takes no input. A layered window paints its pixels with their alpha like any other (a face colour with
// transparency, or none, leaves what lies below showing through); the window layer composes it over its
// parent.
#include "gui/backend/draw/draw.h"
#include "gui/backend/event.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/base.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/menus.h"
#include "platform/graphics/canvas.h"
#include "runtime/exits.h"

namespace zol::gui {

using namespace window;

namespace {

Hwnd g_last_painted = 0;
bool g_painting = false;

}  // namespace

void layered_update(Hwnd hwnd) { window::invalidate_rect(hwnd, nullptr, false); }

bool layered_composing(Hwnd) { return false; }


intptr_t base_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
        case WM_DESTROY: face_cleanup(h); break;
        case WM_SIZE: {
            if (WindowData* d = window_data(h); d && d->render_target) render_target_resize(h, low_word_signed(lp), high_word_signed(lp));
            if (layered(h) && face_of_window(h)) {
                layered_update(h);
            } else {
                invalidate_rect(h, nullptr, true);
            }
            return 0;
        }
        case WM_PAINT:
        case WM_DISPLAYCHANGE:
        case WM_PRINT:
        case WM_PRINTCLIENT: {
            if (g_painting) return 0;  // a paint does not nest
            if (g_last_painted && layered_composing(g_last_painted)) return 0;
            g_last_painted = h;
            g_painting = true;
            struct Done {
                ~Done() { g_painting = false; }
            } done;
            Painting paint(h);
            HeldFace face(h);
            if (face.get() && draw_block(face.get())) {
                draw_face_block(h, paint.canvas, face.get());
            } else {
                // The face draws itself on a draw context in answer to a drawing event.
                uint32_t context = drawing_begin(h, paint.canvas);
                if (WindowData* d = window_data(h)) d->draw_context = context;
                send_event(h, EVT_DRAWING);
                drawing_end(context);
                g_system.pending = UNWIND_NONE;
            }
            return 0;
        }
        case WM_SETCURSOR: {
            WindowData* u = window_data(Hwnd(wp));
            if (u && u->cursor && u->cursor_in_client) {
                set_cursor(u->cursor);
                return 1;
            }
            break;
        }
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE:
            if (layered(h)) {
                set_foreground_window(get_ancestor(h, GA_PARENT));
                return MA_NOACTIVATE;
            }
            break;
        case WM_NCCREATE: g_last_painted = h; break;
        case WM_NCHITTEST: {
            intptr_t hit = def_window_proc(h, msg, wp, lp);
            if (WindowData* d = window_data(h); d && d->cursor) d->cursor_in_client = hit == HTCLIENT;
            return hit;
        }
        case WM_COMMAND: command(h, wp, lp); return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (!lp) {
                own_scroll(h, msg, wp, lp);
                return 0;
            }
            break;
        case WM_MENUSELECT:
            if (wp != 0xFFFF0000) menu_remember(wp, lp);
            return 0;
        case WM_LBUTTONDOWN:
            if (WindowData* d = window_data(h); d && ++d->press_count == 1) {
                set_capture(h);
                return 0;
            }
            break;
        case WM_LBUTTONUP:
            if (WindowData* d = window_data(h); d && d->press_count >= 1) {
                d->press_count--;
                release_capture();
                return 0;
            }
            break;
        default: break;
    }
    return def_window_proc(h, msg, wp, lp);
}

// A transparent overlay that takes no input.
intptr_t base_internal_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
        case WM_DESTROY: face_cleanup(h); break;
        case WM_ERASEBKGND:
            if (auto* canvas = reinterpret_cast<graphics::Canvas*>(wp)) {
                canvas->clear(Rect{0, 0, canvas->width(), canvas->height()}, 0xFF000000 | get_sys_color(COLOR_BTNFACE));
            }
            return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_NCHITTEST: return intptr_t(int32_t(HTTRANSPARENT));
        default: break;
    }
    return def_window_proc(h, msg, wp, lp);
}

void base_body_reset() {
    g_last_painted = 0;
    g_painting = false;
}

// --- the base and rich-text kinds

namespace {

// Base faces keep their parent and where they sit in it.
void init_base_window(Hwnd h, Hwnd parent, uint32_t bits) {
    WindowData* d = window_data(h);
    if (!d) return;
    d->base_parent = parent;
    Rect r;
    get_window_rect(h, &r);
    Point at{r.left, r.top};
    if (parent) screen_to_client(parent, &at);
    d->base_position = intptr_t(int32_t(uint32_t(at.y) << 16 | (uint32_t(at.x) & 0xFFFF)));
    d->backend_bits |= bits;
}

// A base face is layered in a layered window or when its colour is not opaque; its made window keeps its
// parent (a rich-text face's, its rich-text bits too).
void make_canvas(MakeContext& c, uint32_t bits) {
    if (c.hwnd) {
        init_base_window(c.hwnd, c.parent, bits);
    } else if ((c.parent && (get_ex_style(c.parent) & WS_EX_LAYERED)) || face_needs_layered(c.face, c.flags)) {
        c.ex_style |= WS_EX_LAYERED;
    } else {
        c.ex_style |= accelerated_ex_style(facet(c.face, Facet::options));
    }
}

}  // namespace

void base_make(MakeContext& c) { make_canvas(c, 0); }
void rich_text_make(MakeContext& c) { make_canvas(c, 0x0C); }

void base_update(Hwnd h, const Cell*, Facet f, bool) {
    if (f != Facet::offset) return;
    if (WindowData* d = window_data(h); d && d->base_parent) init_base_window(h, d->base_parent, 0);
}

}  // namespace zol::gui
