// The GUI back-end's start-up step, which the program's entry hands to start-up: event! is registered, the
// back-end's routines and window classes made, the DPI set, and wait given its pass of the event loop.
#pragma once

namespace zol::gui {

void gui_start();
// Every window gone and the back-end's state as after start-up (tests, between cases).
void gui_reset();

}  // namespace zol::gui
