// The button kinds (button.cpp): button, toggle, check and radio, all over the button control; their
// hooks (kinds.def).
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"

namespace zol::gui {

void check_make(MakeContext& c);
// A check's, toggle's or radio's state from a data value (none: indeterminate with tri-state, else
// unchecked; a logic! as it is; anything else checked), and its data from its state.
void set_check(Hwnd button, const Cell* data, bool tri_state);
void toggle_data(Hwnd button);
// A button's images from its face's `image`: an image!, a block of them (one per state), or an image and a
// pair! to scale it to.
void set_button_images(Hwnd button, const Cell* face);
void button_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
