// The runner: evaluates a decoded form exactly as eval.cpp would evaluate its cells, checking on the way
// that what was decoded still holds and handing over to eval.cpp where it does not.
//
// The runner keeps the plain evaluator's stack discipline step for step: every expression pushes one cell,
// calls push the function's copy, name their frame and leave their result where the copy stood, and the
// control natives it runs in place push the frames the natives would (named by the native, then the loop
// frame), so errors, exits and the collector see the same stacks.
#include "run.h"

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/values/routines.h"
#include "interpreter/interrupt.h"
#include "interpreter/trace.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"

namespace zol::code {

const Cell* read_other(const Cell* c) {
    if (cell_is(c, TYPE_PATH) || cell_is(c, TYPE_SET_PATH)) {
        const Series* s = cell_series(c);
        uint32_t head = series_index(c);
        if (head >= s->cell_count() || !cell_is(s->cells() + head, TYPE_WORD)) return nullptr;
        c = s->cells() + head;
    }
    return word_slot_to_read(c);
}


// Whether the words a run of the node depends on hold what they held when it was decoded: its call or
// control word the function, each operator word its op!, and the word after it no op!.
bool guards_hold(const Run& r, const Node& n) {
    if (checks_call_word(n.kind)) {
        const Cell* v = read(r, n.ref, n.index, n.pos);
        const CallInfo& site = r.code->sites[n.site];
        if (!v || !same_value(v, &site.value)) return false;
        if (n.nchildren == 1) {
            const Node& arg = r.code->nodes.data()[n.children];
            if (binary_arg(n, arg) && !guards_hold(r, arg)) return false;
        }
    }
    const OpSite* op = r.code->ops.data() + n.ops;
    for (const OpSite* last = op + n.nops; op < last; op++) {
        const Cell* v = read(r, op->ref, op->index, op->pos);
        if (!v || !same_value(v, &op->value)) return false;
    }
    if (n.has_term()) {
        const Cell* t = read(r, n.term_ref, n.term_index, n.end);
        if (t && cell_is(t, TYPE_OP)) return false;
    }
    return true;
}

// A node whose words are global but its term word, a local, is stamped with LOCAL_TERM_STAMP beside the
// version: its global words hold while that stays, and the local is read on each run (it differs from call
// to call). holds() compares the plain version alone, so its common way costs nothing more.
[[gnu::noinline]] bool guards_hold_now(const Run& r, const Node& n) {
    if (n.checked == (g_global_version | LOCAL_TERM_STAMP)) return !cell_is(r.locals + n.term_index, TYPE_OP);
    if (!guards_hold(r, n)) return false;
    if (n.global_guards) {
        n.checked = g_global_version;
    } else if (n.local_term) {
        n.checked = g_global_version | LOCAL_TERM_STAMP;
    }
    return true;
}

// Whether an expression's IntProgram still computes it: its words hold what they held and each paren it
// inlined keeps the form it was inlined from (and that form's words theirs). Stamps the program when so.
[[gnu::noinline]] bool program_holds(const Run& r, const Node& n, const IntProgram& p) {
    if (!guards_hold(r, n)) return false;
    const InlinedParen* inlined = r.code->int_parens.data() + p.parens;
    const Code* found[MAX_INLINED_PARENS];
    for (uint32_t i = 0; i < p.nparens; i++) {
        const InlinedParen& ip = inlined[i];
        const Cell* paren = (ip.outer == UNKNOWN ? r.cells : code_cells(found[ip.outer - p.parens])) + ip.pos;
        const Code* c = cell_is(paren, TYPE_PAREN) ? code_of(cell_series(paren)) : nullptr;
        if (!c || c->serial != ip.serial || !guards_hold(Run{const_cast<Code*>(c), code_cells(c), r.locals}, *c->only)) return false;
        found[i] = c;
    }
    p.version = g_global_version;
    p.drops = g_drops;
    return true;
}

// The integer machine. Threaded: each handler jumps straight to the next code's, so that each has a jump of
// its own for the processor to predict.
template <bool counted>
[[gnu::noinline]] bool int_machine(const Run& r, const IntProgram& p, int32_t* out, bool* logic, CountedAssignment* loop) {
    static_assert(A_ADD == 0 && A_SUB == 1 && A_MUL == 2 && A_DIV == 3 && A_REM == 4 && A_EQ == 5 && A_NE == 6 &&
                  A_SEQ == 7 && A_LT == 8 && A_GT == 9 && A_LE == 10 && A_GE == 11 && IC_LOAD == 48 && IC_END == 56);
    const IntOp* first = r.code->int_ops.data() + p.ops;
    const IntOp* op = first;
    const Cell* locals = r.locals;
    const Cell* globals = global_cells();
    int32_t acc = 0, y = 0, saved[INT_STACK];
    uint32_t sp = 0;
#define ZOL_INT_HANDLERS(a) &&a##_literal, &&a##_local, &&a##_global, &&a##_stack
    static const void* const handlers[IC_END + 1] = {
        ZOL_INT_HANDLERS(add), ZOL_INT_HANDLERS(sub), ZOL_INT_HANDLERS(mul), ZOL_INT_HANDLERS(div),
        ZOL_INT_HANDLERS(rem), ZOL_INT_HANDLERS(eq),  ZOL_INT_HANDLERS(ne),  ZOL_INT_HANDLERS(seq),
        ZOL_INT_HANDLERS(lt),  ZOL_INT_HANDLERS(gt),  ZOL_INT_HANDLERS(le),  ZOL_INT_HANDLERS(ge),
        &&load_literal, &&load_local, &&load_global, &&end,  // IC_LOAD + kind (nothing loads from the stack)
        &&push_literal, &&push_local, &&push_global, &&end,  // IC_PUSH + kind
        &&end,                                               // IC_END
    };
#undef ZOL_INT_HANDLERS
    // Counted: where the assignment and the counter store, found once (no slot moves while nothing
    // allocates), and the run at hand, kept in registers until the machine stops.
    Cell* target = nullptr;
    Cell* counter = nullptr;
    bool target_global = false, counter_global = false;
    int64_t i = 0, count = 0;
    Cell value{};
    if constexpr (counted) {
        const Node& only = *loop->only;
        target_global = only.ref != REF_LOCAL;
        target = target_global ? global_cells() + only.index : r.locals + only.index;
        if (loop->repeat) {
            const CallInfo& site = *loop->site;
            counter_global = site.loop_ref != REF_LOCAL;
            counter = counter_global ? global_cells() + site.loop_word : loop->outer->locals + site.loop_word;
        }
        i = loop->i;
        count = loop->count;
    }
    // The machine stops: false, with nothing done (counted: for run i, its counter stored).
#define ZOL_INT_FAIL                 \
    {                                \
        if constexpr (counted) {     \
            loop->i = i;             \
            loop->value = value;     \
        }                            \
        return false;                \
    }
    // The value computed: given back, or (counted) stored, the next run's counter stored and the program
    // started again while its stamps hold and no Ctrl-C waits (the loop's own poll takes that).
#define ZOL_INT_FINISH(x, is_logic)                                                         \
    {                                                                                       \
        if constexpr (!counted) {                                                           \
            *out = (x);                                                                     \
            *logic = (is_logic);                                                            \
            return true;                                                                    \
        } else {                                                                            \
            if (is_logic) {                                                                 \
                set_logic(&value, (x) != 0);                                                \
            } else {                                                                        \
                set_integer(&value, (x));                                                   \
            }                                                                               \
            if (target_global) global_slot_changing_to_plain(target);                       \
            *target = value;                                                                \
            if (++i > count) {                                                              \
                loop->i = i;                                                                \
                loop->value = value;                                                        \
                return true;                                                                \
            }                                                                               \
            if (counter) {                                                                  \
                if (counter_global) global_slot_changing_to_plain(counter);                 \
                *counter = Cell{TYPE_INTEGER, 0, uint32_t(int32_t(i)), 0};                  \
            }                                                                               \
            if (p.version != g_global_version || p.drops != g_drops || platform::g_interrupt) ZOL_INT_FAIL; \
            op = first;                                                                     \
            sp = 0;                                                                         \
            goto* handlers[op->code];                                                       \
        }                                                                                   \
    }
#define ZOL_INT_NEXT goto* handlers[(++op)->code]
#define ZOL_INT_SLOT(base)                               \
    {                                                    \
        const Cell* c_ = (base) + op->arg;               \
        if (cell_type(c_) != TYPE_INTEGER) ZOL_INT_FAIL \
        y = int32_t(c_->w2);                             \
    }
#define ZOL_INT_OPERATOR(a, body)           \
    a##_literal : y = op->arg;              \
    body ZOL_INT_NEXT;                      \
    a##_local : ZOL_INT_SLOT(locals) body   \
    ZOL_INT_NEXT;                           \
    a##_global : ZOL_INT_SLOT(globals) body \
    ZOL_INT_NEXT;                           \
    a##_stack : y = acc;                    \
    acc = saved[--sp];                      \
    body ZOL_INT_NEXT;
#define ZOL_INT_COMPARE(a, test) ZOL_INT_OPERATOR(a, ZOL_INT_FINISH(acc test y, true))
    ZOL_ASSERT(op->code <= IC_END);
    goto* handlers[op->code];
load_literal:
    acc = op->arg;
    ZOL_INT_NEXT;
load_local:
    ZOL_INT_SLOT(locals) acc = y;
    ZOL_INT_NEXT;
load_global:
    ZOL_INT_SLOT(globals) acc = y;
    ZOL_INT_NEXT;
push_literal:
    saved[sp++] = acc;
    acc = op->arg;
    ZOL_INT_NEXT;
push_local:
    ZOL_INT_SLOT(locals) saved[sp++] = acc;
    acc = y;
    ZOL_INT_NEXT;
push_global:
    ZOL_INT_SLOT(globals) saved[sp++] = acc;
    acc = y;
    ZOL_INT_NEXT;
    ZOL_INT_OPERATOR(add, if (__builtin_add_overflow(acc, y, &acc)) ZOL_INT_FAIL)
    ZOL_INT_OPERATOR(sub, if (__builtin_sub_overflow(acc, y, &acc)) ZOL_INT_FAIL)
    ZOL_INT_OPERATOR(mul, if (__builtin_mul_overflow(acc, y, &acc)) ZOL_INT_FAIL)
    ZOL_INT_OPERATOR(div, {
        if (y == 0 || (acc == INT32_MIN && y == -1) || acc % y != 0) ZOL_INT_FAIL
        acc /= y;
    })
    ZOL_INT_OPERATOR(rem, {
        if (y == 0 || (acc == INT32_MIN && y == -1)) ZOL_INT_FAIL
        acc %= y;
    })
    ZOL_INT_COMPARE(eq, ==)
    ZOL_INT_COMPARE(seq, ==)
    ZOL_INT_COMPARE(ne, !=)
    ZOL_INT_COMPARE(lt, <)
    ZOL_INT_COMPARE(gt, >)
    ZOL_INT_COMPARE(le, <=)
    ZOL_INT_COMPARE(ge, >=)
end:
    ZOL_INT_FINISH(acc, false)
#undef ZOL_INT_FAIL
#undef ZOL_INT_FINISH
#undef ZOL_INT_NEXT
#undef ZOL_INT_SLOT
#undef ZOL_INT_OPERATOR
#undef ZOL_INT_COMPARE
}
template bool int_machine<false>(const Run&, const IntProgram&, int32_t*, bool*, CountedAssignment*);
template bool int_machine<true>(const Run&, const IntProgram&, int32_t*, bool*, CountedAssignment*);

// The plain evaluator takes over an expression at a position.
[[gnu::noinline, gnu::cold]] uint32_t plain_primary(Run& r, uint32_t pos) {
    Cell block = block_of(r);
    return eval_next(&block, pos, r.code->end, EVAL_PUSH | EVAL_NO_INFIX);
}
[[gnu::noinline, gnu::cold]] uint32_t plain_infix(Run& r, uint32_t pos, Cell* start) {
    Cell block = block_of(r);
    return eval_infix(&block, pos, r.code->end, start, true);
}

// A paren operand of the code (its entry in Code::parens) when it holds one simple expression now: a run of
// its decoded form in sub. Remembered for the next time when it reads the code's own locals or none, whatever
// cells those are in the run at hand (the same cells found through its context by chance would not be the
// same in a run of the code given no locals).
[[gnu::noinline]] bool look_up_paren(const Run& r, uint32_t at, Run* sub) {
    ParenOperand& p = r.code->parens[at];
    const Cell* paren = r.cells + p.pos;
    Code* c = code_of(cell_series(paren));
    if (!c || !c->simple_single || c->start != series_index(paren)) return false;
    Cell* locals = r.locals;
    if (c->context != r.code->context && c->context && !(locals = running_locals(c->context))) return false;
    *sub = Run{used(c), code_cells(c), locals};
    if (c->context == r.code->context || !c->context) {
        p.code = c;
        p.drops = g_drops;
    }
    return true;
}

// The value of a paren operand of the code that holds one simple expression, as eval.cpp's simple parens:
// false when it does not now.
[[gnu::noinline]] bool eval_simple_paren(const Run& r, uint32_t at, Cell* out) {
    Run sub;
    return paren_run(r, at, &sub) && eval_simple(sub, *sub.code->only, out);
}

namespace {


// An argument of such a call: a lone operand read where it stands (a word, literal or paren has nothing to
// check), any other simple expression computed into tmp. Null when it is not simple now.
[[gnu::always_inline]] inline const Cell* intrinsic_arg(const Run& r, const Node& a, Cell* tmp) {
    if (a.alone() && !is_call(a.kind)) return operand(r, a.operand, a.operand_at, tmp);
    return eval_simple(r, a, tmp) ? tmp : nullptr;
}

}  // namespace


uint32_t empty_data_code() {
    static uint32_t code = 0;
    if (!code) code = routine_lookup("empty-data?");
    return code;
}

namespace {

// The function last seen handing its data to empty-data? (its info node), and g_global_version then. Every
// change that can end the forwarding moves the version: the routine's word or the function's rebound, the
// function's body handed out.
struct EmptyForwarding {
    uint64_t version = 0;  // none seen yet: the version starts at 1
    uint32_t info = 0;
};
EmptyForwarding g_empty_forwarding;

// Whether fn (empty?'s function, as a call site saw it) still hands its data to empty-data?: asked once a
// version, not at each call.
[[gnu::always_inline]] inline bool hands_to_empty_data(const Cell* fn) {
    if (g_empty_forwarding.version == g_global_version && cell_is(fn, TYPE_FUNCTION) && !(fn->header & FN_TRACE) &&
        function_info_node(fn) == g_empty_forwarding.info) {
        return true;
    }
    if (function_forwarded_code(fn) != empty_data_code()) return false;
    g_empty_forwarding = {g_global_version, function_info_node(fn)};
    return true;
}

}  // namespace

// The pair the last select/case answered in place found, while the arguments of a put/case answered in place
// are computed (path_entry_direct clears it first): those arguments run no code, so a put/case of the same key
// to the same map (`put/case counts word 1 + any [select/case counts word 0]`) sets that pair's value without
// finding the key again.
SelectFound g_select_found;

namespace {

// A key of a map, looked up as select looks it up (mode: case ignored, or minded with /case): a text, word,
// character or number is looked up without running code or raising (a key of another kind, or a value found
// that is no plain one, runs the call).
[[gnu::always_inline]] inline bool select_in_map(const Run& r, const Node& arg, const Cell* map, CompareOp mode,
                                                 Cell* tmp, Cell* out) {
    const Cell* key = intrinsic_arg(r, arg, tmp);
    if (!cell_is(map, TYPE_MAP) || !key) return false;
    uint32_t type = cell_type(key);
    if (!type_in(FAMILY_ANY_STRING, type) && !type_in(FAMILY_ANY_WORD, type) && type != TYPE_INTEGER &&
        type != TYPE_CHAR) {
        return false;
    }
    const Cell* v = map_get(map, key, mode);
    if (v && !is_plain_value(cell_type(v))) return false;
    if (v && mode == CMP_STRICT_EQUAL) g_select_found = {map->w2, v, *key};
    *out = v ? *v : g_none_value;
    return true;
}

// empty? (its node n) of its argument's value: text, a block or none, as the routine answers them, while
// empty?'s body still hands its data to it (its word or the routine's redefined, the call runs); anything else
// (a map, a refused type) runs it.
[[gnu::always_inline]] inline bool empty_answer(const Run& r, const Node& n, const Cell* series, Cell* out) {
    if (!hands_to_empty_data(&r.code->sites[n.site].value)) return false;
    uint32_t type = cell_type(series);
    if (type == TYPE_NONE) {
        set_logic(out, true);
    } else if (type_in(FAMILY_ANY_STRING, type) || type == TYPE_BLOCK) {
        set_logic(out, cell_series(series)->at_or_past_tail(series_index(series)));
    } else {
        return false;
    }
    return true;
}

}  // namespace

// empty? answered in place (K_EMPTY_Q) when its argument is a literal or a word: apart from eval_intrinsic_call,
// whose other cases (an argument computed, make's allocation) save and restore registers this one never
// needs. Any other argument goes the way of the other intrinsics.
[[gnu::noinline]] bool empty_q_in_place(const Run& r, const Node& n, Cell* out) {
    const Node& a = r.code->nodes.data()[n.children];
    if (!a.alone() || is_call(a.kind) || a.operand > OPERAND_OTHER) return eval_intrinsic_call(r, n, out);
    if (!holds(r, n)) return false;
    const Cell* series = operand(r, a.operand, a.operand_at, nullptr);
    return series && empty_answer(r, n, series, out);
}

// select/case of a map (its node n) answered in place, while its words hold and its path the cells decoded;
// apart from eval_intrinsic_call, so that neither way passes through the other's frame.
[[gnu::noinline]] bool select_case_in_place(const Run& r, const Node& n, Cell* out) {
    if (!holds(r, n)) return false;
    const Node* args = r.code->nodes.data() + n.children;
    Cell tmp[2];
    const Cell* map = intrinsic_arg(r, args[0], &tmp[0]);
    if (!map || !path_unchanged(r, n.pos, r.code->paths.data()[r.code->sites[n.site].path])) return false;
    return select_in_map(r, args[1], map, CMP_STRICT_EQUAL, &tmp[1], out);
}

// A call of an intrinsic action (its node n) answered in place: false, with nothing done, when the word no
// longer holds the action or the arguments or the answer are not of the case answered here (the call then
// runs). eval_intrinsic answers any and all itself, and select/case through select_case_in_place.
[[gnu::noinline]] bool eval_intrinsic_call(const Run& r, const Node& n, Cell* out) {
    ZOL_ASSERT(n.kind != K_ANY && n.kind != K_ALL && n.kind != K_SELECT_CASE);
    if (!holds(r, n)) return false;
    const Node* args = r.code->nodes.data() + n.children;
    Cell tmp[2];
    const Cell* series = intrinsic_arg(r, args[0], &tmp[0]);
    if (!series) return false;
    if (n.kind == K_EMPTY_Q) return empty_answer(r, n, series, out);
    if (n.kind == K_MAKE) {
        // make block! with a size: a small buffer taken without collecting (else the call makes it).
        const Cell* size = intrinsic_arg(r, args[1], &tmp[1]);
        if (!cell_is(series, TYPE_DATATYPE) || datatype_id(series) != TYPE_BLOCK || !size ||
            !cell_is(size, TYPE_INTEGER) || cell_int(size) < 0) {
            return false;
        }
        uint32_t node = series_alloc_cells_now(uint64_t(cell_int(size)));
        if (!node) return false;
        set_series(out, TYPE_BLOCK, node);
        return true;
    }
    if (n.kind == K_SELECT) return select_in_map(r, args[1], series, CMP_FIND, &tmp[1], out);
    // pick and tail? take blocks only.
    if (!cell_is(series, TYPE_BLOCK)) return false;
    switch (n.kind) {
        case K_PICK: {
            const Cell* index = intrinsic_arg(r, args[1], &tmp[1]);
            if (!index || !cell_is(index, TYPE_INTEGER)) return false;
            // A function or unset picked goes the general way: a simple value is never one (assignments
            // store simple values as plain ones).
            const Cell* v = block_pick_cell(series, cell_int(index));
            if (v && !is_plain_value(cell_type(v))) return false;
            *out = v ? *v : g_none_value;
            return true;
        }
        case K_TAIL_Q: set_logic(out, series_at_tail(series)); return true;
        default: return false;
    }
}

namespace {

// The value a decoded path of word and integer selections (its node n, its PathInfo info) reaches after
// its first `steps` selections, each picked in place from a block! as pick does. Null when the path changed,
// a value on the way is no block or a selection no integer.
[[gnu::always_inline]] inline const Cell* walk_path(const Run& r, const Node& n, const PathInfo& info, uint32_t steps) {
    if (!path_unchanged(r, n.pos, info)) return nullptr;
    const Cell* cells = r.code->path_cells.data() + info.cells;
    const Cell* v = read(r, n.ref, n.index, 0);
    for (uint32_t i = 1; i <= steps; i++) {
        if (!cell_is(v, TYPE_BLOCK)) return nullptr;
        const Cell* e = cells + i;
        if (cell_is(e, TYPE_GET_WORD)) {
            e = word_context(e) == g_global_context ? global_cells() + word_index(e) : r.locals + word_index(e);
            if (!cell_is(e, TYPE_INTEGER)) return nullptr;
        }
        const Cell* picked = block_pick_cell(v, cell_int(e));
        v = picked ? picked : &g_none_value;
    }
    return v;
}

}  // namespace

[[gnu::noinline]] const Cell* walk_long_path(const Run& r, const Node& n, const PathInfo& info) {
    return walk_path(r, n, info, info.count - 1);
}

// A path of the code read as an operand (its node at at): its word's block, then each integer selection
// picked in place, as pick does. False, with nothing done, when the path changed, a value on the way is no
// block or a selection no integer, or what it reaches is a function or unset (the path is then evaluated).
// The commonest, a word and one selection (`fields/3`, `b/:i`), is read in line.
[[gnu::noinline]] bool eval_path_operand(const Run& r, uint32_t at, Cell* out) {
    const Node& n = r.code->nodes.data()[at];
    const PathInfo& info = r.code->paths.data()[n.site];
    const Cell* v;
    if (info.count == 2) {
        if (!path_unchanged(r, n.pos, info)) return false;
        const Cell* block = read(r, n.ref, n.index, 0);
        const Cell* e = r.code->path_cells.data() + info.cells + 1;
        if (cell_is(e, TYPE_GET_WORD)) {
            e = word_context(e) == g_global_context ? global_cells() + word_index(e) : r.locals + word_index(e);
            if (!cell_is(e, TYPE_INTEGER)) return false;
        }
        if (!cell_is(block, TYPE_BLOCK)) return false;
        v = block_pick_cell(block, cell_int(e));
        if (!v) v = &g_none_value;
    } else {
        v = walk_long_path(r, n, info);
        if (!v) return false;
    }
    if (!is_plain_value(cell_type(v))) return false;
    *out = *v;
    return true;
}

[[gnu::noinline]] bool path_condition(const Run& r, const Node& a, const CallInfo& site, Cell* value, bool* truth) {
    if (!eval_simple_general(r, a, value)) return false;
    uint32_t t = cell_type(value);
    if (!((r.code->types.data()[site.types] >> t) & 1) || t == TYPE_UNSET) return false;
    *truth = cell_true(value);
    return true;
}

// As the equality natives compare them: = and <> ignoring case, == minding it.
[[gnu::noinline]] bool string_equality(Arith a, Cell* left, const Cell* right) {
    if (a < A_EQ || a > A_SEQ || !cell_is(left, TYPE_STRING) || !cell_is(right, TYPE_STRING)) return false;
    CompareOp op = a == A_SEQ ? CMP_STRICT_EQUAL : a == A_NE ? CMP_NOT_EQUAL : CMP_EQUAL;
    int k = string_compare_op(left, right, op, false);
    if (k == COMPARE_INCOMPARABLE) return false;
    set_logic(left, (k == 0) != (a == A_NE));
    return true;
}

// Two operands in place that are not two numbers: two strings compared for equality there, anything else
// through the operator's function.
[[gnu::noinline]] void apply_operator(Run& r, const OpSite& op, Cell* start) {
    if (string_equality(op.arith, start, start + 1)) {
        g_args.top = start + 1;
        return;
    }
    Cell name = r.cells[op.pos];
    call_operator(&op.value, start, &name, true);
}

[[gnu::noinline]] bool eval_simple_int_paren(const Run& r, uint32_t at, int32_t* out) { return paren_int(r, at, out); }

// eval_simple_int out of line, for a paren holding more than one operator.
[[gnu::noinline]] bool eval_general_int(const Run& r, const Node& n, int32_t* out, bool* logic) {
    return eval_simple_int(r, n, out, logic);
}

namespace {


// The value of an expression that runs no code and raises nothing, parens of such included, as eval.cpp's
// simple expressions: for assignments, which need no frame then.
bool try_simple(const Run& r, const Node& n, Cell* out, int depth);

bool simple_paren(const Run& r, const Node& n, Cell* out, int depth) {
    if (depth > 8) return false;
    const Cell* paren = r.cells + n.pos;
    Code* c = code_of(cell_series(paren));
    if (!c || c->start != series_index(paren) || c->tops.size() != 1) return false;
    used(c);
    const Node& inner = c->nodes[c->tops[0]];
    if (inner.end != c->end) return false;
    Cell* locals = r.locals;
    if (c->context != r.code->context) {
        if (c->context && !(locals = running_locals(c->context))) return false;
    }
    Run sub{c, cell_series(paren)->cells(), locals};
    return try_simple(sub, inner, out, depth + 1);
}

inline bool simple_operand(const Run& r, const Node& n, Cell* out, int depth) {
    if (n.kind == K_LITERAL || n.kind == K_WORD) {
        const Cell* v = plain_operand(r, n);
        if (!v) return false;
        *out = *v;
        return true;
    }
    return n.kind == K_PAREN && simple_paren(r, n, out, depth);
}

bool try_simple(const Run& r, const Node& n, Cell* out, int depth) {
    if (n.simple()) return eval_simple(r, n, out);
    if (n.runs() || n.end == UNKNOWN || !holds(r, n) || !simple_operand(r, n, out, depth)) return false;
    for (uint32_t k = 0; k < n.nops; k++) {
        const OpSite& op = r.code->ops[n.ops + k];
        if (op.arith == A_NONE) return false;
        Cell right;
        if (!simple_operand(r, r.code->nodes.data()[op.right], &right, depth) || !compute_cells(op.arith, out, &right)) return false;
    }
    return true;
}

}  // namespace

// --- expressions

namespace {

// One operator whose word still holds the decoded op!, its left operand at start: as eval_infix does it.
[[gnu::always_inline]] inline uint32_t exec_op(Run& r, const OpSite& op, Cell* start) {
    g_args.top = start;
    uint32_t rp = op.pos + 1;
    if (op.arith != A_NONE) {
        const Node& right = r.code->nodes.data()[op.right];
        const Cell* cell = r.cells + rp;
        const Cell* value = cell;
        if (is_call(right.kind) || is_path_call(right.kind) || right.kind == K_PATH || right.kind == K_PATH_PICK) {
            value = nullptr;  // a call (its runner checks that the word still holds the function) or a path
        } else if (cell_is(cell, TYPE_WORD)) {
            value = right.kind == K_WORD ? read(r, right.ref, right.index, rp) : word_slot_to_read(cell);
        }
        // A number on the right: no call needed.
        if (value && compute_cells(op.arith, start, value)) {
            g_args.top = start + 1;
            return rp + 1;
        }
        if ((!value || cell_is(value, TYPE_PAREN) || is_function_type(cell_type(value))) &&
            ((op.left_types >> cell_type(start)) & 1)) {
            // Any other right operand is evaluated first; two numbers are then computed in place and
            // anything else goes to the operator's function with both operands in place. (A left operand
            // the operator refuses takes the call's way, which raises before the right one runs.)
            g_args.top = start + 1;
            uint32_t q = exec_primary_or_call(r, right);
            if (unwind_pending()) return q;
            apply_in_place(r, op, start);
            return q;
        }
    }
    Cell name = r.cells[op.pos], fn = op.value, block = block_of(r);
    return interp_apply(&fn, CallSite{.block = &block, .position = rp, .end = r.code->end, .name = &name, .infix = true, .push = true});
}

}  // namespace

namespace {

// An expression whose simple way was tried already, or that has none: its primary, then its operators.
[[gnu::always_inline]] inline uint32_t exec_operators(Run& r, const Node& n) {
    Cell* start = g_args.top;
    uint32_t p;
    if (n.kind == K_PAREN) {
        // A paren on the left (`(fib k - 1) + ...`) runs here, without a runner of its own: it is one cell.
        run_paren(r, n);
        p = n.pos + 1;
        ZOL_ASSERT(p == n.primary_end);
        if (unwind_pending()) return p;
        if (!r.code->valid) return plain_infix(r, p, start);
    } else {
        p = exec_primary(r, n);
        if (unwind_pending()) return p;
        if (!r.code->valid || p != n.primary_end) return plain_infix(r, p, start);
    }
    if (n.shape == SHAPE_CALL_RIGHT) {
        if (!holds(r, n)) return plain_infix(r, p, start);
        return exec_call_right(r, r.code->ops.data()[n.ops], start);
    }
    for (uint32_t k = 0; k < n.nops; k++) {
        if (!holds(r, n)) return plain_infix(r, p, start);
        const OpSite& op = r.code->ops[n.ops + k];
        p = exec_op(r, op, start);
        if (unwind_pending()) return p;
        if (!r.code->valid || p != r.code->nodes.data()[op.right].primary_end) return plain_infix(r, p, start);
    }
    // A word after the expression that has become an operator since takes it as its left operand.
    if (n.has_term() && !holds(r, n)) return plain_infix(r, n.end, start);
    return n.end;
}

}  // namespace

// An expression: its value pushed; returns the position after it.
uint32_t exec_expr(Run& r, const Node& n) {
    if (n.simple() && push_simple(r, n)) return n.end;
    return exec_operators(r, n);
}

// A simple expression that could not be computed in place just now: not tried again (a path it reads would
// be read once more for nothing).
[[gnu::noinline]] uint32_t exec_expr_unsimple(Run& r, const Node& n) { return exec_operators(r, n); }

// --- calls

// The leading arguments from the i-th on, fetched plainly from position p (after a decoded one ended
// elsewhere than decoded, or where the decoder stopped).
[[gnu::noinline, gnu::cold]] uint32_t fetch_plain(Run& r, const CallInfo& site, const Cell* fn, uint32_t i, uint32_t p) {
    const ArgCache* cache = arg_cache(fn);  // built when the call was decoded
    const Param* params = params_of(cache);
    for (; i < site.leading; i++) {
        if (p >= r.code->end) {
            Cell word = param_word(params[i]);
            fire(ERR_SCRIPT_NO_ARG, &site.name, &word);
        }
        Cell block = block_of(r);
        p = fetch_one(params[i], &block, p, r.code->end, false, APPLY_CODE, &site.name);
        if (unwind_pending()) return p;
        if (!accepts(params[i], stack_top_type())) expect_arg(&site.name, stack_top(), params[i]);
    }
    return p;
}

[[noreturn, gnu::noinline, gnu::cold]] void refuse_arg(const CallInfo& site, const Cell* fn, const Cell* arg, uint32_t i) {
    expect_arg(&site.name, arg, params_of(arg_cache(fn))[i]);
}

namespace {


// The decoded argument expressions of a call, each pushed and type-checked; the rest plainly. Returns the
// position after the arguments.
[[gnu::always_inline]] inline uint32_t fetch_args(Run& r, const Node& n, const CallInfo& site, const Cell* fn,
                                                  uint32_t skip) {
    uint32_t p = n.pos + 1 + skip;
    const uint64_t* types = r.code->types.data() + site.types + skip;
    const Node* args = r.code->nodes.data() + n.children;
    uint32_t i = 0;
    for (; i < n.nchildren; i++) {
        p = eval_arg(r, args[i]);
        if (unwind_pending()) return p;
        const Cell* arg = g_args.top - 1;
        if (!((types[i] >> cell_type(arg)) & 1)) refuse_arg(site, fn, arg, skip + i);
        if (!r.code->valid || p != args[i].end) {
            i++;
            break;
        }
    }
    if (skip + i < site.leading) p = fetch_plain(r, site, fn, skip + i, p);
    return p;
}

// A function! marked to trace or not, one with compiled code, or a routine, its cells in place: as
// interp_invoke runs it (a routine while nothing is traced is its entry alone).
[[gnu::always_inline]] inline void invoke(const CallInfo& site, Cell* copy) {
    if (!g_trace_active && !(copy->header & FN_TRACE)) {
        // Nothing traced: a routine, or a function! with compiled code, is its entry alone, inside the scope
        // that keeps a no-trace function's inside from switching tracing on for its caller.
        bool no_trace = copy->header & FN_NO_TRACE;
        if (cell_is(copy, TYPE_ROUTINE) && !no_trace) {
            routine_invoke(copy);
            return;
        }
        const Cell* code = node_series(copy->w3)->cells() + FN_INFO_CODE;
        if (cell_is(copy, TYPE_ROUTINE) || (cell_is(code, TYPE_INTEGER) && cell_int(code) != 0)) {
            TraceScope tracing(false, no_trace, no_trace);
            routine_invoke(copy);
            return;
        }
    }
    Cell name = site.name;
    interp_invoke(copy, 0, &name, 0);
}

[[gnu::always_inline]] inline void run_function(const CallInfo& site) {
    CallValues values(site.context, stack_index(g_args.base));
    g_frames.top[-1].header |= FRAME_RETURN_TARGET;
    // Ctrl-C stops a call before its body runs, as it stops the plain evaluator's.
    if (interrupt_poll()) return;
    Code* c = code_of(cell_series(&site.body));
    if (c && c->start == series_index(&site.body) && (c->context == function_context(&site.value) || !c->context)) {
        run_code_fast(used(c), &site.body, g_args.base, true);
    } else {
        Cell body = site.body;
        eval_block(&body, true);
    }
    if (unwind_pending()) {
        if (g_system.pending != UNWIND_RETURN && g_system.pending != UNWIND_EXIT) return;
        g_system.pending = UNWIND_NONE;  // addressed to this call: its result is in place
    }
    frame_clear_return_target(g_frames.top - 1);
}

// The function of a call whose cells are in place, run: an interpreted body, a no-trace one inside the scope
// that holds tracing off meanwhile (as interp_invoke runs it), anything else through invoke.
[[gnu::always_inline]] inline void run_callee(const CallInfo& site, Cell* copy) {
    if (site.callee == CALLEE_FUNCTION) {
        run_function(site);
    } else if (site.callee == CALLEE_QUIET && !g_trace_active) {
        TraceScope tracing(false, true);
        run_function(site);
    } else {
        invoke(site, copy);
    }
}

// The decoded form of a function's body that a call can run with the call's cells as its locals, or null.
[[gnu::noinline]] Code* look_up_body(const CallInfo& site) {
    Code* c = code_of(cell_series(&site.body));
    if (c && c->start == series_index(&site.body) && (c->context == function_context(&site.value) || !c->context)) {
        site.found[0] = c;
        site.found_drops = g_drops;
        return used(c);
    }
    return nullptr;
}
[[gnu::always_inline]] inline Code* body_code(const CallInfo& site) {
    return site.found_drops == g_drops ? site.found[0] : look_up_body(site);
}

// The branch a body that is a branch native takes, when its condition was computed without running code.
struct Taken {
    Cell condition;      // the condition's value
    Cell value;          // the branch's value, when it was one simple expression computed here
    const Cell* branch;  // the block taken, null for none
    Code* code;          // its decoded form when it reads the call's cells (or none), else null
};

// The decoded forms of a branch native's blocks, kept in its site once all of them have one: the one of the
// block taken.
[[gnu::noinline]] Code* look_up_branches(const Run& r, const Node& n, const CallInfo& site, const Cell* branch) {
    const Cell* first = r.cells + r.code->nodes.data()[n.children].end;
    uint32_t count = n.kind == K_EITHER ? 2 : 1;
    Code* found[2] = {branch_code(r, first), count == 2 ? branch_code(r, first + 1) : nullptr};
    if (found[0] && (count == 1 || found[1])) {
        site.found[0] = found[0];
        site.found[1] = found[1];
        site.found_drops = g_drops;
    }
    return found[branch - first];
}
[[gnu::always_inline]] inline Code* taken_code(const Run& r, const Node& n, const CallInfo& site, const Cell* branch) {
    if (site.found_drops != g_drops) return look_up_branches(r, n, site, branch);
    return site.found[branch - (r.cells + r.code->nodes.data()[n.children].end)];
}

// The value of a branch block of one simple expression, computed into value; null when it is not simple now.
[[gnu::noinline]] const Cell* simple_branch(Code* b, Cell* locals, Cell* value) {
    return eval_simple(Run{b, code_cells(b), locals}, *b->only, value) ? value : nullptr;
}

// A function body that is a branch (either, if, unless) on a condition over integers, for the call whose
// cells are locals: the value of the branch taken when it is one simple expression (nothing is run and
// nothing can be raised on the way), else null, with *computed set when the condition was computed into
// taken.
[[gnu::always_inline]] inline const Cell* leaf_body(Code* c, Cell* locals, Taken* taken, bool* computed) {
    *computed = false;
    const Node& n = *c->branch;
    Run r{c, code_cells(c), locals};
    const CallInfo& site = *c->branch_site;
    bool truth;
    if (!holds(r, n) || !int_condition(r, n, site, &taken->condition, &truth)) return nullptr;
    *computed = true;
    int index = site.taken[truth];
    if (index < 0) {
        taken->branch = nullptr;
        return &g_none_value;
    }
    // The forms kept in the site are in the order of the blocks: the one taken is at its index. A branch of
    // one plain value gives it without the block's place, which only a branch that runs needs.
    bool kept = site.found_drops == g_drops;
    if (kept) {
        Code* b = site.found[index];
        if (b && b->single) {
            if (const Cell* v = plain_operand(Run{b, code_cells(b), locals}, *b->only)) return v;
        }
    }
    const Cell* branch = r.cells + c->nodes.data()[n.children].end + index;
    taken->branch = branch;
    Code* b;
    if (kept) {
        // Its one plain value was tried above.
        b = site.found[index];
        taken->code = b;
        if (!b || b->single) return nullptr;
    } else {
        b = look_up_branches(r, n, site, branch);
        taken->code = b;
        if (!b) return nullptr;
        if (b->single) return plain_operand(Run{b, code_cells(b), locals}, *b->only);
    }
    return b->simple_single ? simple_branch(b, locals, &taken->value) : nullptr;
}

// Pops a call's frame (pushed while caller was the base) and leaves its result where the function's copy stood.
[[gnu::always_inline]] inline void pop_call(Cell* caller, Cell* copy) {
    pop_frame_to(caller);
    *copy = *(g_args.top - 1);
    g_args.top = copy + 1;
}

// A call, its function's copy pushed at copy: the arguments fetched into the frame, then the function run.
[[gnu::always_inline]] inline uint32_t call_in_frame(Run& r, const Node& n, const CallInfo& site, Cell* copy) {
    Cell* caller = g_args.base;
    mark_site_frame(site);
    uint32_t p = fetch_args(r, n, site, copy, 0);
    if (unwind_pending()) return p;
    if (site.callee == CALLEE_ENTRY) {
        call_entry(cell_type(copy), function_entry(copy), NO_REFINEMENTS);
    } else {
        Cell* top = g_args.top;
        if (top + site.nfill >= g_args.end) stack_overflow(top + site.nfill);
        const Cell* fill = r.code->fills.data() + site.fill;
        for (uint32_t i = 0; i < site.nfill; i++) top[i] = fill[i];
        g_args.top = top + site.nfill;
        run_callee(site, copy);
    }
    if (unwind_pending()) return p;
    pop_call(caller, copy);
    return p;
}

// A call of a function! whose cells (arguments, then refinements and locals) stand above the function's copy
// already: its frame, then its body.
[[gnu::noinline]] uint32_t call_in_place(const CallInfo& site, Cell* copy, uint32_t count, uint32_t p) {
    Cell* caller = g_args.base;
    g_args.top = copy + 1;
    mark_site_frame(site);
    g_args.top = copy + 1 + count + site.nfill;
    run_function(site);
    if (unwind_pending()) return p;
    pop_call(caller, copy);
    return p;
}

// The same for a body that is a branch native whose condition was computed (taken): the function's frame,
// the native's, then the branch, as run_function and the native would run them. The frames are popped
// back to the bases this call knows, with nothing to convert. Roomy: the frame stack was found to have room
// for the two frames, the body's level, the branch's block and a paren in it (see call_branch_any), so none
// of them checks. Placed: the function takes its count arguments and nothing else, and the caller wrote the
// condition into its cell after them itself, so taken.condition is not read.
template <bool roomy, bool placed>
[[gnu::always_inline]] inline uint32_t call_branch(const CallInfo& site, Code* c, Cell* copy, uint32_t count, const Taken& taken,
                                       uint32_t p) {
    Cell* caller = g_args.base;
    Cell* base = copy + 1;
    ZOL_ASSERT(!placed || !site.nfill);
    Cell* result = base + count + (placed ? 0 : site.nfill);
    uint32_t base_index = stack_index(base);  // the function's frame and the native's record it alike
    g_args.top = base;
    if constexpr (roomy) {
        stack_check_native();
        push_frame(site.frame_header | FRAME_RETURN_TARGET, site.word_context, stack_index(caller), base);
    } else {
        mark_site_frame(site, FRAME_RETURN_TARGET);
    }
    g_args.top = result;
    // Ctrl-C stops the call before its body runs, as it stops the plain evaluator's.
    if (!interrupt_poll()) {
        CallValues values(site.context, base_index);
        const CallInfo& native = *c->branch_site;
        // Nothing of the body but its branch runs, and the branch becomes the current block: the body only
        // stands under it, so that it counts as a level as the plain evaluator's does (an error names the
        // branch, the native and the function alike).
        CodeReader reading(c);
        // The function's frame checked the machine stack for this C++ frame; room for the native's frame,
        // the body's level and the branch's block is checked at once.
        if (!roomy && g_frames.top + g_block_depth + 2 >= g_frames.end) stack_overflow(g_args.top);
        push_frame(native.frame_header, native.word_context, base_index, result);
        // The condition's cell had its room made with the call's cells, by both callers.
        ZOL_ASSERT(result + 1 < g_args.end);
        if constexpr (!placed) *result = taken.condition;
        g_args.top = result + 1;
        const Cell* value = result;  // where the native's value is left
        if (taken.branch) {
            if (taken.code) {
                // Its value stays where it is pushed, to go straight to the function's cell. The block is read
                // from the body's cells before anything runs.
                run_code_fast<true, roomy ? Checked::all : Checked::machine_stack, true>(
                    taken.code, taken.branch, taken.code->context ? base : nullptr, false, Checked::all, &site.body);
                value = result + 1;
            } else {
                Cell block = *taken.branch;
                Run r{c, code_cells(c), base};
                BlockScope under(&site.body, Checked::all);
                run_block(&block, true, &r);
            }
        } else {
            natives::result_none();
        }
        if (!unwind_pending()) {
            // Both frames go at once: the native is the whole body (cells added to the body meanwhile wait
            // for its next run), so its value is the function's, straight into the place of its copy.
            ZOL_ASSERT(g_args.base == result && stack_cell(g_frames.top[-1].prev_base) == base);
            ZOL_ASSERT(stack_cell(g_frames.top[-2].prev_base) == caller);
            ZOL_ASSERT(c->only == c->branch && branch_end(c, *c->branch) == c->end);
            g_frames.top -= 2;
            g_args.base = caller;
            *copy = *value;
            g_args.top = copy + 1;
            return p;
        }
    }
    if (unwind_pending()) {
        if (g_system.pending != UNWIND_RETURN && g_system.pending != UNWIND_EXIT) return p;
        g_system.pending = UNWIND_NONE;  // addressed to this call: its result is in place
    }
    ZOL_ASSERT(g_args.base == base && stack_cell(g_frames.top[-1].prev_base) == caller);
    g_frames.top--;
    g_args.base = caller;
    *copy = *base;
    g_args.top = copy + 1;
    return p;
}

template <bool placed>
[[gnu::noinline]] uint32_t call_branch_checked(const CallInfo& site, Code* c, Cell* copy, uint32_t count, const Taken& taken,
                                              uint32_t p) {
    return call_branch<false, placed>(site, c, copy, count, taken, p);
}

// call_branch, each frame and block checking the frame stack's room for itself only when the stack is near
// its end: a deep recursion stops with the frames and blocks the checks one by one would leave.
template <bool placed = false>
[[gnu::always_inline]] inline uint32_t call_branch_any(const CallInfo& site, Code* c, Cell* copy, uint32_t count,
                                                       const Taken& taken, uint32_t p) {
    if (__builtin_expect(g_frames.top + g_block_depth + 4 >= g_frames.end, 0)) {
        return call_branch_checked<placed>(site, c, copy, count, taken, p);
    }
    return call_branch<true, placed>(site, c, copy, count, taken, p);
}

[[gnu::noinline]] uint32_t call_framed(Run& r, const Node& n, const CallInfo& site, Cell* copy) {
    return call_in_frame(r, n, site, copy);
}

// A call's simple arguments straight into its cells, each of a type it takes; false, the stack as it was, at
// the first that is not, for the general path to compute them again and report a refused one.
[[gnu::always_inline]] inline bool fill_simple_args(Run& r, const Node* args, uint32_t count, const CallInfo& site,
                                                    Cell* cells) {
    const uint64_t* types = r.code->types.data() + site.types;
    for (uint32_t i = 0; i < count; i++) {
        if (!eval_simple(r, args[i], cells + i) || !((types[i] >> cell_type(cells + i)) & 1)) {
            g_args.top = cells;
            return false;
        }
    }
    return true;
}

// A native's or action's call whose copy and count arguments stand in place: its frame round the entry alone,
// then its result where its copy stood. p is where the call ends, returned as it is.
[[gnu::always_inline]] inline uint32_t enter_direct(const CallInfo& site, Cell* copy, uint32_t count,
                                                    const int32_t* refs, uint32_t p) {
    Cell* cells = copy + 1;
    Cell* caller = g_args.base;
    g_args.top = cells;
    mark_site_frame(site);
    g_args.top = cells + count;
    call_entry(cell_type(copy), function_entry(copy), refs);
    if (unwind_pending()) return p;
    pop_call(caller, copy);
    return p;
}

// A native or action whose arguments are all simple: they go straight into its cells, and its frame is
// pushed round the entry alone, as nothing before it can raise or run code.
[[gnu::always_inline]] inline uint32_t entry_direct(Run& r, const Node& n, const CallInfo& site, Cell* copy) {
    uint32_t count = n.nchildren;
    if (copy + 1 + count + 1 >= g_args.end) stack_overflow(copy + 1);
    *copy = site.value;
    Cell* cells = copy + 1;
    const Node* args = r.code->nodes.data() + n.children;
    if (!fill_simple_args(r, args, count, site, cells)) return call_framed(r, n, site, copy);
    uint32_t p = count ? args[count - 1].end : n.pos + 1;
    return enter_direct(site, copy, count, NO_REFINEMENTS, p);
}

// The same for a routine, or a function! run through invoke (see Callee), whose arguments are all simple:
// they and the cells after them go in place, then its frame, as nothing before it can raise or run code.
[[gnu::noinline]] uint32_t invoke_direct(Run& r, const Node& n, const CallInfo& site, Cell* copy) {
    uint32_t count = n.nchildren;
    if (copy + 1 + count + site.nfill + 1 >= g_args.end) stack_overflow(copy + 1);
    *copy = site.value;
    Cell* cells = copy + 1;
    const Node* args = r.code->nodes.data() + n.children;
    if (!fill_simple_args(r, args, count, site, cells)) return call_framed(r, n, site, copy);
    const Cell* fill = r.code->fills.data() + site.fill;
    for (uint32_t k = 0; k < site.nfill; k++) cells[count + k] = fill[k];
    uint32_t p = count ? args[count - 1].end : n.pos + 1;
    Cell* caller = g_args.base;
    g_args.top = cells;
    mark_site_frame(site);
    g_args.top = cells + count + site.nfill;
    invoke(site, copy);
    if (unwind_pending()) return p;
    pop_call(caller, copy);
    return p;
}

}  // namespace


// A call whose arguments are not all simple, or of a quiet function!: its frame first, then its arguments.
[[gnu::noinline]] uint32_t call_general(Run& r, const Node& n) {
    if (!holds(r, n)) return plain_primary(r, n.pos);
    const CallInfo& site = r.code->sites[n.site];
    Cell* copy = g_args.top;  // keeps the function alive; its result takes this place
    push(&site.value);
    return call_in_frame(r, n, site, copy);
}

// A call whose arguments are all simple, of anything but an interpreted function! called directly
// (K_CALL_SIMPLE, and the calls answered in place when they are not): an entry's or an invoked function's
// arguments straight into its cells, a quiet function's in its frame.
[[gnu::noinline]] uint32_t call_simple(Run& r, const Node& n) {
    ZOL_ASSERT(has_simple_args(n.kind) && !is_function_call(n.kind));
    if (!holds(r, n)) return plain_primary(r, n.pos);
    const CallInfo& site = r.code->sites[n.site];
    Cell* copy = g_args.top;  // keeps the function alive; its result takes this place
    if (site.callee == CALLEE_ENTRY) return entry_direct(r, n, site, copy);
    if (site.callee == CALLEE_INVOKE) return invoke_direct(r, n, site, copy);
    push(&site.value);
    return call_in_frame(r, n, site, copy);
}

// A call of a function! whose arguments are all simple (K_CALL_FUNCTION, K_CALL_BINARY), from the start.
[[gnu::noinline]] uint32_t call_function(Run& r, const Node& n) {
    if (!holds(r, n)) return plain_primary(r, n.pos);
    const CallInfo& site = r.code->sites[n.site];
    Cell* copy = g_args.top;  // keeps the function alive; its result takes this place
    if (copy + 1 + n.nchildren + site.nfill + 1 >= g_args.end) stack_overflow(copy + 1);
    // Arguments that run no code and raise nothing go straight into the call's cells; a body that is a branch
    // to one value then gives the result with no frame, which nobody could have seen. The function's copy
    // goes in place only then when the call goes on (nothing before can collect or look at the stack).
    Code* c = body_code(site);
    Cell* cells = copy + 1;
    const Node* args = r.code->nodes.data() + n.children;
    const uint64_t* types = r.code->types.data() + site.types;
    uint32_t count = n.nchildren;
    int32_t x;
    bool logic;
    if (n.kind == K_CALL_BINARY && eval_binary_int<false>(r, args[0], &x, &logic)) {
        // One argument over integers (`fib k - 1`): computed in a register, without the loop.
        if (logic) {
            set_logic(cells, x != 0);
        } else {
            set_integer(cells, x);
        }
        if (!((types[0] >> cell_type(cells)) & 1)) {
            *copy = site.value;
            g_args.top = copy + 1;
            return call_framed(r, n, site, copy);
        }
    } else {
        for (uint32_t i = 0; i < count; i++) {
            // A call answered in place (`check pick t 1`) checks its own words: straight into the cell.
            const Node& a = args[i];
            bool done = a.operand == OPERAND_CALL && a.nops == 0 ? eval_intrinsic(r, a.operand_at, cells + i)
                                                                 : eval_simple(r, a, cells + i);
            if (!done || !((types[i] >> cell_type(cells + i)) & 1)) {
                *copy = site.value;
                g_args.top = copy + 1;
                return call_framed(r, n, site, copy);
            }
        }
    }
    const Cell* fill = r.code->fills.data() + site.fill;
    for (uint32_t k = 0; k < site.nfill; k++) cells[count + k] = fill[k];
    uint32_t p = n.primary_end;  // after the arguments
    ZOL_ASSERT(p == (count ? args[count - 1].end : n.pos + 1));
    Taken taken;
    bool computed = false;
    if (c && c->branch) {
        if (const Cell* value = leaf_body(c, cells, &taken, &computed)) {
            *copy = *value;
            g_args.top = copy + 1;
            return p;
        }
    }
    *copy = site.value;
    return computed ? call_branch_any(site, c, copy, count, taken, p) : call_in_place(site, copy, count, p);
}

// exec_call's call once its one argument is in place and its body's branch condition computed into the
// cell after it, the branch taken (index, its kept form code) being no plain value: as leaf_body and
// call_function go on from there. The condition is not copied by call_branch (placed): copied whole from a
// cell just written in parts, it would wait for those stores to reach the cache.
[[gnu::noinline]] uint32_t call_taken(const Node& n, const CallInfo& site, Code* c, Cell* copy, int index, Code* code) {
    Cell* cells = copy + 1;
    Taken taken;
    ZOL_ASSERT(!site.nfill);
    ZOL_ASSERT(index >= 0 && code == c->branch_site->found[index] && c->branch_site->found_drops == g_drops);
    ZOL_ASSERT(c->branches == code_cells(c) + c->nodes.data()[c->branch->children].end);
    taken.branch = c->branches + index;
    taken.code = code;
    uint32_t p = n.primary_end;
    const Cell* value = nullptr;
    if (code && code->single) {
        value = plain_operand(Run{code, code_cells(code), cells}, *code->only);
    } else if (code && code->simple_single) {
        value = simple_branch(code, cells, &taken.value);
    }
    if (value) {
        *copy = *value;
        g_args.top = copy + 1;
        return p;
    }
    *copy = site.value;
    return call_branch_any<true>(site, c, copy, 1, taken, p);
}

// call_direct out of line, for the expressions that do not take it in line (a paren's call and a call on the
// right of an operator do: a leaf call there costs no call of its own).
[[gnu::noinline]] uint32_t exec_call(Run& r, const Node& n) { return call_direct(r, n); }

// --- the other expressions

namespace {

// A set-word of an object's field or of another context's word (REF_OTHER): its value as decoded, then the
// plain assignment in the frame naming it, which may run the object's change handler.
[[gnu::noinline]] uint32_t set_other(Run& r, const Node& n, const Node& value) {
    Cell word = r.cells[n.pos];
    mark_frame(&word, KH_INTERP_CALL);
    push(&word);
    uint32_t p = eval_arg(r, value);
    if (unwind_pending()) return p;
    try {
        word_set_stacked();
    } catch (const PendingUnwind&) {
        return p;
    }
    unwind_frame();
    return p;
}

}  // namespace

[[gnu::noinline]] uint32_t exec_set(Run& r, const Node& n) {
    const Node& value = r.code->nodes.data()[n.children];
    Cell v;
    if (n.ref == REF_OTHER) return set_other(r, n, value);
    // A value that runs code whatever its words hold (`word: lowercase word`) goes straight to its frame.
    bool simple = value.simple() ? eval_simple<true>(r, value, &v) : !value.runs() && try_simple(r, value, &v, 0);
    if (simple && !cell_is(&v, TYPE_UNSET)) {
        // Nothing in between can raise an error or run code: the frame naming the assignment is left out.
        store_plain(r, n.ref, n.index, &v);
        push(&v);
        return value.end;
    }
    Cell word = r.cells[n.pos];
    mark_frame(&word, KH_INTERP_CALL);
    push(&word);
    uint32_t p = eval_arg(r, value);
    if (unwind_pending()) return p;
    v = g_args.base[1];
    if (cell_is(&v, TYPE_UNSET)) fire(ERR_SCRIPT_NEED_VALUE, &word);
    store(r, n.ref, n.index, &v);
    stack_set_only_result(&v);
    unwind_frame();
    return p;
}

// --- paths

namespace {

// The containers a path of the code is walked through in place (walk_selections): reading one of them
// neither runs code nor allocates, so a walk that meets anything else hands the whole path to the plain
// evaluator with nothing done.
constexpr uint64_t WALKED_TYPES = type_bit(TYPE_BLOCK) | type_bit(TYPE_MAP) | type_bit(TYPE_OBJECT);

// The selections of a path of the code (its node n: a word's slot, then words, get-words and values that
// select), each through its container's own path action with the step the plain evaluator gives it: into
// out, or with set_value (a set-path's value, in its frame) the last selection stores it. False, with nothing
// done, when the path changed, a selection is a paren (evaluated in its turn by the plain evaluator) or
// unset, a value on the way is no block, map or object, or a read reaches a function (which the plain
// evaluator calls); the plain evaluator then takes the whole path and raises what it raises.
[[gnu::always_inline]] inline bool walk_selections(Run& r, const Node& n, Cell* set_value, Cell* out) {
    const PathInfo& info = r.code->paths.data()[n.site];
    if (!path_unchanged(r, n.pos, info)) return false;
    const Cell* cells = r.code->path_cells.data() + info.cells;
    Cell current;
    if (n.ref != REF_OTHER) {
        current = *read(r, n.ref, n.index, n.pos);
    } else {
        // (a word of another context: read through the path's head, the same cell as the copy's; `self` of
        // an object stands for the object)
        const Cell* v = word_slot_to_read(cells);
        if (!v) {
            uint32_t context = word_context(cells);
            if (!context || word_index(cells) != WORD_UNRESOLVED || symbol_resolve(word_symbol(cells)) != g_sym[SYM_SELF]) {
                return false;
            }
            v = context_owner(context);
        }
        current = *v;
    }
    Cell selector, previous = cells[0], parent;
    set_none(&parent);
    Cell path = r.cells[n.pos];
    for (uint32_t i = 1; i < info.count; i++) {
        if (!((WALKED_TYPES >> cell_type(&current)) & 1)) return false;
        const Cell* e = cells + i;
        if (cell_is(e, TYPE_PAREN)) return false;
        if (cell_is(e, TYPE_GET_WORD)) {
            const Cell* v = word_slot_to_read(e);
            if (!v) return false;
            selector = *v;
        } else {
            selector = *e;
            // (a field of an object: bound here as the object's path action would bind it, from where it was
            // in the object this path went through last, and that place kept for the next run)
            if (cell_is(&current, TYPE_OBJECT) && cell_is(e, TYPE_WORD)) {
                uint32_t& slot = r.code->path_slots.data()[info.cells + i];
                uint32_t context = object_context(&current);
                bool reading = !(set_value && i + 1 == info.count);
                // (a field read where the place kept says is taken straight from the values)
                const Cell* v = reading ? context_field_hinted(context, &selector, slot) : nullptr;
                if (!v) {
                    int32_t found = context_bind_word_hinted(context, &selector, slot);
                    if (found >= 0) {
                        slot = uint32_t(found);
                        if (reading) v = context_values_at(context, uint32_t(found));
                    }
                }
                if (v) {
                    // (a field read on the way, its value set: taken here as the object's path action takes it,
                    // without a step made and the field looked up again; the last field of a set-path, and an
                    // unset one, which raises, go through the action)
                    if (!cell_is(v, TYPE_UNSET)) {
                        if (!set_value && type_in(FAMILY_ANY_FUNCTION, cell_type(v)) && !cell_is(v, TYPE_OP)) return false;
                        parent = current;
                        current = *v;
                        previous = selector;
                        continue;
                    }
                }
            }
        }
        if (cell_is(&selector, TYPE_UNSET)) return false;
        bool last = i + 1 == info.count;
        PathStep step;
        step.element = &selector;
        step.path = &path;
        step.parent = i > 1 ? &parent : nullptr;
        step.previous = &previous;
        step.index = int(i);
        step.last = last;
        auto action = g_types.get<ACT_EVAL_PATH>(cell_type(&current));
        Cell* entry_top = g_args.top;
        if (set_value && last) {
            // The store may run an object's change handler: the container stays rooted meanwhile.
            step.set_value = set_value;
            GcRoot container(current);
            try {
                const Cell* stored = action(container.get(), step);
                *set_value = *stored;  // what the plain evaluator leaves in the result slot
            } catch (const PendingUnwind&) {
            }
            g_args.top = entry_top;
            return true;
        }
        Cell reached = *action(&current, step);
        g_args.top = entry_top;
        if (!set_value && type_in(FAMILY_ANY_FUNCTION, cell_type(&reached)) && !cell_is(&reached, TYPE_OP)) return false;
        parent = current;
        current = reached;
        previous = selector;
    }
    *out = current;
    return true;
}

}  // namespace

// A path that selects (K_PATH): walked in place, else evaluated as the plain evaluator does (which also calls
// a function met on the way, its arguments following).
[[gnu::noinline]] uint32_t exec_path(Run& r, const Node& n) {
    Cell* top = g_args.top;
    if (top + 1 >= g_args.end) stack_overflow(top + 1);
    if (walk_selections(r, n, nullptr, top)) {
        g_args.top = top + 1;
        return n.pos + 1;
    }
    Cell path = r.cells[n.pos], block = block_of(r);
    return interp_eval_path(&path, n.pos + 1, r.code->end, &block, false, false, true, false);
}

// A path of a word and integer selections (K_PATH_PICK): read in place from blocks when it can be, else as
// K_PATH.
[[gnu::noinline]] uint32_t exec_path_pick(Run& r, const Node& n) {
    Cell* top = g_args.top;
    if (top + 1 >= g_args.end) stack_overflow(top + 1);
    if (eval_path_operand(r, uint32_t(&n - r.code->nodes.data()), top)) {
        g_args.top = top + 1;
        return n.pos + 1;
    }
    return exec_path(r, n);
}

// A set-path: the value first, in the frame an assignment to a path has, then the path set from where the
// value's expression ended, walked in place when it can be, else as the plain evaluator sets it.
[[gnu::noinline]] uint32_t exec_set_path(Run& r, const Node& n) {
    mark_frame(&g_word[W_SET_PATH], KH_INTERP_CALL);
    uint32_t p = eval_arg(r, r.code->nodes.data()[n.children]);
    if (unwind_pending()) return p;
    Cell unused;
    if (n.site == UNKNOWN || !r.code->valid || !walk_selections(r, n, g_args.base, &unused)) {
        Cell path = r.cells[n.pos], block = block_of(r);
        interp_eval_path(&path, p, r.code->end, &block, true, false, false, false);
    }
    if (unwind_pending()) return p;
    unwind_frame();
    return p;
}

namespace {

// An argument of a path call that ended elsewhere than decoded (at p): the rest of the call's arguments are
// fetched plainly from there, as the plain call fetches them. The first `done` argument expressions, in the
// decoded order, are in place already. A native's or action's arguments stand in the same order as decoded,
// where the refinements' positions found when decoding (PathInfo::refs) say.
[[gnu::noinline, gnu::cold]] uint32_t path_args_plainly(Run& r, const CallInfo& site, const PathInfo& info, uint32_t done,
                                                       uint32_t p) {
    const ArgCache* cache = arg_cache(&site.value);
    const Param* params = params_of(cache);
    bool entry = site.callee == CALLEE_ENTRY;
    Cell block = block_of(r);
    Cell* cells = g_args.base;
    uint32_t child = 0;
    // Argument `child` for the entry param: fetched onto the stack (a function's refinement argument then
    // moved into its cell), unless it is one of those done.
    auto fetch = [&](uint32_t param, bool into_cell) {
        if (child++ < done) return;
        if (p >= r.code->end) {
            Cell word = param_word(params[param]);
            fire(ERR_SCRIPT_NO_ARG, &site.name, &word);
        }
        p = fetch_one(params[param], &block, p, r.code->end, false, APPLY_CODE, &site.name);
        if (unwind_pending()) return;
        if (!accepts(params[param], stack_top_type())) expect_arg(&site.name, stack_top(), params[param]);
        if (into_cell) {
            cells[param] = *stack_top();
            stack_pop(1);
        }
    };
    for (uint32_t k = 0; k < site.leading && !unwind_pending(); k++) fetch(k, false);
    if (unwind_pending()) return p;
    if (!entry && done <= site.leading) {
        // The function's cells after the leading arguments: refinements off, their arguments none.
        const Cell* fill = r.code->fills.data() + site.fill;
        for (uint32_t k = 0; k < info.params; k++) push(fill + k);
    }
    const Refinement* refinement = r.code->refinements.data() + info.refinements;
    for (uint32_t j = 0; j < info.nrefinements; j++) {
        const Refinement& ref = refinement[j];
        if (!entry) set_logic(cells + ref.param, true);
        for (uint32_t a = 0; a < ref.args && !unwind_pending(); a++) fetch(ref.param + 1 + a, !entry);
        if (unwind_pending()) return p;
    }
    return p;
}

}  // namespace

// put/case of a map whose key is there already (`put/case counts word n`), its arguments in place after its
// copy: set where the call stands, with no frame, as nothing on the way can raise, run code or allocate; its
// value is the call's. False, nothing done, for anything else (the call then runs).
[[gnu::always_inline]] inline bool put_in_place(Cell* copy) {
    Cell* cells = copy + 1;
    if (!cell_is(cells, TYPE_MAP) || g_trace_active) return false;
    // The pair a select/case among the arguments found for this map and key, else found now.
    const SelectFound& found = g_select_found;
    bool set = found.map == cells->w2 && same_value(&found.key, cells + 1) ? map_set_found(cells, found.value, cells + 2)
                                                                          : map_put_live(cells, cells + 1, cells + 2, true);
    if (!set) return false;
    *copy = cells[2];
    g_args.top = copy + 1;
    return true;
}

// A path call of a native or action whose arguments are all simple (`find/case s "x"`), as entry_direct
// calls one without refinements: the arguments straight into its cells, in the order the call takes them,
// and its frame round the entry alone. 0, with nothing done, when an argument is not simple now or of a
// type the call refuses (the general way then computes it again and reports it). With put, put/case of a map's
// key that is there already is answered without the frame (put_in_place).
template <bool put = false>
[[gnu::always_inline]] inline uint32_t path_entry_direct(Run& r, const Node& n, const CallInfo& site, const PathInfo& info,
                                                         Cell* copy) {
    uint32_t count = n.nchildren;
    if (copy + 1 + count + 1 >= g_args.end) stack_overflow(copy + 1);
    Cell* cells = copy + 1;
    const Node* args = r.code->nodes.data() + n.children;
    const uint64_t* types = r.code->types.data() + site.types;
    if (put) g_select_found.map = 0;  // only a select among these arguments counts
    for (uint32_t i = 0; i < count; i++) {
        if (!eval_simple(r, args[i], cells + i) || !((types[i] >> cell_type(cells + i)) & 1)) return 0;
    }
    *copy = site.value;
    if (put && put_in_place(copy)) return n.primary_end;
    return enter_direct(site, copy, count, r.code->path_refs.data() + info.refs, n.primary_end);
}

// The parameter of a path call's argument expression i (in the decoded order: the leading ones, then those
// of each refinement in the path's order), to name it when it is refused.
[[gnu::noinline, gnu::cold]] uint32_t path_arg_param(const Run& r, const CallInfo& site, const PathInfo& info, uint32_t i) {
    if (i < site.leading) return i;
    i -= site.leading;
    const Refinement* refinement = r.code->refinements.data() + info.refinements;
    for (uint32_t j = 0;; j++) {
        if (i < refinement[j].args) return refinement[j].param + 1 + i;
        i -= refinement[j].args;
    }
}

// A path call of a native or action in its frame: its argument expressions in the order decoded, each
// pushed and type-checked as fetch_args does it, then the entry with the refinements' positions found when
// decoded. The rest of the arguments are fetched plainly from where one ends elsewhere than decoded.
[[gnu::always_inline]] inline uint32_t path_entry_in_frame(Run& r, const Node& n, const CallInfo& site,
                                                           const PathInfo& info) {
    Cell* copy = g_args.top;  // keeps the function alive; its result takes this place
    push(&site.value);
    Cell* caller = g_args.base;
    mark_site_frame(site);
    const Node* args = r.code->nodes.data() + n.children;
    const uint64_t* types = r.code->types.data() + site.types;
    uint32_t p = n.pos + 1;
    for (uint32_t i = 0; i < n.nchildren; i++) {
        p = eval_arg(r, args[i]);
        if (unwind_pending()) return p;
        const Cell* arg = g_args.top - 1;
        if (!((types[i] >> cell_type(arg)) & 1)) refuse_arg(site, &site.value, arg, path_arg_param(r, site, info, i));
        if (!r.code->valid || p != args[i].end) {
            p = path_args_plainly(r, site, info, i + 1, p);
            if (unwind_pending()) return p;
            break;
        }
    }
    call_entry(cell_type(copy), function_entry(copy), r.code->path_refs.data() + info.refs);
    if (unwind_pending()) return p;
    pop_call(caller, copy);
    return p;
}

namespace {

// A path whose word holds a function! (run or invoked), the rest of it naming refinements, in its frame: the
// arguments as decoded, the leading ones then those of each refinement in the path's order, into the cells
// the plain call gives them (its refinements true with their arguments in place). Its words and path were
// found as decoded. (A native's or action's: path_entry_in_frame.)
[[gnu::always_inline]] inline uint32_t path_call_in_frame(Run& r, const Node& n, const CallInfo& site,
                                                          const PathInfo& info) {
    ZOL_ASSERT(site.callee != CALLEE_ENTRY);
    Cell* copy = g_args.top;  // keeps the function alive; its result takes this place
    push(&site.value);
    Cell* caller = g_args.base;
    mark_site_frame(site);
    Cell* cells = g_args.base;
    const Node* args = r.code->nodes.data() + n.children;
    const uint64_t* types = r.code->types.data() + site.types;
    const Refinement* refinement = r.code->refinements.data() + info.refinements;
    uint32_t p = n.pos + 1, done = 0;
    // The next argument expression, into a new cell on top: false when it ended elsewhere than decoded or an
    // exit is pending (p tells where it stopped).
    auto argument = [&](uint32_t param) {
        const Node& a = args[done++];
        p = eval_arg(r, a);
        if (unwind_pending()) return false;
        const Cell* arg = g_args.top - 1;
        if (!((types[done - 1] >> cell_type(arg)) & 1)) refuse_arg(site, &site.value, arg, param);
        return r.code->valid && p == a.end;
    };
    bool decoded = true;
    for (uint32_t k = 0; decoded && k < site.leading; k++) decoded = argument(k);
    if (decoded) {
        const Cell* fill = r.code->fills.data() + site.fill;
        Cell* top = g_args.top;
        if (top + info.params >= g_args.end) stack_overflow(top + info.params);
        for (uint32_t k = 0; k < info.params; k++) top[k] = fill[k];
        g_args.top = top + info.params;
    }
    for (uint32_t j = 0; decoded && j < info.nrefinements; j++) {
        const Refinement& ref = refinement[j];
        set_logic(cells + ref.param, true);
        for (uint32_t a = 0; decoded && a < ref.args; a++) {
            decoded = argument(ref.param + 1 + a);
            if (!unwind_pending()) {
                cells[ref.param + 1 + a] = *(g_args.top - 1);
                g_args.top--;
            }
        }
    }
    if (unwind_pending()) return p;
    if (!decoded) {
        p = path_args_plainly(r, site, info, done, p);
        if (unwind_pending()) return p;
    }
    const Cell* fill = r.code->fills.data() + site.fill + info.params;
    uint32_t locals = site.nfill - info.params;
    Cell* top = g_args.top;
    if (top + locals >= g_args.end) stack_overflow(top + locals);
    for (uint32_t k = 0; k < locals; k++) top[k] = fill[k];
    g_args.top = top + locals;
    run_callee(site, copy);
    if (unwind_pending()) return p;
    pop_call(caller, copy);
    return p;
}

}  // namespace

// A path call (K_PATH_CALL).
[[gnu::noinline]] uint32_t exec_path_call(Run& r, const Node& n) {
    if (!holds(r, n)) return plain_primary(r, n.pos);
    const CallInfo& site = r.code->sites[n.site];
    const PathInfo& info = r.code->paths.data()[site.path];
    if (!path_unchanged(r, n.pos, info)) return plain_primary(r, n.pos);
    if (site.callee == CALLEE_ENTRY) return path_entry_in_frame(r, n, site, info);
    return path_call_in_frame(r, n, site, info);
}

// A path call of a native or action whose arguments are all simple (K_PATH_CALL_ENTRY): without a frame
// until its entry when the arguments are simple now and of types it takes, else as any path call. With put, a
// put/case (K_PUT_CASE).
template <bool put = false>
[[gnu::always_inline]] inline uint32_t path_call_entry(Run& r, const Node& n) {
    if (!holds(r, n)) return plain_primary(r, n.pos);
    const CallInfo& site = r.code->sites[n.site];
    ZOL_ASSERT(site.callee == CALLEE_ENTRY);
    const PathInfo& info = r.code->paths.data()[site.path];
    if (!path_unchanged(r, n.pos, info)) return plain_primary(r, n.pos);
    if (uint32_t p = path_entry_direct<put>(r, n, site, info, g_args.top)) return p;
    return path_entry_in_frame(r, n, site, info);
}

[[gnu::noinline]] uint32_t exec_path_call_entry(Run& r, const Node& n) { return path_call_entry(r, n); }
[[gnu::noinline]] uint32_t exec_put_case(Run& r, const Node& n) { return path_call_entry<true>(r, n); }

[[gnu::noinline]] uint32_t exec_paren(Run& r, const Node& n) {
    run_paren(r, n);
    return n.pos + 1;
}

// The decoded form of a paren that is an expression's primary value, kept in its entry when it reads the
// code's locals or none (whatever cells those are in the run at hand). Null when it has none to run now.
[[gnu::noinline]] Code* look_up_paren_form(const Run& r, const Node& n) {
    ParenOperand& e = r.code->parens.data()[n.index];
    const Cell* paren = r.cells + n.pos;
    Code* c = code_of(cell_series(paren));
    if (!c || c->start != series_index(paren) || (c->context && c->context != r.code->context)) return nullptr;
    e.code = c;
    e.drops = g_drops;
    return used(c);
}

namespace {

// The rows of kinds.def that exec_primary answers itself.
[[gnu::always_inline]] inline uint32_t exec_plain(Run& r, const Node& n) { return plain_primary(r, n.pos); }
[[gnu::always_inline]] inline uint32_t exec_literal(Run& r, const Node& n) {
    push(r.cells + n.pos);
    return n.pos + 1;
}
[[gnu::always_inline]] inline uint32_t exec_word(Run& r, const Node& n) {
    const Cell* v = read(r, n.ref, n.index, n.pos);
    if (!v || !is_plain_value(cell_type(v))) return plain_primary(r, n.pos);
    push(v);
    return n.pos + 1;
}

}  // namespace

// One case a row of kinds.def, kept free of locals, so that each case is a jump to its own function.
uint32_t exec_primary(Run& r, const Node& n) {
    switch (n.kind) {
#define ZOL_KIND(name, operands, handler) \
    case name: return handler(r, n);
#include "kinds.def"
#undef ZOL_KIND
        case KIND_COUNT: break;
    }
    return plain_primary(r, n.pos);
}

// Runs a decoded form whose block is the current one already (a loop keeps its body current for all its
// runs).
void run_code_scoped(Code* c, Cell* locals, bool to_slot) {
    if (const Node* only = c->only) {
        Cell* result = g_args.top;
        Run r{c, code_cells(c), locals};
        uint32_t position = c->start;
        ZOL_ASSERT(unchanged(c));
        series_set_index(&current_block(), position);
        position = eval_arg(r, *only);
        if (unwind_pending()) return;
        if ((!c->valid || position != only->end) && position < c->end) {
            eval_block_from(position, c->end, result);
            if (unwind_pending()) return;
        }
        g_args.top = result + 1;
        if (to_slot) *g_args.base = *result;
        return;
    }
    run_tops(c, locals, to_slot);
}

// A form of several expressions (run_code_fast runs the others itself), its block made current.
void run_code(Code* c, const Cell* block, Cell* locals, bool to_slot) {
    BlockScope scope(block);
    run_tops(c, locals, to_slot);
}

}  // namespace zol::code

