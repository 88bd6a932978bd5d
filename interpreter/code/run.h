// The runner's shared part: what a run of a decoded form reads (its block's cells, the running call's
// locals), the checks that what was decoded still holds, and the expressions computed in place without
// running code, which the calls (run.cpp) and the control natives run in place (control.cpp) use alike.
// Internal to interpreter/code/.
#pragma once
#include <cstdint>

#include "form.h"
#include "interpreter/natives/natives.h"
#include "runtime/datatypes/series.h"

namespace zol::code {

// ------------------------------------------------------------------------------------------------------
// Running

// What the expressions of one run of a decoded block share.
struct Run {
    Code* code;
    const Cell* cells;  // good while the code is valid: the buffer is the same
    Cell* locals;       // the running call's cells, when the code has a context
};

// The block at its decoded head, as the plain evaluator is handed it.
inline Cell block_of(const Run& r) {
    Cell b;
    set_series(&b, r.code->type, r.code->node, r.code->start);
    return b;
}

void run_code(Code* c, const Cell* block, Cell* locals, bool to_slot);
void run_code_scoped(Code* c, Cell* locals, bool to_slot);
uint32_t exec_expr(Run& r, const Node& n);
uint32_t exec_expr_unsimple(Run& r, const Node& n);
uint32_t exec_primary(Run& r, const Node& n);
uint32_t exec_paren(Run& r, const Node& n);
uint32_t exec_call(Run& r, const Node& n);
[[gnu::always_inline]] inline uint32_t call_direct(Run& r, const Node& n);
[[gnu::noinline]] uint32_t call_function(Run& r, const Node& n);
[[gnu::noinline]] uint32_t call_taken(const Node& n, const CallInfo& site, Code* c, Cell* copy, int index, Code* code);
uint32_t call_general(Run& r, const Node& n);
uint32_t call_simple(Run& r, const Node& n);
uint32_t exec_set(Run& r, const Node& n);
uint32_t exec_path(Run& r, const Node& n);
uint32_t exec_set_path(Run& r, const Node& n);
uint32_t exec_path_pick(Run& r, const Node& n);
uint32_t exec_path_call(Run& r, const Node& n);
uint32_t exec_path_call_entry(Run& r, const Node& n);
uint32_t exec_put_case(Run& r, const Node& n);
// The control natives run in place (control.cpp).
uint32_t exec_branch(Run& r, const Node& n);
uint32_t exec_loop(Run& r, const Node& n);
uint32_t exec_block_loop(Run& r, const Node& n);
uint32_t exec_foreach(Run& r, const Node& n);
uint32_t exec_reduce(Run& r, const Node& n);
uint32_t exec_any_all(Run& r, const Node& n);
// The value of any or all (its node n, its words found to hold) over a block whose expressions are all simple
// now, computed without running code; false, nothing done, when they are not.
bool any_all_simple(const Run& r, const Node& n, Cell* out);


// A call, an assignment or a branch goes straight to its runner; anything else through exec_primary's switch.
[[gnu::always_inline]] inline uint32_t exec_primary_or_call(Run& r, const Node& n) {
    if (is_function_call(n.kind)) return exec_call(r, n);
    if (is_call(n.kind)) return n.kind == K_CALL ? call_general(r, n) : call_simple(r, n);
    if (n.kind == K_SET) return exec_set(r, n);
    // A branch (a loop body's usual expression) skips the switch, whose entry saves registers first, and so
    // does a path call of a native whose arguments are simple (`put/case counts word n`, `append/only b x`):
    // their kinds follow each other, so that any other kind pays one test for them all.
    static_assert(K_PUT_CASE == K_PATH_CALL_ENTRY + 1 && K_IF == K_PUT_CASE + 1 && K_EITHER == K_IF + 2);
    if (uint8_t(n.kind - K_PATH_CALL_ENTRY) <= K_EITHER - K_PATH_CALL_ENTRY) {
        if (n.kind >= K_IF) return exec_branch(r, n);
        return n.kind == K_PUT_CASE ? exec_put_case(r, n) : exec_path_call_entry(r, n);
    }
    return exec_primary(r, n);
}

// A pair a select/case answered in place found: the map's block, the value's cell, the key.
struct SelectFound {
    uint32_t map;  // 0: none
    const Cell* value;
    Cell key;
};
extern SelectFound g_select_found;

// The value of the word of another context (REF_OTHER) a node reads at c: the word there, or the head of the
// path there (a path call through an object's own function); null when it cannot be read, or the path no
// longer starts with a word. Out of line: the runner's handlers that inline read() stay as small as the
// commoner slots make them.
[[gnu::noinline]] const Cell* read_other(const Cell* c);

// The value a word of the code holds now (null when it cannot be read).
[[gnu::always_inline]] inline const Cell* read(const Run& r, RefKind ref, uint32_t index, uint32_t pos) {
    if (ref == REF_LOCAL) return r.locals + index;
    if (ref == REF_GLOBAL) return global_cells() + index;
    if (ref == REF_LIBRARY) return library_cells() + index;
    return read_other(r.cells + pos);
}

// Stores a value into a word's slot (a local or global one: the decoder gives no other kind a store).
inline void store(const Run& r, RefKind ref, uint32_t index, const Cell* v) {
    if (ref == REF_LOCAL) {
        r.locals[index] = *v;
        return;
    }
    Cell* slot = global_cells() + index;
    global_slot_changing(slot, v);
    *slot = *v;
}

// store for a value that is no function.
[[gnu::always_inline]] inline void store_plain(const Run& r, RefKind ref, uint32_t index, const Cell* v) {
    Cell* slot = ref == REF_LOCAL ? r.locals + index : global_cells() + index;
    if (ref != REF_LOCAL) global_slot_changing_to_plain(slot);
    *slot = *v;
}

bool guards_hold(const Run& r, const Node& n);
[[gnu::noinline]] bool guards_hold_now(const Run& r, const Node& n);
// Beside the version in Node::checked: the node's words hold but its local term word, read on each run.
constexpr uint64_t LOCAL_TERM_STAMP = uint64_t(1) << 63;

// guards_hold, checked once per change of a global slot to or from a function when all the node's words are
// global: no such change since they were last found as decoded means they still are. Called before every
// use of what was decoded, as code run in between may have changed them.
[[gnu::always_inline]] inline bool holds(const Run& r, const Node& n) {
    if (n.checked == g_global_version) {
        ZOL_ASSERT(guards_hold(r, n));
        return true;
    }
    return guards_hold_now(r, n);
}

// A new cell on top holding the value.
[[gnu::always_inline]] inline void push(const Cell* v) {
    Cell* slot = g_args.top;
    if (slot + 1 >= g_args.end) stack_overflow(slot + 1);
    *slot = *v;
    g_args.top = slot + 1;
}

uint32_t eval_arg(Run& r, const Node& n);
const Cell* plain_operand(const Run& r, const Node& n);

template <Checked paren_checked>
[[gnu::always_inline]] inline uint32_t exec_paren_call_op(Run& r, const Node& n);

// Runs a decoded block: a block of one literal, or of one word holding a plain value (`[k]`, `[none]`), needs
// no step, and a block of one expression (a function body that is an either, a paren) no loop. With
// paren_call_op, a block that is a sum of a paren and a call (a recursive branch) runs it in line, its paren
// with paren_checked already checked for it. With under_body, the block is a branch standing for the function
// body given, which is made current under it (see BlockScope).
template <bool paren_call_op = false, Checked paren_checked = Checked::machine_stack, bool under_body = false>
[[gnu::always_inline]] inline void run_code_fast(Code* c, const Cell* block, Cell* locals, bool to_slot,
                                                  Checked checked = Checked::nothing, const Cell* body = nullptr) {
    // A paren and a call has one expression, which is no plain value: asked first, it skips both questions.
    bool paren_call = paren_call_op && c->paren_call_op;
    if (!paren_call && !c->only) {
        if constexpr (under_body) {
            BlockScope under(body, Checked::all);  // the caller made room for it
            run_code(c, block, locals, to_slot);
            return;
        }
        run_code(c, block, locals, to_slot);
        return;
    }
    Cell* result = g_args.top;
    Run r{c, code_cells(c), locals};
    const Node& n = *c->only;
    if (!paren_call && c->single) {
        if (const Cell* v = plain_operand(r, n)) {
            if (result + 1 >= g_args.end) stack_overflow(result + 1);
            *result = *v;
            g_args.top = result + 1;
            if (to_slot) *g_args.base = *result;
            return;
        }
    }
    // The block becomes current at its decoded head: every caller found the form for the block at its index.
    ZOL_ASSERT(series_index(block) == c->start);
    BlockScope<under_body ? 2 : 1> scope(block, checked, body);
    ZOL_ASSERT(unchanged(c));
    uint32_t next;
    if constexpr (paren_call_op) {
        next = paren_call ? exec_paren_call_op<paren_checked>(r, n) : eval_arg(r, n);
    } else {
        next = eval_arg(r, n);
    }
    if (unwind_pending()) return;
    if ((!c->valid || next != n.end) && next < c->end) {
        eval_block_from(next, c->end, result);
        if (unwind_pending()) return;
    }
    g_args.top = result + 1;
    if (to_slot) *g_args.base = *result;
}

// The expressions of a decoded form of several (no Code::only) whose block is the current one, each pushed
// where the first goes and the last one left there (in the slot under it too with to_slot). The current
// block is moved to each expression before it runs, for the near of an error it raises.
[[gnu::always_inline]] inline void run_tops(Code* c, Cell* locals, bool to_slot) {
    ZOL_ASSERT(!c->only);
    Cell* result = g_args.top;
    Run r{c, code_cells(c), locals};
    uint32_t position = c->start;
    if (c->tops.empty()) set_unset(result);
    for (uint32_t t : c->tops) {
        const Node& n = r.code->nodes.data()[t];
        ZOL_ASSERT(!c->valid || unchanged(c, n.pos, n.end < c->end ? n.end + 1 : c->end));
        series_set_index(&current_block(), position);
        g_args.top = result;
        uint32_t next = eval_arg(r, n);
        if (unwind_pending()) return;
        position = next;
        if (!c->valid || next != n.end) break;
    }
    if (position < r.code->end) {
        // What the decoded form does not cover any more (or never did), plainly.
        eval_block_from(position, r.code->end, result);
        if (unwind_pending()) return;
    }
    g_args.top = result + 1;
    if (to_slot) *g_args.base = *result;
}

// Evaluates a block of the code (a branch, a loop body, a paren) through its decoded form when it has one,
// else plainly; the locals of the running code go along when the block reads the same ones.
[[gnu::always_inline]] inline void run_block(const Cell* block, bool to_slot, const Run* parent) {
    Code* c = code_of(cell_series(block));
    if (c && c->start == series_index(block)) {
        Cell* locals = nullptr;
        if (c->context) {
            locals = parent && parent->code->context == c->context ? parent->locals : running_locals(c->context);
            if (!locals) {
                eval_block(block, to_slot);
                return;
            }
        }
        run_code_fast(used(c), block, locals, to_slot);
        return;
    }
    eval_block(block, to_slot);
}

[[gnu::noinline]] Code* look_up_paren_form(const Run& r, const Node& n);

// A paren that is an expression's primary value (its node n), its value pushed: through the decoded form
// kept in its entry, a paren of one call (`(fib k - 1)`) going straight to the call's runner. A caller that
// made sure of the frame stack's room for it says so with Checked::all (the machine stack the call checks).
template <Checked checked = Checked::machine_stack>
[[gnu::always_inline]] inline void run_paren(Run& r, const Node& n) {
    const ParenOperand& e = r.code->parens.data()[n.index];
    Code* c = e.drops == g_drops ? e.code : look_up_paren_form(r, n);
    const Cell* paren = r.cells + n.pos;
    if (!c) {
        run_block(paren, false, &r);
        return;
    }
    if (!c->call_only) {
        run_code_fast(c, paren, r.locals, false);
        return;
    }
    Cell* result = g_args.top;
    // The call checks the machine stack itself before it goes any deeper.
    static_assert(checked != Checked::nothing);
    BlockScope scope(paren, checked);
    ZOL_ASSERT(unchanged(c));
    Run sub{c, code_cells(c), r.locals};
    const Node* only = c->only;
    uint32_t next = is_function_call(only->kind) ? call_direct(sub, *only)
                    : only->kind == K_CALL         ? call_general(sub, *only)
                                                   : call_simple(sub, *only);
    if (unwind_pending()) return;
    if ((!c->valid || next != only->end) && next < c->end) {
        eval_block_from(next, c->end, result);
        if (unwind_pending()) return;
    }
    g_args.top = result + 1;
}

// The plain evaluator takes over an expression at a position.
[[gnu::noinline, gnu::cold]] uint32_t plain_primary(Run& r, uint32_t pos);
[[gnu::noinline, gnu::cold]] uint32_t plain_infix(Run& r, uint32_t pos, Cell* start);

// Two string! values compared for equality (=, == and <>) into left, which reads them and can neither raise
// nor run code; false for any other operator or values.
[[gnu::noinline]] bool string_equality(Arith a, Cell* left, const Cell* right);

// left op right into left when the operator's answer needs no call: two numbers (arith_cells), or two
// strings compared for equality.
[[gnu::always_inline]] inline bool compute_cells(Arith a, Cell* left, const Cell* right) {
    return arith_cells(a, left, right) || string_equality(a, left, right);
}

[[gnu::noinline]] void apply_operator(Run& r, const OpSite& op, Cell* start);

// Both operands in place: two numbers are computed there, anything else by apply_operator. Whole: see
// arith_cells.
template <bool whole = false>
[[gnu::always_inline]] inline void apply_in_place(Run& r, const OpSite& op, Cell* start) {
    if (arith_cells<whole>(op.arith, start, start + 1)) {
        g_args.top = start + 1;
        return;
    }
    apply_operator(r, op, start);
}

// An operator whose right operand is a call of a function! and whose left operand is at start: the call
// straight to its runner, then the two numbers computed in place, as exec_op does it.
[[gnu::always_inline]] inline uint32_t exec_call_right(Run& r, const OpSite& op, Cell* start) {
    // (a left operand the operator refuses raises before the call runs, as the operator's own call checks it)
    if (!((op.left_types >> cell_type(start)) & 1)) return plain_infix(r, op.pos, start);
    const Node& right = r.code->nodes.data()[op.right];
    g_args.top = start + 1;
    uint32_t q = call_direct(r, right);
    if (unwind_pending()) return q;
    // Often a function's last expression (`(fib k - 1) + fib k - 2`), its value copied whole to the place of
    // the function's copy at once (call_branch).
    apply_in_place<true>(r, op, start);
    if (unwind_pending()) return q;
    if (!r.code->valid || q != right.primary_end) return plain_infix(r, q, start);
    return q;
}

// An expression that is a paren on the left, then one arithmetic operator whose right operand is a call of a
// function! (`(fib k - 1) + fib k - 2`, Code::paren_call_op): the paren runs where it stands, the call goes
// straight to its runner, then two numbers are computed in place, as exec_op does it.
template <Checked paren_checked>
[[gnu::always_inline]] inline uint32_t exec_paren_call_op(Run& r, const Node& n) {
    ZOL_ASSERT(n.kind == K_PAREN && n.shape == SHAPE_CALL_RIGHT);
    Cell* start = g_args.top;
    run_paren<paren_checked>(r, n);
    uint32_t p = n.pos + 1;
    if (unwind_pending()) return p;
    if (!r.code->valid || !holds(r, n)) return plain_infix(r, p, start);
    return exec_call_right(r, r.code->ops.data()[n.ops], start);
}


// --- expressions that run no code

// The value of a literal or of a word holding a plain value, or null.
[[gnu::always_inline]] inline const Cell* plain_operand(const Run& r, const Node& n) {
    if (n.kind == K_LITERAL) return r.cells + n.pos;
    const Cell* v = read(r, n.ref, n.index, n.pos);
    return v && is_plain_value(cell_type(v)) ? v : nullptr;
}

bool eval_simple_paren(const Run& r, uint32_t at, Cell* out);
[[gnu::noinline]] bool eval_intrinsic_call(const Run& r, const Node& n, Cell* out);
[[gnu::noinline]] bool select_case_in_place(const Run& r, const Node& n, Cell* out);
[[gnu::noinline]] bool empty_q_in_place(const Run& r, const Node& n, Cell* out);

// A call of an intrinsic action (its node at at) answered in place, or an any or all of simple expressions:
// false, with nothing done, when it is not of the case answered here now (it then runs). any, all, empty? and
// select/case go straight to their answer from here, without a frame of eval_intrinsic_call's in between (its
// registers saved and restored only to be saved again).
[[gnu::always_inline]] inline bool eval_intrinsic(const Run& r, uint32_t at, Cell* out) {
    const Node& n = r.code->nodes.data()[at];
    if (n.kind == K_ANY || n.kind == K_ALL) return holds(r, n) && any_all_simple(r, n, out);
    if (n.kind == K_SELECT_CASE) return select_case_in_place(r, n, out);
    if (n.kind == K_EMPTY_Q) return empty_q_in_place(r, n, out);
    return eval_intrinsic_call(r, n, out);
}
bool eval_path_operand(const Run& r, uint32_t at, Cell* out);

// Whether the path at pos of the code still holds the cells it was decoded with (see PathInfo).
[[gnu::always_inline]] inline bool path_unchanged(const Run& r, uint32_t pos, const PathInfo& info) {
    const Cell* p = r.cells + pos;
    Series* s = cell_series(p);
    uint32_t head = series_index(p);
    if (s->cell_count() != head + info.count) return false;
    const Cell* now = s->cells() + head;
    const Cell* then = r.code->path_cells.data() + info.cells;
    // The bits in which cell i differs from the one decoded (none: the same).
    auto differs = [&](uint32_t i) {
        uint64_t a0, a1, b0, b1;
        std::memcpy(&a0, now + i, 8);
        std::memcpy(&a1, &now[i].w2, 8);
        std::memcpy(&b0, then + i, 8);
        std::memcpy(&b1, &then[i].w2, 8);
        return (a0 ^ b0) | (a1 ^ b1);
    };
    // A word and one refinement (`put/case`, `select/case`, `copy/part`), the commonest: both at once, no loop.
    if (info.count == 2) return (differs(0) | differs(1)) == 0;
    for (uint32_t i = 0; i < info.count; i++) {
        if (differs(i)) return false;
    }
    return true;
}

// The value of a literal, of a word holding a plain value, of a paren holding a simple expression or of a
// call answered in place (the last two held in paren_value), or null.
[[gnu::always_inline]] inline const Cell* operand(const Run& r, Operand kind, uint32_t at, Cell* paren_value) {
    const Cell* v;
    switch (kind) {
        case OPERAND_LITERAL: return r.cells + at;
        case OPERAND_PAREN: return eval_simple_paren(r, at, paren_value) ? paren_value : nullptr;
        case OPERAND_CALL: return eval_intrinsic(r, at, paren_value) ? paren_value : nullptr;
        case OPERAND_PATH: return eval_path_operand(r, at, paren_value) ? paren_value : nullptr;
        case OPERAND_LOCAL: v = r.locals + at; break;
        case OPERAND_GLOBAL: v = global_cells() + at; break;
        default:
            v = word_slot_to_read(r.cells + at);
            if (!v) return nullptr;
            break;
    }
    return is_plain_value(cell_type(v)) ? v : nullptr;
}

bool eval_simple_int_paren(const Run& r, uint32_t at, int32_t* out);
[[gnu::always_inline]] inline bool paren_int(const Run& r, uint32_t at, int32_t* out);

// An operand that is an integer now, as an int32; false for anything else. A paren is computed in line
// when inline_parens says so (for assignments, where loops spend their time), else through a call.
template <bool inline_parens = false>
[[gnu::always_inline]] inline bool int_operand(const Run& r, Operand kind, uint32_t at, int32_t* out) {
    const Cell* v;
    switch (kind) {
        case OPERAND_LITERAL: v = r.cells + at; break;
        case OPERAND_LOCAL: v = r.locals + at; break;
        case OPERAND_GLOBAL: v = global_cells() + at; break;
        case OPERAND_PAREN: return inline_parens ? paren_int(r, at, out) : eval_simple_int_paren(r, at, out);
        case OPERAND_PATH: {
            Cell picked;
            if (!eval_path_operand(r, at, &picked) || !cell_is(&picked, TYPE_INTEGER)) return false;
            *out = int32_t(picked.w2);
            return true;
        }
        default: return false;
    }
    if (cell_type(v) != TYPE_INTEGER) return false;
    *out = int32_t(v->w2);
    return true;
}

// A simple node whose operands are all integers and whose operators stay within 32-bit integers, the last
// one possibly a comparison: its value in a register until the end. False when it is not so now (nothing
// is done then; the general evaluation below takes it, floats, overflows and all).
// eval_simple_int for a node of SHAPE_BINARY.
// Unguarded: the node's words are known to hold (the checks of a call whose argument it is cover them).
template <bool guarded = true>
[[gnu::always_inline]] inline bool eval_binary_int(const Run& r, const Node& n, int32_t* out, bool* logic) {
    // The left operand is a local or global word; the right one such a word, a literal, or an integer literal
    // whose value the node keeps (`k - 1`, `k < 2`), which needs no read and no check.
    const Cell* a = (n.operand == OPERAND_LOCAL ? r.locals : global_cells()) + n.operand_at;
    if (cell_type(a) != TYPE_INTEGER) return false;
    int32_t y;
    if (n.right_operand == OPERAND_INT) {
        y = int32_t(n.right_at);
    } else {
        // The other places by their kind (OPERAND_LITERAL, _LOCAL, _GLOBAL), read without a branch.
        static_assert(OPERAND_LITERAL == 0 && OPERAND_LOCAL == 1 && OPERAND_GLOBAL == 2);
        const Cell* bases[3] = {r.cells, r.locals, global_cells()};
        const Cell* b = bases[n.right_operand] + n.right_at;
        if (cell_type(b) != TYPE_INTEGER) return false;
        y = int32_t(b->w2);
    }
    if constexpr (guarded) {
        if (!holds(r, n)) return false;
    } else {
        ZOL_ASSERT(guards_hold(r, n));
    }
    IntResult k = int_arith(n.arith, int32_t(a->w2), y, out);
    *logic = k == INT_LOGIC;
    return k <= INT_LOGIC;
}

// A counted loop (loop, repeat) whose body is one assignment of an IntProgram's value, run by the integer
// machine itself: each run stores the counter, checks the program's stamps, computes and stores, with no
// step in between (nothing in it can raise an error, run code or allocate).
struct CountedAssignment {
    const Run* outer;      // the code the loop native stands in: where the counter's word lives
    const CallInfo* site;  // the loop native's site (its word's slot)
    bool repeat;           // the counter is stored before each run
    const Node* only;      // the assignment
    int64_t i, count;      // the run to do next (its counter stored already), the last one
    Cell value;            // the value the last run stored
};

// Runs an IntProgram (int_machine<false>): false, with nothing done, when an operand is no integer or a result
// would leave 32 bits or be no integer (the nodes then give the answer). int_machine<true> runs loop->i to
// loop->count of a CountedAssignment, and is false when a run could not be done (the counter of loop->i
// stored, nothing else): that run then goes the general way. Aligned to a cache line, so that where its
// handlers fall does not move with the code linked before it: a counted loop spends all its time here, and
// the same machine code one 16-byte step off took a tenth longer (bench/loop.zol).
template <bool counted>
[[gnu::aligned(64)]] bool int_machine(const Run& r, const IntProgram& p, int32_t* out, bool* logic, CountedAssignment* loop);
[[gnu::always_inline]] inline bool run_program(const Run& r, const IntProgram& p, int32_t* out, bool* logic) {
    return int_machine<false>(r, p, out, logic, nullptr);
}

[[gnu::noinline]] bool program_holds(const Run& r, const Node& n, const IntProgram& p);

template <bool inline_parens = false>
[[gnu::always_inline]] inline bool eval_simple_int(const Run& r, const Node& n, int32_t* out, bool* logic) {
    if (n.shape == SHAPE_BINARY) return eval_binary_int(r, n, out, logic);
    if (n.site && n.operand <= OPERAND_PAREN) {
        // Its program, while what it was compiled from holds.
        const IntProgram& p = r.code->programs.data()[n.site - 1];
        if ((p.version == g_global_version && p.drops == g_drops) || program_holds(r, n, p)) {
            return run_program(r, p, out, logic);
        }
    }
    int32_t x, y;
    if (!holds(r, n) || !int_operand<inline_parens>(r, n.operand, n.operand_at, &x)) return false;
    const OpSite* op = r.code->ops.data() + n.ops;
    const OpSite* last = op + n.nops;
    IntResult k = INT_VALUE;
    for (; op < last; op++) {
        // A comparison's logic! result is no integer operand for an operator after it.
        if (k != INT_VALUE || !int_operand<inline_parens>(r, op->right_operand, op->right_at, &y)) return false;
        k = int_arith(op->arith, x, y, &x);
        if (k > INT_LOGIC) return false;
    }
    *out = x;
    *logic = k == INT_LOGIC;
    return true;
}

// eval_simple's way for values of any type: each operand read once, the operators applied as the plain
// evaluator applies them.
[[gnu::always_inline]] inline bool eval_simple_general(const Run& r, const Node& n, Cell* out) {
    // A lone call answered in place (`select/case counts word`, `empty? s`, an any of such) is its own operand
    // node: eval_intrinsic checks its words, so they are not checked here first as well.
    if (n.nops == 0 && n.operand == OPERAND_CALL) return eval_intrinsic(r, n.operand_at, out);
    if (!holds(r, n)) return false;
    Cell paren;
    const Cell* v = operand(r, n.operand, n.operand_at, &paren);
    if (!v) return false;
    *out = *v;
    for (uint32_t k = 0; k < n.nops; k++) {
        const OpSite& op = r.code->ops[n.ops + k];
        const Cell* right = operand(r, op.right_operand, op.right_at, &paren);
        if (!right || !compute_cells(op.arith, out, right)) return false;
    }
    return true;
}

// A simple node's value (a literal or word, then arithmetic and comparison operators over literals and
// words, as decoded): computed into out as eval.cpp's simple expressions are, without an evaluation step.
// False, with nothing else done (out may have been written), when it is not of that kind now.
template <bool inline_parens = false>
[[gnu::always_inline]] inline bool eval_simple(const Run& r, const Node& n, Cell* out) {
    int32_t x;
    bool logic;
    // A lone operand is copied as it is: only operators gain from the integer path.
    if (n.nops && n.shape >= SHAPE_SIMPLE && eval_simple_int<inline_parens>(r, n, &x, &logic)) {
        if (logic) {
            set_logic(out, x != 0);
        } else {
            set_integer(out, x);
        }
        return true;
    }
    return eval_simple_general(r, n, out);
}

[[gnu::noinline]] bool look_up_paren(const Run& r, uint32_t at, Run* sub);

[[gnu::always_inline]] inline bool paren_run(const Run& r, uint32_t at, Run* sub) {
    const ParenOperand& p = r.code->parens.data()[at];
    if (p.drops != g_drops) return look_up_paren(r, at, sub);
    *sub = Run{p.code, code_cells(p.code), r.locals};
    return true;
}

bool eval_general_int(const Run& r, const Node& n, int32_t* out, bool* logic);

// The integer value of a paren of the code holding one simple expression over integers.
[[gnu::always_inline]] inline bool paren_int(const Run& r, uint32_t at, int32_t* out) {
    Run sub;
    if (!paren_run(r, at, &sub)) return false;
    const Node& n = *sub.code->only;
    bool logic;
    if (n.shape == SHAPE_BINARY) return eval_binary_int(sub, n, out, &logic) && !logic;
    return eval_general_int(sub, n, out, &logic) && !logic;
}

// A simple expression's value pushed, computed in place; false (nothing pushed) when it has to be run.
[[gnu::always_inline]] inline bool push_simple(Run& r, const Node& n) {
    Cell* start = g_args.top;
    if (start + 1 >= g_args.end) stack_overflow(start + 1);
    if (!eval_simple(r, n, start)) return false;
    g_args.top = start + 1;
    return true;
}

// An expression whose value is wanted on top (an argument, a condition, an expression of the block): the
// simple ones computed in place, the ones without operators straight to their primary.
[[gnu::always_inline]] inline uint32_t eval_arg(Run& r, const Node& n) {
    Cell* start = g_args.top;
    if (n.simple()) {
        if (push_simple(r, n)) return n.end;
        return exec_expr_unsimple(r, n);
    } else if (n.alone()) {
        uint32_t p = exec_primary_or_call(r, n);
        if (unwind_pending()) return p;
        if (!r.code->valid || p != n.end) return plain_infix(r, p, start);
        return p;
    }
    return exec_expr(r, n);
}

// Arguments fetched plainly, and one refused.
[[gnu::noinline, gnu::cold]] uint32_t fetch_plain(Run& r, const CallInfo& site, const Cell* fn, uint32_t i, uint32_t p);
[[noreturn, gnu::noinline, gnu::cold]] void refuse_arg(const CallInfo& site, const Cell* fn, const Cell* arg, uint32_t i);


// Runs an interpreted function's body for the call whose frame is on top: its context points at the call's
// cells meanwhile, and return and exit stop here with the result in place.
// Points a function's context at the argument cells of its running call, and back on every way out.
class CallValues {
public:
    CallValues(Cell* context, uint32_t values) : context_(context), saved_(context->w2) { context->w2 = values; }
    ~CallValues() { context_->w2 = saved_; }
    CallValues(const CallValues&) = delete;
    CallValues& operator=(const CallValues&) = delete;

private:
    Cell* context_;
    uint32_t saved_;
};

// The decoded form of a branch block of the code, when it has one that reads the code's locals (or none).
[[gnu::always_inline]] inline Code* branch_code(const Run& r, const Cell* block) {
    Code* c = code_of(cell_series(block));
    if (!c || c->start != series_index(block) || (c->context && c->context != r.code->context)) return nullptr;
    return used(c);
}

// The position after a branch native's blocks.
inline uint32_t branch_end(const Code* c, const Node& n) {
    return c->nodes.data()[n.children].end + (n.kind == K_EITHER ? 2 : 1);
}

// A branch native's condition that is a call answered in place (`either tail? t ...`): as int_condition.
[[gnu::always_inline]] inline bool call_condition(const Run& r, const Node& a, const CallInfo& site, Cell* value, bool* truth) {
    if (!eval_intrinsic(r, a.operand_at, value)) return false;
    uint32_t t = cell_type(value);
    if (!((r.code->types.data()[site.types] >> t) & 1) || t == TYPE_UNSET) return false;
    *truth = cell_true(value);
    return true;
}

// A branch native's condition that is a simple expression reading a path (`if fields/3 = "ERROR"`): its
// value computed once, of any type the native takes.
[[gnu::noinline]] bool path_condition(const Run& r, const Node& a, const CallInfo& site, Cell* value, bool* truth);

// The condition of a branch native (either, if, unless) when it is a simple expression over integers or a
// call answered in place: its value, and whether it is true. False when it is not such now (nothing is done
// then). Called once the native's words were found to hold (holds), which covers a binary condition's.
[[gnu::always_inline]] inline bool int_condition(const Run& r, const Node& n, const CallInfo& site, Cell* value, bool* truth) {
    const Node& a = r.code->nodes.data()[n.children];
    int32_t x;
    bool logic;
    if (binary_arg(n, a)) {
        // Its words were checked with the native's (by the caller, before this).
        if (!eval_binary_int<false>(r, a, &x, &logic)) return false;
    } else {
        if (!a.simple()) return false;
        if (a.shape == SHAPE_SIMPLE_PATH) return path_condition(r, a, site, value, truth);
        // A lone call (`empty? word`) is no integer expression: it goes straight to its answer in place.
        if (a.nops == 0 && a.operand == OPERAND_CALL) return call_condition(r, a, site, value, truth);
        if (!eval_simple_int(r, a, &x, &logic)) return false;
    }
    if (!((r.code->types.data()[site.types] >> (logic ? TYPE_LOGIC : TYPE_INTEGER)) & 1)) return false;
    *truth = !logic || x != 0;  // any integer is true
    if (logic) {
        set_logic(value, x != 0);
    } else {
        set_integer(value, x);
    }
    return true;
}

// The branch the native takes (null: none) by the truth of its condition.
[[gnu::always_inline]] inline const Cell* branch_taken(const Run& r, const Node& n, const CallInfo& site, bool truth) {
    int taken = site.taken[truth];
    return taken < 0 ? nullptr : r.cells + r.code->nodes.data()[n.children].end + taken;
}

// Pushes a frame whose header and caller's base (as a cell index) are known, where the caller has made sure
// there is room for it, as mark_frame_unchecked does: base becomes the argument base.
[[gnu::always_inline]] inline void push_frame(uint32_t header, uint32_t word_context, uint32_t prev_base, Cell* base) {
    ZOL_ASSERT(stack_cell(prev_base) == g_args.base && base == g_args.top);
    CallFrame* f = g_frames.top++;
    f->header = header;
    f->prev_base = prev_base;
    f->word_context = word_context;
    f->function_context = 0;
    f->saved_values = 0;
    g_args.base = base;
}

// Pushes the frame of a call site's function, its cells from the top on, as mark_frame does: flags go into
// the header made when the site was decoded.
[[gnu::always_inline]] inline void mark_site_frame(const CallInfo& site, uint32_t flags = 0) {
    if (g_frames.top >= g_frames.end) stack_overflow(g_args.top);
    stack_check_native();
    push_frame(site.frame_header | flags, site.word_context, stack_index(g_args.base), g_args.top);
}

// Pops the frame on top, pushed while caller was the argument base, as unwind_frame does: its result cell
// becomes the caller's newest; the base comes from the caller, not converted back from the frame.
[[gnu::always_inline]] inline void pop_frame_to(Cell* caller) {
    ZOL_ASSERT(g_frames.top > g_frames.start && stack_cell(g_frames.top[-1].prev_base) == caller);
    g_frames.top--;
    g_args.top = g_args.base + 1;
    g_args.base = caller;
}

// A run of a decoded form whose block is not made current (see may_be_running): the form stays while it
// lasts.
class CodeReader {
public:
    explicit CodeReader(Code* c) : code_(c) {
        if (c) c->readers++;
    }
    ~CodeReader() {
        if (code_) code_->readers--;
    }
    CodeReader(const CodeReader&) = delete;
    CodeReader& operator=(const CodeReader&) = delete;

private:
    Code* code_;
};

// A call of a function! whose arguments are all simple (K_CALL_FUNCTION, K_CALL_BINARY). Its commonest case in recursion is
// answered in line, where the call stands: one argument over integers (the row K_CALL_BINARY), a
// body that is a branch on a condition over integers, and a branch taken of one plain value (`fib 1`). The
// rest goes on to call_taken with what was computed, anything else to call_function with nothing done.
[[gnu::always_inline]] inline uint32_t call_direct(Run& r, const Node& n) {
    if (n.kind != K_CALL_BINARY || n.checked != g_global_version) return call_function(r, n);
    ZOL_ASSERT(guards_hold(r, n));
    const CallInfo& site = r.code->sites[n.site];
    ZOL_ASSERT(binary_arg(n, r.code->nodes.data()[n.children]));
    Cell* copy = g_args.top;
    if (site.nfill || site.found_drops != g_drops || copy + 3 >= g_args.end) return call_function(r, n);
    Code* c = site.found[0];
    if (!c || !c->binary_branch) return call_function(r, n);
    int32_t x;
    bool logic;
    if (!eval_binary_int<false>(r, r.code->nodes.data()[n.children], &x, &logic)) return call_function(r, n);
    Cell* cells = copy + 1;
    // Its type is tested as a constant in each arm: one bit test, not a shift by the type just written.
    uint64_t accepted = r.code->types.data()[site.types];
    // Whole, for a leaf's answer of this argument (`fib 1`) copies it whole at once.
    if (logic) {
        set_logic_whole(cells, x != 0);
        if (!((accepted >> TYPE_LOGIC) & 1)) return call_function(r, n);
    } else {
        set_integer_whole(cells, x);
        if (!((accepted >> TYPE_INTEGER) & 1)) return call_function(r, n);
    }
    // The body's branch native, as leaf_body runs it.
    const Node& b = *c->branch;
    const CallInfo& native = *c->binary_branch;
    if (b.checked != g_global_version || native.found_drops != g_drops) return call_function(r, n);
    ZOL_ASSERT(guards_hold(Run{c, code_cells(c), cells}, b));
    int32_t y;
    if (!eval_binary_int<false>(Run{c, code_cells(c), cells}, *c->condition, &y, &logic)) {
        return call_function(r, n);
    }
    if (!((c->condition_types >> (logic ? TYPE_LOGIC : TYPE_INTEGER)) & 1)) {
        return call_function(r, n);
    }
    int index = native.taken[!logic || y != 0];
    if (index < 0) return call_function(r, n);
    Code* leaf = native.found[index];
    if (leaf && leaf->leaf != LEAF_NONE) {
        const Cell* v = (leaf->leaf == LEAF_LOCAL ? cells : code_cells(leaf)) + leaf->leaf_at;
        if (is_plain_value(cell_type(v))) {
            *copy = *v;
            g_args.top = copy + 1;
            return n.primary_end;
        }
    }
    // The condition straight into its cell after the argument, where the native's frame would have it: the
    // function takes nothing else (no fill), and the room for it was made above. Written in parts, as
    // nothing copies it whole on the way.
    if (logic) {
        set_logic(cells + 1, y != 0);
    } else {
        set_integer(cells + 1, y);
    }
    // The branch taken and its form go along in registers: found again there, they would be a chain of
    // loads (the site, its index, its form) that the call's first steps wait on.
    return call_taken(n, site, c, copy, index, leaf);
}

}  // namespace zol::code
