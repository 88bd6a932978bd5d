// The main body (window.cpp) of window and panel faces ("ZolWindow", "ZolPanel"): their sizes, moves,
// closing, painting and the notifications of the controls they hold.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"

namespace zol::gui {

intptr_t main_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);
// A registered class's hook, which sees every message the main body leaves to its default.
void main_hook_add(window::WndProc hook);
void main_body_reset();

// The frame a top-level window keeps around its client area (its menu bar). A window too small for its bar
// has no client area left, so the frame is measured to where the client area begins, too.
window::Point frame_of(Hwnd h);
// A top-level window sized for a client area of a size in device pixels. Its frame depends on its width (a
// menu bar wraps to more rows in a narrower window), so once the width is set the frame is measured again
// and the height made up for it.
void size_top_window(Hwnd h, int32_t dw, int32_t dh);

// The keyboard for the face a window's selected names, as a user could give it: a face on a tab page not
// shown brings the page forward; one hidden or disabled takes no keys.
void focus_selected_face(Hwnd h);

// The window, panel and group-box kinds (kinds.def).
void window_make(MakeContext& c);
void window_update(Hwnd h, const Cell* face, Facet f, bool made);
void panel_make(MakeContext& c);
void group_box_make(MakeContext& c);
void group_box_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
