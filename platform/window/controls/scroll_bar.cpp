// The scroll bar control ("SCROLLBAR", SBS_VERT or horizontal), the GUI's scroller face: one scroll bar part
// (parts/scroll_bar.h) in a window of its own. The control keeps its range, page and position (SBM_* and
// set_scroll_info with SB_CTL); what the pointer or the keys ask of it goes to its parent as WM_VSCROLL or
// WM_HSCROLL (the request, with the thumb's position in the high word for SB_THUMBTRACK and
// SB_THUMBPOSITION), and the parent sets the new position, as it does with any bar. The wheel over it asks
// for a line a notch.
#include <algorithm>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/scroll_bar.h"

namespace zol::window::controls {

namespace {

struct Control {
    ScrollBar bar;
    bool focused = false;
};

PerWindow<Control> g_bars;

Control& state(Hwnd h) {
    Control& c = g_bars.make(h);
    c.bar.vertical = get_style(h) & SBS_VERT;
    return c;
}

Rect area_of(Hwnd h) {
    Rect r;
    get_client_rect(h, &r);
    return r;
}

void redraw(Hwnd h) { invalidate_rect(h, nullptr, false); }

// A request to the parent, as its own bar would send it.
void tell_parent(Hwnd h, int32_t request, int32_t track) {
    Hwnd parent = get_parent(h);
    if (!parent || request < 0) return;
    uint32_t message = get_style(h) & SBS_VERT ? WM_VSCROLL : WM_HSCROLL;
    uintptr_t wp = uint32_t(request) | (request == int32_t(SB_THUMBTRACK) || request == int32_t(SB_THUMBPOSITION)
                                            ? uint32_t(track & 0xFFFF) << 16
                                            : 0);
    send_message(parent, message, wp, intptr_t(h));
}

void carry_out(Hwnd h, const ScrollInput& in) {
    if (in.changed) redraw(h);
    tell_parent(h, in.request, in.track);
    if (in.end && is_window(h)) tell_parent(h, SB_ENDSCROLL, 0);
}

void paint(Hwnd h) {
    PaintScope ps(h);
    if (!ps.ready()) return;
    Control& c = state(h);
    Rect r = area_of(h);
    scroll_bar_paint(ps.canvas(), c.bar, r, ps.metrics, ps.palette, is_enabled(h));
    if (c.focused) focus_ring(ps.canvas(), r, ps.metrics, 0, ps.palette.focus_ring);
}

intptr_t scroll_bar_proc(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) noexcept {
    switch (msg) {
        case WM_NCDESTROY:
            g_bars.erase(h);
            break;
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_ENABLE: redraw(h); return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            state(h).focused = msg == WM_SETFOCUS;
            redraw(h);
            return 0;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP: {
            Control& c = state(h);
            // Asked on every move and release: a leave heard while the thumb was held ended the last request.
            if (msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP) track_mouse_leave(h);
            if (msg == WM_LBUTTONDOWN && (get_style(h) & WS_TABSTOP)) set_focus(h);
            carry_out(h, scroll_bar_pointer(h, c.bar, area_of(h), metrics_of(h), msg,
                                            Point{low_word_signed(lp), high_word_signed(lp)}));
            return 0;
        }
        case WM_MOUSELEAVE:
            carry_out(h, scroll_bar_pointer(h, state(h).bar, area_of(h), metrics_of(h), msg, Point{}));
            return 0;
        case WM_CAPTURECHANGED:
            carry_out(h, scroll_bar_pointer(h, state(h).bar, area_of(h), metrics_of(h), msg, Point{}));
            return 0;
        case WM_TIMER:
            if (wp == SCROLL_REPEAT_TIMER) {
                carry_out(h, scroll_bar_timer(h, state(h).bar, area_of(h), metrics_of(h)));
                return 0;
            }
            break;
        case WM_KEYDOWN: {
            int32_t request = -1;
            bool vertical = get_style(h) & SBS_VERT;
            switch (wp) {
                case VK_UP: request = vertical ? int32_t(SB_LINEUP) : -1; break;
                case VK_DOWN: request = vertical ? int32_t(SB_LINEDOWN) : -1; break;
                case VK_LEFT: request = vertical ? -1 : int32_t(SB_LINEUP); break;
                case VK_RIGHT: request = vertical ? -1 : int32_t(SB_LINEDOWN); break;
                case VK_PRIOR: request = SB_PAGEUP; break;
                case VK_NEXT: request = SB_PAGEDOWN; break;
                case VK_HOME: request = SB_TOP; break;
                case VK_END: request = SB_BOTTOM; break;
                case VK_TAB: navigate(h, get_key_state(VK_SHIFT) < 0); return 0;
                default: break;
            }
            if (request >= 0) {
                tell_parent(h, request, 0);
                if (is_window(h)) tell_parent(h, SB_ENDSCROLL, 0);
                return 0;
            }
            break;
        }
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL: {
            // A notch away from the person is a step back (up, or left on a bar across); a notch of the
            // sideways wheel to the right a step forward. Steps of a disabled bar or arrows are not asked for.
            int32_t delta = high_word_signed(intptr_t(wp));
            int32_t notches = delta / int32_t(WHEEL_DELTA);
            if (!notches && delta) notches = delta > 0 ? 1 : -1;
            if (msg == WM_MOUSEHWHEEL) notches = -notches;
            const ScrollBar& bar = state(h).bar;
            if (!notches || !bar.arrows_enabled || !bar.scrollable() || !is_enabled(h)) return 0;
            for (int32_t i = 0; i < std::abs(notches) && is_window(h); i++) {
                tell_parent(h, notches > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
            }
            if (is_window(h)) tell_parent(h, SB_ENDSCROLL, 0);
            return 0;
        }
        case SBM_SETSCROLLINFO: {
            const auto* info = reinterpret_cast<const ScrollInfo*>(lp);
            if (!info) return state(h).bar.pos;
            int32_t pos = scroll_bar_set(state(h).bar, *info);
            if (wp) redraw(h);
            return pos;
        }
        case SBM_GETSCROLLINFO: {
            auto* info = reinterpret_cast<ScrollInfo*>(lp);
            if (!info) return 0;
            scroll_bar_get(state(h).bar, info);
            return 1;
        }
        case SBM_SETPOS: {
            int32_t old = state(h).bar.pos;
            ScrollInfo info;
            info.mask = SIF_POS;
            info.pos = int32_t(wp);
            scroll_bar_set(state(h).bar, info);
            if (lp) redraw(h);
            return old;
        }
        case SBM_GETPOS: return state(h).bar.pos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            ScrollInfo info;
            info.mask = SIF_RANGE;
            info.min = int32_t(wp);
            info.max = int32_t(lp);
            scroll_bar_set(state(h).bar, info);
            if (msg == SBM_SETRANGEREDRAW) redraw(h);
            return state(h).bar.pos;
        }
        case SBM_GETRANGE: {
            if (wp) *reinterpret_cast<int32_t*>(wp) = state(h).bar.min;
            if (lp) *reinterpret_cast<int32_t*>(lp) = state(h).bar.max;
            return 0;
        }
        case SBM_ENABLE_ARROWS:
            state(h).bar.arrows_enabled = wp != ESB_DISABLE_BOTH;
            redraw(h);
            return 1;
        default: break;
    }
    return def_window_proc(h, msg, wp, lp);
}

}  // namespace

WindowClass scroll_bar_class() { return WindowClass{"SCROLLBAR", CS_DBLCLKS, scroll_bar_proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
