// Menus (menus.cpp): a face's menu block made into a window's menu bar or a context menu, and the menu
// events of the commands they send.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"

namespace zol::gui {

// Fills a menu with the items of a menu block (nothing, answering 0, when it is no block); answers the menu.
window::Hmenu build_menu(const Cell* block, window::Hmenu menu);
// Whether a face's menu becomes a window's menu bar: a block that is not empty and does not start with the
// word popup, of a face of the type (a symbol) window.
bool menu_bar_block_q(const Cell* menu, uint32_t type);
// The menu bar of a window face (make-view), 0 when its menu makes none.
window::Hmenu menu_bar_make(const Cell* face);
// The face's menu facet changed (update-view): its window's bar is destroyed and a new one built when the
// menu makes one.
void menu_bar_update(Hwnd hwnd, const Cell* face);
// A menu command (WM_COMMAND from a menu): true when a remembered menu took it, which sends the menu event.
bool menu_command(Hwnd hwnd, uintptr_t wparam);
// WM_MENUSELECT: the item and menu are kept for the command that follows.
void menu_remember(uintptr_t wparam, intptr_t lparam);
// The menu state is cleared (a press, the menu bar's loop).
void menu_clear();
// Shows the face's context menu at a screen point; false when it has none.
bool menu_show_context(Hwnd hwnd, const Cell* face, window::Point screen);
// The menus' state as at start-up (tests).
void menus_reset();

}  // namespace zol::gui
