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

// --- tab_panel.cpp: a tab panel's tabs are the strings of its `data`, its pages the faces of its `pane`
// WM_NOTIFY of a tab control: its selection changing (answers non-zero to keep the tab) or changed.
intptr_t tab_panel_notify(Hwnd hwnd, const window::Nmhdr* header);
// The tabs made again from `data`, and `selected` (an integer, kept within the tabs; 1 when it is none)
// chosen with select_tab.
void set_tabs(Hwnd tab, const Cell* face);
void insert_tab(Hwnd tab, const std::string& title, int32_t position);
// Chooses a tab as the user would: `select` (which may keep the current tab), then `change`.
void select_tab(Hwnd tab, int32_t position);
// A page's offset and size (logical units) over the tab control's page area, when its parent is a tab panel.
void fit_page(const Cell* page, Hwnd tab);
// Moves a page window to the tab panel's offset plus x, y (logical units).
void place_page(Hwnd page, Hwnd tab, double x, double y);
// Shows the page of a tab (0-based) and hides the one `selected` names.
void show_page(const Cell* face, int32_t position);
Hwnd selected_page_window(Hwnd tab);
void show_widget(Hwnd hwnd, uint32_t command);
// After update-view changed the tab panel's offset or size (its pages fit again) or visible? (its page
// follows).
void tab_panel_facet_changed(Hwnd tab, Facet changed);
// A change of `data` (action: the canonical symbol of the change's word; value: what it brought, or null)
// mirrored in the tabs.
void update_tabs(const Cell* face, const Cell* data, uint32_t action, const Cell* value, int32_t position,
                 int32_t count);

// --- lists.cpp: text-lists (list boxes), drop-downs and drop-lists (combo boxes), calendars, button images
// WM_NOTIFY of a calendar: its selection changed.
intptr_t calendar_notify(Hwnd hwnd, const window::Nmhdr* header);
// The 0-based item of a text-list under a screen point, -1 for none (and for any other window).
int32_t list_item_at(Hwnd hwnd, window::Point screen);
// A drop-down's text follows one of its items.
void drop_down_text(Hwnd hwnd, const Cell* face, int32_t item);
// A text-list's items from `data` and its selection from `selected` (made -1 when it is no integer); its
// horizontal extent as wide as its longest item.
void set_list_items(Hwnd list, const Cell* face);
// A drop-down's or drop-list's items from `data`; a drop-down with a string `text` shows it, else `selected`
// is chosen.
void set_combo_items(Hwnd combo, const Cell* face, bool drop_list);
void set_list_extent(Hwnd list, const std::string& text);
// One item in or out of a list box (or, with combo, a combo box); a value of no string type is no item.
void insert_list_item(Hwnd hwnd, const Cell* value, int32_t position, bool combo);
void delete_list_item(Hwnd hwnd, int32_t position, bool combo);
void delete_list_items(Hwnd hwnd, int32_t position, const Cell* values, uint32_t count, bool combo);
// A change of a list face's `data` block, or of one string in it, mirrored in its widget (action: the
// canonical symbol of the change's word; value: what it brought, or null).
// The face made the owner of each string item of its data again, so that their own changes are reported
// after the data was reordered or replaced in place.
void own_list_items(const Cell* face);
void update_list(const Cell* face, const Cell* series, uint32_t action, const Cell* value, int32_t position,
                 int32_t count, bool combo);
// A calendar's chosen day from a date! (its year kept within 1601 to 9999), and back into the face's data.
void set_calendar_date(Hwnd calendar, const Cell* date);
void get_calendar_date(Hwnd calendar);
void sync_calendar(Hwnd calendar, const Cell* value);
// The day a calendar shows, put into its face's data (a face made without a date reads the day it shows).
void calendar_date_to_face(Hwnd calendar, const Cell* face);
// A tuple!'s colour, or the button face's (of the window's theme) for none, as the calendar's background.
void set_calendar_color(Hwnd calendar, const Cell* colour);
// A button's images from its face's `image`: an image!, a block of them (one per state), or an image and a
// pair! to scale it to.
void set_button_images(Hwnd button, const Cell* face);

// --- para.cpp
// The alignment flags of a para for a face type (its canonical symbol): widget style bits for buttons,
// edits and static texts, text-layout flags for base and rich-text faces; 0 for a para that is no object.
uint32_t para_flags(uint32_t type, const Cell* para);
// A widget's style bits set as its face's para aligns its text (nothing for a type the para does not style).
void para_style_apply(Hwnd hwnd, const Cell* face);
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
// chosen, and answers false for cancel. Without one the routine answers false and the toolkit's own font
// dialog is asked instead.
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
// Whether action (the canonical symbol of a change's word, or 0) is the word named.
bool word_is(uint32_t action, const char* name);
// Whether a change reorders or replaces values of a list's or tab panel's data in place (sort, swap, random,
// change, trim, and poke, put, reverse and move, whose faces hear only of the change made), which the items
// cannot follow one by one: before it nothing is done, after it the items are made again.
enum class Reorder { none, before, after };
Reorder reordering(uint32_t action);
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
// A scroller's range, page and position from its face's data (made: as it starts), its page from selected.
void set_scroller(Hwnd scroller, const Cell* face, bool made);
void set_scroller_page(Hwnd scroller, const Cell* face);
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

// --- camera.cpp: a camera window's devices and stream
// A camera window made for its face: the devices listed, and the one its selected names (an integer from
// 1) opened and running.
void camera_init(Hwnd hwnd, const Cell* face);
// The devices listed into the face's data (an empty block without any, which prints "No video capture
// hardware").
void camera_list(Hwnd hwnd, const Cell* face);
// Opens the device of that number (an integer from 1; none releases the camera), not yet running: false
// when it cannot be opened (said on the console); a number outside the list raises cannot-open with it.
bool camera_select(Hwnd hwnd, const Cell* index);
// The stream runs or stops; false when there is no device or it cannot run.
bool camera_run(Hwnd hwnd, bool run);
// The next frame into an image! (none when none comes within 3 seconds). Allocates.
void camera_grab(Hwnd hwnd, Cell* out);
// The device stops and closes, and the window shows no picture.
void camera_release(Hwnd hwnd);
// Every camera closed (between tests).
void camera_reset();
// The routines init-camera (face), select-device (face index), run-camera (face run?), grab-frame (face)
// and release-camera (face).
extern const RoutineTable g_camera_routines;

}  // namespace zol::gui
