// The graphics device and render targets: what the window procedures ask of them. Windows paint through the
// window layer's surfaces; render targets of their own come with the Draw Parts, so there is none to resize
// and no back buffer to copy yet.
#include "gui/backend/draw/draw.h"

namespace zol::gui {

void render_target_resize(Hwnd, int32_t, int32_t) {}

void back_buffer_blit(Hwnd) {}

}  // namespace zol::gui
