// Ctrl-C as a flag: the console's signal handler and the GUI's key watchers raise it, evaluation polls it
// (interpreter/interrupt.h), and waits in the window layer, the terminal and HTTP transfers end early when
// it is set. It lives apart from the terminal's line editor, so the GUI and the console share it without
// reaching each other's code.
#pragma once
#include <atomic>

namespace zol::platform {

// While interrupts are caught, Ctrl-C sets the flag that the interpreter polls (interrupt_pending) instead
// of ending the process; released, the default comes back (the process ends, status 130).
void interrupts_catch();
void interrupts_release();
// Whether Ctrl-C is caught (the console's loop) rather than left to end the process.
bool interrupts_caught();
// Ends the process as Ctrl-C does where it is not caught: by the signal, with its default action.
[[noreturn]] void end_by_interrupt();
extern volatile int g_interrupt;
// Set while the console evaluates a line (console-interrupts): a window too busy to read its keys is then
// running that line, and its Ctrl-C may stop it.
extern volatile int g_evaluating;
// Called, when set, after the console sets g_evaluating: a thread that watches a window for Ctrl-C looks again.
extern std::atomic<void (*)()> g_evaluating_changed;
// The GUI's event handlers running (nested, counted): a window too busy to read its keys while no line runs
// is running one, and its Ctrl-C may stop that handler as it stops a line.
extern std::atomic<int> g_handling;
// Ctrl-C that comes while the console's own code runs inside an evaluation (the graphical console's
// printer, called by each print) waits until that code is done: a halt in its middle would leave the
// console's state half changed. The key's watchers raise the flag through interrupt_raise; holds nest, and
// the end of the last raises the interrupt that waited.
extern std::atomic<int> g_interrupt_holds;
extern std::atomic<int> g_interrupt_waiting;
void interrupt_raise();
void interrupts_hold();
void interrupts_unhold();
inline bool interrupt_pending() { return g_interrupt != 0; }
inline void interrupt_clear() {
    g_interrupt = 0;
    g_interrupt_waiting = 0;
}

}  // namespace zol::platform
