// The scroll bar control ("SCROLLBAR", SBS_VERT or horizontal), the GUI's scroller face, and the scroll bar
// part that it and the controls with bars of their own are made of. The control keeps its range, page and
// position (SBM_* and set_scroll_info with SB_CTL); what the pointer or the keys ask of it goes to its
// parent as WM_VSCROLL or WM_HSCROLL (the request, with the thumb's position in the high word for
// SB_THUMBTRACK and SB_THUMBPOSITION), and the parent sets the new position, as it does with any bar. The
// wheel over it asks for a line a notch.
#include "platform/window/controls/scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/controls/drawing.h"

namespace zol::window::controls {

namespace {

constexpr uint32_t FIRST_REPEAT_MS = 400, REPEAT_MS = 50;

int32_t length_of(const ScrollBar& bar, const Rect& r) { return bar.vertical ? r.height() : r.width(); }
int32_t breadth_of(const ScrollBar& bar, const Rect& r) { return bar.vertical ? r.width() : r.height(); }

// A span along the bar as a rectangle.
Rect span(const ScrollBar& bar, const Rect& area, int32_t from, int32_t to) {
    return bar.vertical ? Rect{area.left, area.top + from, area.right, area.top + to}
                        : Rect{area.left + from, area.top, area.left + to, area.bottom};
}

int32_t arrow_length(const ScrollBar& bar, const Rect& area) {
    return std::min(breadth_of(bar, area), length_of(bar, area) / 2);
}

// The thumb's length and its room to move, along the track.
void thumb_geometry(const ScrollBar& bar, const Rect& area, const Metrics& m, int32_t* length, int32_t* room) {
    int32_t track = length_of(bar, area) - 2 * arrow_length(bar, area);
    int64_t range = int64_t(bar.max) - bar.min + 1;
    int32_t thumb = bar.page ? int32_t(int64_t(track) * bar.page / std::max<int64_t>(range, 1)) : breadth_of(bar, area);
    thumb = std::min(track, std::max(thumb, m.scroll_min_thumb));
    *length = thumb;
    *room = track - thumb;
}

int32_t request_of(ScrollBar::Part part) {
    switch (part) {
        case ScrollBar::arrow_back: return SB_LINEUP;
        case ScrollBar::track_back: return SB_PAGEUP;
        case ScrollBar::track_forward: return SB_PAGEDOWN;
        case ScrollBar::arrow_forward: return SB_LINEDOWN;
        default: return -1;
    }
}

Point along(const ScrollBar& bar, const Rect& area, Point p) {
    return Point{bar.vertical ? p.y - area.top : p.x - area.left, 0};
}

}  // namespace

int32_t ScrollBar::highest() const { return std::max(min, max - std::max<int32_t>(int32_t(page) - 1, 0)); }

Rect scroll_bar_part(const ScrollBar& bar, const Rect& area, const Metrics& m, ScrollBar::Part part) {
    int32_t length = length_of(bar, area), arrow = arrow_length(bar, area);
    switch (part) {
        case ScrollBar::arrow_back: return span(bar, area, 0, arrow);
        case ScrollBar::arrow_forward: return span(bar, area, length - arrow, length);
        case ScrollBar::none: return Rect{};
        default: break;
    }
    int32_t thumb, room;
    thumb_geometry(bar, area, m, &thumb, &room);
    bool shown = bar.scrollable() && room > 0;
    int32_t at = bar.dragging() ? bar.track_pos : bar.pos;
    int32_t top = bar.highest() > bar.min
                      ? int32_t(std::lround(double(room) * (at - bar.min) / double(bar.highest() - bar.min)))
                      : 0;
    top = std::clamp(top, 0, std::max(room, 0)) + arrow;
    if (part == ScrollBar::thumb) return shown ? span(bar, area, top, top + thumb) : Rect{};
    if (!shown) return part == ScrollBar::track_back ? span(bar, area, arrow, length - arrow) : Rect{};
    return part == ScrollBar::track_back ? span(bar, area, arrow, top) : span(bar, area, top + thumb, length - arrow);
}

ScrollBar::Part scroll_bar_hit(const ScrollBar& bar, const Rect& area, const Metrics& m, Point p) {
    for (ScrollBar::Part part : {ScrollBar::arrow_back, ScrollBar::arrow_forward, ScrollBar::thumb,
                                 ScrollBar::track_back, ScrollBar::track_forward}) {
        if (scroll_bar_part(bar, area, m, part).contains(p)) return part;
    }
    return ScrollBar::none;
}

int32_t scroll_bar_set(ScrollBar& bar, const ScrollInfo& info) {
    if (info.mask & SIF_RANGE) {
        bar.min = info.min;
        bar.max = std::max(info.min, info.max);
    }
    if (info.mask & SIF_PAGE) bar.page = uint32_t(std::min<int64_t>(info.page, int64_t(bar.max) - bar.min + 1));
    if (info.mask & SIF_POS) bar.pos = info.pos;
    bar.pos = std::clamp(bar.pos, bar.min, bar.highest());
    if (!bar.dragging()) bar.track_pos = bar.pos;
    return bar.pos;
}

void scroll_bar_get(const ScrollBar& bar, ScrollInfo* info) {
    uint32_t mask = info->mask;
    info->min = bar.min;
    info->max = bar.max;
    info->page = bar.page;
    info->pos = bar.pos;
    info->track_pos = bar.dragging() ? bar.track_pos : bar.pos;
    info->mask = mask;
}

int32_t scroll_bar_apply(const ScrollBar& bar, uint32_t request, int32_t line, int32_t track) {
    int64_t at = bar.pos;
    int32_t page = std::max<int32_t>(int32_t(bar.page), 1);
    switch (request) {
        case SB_LINEUP: at -= line; break;
        case SB_LINEDOWN: at += line; break;
        case SB_PAGEUP: at -= page; break;
        case SB_PAGEDOWN: at += page; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: at = track; break;
        case SB_TOP: at = bar.min; break;
        case SB_BOTTOM: at = bar.highest(); break;
        default: break;
    }
    return int32_t(std::clamp<int64_t>(at, bar.min, bar.highest()));
}

void scroll_bar_paint(graphics::Canvas& canvas, const ScrollBar& bar, const Rect& area, const Metrics& m,
                      const Palette& p, bool enabled) {
    canvas.fill(area, p.scroll_track);
    bool live = enabled && bar.scrollable();
    for (ScrollBar::Part part : {ScrollBar::arrow_back, ScrollBar::arrow_forward}) {
        Rect r = scroll_bar_part(bar, area, m, part);
        bool arrows = live && bar.arrows_enabled;
        if (arrows && (bar.pressed == part || (bar.hover == part && bar.pressed == ScrollBar::none))) {
            canvas.fill(r, bar.pressed == part ? mix(p.scroll_button_hover, p.scroll_thumb, 0.5) : p.scroll_button_hover);
        }
        Arrow direction = bar.vertical ? (part == ScrollBar::arrow_back ? Arrow::up : Arrow::down)
                                       : (part == ScrollBar::arrow_back ? Arrow::left : Arrow::right);
        arrow(canvas, r, direction, std::min(m.arrow, std::max(1, breadth_of(bar, r) / 3)),
              arrows ? p.scroll_arrow : p.disabled_border);
    }
    if (!live) return;
    Rect thumb = scroll_bar_part(bar, area, m, ScrollBar::thumb);
    if (thumb.empty()) return;
    // The thumb is a rounded bar narrower than the track.
    int32_t margin = std::max(1, breadth_of(bar, area) / 5);
    Rect shown = bar.vertical ? Rect{thumb.left + margin, thumb.top + 1, thumb.right - margin, thumb.bottom - 1}
                              : Rect{thumb.left + 1, thumb.top + margin, thumb.right - 1, thumb.bottom - margin};
    uint32_t colour = bar.pressed == ScrollBar::thumb                                         ? p.scroll_thumb_pressed
                      : bar.hover == ScrollBar::thumb && bar.pressed == ScrollBar::none ? p.scroll_thumb_hover
                                                                                          : p.scroll_thumb;
    fill_rounded(canvas, shown, breadth_of(bar, shown) / 2.0, colour);
}

ScrollInput scroll_bar_pointer(Hwnd owner, ScrollBar& bar, const Rect& area, const Metrics& m, uint32_t message,
                               Point p) {
    ScrollInput in;
    ScrollBar before = bar;
    switch (message) {
        case WM_MOUSEMOVE:
            if (bar.dragging()) {
                int32_t thumb, room;
                thumb_geometry(bar, area, m, &thumb, &room);
                int32_t offset = along(bar, area, p).x - arrow_length(bar, area) - bar.grip;
                int32_t span_positions = bar.highest() - bar.min;
                int32_t at = room > 0 ? bar.min + int32_t(std::lround(double(offset) * span_positions / room)) : bar.min;
                at = std::clamp(at, bar.min, bar.highest());
                if (at != bar.track_pos) {
                    bar.track_pos = at;
                    in.request = SB_THUMBTRACK;
                    in.track = at;
                }
            } else if (bar.pressed == ScrollBar::none) {
                bar.hover = area.contains(p) ? scroll_bar_hit(bar, area, m, p) : ScrollBar::none;
            }
            break;
        case WM_MOUSELEAVE:
            if (bar.pressed == ScrollBar::none) bar.hover = ScrollBar::none;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            ScrollBar::Part part = scroll_bar_hit(bar, area, m, p);
            if (part == ScrollBar::none || !bar.scrollable()) break;
            if ((part == ScrollBar::arrow_back || part == ScrollBar::arrow_forward) && !bar.arrows_enabled) break;
            bar.pressed = part;
            set_capture(owner);
            if (part == ScrollBar::thumb) {
                Rect t = scroll_bar_part(bar, area, m, ScrollBar::thumb);
                bar.grip = bar.vertical ? p.y - t.top : p.x - t.left;
                bar.track_pos = bar.pos;
            } else {
                in.request = request_of(part);
                set_timer(owner, SCROLL_REPEAT_TIMER, FIRST_REPEAT_MS, nullptr);
            }
            break;
        }
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            // The capture taken or released by another: the press ends where it is.
            if (bar.pressed == ScrollBar::none) break;
            bool dragged = bar.dragging();
            bar.pressed = ScrollBar::none;
            kill_timer(owner, SCROLL_REPEAT_TIMER);
            if (dragged) {
                in.request = SB_THUMBPOSITION;
                in.track = bar.track_pos;
            }
            in.end = true;
            bar.hover = area.contains(p) && message == WM_LBUTTONUP ? scroll_bar_hit(bar, area, m, p) : ScrollBar::none;
            if (message == WM_LBUTTONUP && get_capture() == owner) release_capture();
            break;
        }
        default: break;
    }
    in.changed = before.hover != bar.hover || before.pressed != bar.pressed || before.track_pos != bar.track_pos;
    return in;
}

ScrollInput scroll_bar_timer(Hwnd owner, ScrollBar& bar, const Rect& area, const Metrics& m) {
    ScrollInput in;
    if (bar.pressed == ScrollBar::none || bar.dragging()) {
        kill_timer(owner, SCROLL_REPEAT_TIMER);
        return in;
    }
    set_timer(owner, SCROLL_REPEAT_TIMER, REPEAT_MS, nullptr);
    Point p = get_cursor_pos();
    screen_to_client(owner, &p);
    // The track repeats only while the thumb has not reached the pointer.
    if (scroll_bar_hit(bar, area, m, p) == bar.pressed) in.request = request_of(bar.pressed);
    return in;
}

// --- the control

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
