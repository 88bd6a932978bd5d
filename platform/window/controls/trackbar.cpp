// The trackbar control ("msctls_trackbar32"): a round thumb moved along a track, the GUI's slider face,
// horizontal or vertical (TBS_VERT). Its position runs from its minimum at the left (or the top) to its
// maximum; a vertical one made with TBS_DOWNISLEFT fills from its bottom, as a slider that counts from its
// bottom looks. Every move the user makes is told to the parent as WM_HSCROLL (WM_VSCROLL when vertical):
// the kind of move, TB_ENDTRACK when it is over, and the thumb's position while it is dragged.
//
// Arrows move the thumb their way (Right as Up, Left as Down); Page Up/Down move it a page up (towards the
// right on a horizontal one) or down; Home and End take it to the minimum and the maximum; the wheel moves it a line; a press on
// the track pages towards the pointer, again and again while held.
#include <algorithm>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

constexpr uintptr_t REPEAT_TIMER = 1;
constexpr uint32_t REPEAT_FIRST_MS = 400, REPEAT_MS = 100;  // paging while the track is held

struct Trackbar {
    int32_t min = 0, max = 100, pos = 0;
    int32_t line = 1, page = 20;
    bool focused = false;
    bool hover_thumb = false;
    bool dragging = false;
    int32_t grab = 0;        // the pointer's distance from the thumb's centre when the drag began
    int32_t paging = 0;      // -1 or 1 while the track is held, the way it pages
    bool moved = false;      // a key moved the thumb: its release ends the move
    int32_t wheel = 0;
};

PerWindow<Trackbar> g_bars;

Point point_of(intptr_t lparam) { return Point{low_word_signed(lparam), high_word_signed(lparam)}; }

bool vertical(Hwnd h) { return get_style(h) & TBS_VERT; }

// The thumb's diameter: the theme's, or as much as a slider thinner than that has room for inside its focus
// ring, so that the thumb stays round and whole rather than cut by the control's sides.
int32_t thumb_size(Hwnd h) {
    Rect r;
    get_client_rect(h, &r);
    const Metrics& m = metrics_of(h);
    int32_t breadth = vertical(h) ? r.width() : r.height();
    return std::max(1, std::min(m.slider_thumb, breadth - 2 * m.focus_width));
}

// The track's ends along its direction, where the thumb's centre can go.
void track_ends(Hwnd h, int32_t* start, int32_t* end) {
    Rect r;
    get_client_rect(h, &r);
    const Metrics& m = metrics_of(h);
    int32_t margin = thumb_size(h) / 2 + m.focus_width;
    *start = (vertical(h) ? r.top : r.left) + margin;
    *end = std::max(*start, (vertical(h) ? r.bottom : r.right) - margin);
}

int32_t pixel_of(Hwnd h, const Trackbar& t, int32_t pos) {
    int32_t a, b;
    track_ends(h, &a, &b);
    if (t.max <= t.min) return a;
    return a + int32_t(int64_t(pos - t.min) * (b - a) / (t.max - t.min));
}

int32_t pos_of(Hwnd h, const Trackbar& t, int32_t pixel) {
    int32_t a, b;
    track_ends(h, &a, &b);
    if (b <= a) return t.min;
    int64_t span = int64_t(t.max) - t.min;
    int64_t pos = t.min + (int64_t(std::clamp(pixel, a, b) - a) * span + (b - a) / 2) / (b - a);
    return int32_t(std::clamp<int64_t>(pos, t.min, t.max));
}

Rect thumb_rect(Hwnd h, const Trackbar& t) {
    Rect r;
    get_client_rect(h, &r);
    int32_t size = thumb_size(h), at = pixel_of(h, t, t.pos);
    if (vertical(h)) {
        int32_t x = r.left + (r.width() - size) / 2;
        return Rect{x, at - size / 2, x + size, at - size / 2 + size};
    }
    int32_t y = r.top + (r.height() - size) / 2;
    return Rect{at - size / 2, y, at - size / 2 + size, y + size};
}

void notify(Hwnd h, uint32_t code, int32_t pos) {
    Hwnd parent = get_parent(h);
    if (!parent) return;
    uintptr_t wp = code | (code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? uintptr_t(uint16_t(pos)) << 16 : 0);
    send_message(parent, vertical(h) ? WM_VSCROLL : WM_HSCROLL, wp, intptr_t(h));
}

bool set_pos(Hwnd h, Trackbar& t, int32_t pos) {
    pos = std::clamp(pos, t.min, std::max(t.min, t.max));
    if (pos == t.pos) return false;
    t.pos = pos;
    invalidate_rect(h, nullptr, false);
    return true;
}

