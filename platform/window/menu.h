// Menus, as the rest of the layer sees them: the bar's strip above a top-level window's client area, its
// painting at composition and the default procedure's part (the bar opened by a click in its strip, by Alt,
// F10 or Alt with a mnemonic, and accelerators), and the class of the windows popup menus are shown in
// (registered with the controls' classes). The calls the layer's users make are in window.h ("menus").
#pragma once
#include <cstdint>

#include "platform/window/window.h"

namespace zol::window {

WindowClass menu_popup_class();

// The height of one row of a bar's strip at a DPI.
int32_t menu_bar_height(uint32_t dpi) noexcept;
// A window's bar laid out again for the window's width: items that no longer fit on a row go on to the next,
// so the strip takes as many rows as the items need and the client area below it what is left. True when the
// strip's height changed (the caller sizes what lies under it).
bool menu_bar_fit(Hwnd hwnd) noexcept;
// Whether a menu may become the bar of a window being made (a bar that no window has), and making it so
// (before the window hears of its creation).
bool menu_bar_free(Hmenu menu) noexcept;
void menu_bar_attach(Hwnd hwnd, Hmenu menu) noexcept;
// A window is being destroyed: an open menu it owns closes, and its bar goes with it.
void menu_window_destroying(Hwnd hwnd) noexcept;
// Paints a window's bar (what its strip shows now) on a canvas of the strip's size.
void menu_bar_paint(Hwnd hwnd, graphics::Canvas& canvas) noexcept;
// The default window procedure's part: true when the message was a menu's (its answer in result).
bool menu_default(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result) noexcept;
// Every menu destroyed and the menu loop ended (the layer's reset).
void menus_reset() noexcept;
// The middle of an item on the screen (InputScript::menu_item): of a level the menu loop shows (-1 the
// innermost), or with no menu open of the active window's bar.
bool menu_item_point(int32_t level, int32_t position, Point* out) noexcept;

}  // namespace zol::window
