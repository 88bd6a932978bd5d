// A scroll bar as a part: a window's own bars (WS_VSCROLL, WS_HSCROLL, beside its client area, painted by the
// core at composition) are two, the scroll bar control is one, and a list or an area draws its own bars
// with it inside its client area. The part keeps the
// range, page and position, lays out its arrows, track and thumb, paints them with the theme, and turns the
// pointer into scroll requests (SB_LINEUP ... SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL), repeating
// while an arrow or the track is held (a timer of its owner's, SCROLL_REPEAT_TIMER, which the owner passes
// on to scroll_bar_timer).
//
// What the controls use: ScrollBar, scroll_bar_paint, scroll_bar_pointer and scroll_bar_timer for the
// bars of their own, scroll_bar_apply to carry out a request on a part they own.
#pragma once
#include <cstdint>

#include "platform/graphics/canvas.h"
#include "platform/window/parts/theme.h"

namespace zol::window {

constexpr uintptr_t SCROLL_REPEAT_TIMER = 0x5C01;

struct ScrollBar {
    enum Part : uint8_t { none, arrow_back, track_back, thumb, track_forward, arrow_forward };
    bool vertical = true;
    int32_t min = 0, max = 0;
    uint32_t page = 0;
    int32_t pos = 0, track_pos = 0;
    bool arrows_enabled = true;  // SBM_ENABLE_ARROWS
    // The pointer.
    Part hover = none, pressed = none;
    int32_t grip = 0;  // while dragging: the pointer's offset into the thumb
    bool dragging() const { return pressed == thumb; }
    // Whether there is anything to scroll.
    bool scrollable() const { return max > min && max - min + 1 > int32_t(page); }
    // The highest position the page allows.
    int32_t highest() const;
};

// The geometry of a bar in its rectangle: a part's rectangle (empty for a thumb that has no room or
// nothing to scroll), and the part under a point.
Rect scroll_bar_part(const ScrollBar& bar, const Rect& area, const Metrics& m, ScrollBar::Part part);
ScrollBar::Part scroll_bar_hit(const ScrollBar& bar, const Rect& area, const Metrics& m, Point p);
// Sets range, page and position as SetScrollInfo does (the mask's fields), clamping the position to what
// the page allows; answers the position.
int32_t scroll_bar_set(ScrollBar& bar, const ScrollInfo& info);
void scroll_bar_get(const ScrollBar& bar, ScrollInfo* info);
// The position a request leads to (line: `line` units; page: the page; a thumb request: track), clamped.
int32_t scroll_bar_apply(const ScrollBar& bar, uint32_t request, int32_t line, int32_t track);

void scroll_bar_paint(graphics::Canvas& canvas, const ScrollBar& bar, const Rect& area, const Metrics& m,
                      const Palette& p, bool enabled);

// What the pointer asks of a bar: a request to carry out (-1 for none) with the thumb's track position, the
// end of a scroll (SB_ENDSCROLL follows), and whether the bar's look changed.
struct ScrollInput {
    int32_t request = -1;
    int32_t track = 0;
    bool end = false;
    bool changed = false;
};
// Pointer input to a bar that lies at `area` in the owner's client area (WM_MOUSEMOVE, WM_MOUSELEAVE,
// WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_CAPTURECHANGED; p in client co-ordinates): the owner's
// capture and repeat timer are taken and released here.
ScrollInput scroll_bar_pointer(Hwnd owner, ScrollBar& bar, const Rect& area, const Metrics& m, uint32_t message,
                               Point p);
// The repeat timer's tick: the request to repeat while the press stays over its part.
ScrollInput scroll_bar_timer(Hwnd owner, ScrollBar& bar, const Rect& area, const Metrics& m);

}  // namespace zol::window