// A move the user made: the position changes and the parent hears how. Answers whether it moved.
bool user_move(Hwnd h, Trackbar& t, uint32_t code, int32_t pos) {
    if (!set_pos(h, t, pos)) return false;
    notify(h, code, t.pos);
    return true;
}

void set_range(Hwnd h, Trackbar& t, int32_t min, int32_t max, bool redraw) {
    t.min = min;
    t.max = std::max(min, max);
    t.pos = std::clamp(t.pos, t.min, t.max);
    if (redraw) invalidate_rect(h, nullptr, false);
}

// A step by a key or the wheel: `more` goes up the screen on a vertical bar, right on a horizontal one.
// Answers whether it moved.
bool step(Hwnd h, Trackbar& t, bool more, bool by_page) {
    int32_t size = by_page ? std::max(1, t.page) : std::max(1, t.line);
    // Up the screen is towards the minimum on a vertical bar.
    bool increase = vertical(h) ? !more : more;
    uint32_t code = by_page ? (increase ? TB_PAGEDOWN : TB_PAGEUP) : (increase ? TB_LINEDOWN : TB_LINEUP);
    return user_move(h, t, code, t.pos + (increase ? size : -size));
}

void end_move(Hwnd h) { notify(h, TB_ENDTRACK, 0); }

// One page towards the pointer, while the thumb is not yet under it.
void page_towards_pointer(Hwnd h, Trackbar& t) {
    Point p = get_cursor_pos();
    screen_to_client(h, &p);
    int32_t at = vertical(h) ? p.y : p.x, thumb = pixel_of(h, t, t.pos);
    int32_t half = thumb_size(h) / 2;
    int32_t towards = at < thumb - half ? -1 : at > thumb + half ? 1 : 0;
    if (towards != t.paging) return;
    user_move(h, t, towards < 0 ? TB_PAGEUP : TB_PAGEDOWN, t.pos + towards * std::max(1, t.page));
}

void paint(Hwnd h) {
    PaintScope ps(h);
    Trackbar* t = g_bars.find(h);
    if (!ps.ready() || !t) return;
    const Palette& p = ps.palette;
    const Metrics& m = ps.metrics;
    bool enabled = is_enabled(h);
    const Rect& client = ps.client;
    // Behind the track: the parent's answer to WM_CTLCOLORSTATIC (a face's colour), else what lies there.
    ControlColors colors;
    if (!ps.ask(WM_CTLCOLORSTATIC, ControlColors{p.text, 0}, &colors)) return;
    if (!(t = g_bars.find(h))) return;
    graphics::Canvas* canvas = &ps.canvas();
    control_background(h, *canvas, colors.background);
    int32_t a, b;
    track_ends(h, &a, &b);
    int32_t at = pixel_of(h, *t, t->pos), breadth = m.slider_track;
    Rect track, filled;
    if (vertical(h)) {
        int32_t x = client.left + (client.width() - breadth) / 2;
        track = Rect{x, a, x + breadth, b};
        filled = get_style(h) & TBS_DOWNISLEFT ? Rect{x, at, x + breadth, b} : Rect{x, a, x + breadth, at};
    } else {
        int32_t y = client.top + (client.height() - breadth) / 2;
        track = Rect{a, y, b, y + breadth};
        filled = Rect{a, y, at, y + breadth};
    }
    fill_rounded(*canvas, track, breadth / 2.0, enabled ? p.track : p.disabled_face);
    fill_rounded(*canvas, filled, breadth / 2.0, enabled ? p.accent : p.disabled_border);
    Rect thumb = thumb_rect(h, *t);
    bool pressed = t->dragging;
    uint32_t fill = !enabled ? p.disabled_face : pressed ? p.control_pressed : t->hover_thumb ? p.control_hover : p.control;
    uint32_t border = !enabled ? p.disabled_border : pressed || t->hover_thumb ? p.border_hover : p.border;
    border_box(*canvas, thumb, m.border, thumb.width() / 2.0, fill, border);
    if (t->focused && enabled) {
        Rect ring = inset(thumb, -m.focus_width);
        focus_ring(*canvas, ring, m, ring.width() / 2.0, p.focus_ring);
    }
}

