// What the evaluator's two units share: eval.cpp, which walks blocks cell by cell, and code/, which runs
// the decoded forms of blocks and falls back on eval.cpp wherever a decoded assumption no longer holds.
// Natives and datatypes use eval.h, never this.
#pragma once
#include <cstdint>

#include "eval.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/money.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace zol {

// --- the argument cache: one entry per argument and refinement of a spec, in spec order (so an entry's
// position is its word's index in a function's context), built once per function value.

enum ParamKind : uint8_t { PARAM_NORMAL = 0, PARAM_GET = 1, PARAM_LITERAL = 2, PARAM_REFINEMENT = 3 };

struct Param {
    uint8_t kind;
    uint8_t reserved;
    uint16_t ordinal;  // refinements: their position among the refinements, from 0
    uint32_t symbol;
    uint64_t types;  // bit t: datatype id t is accepted
};

struct ArgCache {
    uint32_t count;        // entries
    uint32_t locals;       // local slots after them (the /local refinement and its words), 0 when none
    uint32_t refinements;  // refinement entries
    uint32_t leading;      // evaluated arguments before the first refinement, when all before it are such; else
                           // NOT_SIMPLE (a call from code without refinements then takes the general path)
};
constexpr uint32_t NOT_SIMPLE = 0xFFFFFFFF;
static_assert(sizeof(Param) == 16 && sizeof(ArgCache) == 16);

constexpr uint32_t MAX_REFINEMENTS = 32;
extern const int32_t NO_REFINEMENTS[MAX_REFINEMENTS];  // every refinement absent

// The function's argument cache, built on first need (which allocates). The function cell must be rooted.
// A function's spec that no longer names its context's words (changed before the first call) raises
// bad-func-def; arg_cache_if_sound answers null for it instead.
const ArgCache* arg_cache(const Cell* fn);
const ArgCache* arg_cache_if_sound(const Cell* fn);
inline const Param* params_of(const ArgCache* c) { return reinterpret_cast<const Param*>(c + 1); }
inline bool accepts(const Param& p, uint32_t type) { return (p.types >> type) & 1; }
Cell param_word(const Param& p);
[[noreturn]] void expect_arg(const Cell* name, const Cell* value, const Param& p);
// The word a call is named by: the given word, or <anon> when the name is no word.
const Cell* call_name(const Cell* name);

// Calls a native's or action's entry. Code called back from inside it (change handlers, comparators) turns a
// pending exit into PendingUnwind: it stops here and stays a pending code, which every caller tests.
inline void call_entry(uint32_t type, uint32_t index, const int32_t* refs) {
    try {
        if (type == TYPE_NATIVE) {
            g_natives[index - 1](refs);
        } else {
            g_action_entries[index](refs);
        }
    } catch (const PendingUnwind&) {
    }
}

// Evaluates one argument of the kind the parameter says; returns the position after it.
uint32_t fetch_one(const Param& p, const Cell* block, uint32_t position, uint32_t end, bool infix_right, uint32_t mode,
                   const Cell* name);

// --- what evaluates to itself

constexpr uint64_t type_bit(uint32_t t) { return uint64_t(1) << t; }
// Datatypes whose values do not evaluate to themselves.
constexpr uint64_t NOT_INERT = type_bit(TYPE_WORD) | type_bit(TYPE_SET_WORD) | type_bit(TYPE_GET_WORD) |
                               type_bit(TYPE_LIT_WORD) | type_bit(TYPE_PATH) | type_bit(TYPE_SET_PATH) |
                               type_bit(TYPE_GET_PATH) | type_bit(TYPE_LIT_PATH) | type_bit(TYPE_PAREN) |
                               type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) | type_bit(TYPE_FUNCTION) |
                               type_bit(TYPE_ROUTINE) | type_bit(TYPE_OP) | type_bit(TYPE_ISSUE);
// Values a word may hold and be evaluated to at once.
constexpr uint64_t NOT_PLAIN_VALUE = type_bit(TYPE_UNSET) | type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) |
                                     type_bit(TYPE_FUNCTION) | type_bit(TYPE_ROUTINE) | type_bit(TYPE_OP);
constexpr uint64_t FUNCTION_VALUE = type_bit(TYPE_NATIVE) | type_bit(TYPE_ACTION) | type_bit(TYPE_FUNCTION) |
                                    type_bit(TYPE_ROUTINE) | type_bit(TYPE_OP);
inline bool is_inert(uint32_t type) { return !((NOT_INERT >> type) & 1); }
inline bool is_plain_value(uint32_t type) { return !((NOT_PLAIN_VALUE >> type) & 1); }

