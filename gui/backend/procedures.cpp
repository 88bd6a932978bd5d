// Window classes and window procedures. Every class of the back-end has the one window procedure
// backend_proc: it gives a window its data at WM_NCCREATE (with the class's procedure body and the base
// procedure it builds on), runs the body in the callback guard and frees the data at WM_NCDESTROY. The
// bodies re-read a window's data and face after anything that runs language code, which may destroy the
// window or grow the value store.
#include "gui/backend/procedures.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/draw/draw.h"
#include "gui/backend/event.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/widgets.h"
#include "interpreter/eval.h"
#include "platform/platform.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/system_object.h"

namespace zol::gui {

using namespace window;

namespace {

struct ClassProcs {
    std::string name;
    ProcedureBody body;
    WndProc kept;
};
std::vector<ClassProcs> g_class_procs;
std::vector<ClassEntry> g_registry;
bool g_any_hook = false;
Hwnd g_last_painted = 0;
bool g_painting = false;
bool g_size_move = false;  // an interactive size or move is in progress
uint32_t g_sym_tri_state = 0;

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

const ClassProcs* procs_of(std::string_view name) {
    for (const ClassProcs& p : g_class_procs) {
        if (same_name(p.name, name)) return &p;
    }
    return nullptr;
}

// The class's base procedure, for what a body does not finish.
intptr_t forward(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    WindowData* d = window_data(h);
    return call_window_proc(d ? d->base_proc : nullptr, h, msg, wp, lp);
}

// A paint of a window, ended however the drawing inside it ends (an error raised by it included).
struct Painting {
    Hwnd hwnd;
    PaintStruct ps;
    graphics::Canvas* canvas;
    explicit Painting(Hwnd h) : hwnd(h), canvas(begin_paint(h, &ps)) {}
    ~Painting() { end_paint(hwnd, &ps); }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;
};

// A face value held across language code, which may destroy its window (and free its store slot).
struct HeldFace {
    GcRoot cell;
    explicit HeldFace(Hwnd h) {
        if (const Cell* f = face_of_window(h)) *cell = *f;
    }
    const Cell* get() { return cell_is(cell.get(), TYPE_OBJECT) ? cell.get() : nullptr; }
};

bool draw_block(const Cell* face) { return cell_is(facet(face, Facet::draw), TYPE_BLOCK); }
bool layered(Hwnd h) { return get_ex_style(h) & WS_EX_LAYERED; }

// A point or size of pixels as a facet holds it: a point2D! of logical units, or a pair! when the face
// asked for pairs.
void facet_point(Cell* out, Hwnd h, int32_t x, int32_t y) {
    WindowData* d = window_data(h);
    if (d && (d->backend_bits & BACKEND_PAIR)) {
        pair_make_at(out, int32_t(logical(x)), int32_t(logical(y)));
    } else {
        point2d_make_at(out, float(logical(x)), float(logical(y)));
    }
}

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

// --- rows the main and base procedures share

// The window's own scroll bars: a scroll event with the message.
void own_scroll(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    Msg m = g_current_message ? *g_current_message : Msg{0, 0, 0, 0, tick_count(), get_cursor_pos(), 0};
    m.hwnd = h;
    m.message = msg;
    m.wparam = wp;
    m.lparam = lp;
    make_event(m, 0, EVT_SCROLL);
}

// WM_COMMAND from a control: the face events of its notification.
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
    auto is = [&](FaceType t) { return face_is(face.get(), t); };
    switch (code) {
        case BN_CLICKED:
            if (is(FaceType::button)) {
                select_in_window();
                send_event(c, EVT_CLICK);
            } else if (is(FaceType::toggle) || is(FaceType::check)) {
                if (is(FaceType::check) && face_has_flag(face.get(), g_sym_tri_state)) {
                    // unchecked, checked, indeterminate, and round again
                    intptr_t state = send_message(c, BM_GETCHECK, 0, 0);
                    intptr_t next = state == BST_UNCHECKED ? BST_CHECKED : state == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED;
                    send_message(c, BM_SETCHECK, uintptr_t(next), 0);
                }
                select_in_window();
                toggle_data(c);
                send_event(c, EVT_CHANGE);
            } else if (is(FaceType::radio)) {
                if (send_message(c, BM_GETCHECK, 0, 0) != BST_CHECKED && get_key_state(VK_TAB) >= 0) {
                    select_in_window();
                    toggle_data(c);
                    send_event(c, EVT_CLICK);
                }
            }
            break;
        case 3:
            if (is(FaceType::radio) && send_message(c, BM_GETCHECK, 0, 0) != BST_CHECKED) {
                send_event(c, EVT_CHANGE);
            } else {
                select_in_window();
                send_event(c, EVT_FOCUS);
            }
            break;
        case EN_CHANGE:
            send_event(c, EVT_CHANGE, 0xFFFFFFFF);
            if (is(FaceType::area)) area_update(c);
            break;
        case EN_SETFOCUS:
        case 4:
            select_in_window();
            if (is(FaceType::field) || is(FaceType::area)) edit_selection_set(c);
            send_event(c, is(FaceType::drop_down) || is(FaceType::drop_list) ? EVT_UNFOCUS : EVT_FOCUS);
            break;
        case EN_KILLFOCUS: send_event(c, EVT_UNFOCUS); break;
        case 1: {
            bool list = is(FaceType::text_list);
            auto current = [&] { return int32_t(send_message(c, list ? LB_GETCURSEL : CB_GETCURSEL, 0, 0)); };
            int32_t index = current();
            const Cell* selected = facet(face.get(), Facet::selected);
            if (cell_is(selected, TYPE_INTEGER) && cell_int(selected) == index + 1) break;
            int32_t answer = send_event(c, EVT_SELECT, uint32_t(index));
            if (cell_is(facet(face.get(), Facet::state), TYPE_BLOCK) && is_window(c) && current() == index) {
                Cell n;
                set_integer(&n, index + 1);
                set_facet(face.get(), Facet::selected, &n);
                if (answer == 1) send_event(c, EVT_CHANGE);
            }
            break;
        }
        case 5:
            if (is(FaceType::text_list)) {
                send_event(c, EVT_UNFOCUS);
            } else if (!is(FaceType::radio)) {
                send_event(c, EVT_CHANGE, 0xFFFFFFFF);
            }
            break;
        default: break;
    }
}

// --- the main procedure ("ZolWindow", "ZolPanel")

// WM_MOVE and WM_SIZE of a window face: its offset (the window's position) or size (the client size)
// follows, and move or resize is sent with the point as the message's lParam.
intptr_t window_moved_or_sized(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_SIZE && wp == SIZE_MINIMIZED) return 0;
    int32_t x = low_word_signed(lp), y = high_word_signed(lp);
    if (msg == WM_MOVE && x < -9999 && y < -9999) return 0;
    WindowData* d = window_data(h);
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
    uint32_t type = msg == WM_MOVE ? EVT_MOVE : EVT_RESIZE;
    send_event(h, type, 0, make_lparam(x, y));
    if (msg == WM_SIZE && cell_is(facet(face.get(), Facet::state), TYPE_BLOCK) && (!g_size_move || is_zoomed(h))) {
        send_event(h, EVT_RESIZE, 0, make_lparam(x, y));
    }
    return 0;
}

