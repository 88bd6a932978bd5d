// The symbol table: every name of the language is entered once, as a symbol! cell of the symbol block,
// and known by its 1-based position there (its id). Each spelling the lexer meets is its own symbol;
// its alias is the id of the first spelling of the same name without regard to case, and words compare
// through these canonical ids.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/cell.h"
#include "runtime/memory.h"
#include "runtime/values/hashtable.h"

namespace zol {

// The symbol block (word 2) and its index (word 3), held in one root cell.
extern Cell g_symbols;

// Room the symbol table and the global context are first made with for the names a boot image brings (set
// before they are made, from the image's header; 0 without an image): loading it then grows neither.
extern uint32_t g_names_expected;

// Start-up: the symbol block inside the root block, then, later, its index.
void symbol_block_init();
void symbol_index_init();

// The id of a name, entering it when absent. Without exact, any spelling that differs only in ASCII case
// gives the first spelling's id; with exact, a new spelling becomes a symbol of its own.
uint32_t symbol_make(const char* name);
// The same for a name that lasts as long as the process (a literal, a table of names): the symbol reads its
// name there, with no copy of its own.
uint32_t symbol_make_static(const char* name);
// The same for count such names in one pass (start-up's tables of names): ids[n] receives name n's id, as
// symbol_make_static would give it, the names entered in their order.
void symbols_make_static(const char* const* names, uint32_t count, uint32_t* ids);

// A table of such names with their lengths and hashes (as symbol_make_kept takes them) worked out when the
// program is compiled: static_names(std::array of literals), kept in a constexpr variable.
template <size_t N>
struct StaticNames {
    const char* names[N];
    uint32_t lengths[N];
    uint8_t hashes[4 * N];
};
template <size_t N>
consteval StaticNames<N> static_names(const std::array<const char*, N>& names) {
    StaticNames<N> t{};
    for (size_t n = 0; n < N; n++) {
        uint32_t length = 0;
        while (names[n][length]) length++;
        uint32_t hash = hash_symbol_name_constant(names[n], length);
        t.names[n] = names[n];
        t.lengths[n] = length;
        for (int b = 0; b < 4; b++) t.hashes[4 * n + b] = uint8_t(hash >> (8 * b));
    }
    return t;
}
// symbols_make_static of such a table.
void symbols_make_static(const char* const* names, const uint32_t* lengths, const uint8_t* hashes, uint32_t count,
                         uint32_t* ids);
template <size_t N>
void symbols_make_static(const StaticNames<N>& table, uint32_t* ids) {
    symbols_make_static(table.names, table.lengths, table.hashes, uint32_t(N), ids);
}
uint32_t symbol_make_len(const uint8_t* name, uint32_t length, bool exact = false);
// The same with the name's hash (hash_symbol_name's) known, as a boot image gives it. With kept, the name's
// bytes (NUL-terminated) last as long as the process, as the program's own boot image does: a new symbol
// then reads its name there instead of a copy of its own.
uint32_t symbol_make_hashed(const uint8_t* name, uint32_t length, bool exact, uint32_t hash, bool kept = false);
// Makes room in the symbol table for `more` new symbols at once (a loader that knows how many are coming).
void symbol_reserve(uint32_t more);
uint32_t symbol_make_flagged(const char* name);

// The id of the name held by a string from its head (the cell must be rooted: its cache receives the text).
uint32_t symbol_from_string(Cell* string);

// The names of the symbols made with kept names (whose cells have no name buffer: word 3 is 0), by id - 1.
struct KeptName {
    // Left as it is when made without a name: the table is grown by thousands at once and every entry it
    // grows by is written before it is read, so zeroing it first would only touch its pages twice.
    KeptName() {}
    KeptName(const uint8_t* b, uint32_t n) : bytes(b), length(n) {}
    const uint8_t* bytes;
    uint32_t length;
};
extern std::vector<KeptName> g_kept_names;
// Where a caller lays out the count names it then enters with symbol_make_kept: past the kept names of the
// symbols there are, so that a batch costs no buffer of its own. Good until the next symbol is made.
KeptName* symbol_kept_staging(uint32_t count);
// Enters count names kept where they are (each NUL-terminated, with its hash_symbol_name hash, as 4 bytes
// little-endian each, aligned or not), byte for byte as symbol_make_hashed(..., exact, kept) would one by
// one: ids[n] receives name n's symbol id. The names may be the staging area's.
void symbol_make_kept(uint32_t count, const KeptName* names, const uint8_t* hashes, uint32_t* ids);
// symbol_make_kept's work laid out before it is done (hashtable_put_symbols_planned's places, then pairs of a
// name's index and the alias its new symbol takes), the new names already staged (symbol_kept_staging) in their
// order: taken only when the table holds the `start` symbols the plan was made for, in `buckets` buckets filled
// as `fingerprint` says; false, with nothing entered, when it does not. The caller has reserved room for the
// names (symbol_reserve).
bool symbol_make_planned(uint32_t start, uint32_t buckets, uint64_t fingerprint, uint32_t count, const uint8_t* places,
                         const uint32_t* aliases, uint32_t alias_count, uint32_t* ids);
// The writer's side, in a process whose first `start` symbols are those the loading process holds when it enters
// a batch of `count` names, made with room for them (g_names_expected) as start-up makes it: the buckets of the
// batch's new names (their hashes given, in their order) and the digest of the table before them, into
// *buckets and *fingerprint. Returns the bucket count, or 0 when no plan can be made.
uint32_t symbol_plan(uint32_t start, uint32_t count, const uint32_t* new_hashes, uint32_t fresh, uint64_t* fingerprint,
                     uint32_t* buckets);
// Records where symbol id's name is kept (hashtable.cpp, as it enters the symbol).
void symbol_keep_name(uint32_t id, const uint8_t* name, uint32_t length);

// Inline: word lookups and comparisons resolve symbols at every step.
inline const Cell* symbol_cell(uint32_t id) { return node_series(g_symbols.w2)->cells() + (id - 1); }
// The symbol's cell with its name string (word 2) built first when needed.
const Cell* symbol_get(uint32_t id);
uint32_t symbol_count();
// The name's UTF-8 bytes (NUL-terminated) and their count.
inline const uint8_t* symbol_bytes(uint32_t id, uint32_t* length) {
    if (uint32_t bytes = symbol_cell(id)->w3) {
        Series* s = node_series(bytes);
        *length = s->tail - s->head;
        return s->head_ptr();
    }
    const KeptName& kept = g_kept_names[id - 1];
    *length = kept.length;
    return kept.bytes;
}
// The id of a symbol! cell, which is an entry of the symbol block (its position there); 0 for any other cell.
uint32_t symbol_cell_id(const Cell* symbol);
// The name of a symbol! cell; empty for any other cell.
const uint8_t* symbol_cell_bytes(const Cell* symbol, uint32_t* length);
const char* symbol_c_string(uint32_t id);
// The canonical id: the alias when there is one, else the id itself.
inline uint32_t symbol_resolve(uint32_t id) {
    int32_t alias = int32_t(symbol_cell(id)->w1);
    return alias > 0 ? uint32_t(alias) : id;
}
int32_t symbol_alias(uint32_t id);
// Orders two names as text, code point by code point, folding case unless case_sensitive.
int symbol_compare_names(uint32_t a, uint32_t b, bool case_sensitive);

}  // namespace zol
