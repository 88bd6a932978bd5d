// The decoded form of a block, as the decoder makes it and the runner reads it: per expression of the
// block a node (what the expression is, where its words live, what its operators and arguments are), with
// the call sites and operator sites whose words each run checks against what they held when decoded.
// Internal to interpreter/code/: the rest of the interpreter knows code.h only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "code.h"
#include "interpreter/eval_internal.h"
#include "runtime/datatypes/context.h"

namespace zol::code {

extern CodeStats g_code_stats;
// Decoded forms dropped so far, counted from 1: what was looked up while it stays the same is still good.
extern uint64_t g_drops;

constexpr uint32_t UNKNOWN = 0xFFFFFFFF;  // an expression whose end the decoder cannot tell

// Where the value of a word of the block lives.
enum RefKind : uint8_t {
    REF_LOCAL,   // a cell of the running call of the block's function: the code's context
    REF_GLOBAL,  // a slot of the global context
    REF_LIBRARY, // a slot of the library object (g_library_context): its writes count as global ones, so a
                 // word read or called there is checked as a global one; never a set-word's or a loop's
    REF_OTHER,   // anywhere else: looked up through the word's cell each time
    REF_NONE,    // no word there (Node::term_ref of an expression with no word after it)
};

// What an expression's primary value is: the rows of kinds.def.
enum Kind : uint8_t {
#define ZOL_KIND(name, operands, handler) name,
#include "kinds.def"
#undef ZOL_KIND
    KIND_COUNT
};

// What a kind's node fields hold (kinds.def).
enum KindOperands : uint8_t { KO_AT, KO_WORD, KO_PAREN, KO_PATH, KO_CALL, KO_NATIVE };
constexpr KindOperands KIND_OPERANDS[KIND_COUNT] = {
#define ZOL_KIND(name, operands, handler) KO_##operands,
#include "kinds.def"
#undef ZOL_KIND
};

// A call of a word holding a function, answered by one of the call rows (K_CALL to K_EMPTY_Q).
constexpr bool is_call(Kind k) { return k >= K_CALL && k <= K_EMPTY_Q; }
// A call answered in place in its common case (eval_intrinsic).
constexpr bool is_intrinsic(Kind k) { return k >= K_PICK && k <= K_SELECT_CASE; }
// A path whose word holds a function, the rest naming refinements.
constexpr bool is_path_call(Kind k) { return k >= K_SELECT_CASE && k <= K_PUT_CASE; }
// A call of a word whose arguments are all simple: run without a frame until its function is entered.
constexpr bool has_simple_args(Kind k) { return k >= K_CALL_FUNCTION && k <= K_EMPTY_Q; }
// A call of an interpreted function! whose arguments are all simple (exec_call).
constexpr bool is_function_call(Kind k) { return k == K_CALL_FUNCTION || k == K_CALL_BINARY; }
constexpr bool is_branch(Kind k) { return k == K_IF || k == K_UNLESS || k == K_EITHER; }
// Whether runs of the kind check the function its word held (a CallInfo of its own).
constexpr bool checks_call_word(Kind k) { return KIND_OPERANDS[k] >= KO_CALL; }
static_assert(checks_call_word(K_CALL) && !checks_call_word(Kind(K_CALL - 1)), "calls come last: see kinds.def");
static_assert(K_UNLESS == K_IF + 1 && K_EITHER == K_IF + 2, "the branch natives are one range");
static_assert(K_SELECT_CASE == K_EMPTY_Q + 1 && K_PATH_CALL == K_SELECT_CASE + 1 && K_PUT_CASE == K_PATH_CALL_ENTRY + 1,
              "the path call answered in place is both an intrinsic and a path call: between the two ranges");

// Where a simple operand is read: a literal's cell, a word's value, a paren (its Code::parens entry), or a
// call of a built-in that can be answered in place (its node).
enum Operand : uint8_t {
    OPERAND_LITERAL,
    OPERAND_LOCAL,
    OPERAND_GLOBAL,
    OPERAND_OTHER,
    OPERAND_PAREN,
    OPERAND_CALL,
    OPERAND_PATH,  // a path of a word and integer selections (its node), read in place from blocks
    OPERAND_NONE,
    OPERAND_INT,   // a binary node's right operand that is an integer literal: its value is kept as right_at
};

// The code number of the routine empty-data? (0 while none is registered).
uint32_t empty_data_code();

// How a whole expression (its primary value and operators) is computed, one way each, ordered so that the
// simple ones (a literal, word, paren, path or call answered in place, then arithmetic and comparison
// operators over such, computed without running code) come last.
enum Shape : uint8_t {
    SHAPE_GENERAL,  // run: its primary, then its operators; an assignment may try to compute it in place
    SHAPE_RUN,      // run; an assignment need not try (an operand no literal, word or paren, or an operator
                    // computing nothing in place: `x: x + length? s`)
    SHAPE_CALL_RIGHT,  // run as SHAPE_RUN: one arithmetic operator whose right operand is a call of a function!
                       // (K_CALL_FUNCTION, K_CALL_BINARY), no word after it (`(fib k - 1) + fib k - 2`): the call
                       // goes straight to its runner
    SHAPE_SIMPLE_PATH,  // simple, an operand a path: computed by operand alone, which reads it once (trying the
                        // integer way first would read it again when it selects no integer: `fields/3 = "x"`)
    SHAPE_SIMPLE_GENERAL,  // simple, an operand the integer way cannot read (a call answered in place, a word
                           // of another context): the general way at once (`1 + any [...]`)
    SHAPE_SIMPLE,   // simple: over integers the integer way first (its IntProgram, if any), else the general way
    SHAPE_BINARY,   // simple: one slot word, one operator, a slot word or literal, no word after it (arith,
                    // right_operand and right_at copied from its site)
};

// One expression: its primary value (what eval_next reads without look-ahead), then its operators.
// Node, OpSite and CallInfo are padded to a power of two: the runner indexes them on every step, and a shift
// is cheaper than the multiplication an odd size needs.
struct alignas(64) Node {
    Kind kind;
    RefKind ref;       // the word at pos (word, set-word, call): where its value lives
    RefKind term_ref;  // the word at end, which may have become an operator since (REF_NONE: no word there)
    Shape shape;       // how the whole expression is computed (see Shape)
    bool global_guards;  // every word its runs check (call word, operator words, term word) is global
    // Every such word global but the term word, a local: stamped in checked with LOCAL_TERM_STAMP, the local
    // read on each run (an argument followed by another in a function's body: `split-text series dlm`)
    bool local_term;
    Arith arith;       // SHAPE_BINARY: its operator and right operand, copied from its site
    Operand right_operand;
    Operand operand;   // a literal or word primary: where it is read
    uint32_t operand_at;
    uint32_t index;    // slot of the word at pos (a paren: its Code::parens entry as a primary value)
    uint32_t pos;
    uint32_t primary_end;  // position after the primary value
    uint32_t end;          // position after the operators
    union {
        uint32_t term_index;
        uint32_t right_at;  // binary nodes (which have no term word): the right operand's slot or position (or
                            // value: OPERAND_INT)
    };
    uint32_t ops, nops;            // operator sites, in Code::ops
    uint32_t children, nchildren;  // argument or value expressions, in Code::nodes
    uint32_t site;                 // call site, in Code::sites (a path's PathInfo; a simple expression of
                                   // literals, words and parens: its IntProgram + 1, or 0)
    mutable uint64_t checked;      // the global version at which those words were last found as decoded

