// The DPI state.
#include "gui/backend/dpi.h"

namespace zol::gui {

uint32_t g_dpi = 96;
double g_dpi_factor = 1.0;

namespace {

// Counts dpi_save calls not yet matched by dpi_restore; dpi_restore never lowers it below 0.
uint32_t g_nesting = 0;

}  // namespace

void dpi_init() {
    g_nesting = 0;
    dpi_set(dpi_from_cursor());
}

void dpi_set(uint32_t dpi) {
    // Zero falls back to 96, and the factor is relative to 96, so 144 gives 1.5.
    g_dpi = dpi ? dpi : 96;
    g_dpi_factor = g_dpi / 96.0;
}

uint32_t dpi_of_window(window::Hwnd hwnd) {
    // Asks for the top-level ancestor's DPI; an answer of zero keeps the current DPI.
    uint32_t dpi = window::dpi_for_window(window::get_ancestor(hwnd, window::GA_ROOT));
    return dpi ? dpi : g_dpi;
}

uint32_t dpi_from_cursor() {
    auto monitors = window::monitors();
    return monitors[window::monitor_from_point(window::get_cursor_pos())].dpi;
}

uint32_t dpi_save(window::Hwnd hwnd) {
    uint32_t saved = g_dpi;
    g_nesting++;
    if (hwnd) dpi_set(dpi_of_window(hwnd));
    return saved;
}

void dpi_restore(uint32_t saved) {
    if (g_nesting > 0) g_nesting--;
    window::Hwnd active = window::get_active_window();
    // Only the outermost restore follows a visible active window; inner ones go back to the saved
    // DPI, skipping dpi_set when it already holds.
    if (g_nesting == 0 && active && window::is_visible(active)) {
        dpi_set(dpi_of_window(active));
    } else if (g_dpi != saved) {
        dpi_set(saved);
    }
}

}  // namespace zol::gui
