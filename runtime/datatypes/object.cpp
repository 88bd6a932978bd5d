// object!: making and copying objects, their change handlers, and the actions of object! (make, reflect,
// form, mold, eval-path, compare, copy, put, select, modify).
#include "object.h"

#include <optional>

#include "block.h"
#include "context.h"
#include "error.h"
#include "function.h"
#include "registry.h"
#include "runtime/values/language.h"
#include "runtime/values/compare.h"
#include "runtime/cycles.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/mold.h"
#include "runtime/values/ownership.h"
#include "runtime/values/predefined.h"
#include "runtime/values/services.h"
#include "runtime/stack.h"
#include "series.h"
#include "string.h"
#include "symbol.h"
#include "typeset.h"

namespace zol {

namespace {

// Class ids come from object_new_class_id, which increments first, so the first id given is
// 1000001. Objects made by object_make_at carry class 0 until a caller sets one.
uint32_t g_class_counter = 1000000;

// The events block: two pair!-headed cells, on-change* then on-deep-change*. Word 2 holds the handler's
// field index (0xFFFF: none) above its local count; word 3 the node of the spec the count was taken from.
enum EventSlot : uint32_t { EVENT_CHANGE = 0, EVENT_DEEP = 1 };
// The field index stored for a kind of handler the object lacks. It fills all 16 bits that
// events_word keeps for the index.
constexpr uint32_t NO_HANDLER = 0xFFFF;

// The index goes in the high 16 bits and the local count in the low 16, so index 3 with 2 locals
// gives 0x00030002. The count keeps only its low 16 bits.
inline uint32_t events_word(uint32_t index, uint32_t locals) { return (index << 16) | (locals & 0xFFFF); }

// Word 3 of the object is the events series node, so callers check it is non-zero first, as
// handler_index does. Slot 0 is on-change* and slot 1 is on-deep-change*.
Cell* event_cell(const Cell* object, EventSlot slot) { return series_cells_to_write(node_series(object->w3)) + slot; }

// An object with no events block (word 3 zero) reports NO_HANDLER for both slots.
uint32_t handler_index(const Cell* object, EventSlot slot) {
    return object->w3 ? event_cell(object, slot)->w2 >> 16 : NO_HANDLER;
}

// The tail is set by hand so the series counts two used cells. Word 3 of each cell starts at 0: no
// spec node is recorded until refresh_locals or object_refresh_events writes one.
uint32_t make_events(uint32_t change_index, uint32_t change_locals, uint32_t deep_index, uint32_t deep_locals) {
    uint32_t node = series_alloc_cells(2);
    Series* s = node_series(node);
    s->tail = s->head + 2 * sizeof(Cell);
    Cell* c = series_cells_to_write(s);
    c[0] = Cell{TYPE_PAIR, 0, events_word(change_index, change_locals), 0};
    c[1] = Cell{TYPE_PAIR, 0, events_word(deep_index, deep_locals), 0};
    return node;
}

// The predefined words are compared in resolved form, so a symbol checked against them is resolved
// first too.
inline uint32_t sym_on_change() { return symbol_resolve(word_symbol(&g_word[W_ON_CHANGE])); }
inline uint32_t sym_on_deep_change() { return symbol_resolve(word_symbol(&g_word[W_ON_DEEP_CHANGE])); }

// True for the on-change* and on-deep-change* fields. object_set_values skips these when the
// object has events, and molding hides them unless /all is given.
bool is_handler_field(uint32_t symbol) {
    uint32_t s = symbol_resolve(symbol);
    return s == sym_on_change() || s == sym_on_deep_change();
}

// The word of field i, as a word! bound to the context (without the changed mark or a new line).
Cell field_word(uint32_t context, uint32_t i) {
    // Forcing the header to TYPE_WORD drops every flag the stored word carried, such as the
    // changed mark and the new-line bit. Words 1 and 3 then bind it to the context at index i.
    Cell w = *context_word_at(context, i);
    w.header = TYPE_WORD;
    w.w1 = context;
    w.w3 = i;
    return w;
}

// This is a pointer into the context's values, not a copy. Writing through it changes the field
// with no on-change* call.
inline Cell* field_value(uint32_t context, uint32_t i) { return context_values_at(context, i); }

// The series datatypes a deep object copy copies through their own copy action.
bool copied_when_deep(uint32_t t) {
    // Blocks, parens and the path and string families. Series outside these stay shared with the
    // source in a deep copy made without types.
    return t == TYPE_BLOCK || t == TYPE_PAREN || type_in(FAMILY_ANY_PATH | FAMILY_ANY_STRING, t);
}

// make with a block spec copies every series of an object prototype, and rebinds the blocks among them.
bool copied_by_make(uint32_t t) { return type_in(FAMILY_SERIES, t); }
// Of the series values make copies from a prototype, only those of the any-block family are
// rebound to the new context.
bool rebound_by_make(uint32_t t) { return type_in(FAMILY_ANY_BLOCK, t); }

// A series datatype without its own copy action falls back to the one registered for series!. Any
// other type without one raises not-done.
ActionFn<ACT_COPY> copy_action(uint32_t type) {
    auto copy = g_types.get<ACT_COPY>(type);
    if (!copy && type_in(FAMILY_SERIES, type)) copy = g_types.get<ACT_COPY>(TYPE_SERIES);
    if (!copy) fire(ERR_INTERNAL_NOT_DONE);
    return copy;
}

// Replaces field i of a context by a copy of `source` made through its datatype's copy action.
void copy_field(uint32_t context, uint32_t i, const Cell* source, bool deep, const Cell* types) {
    // The source is rooted and the result gathered in a rooted cell because the copy action may
    // allocate. field_value is only called once the copy is done. A null part copies the whole
    // value.
    GcRoot item(*source), copied;
    copy_action(cell_type(item.get()))(item.get(), copied.get(), nullptr, deep, const_cast<Cell*>(types));
    *field_value(context, i) = *copied;
}

// Re-makes the function in field i for the object whose context is given: a new function context with the
// same words, a deep copy of the body bound first to the object (with self) and then to the new context.
void clone_function(uint32_t object_context, uint32_t i) {
    // The function is rooted first because block_clone and context_duplicate below allocate. A
    // body that is not a block raises bad-func-def naming the function.
    GcRoot fn(*field_value(object_context, i));
    Cell* body = function_body(fn.get());
    if (!cell_is(body, TYPE_BLOCK)) fire(ERR_SCRIPT_BAD_FUNC_DEF, fn.get());
    // block_clone leaves its result on the stack, so it is rooted before the pop.
    GcRoot body_copy(*block_clone(body, true, true));
    stack_pop(1);
    // After context_duplicate, fn_context->w1 is read as the new function context with the same
    // words, and the new function is built on it.
    GcRoot fn_context(context_holder(fn->w1));
    context_duplicate(fn_context.get(), CONTEXT_KIND_PLAIN);
    // The object is bound first and the function context second. Words the function context also
    // holds, its arguments and locals, end up bound to it, even when a field has the same name.
    context_bind_block(body_copy.get(), object_context, true);
    context_bind_block(body_copy.get(), fn_context->w1, false);
    GcRoot spec;
    set_series(spec.get(), TYPE_BLOCK, function_spec_node(fn.get()));
    // The new function keeps the old header flags except the type and new-line bit. function_build
    // leaves the made function on the stack; it is moved into the field and popped.
    uint32_t flags = fn->header & ~(HDR_TYPE_MASK | HDR_NEW_LINE);
    function_build(spec.get(), body_copy.get(), fn_context->w1, 0, 0, flags);
    *field_value(object_context, i) = *stack_top();
    stack_pop(1);
}

// A types argument that is neither a datatype! nor a typeset! raises invalid-arg instead of being
// read as a match.
bool type_wanted(const Cell* types, uint32_t t) {
    if (!cell_is(types, TYPE_DATATYPE) && !cell_is(types, TYPE_TYPESET)) fire(ERR_SCRIPT_INVALID_ARG, types);
    return typeset_or_datatype_has(types, t);
}

// The count is what function_init_locals reserves on the stack before a handler or first-use
// function runs.
uint32_t handler_locals(const Cell* fn) {
    Cell spec;
    set_series(&spec, TYPE_BLOCK, function_spec_node(fn));
    return function_count_locals(&spec);
}

// The local count of a handler's spec, kept in its events cell. Counted on every call: cheap, and safe
// against a spec node that the collector freed and handed out again to another spec.
uint32_t refresh_locals(const Cell* object, EventSlot slot, const Cell* fn) {
    // Keeps the handler index in the high half and rewrites only the count. The spec node recorded
    // is the one the count was taken from.
    uint32_t locals = handler_locals(fn);
    Cell* e = event_cell(object, slot);
    e->w2 = events_word(e->w2 >> 16, locals);
    e->w3 = function_spec_node(fn);
    return locals;
}

// Calls a handler inside a function frame named by its field's word: the arguments, then its locals.
void call_handler(const Cell* fn, PredefinedWord name, const Cell* const* args, uint32_t count, uint32_t locals) {
    // The handler is rooted because the call can allocate. g_args.top is saved so that, once the
    // frame is restored, the stack is cut back to it, dropping the arguments and whatever the
    // handler left.
    GcRoot handler(*fn);
    Cell* top = g_args.top;
    stack_mark_func(&g_word[name], handler->w1);
    for (uint32_t i = 0; i < count; i++) stack_push(args[i]);
    function_init_locals(locals);
    // Tracing enters a change handler only when asked to for its kind.
    uint32_t kind = name == W_ON_CHANGE ? CALLBACK_CHANGE : CALLBACK_DEEP_CHANGE;
    g_language.invoke(handler.get(), 0, &g_word[name], kind);
    // A break, return or throw out of the handler has unwound the frames already: hand it on.
    throw_if_pending();
    unwind_frame_restore();
    g_args.top = top;  // the handler's result is not wanted
}

// The context's owner slot holds a copy of the object cell. After a change to the cell's class or
// events word, this must run again for the two to agree, as object_push_owned and object_construct
// do.
void store_owner(const Cell* object) { *context_owner(object->w1) = *object; }

// Sets field i of an object as set-path and put do: with on-change*, the handler sees the old value.
void set_field(const Cell* object_in, uint32_t i, const Cell* value_in) {
    // Both inputs are rooted because the set and the handler call can allocate.
    GcRoot object(*object_in), value(*value_in);
    uint32_t context = object->w1;
    Cell word = field_word(context, i);
    // Without an on-change* handler the field is set directly through context_set_word_value.
    if (!object_has_on_change(object.get())) {
        context_set_word_value(&word, value.get(), context, false);
        return;
    }
    // The old value is captured before the set so the handler gets both. The handler runs after
    // the field already holds the new value.
    GcRoot old(*field_value(context, i)), w(word);
    context_set_word_value(w.get(), value.get(), context, false);
    object_fire_on_change(object.get(), w.get(), old.get(), value.get());
}

}  // namespace

uint32_t object_new_class_id() { return ++g_class_counter; }

// Ids at or above 0x7FFFFFFF are ignored. With the counter at 1000010, class 1000050 raises it to
// 1000050 and the next new id is 1000051; class 1000005 changes nothing.
void object_class_at_least(uint32_t class_id) {
    if (class_id > g_class_counter && class_id < 0x7FFFFFFF) g_class_counter = class_id;
}

// --- making objects

Cell* object_push(uint32_t context, uint32_t class_id) {
    // The context holder stays rooted while the values series is filled and the object cell is
    // pushed.
    GcRoot keep(context_holder(context));
    uint32_t values = context_values_node(context);
    // A values series that exists but is empty gets one tail slot per word, so a context of three
    // words gets three. A context with no values node is left as it is.
    if (values && node_series(values)->used() == 0) {
        for (uint32_t i = context_word_count(context); i > 0; i--) series_alloc_tail(values);
    }
    // The pushed object has no events block (word 3 zero); object_init_events or object_push_owned
    // sets one afterwards.
    Cell* o = stack_push_cell();
    *o = Cell{TYPE_OBJECT, context, class_id, 0};
    store_owner(o);
    return o;
}

// Must follow object_push of the same context, since the object is taken from the stack top. A
// negative index means no handler of that kind; the local counts are stored as given.
void object_init_events(uint32_t context, int32_t on_change_index, uint32_t on_change_locals, int32_t on_deep_index,
                        uint32_t on_deep_locals) {
    uint32_t events = make_events(on_change_index < 0 ? NO_HANDLER : uint32_t(on_change_index), on_change_locals,
                                  on_deep_index < 0 ? NO_HANDLER : uint32_t(on_deep_index), on_deep_locals);
    Cell* o = stack_top();  // the object of that context, pushed by object_push
    o->w3 = events;
    *context_owner(context) = *o;
    // With an on-deep-change* handler, the object is made the owner of its own values, with none
    // as the word.
    if (on_deep_index >= 0) ownership_bind_owner(o, o, &g_none_value);
}

// The events node is attached after the push, and the owner slot is written again so it carries
// the node.
Cell* object_push_owned(uint32_t context, uint32_t events, uint32_t class_id) {
    Cell* o = object_push(context, class_id);
    o->w3 = events;
    store_owner(o);
    return o;
}

// The object has class 0 and no events block until a caller sets them.
Cell* object_make_at(Cell* cell, uint32_t slots) {
    uint32_t context = context_make(slots, false, false, 0, CONTEXT_KIND_OBJECT);
    *cell = Cell{TYPE_OBJECT, context, 0, 0};
    store_owner(cell);
    return cell;
}

// Only the field's name is checked here, not whether it holds a function.
void object_own_values(const Cell* object) {
    GcRoot o(*object);
    if (context_find_word(o->w1, word_symbol(&g_word[W_ON_DEEP_CHANGE]), true) >= 0) {
        ownership_bind_owner(o.get(), o.get(), &g_none_value);
    }
}

namespace {

// The objects waiting for their first use, four cells each: the object, a block over the values series it
// gets back (or, for values that still wait in the boot image, an integer: where they are there), the
// function to call then and the word that named it. Cells given back are none, and their
// place taken again.
Cell g_first_use;
// Each entry spans four cells. A waiting context stores its entry number, not the cell position,
// so position = number × 4.
constexpr uint32_t FIRST_USE_CELLS = 4;

// Whether the function takes no argument (its locals apart): it is called with none.
bool takes_no_argument(const Cell* fn) {
    // Reads the spec only up to its first parameter. A /local before any parameter, or no
    // parameter at all, means the function takes no argument.
    Series* spec = node_series(function_spec_node(fn));
    for (uint32_t i = 0; i < spec->used(); i++) {
        const Cell* item = spec->cells() + i;
        if (cell_is(item, TYPE_REFINEMENT) && symbol_resolve(word_symbol(item)) == symbol_resolve(word_symbol(&g_refinement[R_LOCAL]))) {
            return true;
        }
        if (is_spec_parameter(item)) return false;
    }
    return true;
}

}  // namespace

void object_wait_for_first_use(const Cell* object_in, const Cell* word_in) {
    GcRoot object(*object_in), word(*word_in);
    // The function as the word holds it now: a script that later gives the word another value changes
    // nothing.
    GcRoot fn(*word_value_cell(word.get()));
    // Only a function! whose spec takes no argument can be waited for; anything else raises
    // invalid-arg naming the word.
    if (!cell_is(fn.get(), TYPE_FUNCTION) || !takes_no_argument(fn.get())) fire(ERR_SCRIPT_INVALID_ARG, word.get());
    uint32_t context = object->w1;
    const Cell* c = context_cell(context);
    // The entry number is the context cell's word 3 with the tag removed.
    if (context_waits_for_first_use(c)) {
        // Already waiting: it calls this function instead.
        Cell* entry = series_cells_to_write(cell_series(&g_first_use)) + (c->w3 & ~CONTEXT_FIRST_USE_TAG) * FIRST_USE_CELLS;
        entry[2] = *fn;
        entry[3] = *word;
        return;
    }
    GcRoot values;
    // Values still in the boot image stay there: what they were read for is waiting too.
    if (context_values_waiting(c)) {
        set_integer_whole(values.get(), int32_t(c->w3));
    } else {
        set_series(values.get(), TYPE_BLOCK, context_values_node(context));
    }
    // The table is made on the first wait and registered once as a GC root; later calls find it
    // already a block.
    if (!cell_is(&g_first_use, TYPE_BLOCK)) {
        block_make_at(&g_first_use, FIRST_USE_CELLS);
        gc_register_root(&g_first_use);
    }
    // Finds the first entry whose first cell is none, stepping four cells at a time. With 12 cells
    // used and entries 0 and 1 taken, at becomes 8. If no entry is free, at ends equal to used and
    // four none cells are appended.
    uint32_t used = cell_series(&g_first_use)->used(), at = 0;
    while (at < used && !cell_is(cell_series(&g_first_use)->cells() + at, TYPE_NONE)) at += FIRST_USE_CELLS;
    if (at == used) {
        // The entry number has to fit in the bits the tag leaves free in word 3. A table that full
        // raises invalid-arg naming the object.
        if (at / FIRST_USE_CELLS >= ~CONTEXT_FIRST_USE_TAG) fire(ERR_SCRIPT_INVALID_ARG, object.get());
        for (uint32_t i = 0; i < FIRST_USE_CELLS; i++) block_rs_append(&g_first_use, &g_none_value);
    }
    Cell* entry = series_cells_to_write(cell_series(&g_first_use)) + at;
    entry[0] = *object;
    entry[1] = *values;
    entry[2] = *fn;
    entry[3] = *word;
    // Word 2 (the values node) is cleared and word 3 names the entry. The entry at cell 8 is entry
    // 2, so word 3 becomes the tag with 2.
    Cell* cc = context_cell_to_write(context);
    cc->w2 = 0;
    cc->w3 = CONTEXT_FIRST_USE_TAG | at / FIRST_USE_CELLS;
}

// Precondition: the context is waiting, with the tag and an entry number in word 3.
void object_first_use(uint32_t context) {
    Cell* entry = series_cells_to_write(cell_series(&g_first_use)) +
                  (context_cell(context)->w3 & ~CONTEXT_FIRST_USE_TAG) * FIRST_USE_CELLS;
    GcRoot fn(entry[2]), word(entry[3]);
    // The function and word are rooted and the values cell copied out. Then the entry is set to
    // none so a later wait can reuse it.
    Cell values = entry[1];
    for (uint32_t i = 0; i < FIRST_USE_CELLS; i++) entry[i] = g_none_value;
    Cell* c = context_cell_to_write(context);
    // An integer means the values were still in the boot image: the position goes back into word 3
    // and the values are read. Otherwise the block's node becomes word 2 again and word 3 is
    // cleared.
    if (cell_is(&values, TYPE_INTEGER)) {
        c->w3 = uint32_t(cell_int(&values));
        g_io.read_deferred_values(context);
    } else {
        c->w2 = series_node(&values);
        c->w3 = 0;
    }
    // Called as a change handler is, in a frame named by its word, its result dropped.
    Cell* top = g_args.top;
    stack_mark_func(word.get(), fn->w1);
    function_init_locals(handler_locals(fn.get()));
    g_language.invoke(fn.get(), 0, word.get(), 0);
    throw_if_pending();
    unwind_frame_restore();
    g_args.top = top;
}

// Reads only the index halves of the packed words. An index out of range, or one naming a field
// other than its handler's, gives 0 (no events block). Local counts start at 0 and are filled by
// refresh_locals on the first call.
uint32_t object_events_at(uint32_t context, uint32_t change_word, uint32_t deep_word) {
    uint32_t index[2] = {change_word >> 16, deep_word >> 16};
    uint32_t symbol[2] = {sym_on_change(), sym_on_deep_change()};
    if (index[0] == NO_HANDLER && index[1] == NO_HANDLER) return 0;
    for (uint32_t k = 0; k < 2; k++) {
        if (index[k] == NO_HANDLER) continue;
        if (index[k] >= context_word_count(context)) return 0;
        if (symbol_resolve(word_symbol(context_word_at(context, index[k]))) != symbol[k]) return 0;
    }
    return make_events(index[0], 0, index[1], 0);
}

bool object_has_deep_handler(const Cell* object) { return handler_index(object, EVENT_DEEP) != NO_HANDLER; }

// Rebuilds the events block from the handler fields the context holds now. A handler field holding
// anything but a function! or routine! raises bad-field-set with the word and its datatype.
void object_refresh_events(Cell* object, bool own_values) {
    GcRoot o(*object);
    uint32_t context = o->w1;
    int32_t change = context_find_word(context, word_symbol(&g_word[W_ON_CHANGE]), true);
    int32_t deep = context_find_word(context, word_symbol(&g_word[W_ON_DEEP_CHANGE]), true);
    // With no handler field, word 3 becomes 0, meaning no events block.
    if (change < 0 && deep < 0) {
        o->w3 = 0;
    } else {
        uint32_t locals[2] = {0, 0};
        int32_t index[2] = {change, deep};
        for (uint32_t k = 0; k < 2; k++) {
            if (index[k] < 0) continue;
            const Cell* fn = field_value(context, uint32_t(index[k]));
            if (!cell_is(fn, TYPE_FUNCTION) && !cell_is(fn, TYPE_ROUTINE)) {
                Cell word = field_word(context, uint32_t(index[k])), type;
                set_datatype(&type, cell_type(fn));
                fire(ERR_SCRIPT_BAD_FIELD_SET, &word, &type);
            }
            locals[k] = handler_locals(fn);
        }
        uint32_t events = make_events(change < 0 ? NO_HANDLER : uint32_t(change), locals[0],
                                      deep < 0 ? NO_HANDLER : uint32_t(deep), locals[1]);
        // Spec nodes are recorded only after word 3 is set, since event_cell reads the events node
        // from it.
        o->w3 = events;
        for (uint32_t k = 0; k < 2; k++) {
            if (index[k] < 0) continue;
            event_cell(o.get(), EventSlot(k))->w3 = function_spec_node(field_value(context, uint32_t(index[k])));
        }
    }
    // store_owner runs in both cases so the owner slot sees the new word 3. The rooted copy is
    // then written back to *object.
    store_owner(o.get());
    if (deep >= 0 && own_values) ownership_bind_owner(o.get(), o.get(), &g_none_value);
    *object = *o;
}

namespace {

// object_copy, with the re-making of functions left to the caller when remake is off (make re-makes them
// once the spec's fields are in, so that their bodies see those fields too).
void copy_object(const Cell* source_in, Cell* result, bool deep, const Cell* types_in, bool refresh, bool remake) {
    // A types argument of none counts as none given.
    GcRoot source(*source_in), types(types_in ? *types_in : g_none_value);
    uint32_t from = source->w1;
    // The copy has its own list of the source's words: a word list shared between two contexts would let
    // one object's new fields show up in the other.
    GcRoot copy(context_holder(from));
    context_duplicate(copy.get(), CONTEXT_KIND_OBJECT);
    // The copy keeps the source's datatype and class. Without refresh it takes the source's events
    // node as it stands; with refresh, word 3 starts at 0 and object_refresh_events builds a new
    // block.
    uint32_t to = copy->w1;
    *copy = Cell{cell_type(source.get()), to, source->w2, refresh ? 0 : source->w3};
    store_owner(copy.get());
    uint32_t n = context_word_count(from);
    // Every value is first copied as a plain cell. The loops below then replace those that need
    // copying.
    for (uint32_t i = 0; i < n; i++) *field_value(to, i) = *field_value(from, i);

    bool typed = types_in && !cell_is(types.get(), TYPE_NONE);
    // A deep copy without types copies only the families copied_when_deep names.
    if (deep && !typed) {
        for (uint32_t i = 0; i < n; i++) {
            uint32_t t = cell_type(field_value(to, i));
            if (copied_when_deep(t)) {
                GcRoot item(*field_value(to, i));
                copy_field(to, i, item.get(), true, nullptr);
            }
        }
    } else if (typed) {
        // The values of the types are copied with the types in hand, however deep they nest, /deep or not.
        if (cycles_find(from)) fire(ERR_INTERNAL_NO_CYCLE);
        // A source already being visited raises no-cycle just above. The guard marks this one for
        // the nested copies.
        VisitGuard guard(from);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t t = cell_type(field_value(to, i));
            // Only series, bitset!, object!, error! and map! values the types admit are copied.
            // deep is handed on to each value's own copy action.
            bool copyable = type_in(FAMILY_SERIES, t) || t == TYPE_BITSET || t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_MAP;
            if (!copyable || !type_wanted(types.get(), t)) continue;
            GcRoot item(*field_value(to, i));
            copy_field(to, i, item.get(), deep, types.get());
        }
    }
    if (remake) {
        for (uint32_t i = 0; i < n; i++) {
            if (cell_is(field_value(to, i), TYPE_FUNCTION)) clone_function(to, i);
        }
    }
    // The refresh runs last, so it finds the handler fields as copied or re-made above.
    if (refresh) object_refresh_events(copy.get());
    *result = *copy;
}

}  // namespace