    bool simple() const { return shape >= SHAPE_SIMPLE_PATH; }
    // Computed by running code whatever its words hold: an assignment need not try it in place.
    bool runs() const { return shape == SHAPE_RUN || shape == SHAPE_CALL_RIGHT; }
    // A word after the expression, which its runs check has not become an operator.
    bool has_term() const { return term_ref != REF_NONE; }
    // Its primary value is the whole expression: no operator, and no word after it that may become one.
    bool alone() const { return nops == 0 && term_ref == REF_NONE; }
};

struct alignas(64) OpSite {
    Cell value;  // the op! the word held
    uint32_t pos;
    RefKind ref;
    Arith arith;
    Operand right_operand;  // the right operand when it is a literal or a word
    uint32_t index;
    uint32_t right;  // the right operand's node
    uint32_t right_at;  // its slot (a word's), or its position
    uint64_t left_types;  // what the op's first parameter takes (bit t: datatype id t): checked before a right
                          // operand that runs code is evaluated, as the op's call checks it first
};

enum Callee : uint8_t {
    CALLEE_ENTRY,     // a native or an action: its entry
    CALLEE_FUNCTION,  // an interpreted function! body
    CALLEE_INVOKE,    // a function! marked to trace, or with compiled code, or a routine: interp_invoke
    CALLEE_QUIET,     // a function! marked not to trace (the base library's): its body, tracing held off
};

struct Code;

struct alignas(128) CallInfo {
    Cell value;  // the function value the word held
    Cell name;   // the word, as it stood
    uint32_t symbol, word_context;  // the frame's name: the word's
    uint32_t frame_header;  // the header of the call's frame: its kind and the symbol
    Callee callee;
    int8_t taken[2];      // a branch native: the block it takes on a false and on a true condition (-1: none)
    uint32_t leading;     // evaluated arguments before the first refinement
    uint32_t types;       // their accepted datatypes, in Code::types
    uint32_t fill, nfill;  // what follows them in a function's frame (refinements off, locals), in Code::fills
    uint32_t loop_word;   // repeat: where its word's value lives
    RefKind loop_ref;
    Cell* context;        // functions: their context's own cell (a context record never moves)
    Cell body;            // functions: the body
    // The decoded forms a run looked up last (a function's body; a branch native's two blocks), good while
    // no decoded form anywhere has been dropped since (g_drops then), as a form stays till it is dropped.
    mutable uint64_t found_drops;
    mutable Code* found[2];
    uint32_t path;  // a path call: its PathInfo
};

// A path of the code (a selection, a set-path or a call with refinements). Its cells live in another series
// than the block's, which a change to the block does not reach: each run compares them with the copy kept
// here, and a path that differs is evaluated plainly.
struct PathInfo {
    uint32_t cells, count;  // the path's cells from its head, in Code::path_cells
    uint32_t refinements, nrefinements;  // a call: the refinements it names, in path order, in Code::refinements
    uint32_t params;  // a call of a function!: its cells of arguments and refinements after the leading ones
    // A call of a native or action: where its refinements' positions start in Code::path_refs, MAX_REFINEMENTS
    // of them, as the entry reads them (the first argument of each refinement named, -1 for the others)
    uint32_t refs;
};

// A refinement a path call names: its entry in the argument cache, its place among the native's refinements,
// and how many arguments follow it.
struct Refinement {
    uint32_t param;
    uint32_t ordinal;
    uint32_t args;
};

// A simple expression over integers (Node::simple(), operands of literals, local and global words and parens
// of such) as a program of the runner's integer machine (run.h: run_program): its operands' places and its
// operators' codes in a row, each paren's expression inlined where its value is needed. It computes what the
// nodes give when every operand is an integer and nothing leaves 32 bits, as eval_simple_int does, without
// walking them. Good while its words hold what they held (g_global_version, its words all global) and the
// parens inlined keep their forms (g_drops): the stamps say when that was last found so.
struct IntOp {
    uint8_t code;  // one of the IC_ codes below
    int32_t arg;   // a literal's value, or a word's slot
};
// Where an operand of the integer machine is: a literal, a local or global slot, or (for an operator's right
// operand) the accumulator, its left operand then being the value saved last.
constexpr uint32_t IK_LITERAL = 0, IK_LOCAL = 1, IK_GLOBAL = 2, IK_STACK = 3;
// The machine's codes: an operator (IC_OPERATOR + its Arith * 4 + the right operand's IntKind) into the
// accumulator; the first operand of an expression (IC_LOAD + kind), or of a paren's expression on the right
// of an operator (IC_PUSH + kind, which saves the accumulator first); the end.
constexpr uint32_t IC_OPERATOR = 0, IC_LOAD = A_NONE * 4, IC_PUSH = IC_LOAD + 4, IC_END = IC_PUSH + 4;
constexpr uint32_t INT_STACK = 8;  // parens nested on the right of operators, at most
constexpr uint32_t MAX_INLINED_PARENS = 16;  // parens one program inlines, at most
struct IntProgram {
    uint32_t ops, nops;        // in Code::int_ops
    uint32_t parens, nparens;  // the parens inlined, outermost first, in Code::int_parens
    mutable uint64_t version = 0, drops = 0;
};
// A paren whose expression a program inlined: where it stands (in the code's block, or in the paren inlined
// before it whose index is outer), and the form it was inlined from.
struct InlinedParen {
    uint32_t outer;  // UNKNOWN: the code's own block
    uint32_t pos;
    uint64_t serial;
};

// A paren of the code read as a simple operand, or run where it stands as the primary value of an
// expression (run), with the decoded form it had when last looked up: good while no decoded form anywhere
// has been dropped since, for its buffer and form stay the same till then.
struct ParenOperand {
    uint32_t pos;
    bool run = false;    // an expression's primary value: any form that reads the code's locals or none
    uint64_t drops = 0;  // g_drops when looked up (0: not yet)
    Code* code = nullptr;
};
static_assert(sizeof(Node) == 64 && sizeof(OpSite) == 64 && sizeof(CallInfo) == 128);

// Whether the one argument of a direct call (K_CALL_BINARY), or a branch native's condition (its node arg), is
// a binary expression of global words only (`fib k - 1`, `either k < 2`): the call's checks then cover its
// words too, and it is computed in a register.
inline bool binary_arg(const Node& n, const Node& arg) {
    return (n.kind == K_CALL_BINARY || is_branch(n.kind)) && n.nchildren == 1 && n.global_guards &&
           arg.shape == SHAPE_BINARY && arg.global_guards;
}

// An array of a decoded form: its elements lie in the form's own allocation, sized when it was decoded.
template <class T>
struct Span {
    T* first = nullptr;
    uint32_t count = 0;
    T* data() const { return first; }
    uint32_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](size_t i) const { return first[i]; }
    T* begin() const { return first; }
    T* end() const { return first + count; }
};

