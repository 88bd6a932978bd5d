// Contexts and word binding.
#include "context.h"

#include <algorithm>
#include <vector>

#include "runtime/cycles.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/values/hashtable.h"
#include "runtime/values/predefined.h"
#include "runtime/values/services.h"
#include "runtime/stack.h"
#include "object.h"
#include "registry.h"
#include "symbol.h"
#include "word.h"

namespace zol {

uint32_t g_global_context = 0;
uint32_t g_global_values = 0;
Cell* g_global_cells = nullptr;
Cell g_global_object;
uint64_t g_global_version = 1;
uint32_t g_library_context = 0;
uint32_t g_library_values = 0;

namespace {

constexpr uint32_t GLOBAL_SLOTS = 1000;  // grows; a boot image reserves room for its words

inline uint32_t values_of(uint32_t context) {
    const Cell* c = context_cell(context);
    if (!c->w2 && context_values_waiting(c)) context_load_values(context);
    return context_cell(context)->w2;
}

// The number of slots a context has handed out: the values for a context with a values series, the
// word entries for a stack context (whose words never share a slot).
uint32_t slot_count(uint32_t context) {
    return context_is_stack(context) ? context_word_count(context) : node_series(values_of(context))->used();
}

inline bool has_table(uint32_t context) { return context_has_table(context_cell(context)); }
inline uint32_t word_table(uint32_t context) { return context_cell(context)->w1; }

// The slot of the word with this symbol (any spelling with case_insensitive) among a context's few words,
// or -1. A context of no words may have no word block yet (0).
int32_t scan_words(uint32_t block, uint32_t symbol, bool case_insensitive) {
    if (!block) return -1;
    const Series* s = node_series(block);
    const Cell* words = s->cells();
    uint32_t canonical = case_insensitive ? symbol_resolve(symbol) : symbol;
    for (uint32_t i = 0, n = s->cell_count(); i < n; i++) {
        uint32_t w = word_symbol(words + i);
        if ((case_insensitive ? symbol_resolve(w) : w) == canonical) return int32_t(word_index(words + i));
    }
    return -1;
}

// The word block of a context of a few words, made when its first word comes. Allocates.
uint32_t own_word_block(uint32_t context) {
    if (uint32_t block = word_table(context)) return block;
    GcRoot keep(context_holder(context));
    uint32_t block = series_alloc_cells(4);
    context_cell_to_write(context)->w1 = block;
    return block;
}

// A context outgrowing its few words gets a word table over them, with room for `size` words. Allocates.
void give_table(uint32_t context, uint32_t size) {
    GcRoot keep(context_holder(context));
    uint32_t table = hashtable_make(size, word_table(context), HASH_SYMBOLS, 2);
    Cell* c = context_cell_to_write(context);
    c->w1 = table;
    c->header &= ~HDR_CONTEXT_WORDS;
    hashtable_index_block(table, 0, 1);
}

// Whether a context without a table has more words than a scan should pass over (one made with its table
// for later).
bool table_due(uint32_t context) {
    if (has_table(context)) return false;
    uint32_t block = word_table(context);
    return block && node_series(block)->used() > CONTEXT_SCAN_WORDS;
}

}  // namespace

void global_context_init() {
    g_global_context = context_make(GLOBAL_SLOTS + g_names_expected, false, false, 0, CONTEXT_KIND_PLAIN);
    word_spelling_cache_clear();  // (the slots remembered were a global context's before this one)
    g_global_values = context_cell(g_global_context)->w2;
    g_global_cells = series_cells_to_write(node_series(g_global_values));
    // Decoded code sets global words in place, past the write barrier.
    gc_register_unguarded(&g_global_values);
    g_global_object.header = TYPE_OBJECT;
    g_global_object.w1 = g_global_context;
    g_global_object.w2 = 0;
    g_global_object.w3 = 0;
    gc_register_root(&g_global_object);
}

uint32_t context_make(uint32_t slots, bool stack, bool flag, uint32_t word_block, uint32_t kind, bool table_later) {
    if (slots < 1) slots = 1;
    bool small = (table_later && word_block) ||
                 (slots <= CONTEXT_SCAN_WORDS && (!word_block || node_series(word_block)->used() <= CONTEXT_SCAN_WORDS));
    GcRoot keep_words;
    // A context for one word or none (a function whose words come later) gets its block with its first word.
    if (small && !word_block && slots > 1) word_block = series_alloc_cells(slots);
    if (word_block) set_series(keep_words.get(), TYPE_BLOCK, word_block);
    uint32_t node = series_alloc_cells(2);
    Series* s = node_series(node);
    s->tail = s->head + 2 * sizeof(Cell);
    Cell* c = series_cells_to_write(s);
    c[0].header = TYPE_CONTEXT | (stack ? HDR_STACK_CONTEXT : 0) | ((kind << HDR_CONTEXT_KIND_SHIFT) & HDR_CONTEXT_KIND_MASK) |
                  (flag ? HDR_CONTEXT_FLAG : 0);
    c[0].w1 = 0;
    c[0].w2 = 0;
    c[0].w3 = 0;
    set_unset(&c[1]);
    if (small) {
        c[0].header |= HDR_CONTEXT_WORDS;
        c[0].w1 = word_block;
    }
    GcRoot keep(context_holder(node));  // the record marks its words or table and its values from here on
    uint32_t table = 0;
    if (!small) {
        uint32_t words = word_block ? node_series(word_block)->used() : 0;
        table = hashtable_make(words > slots ? words : slots, word_block, HASH_SYMBOLS, 2);
        context_cell_to_write(node)->w1 = table;
    }
    if (!stack) {
        // Empty, and not filled: each slot is added (unset) with its word, so only used slots are touched.
        uint32_t values = series_alloc_cells(slots);
        node_series(values)->tail = node_series(values)->head;
        context_cell_to_write(node)->w2 = values;
    }
    if (word_block) {
        // The words of a given block are this context's from the start, each keeping its slot.
        // Nothing in the loop allocates: the cells are asked for once.
        Series* wb = node_series(word_block);
        Cell* words = series_cells_to_write(wb);
        uint32_t slots_used = 0;
        for (uint32_t i = 0, n = wb->used(); i < n; i++) {
            Cell* w = words + i;
            w->w1 = node;
            if (word_index(w) == WORD_UNRESOLVED) w->w3 = i;
            if (word_index(w) + 1 > slots_used) slots_used = word_index(w) + 1;
        }
        if (table) hashtable_index_block(table, 0, 1);
        if (!stack) {
            Series* values = node_series(context_cell(node)->w2);
            if (uint64_t(slots_used) * sizeof(Cell) > values->size - values->head) {
                for (uint32_t i = 0; i < slots_used; i++) series_alloc_tail(context_cell(node)->w2);
            } else {
                // Made with room for them: unset, as adding each would leave them.
                Cell* cells = series_cells_to_write(values);
                for (uint32_t i = 0; i < slots_used; i++) set_unset(&cells[i]);
                values->tail = values->head + slots_used * uint32_t(sizeof(Cell));
            }
        }
    }
    return node;
}

Cell* context_owner(uint32_t context) { return context_cell_to_write(context) + 1; }
uint32_t context_word_block(uint32_t context) {
    return has_table(context) ? hashtable_block(word_table(context)) : word_table(context);
}
uint32_t context_word_count(uint32_t context) {
    uint32_t block = context_word_block(context);
    return block ? node_series(block)->used() : 0;
}
const Cell* context_word_at(uint32_t context, uint32_t position) {
    return node_series(context_word_block(context))->cells() + position;
}
Cell* context_word_to_write(uint32_t context, uint32_t position) {
    return series_cells_to_write(node_series(context_word_block(context))) + position;
}
bool context_is_stack(uint32_t context) { return (context_cell(context)->header & HDR_STACK_CONTEXT) != 0; }
uint32_t context_kind(uint32_t context) {
    return (context_cell(context)->header & HDR_CONTEXT_KIND_MASK) >> HDR_CONTEXT_KIND_SHIFT;
}

int32_t context_find_word(uint32_t context, uint32_t symbol, bool case_insensitive) {
    if (!has_table(context)) {
        if (!table_due(context)) return scan_words(word_table(context), symbol, case_insensitive);
        // Callers of a look-up may hold cells of other series: nothing is collected while the table is made.
        struct CollectorOff {
            bool was = g_gc_enabled;
            CollectorOff() { g_gc_enabled = false; }
            ~CollectorOff() { g_gc_enabled = was; }
        } off;
        give_table(context, context_word_count(context));
    }
    return hashtable_put_word(word_table(context), symbol, case_insensitive, 0, 0);
}

void context_reserve(uint32_t context, uint32_t more) {
    uint32_t count = context_word_count(context);
    if (!has_table(context) && count + more > CONTEXT_SCAN_WORDS) give_table(context, count + more);
    if (has_table(context)) hashtable_reserve(word_table(context), more);
    if (more) series_reserve_cells(has_table(context) ? context_word_block(context) : own_word_block(context), more);
    if (!context_is_stack(context)) {
        series_reserve_cells(values_of(context), more);
        if (context == g_global_context) g_global_cells = series_cells_to_write(node_series(g_global_values));
    }
}

uint32_t context_add_word(uint32_t context, uint32_t symbol) {
    GcRoot keep(context_holder(context));
    if (!has_table(context)) {
        uint32_t index = slot_count(context);
        if (table_due(context)) give_table(context, context_word_count(context) + 1);
        if (!has_table(context)) {
            int32_t found = scan_words(word_table(context), symbol, true);
            if (found >= 0) return uint32_t(found);
            uint32_t block = own_word_block(context);
            if (node_series(block)->used() >= CONTEXT_SCAN_WORDS) {
                give_table(context, CONTEXT_SCAN_WORDS + 1);
                return context_add_word(context, symbol);
            }
            set_word(series_alloc_tail(block), TYPE_WORD, context, symbol, index);
            if (!context_is_stack(context)) series_alloc_tail(values_of(context));
            return index;
        }
    }
    // One probe: the table finds the word, or enters it with the next slot.
    bool stack = context_is_stack(context);
    uint32_t values = stack ? 0 : values_of(context);
    uint32_t index = stack ? context_word_count(context) : node_series(values)->used();
    int32_t found = hashtable_put_word(word_table(context), symbol, true, context, index);
    if (found >= 0) return uint32_t(found);
    if (!stack) {
        series_alloc_tail(values);
        if (context == g_global_context) g_global_cells = series_cells_to_write(node_series(g_global_values));
    }
    return index;
}

void context_add_words(uint32_t context, const uint32_t* symbols, uint32_t count, uint32_t* slots) {
    GcRoot keep(context_holder(context));
    context_reserve(context, count);
    if (!has_table(context) || context_is_stack(context)) {
        for (uint32_t n = 0; n < count; n++) slots[n] = context_add_word(context, symbols[n]);
        return;
    }
    uint32_t values = values_of(context);
    uint32_t first = node_series(values)->used();
    uint32_t added = hashtable_put_words(word_table(context), symbols, count, context, first, slots);
    // Each new word's value, unset, past the tail of the values reserved above.
    Series* s = node_series(values);
    Cell* cells = series_cells_to_fill(s);
    for (uint32_t n = 0; n < added; n++) cells[first + n] = g_unset_value;
    s->tail += added * uint32_t(sizeof(Cell));
    if (context == g_global_context) g_global_cells = series_cells_to_write(node_series(g_global_values));
}

uint32_t global_words_plan(uint32_t start, uint32_t count, const uint32_t* new_hashes, uint32_t fresh,
                           uint64_t* fingerprint, uint32_t* buckets) {
    if (start > context_word_count(g_global_context)) return 0;
    std::vector<uint32_t> hashes(size_t(start) + fresh), placed(size_t(start) + fresh);
    for (uint32_t i = 0; i < start; i++) {
        hashes[i] = hash_mix(symbol_resolve(word_symbol(context_word_at(g_global_context, i))));
    }
    std::copy(new_hashes, new_hashes + fresh, hashes.begin() + start);
    uint32_t bucket_count = hashtable_plan_fresh(GLOBAL_SLOTS + count, HASH_SYMBOLS, hashes.data(), start + fresh,
                                                 start, fingerprint, placed.data());
    std::copy(placed.begin() + start, placed.end(), buckets);
    return bucket_count;
}

bool global_words_add_planned(uint32_t start, uint32_t slots, uint32_t buckets, uint64_t fingerprint,
                              const uint32_t* symbols, uint32_t count, const uint8_t* places, uint32_t* slot_of) {
    uint32_t context = g_global_context;
    GcRoot keep(context_holder(context));
    context_reserve(context, count);
    if (!has_table(context) || context_word_count(context) != start || slot_count(context) != slots) return false;
    uint32_t table = word_table(context);
    if (hashtable_count(table) != start || hashtable_bucket_count(table) != buckets) return false;
    if (hashtable_fingerprint(table) != fingerprint) return false;
    int64_t added = hashtable_put_words_planned(table, symbols, count, context, slots, places, slot_of);
    if (added < 0) return false;
    // Each new word's value, unset, past the tail of the values reserved above.
    Series* s = node_series(values_of(context));
    Cell* cells = series_cells_to_fill(s);
    for (uint32_t n = 0; n < uint32_t(added); n++) cells[slots + n] = g_unset_value;
    s->tail += uint32_t(added) * uint32_t(sizeof(Cell));
    g_global_cells = series_cells_to_write(node_series(g_global_values));
    return true;
}

uint32_t global_slot_count() { return slot_count(g_global_context); }

void context_put_word(uint32_t context, uint32_t symbol, const Cell* value) {
    if (context_find_word(context, symbol, true) >= 0) return;
    GcRoot keep(*value);
    uint32_t index = context_add_word(context, symbol);
    Cell* slot = context_values_at(context, index);
    if (context_guarded(context)) global_slot_changing(slot, keep.get());
    *slot = *keep;
}

void library_context_attach(uint32_t context) {
    // Rooted here: kept code reaches it through its bound words only, and a node reused by another
    // context after a collection would be read as the library's.
    static Cell object;
    static bool registered = false;
    object = Cell{TYPE_OBJECT, context, LIBRARY_CLASS_ID, 0};
    if (!registered) gc_register_root(&object);
    registered = true;
    g_library_context = context;
    g_library_values = values_of(context);
    g_global_version++;
}

void context_load_values(uint32_t context) {
    // Held off, a collection cannot free what a caller that only meant to read a slot is holding; back on
    // however the read ends.
    struct CollectorOff {
        bool was = g_gc_enabled;
        CollectorOff() { g_gc_enabled = false; }
        ~CollectorOff() { g_gc_enabled = was; }
    } off;
    GcRoot keep(context_holder(context));
    if (context_waits_for_first_use(context_cell(context))) return object_first_use(context);
    g_io.read_deferred_values(context);
}

uint32_t context_values_node(uint32_t context) {
    const Cell* c = context_cell(context);
    if (c->header & HDR_STACK_CONTEXT) return 0;
    return values_of(context);
}

Cell* context_values_at(uint32_t context, uint32_t index) { return series_cells_to_write(node_series(values_of(context))) + index; }

Cell* context_word_value_cell(uint32_t symbol, uint32_t context) {
    if (context_is_stack(context)) context = g_global_context;
    int32_t index = context_find_word(context, symbol, true);
    return index < 0 ? nullptr : context_values_at(context, uint32_t(index));
}

Cell* context_global_value_cell(uint32_t symbol) { return context_word_value_cell(symbol, g_global_context); }

void context_global_value_copy(uint32_t symbol, Cell* target) {
    uint32_t index = context_add_word(g_global_context, symbol);
    *target = *context_values_at(g_global_context, index);
}

Cell context_global_word(uint32_t symbol, bool case_insensitive) {
    uint32_t table = word_table(g_global_context);  // the global context always has its table
    int32_t index = hashtable_put_word(table, symbol, case_insensitive, 0, 0);
    if (index < 0) {
        // Another spelling of a known name shares that name's slot; a new name gets a new slot.
        int32_t shared = symbol_alias(symbol) > 0 ? context_find_word(g_global_context, symbol, true) : -1;
        uint32_t slot = shared >= 0 ? uint32_t(shared) : slot_count(g_global_context);
        hashtable_put_word(table, symbol, false, g_global_context, slot);
        if (shared < 0) {
            series_alloc_tail(values_of(g_global_context));
            g_global_cells = series_cells_to_write(node_series(g_global_values));
        }
        index = int32_t(slot);
    }
    Cell word;
    set_word(&word, TYPE_WORD, g_global_context, symbol, uint32_t(index));
    return word;
}

Cell* word_value_cell_slow(const Cell* word) {
    uint32_t context = word_context(word);
    // A bound word comes here only when its context has no values now.
    if (word_index(word) != WORD_UNRESOLVED && context) fire(ERR_SCRIPT_NOT_IN_CONTEXT, word);
    if (context && cell_is(word, TYPE_WORD) && symbol_resolve(word_symbol(word)) == g_sym[SYM_SELF]) return context_owner(context);
    fire(ERR_SCRIPT_NO_VALUE, word);
}

Cell* context_set_word_value(Cell* word, const Cell* value, uint32_t context, bool on_change) {
    if (!context) fire(ERR_SCRIPT_NOT_DEFINED, word);
    if (word_index(word) == WORD_UNRESOLVED) {
        GcRoot keep(*value);
        int32_t found = context_find_word(context, word_symbol(word), false);
        word->w3 = found >= 0 ? uint32_t(found) : context_add_word(context, word_symbol(word));
        word->w1 = context;
        return context_set_word_value(word, keep.get(), context, on_change);
    }
    if (context_values_waiting(context_cell(context))) context_load_values(context);
    const Cell* c = context_cell(context);
    if (!c->w2) fire(ERR_SCRIPT_NOT_DEFINED, word);
    uint32_t index = word_index(word);
    // Before any write below: an on-change handler may run code that reads the slot.
    if (context == g_library_context) global_slot_changing(context_values_at(context, index), value);
    if (c->header & HDR_STACK_CONTEXT) {
        Cell* slot = stack_cell(c->w2) + index;
        *slot = *value;
        return slot;
    }
    if (((c->header & HDR_CONTEXT_KIND_MASK) >> HDR_CONTEXT_KIND_SHIFT) == CONTEXT_KIND_OBJECT) {
        // An object records which fields were set through a word, on the field's entry in its word list.
        context_word_to_write(context, index)->header |= HDR_SET_THROUGH_WORD;
        if (on_change && object_has_on_change(context_owner(context))) {
            GcRoot object(*context_owner(context)), w(*word), old(*context_values_at(context, index)), v(*value);
            *context_values_at(context, index) = *v;
            object_fire_on_change(object.get(), w.get(), old.get(), v.get());
            return context_values_at(context, index);
        }
    }
    Cell* slot = context_values_at(context, index);
    if (context == g_global_context) global_slot_changing(slot, value);
    *slot = *value;
    return slot;
}

void context_set_integer(uint32_t context, Cell* word, int32_t value) {
    Cell v;
    set_integer(&v, value);
    context_set_word_value(word, &v, context, false);
}

int32_t context_bind_word_hinted(uint32_t context, Cell* word, uint32_t hint) {
    if (word_context(word) == context && word_index(word) != WORD_UNRESOLVED) return int32_t(word_index(word));
    // (the words' block fetched once: it lies behind the context's table when it has one)
    uint32_t block = context_word_block(context);
    if (block && hint < node_series(block)->used()) {
        // (every spelling of a name shares its slot: any entry of the same name gives the slot a look-up would)
        const Cell* entry = node_series(block)->cells() + hint;
        if (symbol_resolve(word_symbol(entry)) == symbol_resolve(word_symbol(word))) {
            word->w1 = context;
            word->w3 = word_index(entry);
            return int32_t(word->w3);
        }
    }
    return context_bind_word(context, word);
}

const Cell* context_field_hinted(uint32_t context, Cell* word, uint32_t hint) {
    const Cell* c = context_cell(context);
    if (!c->w2 || (c->header & HDR_STACK_CONTEXT)) return nullptr;
    uint32_t block = has_table(context) ? hashtable_block(word_table(context)) : word_table(context);
    if (!block) return nullptr;
    const Series* words = node_series(block);
    if (hint >= words->used()) return nullptr;
    const Cell* entry = words->cells() + hint;
    // (the same spelling first, the commonest; any spelling of the name shares its slot)
    uint32_t a = word_symbol(entry), b = word_symbol(word);
    if (a != b && symbol_resolve(a) != symbol_resolve(b)) return nullptr;
    word->w1 = context;
    word->w3 = word_index(entry);
    return node_series(c->w2)->cells() + word->w3;
}

int32_t context_bind_word(uint32_t context, Cell* word) {
    int32_t index = context_find_word(context, word_symbol(word), true);
    if (index >= 0) {
        word->w1 = context;
        word->w3 = uint32_t(index);
    }
    return index;
}

namespace {

void bind_cells(uint32_t node, uint32_t context, bool self) {
    if (cycles_find(node)) return;
    stack_check_native();
    cycles_push(node);
    Cell* cells = series_cells_to_write(node_series(node));  // its words are bound anew
    for (uint32_t i = 0, end = node_series(node)->cell_count(); i < end; i++) {
        Cell* c = cells + i;
        switch (family_case(cell_type(c), FAMILY_ANY_BLOCK, TYPE_BLOCK)) {
            case TYPE_BLOCK: bind_cells(series_node(c), context, self); break;  // any-block!
            case TYPE_WORD:
                if (self && symbol_resolve(word_symbol(c)) == g_sym[SYM_SELF]) {
                    c->w1 = context;
                    c->w3 = WORD_UNRESOLVED;
                    break;
                }
                [[fallthrough]];
            case TYPE_SET_WORD:
            case TYPE_LIT_WORD:
            case TYPE_GET_WORD:
            case TYPE_REFINEMENT: context_bind_word(context, c); break;
            default: break;
        }
    }
    cycles_pop();
}

}  // namespace

void context_bind_block(const Cell* block, uint32_t context, bool self) { bind_cells(series_node(block), context, self); }

bool context_collect_set_words(uint32_t context, const Cell* block) {
    GcRoot keep(*block);
    bool grew = false;
    for (uint32_t i = series_index(keep.get()); i < cell_series(keep.get())->used(); i++) {
        const Cell* c = cell_series(keep.get())->cells() + i;
        if (!cell_is(c, TYPE_SET_WORD)) continue;
        // One probe: a word the context has keeps its slot, a new one takes the next.
        uint32_t before = slot_count(context);
        grew |= context_add_word(context, word_symbol(c)) == before;
    }
    return grew;
}

void context_duplicate(Cell* cell, uint32_t kind) {
    uint32_t source = cell->w1;
    GcRoot keep_source(context_holder(source));
    uint32_t block = context_word_block(source);
    uint32_t copy = block ? series_copy_range(block, 0, node_series(block)->used()) : 0;
    const Cell* c = context_cell(source);
    bool stack = c->header & HDR_STACK_CONTEXT;
    bool flag = c->header & HDR_CONTEXT_FLAG;
    uint32_t slots = context_word_count(source);
    uint32_t fresh = context_make(slots, stack, flag, copy, kind);
    cell->w1 = fresh;
}

// context! is the type of a context record's own cell; it is never a value of scripts and has no action.
void context_init(DatatypeRegistry& registry) { registry.register_datatype(Registration(TYPE_CONTEXT)); }

namespace {
// A function's context names few words: its word block is made whole and indexed once, a repeated name
// (any spelling) found by a scan. A long one takes the words one by one.
constexpr uint32_t SCAN_LIMIT = 64;
}  // namespace

uint32_t context_make_from_words(const uint32_t* symbols, uint32_t count, bool stack) {
    if (count > SCAN_LIMIT) {
        uint32_t context = context_make(count, stack, false, 0, CONTEXT_KIND_PLAIN);
        GcRoot keep_context(context_holder(context));
        for (uint32_t i = 0; i < count; i++) context_add_word(context, symbols[i]);
        return context;
    }
    GcRoot words;
    set_series(words.get(), TYPE_BLOCK, series_alloc_cells(count));
    Series* w = cell_series(words.get());
    uint32_t n = 0;
    uint32_t seen[SCAN_LIMIT];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t canonical = symbol_resolve(symbols[i]);
        bool repeat = false;
        for (uint32_t k = 0; k < n && !repeat; k++) repeat = seen[k] == canonical;
        if (repeat) continue;
        seen[n] = canonical;
        set_word(series_cells_to_write(w) + n, TYPE_WORD, 0, symbols[i], n);
        n++;
    }
    w->tail = w->head + n * uint32_t(sizeof(Cell));
    return context_make(n, stack, false, series_node(words.get()), CONTEXT_KIND_PLAIN);
}

uint32_t context_make_from_spec(const Cell* spec, bool stack) {
    GcRoot keep(*spec);
    Series* s = cell_series(keep.get());
    uint32_t count = 0;
    for (uint32_t i = series_index(keep.get()); i < s->used(); i++) count += is_spec_parameter(s->cells() + i);
    uint32_t few[SCAN_LIMIT];
    std::vector<uint32_t> many(count > SCAN_LIMIT ? count : 0);
    uint32_t* symbols = count > SCAN_LIMIT ? many.data() : few;
    uint32_t n = 0;
    for (uint32_t i = series_index(keep.get()); i < s->used(); i++) {
        if (is_spec_parameter(s->cells() + i)) symbols[n++] = word_symbol(s->cells() + i);
    }
    return context_make_from_words(symbols, n, stack);
}

}  // namespace zol
