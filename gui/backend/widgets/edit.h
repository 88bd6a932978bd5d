// The field's and area's body (edit.cpp): "ZolField" and "ZolArea", over the edit control.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"

namespace zol::gui {

intptr_t edit_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);

// The field and area kinds.
void field_make(MakeContext& c);
void area_make(MakeContext& c);
void edit_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