void object_copy(const Cell* source, Cell* result, bool deep, const Cell* types, bool refresh) {
    copy_object(source, result, deep, types, refresh, true);
}

// The result is pushed and set to none before anything is built in it. A prototype object is
// deep-copied with its functions re-made and its events refreshed; without one, a new object gets
// a new class.
Cell* object_construct(const Cell* spec_in, const Cell* prototype, bool only) {
    GcRoot spec(*spec_in), proto(prototype ? *prototype : g_none_value);
    Cell* result = stack_push_cell();
    set_none(result);
    bool from_object = cell_is(proto.get(), TYPE_OBJECT);
    if (from_object) {
        object_copy(proto.get(), result, true, nullptr, true);
    } else {
        object_make_at(result, 4);
        result->w2 = object_new_class_id();
    }
    uint32_t context = result->w1;
    bool grew = false;
    uint32_t end = cell_series(spec.get())->used();
    // The spec is not evaluated: each set-word takes the cell that follows its run as it stands.
    // Spec [a: b: 10 c:] sets a and b to 10, and c to none because nothing follows it.
    for (uint32_t i = series_index(spec.get()); i < end; i++) {
        const Cell* cells = cell_series(spec.get())->cells();
        if (!cell_is(&cells[i], TYPE_SET_WORD)) continue;
        // A run of set-words all take the value after the run.
        uint32_t j = i + 1;
        while (j < end && cell_is(&cells[j], TYPE_SET_WORD)) j++;
        Cell value = j < end ? cells[j] : g_none_value;
        value.header &= ~HDR_NEW_LINE;
        // Unless only is set, the words true, yes, on, false, no, off and none become the values
        // they name. [flag: on] gives logic true, not the word on.
        if (!only && cell_is(&value, TYPE_WORD)) {
            uint32_t s = symbol_resolve(word_symbol(&value));
            if (s == g_sym[SYM_TRUE] || s == g_sym[SYM_YES] || s == g_sym[SYM_ON]) {
                value = g_true_value;
            } else if (s == g_sym[SYM_FALSE] || s == g_sym[SYM_NO] || s == g_sym[SYM_OFF]) {
                value = g_false_value;
            } else if (s == g_sym[SYM_NONE]) {
                value = g_none_value;
            }
        }
        uint32_t symbol = word_symbol(&cells[i]);
        GcRoot keep(value);
        int32_t found = context_find_word(context, symbol, true);
        // An existing field is overwritten; a new word is added and marks the object as grown.
        uint32_t index = found >= 0 ? uint32_t(found) : context_add_word(context, symbol);
        grew |= found < 0;
        *field_value(context, index) = *keep;
    }
    // An object made from a prototype keeps its class unless it gained fields.
    if (from_object && grew) result->w2 = object_new_class_id();
    // The owner slot is written after the class may have changed.
    store_owner(result);
    return result;
}

