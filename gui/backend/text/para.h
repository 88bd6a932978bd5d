// Para and text alignment (para.cpp): a para! object's alignment as the style bits of the widget that shows
// a face's text or as the text-layout flags of a face the back-end draws; what Draw's text boxes use too.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// The alignment flags of a para for a face type (its canonical symbol): widget style bits for buttons,
// edits and static texts, text-layout flags for base and rich-text faces; 0 for a para that is no object.
uint32_t para_flags(uint32_t type, const Cell* para);
// A widget's style bits set as its face's para aligns its text (nothing for a type the para does not style).
void para_style_apply(Hwnd hwnd, const Cell* face);
// The routine update-para (face).
extern const RoutineTable g_para_routines;
// NM_CUSTOMDRAW of a check, radio, button or toggle: its text drawn as its para aligns it.
intptr_t button_custom_draw(Hwnd hwnd, const window::Nmhdr* header);

}  // namespace zol::gui
