// Faces to windows: make-view makes the window of a face (its class and styles from the face's type, flags
// and facets), update-view brings a realised face's window up to date with the facets marked changed in its
// state, destroy-view ends a face's window, and the smaller routines of system/view/platform beside them
// (show-window, refresh-window, redraw, draw-face, make-null-handle, detach-image, on-change-facet,
// toggle-GPU). A face turned into an image! is the pixels its window shows.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// Start-up: the face-to-image service.
void view_init();

// The routines of this file.
extern const RoutineTable g_view_routines;

}  // namespace zol::gui
