// Base faces and layered windows: what the window procedures ask of them. Their rendering into layered
// windows comes with the base faces' own Part; until then a layered window shows what it painted.
#include "gui/backend/widgets/widgets.h"

namespace zol::gui {

void layered_update(Hwnd hwnd) { window::invalidate_rect(hwnd, nullptr, false); }

bool layered_composing(Hwnd) { return false; }

}  // namespace zol::gui
