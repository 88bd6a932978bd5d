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

// The flag bits of a face's flags facet (a word or a block of words); a word outside the table raises
// invalid-arg with it.
uint32_t face_flag_bits(const Cell* flags);

// Whether a base, rich-text or window face is drawn with per-pixel alpha: a colour that is not opaque.
bool face_needs_layered(const Cell* face, uint32_t flag_bits);

// The routines of this file.
extern const RoutineTable g_view_routines;

}  // namespace zol::gui
