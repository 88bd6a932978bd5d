// The base face's layered windows (base.cpp): a base face whose colour is not opaque is a layered window,
// rendered with its face and composed over what lies below.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"
#include "platform/graphics/canvas.h"

namespace zol::gui {

// Renders a layered window with a face and updates it on the screen.
void layered_update(Hwnd hwnd);
// Whether a layered window painted last is still being composed (its paint waits).
bool layered_composing(Hwnd last_painted);

// The base body ("ZolBase") and the base-internal one ("ZolBaseInternal").
intptr_t base_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);
intptr_t base_internal_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);
void base_body_reset();

// The base and rich-text kinds.
void base_make(MakeContext& c);
void rich_text_make(MakeContext& c);
void base_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