// --- arithmetic and comparison computed in place, by the evaluator's fast path and the decoded forms alike

// One code for each operator entry computed in place; A_NONE for every other operator. The three of +, -
// and * come first: they alone are computed over two floats too.
enum Arith : uint8_t { A_ADD, A_SUB, A_MUL, A_DIV, A_REM, A_EQ, A_NE, A_SEQ, A_LT, A_GT, A_LE, A_GE, A_NONE };

// The code of an op! by the entry it wraps (users may rebind the operator words).
[[gnu::always_inline]] inline Arith arith_of(const Cell* op) {
    uint32_t source = op_source_type(op);
    if (source == TYPE_ACTION) {
        switch (op->w1) {
            case ACT_ADD: return A_ADD;
            case ACT_SUBTRACT: return A_SUB;
            case ACT_MULTIPLY: return A_MUL;
            case ACT_DIVIDE: return A_DIV;
            case ACT_REMAINDER: return A_REM;
            default: return A_NONE;
        }
    }
    if (source != TYPE_NATIVE) return A_NONE;
    switch (op->w1) {
        case NAT_EQUAL_Q: return A_EQ;
        case NAT_NOT_EQUAL_Q: return A_NE;
        case NAT_STRICT_EQUAL_Q: return A_SEQ;
        case NAT_LESSER_Q: return A_LT;
        case NAT_GREATER_Q: return A_GT;
        case NAT_LESSER_OR_EQUAL_Q: return A_LE;
        case NAT_GREATER_OR_EQUAL_Q: return A_GE;
        default: return A_NONE;
    }
}

// What an operator gives for two 32-bit integers: an integer! (in *z), a logic! (*z 0 or 1), a float! that
// wide_arith computes (a result beyond 32 bits, an inexact division), or nothing it can give here (division
// by zero and the like, which the action raises or answers).
enum IntResult : uint8_t { INT_VALUE, INT_LOGIC, INT_WIDE, INT_REFUSED };

// The one routine of integer arithmetic and comparison: every fast path computes x op y through it.
// Adding, subtracting and less-than lead the calls and loops that are run most: tested before the others'
// table of cases, which costs more than a comparison or two.
[[gnu::always_inline]] inline IntResult int_arith(Arith a, int32_t x, int32_t y, int32_t* z) {
    if (a == A_SUB) return __builtin_sub_overflow(x, y, z) ? INT_WIDE : INT_VALUE;
    if (a == A_ADD) return __builtin_add_overflow(x, y, z) ? INT_WIDE : INT_VALUE;
    if (a == A_LT) {
        *z = x < y;
        return INT_LOGIC;
    }
    switch (a) {
        case A_ADD: return __builtin_add_overflow(x, y, z) ? INT_WIDE : INT_VALUE;
        case A_SUB: return __builtin_sub_overflow(x, y, z) ? INT_WIDE : INT_VALUE;
        case A_MUL: return __builtin_mul_overflow(x, y, z) ? INT_WIDE : INT_VALUE;
        case A_DIV:
            if (y == 0 || (x == INT32_MIN && y == -1)) return INT_REFUSED;
            if (x % y != 0) return INT_WIDE;
            *z = x / y;
            return INT_VALUE;
        case A_REM:
            if (y == 0 || (x == INT32_MIN && y == -1)) return INT_REFUSED;
            *z = x % y;
            return INT_VALUE;
        case A_EQ:
        case A_SEQ: *z = x == y; return INT_LOGIC;
        case A_NE: *z = x != y; return INT_LOGIC;
        case A_LT: *z = x < y; return INT_LOGIC;
        case A_GT: *z = x > y; return INT_LOGIC;
        case A_LE: *z = x <= y; return INT_LOGIC;
        case A_GE: *z = x >= y; return INT_LOGIC;
        default: return INT_REFUSED;
    }
}

// The exact float an integer operation gives when its answer is no integer! (INT_WIDE).
inline double wide_arith(Arith a, int32_t x, int32_t y) {
    double u = x, v = y;
    switch (a) {
        case A_ADD: return u + v;
        case A_SUB: return u - v;
        case A_MUL: return u * v;
        default: return u / v;
    }
}

