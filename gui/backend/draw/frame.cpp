// The Draw back-end frame: what the window procedures ask of it. The Draw dialect comes with its own Part;
// until then a draw block paints nothing and a drawing event's context is empty (0).
#include "gui/backend/draw/draw.h"

namespace zol::gui {

void draw_face_block(Hwnd, window::Canvas*, const Cell*) {}

uint32_t drawing_begin(Hwnd, window::Canvas*) { return 0; }

void drawing_end(uint32_t) {}

}  // namespace zol::gui