namespace zol {

bool code_run_block(const Cell* block, bool to_slot) {
    using namespace code;
    if (g_code_policy == CodePolicy::never) return false;
    Code* c = form_to_run(block);
    if (!c || c->start != series_index(block)) return false;
    Cell* locals = nullptr;
    if (c->context && !(locals = running_locals(c->context))) return false;
    run_code_fast(used(c), block, locals, to_slot);
    return true;
}

bool code_run_kept(const Cell* block, KeptForm* kept) {
    using namespace code;
    if (!kept->code || kept->drops != g_drops || g_trace_active) return false;
    Code* c = static_cast<Code*>(kept->code);
    Cell* locals = nullptr;
    if (c->context && !(locals = running_locals(c->context))) return false;
    run_code_fast(used(c), block, locals, true);
    return true;
}

bool code_run_kept_current([[maybe_unused]] const Cell* block, KeptForm* kept) {
    using namespace code;
    if (!kept->code || kept->drops != g_drops || g_trace_active) return false;
    Code* c = static_cast<Code*>(kept->code);
    Cell* locals = nullptr;
    if (c->context && !(locals = running_locals(c->context))) return false;
    ZOL_ASSERT(series_node(&current_block()) == series_node(block));
    run_code_scoped(used(c), locals, true);
    return true;
}

void code_keep_form(const Cell* block, KeptForm* kept) {
    using namespace code;
    Code* c = g_code_policy == CodePolicy::never ? nullptr : code_of(cell_series(block));
    kept->code = c && c->start == series_index(block) ? c : nullptr;
    kept->drops = g_drops;
}

}  // namespace zol