// any lets unset values through, some skips none values, and only gives every field the source
// itself, even a block or an object.
void object_set_values(const Cell* object_in, const Cell* value_in, bool any, bool only, bool some) {
    GcRoot object(*object_in), source(*value_in);
    uint32_t context = object->w1;
    uint32_t n = context_word_count(context);
    // A block is spread by position from its index: fields a b c from [1 2] get 1, 2 and none. An
    // object is spread by name, and fields it lacks are left as they are.
    bool spread_block = !only && cell_is(source.get(), TYPE_BLOCK);
    bool spread_object = !only && cell_is(source.get(), TYPE_OBJECT);
    // The value field i gets, or false when the source has no field of that name.
    auto source_at = [&](uint32_t i, Cell* out) {
        if (spread_block) {
            uint32_t at = series_index(source.get()) + i;
            *out = at < cell_series(source.get())->used() ? cell_series(source.get())->cells()[at] : g_none_value;
            return true;
        }
        if (spread_object) {
            int32_t j = context_find_word(source->w1, word_symbol(context_word_at(context, i)), true);
            if (j < 0) return false;
            *out = *field_value(source->w1, uint32_t(j));
            return true;
        }
        *out = *source;
        return true;
    };
    // The check runs in a pass of its own before any field changes, so an unset value raises
    // need-value with the object untouched. It is also skipped when some is set.
    if (!any && !some) {
        for (uint32_t i = 0; i < n; i++) {
            Cell v;
            if (source_at(i, &v) && cell_is(&v, TYPE_UNSET)) {
                Cell word = field_word(context, i);
                fire(ERR_SCRIPT_NEED_VALUE, &word);
            }
        }
    }
    bool events = object->w3 != 0;
    for (uint32_t i = 0; i < n; i++) {
        Cell v;
        if (!source_at(i, &v)) continue;
        if (some && cell_is(&v, TYPE_NONE)) continue;
        v.header &= ~HDR_NEW_LINE;
        // system/words is an object over the global context; the library object's slots count alike.
        if (context_guarded(context)) global_slot_changing(field_value(context, i), &v);
        if (!events) {
            *field_value(context, i) = v;
            continue;
        }
        // With events, the handler fields are never overwritten from the source. Each other field
        // fires on-change* after it is set.
        if (is_handler_field(word_symbol(context_word_at(context, i)))) continue;
        GcRoot old(*field_value(context, i)), value(v), word(field_word(context, i));
        *field_value(context, i) = *value;
        object_fire_on_change(object.get(), word.get(), old.get(), value.get());
    }
}

