// Contexts and word binding. A context record is a node whose buffer holds two cells: the context! cell
// (word 1 its word table, word 2 the node of its values, or for a stack context the argument index of the
// running call, 0 when it is not running) and the owner cell (the object, error, port or function that
// owns it). The word table indexes a block of word cells, one per word, whose index word gives each
// word's slot; a context of a few words (most functions' and objects') has no table: word 1 is the word
// block itself (HDR_CONTEXT_WORDS), found by a scan, until it grows past them (a boot image's object, of
// any size, until something first looks into it). A word is bound when its
// cell names a context and that slot. An object of the boot image may have its words but not yet its values
// (word 2 is 0, word 3 says where in the image they wait): they are read the first time they are needed.
#pragma once
#include <cstdint>
#include <type_traits>

#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/stack.h"

namespace zol {

// The global context's node, and a root object! cell over it.
extern uint32_t g_global_context;
// The global context's values series: set once with the context, which only ever grows it in place.
extern uint32_t g_global_values;
// Its cells, read again by this unit whenever adding a word may have replaced its buffer: most words read
// are global, and this saves each read the way through the node table.
extern Cell* g_global_cells;
inline Cell* global_cells() {
    ZOL_ASSERT(g_global_cells == node_series(g_global_values)->cells());
    return g_global_cells;
}
extern Cell g_global_object;

// Counts the changes of global slots to or from a function value (any function or operator). Decoded code
// that found its call and operator words as it decoded them at one count knows they still are while the
// count stays: every write of a global slot goes through global_slot_changing first.
extern uint64_t g_global_version;
constexpr uint64_t GUARDED_TYPES = uint64_t(1) << TYPE_NATIVE | uint64_t(1) << TYPE_ACTION | uint64_t(1) << TYPE_OP |
                                   uint64_t(1) << TYPE_FUNCTION | uint64_t(1) << TYPE_ROUTINE;
inline void global_slot_changing(const Cell* slot, const Cell* value) {
    if (((GUARDED_TYPES >> cell_type(slot)) | (GUARDED_TYPES >> cell_type(value))) & 1) g_global_version++;
}
// The same for a value known to be no function.
inline void global_slot_changing_to_plain(const Cell* slot) {
    if ((GUARDED_TYPES >> cell_type(slot)) & 1) g_global_version++;
}

// The object holding the library's own functions, which the built-in scripts' kept code reads its function
// words from (boot/library_words.cpp); 0 until it is made or loaded with the boot image. Its slots are read
// by decoded code as global ones are, by index, so their writes count in g_global_version as well.
extern uint32_t g_library_context;
extern uint32_t g_library_values;  // its values series, grown in place when it gains words
// The class id the library object is made with, by which the boot image's loader knows it again.
constexpr uint32_t LIBRARY_CLASS_ID = 0x7FFFFFFF;
// Takes the object over the context as the library object and keeps it alive for the whole run.
void library_context_attach(uint32_t context);
// Its cells, to read (written through the context's own calls only).
inline const Cell* library_cells() { return node_series(g_library_values)->cells(); }
// Whether writes of the context's slots must go through global_slot_changing.
inline bool context_guarded(uint32_t context) { return context == g_global_context || context == g_library_context; }

// A context of up to this many words has no word table: a scan of its word block is quicker than hashing
// for a function's few arguments, and making one costs no index.
constexpr uint32_t CONTEXT_SCAN_WORDS = 8;
inline bool context_has_table(const Cell* context_cell) { return !(context_cell->header & HDR_CONTEXT_WORDS); }

constexpr uint32_t CONTEXT_KIND_PLAIN = 0;
constexpr uint32_t CONTEXT_KIND_OBJECT = 2;

void global_context_init();

// With table_later, a context over a word block of any size starts without a table, as a few words do: the
// first look-up makes it (a boot image's objects, most of which a script never looks into).
uint32_t context_make(uint32_t slots, bool stack, bool flag, uint32_t word_block, uint32_t kind, bool table_later = false);
inline const Cell* context_cell(uint32_t context) { return node_series(context)->cells(); }
inline Cell* context_cell_to_write(uint32_t context) { return series_cells_to_write(node_series(context)); }

// Whether the context's values still wait in the boot image, or for the object's first use (see
// object_wait_for_first_use): no values series yet, and where they are.
inline bool context_values_waiting(const Cell* context_cell) {
    return !context_cell->w2 && context_cell->w3 && !(context_cell->header & HDR_STACK_CONTEXT);
}
// Word 3 of a context whose values wait for the object's first use: this in the top byte (a number no boot
// image takes), the place they are kept below it.
constexpr uint32_t CONTEXT_FIRST_USE_TAG = 0xFF000000;
inline bool context_waits_for_first_use(const Cell* context_cell) {
    return context_values_waiting(context_cell) && (context_cell->w3 & CONTEXT_FIRST_USE_TAG) == CONTEXT_FIRST_USE_TAG;
}
// Reads the values that wait for a context into its values series. Allocates (and may add global words, as
// reading a deferred body does), but never collects: a caller that only meant to read a slot loses no value.
// For an object that waited for its first use, also runs the function it waited with (under the same rule).
void context_load_values(uint32_t context);
// The values series of a context that is not on the stack, read from the image first when it waits there.
uint32_t context_values_node(uint32_t context);
// An object! cell over the context: in a GcRoot it keeps the context alive while it is being built.
inline Cell context_holder(uint32_t context) { return Cell{TYPE_OBJECT, context, 0, 0}; }
Cell* context_owner(uint32_t context);
uint32_t context_word_block(uint32_t context);
// Number of word entries in the word table (spellings that share a slot each count).
uint32_t context_word_count(uint32_t context);
// The word cell of the table entry at a position.
const Cell* context_word_at(uint32_t context, uint32_t position);
Cell* context_word_to_write(uint32_t context, uint32_t position);
bool context_is_stack(uint32_t context);
uint32_t context_kind(uint32_t context);

// Slot index of the symbol, or -1. With case_insensitive, any spelling of the name matches. A context still
// without the table its words call for gets it now: this allocates then, with the collector held off.
int32_t context_find_word(uint32_t context, uint32_t symbol, bool case_insensitive);
// Slot index of the word's symbol (any spelling), adding it (with an unset value) when absent.
uint32_t context_add_word(uint32_t context, uint32_t symbol);
// The same for count symbols at once, as that many calls one after the other would: slots[n] receives the
// slot index of symbol n. A loader entering many words grows the table, the word block and the values once.
void context_add_words(uint32_t context, const uint32_t* symbols, uint32_t count, uint32_t* slots);
// Makes room at once for `more` new words (a loader that knows how many are coming): the word table, the
// word block and the values grow once instead of doubling their way there.
void context_reserve(uint32_t context, uint32_t more);
// The boot image's plan for its global words (symbol_plan's, for the global context's word table): the writer's
// side, in a process whose first `start` global words are those the loading process holds when it enters a
// batch, its context made with room for `count` names (g_names_expected) as start-up makes it: the buckets of
// the batch's new words (the hashes of their canonical symbols given) and the digest of the table before them.
// Returns the bucket count, or 0 when no plan can be made.
uint32_t global_words_plan(uint32_t start, uint32_t count, const uint32_t* new_hashes, uint32_t fresh,
                           uint64_t* fingerprint, uint32_t* buckets);
// The loader's side: context_add_words of the global context from the plan's places (hashtable_put_words_planned),
// taken only when the context holds the `start` words and `slots` slots the plan was made for, its table of
// `buckets` buckets filled as `fingerprint` says; false, with nothing added, otherwise.
bool global_words_add_planned(uint32_t start, uint32_t slots, uint32_t buckets, uint64_t fingerprint,
                              const uint32_t* symbols, uint32_t count, const uint8_t* places, uint32_t* slot_of);
// The number of value slots the global context has handed out.
uint32_t global_slot_count();
// Adds the word with the value when absent.
void context_put_word(uint32_t context, uint32_t symbol, const Cell* value);
// The value slot of a symbol in a context; a stack context is looked up in the global context instead.
Cell* context_word_value_cell(uint32_t symbol, uint32_t context);
Cell* context_global_value_cell(uint32_t symbol);
void context_global_value_copy(uint32_t symbol, Cell* target);
// The global word of a symbol (added with an unset value when absent). A word for another spelling of a
// known name keeps its own symbol while sharing the name's slot.
Cell context_global_word(uint32_t symbol, bool case_insensitive);
// Value cell i of a context that has a values series (no checks).
Cell* context_values_at(uint32_t context, uint32_t index);

// The value slot of a word when it can be reached without an error (bound, resolved, its context holding
// values now), else null. With plain_only, also null for a word of an object or any other context whose
// changes someone must hear about. A writer's slot is had through the values' write access (which drops a
// decoded form and keeps the collector's barrier); a reader's without it.
template <bool write, bool plain_only>
inline std::conditional_t<write, Cell*, const Cell*> word_slot_for(const Cell* word) {
    uint32_t context = word_context(word), index = word_index(word);
    if (!context || index == WORD_UNRESOLVED) return nullptr;
    // Most words read are global: their values series is known without reading the context.
    if (context == g_global_context) return global_cells() + index;
    const Cell* c = context_cell(context);
    if (!c->w2) {
        if (!context_values_waiting(c)) return nullptr;
        context_load_values(context);
        c = context_cell(context);
    }
    if (c->header & HDR_STACK_CONTEXT) return stack_cell(c->w2) + index;
    if (plain_only && ((c->header & HDR_CONTEXT_KIND_MASK) >> HDR_CONTEXT_KIND_SHIFT) != CONTEXT_KIND_PLAIN) return nullptr;
    if constexpr (write) {
        return series_cells_to_write(node_series(c->w2)) + index;
    } else {
        return node_series(c->w2)->cells() + index;
    }
}
template <bool plain_only = false>
inline Cell* word_slot(const Cell* word) {
    return word_slot_for<true, plain_only>(word);
}
// word_slot for a reader (a read of an object's field or another call's argument through its word).
inline const Cell* word_slot_to_read(const Cell* word) { return word_slot_for<false, false>(word); }
// The errors and `self` of word_value_cell, for a word it could not reach a slot for.
Cell* word_value_cell_slow(const Cell* word);
// The value slot of a bound word. Raises not-in-context when its context has no values now (a function's
// word outside its call) and no-value for an unbound word (but `self`, which gives the owner).
inline Cell* word_value_cell(const Cell* word) {
    if (Cell* slot = word_slot(word)) return slot;
    return word_value_cell_slow(word);
}
// Stores a value through a word into its context (resolving an unresolved word first, adding it when
// absent); marks object slots as set through a word.
Cell* context_set_word_value(Cell* word, const Cell* value, uint32_t context, bool on_change);
// A resolved global word's slot is written straight: the global context is a plain one, with no handlers.
inline Cell* word_set_value(Cell* word, const Cell* value) {
    if (word_context(word) == g_global_context && word_index(word) != WORD_UNRESOLVED) {
        Cell* slot = global_cells() + word_index(word);
        global_slot_changing(slot, value);
        *slot = *value;
        return slot;
    }
    return context_set_word_value(word, value, word_context(word), true);
}
void context_set_integer(uint32_t context, Cell* word, int32_t value);

// Binds a word to a context when its symbol is there; returns the slot or -1 (word unchanged).
int32_t context_bind_word(uint32_t context, Cell* word);
// The same, looking first at the entry at position `hint` (where the caller found the word last time, in this
// context or another made from the same prototype, whose fields lie at the same places): no look-up when the
// word is there. Any hint is safe; a wrong one costs a compare.
int32_t context_bind_word_hinted(uint32_t context, Cell* word, uint32_t hint);
// The value slot of the word's name in a plain or object context whose values are in memory, when the word
// entry at hint (a slot found for the name before) names it, the word then bound to it; else null, the word
// as it was. A reader that keeps the hint per place finds a field again without looking the name up, nor
// reading its values through the context's write access.
const Cell* context_field_hinted(uint32_t context, Cell* word, uint32_t hint);
// Binds every word of a block, nested blocks and paths included, to the context.
void context_bind_block(const Cell* block, uint32_t context, bool self);
// Adds every set-word of the block to the context; true when the context grew.
bool context_collect_set_words(uint32_t context, const Cell* block);
// A new context with the same words, each rebound to it; the cell's word 1 becomes the new node.
void context_duplicate(Cell* cell, uint32_t kind);
// A context with one slot per word, get-word, lit-word and refinement of a spec block.
uint32_t context_make_from_spec(const Cell* spec, bool stack);
// The same from the words' symbols, in the spec's order (a name met again, in any spelling, is left out).
uint32_t context_make_from_words(const uint32_t* symbols, uint32_t count, bool stack);

}  // namespace zol
