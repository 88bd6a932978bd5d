// The event loop, its nesting and the face timers. Loops nest: a handler that runs do-events or ask enters
// a new level while the outer one sits in a window procedure. A blocking loop ends on WM_QUIT; the loop
// depth and the pending quits make a WM_QUIT end the right level when a window's view loop is released.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/messages.h"
#include "platform/window/window.h"
#include "runtime/cell.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// The loop's depth, its pending quits and the message being dispatched (read by the window procedures and
// the timer procedure); the events are made with it.
extern LoopState g_loop;

// Runs the loop: blocking until WM_QUIT (or until nothing can arrive), or with no_wait at most one message
// without waiting. Answers whether a message was taken. A no-wait pass that takes WM_QUIT posts it again
// for the blocking loop it belongs to and answers 0.
bool gui_event_loop(bool no_wait);
// One no-wait pass after another until none takes a message (not re-entered while it runs).
bool process_pending_events();
// A window's view loop is released: one more pending quit, one level less.
void view_loop_release(Hwnd hwnd, bool release);
// Sets or removes the face timer of a window: an integer! of ticks a second, a time! period, none to stop;
// anything else, or a rate not above 0, raises invalid-facet-type.
void face_set_rate(Hwnd hwnd, const Cell* rate);
// The loop state back as at start-up (tests).
void loop_reset();

// The routines do-event-loop (no-wait) and exit-event-loop.
extern const RoutineTable g_loop_routines;

// What wait runs in a program with a GUI: for that long, the window messages are handled as they come (its
// windows stay painted and their timers tick), until Ctrl-C.
void wait_events(double seconds);

// One step of what the terminal console's line editor does while it waits for a key in a program with a
// GUI, so that the windows of the lines before stay painted, answer clicks and tick: handles the window
// messages waiting and answers 0, else waits for the next (0) or for fd to have something to read or a
// signal (1). -1 at once when no window or timer can bring one: the editor then simply reads.
int wait_events_for_input(int fd);

// A window procedure's body runs in the callback guard: what it raises waits until the outermost call
// into the window layer returned. The event loop reports what a procedure raised and goes on.
void report_parked();

}  // namespace zol::gui