// The block is a new series copied from the values, so changing it leaves the object as it was.
void object_values_block(const Cell* object, Cell* out) {
    uint32_t values = context_values_node(object->w1);
    set_series(out, TYPE_BLOCK, series_copy_range(values, 0, node_series(values)->used()));
}

// --- change handlers

bool object_has_on_change(const Cell* object) {
    // Requires an any-object datatype, an events block and an on-change* index.
    bool any_object = type_in(FAMILY_ANY_OBJECT, cell_type(object));
    return any_object && object->w3 && handler_index(object, EVENT_CHANGE) != NO_HANDLER;
}

// Returns quietly without an events block or an on-change* handler. A handler field holding
// anything but a function! or routine! raises invalid-obj-evt.
void object_fire_on_change(const Cell* object_in, const Cell* word_in, const Cell* old_in, const Cell* new_in) {
    if (!object_in->w3) return;
    uint32_t index = handler_index(object_in, EVENT_CHANGE);
    if (index == NO_HANDLER) return;
    GcRoot object(*object_in), word(*word_in), old(*old_in), value(*new_in);
    uint32_t context = object->w1;
    GcRoot fn(*field_value(context, index));
    if (!cell_is(fn.get(), TYPE_FUNCTION) && !cell_is(fn.get(), TYPE_ROUTINE)) fire(ERR_SCRIPT_INVALID_OBJ_EVT, fn.get());
    uint32_t locals = refresh_locals(object.get(), EVENT_CHANGE, fn.get());
    // The handler gets a plain word bound to this object. A word bound elsewhere, or not resolved,
    // is bound here first.
    word->header = TYPE_WORD;
    if (word_context(word.get()) != context || word_index(word.get()) == WORD_UNRESOLVED) context_bind_word(context, word.get());
    const Cell* args[] = {word.get(), old.get(), value.get()};
    call_handler(fn.get(), W_ON_CHANGE, args, 3, locals);
}

