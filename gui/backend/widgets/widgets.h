// The back-end half of each widget, one file each in this folder: what the window procedures and event facets
// ask of base faces and layered windows (base.cpp), menus (menus.cpp), the tab panel (tab_panel.cpp), lists,
// the calendar and button images (lists.cpp), para and text alignment (para.cpp), fonts (fonts.cpp), the
// widget helpers and clean-up (helpers.cpp) and the camera (camera.cpp). The procedure bodies of their
// classes are in the same files, with the main one's in window.cpp, the text face's in text.cpp and the
// field's and area's in edit.cpp (body.h).
#pragma once
#include <cstdint>
#include <string>

#include "gui/backend/faces.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// --- base.cpp: layered windows
// Renders a layered window with a face and updates it on the screen.
void layered_update(Hwnd hwnd);
// Whether a layered window painted last is still being composed (its paint waits).
bool layered_composing(Hwnd last_painted);

// --- menus.cpp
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
// The alignment flags of a para for a face type (its canonical symbol): widget style bits for buttons,
// edits and static texts, text-layout flags for base and rich-text faces; 0 for a para that is no object.
uint32_t para_flags(uint32_t type, const Cell* para);
// The routine update-para (face).
extern const RoutineTable g_para_routines;
// NM_CUSTOMDRAW of a check, radio, button or toggle: its text drawn as its para aligns it.
intptr_t button_custom_draw(Hwnd hwnd, const window::Nmhdr* header);

// --- fonts.cpp: a font's records are ids of the window layer's font registry (0: none)
// Start-up: the external-resource type "font".
void fonts_init();
// The size (points) and name of the default font: system/view/fonts's, else DejaVu Sans at 9 points.
int32_t default_font_points();
std::string default_font_name();
// A font object's records: made at the screen DPI (and at 96 DPI) into its state block, linking the face.
// A font's family (its name cut to 31 characters, or the default), style words and size in points (its
// size when a positive integer, else the default); the spec's pixels are left for the caller.
graphics::FontSpec font_spec(const Cell* font, double* points);
int32_t make_font_at(const Cell* face, const Cell* font, bool screen_dpi);
int32_t make_font(const Cell* face, const Cell* font);
int32_t get_font_handle(const Cell* face, const Cell* font);
// A slot of the state block when it holds a handle! (else null), and that handle's record id (else 0).
const Cell* font_state_slot(const Cell* font, uint32_t slot);
int32_t font_state_handle(const Cell* font, uint32_t slot);
// The text format of a font object (its slot 1), made on first need; 0 for a value that is no font object.
int32_t font_format(const Cell* font);
// Releases a font's records and makes its state none; whether anything was released.
bool free_font(const Cell* font);
// Sends a widget its face's font (WM_SETFONT with the record's id), or the default GUI font.
void set_widget_font(Hwnd hwnd, const Cell* face);
int32_t default_gui_font();
// The font chooser behind request-font: it gets the initial choice and whether only fixed-pitch fonts may be
// chosen, and answers false for cancel. Without one (the desktop has no chooser yet) every request cancels.
struct FontChoice {
    std::string name;
    int32_t point_size_tenths = 0;
    int32_t weight = 400;
    bool italic = false;
};
using FontChooser = bool (*)(const FontChoice& initial, bool fixed_pitch, FontChoice* answer);
void set_font_chooser(FontChooser chooser);
// The routines update-font (font, index) and request-font (font, initial, fixed?).
extern const RoutineTable g_font_routines;

// --- helpers.cpp
// The routines size-text (face, text), update-text (face) and update-scroller (scroller, index).
extern const RoutineTable g_widget_routines;
// The face-type clean-up of a window being destroyed.
void face_cleanup(Hwnd hwnd);
// Paints a face's background colour over the client area; false when nothing was painted.
bool paint_face_background(Hwnd hwnd, graphics::Canvas* canvas, const Cell* face);
// WM_CTLCOLOR* of a control with a face: its font's colour for the text, its colour for the background;
// false when the face has neither.
bool control_colors(Hwnd control, window::ControlColors* colors);
// A slider's data follows its thumb.
void slider_follow(Hwnd slider);
// A scroller's bar moves by a scroll request (line, page, thumb track to a position) and its face follows.
void scroller_request(Hwnd scroller, uint32_t request, int32_t track);
// A check's, toggle's or radio's state from a data value (none: indeterminate with tri-state, else
// unchecked; a logic! as it is; anything else checked), and its data from its state.
void set_check(Hwnd button, const Cell* data, bool tri_state);
void toggle_data(Hwnd button);
// A field's or area's selection facets follow the widget (sel) or the widget follows them (set).
void edit_selection_follow(Hwnd edit);
void edit_selection_set(Hwnd edit);
// A face's text follows its widget's (for the face of a window, or a face given).
void update_text(Hwnd hwnd, const Cell* face);
void text_from_face_window(Hwnd hwnd);
// The face options of fields and areas: hint (shown while empty), tabs (characters between tab stops), and
// accelerated (the extended style it asks for).
void set_hint(Hwnd edit, const Cell* options);
void set_tab_stops(Hwnd edit, const Cell* options);
uint32_t accelerated_ex_style(const Cell* options);
// An integer, float or percent as a ratio from 0.0 to 1.0; -1.0 for anything else.
double ratio_of(const Cell* value);
// The caret of a caret face, made on the window that shows it, of the face's size and at its offset;
// false when the window or the size is missing.
bool create_caret_of(Hwnd hwnd, const Cell* caret_face);

// --- camera.cpp
intptr_t camera_proc(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept;

}  // namespace zol::gui