enum : uint8_t { LEAF_NONE, LEAF_LITERAL, LEAF_LOCAL };

struct Code {
    TypeId type = TYPE_BLOCK;  // block! or paren!
    uint32_t node = 0;     // the block's buffer
    uint32_t start = 0;    // the head index decoded from
    uint32_t end = 0;      // the tail, when decoded
    uint32_t context = 0;  // the stack context whose words are read as REF_LOCAL, 0 for none
    bool valid = true;
    uint32_t bytes = 0;    // what the form takes, counted toward the collector's trigger
    uint8_t shift = 0;     // from the start of its allocation to the form (aligned by hand: decode.cpp)
    uint32_t slot = 0;     // its place among the forms attached to blocks (decode.cpp)
    uint64_t serial = 0;   // counts the forms made: no two forms share it
    uint32_t readers = 0;  // runs reading it with its block not made current (reduce): see may_be_running
    uint32_t idle = 0;     // collections since it was last run or looked up (see sweep_code)
    const Cell* buffer = nullptr;  // the block's cells: they stay where they are until the form is dropped
    bool single = false;   // one literal or word, read without a step
    // single: read straight from a literal of the block at leaf_at (LEAF_LITERAL) or the running call's cell
    // leaf_at (LEAF_LOCAL); LEAF_NONE for a word of another kind, or when not single.
    uint8_t leaf = LEAF_NONE;
    uint32_t leaf_at = 0;
    bool simple_single = false;  // one simple expression (see Shape)
    const Node* only = nullptr;  // the expression of a block of one, else null
    bool call_only = false;      // that expression is one call and nothing after it (`(fib k - 1)`)
    bool paren_call_op = false;  // that expression is a paren, then one arithmetic operator whose right
                                 // operand is a direct call, and nothing after it (`(fib k - 1) + fib k - 2`)
    const Node* branch = nullptr;  // that expression when it is a branch native (either, if, unless)
    const CallInfo* branch_site = nullptr;  // with branch: its site, read by every call of a body that is one
    const CallInfo* binary_branch = nullptr;  // that branch's site when its condition is binary (binary_arg)
    const Node* condition = nullptr;          // with binary_branch: that condition
    // With branch: the types its native takes for the condition, held here so that a call answering the body
    // in line tests an integer's or logic value's type without going through the site to Code::types.
    uint64_t condition_types = 0;
    const Cell* branches = nullptr;           // with branch: its first block, in the buffer
    // The arrays, in the one allocation that holds the form (see decode.cpp).
    Span<Node> nodes;
    Span<uint32_t> tops;  // the block's expressions in order
    Span<OpSite> ops;
    Span<CallInfo> sites;
    Span<uint64_t> types;
    Span<Cell> fills;
    Span<ParenOperand> parens;
    Span<PathInfo> paths;
    Span<Cell> path_cells;
    // Beside each of path_cells, the slot its word selected in the object a run last walked through, tried
    // first in the next one: the walk selects from a copy of the cell, whose binding is lost after it.
    Span<uint32_t> path_slots;
    Span<Refinement> refinements;
    Span<int32_t> path_refs;
    Span<IntProgram> programs;
    Span<IntOp> int_ops;
    Span<InlinedParen> int_parens;
    Span<Cell> held;  // every value the checks compare with: kept alive so that no other value can take its
                      // nodes and pass for it
#if defined(ZOL_ASSERTS)
    std::vector<Cell> cells;  // the block as decoded: a change that did not drop the form is caught here
    mutable uint32_t window_at = 0;  // where the next check's window of the rest of the block starts
#endif
};

