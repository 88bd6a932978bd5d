// What wait does after its sleep in a program with a GUI: one pass over the window messages that are
// waiting. The GUI's start-up step fills it in; null without a GUI.
#pragma once

namespace zol {

extern void (*g_wait_events)();

}  // namespace zol
