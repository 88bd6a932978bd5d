// Shared by the natives: argument access and the entries of each group of natives.
#pragma once
#include <cstdint>

#include "interpreter/eval.h"
#include "runtime/cell.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/series.h"
#include "runtime/errors.h"
#include "runtime/exits.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/predefined.h"

namespace zol::natives {

inline bool present(const int32_t* refs, int i) { return refs[i] >= 0; }
inline Cell* ref_arg(const int32_t* refs, int i) { return refs[i] >= 0 ? g_args.base + refs[i] : nullptr; }

// Evaluates a block into the current frame's result slot.
inline void eval_into_result(const Cell* block) { eval_block(block, true); }

// Moves a series value's head back to the tail when it stands past it (the buffer has shrunk since).
inline void clamp_head(Cell* series) { series->w1 = series_clamped_head(series); }

// Makes none, or unset, the current call's only result.
inline void result_none() {
    stack_reset();
    none_set_result();
    stack_keep_result();
}
inline void result_unset() {
    stack_reset();
    unset_set_result();
    stack_keep_result();
}

// --- loops and branches: how the natives run them, and the decoded forms that run them in place too

// A loop count: an integer!, or a float! truncated toward zero; a float beyond the 32-bit range is refused
// rather than running the loop 0 times.
int64_t loop_count(const Cell* value);

// A loop runs its body in a loop frame named <body>: each run's value goes to the frame's result slot, and
// break and continue stop there.
inline void enter_loop() { stack_mark_loop(&g_word[W_BODY]); }
// The loop frame's result (the last run's value) becomes the loop native's.
inline void leave_loop() { unwind_frame_return(); }

// What a loop does after a run of its body, by the exit the body left pending: go on (none), stop (break,
// cleared), go on at once (continue, cleared), or pass another exit (return, exit, throw) on to its target,
// leaving the stacks to it.
enum class LoopStep : uint8_t { normal, broke, next, passed };
inline LoopStep loop_step() {
    if (!unwind_pending()) return LoopStep::normal;
    switch (g_system.pending) {
        case UNWIND_BREAK: g_system.pending = UNWIND_NONE; return LoopStep::broke;
        case UNWIND_CONTINUE: g_system.pending = UNWIND_NONE; return LoopStep::next;
        default: return LoopStep::passed;
    }
}

// After a while loop's condition ran: false when an exit passes through it; break or continue there raise.
inline bool while_condition_done() {
    if (!unwind_pending()) return true;
    if (g_system.pending == UNWIND_BREAK || g_system.pending == UNWIND_CONTINUE) {
        g_system.pending = UNWIND_NONE;
        fire(ERR_THROW_WHILE_COND);
    }
    return false;
}
// A while loop that ends by its condition gives unset.
inline void while_result() {
    stack_reset();
    unset_set_result();
}
// Whether until stops after a run of its body: on a true value, tested unless the body continued.
inline bool until_stops(LoopStep step) { return step != LoopStep::next && logic_true(); }

// The branch natives (if, unless, either), by their entry: the truth of the condition at the argument base
// (either alone refuses unset), and which of their blocks it takes (0 the first, 1 the second, -1 none).
inline bool branch_truth(uint32_t native) { return native == NAT_EITHER ? logic_true() : !logic_false(); }
inline int branch_index(uint32_t native, bool truth) {
    switch (native) {
        case NAT_IF: return truth ? 0 : -1;
        case NAT_UNLESS: return truth ? -1 : 0;
        default: return truth ? 0 : 1;  // either
    }
}

// foreach of one word over the pieces split would make of a text, run in foreach's frame, whose arguments
// are the word, the text and the delimiter (checked as split checks them) and the body: each piece is made
// when its turn comes, from a copy of the text taken first, so the pieces done with die as the loop goes.
uint32_t foreach_split(const int32_t* refs);
// Whether fn is split as the library made it: a function whose body hands its two arguments to the routine
// split-text, still bound to its word (redefining either word, or handing the body out, ends it).
bool hands_to_split_text(const Cell* fn);
// Whether a word of that symbol and context is the global word split (case ignored).
bool names_split(uint32_t symbol, uint32_t context);

// Whether a catch named by names (a word or a block of words) takes a throw named thrown (g_catch_takes).
bool catch_takes(const Cell* names, const Cell* thrown);

// The entries of the natives that natives.def marks as built: uint32_t native_<name>(const int32_t* refs).
#define ENTRY(name) uint32_t native_##name(const int32_t* refs);
#define IO_ENTRY(name)
#define NOT_BUILT
#define ZOL_NATIVE(name, word, entry) entry
#include "interpreter/natives.def"
#undef ZOL_NATIVE
#undef ENTRY
#undef IO_ENTRY
#undef NOT_BUILT

}  // namespace zol::natives
