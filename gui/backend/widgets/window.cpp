// The main body, of window and panel faces ("ZolWindow", "ZolPanel"): a window face's place, size,
// activation and closing become its facets and events; its children's commands, notifications and scrolls
// reach their faces; a face with a draw block is drawn when painted.
#include <algorithm>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/draw/draw.h"
#include "gui/backend/event.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/text/para.h"
#include "gui/backend/widgets/base.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/calendar.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/menus.h"
#include "gui/backend/widgets/range.h"
#include "gui/backend/widgets/tab_panel.h"
#include "gui/backend/widgets/window.h"
#include "interpreter/eval.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/stack.h"
#include "runtime/values/system_object.h"

namespace zol::gui {

using namespace window;

namespace {

// The largest side of a top-level window, in device pixels with its frame.
constexpr int32_t MAX_WINDOW_SIDE = 32767;

bool g_size_move = false;  // an interactive size or move is in progress
std::vector<WndProc> g_hooks;

// The size of what lies around the client area (our menu bar).
Point frame_size(Hwnd h) {
    Rect w, c;
    get_window_rect(h, &w);
    get_client_rect(h, &c);
    return Point{w.width() - c.width(), w.height() - c.height()};
}

// A function of system/view/platform by name, or null.
const Cell* platform_function(const char* name) {
    const Cell* system = system_object();
    if (!system) return nullptr;
    Cell view_word = word_load("view"), platform_word = word_load("platform"), fn_word = word_load(name);
    const Cell* view = object_find_value(system, &view_word);
    if (!cell_is(view, TYPE_OBJECT)) return nullptr;
    const Cell* platform = object_find_value(view, &platform_word);
    if (!cell_is(platform, TYPE_OBJECT)) return nullptr;
    const Cell* fn = object_find_value(platform, &fn_word);
    return type_in(FAMILY_ANY_FUNCTION, cell_type(fn)) ? fn : nullptr;
}

// WM_MOVE and WM_SIZE of a window face: its offset (the window's position) or size (the client size)
// follows, and move or resize is sent with the point as the message's lParam.
intptr_t window_moved_or_sized(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_SIZE && wp == SIZE_MINIMIZED) return 0;
    int32_t x = low_word_signed(lp), y = high_word_signed(lp);
    if (msg == WM_MOVE && x < -9999 && y < -9999) return 0;
    WindowData* d = window_data(h);
    // A new size may have wrapped the menu bar to more rows or fewer, moving the client area in the frame.
    if (msg == WM_SIZE) d->frame_known = false;
    if (msg == WM_MOVE) {
        if (!d->frame_known) {
            Rect w;
            Point client{0, 0};
            get_window_rect(h, &w);
            client_to_screen(h, &client);
            d->frame = Point{w.left - client.x, w.top - client.y};
            d->frame_known = true;
        }
        x += d->frame.x;
        y += d->frame.y;
        d->client_origin = lp;
    }
    HeldFace face(h);
    GcRoot point;
    facet_point(point.get(), h, x, y);
    set_facet(face.get(), msg == WM_MOVE ? Facet::offset : Facet::size, point.get());
    // A window being made (its face not shown yet) only says where it is and how big: nobody moved or
    // resized it, so no actor hears of it.
    if (!cell_is(facet(face.get(), Facet::state), TYPE_BLOCK)) return 0;
    uint32_t type = msg == WM_MOVE ? EVT_MOVE : EVT_RESIZE;
    send_event(h, type, 0, make_lparam(x, y));
    if (msg == WM_SIZE && cell_is(facet(face.get(), Facet::state), TYPE_BLOCK) && (!g_size_move || is_zoomed(h))) {
        send_event(h, EVT_RESIZE, 0, make_lparam(x, y));
    }
    return 0;
}

}  // namespace