// Unlike on-change*, a missing events block raises an error here. A handler field that is not a
// function! or routine! is skipped without one.
void object_on_deep_change(const Cell* owner_in, const Cell* word_in, const Cell* target_in, const Cell* action_in,
                           const Cell* new_in, int32_t index, int32_t part) {
    if (!owner_in->w3) fire(ERR_SCRIPT_INVALID_OBJ_EVT, owner_in);
    uint32_t field = handler_index(owner_in, EVENT_DEEP);
    if (field == NO_HANDLER) return;
    GcRoot owner(*owner_in), word(*word_in), target(*target_in), action(*action_in), value(new_in ? *new_in : g_none_value);
    GcRoot fn(*field_value(owner->w1, field));
    if (!cell_is(fn.get(), TYPE_FUNCTION) && !cell_is(fn.get(), TYPE_ROUTINE)) return;
    uint32_t locals = refresh_locals(owner.get(), EVENT_DEEP, fn.get());
    Cell at, count;
    set_integer(&at, index);
    set_integer(&count, part);
    // Seven arguments, in this order: owner, word, target, action, the new value (none when new_in
    // is null), then index and part as integers.
    const Cell* args[] = {owner.get(), word.get(), target.get(), action.get(), value.get(), &at, &count};
    call_handler(fn.get(), W_ON_DEEP_CHANGE, args, 7, locals);
}

