// The scroll bar part: the range, page and position of one bar, its arrows, track and thumb laid out in a
// rectangle and painted with the theme, and the pointer turned into scroll requests. A window's own bars
// (painted at composition by the core) and the scroll bar control and the controls with bars of their own
// are all made of it.
#include "platform/window/parts/scroll_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/window/parts/drawing.h"

namespace zol::window {

namespace {

// A held arrow or track scrolls once on the press, again after 400 ms, then every 50 ms.
constexpr uint32_t FIRST_REPEAT_MS = 400, REPEAT_MS = 50;

// Length runs along the bar's axis and breadth across it, so one set of arithmetic serves both
// orientations.
int32_t length_of(const ScrollBar& bar, const Rect& r) { return bar.vertical ? r.height() : r.width(); }
int32_t breadth_of(const ScrollBar& bar, const Rect& r) { return bar.vertical ? r.width() : r.height(); }

// A span along the bar as a rectangle.
Rect span(const ScrollBar& bar, const Rect& area, int32_t from, int32_t to) {
    // from and to are offsets along the axis from the area's start, and the rectangle spans the
    // full breadth.
    return bar.vertical ? Rect{area.left, area.top + from, area.right, area.top + to}
                        : Rect{area.left + from, area.top, area.left + to, area.bottom};
}

int32_t arrow_length(const ScrollBar& bar, const Rect& area) {
    // Arrows are squares of the bar's breadth, but a bar shorter than two breadths halves its
    // length between them. A vertical bar 16 wide and 20 tall gets 10-pixel arrows and no track.
    return std::min(breadth_of(bar, area), length_of(bar, area) / 2);
}

// The thumb's length and its room to move, along the track.
void thumb_geometry(const ScrollBar& bar, const Rect& area, const Metrics& m, int32_t* length, int32_t* room) {
    int32_t track = length_of(bar, area) - 2 * arrow_length(bar, area);
    // The count of positions is taken in 64 bits so max - min + 1 cannot overflow for extreme
    // ranges.
    int64_t range = int64_t(bar.max) - bar.min + 1;
    // The thumb takes the page's share of the track: track 200, page 10, range 100 gives 20. With
    // no page it is a square of the bar's breadth.
    int32_t thumb = bar.page ? int32_t(int64_t(track) * bar.page / std::max<int64_t>(range, 1)) : breadth_of(bar, area);
    // Never shorter than the theme's minimum, never longer than the track, so room can be 0 but
    // not negative.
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
        // Thumb and none produce no repeated request; -1 marks that.
        default: return -1;
    }
}

Point along(const ScrollBar& bar, const Rect& area, Point p) {
    // Only x carries the distance along the bar from the area's start; y is always 0.
    return Point{bar.vertical ? p.y - area.top : p.x - area.left, 0};
}

}  // namespace

// The last position that still shows a full page: min 0, max 99, page 10 gives 90. A page of 0 or
// 1 gives max, and the result never falls below min.
int32_t ScrollBar::highest() const { return std::max(min, max - std::max<int32_t>(int32_t(page) - 1, 0)); }

Rect scroll_bar_part(const ScrollBar& bar, const Rect& area, const Metrics& m, ScrollBar::Part part) {
    int32_t length = length_of(bar, area), arrow = arrow_length(bar, area);
    switch (part) {
        // Arrow rectangles depend on size alone, so they are answered before any thumb arithmetic.
        case ScrollBar::arrow_back: return span(bar, area, 0, arrow);
        case ScrollBar::arrow_forward: return span(bar, area, length - arrow, length);
        case ScrollBar::none: return Rect{};
        default: break;
    }
    int32_t thumb, room;
    thumb_geometry(bar, area, m, &thumb, &room);
    bool shown = bar.scrollable() && room > 0;
    // During a drag the thumb follows track_pos, not the committed pos.
    int32_t at = bar.dragging() ? bar.track_pos : bar.pos;
    // Positions map linearly onto the room: room 180, min 0, highest 90 and position 45 give 90
    // pixels. When highest equals min there is nothing to map and the thumb sits at 0.
    int32_t top = bar.highest() > bar.min
                      ? int32_t(std::lround(double(room) * (at - bar.min) / double(bar.highest() - bar.min)))
                      : 0;
    // Clamped into the room, then shifted past the back arrow.
    top = std::clamp(top, 0, std::max(room, 0)) + arrow;
    if (part == ScrollBar::thumb) return shown ? span(bar, area, top, top + thumb) : Rect{};
    // With no thumb, the whole track counts as track_back and track_forward is empty.
    if (!shown) return part == ScrollBar::track_back ? span(bar, area, arrow, length - arrow) : Rect{};
    return part == ScrollBar::track_back ? span(bar, area, arrow, top) : span(bar, area, top + thumb, length - arrow);
}

