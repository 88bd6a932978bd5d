// Decoded forms of blocks: what the evaluator learns about a block it runs again and again (function
// bodies, loop bodies, branches), kept so that the next run need not learn it again.
//
// Per expression the decoded form records what it is: a literal, a word read from a local or global slot, a
// paren, an assignment, a call with the arity and argument expressions of the function the word held, the
// infix operators after it, and the control natives (if, either, loop, while ...) whose blocks it decodes as
// well. Every run checks each call and operator word's current value against the value it was decoded with;
// on a difference, or anything else unexpected, it hands the expression to the plain evaluator at the same
// position and carries on from wherever that ends. A block whose cells change (any modifying action, bind,
// a set-path into it) drops its decoded form through series_changed; a run in progress notices and
// continues plainly. Tracing runs everything plainly.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace zol {

// When blocks are decoded: on their second evaluation, on their first, or never (the tests run the case
// tables all three ways).
enum class CodePolicy : uint8_t { automatic, always, never };
extern CodePolicy g_code_policy;

// Runs a block through its decoded form when it has one or gets one now: its result is then pushed (and with
// to_slot copied into the result slot), or an exit is pending, and the answer is true. False when the block
// is to be evaluated plainly; nothing has been done then.
bool code_run_block(const Cell* block, bool to_slot);

// The decoded form of a loop's body, kept by the loop native between runs of the body so that each run need
// not look it up: good while no form anywhere has been dropped since it was found (a form stays until it is
// dropped, and its block, which the native holds, cannot lose it otherwise).
struct KeptForm {
    void* code = nullptr;
    uint64_t drops = 0;
};
// Runs a loop body into the result slot through the form kept, as code_run_block would run it; false when
// there is none to use now (nothing done: the body is then evaluated as any block, and code_keep_form
// called after).
bool code_run_kept(const Cell* block, KeptForm* kept);
// Keeps the form the body has now, if any, without counting a run of it.
void code_keep_form(const Cell* block, KeptForm* kept);
// code_run_kept for a loop that keeps its body the current block from one run to the next (a BlockScope of
// its own around the runs): the same answers, and nothing done when false.
bool code_run_kept_current(const Cell* block, KeptForm* kept);

// reduce without /into of a block that has a decoded form or gets one now: out becomes the block of its
// expressions' values (or an exit is pending), evaluated through the form, and the answer is true. The
// caller has pushed the frame they are evaluated in and keeps block and out rooted. False, with nothing
// done, when the block is to be reduced plainly.
bool code_reduce(const Cell* block, Cell* out);

// Start-up: the memory manager's and collector's hooks.
void code_init();

struct CodeStats {
    uint64_t decoded;  // blocks decoded
    uint64_t dropped;  // decoded forms dropped because their block changed
    uint64_t checked_cells;  // cells the checked builds compared with a form's decoded cells (0 elsewhere)
};
const CodeStats& code_stats();

}  // namespace zol