// --- lookups

int32_t object_find_index(const Cell* object, const Cell* word) {
    // Gives -1 when the object has no field of that name.
    return context_find_word(object->w1, word_symbol(word), true);
}

const Cell* object_find_value(const Cell* object, const Cell* word) {
    int32_t i = object_find_index(object, word);
    // An absent field and a field holding none both give none.
    return i < 0 ? &g_none_value : field_value(object->w1, uint32_t(i));
}

bool object_word_is_class(const Cell* word, uint32_t class_id) {
    // An unbound word, or one without a resolved index, never names an object of a class.
    if (!word_context(word) || word_index(word) == WORD_UNRESOLVED) return false;
    return object_is_class(word_context(word), word_index(word), class_id);
}

bool object_is_class(uint32_t context, uint32_t index, uint32_t class_id) {
    // Waiting values are loaded first so the field can be read. Stack contexts, contexts without a
    // values node, and indexes past the values all give false.
    if (context_values_waiting(context_cell(context))) context_load_values(context);
    const Cell* c = context_cell(context);
    if (c->header & HDR_STACK_CONTEXT || !c->w2 || index >= node_series(c->w2)->used()) return false;
    const Cell* v = field_value(context, index);
    return cell_is(v, TYPE_OBJECT) && v->w2 == class_id;
}

Cell* object_first_value(const Cell* object) { return field_value(object->w1, 0); }
uint32_t object_field_count(const Cell* object) { return context_word_count(object->w1); }
const Cell* object_first_word(const Cell* object) { return context_word_at(object->w1, 0); }

// --- form and mold

int object_mold_fields(const Cell* object, Cell* out, const MoldArgs& args, int budget, int indent, const char* separator) {
    // A negative indent keeps the fields on one run, with the separator between them. An indent of
    // 0 or more puts each field on its own indented line, with the separator after it. Fields a: 1
    // and b: 'x, inline with " ", give "a: 1 b: 'x".
    uint32_t context = object->w1;
    uint32_t sep_length = uint32_t(__builtin_strlen(separator));
    MoldArgs inner = args;
    inner.only = false;
    inner.indent = indent >= 0 ? indent : args.indent;
    VisitGuard guard(context);  // also keeps the object alive while its fields are written
    bool first = true;
    for (uint32_t i = 0; i < context_word_count(context); i++) {
        // With part set, writing stops at the first field reached with the budget used up.
        if (args.part && budget < 1) break;
        Cell word = field_word(context, i);
        // The handler fields are left out unless all is set.
        if (!args.all && is_handler_field(word_symbol(&word))) continue;
        if (indent < 0 && !first) {
            string_append_ascii(out, separator, sep_length);
            budget -= int(sep_length);
        }
        first = false;
        if (indent >= 0) budget = mold_indent(out, indent, budget);
        budget = form_value(&word, out, inner, budget);
        string_append_ascii(out, ": ", 2);
        budget -= 2;
        Cell value = *field_value(context, i);
        // A header of 0 marks a slot never set; it is molded as unset.
        if (value.header == 0) set_unset(&value);
        // A word value gets a quote so it reads back as a lit-word instead of being evaluated.
        if (cell_is(&value, TYPE_WORD)) {
            string_append_ascii(out, "'", 1);
            budget--;
        }
        budget = mold_value(&value, out, inner, budget);
        if (indent >= 0) {
            string_append_ascii(out, separator, sep_length);
            budget -= int(sep_length);
        }
    }
    return budget;
}

// --- actions

void object_body(const Cell* object, Cell* out) {
    uint32_t context = object->w1;
    uint32_t n = context_word_count(context);
    // Room for two cells per field: a set-word on a new line, then its value.
    block_make_at(out, int64_t(n) * 2);
    for (uint32_t i = 0; i < n; i++) {
        Cell word = field_word(context, i);
        word.header = TYPE_SET_WORD | HDR_NEW_LINE;
        *block_alloc_tail(out) = word;
        // Words and paths would be evaluated when the body is read back: quote them.
        Cell v = *field_value(context, i);
        v.header &= ~HDR_NEW_LINE;
        if (cell_is(&v, TYPE_WORD)) cell_set_type(&v, TYPE_LIT_WORD);
        if (cell_is(&v, TYPE_PATH)) cell_set_type(&v, TYPE_LIT_PATH);
        *block_alloc_tail(out) = v;
    }
}

