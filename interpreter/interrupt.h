// Ctrl-C in the console: the platform's signal handler sets a flag, which evaluation polls where code can
// run for long (function calls, loop steps, Parse steps, waits). A set flag stops the evaluation as `halt`
// would. Outside the console's loop the key keeps its default and the flag is never set.
#pragma once
#include "platform/interrupt.h"

namespace zol {

// The halts Ctrl-C has made so far: a window's handler halted by one tells the line that waits for events.
extern uint32_t g_interrupt_halts;

// Clears the flag and throws halt-request with the name console; the throw is left pending, so the caller
// returns as after any native that throws.
void interrupt_halt();

// True, with the throw pending, when Ctrl-C was pressed.
[[gnu::always_inline]] inline bool interrupt_poll() {
    if (__builtin_expect(platform::g_interrupt == 0, 1)) return false;
    interrupt_halt();
    return true;
}

}  // namespace zol
