// The window procedures' calls into the face-type Parts of the back-end: base faces and layered windows
// (base.cpp), menus (menus.cpp), the tab panel (tab_panel.cpp), lists, the calendar and button images
// (lists.cpp), para and text alignment (para.cpp), the widget helpers and clean-up (helpers.cpp) and the
// camera (camera.cpp). Each is the one place a procedure row reaches that Part.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "platform/window/canvas.h"

namespace zol::gui {

// --- base.cpp: layered windows
// Renders a layered window with a face and updates it on the screen.
void layered_update(Hwnd hwnd);
// Whether a layered window painted last is still being composed (its paint waits).
bool layered_composing(Hwnd last_painted);

// --- menus.cpp
// A menu command (WM_COMMAND from a menu): true when a remembered menu took it.
bool menu_command(Hwnd hwnd, uintptr_t wparam);
// WM_MENUSELECT: the item and menu are kept for the command that follows.
void menu_remember(uintptr_t wparam, intptr_t lparam);
// The menu state is cleared (a press, the menu bar's loop).
void menu_clear();
// Shows the face's context menu at a screen point; false when it has none.
bool menu_show_context(Hwnd hwnd, const Cell* face, window::Point screen);

// --- tab_panel.cpp
// WM_NOTIFY of a tab control: its selection changing or changed.
intptr_t tab_panel_notify(Hwnd hwnd, const window::Nmhdr* header);

// --- lists.cpp
// WM_NOTIFY of a calendar: its selection changed.
intptr_t calendar_notify(Hwnd hwnd, const window::Nmhdr* header);
// The 0-based item of a list box under a screen point, -1 for none.
int32_t list_item_at(Hwnd hwnd, window::Point screen);
// A drop-down's text follows its selected item.
void drop_down_text(Hwnd hwnd, const Cell* face, int32_t item);
// A face's text follows its widget's.
void text_from_widget(Hwnd hwnd, const Cell* face);

// --- para.cpp
// NM_CUSTOMDRAW of a check, radio, button or toggle: its text drawn as its para aligns it.
intptr_t button_custom_draw(Hwnd hwnd, const window::Nmhdr* header);

// --- helpers.cpp
// The face-type clean-up of a window being destroyed.
void face_cleanup(Hwnd hwnd);
// Paints a face's background colour over the client area; false when nothing was painted.
bool paint_face_background(Hwnd hwnd, window::Canvas* canvas, const Cell* face);
// A slider's data follows its thumb.
void slider_follow(Hwnd slider);
// A scroller's bar moves by a scroll request (line, page, thumb track to a position) and its scroller
// object follows.
void scroller_request(Hwnd scroller, uint32_t request, int32_t track);
// A toggle's or check's data follows its state.
void toggle_data(Hwnd button);
// A field's or area's selection facets follow the widget (sel) or the widget follows them (set).
void edit_selection_follow(Hwnd edit);
void edit_selection_set(Hwnd edit);
// An area's scroll bars and size follow its text.
void area_update(Hwnd area);

// --- camera.cpp
intptr_t camera_proc(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept;

}  // namespace zol::gui