namespace {

void remake_functions(uint32_t context) {
    for (uint32_t i = 0; i < context_word_count(context); i++) {
        if (cell_is(field_value(context, i), TYPE_FUNCTION)) clone_function(context, i);
    }
}

// The steps run in this order: the prototype is copied, the spec's fields are put in, functions
// are re-made, a block spec is evaluated, then events are rebuilt. Handlers the spec defines
// therefore count.
const Cell* object_make(Cell* proto_in, Cell* spec_in, TypeId) {
    GcRoot proto(*proto_in), spec(*spec_in);
    bool spec_object = cell_is(spec.get(), TYPE_OBJECT);
    if (!spec_object && !cell_is(spec.get(), TYPE_BLOCK)) fire(ERR_SYNTAX_MALCONSTRUCT, spec.get());
    Cell* result = stack_push_cell();
    set_none(result);
    bool from_object = cell_is(proto.get(), TYPE_OBJECT);
    // For a block spec the series values are copied once, below, where they are also rebound.
    if (from_object) {
        // The copy is made without events and without re-making functions. It is deep only for an
        // object spec, since for a block spec the series are copied further down.
        copy_object(proto.get(), result, spec_object, nullptr, false, false);
    } else {
        object_make_at(result, 4);
    }
    uint32_t context = result->w1;
    uint32_t class_id = from_object ? proto->w2 : 0;
    if (spec_object) {
        uint32_t other = spec->w1;
        uint32_t before = context_word_count(context);
        uint32_t n = context_word_count(other);
        for (uint32_t i = 0; i < n; i++) {
            // Each word of the spec object is added to this context and its value taken, with
            // blocks and strings deep-copied. The class changes when the word count grew or there
            // was no prototype.
            uint32_t index = context_add_word(context, word_symbol(context_word_at(other, i)));
            *field_value(context, index) = *field_value(other, i);
            uint32_t t = cell_type(field_value(context, index));
            if (copied_when_deep(t)) {
                GcRoot item(*field_value(context, index));
                copy_field(context, index, item.get(), true, nullptr);
            }
        }
        if (context_word_count(context) > before || !from_object) class_id = object_new_class_id();
    } else {
        // The spec's set-words become fields before the spec is bound, so the evaluation below
        // sets this object's fields.
        bool grew = context_collect_set_words(context, spec.get());
        context_bind_block(spec.get(), context, true);
        if (from_object) {
            uint32_t source = proto->w1;
            // The copy's words begin with the prototype's, in order, so index i names the same
            // field in both.
            for (uint32_t i = 0; i < context_word_count(source); i++) {
                uint32_t t = cell_type(field_value(source, i));
                if (!copied_by_make(t)) continue;
                GcRoot item(*field_value(source, i));
                copy_field(context, i, item.get(), true, nullptr);
                if (rebound_by_make(t)) {
                    GcRoot copied(*field_value(context, i));
                    context_bind_block(copied.get(), context, true);
                }
            }
        }
        // Re-making before the evaluation means only functions taken from the prototype are
        // re-made, not those the spec itself defines.
        remake_functions(context);
        g_language.eval_block(spec.get());
        throw_if_pending();
        // The evaluation's result is dropped. Then the set-through-word marks left on the words,
        // and the new-line bits on the values, are cleared.
        stack_pop(1);
        for (uint32_t i = 0; i < context_word_count(context); i++) {
            context_word_to_write(context, i)->header &= ~HDR_SET_THROUGH_WORD;
            field_value(context, i)->header &= ~HDR_NEW_LINE;
        }
        if (grew || !from_object) class_id = object_new_class_id();
    }
    // For an object spec, functions are re-made only once all of that object's fields are in.
    if (spec_object) remake_functions(context);
    result->w2 = class_id;
    // Events are rebuilt from the handler fields as the spec left them; this also writes the owner
    // slot again.
    object_refresh_events(result);
    return result;
}

// class is given as an integer, owner as the context's owning flag, events? as whether an events
// block exists, and changed as the words with a set-through-word mark. Any other field raises
// not-done.
void object_reflect(Cell* value, uint32_t field) {
    GcRoot object(*value), result;
    uint32_t context = object->w1;
    uint32_t f = symbol_resolve(field);
    uint32_t n = context_word_count(context);
    if (f == g_sym[SYM_WORDS]) {
        block_make_at(result.get(), n);
        for (uint32_t i = 0; i < n; i++) *block_alloc_tail(result.get()) = field_word(context, i);
    } else if (f == g_sym[SYM_VALUES]) {
        object_values_block(object.get(), result.get());
    } else if (f == g_sym[SYM_BODY]) {
        object_body(object.get(), result.get());
    } else if (f == g_sym[SYM_CLASS]) {
        set_integer(result.get(), int32_t(object->w2));
    } else if (f == g_sym[SYM_OWNER]) {
        set_logic(result.get(), (context_cell(context)->header & CONTEXT_OWNING) != 0);
    } else if (f == g_sym[SYM_EVENTS_Q]) {
        set_logic(result.get(), object->w3 != 0);
    } else if (f == symbol_resolve(word_symbol(&g_word[W_CHANGED]))) {
        block_make_at(result.get(), 4);
        for (uint32_t i = 0; i < n; i++) {
            if (context_word_at(context, i)->header & HDR_SET_THROUGH_WORD) *block_alloc_tail(result.get()) = field_word(context, i);
        }
    } else {
        fire(ERR_INTERNAL_NOT_DONE);
    }
    stack_set_only_result(result.get());
}

int object_form(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    // form asks cycle detection for its form marker (false) and mold for its mold marker (true).
    if (cycles_detect(value, out, &budget, false)) return budget;
    return object_mold_fields(value, out, args, budget, -1, "\n");
}

int object_mold(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    if (cycles_detect(value, out, &budget, true)) return budget;
    // With only, just the fields are written, without the make object! wrapper.
    if (args.only) return object_mold_fields(value, out, args, budget, -1, "\n");
    string_append_ascii(out, "make object! [");
    // 14 is the length of "make object! [".
    budget -= 14;
    if (args.flat) {
        budget = object_mold_fields(value, out, args, budget, -1, " ");
    } else {
        string_append_ascii(out, "\n");
        // Fields go one level deeper than the current indent. The closing bracket goes back to the
        // current indent when that is above 0.
        budget = object_mold_fields(value, out, args, budget - 1, args.indent + 1, "\n");
        if (args.indent > 0) budget = mold_indent(out, args.indent, budget);
    }
    string_append_ascii(out, "]");
    return budget - 1;
}

const Cell* object_copy_action(Cell* value, Cell* result, Cell* part, bool deep, Cell* kind) {
    // /part does not apply to objects and raises invalid-refine-arg.
    if (part) fire(ERR_SCRIPT_INVALID_REFINE_ARG, &g_refinement[R_PART], part);
    object_copy(value, result, deep, kind, true);
    return result;
}

const Cell* object_put(Cell* object, Cell* key, Cell* value, bool) {
    // Only a word! key is taken, and the field is set as a set-path would set it, so on-change*
    // fires.
    if (!cell_is(key, TYPE_WORD)) fire_with_type(ERR_SCRIPT_INVALID_KEY_TYPE, cell_type(key));
    PathStep step;
    step.element = key;
    step.set_value = value;
    step.last = true;
    object_eval_path(object, step);
    return value;
}

const Cell* object_select(Cell* object, Cell* key, const FindArgs&) {
    uint32_t t = cell_type(key);
    // Accepts only the datatypes from word! to get-word! in type-number order.
    if (t < TYPE_WORD || t > TYPE_GET_WORD) fire_with_type(ERR_SCRIPT_INVALID_TYPE, t);
    return object_find_value(object, key);
}

const Cell* object_modify(Cell* object_in, Cell* field, Cell* value, bool) {
    // A field that is not any kind of word is ignored and the value returned.
    if (!is_any_word(field)) return value;
    GcRoot object(*object_in), v(*value);
    uint32_t context = object->w1;
    uint32_t f = symbol_resolve(word_symbol(field));
    // changed takes only none, and clears every set-through-word mark.
    if (f == symbol_resolve(word_symbol(&g_word[W_CHANGED]))) {
        if (!cell_is(v.get(), TYPE_NONE)) fire(ERR_SCRIPT_INVALID_ARG, v.get());
        for (uint32_t i = 0; i < context_word_count(context); i++) context_word_to_write(context, i)->header &= ~HDR_SET_THROUGH_WORD;
    } else if (f == g_sym[SYM_OWNER]) {
        ownership_bind_owner(object.get(), object.get(), &g_none_value);
    } else if (f == g_sym[SYM_OWNED]) {
        // With none, ownership is unbound from each field value. With a block, the cell at its
        // index is the owner and the next is the word (none when missing), and each field value is
        // bound to them. Any other value changes nothing.
        if (cell_is(v.get(), TYPE_NONE)) {
            for (uint32_t i = 0; i < context_word_count(context); i++) {
                Cell item = *field_value(context, i);
                ownership_unbind(&item);
            }
        } else if (cell_is(v.get(), TYPE_BLOCK)) {
            uint32_t at = series_index(v.get());
            Series* s = cell_series(v.get());
            GcRoot owner(at < s->used() ? s->cells()[at] : g_none_value);
            GcRoot word(at + 1 < s->used() ? s->cells()[at + 1] : g_none_value);
            for (uint32_t i = 0; i < context_word_count(context); i++) {
                GcRoot item(*field_value(context, i));
                ownership_bind(item.get(), owner.get(), word.get());
            }
        }
    }
    return value;
}

}  // namespace

