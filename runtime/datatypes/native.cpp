// native!, action! and op!. A native or action cell holds its table index in word 1 (the natives table for
// native!, the action number for action!), its spec block in word 2 and a two-cell info block in word 3. An op!
// is a copy of the function value it wraps, with that value's datatype kept in header bits 16 to 23.
#include "block.h"
#include "error.h"
#include "function.h"
#include "registry.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/compare.h"
#include "runtime/values/mold.h"
#include "runtime/values/predefined.h"
#include "runtime/stack.h"
#include "string.h"
#include "symbol.h"

#include <vector>

namespace zol {

// Filled by the natives set-up: natives whose entry exists (numbers 1 to this count).
uint32_t g_native_count = 0;

Cell* native_make(const Cell* spec_in, uint32_t index, TypeId type) {
    GcRoot spec(*spec_in);
    GcRoot info;
    set_series(info.get(), TYPE_BLOCK, series_alloc_cells_unset(2));
    cell_series(info.get())->tail = cell_series(info.get())->head + 2 * sizeof(Cell);
    Cell* cells = series_cells_to_write(cell_series(info.get()));
    set_none(&cells[NATIVE_INFO_CONTEXT]);  // nothing reads a native's context: start-up makes none
    set_none(&cells[NATIVE_INFO_ARGS]);
    Cell v;
    v.header = type;
    v.w1 = index;
    v.w2 = series_node(spec.get());
    v.w3 = series_node(info.get());
    return stack_push(&v);
}

// An op! needs exactly two arguments, the left one a plain word.
bool op_spec_valid(const Cell* spec) {
    Series* s = cell_series(spec);
    uint32_t count = 0;
    bool word_seen = false;
    uint32_t local = symbol_resolve(word_symbol(&g_refinement[R_LOCAL]));
    uint32_t ext = symbol_resolve(word_symbol(&g_refinement[R_EXTERN]));
    for (uint32_t i = series_index(spec); i < s->used(); i++) {
        const Cell* c = s->cells() + i;
        switch (cell_type(c)) {
            case TYPE_WORD:
                count++;
                word_seen = true;
                break;
            case TYPE_LIT_WORD:
            case TYPE_GET_WORD:
                if (!word_seen) return false;
                count++;
                break;
            case TYPE_SET_WORD: return count == 2;
            case TYPE_REFINEMENT: {
                uint32_t sym = symbol_resolve(word_symbol(c));
                return (sym == local || sym == ext) && count == 2;
            }
            default: break;
        }
    }
    return count == 2;
}

namespace {

// The native or action each entry of the natives and actions tables was first made as. A native reads its
// arguments at the places its own spec gives them, so one made again at the same entry (make native!, a loaded
// value) must gather them the same way: the first one made, the boot image's, is the one others are held to.
static_assert(ACTION_COUNT < NATIVE_ENTRY_LIMIT);
Cell g_entries[2][NATIVE_ENTRY_LIMIT];

void mark_entries() {
    for (auto& table : g_entries) gc_mark_cells(table, table + NATIVE_ENTRY_LIMIT);
}

Cell* entry_slot(TypeId type, uint32_t index) {
    static bool rooted = false;
    if (!rooted) {
        rooted = true;
        for (auto& table : g_entries) {
            for (Cell& c : table) set_none(&c);
        }
        // One row for the 512 cells: as roots of their own, each took a slot of the root list, which grew
        // to 8 KB at start-up by copies.
        gc_keep_push({.name = "native entries", .mark = mark_entries});
    }
    return index < NATIVE_ENTRY_LIMIT ? &g_entries[type == TYPE_NATIVE ? 0 : 1][index] : nullptr;
}

// The cells of a spec that decide how arguments are gathered and checked: all but its doc strings.
std::vector<Cell> spec_shape(const Cell* spec) {
    std::vector<Cell> out;
    Series* s = cell_series(spec);
    for (uint32_t i = series_index(spec); i < s->used(); i++) {
        if (!cell_is(s->cells() + i, TYPE_STRING)) out.push_back(s->cells()[i]);
    }
    return out;
}

}  // namespace

bool native_spec_admitted(TypeId type, uint32_t index, const Cell* spec) {
    Cell* known = entry_slot(type, index);
    if (!known) return false;
    if (!cell_is(known, type)) return true;
    // The known spec may still wait in the boot image: reading it can allocate, so copy out the cells first.
    GcRoot known_spec, given(*spec);
    set_series(known_spec.get(), TYPE_BLOCK, function_spec_node(known));
    std::vector<Cell> x = spec_shape(known_spec.get()), y = spec_shape(given.get());
    if (x.size() != y.size()) return false;
    // Same kinds of parameters in the same places with the same type blocks. An argument's name may differ; a
    // refinement's may not: calls name it, and find it by the name the known spec gives it.
    for (size_t i = 0; i < x.size(); i++) {
        if (cell_type(&x[i]) != cell_type(&y[i])) return false;
        if (cell_is(&x[i], TYPE_REFINEMENT) && symbol_resolve(word_symbol(&x[i])) != symbol_resolve(word_symbol(&y[i]))) {
            return false;
        }
        if (cell_is(&x[i], TYPE_BLOCK) && !compare_values(&x[i], &y[i], CMP_EQUAL)) return false;
    }
    return true;
}

const Cell* native_entry_known(TypeId type, uint32_t index) {
    Cell* known = entry_slot(type, index);
    return known && cell_is(known, type) ? known : nullptr;
}

uint32_t native_entry_spec(TypeId type, uint32_t index) {
    Cell* known = entry_slot(type, index);
    return known && cell_is(known, type) ? function_spec_node(known) : 0;
}

void native_entry_made(const Cell* value, bool defining) {
    TypeId type = TypeId(cell_type(value));
    Cell* known = entry_slot(type, value->w1);
    if (known && (defining || !cell_is(known, type))) *known = *value;
}

namespace {

// make native! [spec index] and make action! [spec index]
const Cell* native_make_action(Cell*, Cell* spec, TypeId type) {
    if (!cell_is(spec, TYPE_BLOCK)) fire_with_type(ERR_SCRIPT_BAD_MAKE_ARG, type, spec);
    Series* s = cell_series(spec);
    if (s->used() < series_index(spec) || s->used() - series_index(spec) != 2) fire_with_type(ERR_SCRIPT_BAD_MAKE_ARG, type, spec);
    const Cell* cells = s->cells() + series_index(spec);
    if (!cell_is(&cells[0], TYPE_BLOCK) || !cell_is(&cells[1], TYPE_INTEGER)) fire_with_type(ERR_SCRIPT_BAD_MAKE_ARG, type, spec);
    int32_t index = cell_int(&cells[1]);
    // Only filled entries can be called: an index past the last native is refused like any other.
    int32_t limit = type == TYPE_NATIVE ? int32_t(g_native_count) : int32_t(ACTION_COUNT);
    if (index < 1 || index > limit) fire_with_type(ERR_SCRIPT_BAD_MAKE_ARG, type, spec);
    if (!native_spec_admitted(type, uint32_t(index), &cells[0])) fire_with_type(ERR_SCRIPT_BAD_MAKE_ARG, type, spec);
    // The entry reads the arguments the spec says it has: the native keeps a spec of its own, which the
    // caller's block, changed later, cannot reach.
    GcRoot own(*block_clone(&cells[0], true, false));
    stack_pop(1);
    Cell* made = native_make(own.get(), uint32_t(index), type);
    native_entry_made(made, false);
    return made;
}

const Cell* op_make(Cell*, Cell* value, TypeId) {
    uint32_t t = cell_type(value);
    if (t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_FUNCTION && t != TYPE_ROUTINE) {
        fire_with_type(ERR_SCRIPT_INVALID_TYPE, t);
    }
    Cell spec;
    set_series(&spec, TYPE_BLOCK, function_spec_node(value));
    if (!op_spec_valid(&spec)) fire(ERR_SCRIPT_BAD_OP_SPEC);
    Cell op = *value;
    op.header = TYPE_OP | (t << HDR_OP_SOURCE_SHIFT);
    if (t == TYPE_FUNCTION || t == TYPE_ROUTINE) *function_info(value, FN_INFO_OP) = *value;
    return stack_push(&op);
}

void native_reflect(Cell* value, uint32_t field) {
    uint32_t f = symbol_resolve(field);
    Cell result = g_none_value;
    uint32_t source = cell_is(value, TYPE_OP) ? op_source_type(value) : cell_type(value);
    if (f == g_sym[SYM_SPEC] && (source == TYPE_FUNCTION || source == TYPE_ROUTINE)) {
        set_series(&result, TYPE_BLOCK, function_spec_node(value));
    } else if (f == g_sym[SYM_SPEC]) {
        // A copy: a native's or action's code reads the arguments its spec had when it was made, so the
        // spec must not change under it.
        GcRoot spec;
        set_series(spec.get(), TYPE_BLOCK, function_spec_node(value));
        result = *block_clone(spec.get(), true, false);
        stack_pop(1);
    } else if (f == g_sym[SYM_BODY] && (source == TYPE_FUNCTION || source == TYPE_ROUTINE)) {
        result = *function_body_handed_out(value);
    } else if (f == g_sym[SYM_BODY]) {
        set_integer(&result, int32_t(value->w1));
    } else {
        fire(ERR_INTERNAL_NOT_DONE);
    }
    stack_set_only_result(&result);
}

int native_form(const Cell* value, Cell* out, const MoldArgs&, int budget) {
    const char* text = cell_is(value, TYPE_NATIVE) ? "?native?" : cell_is(value, TYPE_ACTION) ? "?action?" : "?op?";
    string_append_ascii(out, text);
    return budget - int(__builtin_strlen(text));
}

int native_mold(const Cell* value_in, Cell* out, const MoldArgs& args, int budget) {
    // Reading a spec or body from the boot image allocates, and may move the buffer the value was in.
    GcRoot value_root(*value_in), spec;
    const Cell* value = value_root.get();
    set_series(spec.get(), TYPE_BLOCK, function_spec_node(value));
    MoldArgs inner = args;
    inner.only = false;
    if (cell_is(value, TYPE_OP)) {
        string_append_ascii(out, "make op! ");
        budget -= 9;
        stack_mark_call(&g_word[W_ANON]);
        if (op_source_type(value) == TYPE_FUNCTION) {
            string_append_ascii(out, "func ");
            budget = mold_value(spec.get(), out, inner, budget - 5);
            GcRoot body(*function_body(value));
            if (cell_is(body.get(), TYPE_BLOCK)) budget = mold_value(body.get(), out, inner, budget);
        } else {
            string_append_ascii(out, "[");
            budget = mold_value(spec.get(), out, inner, budget - 1);
            string_append_ascii(out, "]");
            budget--;
        }
        unwind_frame_drop();
        return budget;
    }
    const char* open = cell_is(value, TYPE_NATIVE) ? "make native! [" : "make action! [";
    string_append_ascii(out, open);
    budget = mold_value(spec.get(), out, inner, budget - int(__builtin_strlen(open)));
    string_append_ascii(out, "]");
    return budget - 1;
}

int native_compare(const Cell* value, const Cell* other, CompareOp op) {
    if (cell_type(value) != cell_type(other)) return COMPARE_INCOMPARABLE;
    switch (op) {
        case CMP_LESSER:
        case CMP_LESSER_OR_EQUAL:
        case CMP_GREATER:
        case CMP_GREATER_OR_EQUAL: return COMPARE_INCOMPARABLE;
        default: {
            int32_t a = int32_t(value->w1), b = int32_t(other->w1);
            if (cell_is(value, TYPE_OP) && op_source_type(value) != op_source_type(other)) return 1;
            return a < b ? -1 : a > b ? 1 : 0;
        }
    }
}

}  // namespace

void native_init(DatatypeRegistry& registry) {
    Registration r(TYPE_NATIVE);
    r.own<ACT_MAKE>(native_make_action).own<ACT_REFLECT>(native_reflect).own<ACT_FORM>(native_form);
    r.own<ACT_MOLD>(native_mold).own<ACT_COMPARE>(native_compare);
    registry.register_datatype(r);
}

void action_init(DatatypeRegistry& registry) {
    Registration r(TYPE_ACTION);
    r.own<ACT_MAKE>(native_make_action).own<ACT_FORM>(native_form).own<ACT_MOLD>(native_mold);
    r.own<ACT_COMPARE>(native_compare).inherit(ACT_REFLECT);
    registry.register_datatype(r);
}

void op_init(DatatypeRegistry& registry) {
    Registration r(TYPE_OP);
    r.own<ACT_MAKE>(op_make).own<ACT_FORM>(native_form).own<ACT_MOLD>(native_mold);
    r.own<ACT_COMPARE>(native_compare).inherit(ACT_REFLECT);
    registry.register_datatype(r);
}

}  // namespace zol