ScrollBar::Part scroll_bar_hit(const ScrollBar& bar, const Rect& area, const Metrics& m, Point p) {
    for (ScrollBar::Part part : {ScrollBar::arrow_back, ScrollBar::arrow_forward, ScrollBar::thumb,
                                 ScrollBar::track_back, ScrollBar::track_forward}) {
        // The first part whose rectangle holds the point wins; a point outside every part, or only
        // on empty ones, is none.
        if (scroll_bar_part(bar, area, m, part).contains(p)) return part;
    }
    return ScrollBar::none;
}

int32_t scroll_bar_set(ScrollBar& bar, const ScrollInfo& info) {
    if (info.mask & SIF_RANGE) {
        bar.min = info.min;
        // A max below min is raised to min, so the range always holds at least one position.
        bar.max = std::max(info.min, info.max);
    }
    // The page is capped at the number of positions: range 0..49 with page 80 keeps 50.
    if (info.mask & SIF_PAGE) bar.page = uint32_t(std::min<int64_t>(info.page, int64_t(bar.max) - bar.min + 1));
    if (info.mask & SIF_POS) bar.pos = info.pos;
    // pos is clamped on every call, so a shrunk range or grown page pulls it back in even without
    // SIF_POS.
    bar.pos = std::clamp(bar.pos, bar.min, bar.highest());
    // A drag in progress keeps its track_pos until it ends.
    if (!bar.dragging()) bar.track_pos = bar.pos;
    return bar.pos;
}

void scroll_bar_get(const ScrollBar& bar, ScrollInfo* info) {
    // Every field is filled whatever the mask asks, and the caller's mask is put back unchanged.
    uint32_t mask = info->mask;
    info->min = bar.min;
    info->max = bar.max;
    info->page = bar.page;
    info->pos = bar.pos;
    info->track_pos = bar.dragging() ? bar.track_pos : bar.pos;
    info->mask = mask;
}

// Computes a new position without changing the bar, in 64 bits so steps near the int32 limits
// cannot wrap.
int32_t scroll_bar_apply(const ScrollBar& bar, uint32_t request, int32_t line, int32_t track) {
    int64_t at = bar.pos;
    // A page of 0 still steps by one position.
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
    // Unknown requests return the current position, clamped. From pos 85 with highest 90 and page
    // 10, SB_PAGEDOWN gives 95, clamped to 90.
    return int32_t(std::clamp<int64_t>(at, bar.min, bar.highest()));
}

void scroll_bar_paint(graphics::Canvas& canvas, const ScrollBar& bar, const Rect& area, const Metrics& m,
                      const Palette& p, bool enabled) {
    canvas.fill(area, p.scroll_track);
    bool live = enabled && bar.scrollable();
    // The part of the canvas painted: a scroll's new position paints the thumb's old and new ends alone, and
    // what lies wholly outside them (the arrows) is not drawn.
    const Rect& c = canvas.clip();
    // seen is the clip cut to the canvas, so a clip reaching past the canvas still tests
    // correctly.
    Rect seen{std::max(c.left, 0), std::max(c.top, 0), std::min(c.right, canvas.width()),
              std::min(c.bottom, canvas.height())};
    // Strict overlap: a rectangle that only touches the painted region's edge is skipped.
    auto meets = [&](const Rect& r) {
        return std::max(r.left, seen.left) < std::min(r.right, seen.right) &&
               std::max(r.top, seen.top) < std::min(r.bottom, seen.bottom);
    };
    for (ScrollBar::Part part : {ScrollBar::arrow_back, ScrollBar::arrow_forward}) {
        Rect r = scroll_bar_part(bar, area, m, part);
        if (!meets(r)) continue;
        bool arrows = live && bar.arrows_enabled;
        // A pressed arrow keeps its highlight even with the pointer off it. Hover shows only while
        // nothing is pressed, and a press is drawn half-way toward the thumb colour.
        if (arrows && (bar.pressed == part || (bar.hover == part && bar.pressed == ScrollBar::none))) {
            canvas.fill(r, bar.pressed == part ? mix(p.scroll_button_hover, p.scroll_thumb, 0.5) : p.scroll_button_hover);
        }
        Arrow direction = bar.vertical ? (part == ScrollBar::arrow_back ? Arrow::up : Arrow::down)
                                       : (part == ScrollBar::arrow_back ? Arrow::left : Arrow::right);
        // The glyph is the theme size but at most a third of the arrow's breadth and at least 1:
        // breadth 17 caps it at 5.
        arrow(canvas, r, direction, std::min(m.arrow, std::max(1, breadth_of(bar, r) / 3)),
              arrows ? p.scroll_arrow : p.disabled_border);
    }
    // A disabled or unscrollable bar shows its arrows and track only, with no thumb.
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
    if (!meets(shown)) return;
    fill_rounded(canvas, shown, breadth_of(bar, shown) / 2.0, colour);
}

