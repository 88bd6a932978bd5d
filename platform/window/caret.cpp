// The caret: one for the GUI thread, drawn by composition as an inverted rectangle over its window's
// pixels. Its blink is a function of the clock (on for a blink time from the moment it was last shown or
// moved, then off as long, and so on), so every composition agrees with the clock; the presenter is told
// when the phase changes so that it shows the window again. No WM_TIMER is involved.
#include <algorithm>

#include "platform/window/internal.h"
#include "platform/window/presenter.h"

namespace zol::window {

using namespace detail;

namespace {

constexpr uint32_t BLINK_MS = 530;

struct Caret {
    Hwnd hwnd = 0;
    int32_t width = 0, height = 0;
    Point at;
    int32_t hidden = 1;  // made hidden; shown at 0
    uint32_t since = 0;  // when it was last shown or moved: the blink starts on
    int shown_phase = -1;  // the phase the display last showed
};

Caret g_caret;

bool phase_on() { return ((now() - g_caret.since) / BLINK_MS) % 2 == 0; }

// The caret's rectangle is shown again (before a change, where it was; after, where it is), unclipped by
// its window as caret_draw inverts it.
void mark_window() {
    Window* top = find(g_caret.hwnd);
    while (top && find(top->parent)) top = find(top->parent);
    Rect r;
    if (top && caret_area(top, &r)) damage_top(top, r);
}

void restart_blink() {
    g_caret.since = now();
    mark_window();
}

}  // namespace

namespace detail {

void caret_damage() { mark_window(); }

bool caret_area(const Window* top, Rect* out) {
    const Window* w = find(g_caret.hwnd);
    while (w && w != top) w = find(w->parent);
    if (!w) return false;
    Point corner{g_caret.at.x, g_caret.at.y};
    map_window_points(g_caret.hwnd, top->self, &corner, 1);
    corner.y += top->bar_height;
    *out = Rect{corner.x, corner.y, corner.x + g_caret.width, corner.y + g_caret.height};
    return true;
}

bool caret_drawn(Hwnd* hwnd, Rect* rect) {
    if (!find(g_caret.hwnd) || g_caret.hidden > 0 || !is_visible(g_caret.hwnd) || !phase_on()) return false;
    *hwnd = g_caret.hwnd;
    *rect = Rect{g_caret.at.x, g_caret.at.y, g_caret.at.x + g_caret.width, g_caret.at.y + g_caret.height};
    return true;
}

bool caret_tick(uint32_t* next_change) {
    if (!find(g_caret.hwnd) || g_caret.hidden > 0) return false;
    int phase = int(phase_on());
    if (phase != g_caret.shown_phase) {
        g_caret.shown_phase = phase;
        mark_window();
    }
    uint32_t elapsed = now() - g_caret.since;
    *next_change = g_caret.since + (elapsed / BLINK_MS + 1) * BLINK_MS;
    return true;
}

void caret_draw(Hwnd composed, Pixels* pixels, int32_t top) {
    caret_draw(composed, pixels->argb.data(), size_t(pixels->width), top, Rect{0, 0, pixels->width, pixels->height});
}

void caret_draw(Hwnd composed, uint32_t* pixels, size_t stride, int32_t top, const Rect& within) {
    Hwnd hwnd;
    Rect r;
    if (!caret_drawn(&hwnd, &r)) return;
    // Only over the window that holds it or one of its ancestors.
    Window* w = find(hwnd);
    while (w && w->self != composed) w = find(w->parent);
    if (!w) return;
    Point corner{r.left, r.top};
    map_window_points(hwnd, composed, &corner, 1);
    int32_t left = std::max(corner.x, within.left), right = std::min(corner.x + r.width(), within.right);
    int32_t first = std::max(corner.y + top, within.top), last = std::min(corner.y + top + r.height(), within.bottom);
    for (int32_t y = first; y < last; y++) {
        for (int32_t x = left; x < right; x++) pixels[size_t(y) * stride + size_t(x)] ^= 0x00FFFFFF;
    }
}

void caret_reset() { g_caret = Caret{}; }

}  // namespace detail

bool create_caret(Hwnd hwnd, int32_t width, int32_t height) noexcept {
    if (!find(hwnd)) return false;
    mark_window();
    g_caret = Caret{};
    g_caret.hwnd = hwnd;
    g_caret.width = std::max(width, 1);
    g_caret.height = std::max(height, 1);
    return true;
}

bool destroy_caret() noexcept {
    if (!g_caret.hwnd) return false;
    mark_window();
    g_caret = Caret{};
    return true;
}

bool set_caret_pos(int32_t x, int32_t y) noexcept {
    if (!g_caret.hwnd) return false;
    mark_window();
    g_caret.at = Point{x, y};
    restart_blink();
    return true;
}

bool get_caret_pos(Point* out) noexcept {
    if (!g_caret.hwnd) return false;
    *out = g_caret.at;
    return true;
}

bool show_caret(Hwnd hwnd) noexcept {
    if (!g_caret.hwnd || (hwnd && hwnd != g_caret.hwnd)) return false;
    if (g_caret.hidden > 0 && --g_caret.hidden == 0) restart_blink();
    return true;
}

bool hide_caret(Hwnd hwnd) noexcept {
    if (!g_caret.hwnd || (hwnd && hwnd != g_caret.hwnd)) return false;
    if (g_caret.hidden++ == 0) mark_window();
    return true;
}

uint32_t caret_blink_time() noexcept { return BLINK_MS; }

}  // namespace zol::window
