// What the procedure bodies of the back-end's window classes share (each body is declared in its widget's
// header; procedures.cpp registers the classes and runs a window's body in the callback guard): the class's
// base procedure, a paint that ends however its drawing ends, a face held across language code, and the rows
// of WM_COMMAND and of a window's own scroll bars that the main and base bodies both answer.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "platform/window/window.h"
#include "runtime/gc.h"

namespace zol::graphics {
class Canvas;
}

namespace zol::gui {

// The class's base procedure, for what a body does not finish.
intptr_t forward(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);

// A paint of a window, ended however the drawing inside it ends (an error raised by it included).
struct Painting {
    Hwnd hwnd;
    window::PaintStruct ps;
    graphics::Canvas* canvas;
    explicit Painting(Hwnd h) : hwnd(h), canvas(window::begin_paint(h, &ps)) {}
    ~Painting() { window::end_paint(hwnd, &ps); }
    Painting(const Painting&) = delete;
    Painting& operator=(const Painting&) = delete;
};

// A face value held across language code, which may destroy its window (and free its store slot).
struct HeldFace {
    GcRoot cell;
    explicit HeldFace(Hwnd h) {
        if (const Cell* f = face_of_window(h)) *cell = *f;
    }
    const Cell* get() { return cell_is(cell.get(), TYPE_OBJECT) ? cell.get() : nullptr; }
};

inline bool draw_block(const Cell* face) { return cell_is(facet(face, Facet::draw), TYPE_BLOCK); }
inline bool layered(Hwnd h) { return window::get_ex_style(h) & window::WS_EX_LAYERED; }

// A point or size of pixels as a facet holds it: a point2D! of logical units, or a pair! when the face
// asked for pairs.
void facet_point(Cell* out, Hwnd h, int32_t x, int32_t y);
// The window's own scroll bars: a scroll event with the message.
void own_scroll(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);
// WM_COMMAND from a control: the face events of its notification.
void command(Hwnd h, uintptr_t wp, intptr_t lp);
// Start-up: the words the bodies look for.
void bodies_init();

}  // namespace zol::gui