intptr_t main_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    HeldFace face(h);
    if (!face.get()) return def_window_proc(h, msg, wp, lp);
    bool is_window_face = face_is(face.get(), FaceKind::window);
    switch (msg) {
        case WM_DESTROY: face_cleanup(h); break;
        case WM_SIZE: {
            if (WindowData* d = window_data(h); d && d->render_target) render_target_resize(h, low_word_signed(lp), high_word_signed(lp));
            if (layered(h)) {
                layered_update(h);
            } else {
                invalidate_rect(h, nullptr, true);
            }
            if (!is_window_face) break;
            return window_moved_or_sized(h, msg, wp, lp);
        }
        case WM_MOVE:
            if (!is_window_face) break;
            return window_moved_or_sized(h, msg, wp, lp);
        case WM_MOVING:
        case WM_SIZING: {
            if (!is_window_face || !lp) break;
            const Rect* r = reinterpret_cast<const Rect*>(lp);
            bool moving = msg == WM_MOVING;
            Point frame = frame_size(h);
            Point p = moving ? Point{r->left, r->top} : Point{r->width() - frame.x, r->height() - frame.y};
            GcRoot point;
            facet_point(point.get(), h, p.x, p.y);
            set_facet(face.get(), moving ? Facet::offset : Facet::size, point.get());
            window_data(h)->sizing_event = moving ? EVT_MOVING : EVT_RESIZING;
            send_event(h, moving ? EVT_MOVING : EVT_RESIZING, 0, make_lparam(p.x, p.y));
            return 1;
        }
        case WM_ENTERSIZEMOVE:
        case WM_EXITSIZEMOVE: {
            if (!is_window_face) break;
            g_size_move = msg == WM_ENTERSIZEMOVE;
            if (msg == WM_EXITSIZEMOVE) {
                bool moved = window_data(h)->sizing_event == EVT_MOVING;
                Rect r;
                get_window_rect(h, &r);
                Rect c;
                get_client_rect(h, &c);
                send_event(h, moved ? EVT_MOVE : EVT_RESIZE, 0,
                           moved ? make_lparam(r.left, r.top) : make_lparam(c.width(), c.height()));
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (!is_window_face) break;
            if ((wp & 0xFFFF) != WA_INACTIVE) {
                dpi_set(dpi_of_window(h));
                send_event(h, EVT_FOCUS);
                // The face the window has selected gets the keyboard, unless it was hidden or disabled since.
                const Cell* selected = facet(face.get(), Facet::selected);
                Hwnd target = cell_is(selected, TYPE_OBJECT) ? window_of_face(selected) : 0;
                if (target && takes_keys(target)) set_focus(target);
                return 0;
            }
            send_event(h, EVT_UNFOCUS);
            break;
        case WM_PAINT:
            if (draw_block(face.get())) {
                Painting paint(h);
                draw_face_block(h, paint.canvas, face.get());
                back_buffer_blit(h);
                return 0;
            }
            break;
        case WM_CLOSE:
            if (WindowData* d = window_data(h); d && d->closing) break;
            if (is_window_face) {
                // The window stays until language code destroys it; stop also ends the innermost loop.
                set_focus(h);
                if (send_event(h, EVT_CLOSE) == 0) {
                    g_loop.current = nullptr;
                    post_quit_message(0);
                }
            }
            return 0;
        case WM_ERASEBKGND: {
            if (draw_block(face.get())) return 1;
            auto* canvas = reinterpret_cast<graphics::Canvas*>(wp);
            if (paint_face_background(h, canvas, face.get())) return 1;
            if (face_is(facet(face.get(), Facet::parent), FaceKind::tab_panel) && canvas) {
                canvas->clear(Rect{0, 0, canvas->width(), canvas->height()}, 0xFF000000 | get_sys_color(COLOR_WINDOW));
                return 1;
            }
            break;
        }
        case WM_SETCURSOR: {
            Hwnd under = Hwnd(wp);
            WindowData* u = window_data(under);
            if (u && u->cursor) {
                const Cell* under_face = face_of_window(under);
                bool drawn = face_is(under_face, FaceKind::base) || face_is(under_face, FaceKind::rich_text);
                if (drawn && !u->cursor_in_client) return 0;
                set_cursor(u->cursor);
                return 1;
            }
            break;
        }
        case WM_GETMINMAXINFO: {
            if (!is_window_face || !lp) break;
            auto* info = reinterpret_cast<MinMaxInfo*>(lp);
            const Cell* size = facet(face.get(), Facet::size);
            double w = 0, hgt = 0;
            if (cell_is(size, TYPE_PAIR)) {
                w = pair_x(size);
                hgt = pair_y(size);
            } else if (cell_is(size, TYPE_POINT2D)) {
                w = point_coordinate(size, 0);
                hgt = point_coordinate(size, 1);
            } else {
                break;
            }
            Point frame = frame_size(h);
            // A window grows to the size its face asks for, but its client area no larger than the screens
            // together: a window larger than that shows nothing more and costs its pixels all the same (a
            // field of a long text asks for hundreds of thousands). The face's size then reads what the
            // window got, as after any size a window manager refuses.
            auto side = [](double logical, int32_t around, int32_t screens) {
                return std::min({device(logical) + around, screens + around, MAX_WINDOW_SIDE});
            };
            Point wanted{side(w, frame.x, get_system_metrics(SM_CXMAXTRACK)),
                         side(hgt, frame.y, get_system_metrics(SM_CYMAXTRACK))};
            bool changed = false;
            for (Point* p : {&info->max_size, &info->max_track_size}) {
                if (p->x < wanted.x || p->y < wanted.y) changed = true;
                p->x = std::max(p->x, wanted.x);
                p->y = std::max(p->y, wanted.y);
            }
            if (changed) return 0;
            break;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const Nmhdr*>(lp);
            if (!header || !face_of_window(header->from)) return 0;
            if (header->code == int32_t(TCN_SELCHANGING) || header->code == int32_t(TCN_SELCHANGE)) {
                return tab_panel_notify(h, header);
            }
            if (header->code == int32_t(MCN_SELCHANGE)) return calendar_notify(h, header);
            if (header->code == int32_t(NM_CUSTOMDRAW)) {
                if (intptr_t answer = button_custom_draw(h, header)) return answer;
            }
            break;
        }
        case WM_DISPLAYCHANGE:
            if (const Cell* refresh = platform_function("refresh-screens")) {
                GcRoot fn(*refresh);
                Cell none[3] = {g_none_value, g_none_value, g_none_value};
                Cell name = word_load("refresh-screens");
                interp_call(fn.get(), none, 3, &name, 0);
                throw_if_pending();
            }
            redraw_window(h, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            break;
        case WM_COMMAND: command(h, wp, lp); break;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            Hwnd control = Hwnd(lp);
            if (!control) {
                own_scroll(h, msg, wp, lp);
                return 0;
            }
            if ((wp & 0xFFFF) == SB_ENDSCROLL) return 0;
            const Cell* control_face = face_of_window(control);
            if (face_is(control_face, FaceKind::slider)) {
                if (!slider_follow(control)) return 0;
            } else if (face_is(control_face, FaceKind::scroller)) {
                if (!scroller_request(control, uint32_t(wp & 0xFFFF), high_word_signed(intptr_t(wp)))) return 0;
            }
            send_event(control, EVT_CHANGE);
            return 0;
        }
        case WM_MENUSELECT:
            if (wp != 0xFFFF0000) menu_remember(wp, lp);
            return 0;
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR:
            return control_colors(Hwnd(lp), reinterpret_cast<ControlColors*>(wp));
        case WM_ENTERMENULOOP:
            if (wp == 0) menu_clear();
            break;
        case WM_LBUTTONDOWN:
            set_capture(h);
            return 0;
        case WM_LBUTTONUP:
            release_capture();
            return 0;
        default:
            for (WndProc hook : std::vector<WndProc>(g_hooks)) hook(h, msg, wp, lp);
            break;
    }
    return def_window_proc(h, msg, wp, lp);
}

void main_hook_add(WndProc hook) { g_hooks.push_back(hook); }

void main_body_reset() { g_size_move = false; }

// --- the window, panel and group-box kinds

Point frame_of(Hwnd h) {
    Rect w, c;
    get_window_rect(h, &w);
    get_client_rect(h, &c);
    Point origin{0, 0};
    client_to_screen(h, &origin);
    return Point{std::max(w.width() - c.width(), origin.x - w.left), std::max(w.height() - c.height(), origin.y - w.top)};
}

void size_top_window(Hwnd h, int32_t dw, int32_t dh) {
    constexpr uint32_t flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    Point frame = frame_of(h);
    set_window_pos(h, 0, 0, 0, dw + frame.x, dh + frame.y, flags);
    Point now = frame_of(h);
    if (now.x != frame.x || now.y != frame.y) set_window_pos(h, 0, 0, 0, dw + now.x, dh + now.y, flags);
}

// A top-level window: a caption and the buttons its flags leave it, a frame to resize it by with resize, a
// popup's or no-title's frame, or none with no-border (then drawn with alpha when its colour asks for it).
// Without a size it is 200 by 200.
void window_make(MakeContext& c) {
    if (c.hwnd) return;
    uint32_t bits = c.flags;
    c.style &= WS_CAPTION | WS_CLIPCHILDREN | WS_DISABLED;
    if (!(bits & FLAG_NO_MIN)) c.style |= WS_MINIMIZEBOX;
    if (!(bits & FLAG_NO_MAX)) c.style |= WS_MAXIMIZEBOX;
    if (!(bits & FLAG_NO_BUTTONS)) c.style |= WS_SYSMENU;
    if (bits & FLAG_POPUP) c.ex_style |= WS_EX_TOOLWINDOW;
    if (bits & FLAG_RESIZE) {
        c.style |= WS_THICKFRAME;
    } else {
        c.style &= ~WS_MAXIMIZEBOX;
    }
    if (bits & FLAG_NO_TITLE) c.style = WS_POPUP | WS_BORDER | (c.style & WS_DISABLED);
    if (bits & FLAG_NO_BORDER) {
        c.style = WS_POPUP | (c.style & WS_DISABLED);
        c.ex_style |= face_needs_layered(c.face, bits) ? WS_EX_LAYERED : accelerated_ex_style(facet(c.face, Facet::options));
    }
    if (!c.has_size || c.w < 0) c.w = 200;
    if (!c.has_size || c.h < 0) c.h = 200;
}

namespace {

// Brings forward each tab page a face lies on that is not shown, as a click on the page's tab would: select,
// which an actor may stop, then change. Allocates.
void bring_pages_forward(const Cell* face) {
    GcRoot child(*face);
    while (true) {
        GcRoot parent(*facet(child.get(), Facet::parent));
        if (!cell_is(parent.get(), TYPE_OBJECT) || face_is(parent.get(), FaceKind::window)) return;
        Hwnd tab = face_is(parent.get(), FaceKind::tab_panel) ? window_of_face(parent.get()) : 0;
        Hwnd page = tab ? window_of_face(child.get()) : 0;
        if (page && !(get_style(page) & WS_VISIBLE)) {
            const Cell* pane = facet(parent.get(), Facet::pane);
            int32_t position = -1;
            if (cell_is(pane, TYPE_BLOCK)) {
                Series* s = cell_series(pane);
                for (uint32_t i = series_index(pane); i < s->used() && position < 0; i++) {
                    if (cell_is(s->cells() + i, TYPE_OBJECT) && window_of_face(s->cells() + i) == page) {
                        position = int32_t(i - series_index(pane));
                    }
                }
            }
            if (position >= 0) select_tab(tab, position);
        }
        *child = *parent;
    }
}

}  // namespace

// The keyboard goes to the face a window names as selected (any other value: to the window itself). A face on
// a tab page not shown brings its page forward first; a face a user could not type into (hidden, disabled,
// its page kept back by a select actor) takes no keys, which stay where they were.
void focus_selected_face(Hwnd h) {
    HeldFace face(h);
    if (!face.get()) return;
    GcRoot selected(*facet(face.get(), Facet::selected));
    if (!cell_is(selected.get(), TYPE_OBJECT)) {
        set_focus(h);
        return;
    }
    bring_pages_forward(selected.get());
    Hwnd target = window_of_face(selected.get());
    if (target && takes_keys(target)) set_focus(target);
}

void window_update(Hwnd h, const Cell* face, Facet f, bool) {
    if (f == Facet::selected) {
        focus_selected_face(h);
    } else if (f == Facet::menu) {
        // Its menu bar follows its menu facet; its client area keeps the face's size.
        menu_bar_update(h, face);
        double w, hgt;
        if (planar(facet(face, Facet::size), &w, &hgt)) {
            Point frame = frame_of(h);
            set_window_pos(h, 0, 0, 0, device(w) + frame.x, device(hgt) + frame.y, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

// A panel in a layered window is layered too; a page of a tab panel lies over the control's page area,
// inside its frame.
void panel_make(MakeContext& c) {
    if (c.hwnd) return;
    if (c.parent && (get_ex_style(c.parent) & WS_EX_LAYERED)) c.ex_style |= WS_EX_LAYERED;
    if (c.parent) {
        fit_page(c.face, c.parent);
        planar(facet(c.face, Facet::offset), &c.x, &c.y);
        c.has_size = planar(facet(c.face, Facet::size), &c.w, &c.h);
    }
}

// A group box's frame and title: a group box control over the whole of it, under the faces it frames.
void group_box_make(MakeContext& c) {
    if (!c.hwnd) {
        if (c.parent && (get_ex_style(c.parent) & WS_EX_LAYERED)) c.ex_style |= WS_EX_LAYERED;
        return;
    }
    Rect inside;
    get_client_rect(c.hwnd, &inside);
    Hwnd frame = create_window(0, "BUTTON", c.text, WS_CHILD | WS_VISIBLE | BS_GROUPBOX | WS_GROUP, 0, 0, inside.width(),
                               inside.height(), c.hwnd, 0, nullptr);
    if (WindowData* d = window_data(c.hwnd)) d->group_frame = frame;
}

// The frame keeps the group box's size and title.
void group_box_update(Hwnd h, const Cell* face, Facet f, bool) {
    WindowData* d = window_data(h);
    if (!d || !is_window(d->group_frame)) return;
    if (f == Facet::size) {
        double w, hgt;
        Rect r;
        if (planar(facet(face, Facet::size), &w, &hgt) && get_window_rect(h, &r)) {
            set_window_pos(d->group_frame, 0, 0, 0, r.width(), r.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    } else if (f == Facet::text) {
        const Cell* t = facet(face, Facet::text);
        set_window_text(d->group_frame, cell_is(t, TYPE_STRING) ? string_to_utf8(t) : std::string());
    }
}

}  // namespace zol::gui
