// The window procedures' calls into drawing: a face's draw block and a drawing event's context on a window's
// canvas, and the render targets (device.cpp).
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "platform/graphics/canvas.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// Draws a face's draw block on its window's canvas.
void draw_face_block(Hwnd hwnd, graphics::Canvas* canvas, const Cell* face);
// Draws commands on a window now, over the face's background (draw-face).
void draw_on_window(Hwnd hwnd, const Cell* face, const Cell* commands);
// Opens a draw context on a window's canvas for a drawing event, and closes it.
uint32_t drawing_begin(Hwnd hwnd, graphics::Canvas* canvas);
void drawing_end(uint32_t context);

// --- device.cpp
// A window's render target follows its new client size.
void render_target_resize(Hwnd hwnd, int32_t width, int32_t height);
// A window's back buffer is copied to the window.
void back_buffer_blit(Hwnd hwnd);
// The routine draw-image (image, draw block): draws the block on the image in place, which then tells its
// owners of a poke; nothing for an image without pixels or an empty block.
extern const RoutineTable g_draw_routines;

}  // namespace zol::gui
