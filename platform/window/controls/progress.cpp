// The progress bar control ("msctls_progress32"): how far something has come, the GUI's progress face. A
// track filled with the accent from its left (from its bottom with PBS_VERTICAL) as far as its position
// lies in its range (0 to 100 until set). It takes no input.
#include <algorithm>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

// Keeps one Progress per window, made at WM_NCCREATE and erased at WM_NCDESTROY; until then, and
// after, every message goes to the default procedure. Position changes pass through set_pos, which
// clamps to the range and repaints only when the position really moves. Range changes pass through
// set_range, which pulls the position back inside. paint fills the inside of the track by the
// fraction (pos - min) / (max - min).
struct Progress {
    int32_t min = 0, max = 100, pos = 0, step = 10;
};

PerWindow<Progress> g_bars;

// Each half is cut to 16 bits: the range 0 to 100 packs as 0x00640000.
intptr_t pack(int32_t low, int32_t high) { return intptr_t((uint32_t(uint16_t(high)) << 16) | uint16_t(low)); }

// Takes a 64-bit position so that the sums of PBM_DELTAPOS and PBM_STEPIT cannot overflow before
// they are clamped.
void set_pos(Hwnd h, Progress& b, int64_t pos) {
    int32_t clamped = int32_t(std::clamp<int64_t>(pos, b.min, b.max));
    if (clamped == b.pos) return;
    b.pos = clamped;
    invalidate_rect(h, nullptr, false);
}

// Answers the old range packed as PBM_SETRANGE gives one.
intptr_t set_range(Hwnd h, Progress& b, int32_t min, int32_t max) {
    intptr_t old = pack(b.min, b.max);
    b.min = min;
    // A max below min is raised to it, leaving an empty range that paint draws with no fill at
    // all.
    b.max = std::max(min, max);
    b.pos = std::clamp(b.pos, b.min, b.max);
    invalidate_rect(h, nullptr, false);
    return old;
}

void paint(Hwnd h) {
    PaintScope ps(h);
    Progress* b = g_bars.find(h);
    if (!ps.ready() || !b) return;
    graphics::Canvas* canvas = &ps.canvas();
    const Palette& p = ps.palette;
    const Metrics& m = ps.metrics;
    bool enabled = is_enabled(h);
    const Rect& client = ps.client;
    parent_background(h, *canvas);
    border_box(*canvas, client, m.border, m.radius, enabled ? p.track : p.disabled_face,
               enabled ? p.border : p.disabled_border);
    Rect inside = inset(client, m.border);
    // With min 0, max 200 and pos 50, done is 0.25, so an inside 100 pixels wide fills 25 of them,
    // rounded to the nearest pixel.
    double done = b->max > b->min ? double(b->pos - b->min) / (double(b->max) - b->min) : 0;
    Rect bar = inside;
    if (get_style(h) & PBS_VERTICAL) {
        bar.top = bar.bottom - int32_t(inside.height() * done + 0.5);
    } else {
        bar.right = bar.left + int32_t(inside.width() * done + 0.5);
    }
    // The radius shrinks by the border so the fill's corners sit inside the track's rounded ones.
    fill_rounded(*canvas, bar, std::max(0, m.radius - m.border), enabled ? p.accent : p.disabled_border);
}

intptr_t proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_NCCREATE) {
        g_bars.make(h);
        return def_window_proc(h, message, wp, lp);
    }
    Progress* b = g_bars.find(h);
    if (!b) return def_window_proc(h, message, wp, lp);
    switch (message) {
        case WM_NCDESTROY:
            g_bars.erase(h);
            return def_window_proc(h, message, wp, lp);
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
        case WM_ENABLE: invalidate_rect(h, nullptr, false); return 0;
        // The halves are read unsigned, so this message can set only ranges within 0 to 65535.
        case PBM_SETRANGE: return set_range(h, *b, uint16_t(lp & 0xFFFF), uint16_t((lp >> 16) & 0xFFFF));
        case PBM_SETRANGE32: return set_range(h, *b, int32_t(intptr_t(wp)), int32_t(lp));
        // A nonzero wParam asks for the low end, zero for the high end.
        case PBM_GETRANGE: return wp ? b->min : b->max;
        case PBM_GETPOS: return b->pos;
        case PBM_SETPOS: {
            int32_t old = b->pos;
            set_pos(h, *b, int32_t(intptr_t(wp)));
            return old;
        }
        case PBM_DELTAPOS: {
            int32_t old = b->pos;
            set_pos(h, *b, int64_t(old) + int32_t(intptr_t(wp)));
            return old;
        }
        case PBM_SETSTEP: {
            int32_t old = b->step;
            b->step = int32_t(intptr_t(wp));
            return old;
        }
        case PBM_STEPIT: {
            // Past the end it starts again from the beginning, the end standing for the beginning.
            int32_t old = b->pos;
            int64_t next = int64_t(old) + b->step;
            // With min 0, max 100, step 10 and pos 95, next is 105 and wraps to 5; a next of
            // exactly 100 is kept, since it is not past max.
            if (next > b->max && b->max > b->min) next = b->min + (next - b->min) % (int64_t(b->max) - b->min);
            set_pos(h, *b, next);
            return old;
        }
        default: return def_window_proc(h, message, wp, lp);
    }
}

}  // namespace

WindowClass progress_class() { return WindowClass{"msctls_progress32", 0, proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
