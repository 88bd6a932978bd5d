// The camera (camera.cpp): a camera window's devices and stream.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// A camera window made for its face: the devices listed, and the one its selected names (an integer from
// 1) opened and running.
void camera_init(Hwnd hwnd, const Cell* face);
// The devices listed into the face's data (an empty block without any, which prints "No video capture
// hardware").
void camera_list(Hwnd hwnd, const Cell* face);
// Opens the device of that number (an integer from 1; none releases the camera), not yet running: false
// when it cannot be opened (said on the console); a number outside the list raises cannot-open with it.
bool camera_select(Hwnd hwnd, const Cell* index);
// The stream runs or stops; false when there is no device or it cannot run.
bool camera_run(Hwnd hwnd, bool run);
// The next frame into an image! (none when none comes within 3 seconds). Allocates.
void camera_grab(Hwnd hwnd, Cell* out);
// The device stops and closes, and the window shows no picture.
void camera_release(Hwnd hwnd);
// Every camera closed (between tests).
void camera_reset();
// The routines init-camera (face), select-device (face index), run-camera (face run?), grab-frame (face)
// and release-camera (face).
extern const RoutineTable g_camera_routines;

// The camera's body ("ZolCamera").
intptr_t camera_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);

// The camera kind.
void camera_make(MakeContext& c);
void camera_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