#if defined(ZOL_ASSERTS)
// Cells the checks compare beyond those of the expression about to run, so that a check costs the same
// whatever the block's length while a change anywhere is still found within length / 16 checks.
constexpr uint32_t UNCHANGED_WINDOW = 16;
#endif

// Whether the block still holds the cells it was decoded from (line break markers aside): its length, the
// cells from `from` to `to` (those of the expression about to run, and the cell after it) and a window of the
// others that moves on with every check. Every change to a block must drop its decoded form; the checked
// builds verify that none was missed without making a run of a long block quadratic.
[[maybe_unused]] inline bool unchanged(const Code* c, uint32_t from, uint32_t to) {
#if defined(ZOL_ASSERTS)
    Series* s = node_series(c->node);
    if (s->cell_count() != c->end) return false;
    auto same = [&](uint32_t i) {
        const Cell* a = s->cells() + i;
        const Cell& b = c->cells[i - c->start];
        g_code_stats.checked_cells++;
        return !(((a->header ^ b.header) & ~HDR_NEW_LINE) || a->w1 != b.w1 || a->w2 != b.w2 || a->w3 != b.w3);
    };
    for (uint32_t i = std::max(from, c->start); i < to && i < c->end; i++) {
        if (!same(i)) return false;
    }
    uint32_t length = c->end - c->start;
    for (uint32_t k = 0; k < UNCHANGED_WINDOW && k < length; k++) {
        if (!same(c->start + c->window_at)) return false;
        c->window_at = c->window_at + 1 < length ? c->window_at + 1 : 0;
    }
#else
    (void)c;
    (void)from;
    (void)to;
#endif
    return true;
}
// The whole block as one expression.
[[maybe_unused]] inline bool unchanged(const Code* c) { return unchanged(c, c->start, c->end); }