// left op right into left when both are integers (or, for +, - and *, both floats), as the actions would
// compute it. False when it cannot, also for what raises an error (the action then raises it). Whole: an
// integer or logic result is written as one store, for a caller whose result is copied whole at once.
template <bool whole = false>
[[gnu::always_inline]] inline bool arith_cells(Arith a, Cell* left, const Cell* right) {
    uint32_t lt = cell_type(left), rt = cell_type(right);
    if (lt == TYPE_INTEGER && rt == TYPE_INTEGER) {
        int32_t x = int32_t(left->w2), y = int32_t(right->w2), z;
        switch (int_arith(a, x, y, &z)) {
            case INT_VALUE: whole ? set_integer_whole(left, z) : set_integer(left, z); return true;
            case INT_LOGIC: whole ? set_logic_whole(left, z != 0) : set_logic(left, z != 0); return true;
            case INT_WIDE: set_float(left, wide_arith(a, x, y)); return true;
            case INT_REFUSED: return false;
        }
    }
    if (lt == TYPE_FLOAT && rt == TYPE_FLOAT && a <= A_MUL) {
        double x = cell_float(left), y = cell_float(right);
        set_float(left, a == A_ADD ? x + y : a == A_SUB ? x - y : x * y);
        return true;
    }
    // Sums of money, as a report totals its amounts: no call to the action either.
    if (lt == TYPE_MONEY && rt == TYPE_MONEY && a <= A_SUB) return money_add_cells(left, right, a == A_SUB);
    return false;
}

// Pops a call's frame and leaves the result as the caller wants it.
inline void pop_call(bool push) {
    if (push) {
        unwind_frame();
    } else {
        unwind_frame_return();
        stack_keep_result();
    }
}

// Calls an operator over a native or action whose two operands are already evaluated, at operands and the
// cell after it; the result replaces the left operand.
void call_operator(const Cell* op_value, Cell* operands, const Cell* name, bool push);
// Whether an operator's first parameter takes the left operand: its call checks that before it evaluates
// the right operand, so a way that evaluates the right one first asks this before (may build the cache).
bool left_accepted(const Cell* op, const Cell* left);

// --- running blocks

// Restores a function context's values word (the argument base of the running call) on every way out.
class ValuesGuard {
public:
    ValuesGuard(uint32_t context, uint32_t values) : context_(context), saved_(context_cell(context)->w2) {
        context_cell_to_write(context)->w2 = values;
    }
    ~ValuesGuard() { context_cell_to_write(context_)->w2 = saved_; }
    ValuesGuard(const ValuesGuard&) = delete;
    ValuesGuard& operator=(const ValuesGuard&) = delete;

private:
    uint32_t context_;
    uint32_t saved_;
};

// What the caller of a BlockScope has checked already: nothing, the machine stack at this depth, or that too
// and the room for the block.
enum class Checked : uint8_t { nothing, machine_stack, all };

// A block being evaluated without a frame of its own: it becomes the current block for the life of the
// scope. Such blocks still count against the frame stack's capacity, so that runaway nesting of blocks and
// parens ends in stack-overflow as soon as it would with frames.
// Levels 2: the block is a branch that decoded code runs for a function's body without running the body
// itself, and the body is written under it, a level of its own as the plain evaluator's body is, so that both
// engines reach stack-overflow at the same depth, for one change of the depth.
template <uint32_t levels = 1>
class BlockScope {
public:
    explicit BlockScope(const Cell* block) : BlockScope(block, Checked::nothing) {}
    BlockScope(const Cell* block, Checked checked, const Cell* body = nullptr) {
        static_assert(levels == 1 || levels == 2);
        ZOL_ASSERT((levels == 2) == (body != nullptr));
        if (checked != Checked::all && g_frames.top + g_block_depth + (levels - 1) >= g_frames.end) {
            stack_overflow(g_args.top);
        }
        if (checked == Checked::nothing) stack_check_native();
        if constexpr (levels == 2) {
            Cell* at = &g_blocks[g_block_depth += 2];
            at[-1] = *body;
            at[0] = *block;
        } else {
            g_blocks[++g_block_depth] = *block;
        }
    }
    ~BlockScope() { g_block_depth -= levels; }
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;
};

// The plain evaluator's parts that decoded code falls back on.
// The infix operators from position on, the left operand standing at start_top (eval_next's loop).
uint32_t eval_infix(const Cell* block, uint32_t position, uint32_t end, Cell* start_top, bool push);
// The expressions of the current block from position to end, each pushed at result, the last one left
// there (eval_block's loop).
void eval_block_from(uint32_t position, uint32_t end, Cell* result);
// Runs an interpreted function's body in the call frame on top, whose argument cells the function's context
// points at meanwhile; return and exit stop here.
void run_plain_body(const Cell* fn, const Cell* name);

}  // namespace zol