intptr_t main_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    HeldFace face(h);
    if (!face.get()) return def_window_proc(h, msg, wp, lp);
    bool is_window_face = face_is(face.get(), FaceType::window);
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
                // The face the window has selected gets the keyboard.
                const Cell* selected = facet(face.get(), Facet::selected);
                if (Hwnd target = cell_is(selected, TYPE_OBJECT) ? window_of_face(selected) : 0) set_focus(target);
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
                    g_current_message = nullptr;
                    post_quit_message(0);
                }
            }
            return 0;
        case WM_ERASEBKGND: {
            if (draw_block(face.get())) return 1;
            auto* canvas = reinterpret_cast<graphics::Canvas*>(wp);
            if (paint_face_background(h, canvas, face.get())) return 1;
            if (face_is(facet(face.get(), Facet::parent), FaceType::tab_panel) && canvas) {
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
                bool drawn = face_is(under_face, FaceType::base) || face_is(under_face, FaceType::rich_text);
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
            Point wanted{device(w) + frame.x, device(hgt) + frame.y};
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
            if (face_is(control_face, FaceType::slider)) {
                slider_follow(control);
            } else if (face_is(control_face, FaceType::scroller)) {
                scroller_request(control, uint32_t(wp & 0xFFFF), high_word_signed(intptr_t(wp)));
            }
            send_event(control, EVT_CHANGE);
            return 0;
        }
        case WM_MENUSELECT:
            if (wp != 0xFFFF0000) menu_remember(wp, lp);
            return 0;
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
            if (g_any_hook) {
                for (const ClassEntry& e : std::vector<ClassEntry>(g_registry)) {
                    if (e.hook) e.hook(h, msg, wp, lp);
                }
            }
            break;
    }
    return def_window_proc(h, msg, wp, lp);
}

// --- the base procedure ("ZolBase")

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
            if (layered(h) && face_of_window(h)) break;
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

// --- the base-internal procedure ("ZolBaseInternal"): a transparent overlay that takes no input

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

// --- sub-class procedures of the controls

intptr_t combo_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_COMMAND && lp == 0 && (wp & 0xFFFF) <= 999 && menu_command(h, wp)) return 0;
    if (msg == WM_MENUSELECT) {
        if (wp != 0xFFFF0000) menu_remember(wp, lp);
        return 0;
    }
    return forward(h, msg, wp, lp);
}

intptr_t face_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    switch (msg) {
        case WM_LBUTTONDOWN: set_capture(h); return 0;
        case WM_LBUTTONUP: release_capture(); return 0;
        case WM_NCHITTEST: return HTCLIENT;
        default: return forward(h, msg, wp, lp);
    }
}

