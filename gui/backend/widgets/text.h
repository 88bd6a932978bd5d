// The text face's body (text.cpp): "ZolFace", over the static control.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"

namespace zol::gui {

intptr_t face_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);

}  // namespace zol::gui