const Cell* object_eval_path(Cell* object, const PathStep& step) {
    Cell* element = step.element;
    // Errors name the whole path when one is given, else the object. The element must be a word
    // from word! to get-word!.
    const Cell* path = step.path ? step.path : object;
    uint32_t t = cell_type(element);
    if (t < TYPE_WORD || t > TYPE_GET_WORD) fire(ERR_SCRIPT_INVALID_PATH, path, element);
    uint32_t context = object->w1;
    int32_t index;
    // A word already bound to this context keeps its index; anything else is bound here, and a
    // negative index means no such field.
    if (word_context(element) == context && word_index(element) != WORD_UNRESOLVED) {
        index = int32_t(word_index(element));
    } else {
        index = context_bind_word(context, element);
    }
    // Setting goes through set_field, so on-change* sees the old value.
    if (index >= 0 && step.set_value) {
        set_field(object, uint32_t(index), step.set_value);
        return step.set_value;
    }
    if (index >= 0) {
        const Cell* value = field_value(context, uint32_t(index));
        // An unset field is handled as if it were missing.
        if (!cell_is(value, TYPE_UNSET)) return value;
    }
    // A missing or unset field: a get-path ending here answers unset, one going further cannot go on.
    if (step.get && step.last) return &g_unset_value;
    if (step.get) fire(ERR_SCRIPT_INVALID_PATH, path, element);
    fire(ERR_SCRIPT_UNSET_PATH, path, element);
}

int object_compare(const Cell* value, const Cell* other, CompareOp op) {
    if (!cell_is(other, TYPE_OBJECT)) return COMPARE_INCOMPARABLE;
    uint32_t a = value->w1, b = other->w1;
    // Two cells over one context are equal. Under CMP_SAME, different contexts never count as the
    // same.
    if (a == b) return 0;
    if (op == CMP_SAME) return -1;
    // As for blocks: the pair of objects met again inside its own comparison counts as equal there.
    if (cycles_find_pair(a, 0, b, 0, op)) return 0;
    // The object with more fields compares greater: 3 fields against 2 gives 1.
    uint32_t na = context_word_count(a), nb = context_word_count(b);
    if (na != nb) return na > nb ? 1 : -1;
    // When no comparison is under way, this one is run again inside compare_outermost. The pair
    // guard and member comparisons below then happen within it.
    if (!cycles_comparing()) return compare_outermost([&] { return object_compare(value, other, op); });
    VisitGuard guard(a, 0, b, 0, op);
    for (uint32_t i = 0; i < na; i++) {
        // Fields are compared in order, first by resolved symbol number, then by value; the first
        // difference decides.
        uint32_t sa = symbol_resolve(word_symbol(context_word_at(a, i)));
        uint32_t sb = symbol_resolve(word_symbol(context_word_at(b, i)));
        if (sa != sb) return sa < sb ? -1 : 1;
        int r = compare_members(field_value(a, i), field_value(b, i), op);
        if (r != 0) return r;
    }
    return 0;
}

void object_init(DatatypeRegistry& registry) {
    Registration r(TYPE_OBJECT);
    r.own<ACT_MAKE>(object_make).own<ACT_REFLECT>(object_reflect).own<ACT_FORM>(object_form);
    r.own<ACT_MOLD>(object_mold).own<ACT_EVAL_PATH>(object_eval_path).own<ACT_COMPARE>(object_compare);
    r.own<ACT_COPY>(object_copy_action).own<ACT_PUT>(object_put).own<ACT_SELECT>(object_select);
    r.own<ACT_MODIFY>(object_modify);
    registry.register_datatype(r);
}

}  // namespace zol