intptr_t proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_NCCREATE) {
        g_bars.make(h);
        return def_window_proc(h, message, wp, lp);
    }
    Trackbar* t = g_bars.find(h);
    if (!t) return def_window_proc(h, message, wp, lp);
    switch (message) {
        case WM_NCDESTROY:
            g_bars.erase(h);
            return def_window_proc(h, message, wp, lp);
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
        case WM_ENABLE: invalidate_rect(h, nullptr, false); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            t->focused = message == WM_SETFOCUS;
            invalidate_rect(h, nullptr, false);
            return 0;

        case TBM_GETPOS: return t->pos;
        case TBM_GETRANGEMIN: return t->min;
        case TBM_GETRANGEMAX: return t->max;
        case TBM_SETPOS:
            set_pos(h, *t, int32_t(lp));
            return 0;
        case TBM_SETRANGE: set_range(h, *t, low_word_signed(lp), high_word_signed(lp), wp != 0); return 0;
        case TBM_SETRANGEMIN: set_range(h, *t, int32_t(lp), t->max, wp != 0); return 0;
        case TBM_SETRANGEMAX: set_range(h, *t, t->min, int32_t(lp), wp != 0); return 0;
        case TBM_SETPAGESIZE: {
            int32_t old = t->page;
            t->page = int32_t(lp);
            return old;
        }
        case TBM_GETPAGESIZE: return t->page;
        case TBM_SETLINESIZE: {
            int32_t old = t->line;
            t->line = int32_t(lp);
            return old;
        }
        case TBM_GETLINESIZE: return t->line;

        case WM_KEYDOWN: {
            // Right goes with Up, Left with Down, whichever way the bar lies.
            bool moved;
            switch (wp) {
                case VK_TAB: navigate(h, get_key_state(VK_SHIFT) < 0); return 0;
                case VK_UP:
                case VK_RIGHT: moved = step(h, *t, true, false); break;
                case VK_DOWN:
                case VK_LEFT: moved = step(h, *t, false, false); break;
                case VK_PRIOR: moved = step(h, *t, true, true); break;
                case VK_NEXT: moved = step(h, *t, false, true); break;
                case VK_HOME: moved = user_move(h, *t, TB_TOP, t->min); break;
                case VK_END: moved = user_move(h, *t, TB_BOTTOM, t->max); break;
                default: return def_window_proc(h, message, wp, lp);
            }
            if (moved && (t = g_bars.find(h))) t->moved = true;
            return 0;
        }
        case WM_KEYUP:
            if (t->moved) {
                t->moved = false;
                end_move(h);
            }
            return 0;
        case WM_MOUSEWHEEL: {
            t->wheel += int16_t(uint16_t(wp >> 16));
            int32_t notches = t->wheel / int32_t(WHEEL_DELTA);
            t->wheel -= notches * int32_t(WHEEL_DELTA);
            bool moved = false;
            for (int32_t i = 0; i < std::abs(notches) && (t = g_bars.find(h)); i++) moved |= step(h, *t, notches > 0, false);
            if (moved) end_move(h);
            return 0;
        }

        case WM_MOUSEMOVE: {
            Point at = point_of(lp);
            bool over = thumb_rect(h, *t).contains(at);
            if (over != t->hover_thumb) {
                t->hover_thumb = over;
                if (over) track_mouse_leave(h);
                invalidate_rect(h, nullptr, false);
            }
            if (t->dragging) {
                int32_t pos = pos_of(h, *t, (vertical(h) ? at.y : at.x) - t->grab);
                user_move(h, *t, TB_THUMBTRACK, pos);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            if (t->hover_thumb) {
                t->hover_thumb = false;
                invalidate_rect(h, nullptr, false);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            set_focus(h);
            if (!(t = g_bars.find(h))) return 0;
            Point at = point_of(lp);
            set_capture(h);
            Rect thumb = thumb_rect(h, *t);
            if (thumb.contains(at)) {
                t->dragging = true;
                t->grab = (vertical(h) ? at.y : at.x) - pixel_of(h, *t, t->pos);
                invalidate_rect(h, nullptr, false);
                return 0;
            }
            t->paging = (vertical(h) ? at.y < thumb.top : at.x < thumb.left) ? -1 : 1;
            page_towards_pointer(h, *t);
            set_timer(h, REPEAT_TIMER, REPEAT_FIRST_MS, nullptr);
            return 0;
        }
        case WM_TIMER:
            if (wp == REPEAT_TIMER) {
                if (t->paging) {
                    set_timer(h, REPEAT_TIMER, REPEAT_MS, nullptr);
                    page_towards_pointer(h, *t);
                } else {
                    kill_timer(h, REPEAT_TIMER);
                }
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            if (message == WM_CAPTURECHANGED && Hwnd(lp) == h) return 0;
            bool dragged = t->dragging, paged = t->paging != 0;
            t->dragging = false;
            t->paging = 0;
            kill_timer(h, REPEAT_TIMER);
            if (message == WM_LBUTTONUP && get_capture() == h) release_capture();
            if (!(t = g_bars.find(h))) return 0;
            if (dragged) {
                invalidate_rect(h, nullptr, false);
                notify(h, TB_THUMBPOSITION, t->pos);
            }
            if (dragged || paged) end_move(h);
            return 0;
        }
        default: return def_window_proc(h, message, wp, lp);
    }
}

}  // namespace

WindowClass trackbar_class() { return WindowClass{"msctls_trackbar32", CS_DBLCLKS, proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
