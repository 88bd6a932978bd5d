// Keyboard navigation in a top-level window: the focus moved by Tab and Shift+Tab through its tab stops, and
// accelerators (`&File`) fired with Alt. A window takes part by answering WM_GETDLGCODE: a tab stop, a radio
// button (one stop per group), a button or a label whose text's accelerator Alt finds. The default window
// procedure navigates for top-level windows and fires accelerators for every window; a control that takes
// Tab itself navigates when it does not want it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window/window.h"

namespace zol::window {

// The windows Tab stops at in a top-level window, in order: visible and enabled, and with WS_TABSTOP or a
// dialog code (WM_GETDLGCODE) other than DLGC_STATIC; of a group of radio buttons only the checked one (or
// the first when none is).
std::vector<Hwnd> tab_stops(Hwnd top);
// The radio buttons of a radio's group: its siblings that are radio buttons, the run cut by WS_GROUP.
std::vector<Hwnd> radio_group(Hwnd radio);
// Moves the focus from a window to the next tab stop of its top-level window (the previous one with
// backwards), round the end; a control that takes a selection gets all of its text selected. Answers
// whether the focus moved.
bool navigate(Hwnd from, bool backwards);
// Alt with a character: the accelerator of a button or label in the window's top-level window, searched from
// the focus on: a button is focused and clicked, a label focuses the tab stop after it. Answers whether one
// was found.
bool fire_accelerator(Hwnd from, uint32_t character);

}  // namespace zol::window
