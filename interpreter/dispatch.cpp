// The action entries. Each reads its arguments from the argument stack (the first at the base) and its
// refinements from the integers the interpreter passes (-1 absent, else the index of the refinement's first
// argument cell), converts them into what the datatype's function takes, and calls that function.
#include "dispatch.h"

#include "eval.h"
#include "interpreter/natives/natives.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/predefined.h"
#include "runtime/stack.h"
#include "runtime/values/support.h"

namespace zol {

namespace {

using natives::present;
using natives::ref_arg;

// The word of an action's first argument, read from the action! value found under the action's own name
// (anon when that word holds something else now). Only errors ask, so it is looked up each time.
Cell first_argument_word(Action action) {
    // The action's name word is loaded and its global value checked, so the argument word comes
    // from the action! value currently bound to that name; if the name is unbound, holds another
    // type or holds a different action, the answer is the anon word instead.
    Cell name = word_load(action_word(action));
    const Cell* value = context_global_value_cell(word_symbol(&name));
    if (!value || !cell_is(value, TYPE_ACTION) || value->w1 != action) return g_word[W_ANON];
    // The action value is copied into a GcRoot, so it stays rooted while its first argument's word
    // is read out of it.
    GcRoot keep(*value);
    return error_get_call_argument(keep.get(), 0);
}

// Every entry that answers a value goes through here, making that value the stack's only result.
void result(const Cell* value) { stack_set_only_result(value); }

// --- make and to
void dispatch_make_to(Action action) {
    Cell* proto = arg(0);
    // A datatype argument dispatches on the type it names, and any other value dispatches on its
    // own type: make block! 10 and make [a b] 10 both select block!'s function.
    uint32_t type = cell_is(proto, TYPE_DATATYPE) ? datatype_id(proto) : cell_type(proto);
    // actions_get_action either returns the type's function or raises the expect-argument error,
    // so fn is usable here; make and to share the ACT_MAKE signature.
    auto fn = reinterpret_cast<ActionFn<ACT_MAKE>>(actions_get_action(type, action));
    result(fn(proto, arg(1), TypeId(type)));
}
void entry_make(const int32_t*) {
    // make block! with a size, the common case, makes the block at once: what block!'s make does with an
    // integer, without the action's dispatch.
    if (cell_is(arg(0), TYPE_DATATYPE) && datatype_id(arg(0)) == TYPE_BLOCK && cell_is(arg(1), TYPE_INTEGER)) {
        // block_make_at builds the block over the first argument's cell, and stack_keep_result
        // then leaves that as the result.
        block_make_at(arg(0), cell_int(arg(1)));
        stack_keep_result();
        return;
    }
    dispatch_make_to(ACT_MAKE);
}
void entry_to(const int32_t*) { dispatch_make_to(ACT_TO); }

void entry_random(const int32_t* refs) {
    // Only the presence of random's three refinements matters, so each is passed as a flag.
    action_of<ACT_RANDOM>(arg(0))(arg(0), present(refs, 0), present(refs, 1), present(refs, 2));
}

void entry_reflect(const int32_t*) {
    // The second argument must be some kind of word, because the reflect action receives only its
    // symbol.
    if (!is_any_word(arg(1))) fire_expect_arg(arg(1), 1);
    action_of<ACT_REFLECT>(arg(0))(arg(0), word_symbol(arg(1)));
}

// --- form and mold: the output is a new string pushed above the arguments; a /part limit cuts it.
void form_or_mold(Action action, bool only, bool all, bool flat, const Cell* limit_cell) {
    // With no /part the limit is the largest int, so the output is never cut.
    int limit = 0x7FFFFFFF;
    if (limit_cell) {
        limit = cell_int(limit_cell);
        // A zero or negative /part answers a new empty string without calling the type's function
        // at all: /part 0 gives "".
        if (limit <= 0) {
            GcRoot empty;
            string_make(empty.get());
            return result(empty.get());
        }
    }
    // Form and mold share the mold signature; the action passed in decides which of the type's
    // functions runs.
    auto fn = reinterpret_cast<ActionFn<ACT_MOLD>>(actions_get_action(cell_type(arg(0)), action));
    // The output string is pushed above the arguments before the call, so the function appends
    // into it.
    Cell* out = stack_push_cell();
    string_make(out);
    MoldArgs args;
    args.only = only;
    args.all = all;
    args.flat = flat;
    args.part = limit_cell != nullptr;
    // The limit also goes to the function, so it may stop early; the truncation after it cuts any
    // overshoot to exactly the limit, e.g. /part 3 keeps the first 3 characters.
    fn(arg(0), out, args, limit);
    if (limit_cell) string_truncate(out, uint32_t(limit));
    result(out);
}
// Form's only refinement is /part, at index 0.
void entry_form(const int32_t* refs) { form_or_mold(ACT_FORM, false, false, false, ref_arg(refs, 0)); }
void entry_mold(const int32_t* refs) {
    // Mold's /only, /all and /flat are refinements 0 to 2 and /part is refinement 3.
    form_or_mold(ACT_MOLD, present(refs, 0), present(refs, 1), present(refs, 2), ref_arg(refs, 3));
}

void entry_eval_path(const int32_t*) {
    PathStep step;
    step.element = arg(1);
    // A single element with no path around it, so this is the last and only step.
    step.last = true;
    // With a null path and index -1, a type without a path action raises the two-argument bad-path
    // error naming only the element.
    auto fn = actions_get_path_action(arg(0), nullptr, arg(1), -1);
    result(fn(arg(0), step));
}

// Actions that read their arguments from the stack themselves.
template <Action A>
void entry_by_first(const int32_t*) {
    // These actions take no parameters from C++, so the function is cast to a no-argument call and
    // only the first argument's type selects it.
    reinterpret_cast<void (*)()>(actions_get_action(cell_type(arg(0)), A))();
}

void entry_negate(const int32_t*) { action_of<ACT_NEGATE>(arg(0))(arg(0)); }

void entry_round(const int32_t* refs) {
    RoundArgs a;
    // /scale is the one refinement that carries a value; the other six are flags.
    a.scale = ref_arg(refs, 0);
    a.even = present(refs, 1);
    a.down = present(refs, 2);
    a.half_down = present(refs, 3);
    a.floor = present(refs, 4);
    a.ceiling = present(refs, 5);
    a.half_ceiling = present(refs, 6);
    action_of<ACT_ROUND>(arg(0))(arg(0), a);
}

// The action answers a boolean; the comma operator runs logic_set_result first and
// stack_keep_result after it.
void entry_even_q(const int32_t*) { logic_set_result(action_of<ACT_EVEN_Q>(arg(0))(arg(0))), stack_keep_result(); }
void entry_odd_q(const int32_t*) { logic_set_result(action_of<ACT_ODD_Q>(arg(0))(arg(0))), stack_keep_result(); }
void entry_complement(const int32_t*) { result(action_of<ACT_COMPLEMENT>(arg(0))(arg(0))); }

bool is_part_series(uint32_t t) {
    // These are the types whose value may carry a /part count when appended or inserted.
    return type_in(FAMILY_ANY_BLOCK, t) || type_in(FAMILY_ANY_STRING, t) || t == TYPE_BINARY || t == TYPE_VECTOR || t == TYPE_MAP || t == TYPE_IMAGE;
}

// append and insert: the /part count of the inserted value and the /dup count, by their rules.
void append_or_insert(const int32_t* refs, bool append) {
    Cell* series = arg(0);
    Cell* value = arg(1);
    int part = -1;
    if (Cell* length = ref_arg(refs, 0)) {
        // /part is only allowed when the inserted value is one of the series types above and its
        // w2 word is non-zero; otherwise the invalid-part error names the length argument.
        if (!is_part_series(cell_type(value)) || !value->w2) fire(ERR_SCRIPT_INVALID_PART, length);
        uint32_t buffer = cell_series(value)->used();
        // An index past the used length is pulled back to it, so the count below measures from a
        // real position: index 12 in a 10-cell buffer becomes 10.
        if (series_index(value) > buffer) value->w1 = buffer;
        int64_t count;
        if (cell_is(length, TYPE_INTEGER)) {
            count = cell_int(length);
        } else {
            // A series used as /part must be the same type and node as the value, and the value no
            // port; the count is then the distance between their indexes, e.g. value at 2 and
            // length at 5 gives 3.
            if (cell_type(length) != cell_type(value) || series_node(length) != series_node(value) || cell_is(value, TYPE_PORT)) {
                fire_bad_refinement("part", length);
            }
            count = int64_t(series_index(length)) - int64_t(series_index(value));
        }
        // A zero count, or a negative count with the value already at its head, inserts nothing,
        // so the entry returns without calling the action.
        if (count == 0 || (count < 0 && series_index(value) == 0)) {
            stack_keep_result();
            return;
        }
        if (count < 0) {
            // A negative count moves the value back by at most its index and counts that many
            // forward: index 2 with count -5 moves to 0 with count 2.
            int64_t back = -count > series_index(value) ? series_index(value) : -count;
            value->w1 -= uint32_t(back);
            count = back;
        }
        // Counts above the int range are clamped; part stays -1 when /part is absent.
        part = int(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    }
    int dup = 1;
    if (Cell* count = ref_arg(refs, 2)) {
        // /dup is refinement 2; a float is cast straight to int, and a zero or negative count
        // inserts nothing.
        dup = cell_is(count, TYPE_FLOAT) ? int(cell_float(count)) : cell_int(count);
        if (dup <= 0) {
            stack_keep_result();
            return;
        }
    }
    // Append and insert share the ACT_APPEND signature, and the final flag tells the function
    // which one runs.
    auto fn = reinterpret_cast<ActionFn<ACT_APPEND>>(actions_get_action(cell_type(series), append ? ACT_APPEND : ACT_INSERT));
    fn(series, value, part, present(refs, 1), dup, append);
}
void entry_append(const int32_t* refs) { append_or_insert(refs, true); }
void entry_insert(const int32_t* refs) { append_or_insert(refs, false); }

void entry_change(const int32_t* refs) {
    Cell* series = arg(0);
    int part = -1;
    // Images and ports skip the index clamp, reject a series range, and turn a negative count into
    // 0 instead of moving back.
    bool image_or_port = cell_is(series, TYPE_IMAGE) || cell_is(series, TYPE_PORT);
    if (Cell* range = ref_arg(refs, 0)) {
        if (!image_or_port && series_index(series) > cell_series(series)->used()) series->w1 = cell_series(series)->used();
        int64_t count;
        if (cell_is(range, TYPE_INTEGER)) {
            count = cell_int(range);
        } else {
            if (cell_type(range) != cell_type(series) || series_node(range) != series_node(series) || image_or_port) {
                fire_bad_refinement("part", range);
            }
            uint32_t used = cell_series(range)->used();
            // The range's own index is clamped to its used length before the distance is taken.
            if (series_index(range) > used) range->w1 = used;
            count = int64_t(series_index(range)) - int64_t(series_index(series));
        }
        if (count < 0) {
            if (image_or_port) {
                count = 0;
            } else {
                // As in append: index 3 with count -4 moves the series to 0 and changes 3 items.
                int64_t back = -count > series_index(series) ? series_index(series) : -count;
                series->w1 -= uint32_t(back);
                count = back;
            }
        }
        part = int(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
    }
    int dup = 1;
    if (Cell* count = ref_arg(refs, 2)) {
        // A float count converts numerically, truncated toward zero.
        if (cell_is(count, TYPE_FLOAT)) {
            double d = cell_float(count);
            // Example: 2.9 gives 2, -1.5 gives 0 and returns unchanged, and 3e9 gives 2147483647.
            dup = d >= 2147483647.0 ? 0x7FFFFFFF : d > 0 ? int(d) : 0;
        } else {
            dup = cell_int(count);
        }
        if (dup <= 0) {
            stack_keep_result();
            return;
        }
    }
    action_of<ACT_CHANGE>(series)(series, arg(1), part, present(refs, 1), dup);
}

void entry_clear(const int32_t*) { action_of<ACT_CLEAR>(arg(0))(arg(0)); }

void entry_copy(const int32_t* refs) {
    Cell* kind = ref_arg(refs, 2);
    // /kind, refinement 2, must be a datatype or typeset; otherwise the expect-argument error
    // names the word kind.
    if (kind && !cell_is(kind, TYPE_DATATYPE) && !cell_is(kind, TYPE_TYPESET)) {
        Cell word = word_load("kind");
        fire_expect_arg_word(cell_type(kind), &word);
    }
    auto fn = action_of<ACT_COPY>(arg(0));
    // An unset output cell is pushed above the arguments for the copy function, and whatever cell
    // it returns becomes the result.
    Cell* out = stack_push_cell();
    set_unset(out);
    result(fn(arg(0), out, ref_arg(refs, 0), present(refs, 1), kind));
}

// Find and select read refinements 0 to 8 in the same order; only find has refinements 9 and 10,
// so select leaves tail and match at FindArgs's defaults.
FindArgs find_args(const int32_t* refs, bool with_tail_and_match) {
    FindArgs a;
    a.part = ref_arg(refs, 0);
    a.only = present(refs, 1);
    a.case_sensitive = present(refs, 2);
    a.same = present(refs, 3);
    a.any = present(refs, 4);
    a.wild = ref_arg(refs, 5);
    a.skip = ref_arg(refs, 6);
    a.last = present(refs, 7);
    a.reverse = present(refs, 8);
    if (with_tail_and_match) {
        a.tail = present(refs, 9);
        a.match = present(refs, 10);
    }
    return a;
}
void entry_find(const int32_t* refs) { result(action_of<ACT_FIND>(arg(0))(arg(0), arg(1), find_args(refs, true))); }
void entry_select(const int32_t* refs) {
    // A map, the commonest select of all (a count or a cache kept in one), looks its key up at once: what the
    // map's select action answers, which of the refinements reads only /case and /same, without the others
    // gathered and the dispatch.
    if (cell_is(arg(0), TYPE_MAP)) {
        // /same, refinement 3, wins over /case, refinement 2; with neither, the map compares as
        // find does.
        CompareOp mode = present(refs, 3) ? CMP_SAME : present(refs, 2) ? CMP_STRICT_EQUAL : CMP_FIND;
        const Cell* found = map_get(arg(0), arg(1), mode);
        // A missing key answers none.
        result(found ? found : &g_none_value);
        return;
    }
    result(action_of<ACT_SELECT>(arg(0))(arg(0), arg(1), find_args(refs, false)));
}

void entry_length_q(const int32_t*) {
    // A negative length from the action means the value has none, so the answer is none.
    int n = action_of<ACT_LENGTH_Q>(arg(0))(arg(0));
    Cell r = g_none_value;
    if (n >= 0) set_integer(&r, n);
    result(&r);
}

void entry_move(const int32_t* refs) { result(action_of<ACT_MOVE>(arg(0))(arg(0), arg(1), ref_arg(refs, 0))); }
void entry_pick(const int32_t*) {
    // An integer index into a block, the common case, reads the cell at once: what the block's pick action
    // answers, without its dispatch.
    const Cell* s = arg(0);
    if (cell_is(s, TYPE_BLOCK) && cell_is(arg(1), TYPE_INTEGER)) {
        // An index outside the block gives a null cell, which answers none.
        const Cell* v = block_pick_cell(s, cell_int(arg(1)));
        result(v ? v : &g_none_value);
        return;
    }
    // The second argument is passed both as the int from pick_index and as the raw cell.
    result(action_of<ACT_PICK>(s)(arg(0), pick_index(), arg(1)));
}
void entry_tail_q(const int32_t*) {
    // A block, the common case, is answered at once: what the series' tail? answers, without the dispatch.
    const Cell* s = arg(0);
    // A block at its tail answers true, anywhere else false.
    if (cell_is(s, TYPE_BLOCK)) return result(series_at_tail(s) ? &g_true_value : &g_false_value);
    entry_by_first<ACT_TAIL_Q>(nullptr);
}
void entry_poke(const int32_t*) {
    // The value is copied before the call and that copy is the result, so poke answers the value
    // it stored whatever the action leaves in the argument cells.
    Cell value = *arg(2);
    action_of<ACT_POKE>(arg(0))(arg(0), pick_index(), arg(2), arg(1));
    result(&value);
}
void entry_put(const int32_t* refs) { result(action_of<ACT_PUT>(arg(0))(arg(0), arg(1), arg(2), present(refs, 0))); }
void entry_remove(const int32_t* refs) { action_of<ACT_REMOVE>(arg(0))(arg(0), ref_arg(refs, 0), ref_arg(refs, 1)); }
void entry_reverse(const int32_t* refs) { action_of<ACT_REVERSE>(arg(0))(arg(0), ref_arg(refs, 0), ref_arg(refs, 1)); }

void entry_sort(const int32_t* refs) {
    SortArgs a;
    a.case_sensitive = present(refs, 0);
    a.skip = ref_arg(refs, 1);
    a.comparator = ref_arg(refs, 2);
    a.part = ref_arg(refs, 3);
    a.all = present(refs, 4);
    a.reverse = present(refs, 5);
    a.stable = present(refs, 6);
    result(action_of<ACT_SORT>(arg(0))(arg(0), a));
}

void entry_swap(const int32_t*) { action_of<ACT_SWAP>(arg(0))(arg(0), arg(1)); }
void entry_take(const int32_t* refs) {
    action_of<ACT_TAKE>(arg(0))(arg(0), ref_arg(refs, 0), present(refs, 1), present(refs, 2));
}

void entry_trim(const int32_t* refs) {
    TrimArgs a;
    a.head = present(refs, 0);
    a.tail = present(refs, 1);
    a.automatic = present(refs, 2);
    a.lines = present(refs, 3);
    a.all = present(refs, 4);
    a.with = ref_arg(refs, 5);
    action_of<ACT_TRIM>(arg(0))(arg(0), a);
}

void entry_create(const int32_t*) { result(action_of<ACT_CREATE>(arg(0))(arg(0))); }
void entry_close(const int32_t*) { result(action_of<ACT_CLOSE>(arg(0))(arg(0))); }
void entry_delete(const int32_t*) { result(action_of<ACT_DELETE>(arg(0))(arg(0))); }
void entry_modify(const int32_t* refs) {
    result(action_of<ACT_MODIFY>(arg(0))(arg(0), arg(1), arg(2), present(refs, 0)));
}
void entry_open(const int32_t* refs) {
    OpenArgs a;
    a.create_new = present(refs, 0);
    a.read = present(refs, 1);
    a.write = present(refs, 2);
    a.seek = present(refs, 3);
    a.allow = ref_arg(refs, 4);
    result(action_of<ACT_OPEN>(arg(0))(arg(0), a));
}
void entry_open_q(const int32_t*) { result(action_of<ACT_OPEN_Q>(arg(0))(arg(0))); }
void entry_query(const int32_t*) { result(action_of<ACT_QUERY>(arg(0))(arg(0))); }
void entry_read(const int32_t* refs) {
    IoArgs a;
    a.part = ref_arg(refs, 0);
    a.seek = ref_arg(refs, 1);
    a.binary = present(refs, 2);
    a.lines = present(refs, 3);
    a.info = present(refs, 4);
    a.as = ref_arg(refs, 5);
    result(action_of<ACT_READ>(arg(0))(arg(0), a));
}
void entry_rename(const int32_t*) { result(action_of<ACT_RENAME>(arg(0))(arg(0), arg(1))); }
void entry_update(const int32_t*) { result(action_of<ACT_UPDATE>(arg(0))(arg(0))); }
void entry_write(const int32_t* refs) {
    IoArgs a;
    a.binary = present(refs, 0);
    a.lines = present(refs, 1);
    a.info = present(refs, 2);
    a.append = present(refs, 3);
    a.part = ref_arg(refs, 4);
    a.seek = ref_arg(refs, 5);
    a.allow = ref_arg(refs, 6);
    a.as = ref_arg(refs, 7);
    result(action_of<ACT_WRITE>(arg(0))(arg(0), arg(1), a));
}

}  // namespace

// The registered function for the type and action is returned if there is one; otherwise the
// expect-argument error names the action's first argument word.
AnyFn actions_get_action(uint32_t type, Action action) {
    AnyFn fn = g_types.action(type, action);
    if (fn) return fn;
    Cell word = first_argument_word(action);
    fire_expect_arg_word(type, &word);
}

ActionFn<ACT_EVAL_PATH> actions_get_path_action(const Cell* value, const Cell* path, const Cell* element, int index) {
    auto fn = g_types.get<ACT_EVAL_PATH>(cell_type(value));
    if (fn) return fn;
    Cell datatype;
    set_datatype(&datatype, cell_type(value));
    if (!path) fire(ERR_SCRIPT_BAD_PATH_TYPE2, element, &datatype);
    GcRoot cut;
    // The path is copied up to and including the failing element, at most its used length: index 1
    // in a 3-element path keeps its first 2 elements.
    uint32_t count = uint32_t(index + 1) > cell_series(path)->used() ? cell_series(path)->used() : uint32_t(index + 1);
    set_series(cut.get(), cell_type(path), series_copy_range(series_node(path), 0, count));
    fire(ERR_SCRIPT_BAD_PATH_TYPE, path, &datatype, cut.get());
}

// Integers index as they are, characters by their code point, true as 1 and false as 2; any other
// type gives 0.
int pick_index() {
    const Cell* i = arg(1);
    switch (cell_type(i)) {
        case TYPE_INTEGER: return cell_int(i);
        case TYPE_CHAR: return int(cell_char(i));
        case TYPE_LOGIC: return logic_get(i) ? 1 : 2;
        default: return 0;
    }
}

namespace {

// The entry column of actions.def, turned into each action's entry.
struct ByFirst {};
// ByFirst and NoEntry are tag types whose overload of entry_for decides an action's entry at
// compile time.
struct NoEntry {};
template <Action A>
constexpr ActionEntry entry_for(ActionEntry own) {
    return own;
}
template <Action A>
constexpr ActionEntry entry_for(ByFirst) {
    return entry_by_first<A>;
}
template <Action A>
constexpr ActionEntry entry_for(NoEntry) {
    return nullptr;
}

}  // namespace

// Each action in actions.def is expanded into one store into g_action_entries; until this runs, no
// entry from this file is in that table.
void register_actions() {
#define ENTRY(name) entry_##name
#define ENTRY_BY_FIRST ByFirst{}
#define NO_ENTRY NoEntry{}
// The entry column expands to entry_<name>, ByFirst{} or NoEntry{}, and overload resolution on it
// picks the stored entry.
#define ZOL_ACTION(name, word, entry, result, params) g_action_entries[ACT_##name] = entry_for<ACT_##name>(entry);
#include "runtime/actions.def"
#undef ZOL_ACTION
#undef ENTRY
#undef ENTRY_BY_FIRST
#undef NO_ENTRY
}

}  // namespace zol