inline Code* code_of(const Series* s) { return static_cast<Code*>(s->code); }

// A run or look-up of a form: it is in use. Looked-up forms kept in call sites are looked up again after
// each collection (it counts as a drop), so the runs that go through those need not say so each time.
inline Code* used(Code* c) {
    c->idle = 0;
    return c;
}

// The cells of a form's block, for a run starting now (the form is its block's current one).
inline const Cell* code_cells(const Code* c) {
    ZOL_ASSERT(c->valid && c->buffer == node_series(c->node)->cells());
    return c->buffer;
}

// The same function value: what a word held when decoded and holds now (a line break marker aside).
inline bool same_value(const Cell* a, const Cell* b) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a, 8);
    std::memcpy(&a1, &a->w2, 8);
    std::memcpy(&b0, b, 8);
    std::memcpy(&b1, &b->w2, 8);
    return (((a0 ^ b0) & ~uint64_t(HDR_NEW_LINE)) | (a1 ^ b1)) == 0;
}

inline bool is_function_type(uint32_t t) { return (FUNCTION_VALUE >> t) & 1; }

// The value slot of the stack context's running call, or null when it is not running.
inline Cell* running_locals(uint32_t context) {
    uint32_t values = context_cell(context)->w2;
    return values ? stack_cell(values) : nullptr;
}


// Decodes a block (its cells from the head of the cell given) into a new form attached to its buffer.
Code* decode(const Cell* block);
// Gives back a form that no run reads any more.
void free_code(Code* c);
// The form to run a block through now: its decoded form, made now when its runs say it is time; null when
// it is to be evaluated plainly this time.
Code* form_to_run(const Cell* block);

// Whether a run of the form may be in progress: every run makes its block the current one (or counts
// itself a reader), so the blocks being evaluated tell.
bool may_be_running(const Code* c);

}  // namespace zol::code
