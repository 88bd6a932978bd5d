// Widget helpers (helpers.cpp): what make-view, update-view, the window procedures and the platform routines
// read and write of the controls' state through their messages, and the face-type clean-up.
#pragma once
#include <cstdint>
#include <string>

#include "gui/backend/faces.h"
#include "platform/graphics/canvas.h"
#include "runtime/values/routines.h"

namespace zol::gui {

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
// A value of an options block of set-word/value pairs (none when absent or the block is odd).
const Cell* face_option(const Cell* options, const char* name);
// An integer, float or percent as a ratio from 0.0 to 1.0; -1.0 for anything else.
double ratio_of(const Cell* value);
// The caret of a caret face, made on the window that shows it, of the face's size and at its offset;
// false when the window or the size is missing.
bool create_caret_of(Hwnd hwnd, const Cell* caret_face);

}  // namespace zol::gui
