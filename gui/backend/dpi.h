// The DPI state: faces hold logical units (1/96 inch) and windows device pixels; the back-end converts with
// the current DPI factor (DPI / 96.0) going out and coming back. A window's drawing or update may switch to
// that window's DPI between dpi_save and dpi_restore, which nest.
#pragma once
#include <cstdint>

#include "platform/window/window.h"

namespace zol::gui {

extern uint32_t g_dpi;
extern double g_dpi_factor;

// Start-up: the DPI of the monitor under the pointer.
void dpi_init();
void dpi_set(uint32_t dpi);
// The DPI of a window's monitor; the current one when it has none.
uint32_t dpi_of_window(window::Hwnd hwnd);
uint32_t dpi_from_cursor();
// Raises the nesting and answers the DPI to restore; with a window, the DPI becomes the window's.
uint32_t dpi_save(window::Hwnd hwnd);
// Lowers the nesting: back to the saved DPI, or, once the nesting is back at 0, to the active window's when
// it is visible.
void dpi_restore(uint32_t saved);

// Pixels to logical units, and logical units to pixels (rounded half up, truncated toward zero).
inline double logical(double pixels) { return pixels / g_dpi_factor; }
// An absurd value (a float size of 1e10, or not a number) saturates far inside 32 bits, leaving room for a
// frame added to it: no window or canvas comes near, and each caps its sides where it must.
constexpr double DEVICE_LIMIT = 1 << 30;
// A count of pixels held in a float, truncated toward zero, saturating the same way.
inline int32_t whole_pixels(double d) {
    if (d > -DEVICE_LIMIT && d < DEVICE_LIMIT) return int32_t(d);
    return d >= DEVICE_LIMIT ? int32_t(DEVICE_LIMIT) : d <= -DEVICE_LIMIT ? -int32_t(DEVICE_LIMIT) : 0;
}
inline int32_t device(double value) { return whole_pixels(value * g_dpi_factor + 0.5); }

}  // namespace zol::gui
