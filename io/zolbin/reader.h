// The Zolbin reader's shared part: the cursor over the body with its bounds checks, the symbol table, the
// slots that decoded values go into, and the builders both encodings use to make values, contexts and
// references. records.cpp reads each datatype's record with these, in either encoding (encoding.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "io/zolbin/zolbin.h"

namespace zol::zolbin {

// Where a decoded value goes: cell `index` of the series `node`. The cell is read again through the node
// each time, so a slot stays good across allocations (a block that grows gets a new buffer, not a new node).
// An appended slot is the last cell of its block, added for this record: only there may a record remove
// itself (a "set" record) or add a cell after it (a native's spec in boot mode).
struct Slot {
    uint32_t node;
    uint32_t index;
    bool appended;
    [[gnu::always_inline]] Cell* cell() const { return series_cells_to_write(node_series(node)) + index; }
};

// Appends an unset cell to a block's series and returns its slot. Allocates.
Slot slot_append(uint32_t node);
// A new block series of count unset cells (room for one at least), which records then fill in place.
uint32_t new_filled_cells(uint32_t count);
inline Slot slot_at(uint32_t node, uint32_t index) { return Slot{node, index, false}; }

// Decodes the varint at p into *value and moves p past it; else gives where it goes wrong: the end it runs
// past, or its own start when it holds more than 32 bits.
inline const uint8_t* varint_decode(const uint8_t*& p, const uint8_t* end, uint32_t* value) {
    const uint8_t* at = p;
    uint32_t v = 0;
    for (uint32_t shift = 0;; shift += 7) {
        if (p >= end) return p;
        uint8_t b = *p++;
        if (shift == 28 && b > 0x0F) return at;
        v |= uint32_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    *value = v;
    return nullptr;
}

struct Reader {
    const uint8_t* data = nullptr;  // the bytes handed to the loader: error offsets count from here
    const uint8_t* body = nullptr;  // the body's first byte (in the data, or in the decompressed buffer)
    size_t body_offset = 8;         // the body's offset in the numbering of error offsets
    const uint8_t* p = nullptr;     // the next byte to read
    const uint8_t* end = nullptr;   // the end of the body
    bool codec = true;
    const Cell* payload = nullptr;  // what invalid-data names
    uint32_t root = 0;       // the destination block, where reference paths start
    uint32_t root_base = 0;  // its cell index of this load's first root value
    uint32_t depth = 0;
    // Cells the containers may still ask for: the records' size at the start. Each cell a container holds
    // is filled by a record of its own, at least a byte long, so a sound image never runs out; nested
    // containers that each claim what is left of the input do, long before they add up to gigabytes.
    uint64_t cell_budget = 0;

    // The symbol table: count offsets (32-bit little-endian) into the strings area.
    bool has_symbols = false;
    uint32_t symbol_count = 0;
    const uint8_t* offsets = nullptr;
    const uint8_t* strings = nullptr;
    uint32_t strings_size = 0;
    bool offsets_padded = false;       // standard encoding: names padded with zeros after their NUL
    bool hashes_given = false;         // the header's flag: the hashes follow the offsets
    const uint8_t* hashes = nullptr;   // each name's hash (u32), when the image gives them
    bool trusted = false;              // the program's own image: its names and hashes are taken as they are
    bool globals_given = false;        // the header's flag: the global words the records make follow the strings
    // The header's flag: the symbol table's plan follows the strings (ZOLBIN_PLANNED); where it lies.
    bool plan_given = false;
    uint32_t plan_start = 0, plan_buckets = 0;
    uint64_t plan_fingerprint = 0;
    std::vector<uint32_t> plan_aliases;  // pairs: a name's index, its alias
    const uint8_t* plan_places = nullptr;  // a 32-bit word per name
    bool names_planned = false;            // the names were entered from the plan
    // The symbols of the table's indices, and their global slots: a reader's own, or, for a body read from
    // a boot image that stays loaded, the image's, kept from one read to the next.
    struct SymbolIds {
        std::vector<uint32_t> symbols;      // symbol ids, made on first use (0 until then)
        std::vector<uint32_t> global_slots; // global slot of each symbol index + 1 (0 until known)
    };
    SymbolIds own_ids;
    SymbolIds* ids = &own_ids;
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Boot mode. A word may name a root value not read yet (the owner of its context is written later in
    // the image): it is bound once the record area is read.
    struct Fixup {
        uint32_t node, index, root;
    };
    std::vector<Fixup> fixups;
    bool roots_complete = false;  // reading a deferred body: every root is there
    // Reading a function's deferred body: the function's context, which the body's own words name by
    // index; and whether the body took anything by reference (a block it shares, which binding the body
    // would bind too: it is then bound as any body is).
    uint32_t body_context = 0;
    bool referred = false;
    // Functions whose bodies are in the deferred area: where they stand, and which source they name.
    uint32_t source = 0;                // the image's number among those that stay loaded
    bool lazy = false;                  // bodies stay deferred; else they are read once the records are
    bool shapes = false;                // the header's flag: a native's deferred spec mark is followed by its shape
    Cell* pending = nullptr;            // not lazy: a rooted block of the functions whose bodies are to read
    Cell* reactive = nullptr;           // loading a boot image: a rooted block of its objects with change handlers
    Cell* op_specs = nullptr;           // not trusted: op! specs still to check once read, each with its record's offset
    const uint8_t* area = nullptr;      // the deferred area: after the records, to the end of the body
    const uint8_t* area_end = nullptr;

    // Takes the symbol table's count (its offsets and strings already taken) and readies the per-symbol
    // tables; a boot image's symbols nearly all become global words, so room for them is made at once.
    void start_symbols(uint32_t count);
    // Enters the names as the plan lays them out, when it holds for the symbol table as it is; false, with none
    // entered, when it does not.
    bool enter_planned();
    // Boot mode: reads the list of the global words the records make and enters them all at once, each
    // symbol index's global slot known from then on.
    void enter_globals();
    // Raises zb-invalid-record naming the 1-based offset of the position.
    [[noreturn]] void fail(const uint8_t* at) const;
    size_t remaining() const { return size_t(end - p); }
    uint8_t byte() {
        if (p >= end) fail(p);
        return *p++;
    }
    // Whole fields: their bytes must lie before the end.
    const uint8_t* take(size_t n) {
        if (n > remaining()) fail(p);
        const uint8_t* at = p;
        p += n;
        return at;
    }
    uint32_t u32() {
        const uint8_t* b = take(4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // Unsigned LEB128 of at most 32 bits: five bytes at most, the fifth below 0x10. Most are one or two bytes.
    [[gnu::always_inline]] uint32_t varint() {
        if (p < end && *p < 0x80) return *p++;
        if (end - p >= 2 && p[1] < 0x80) {
            uint32_t value = uint32_t(p[0] & 0x7F) | uint32_t(p[1]) << 7;
            p += 2;
            return value;
        }
        return varint_long();
    }
    [[gnu::noinline]] uint32_t varint_long() {
        uint32_t value = 0;
        if (const uint8_t* bad = varint_decode(p, end, &value)) fail(bad);
        return value;
    }
    int32_t svarint() {
        uint32_t u = varint();
        return int32_t((u >> 1) ^ (0u - (u & 1)));
    }
    // A count of things that each take at least `least` bytes: larger than what is left cannot be right,
    // and is refused before anything is allocated for it.
    uint32_t check_count(uint64_t count, const uint8_t* at, uint32_t least = 1) const {
        if (count > remaining() / least) fail(at);
        return uint32_t(count);
    }

    // A count of cells a container is made with: checked as above, and taken from the cell budget.
    uint32_t claim_cells(uint64_t count, const uint8_t* at, uint32_t least = 1) {
        check_count(count, at, least);
        if (count > cell_budget) fail(at);
        cell_budget -= count;
        return uint32_t(count);
    }

    // The symbol of a symbol index (made from its name on first use).
    uint32_t symbol(uint32_t index, const uint8_t* at) {
        if (index < ids->symbols.size() && ids->symbols[index]) return ids->symbols[index];
        return make_symbol(index, at);
    }
    uint32_t make_symbol(uint32_t index, const uint8_t* at);
    // Where the name of a symbol index lies, checked to lie within the strings and to be a word's text.
    KeptName name_at(uint32_t index, const uint8_t* at) const;
    static uint32_t u32_at(const uint8_t* b) {
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    // Nesting guard: each record read counts one level while it is read.
    void enter(const uint8_t* at) {
        if (++depth > ZOLBIN_MAX_DEPTH) too_deep(at);
        stack_check_native();
    }
    [[noreturn]] void too_deep(const uint8_t* at);
    void leave() { depth--; }
};

struct Depth {
    Reader& r;
    Depth(Reader& reader, const uint8_t* at) : r(reader) { r.enter(at); }
    ~Depth() { r.leave(); }
};

// --- builders shared by both encodings (each may allocate)

// Raises no-codec for the datatypes that have no record.
[[noreturn]] void fire_no_codec(uint32_t id);

// A head index no series of units of this size can reach is refused.
void check_head(Reader& r, uint64_t head, uint32_t unit, const uint8_t* at);
// A new cell series with room for count cells (at least one).
uint32_t new_cells(uint32_t count);
// The slot becomes a value of the byte series type made from count units of unit bytes (validated by the
// caller). vector! takes its element type in word 3.
void make_bytes(Slot slot, uint32_t type, uint32_t head, uint32_t unit, const uint8_t* bytes, uint32_t count, uint32_t w3);
void make_bitset(Slot slot, bool negated, const uint8_t* bytes, uint32_t count);
// Whether a vector's element type and unit size go together.
bool vector_shape_valid(uint32_t element_type, uint32_t unit);
// After a hash!'s cells are read: its index.
void finish_hash(Slot slot);
// A map! with an empty index and room for count cells; once its cells are read, its keys must be of key
// types (word kinds become set-words as a map stores them) and distinct, and are indexed.
void begin_map(Slot slot, uint32_t count);
void finish_map(Reader& r, Slot slot, const uint8_t* at);
// Scalars with invariants of their own.
void make_date(Reader& r, Slot slot, uint32_t packed, uint32_t time_low, uint32_t time_high, const uint8_t* at);
void make_money(Reader& r, Slot slot, bool negative, const uint8_t* payload, const uint8_t* at);
void make_datatype(Reader& r, Slot slot, uint32_t id, const uint8_t* at);

// Words: the slot becomes a word of the type and symbol bound to the global context (an issue! is never
// bound). Most words of an image are global and met many times: their slot is looked up once per symbol.
void make_issue(Reader& r, Slot slot, uint32_t symbol_index, const uint8_t* at);
uint32_t global_slot(Reader& r, uint32_t symbol_index, const uint8_t* at);
inline void make_global_word(Reader& r, Slot slot, uint32_t type, uint32_t symbol_index, const uint8_t* at) {
    if (type == TYPE_ISSUE) return make_issue(r, slot, symbol_index, at);
    uint32_t known = symbol_index < r.ids->global_slots.size() ? r.ids->global_slots[symbol_index] : 0;
    if (!known) known = global_slot(r, symbol_index, at);
    set_word(slot.cell(), TypeId(type), g_global_context, r.ids->symbols[symbol_index], known - 1);
}
// Boot mode, in a deferred body: the slot becomes the word of the body's function that a CP_LOCAL record
// (its varint next) names.
void make_local_word(Reader& r, Slot slot, const uint8_t* at);
// A word bound to a context at an index (-1: unresolved); the index must name one of its words.
void make_bound_word(Reader& r, Slot slot, uint32_t type, uint32_t symbol, uint32_t context, int32_t index,
                     const uint8_t* at);
// Boot mode: the context of the root value at a root index (an object, function or routine), or 0 for a
// root that is not read yet, which the caller leaves to a fixup.
uint32_t root_context(Reader& r, uint32_t root_index, const uint8_t* at);
// Binds the words that named roots not read yet, once the records are.
void apply_fixups(Reader& r);
// Boot mode "set" record: the word is set to the value its slot now holds, and the slot (with anything the
// value added after it) is removed again.
void finish_set(Slot slot, Cell* word);

// Contexts: made from their words before their values are read. The words are read through `next_index`,
// which reads one symbol index each call, into a block that the context then indexes at once; holder
// (a rooted cell) keeps the context alive once it is made.
struct ContextHeader {
    uint32_t kind;
    bool stack;
    bool flag;
    bool values;
    bool deferred;  // boot mode: an object's values wait in the deferred area
    uint32_t count;
};
template <typename NextIndex>
uint32_t make_context(Reader& r, const ContextHeader& h, const uint8_t* at, Cell* holder, NextIndex next_index);
// The context over the block of its words (each unbound, its position as its index). A name twice (in any
// case) would shift every later value: an image but the program's own is checked for one.
uint32_t context_over_words(Reader& r, const ContextHeader& h, const Cell* words, const uint8_t* at);

// What a context-owning record is read for: a value of its own (the slot receives the object or function),
// or the owner of a word that came first (the slot receives that word, bound to the new context).
struct OwnerOf {
    bool word = false;
    uint32_t type = 0;    // the word's datatype
    uint32_t symbol = 0;
    int32_t index = -1;
};
// The slot receives the object over the context, or the word bound to it.
void attach_object(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, uint32_t class_id, const uint8_t* at);
// Once its values are read: an object that had change handlers gets them back.
void finish_object(Reader& r, Slot slot, const OwnerOf& owner, bool events, const uint8_t* at);
// A function over a (stack) context: its spec block is made empty with the given capacity and its body is
// none until its record is read; the slot receives the function or the bound word. Returns the spec's node.
uint32_t attach_function(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, uint32_t spec_capacity,
                         const uint8_t* at);
// The room a function's spec or body block is made with before its record is read.
constexpr uint32_t FUNCTION_BLOCK_ROOM = 16;
// Boot mode: a function over the spec and context given; the slot receives it.
void attach_boot_function(Reader& r, Slot slot, const Cell* spec, uint32_t context);
// The function's body as an empty block with room for capacity cells, which its record then fills.
uint32_t function_body_block(uint32_t context, uint32_t capacity);
// Boot mode: the body is number n of the deferred area, read when first needed (or once the records are
// read, for an image that does not stay loaded).
void defer_body(Reader& r, uint32_t context, uint32_t n, const uint8_t* at);
// Reads body number n of the deferred area into the function's info block: its own words bound to it, or,
// for a body that shares a block with other values, unbound, to bind on first use. Allocates.
void read_deferred(Reader& r, const Cell* fn, uint32_t n);
// Boot mode: the spec is record n of the deferred area; the spec block of the function (or native) waits
// empty until then.
// shape: where the arguments' shape stands (its offset from the body + 1), or 0 when the image keeps none.
void defer_spec(Reader& r, Cell* fn, uint32_t n, const uint8_t* at, uint32_t shape = 0);
// Boot mode: the object's values are record n of the deferred area; the context waits without values until
// then (context_values_waiting).
void defer_values(Reader& r, uint32_t context, uint32_t n, const uint8_t* at);
// Boot mode: an object with change handlers whose values wait gets its events block now, from the handlers'
// field indices its record gives (each checked against its word); the handlers themselves are checked, and
// what an on-deep-change* handler's object owns bound, when the values are read.
void defer_events(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, uint32_t change, uint32_t deep,
                  const uint8_t* at);
// Reads values number n of the deferred area into the context's values series. Allocates.
void read_deferred_values(Reader& r, uint32_t context, uint32_t n);
// Reads spec number n of the deferred area into the function's spec block, and the function's words from it when
// its record named none. Allocates.
void read_deferred_spec(Reader& r, const Cell* fn, uint32_t n);
// A spec's block record at the reader's place, read into the block of that node; a record that refers to another
// block gives that block instead. Allocates.
Cell read_spec_record(Reader& r, uint32_t node);
// Boot mode, once a function is read: it is a built-in one, and its spec's attributes give its flags.
void finish_boot_function(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, const uint8_t* at);
// routine!: a routine over the spec and body (cells 0 and 1 of the block given) with its data.
void make_routine(Reader& r, Slot slot, const Cell* parts, int32_t data, bool cells, const uint8_t* at);
// A function's spec or body given by a reference takes that block's buffer.
void function_take_block(Slot slot, const OwnerOf& owner, uint32_t context, bool body, const Cell* block);
// Once the spec is read: the context's words must be those of the spec.
void check_function_words(Reader& r, uint32_t context, uint32_t spec_node, const uint8_t* at);
// The function (or op!) value a word's or function's context belongs to.
Cell function_of_context(uint32_t context);

// native!, action!: the index must name an entry; the spec was read into the cell given.
void make_native(Reader& r, Slot slot, uint32_t type, uint32_t index, const Cell* spec, const uint8_t* at);
// Where a native's spec is read: after it in the root block in boot mode, else a temporary block.
Slot native_spec_slot(Reader& r, Slot native_slot, Cell* holder);
// op!: the slot holds the wrapped value, read; it becomes the operator.
void make_op(Reader& r, Slot slot, const uint8_t* at);
// error!: a new error of the code in the slot; its fields 3 to 8 are then read into the slots this gives.
void make_error(Reader& r, Slot slot, uint32_t code, const uint8_t* at);
Slot error_field_slot(Slot error_slot, uint32_t field);
// A context value's slot (in place: the values series already holds one cell per word).
Slot context_value_slot(uint32_t context, uint32_t index);

// --- references: a path of indices from the destination block
// Follows the path (count indices read through `next`) and returns a copy of the cell reached.
template <typename Next>
Cell resolve_path(Reader& r, uint32_t count, const uint8_t* at, Next next);
Cell path_step(Reader& r, const Cell& current, uint32_t index, bool first, const uint8_t* at);
// The slot becomes what a reference record of the type (and head index, for series) stands for.
void take_reference(Reader& r, Slot slot, uint32_t type, uint32_t head, const Cell& reached, const uint8_t* at);
// A block! over the cells a reference for a function's spec or body reaches.
Cell reference_block(Reader& r, const Cell& reached, const uint8_t* at);
// The context a reference for a bound word reaches.
uint32_t reference_context(Reader& r, const Cell& reached, const uint8_t* at);

template <typename NextIndex>
uint32_t make_context(Reader& r, const ContextHeader& h, const uint8_t* at, Cell* holder, NextIndex next_index) {
    GcRoot words;
    set_series(words.get(), TYPE_BLOCK, new_cells(h.count));
    // The words go in one pass: a name met before (every name of a boot image, entered up front) is a look-up,
    // and only the making of a new symbol, which allocates, has the block's cells asked for again after it.
    Cell* cells = series_cells_to_write(cell_series(words.get()));
    for (uint32_t i = 0; i < h.count; i++) {
        uint32_t index = next_index();
        uint32_t symbol = index < r.ids->symbols.size() ? r.ids->symbols[index] : 0;
        if (!symbol) [[unlikely]] {
            Series* s = cell_series(words.get());
            s->tail = s->head + i * uint32_t(sizeof(Cell));
            symbol = r.make_symbol(index, at);
            cells = series_cells_to_write(cell_series(words.get()));
        }
        set_word(cells + i, TYPE_WORD, 0, symbol, i);
    }
    Series* s = cell_series(words.get());
    s->tail = s->head + h.count * uint32_t(sizeof(Cell));
    uint32_t context = context_over_words(r, h, words.get(), at);
    *holder = context_holder(context);
    return context;
}

template <typename Next>
Cell resolve_path(Reader& r, uint32_t count, const uint8_t* at, Next next) {
    if (count < 1 || count > 65536) r.fail(at);
    Cell current{};
    for (uint32_t k = 0; k < count; k++) current = path_step(r, current, next(), k == 0, at);
    return current;
}

}  // namespace zol::zolbin