intptr_t calendar_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_LBUTTONDOWN) set_focus(h);
    return forward(h, msg, wp, lp);
}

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

intptr_t camera_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) { return camera_proc(h, msg, wp, lp); }

// The one window procedure of every back-end class.
intptr_t backend_proc(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) noexcept {
    if (msg == WM_NCCREATE && !window_data(h)) {
        window_data_attach(h);
        if (const ClassProcs* p = procs_of(class_name(h))) {
            window_data(h)->body = p->body;
            window_data(h)->base_proc = p->kept;
        }
    }
    WindowData* d = window_data(h);
    ProcedureBody body = d ? d->body : nullptr;
    intptr_t result = 0;
    bool ran = callback_guard([&] {
        if (msg == WM_NCCREATE) {
            const auto* cs = reinterpret_cast<const CreateStruct*>(lp);
            if (cs && cs->create_params) attach_face(h, static_cast<const Cell*>(cs->create_params));
        }
        result = body ? body(h, msg, wp, lp) : forward(h, msg, wp, lp);
    });
    if (!ran) {
        // What the body raised waits for the outermost layer call; the message still gets its answer.
        if (msg == WM_NCCREATE) {
            result = 1;
        } else if (msg == WM_CLOSE) {
            result = 0;
        } else {
            WindowData* now = window_data(h);
            result = call_window_proc(now ? now->base_proc : nullptr, h, msg, wp, lp);
        }
    }
    if (msg == WM_NCDESTROY) window_data_free(h);
    return result;
}

void add_class(const char* name, uint32_t style, uint32_t background, ProcedureBody body, WndProc kept) {
    WindowClass c;
    c.name = name;
    c.style = style;
    c.proc = backend_proc;
    c.background = background;
    register_class(c);
    g_class_procs.push_back(ClassProcs{name, body, kept});
}

// A class under a new name over a class of the layer (or of the back-end), with a procedure body of its
// own or the base's; answers the base procedure.
WndProc superclass(std::string_view name, std::string_view base, ProcedureBody body) {
    WindowClass info;
    if (!class_info(base, &info)) {
        static const char text[] = "*** Error in GetClassInfoEx\n";
        platform::write_stderr(text, sizeof text - 1);
        return nullptr;
    }
    WndProc kept = info.proc;
    if (info.proc == backend_proc) {
        // Over one of ours: its base procedure, and its body unless one is given.
        const ClassProcs* p = procs_of(base);
        kept = p ? p->kept : nullptr;
        if (!body && p) body = p->body;
    }
    info.name = std::string(name);
    info.proc = backend_proc;
    register_class(info);
    g_class_procs.push_back(ClassProcs{std::string(name), body, kept});
    return kept;
}

}  // namespace

void register_window_classes() {
    if (!g_class_procs.empty()) return;
    g_sym_tri_state = symbol_make("tri-state");
    uint32_t own = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    uint32_t face = 0xFF000000 | get_sys_color(COLOR_BTNFACE);
    add_class("ZolWindow", own, face, main_body, nullptr);
    add_class("ZolPanel", own, face, main_body, nullptr);
    add_class("ZolBase", own, face, base_body, nullptr);
    add_class("ZolBaseInternal", own, face, base_internal_body, nullptr);
    add_class("ZolCamera", own, 0xFF000000 | get_sys_color(COLOR_BACKGROUND), camera_body, nullptr);
    superclass("ZolButton", "BUTTON", nullptr);
    superclass("ZolListBox", "ListBox", nullptr);
    superclass("ZolProgress", "msctls_progress32", nullptr);
    superclass("ZolSlider", "msctls_trackbar32", nullptr);
    superclass("ZolScroller", "SCROLLBAR", nullptr);
    superclass("ZolTabpanel", "SysTabControl32", nullptr);
    superclass("ZolCombo", "ComboBox", combo_body);
    superclass("ZolFace", "STATIC", face_body);
    superclass("ZolCalendar", "SysMonthCal32", calendar_body);
    superclass("ZolArea", "EDIT", edit_body);
    superclass("ZolField", "ZolArea", nullptr);
}

WndProc register_class_entry(std::string_view system_class, std::string_view new_name, uint32_t type_symbol,
                             uint32_t ex_style, uint32_t style, uintptr_t menu, WndProc subclass, WndProc hook) {
    WndProc kept = nullptr;
    std::string name(system_class);
    if (!new_name.empty()) {
        kept = superclass(new_name, system_class, subclass);
        name = std::string(new_name);
    }
    g_registry.push_back(ClassEntry{symbol_resolve(type_symbol), name, ex_style, style, menu, subclass, kept, hook});
    if (hook) g_any_hook = true;
    return kept;
}

const ClassEntry* class_entry(uint32_t type_symbol) {
    uint32_t s = symbol_resolve(type_symbol);
    for (const ClassEntry& e : g_registry) {
        if (e.type_symbol == s) return &e;
    }
    return nullptr;
}

void procedures_reset() {
    g_last_painted = 0;
    g_painting = false;
    g_size_move = false;
}

}  // namespace zol::gui