ScrollInput scroll_bar_pointer(Hwnd owner, ScrollBar& bar, const Rect& area, const Metrics& m, uint32_t message,
                               Point p) {
    ScrollInput in;
    // The copy lets the end say whether anything that affects painting changed.
    ScrollBar before = bar;
    switch (message) {
        case WM_MOUSEMOVE:
            if (bar.dragging()) {
                int32_t thumb, room;
                thumb_geometry(bar, area, m, &thumb, &room);
                // Where the thumb's start would be with the pointer holding it at its grip,
                // measured from the track's start.
                int32_t offset = along(bar, area, p).x - arrow_length(bar, area) - bar.grip;
                int32_t span_positions = bar.highest() - bar.min;
                // The inverse of scroll_bar_part's mapping: room 180, 90 positions and an offset
                // of 90 give min + 45.
                int32_t at = room > 0 ? bar.min + int32_t(std::lround(double(offset) * span_positions / room)) : bar.min;
                at = std::clamp(at, bar.min, bar.highest());
                // A request is raised only when the tracked position actually moves.
                if (at != bar.track_pos) {
                    bar.track_pos = at;
                    in.request = SB_THUMBTRACK;
                    in.track = at;
                }
            } else if (bar.pressed == ScrollBar::none) {
                // Hover follows the pointer only while nothing is pressed; a press freezes it.
                bar.hover = area.contains(p) ? scroll_bar_hit(bar, area, m, p) : ScrollBar::none;
            }
            break;
        case WM_MOUSELEAVE:
            if (bar.pressed == ScrollBar::none) bar.hover = ScrollBar::none;
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            ScrollBar::Part part = scroll_bar_hit(bar, area, m, p);
            // Clicks on no part, or on a bar with nothing to scroll, take no capture.
            if (part == ScrollBar::none || !bar.scrollable()) break;
            if ((part == ScrollBar::arrow_back || part == ScrollBar::arrow_forward) && !bar.arrows_enabled) break;
            bar.pressed = part;
            set_capture(owner);
            if (part == ScrollBar::thumb) {
                Rect t = scroll_bar_part(bar, area, m, ScrollBar::thumb);
                // The grip is the pointer's distance into the thumb, so dragging keeps that point
                // of the thumb under the pointer.
                bar.grip = bar.vertical ? p.y - t.top : p.x - t.left;
                bar.track_pos = bar.pos;
            } else {
                // A press on an arrow or the track scrolls at once, then the timer repeats it.
                in.request = request_of(part);
                set_timer(owner, SCROLL_REPEAT_TIMER, FIRST_REPEAT_MS, nullptr);
            }
            break;
        }
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED: {
            // The capture taken or released by another: the press ends where it is.
            if (bar.pressed == ScrollBar::none) break;
            // Read before pressed is cleared below.
            bool dragged = bar.dragging();
            bar.pressed = ScrollBar::none;
            kill_timer(owner, SCROLL_REPEAT_TIMER);
            if (dragged) {
                in.request = SB_THUMBPOSITION;
                in.track = bar.track_pos;
            }
            in.end = true;
            // After a lost capture the pointer's position is not trusted for hover, so hover is
            // cleared.
            bar.hover = area.contains(p) && message == WM_LBUTTONUP ? scroll_bar_hit(bar, area, m, p) : ScrollBar::none;
            // On WM_CAPTURECHANGED the capture is already gone; on a button release it is given up
            // only if this window still holds it.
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
    // A drag or a released press needs no repeats, so the timer stops itself.
    if (bar.pressed == ScrollBar::none || bar.dragging()) {
        kill_timer(owner, SCROLL_REPEAT_TIMER);
        return in;
    }
    // Each tick resets the timer to the short interval, so the first 400 ms delay gives way to 50
    // ms steps.
    set_timer(owner, SCROLL_REPEAT_TIMER, REPEAT_MS, nullptr);
    Point p = get_cursor_pos();
    screen_to_client(owner, &p);
    // The track repeats only while the thumb has not reached the pointer.
    if (scroll_bar_hit(bar, area, m, p) == bar.pressed) in.request = request_of(bar.pressed);
    return in;
}

}  // namespace zol::window
