// The symbol table and the symbol! datatype.
#include "symbol.h"

#include <algorithm>
#include <cstring>

#include "registry.h"
#include "runtime/assert.h"
#include "runtime/gc.h"
#include "runtime/values/hashtable.h"
#include "runtime/casefold.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"

namespace zol {

Cell g_symbols;
uint32_t g_names_expected = 0;
std::vector<KeptName> g_kept_names;

namespace {
// Room for the predefined words and a small script; a boot image reserves room for its own symbols.
constexpr uint32_t FIRST_SYMBOLS = 1000;
}

void symbol_block_init() {
    g_symbols.header = TYPE_HASH;  // marked as a block with its index
    g_symbols.w1 = 0;
    g_symbols.w2 = series_alloc_cells(FIRST_SYMBOLS + g_names_expected);
    g_symbols.w3 = 0;
    g_kept_names.clear();  // a second start-up (tests) starts from an empty table
    gc_register_root(&g_symbols);
    // The root block holds the symbol block too, as every runtime table starts there.
    Cell block;
    set_series(&block, TYPE_BLOCK, g_symbols.w2);
    *root_block_append() = block;
}

void symbol_index_init() {
    g_symbols.w3 = hashtable_make(FIRST_SYMBOLS + g_names_expected, g_symbols.w2, HASH_SYMBOLS, 1);
}

void symbol_reserve(uint32_t more) {
    hashtable_reserve(g_symbols.w3, more);
    series_reserve_cells(g_symbols.w2, more);
}

uint32_t symbol_make_len(const uint8_t* name, uint32_t length, bool exact) {
    return hashtable_put_symbol(g_symbols.w3, name, length, exact);
}

uint32_t symbol_make_hashed(const uint8_t* name, uint32_t length, bool exact, uint32_t hash, bool kept) {
    return hashtable_put_symbol_hashed(g_symbols.w3, name, length, exact, hash, kept);
}

KeptName* symbol_kept_staging(uint32_t count) {
    size_t first = symbol_count();
    if (g_kept_names.size() < first + count) g_kept_names.resize(first + count);
    return g_kept_names.data() + first;
}

void symbol_make_kept(uint32_t count, const KeptName* names, const uint8_t* hashes, uint32_t* ids) {
    hashtable_put_symbols_kept(g_symbols.w3, count, names, hashes, ids);
}

bool symbol_make_planned(uint32_t start, uint32_t buckets, uint64_t fingerprint, uint32_t count, const uint8_t* places,
                         const uint32_t* aliases, uint32_t alias_count, uint32_t* ids) {
    uint32_t table = g_symbols.w3;
    if (symbol_count() != start || hashtable_count(table) != start || hashtable_bucket_count(table) != buckets) return false;
    if (hashtable_fingerprint(table) != fingerprint) return false;
    // An alias names an earlier spelling of a new symbol's name.
    for (uint32_t k = 0; k < alias_count; k++) {
        if (aliases[2 * k] >= count || aliases[2 * k + 1] == 0 || aliases[2 * k + 1] > start + aliases[2 * k]) return false;
    }
    if (!hashtable_put_symbols_planned(table, count, places, ids)) return false;
    Cell* cells = series_cells_to_write(node_series(g_symbols.w2));
    for (uint32_t k = 0; k < alias_count; k++) {
        uint32_t id = ids[aliases[2 * k]];
        if (id > start && aliases[2 * k + 1] < id) cells[id - 1].w1 = aliases[2 * k + 1];
    }
    return true;
}

uint32_t symbol_plan(uint32_t start, uint32_t count, const uint32_t* new_hashes, uint32_t fresh, uint64_t* fingerprint,
                     uint32_t* buckets) {
    if (start > symbol_count()) return 0;
    std::vector<uint32_t> hashes(size_t(start) + fresh), placed(size_t(start) + fresh);
    for (uint32_t id = 1; id <= start; id++) {
        uint32_t length;
        const uint8_t* name = symbol_bytes(id, &length);
        hashes[id - 1] = hash_symbol_name(name, length);
    }
    std::copy(new_hashes, new_hashes + fresh, hashes.begin() + start);
    uint32_t bucket_count = hashtable_plan_fresh(FIRST_SYMBOLS + count, HASH_SYMBOLS, hashes.data(), start + fresh,
                                                 start, fingerprint, placed.data());
    std::copy(placed.begin() + start, placed.end(), buckets);
    return bucket_count;
}

void symbol_keep_name(uint32_t id, const uint8_t* name, uint32_t length) {
    if (g_kept_names.size() < id) g_kept_names.resize(std::max<size_t>(id, node_series(g_symbols.w2)->size / sizeof(Cell)));
    g_kept_names[id - 1] = KeptName{name, length};
}

const uint8_t* symbol_cell_bytes(const Cell* symbol, uint32_t* length) {
    if (symbol->w3) {
        Series* s = node_series(symbol->w3);
        *length = s->tail - s->head;
        return s->head_ptr();
    }
    // A kept name is found by the symbol's id.
    if (uint32_t id = symbol_cell_id(symbol)) return symbol_bytes(id, length);
    *length = 0;
    return reinterpret_cast<const uint8_t*>("");
}

uint32_t symbol_cell_id(const Cell* symbol) {
    auto first = reinterpret_cast<uintptr_t>(symbol_cell(1));
    auto at = reinterpret_cast<uintptr_t>(symbol);
    if (at < first || (at - first) % sizeof(Cell) != 0 || (at - first) / sizeof(Cell) >= symbol_count()) return 0;
    return uint32_t((at - first) / sizeof(Cell)) + 1;
}

uint32_t symbol_make(const char* name) {
    return symbol_make_len(reinterpret_cast<const uint8_t*>(name), uint32_t(std::strlen(name)), false);
}

uint32_t symbol_make_static(const char* name) {
    auto bytes = reinterpret_cast<const uint8_t*>(name);
    uint32_t length = uint32_t(std::strlen(name));
    return hashtable_put_symbol_hashed(g_symbols.w3, bytes, length, false, hash_symbol_name(bytes, length), true);
}

void symbols_make_static(const char* const* names, uint32_t count, uint32_t* ids) {
    // Entered as a boot image's names are: hashed, then probed and placed in one pass with the table grown
    // once, instead of a probe, a growth check and an append each.
    symbol_reserve(count);
    std::vector<uint8_t> hashes(size_t(count) * 4);
    KeptName* staged = symbol_kept_staging(count);
    for (uint32_t n = 0; n < count; n++) {
        auto bytes = reinterpret_cast<const uint8_t*>(names[n]);
        uint32_t length = uint32_t(std::strlen(names[n])), hash = hash_symbol_name(bytes, length);
        staged[n] = KeptName(bytes, length);
        for (int b = 0; b < 4; b++) hashes[size_t(n) * 4 + b] = uint8_t(hash >> (8 * b));
    }
    symbol_make_kept(count, staged, hashes.data(), ids);
    // The pass keeps each spelling apart; a name met before in another case answers that name's id, as
    // symbol_make_static does (start-up's names have no such pair, so no spelling of its own is left).
    for (uint32_t n = 0; n < count; n++) ids[n] = symbol_resolve(ids[n]);
}

void symbols_make_static(const char* const* names, const uint32_t* lengths, const uint8_t* hashes, uint32_t count,
                         uint32_t* ids) {
    symbol_reserve(count);
    KeptName* staged = symbol_kept_staging(count);
    for (uint32_t n = 0; n < count; n++) {
        staged[n] = KeptName(reinterpret_cast<const uint8_t*>(names[n]), lengths[n]);
        ZOL_ASSERT(hash_symbol_name(staged[n].bytes, lengths[n]) ==
                   uint32_t(hashes[4 * n]) | uint32_t(hashes[4 * n + 1]) << 8 | uint32_t(hashes[4 * n + 2]) << 16 |
                       uint32_t(hashes[4 * n + 3]) << 24);
    }
    symbol_make_kept(count, staged, hashes, ids);
    for (uint32_t n = 0; n < count; n++) ids[n] = symbol_resolve(ids[n]);
}

uint32_t symbol_make_flagged(const char* name) {
    return symbol_make_len(reinterpret_cast<const uint8_t*>(name), uint32_t(std::strlen(name)), true);
}

uint32_t symbol_from_string(Cell* string) {
    int32_t length = -1;
    const uint8_t* text = string_to_utf8(string, &length);
    return symbol_make_len(text, uint32_t(length), false);
}

const Cell* symbol_get(uint32_t id) {
    if (!symbol_cell(id)->w2) {
        uint32_t length;
        symbol_bytes(id, &length);
        // Read the bytes again after allocating: the symbol block does not move, its name buffer neither.
        uint32_t name = unicode_load_utf8_name(symbol_bytes(id, &length), length);
        series_cells_to_write(node_series(g_symbols.w2))[id - 1].w2 = name;
    }
    return symbol_cell(id);
}


uint32_t symbol_count() { return node_series(g_symbols.w2)->used(); }


const char* symbol_c_string(uint32_t id) {
    uint32_t length;
    return reinterpret_cast<const char*>(symbol_bytes(id, &length));
}

int32_t symbol_alias(uint32_t id) { return int32_t(symbol_cell(id)->w1); }

namespace {

// Orders two UTF-8 names code point by code point.
int compare_text(const uint8_t* pa, uint32_t la, const uint8_t* pb, uint32_t lb, bool case_sensitive) {
    const uint8_t *ea = pa + la, *eb = pb + lb;
    while (pa < ea && pb < eb) {
        int32_t ca, cb;
        const uint8_t* na = utf8_decode_char(pa, ea, &ca);
        const uint8_t* nb = utf8_decode_char(pb, eb, &cb);
        pa = na > pa ? na : pa + 1;  // a refused byte still moves the walk on
        pb = nb > pb ? nb : pb + 1;
        if (!case_sensitive) {
            ca = int32_t(case_convert_char(uint32_t(ca), true));
            cb = int32_t(case_convert_char(uint32_t(cb), true));
        }
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return (pa < ea) - (pb < eb);
}

const uint8_t* name_of(const Cell* symbol, uint32_t* length) { return symbol_cell_bytes(symbol, length); }

// symbol! answers compare only: its names compared as text.
int symbol_compare(const Cell* value, const Cell* other, CompareOp op) {
    if (!cell_is(other, TYPE_SYMBOL)) return COMPARE_INCOMPARABLE;
    uint32_t la, lb;
    const uint8_t* a = name_of(value, &la);
    const uint8_t* b = name_of(other, &lb);
    bool strict = op == CMP_STRICT_EQUAL || op == CMP_CASE_SORT || op == CMP_SAME;
    return compare_text(a, la, b, lb, strict);
}

}  // namespace

int symbol_compare_names(uint32_t a, uint32_t b, bool case_sensitive) {
    uint32_t la, lb;
    const uint8_t* pa = symbol_bytes(a, &la);
    const uint8_t* pb = symbol_bytes(b, &lb);
    return compare_text(pa, la, pb, lb, case_sensitive);
}

void symbol_init(DatatypeRegistry& registry) {
    Registration r(TYPE_SYMBOL);
    r.own<ACT_COMPARE>(symbol_compare);
    registry.register_datatype(r);
}

}  // namespace zol
