// map! values: making maps from pairs, setting and looking keys up, and the actions (make, to, form, mold,
// compare, eval-path, put, select, find, remove, clear, length?, reflect, copy).
#include "map.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

#include "block.h"
#include "error.h"
#include "registry.h"
#include "series.h"
#include "string.h"
#include "symbol.h"
#include "runtime/casefold.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/compare.h"
#include "runtime/values/hashtable.h"
#include "runtime/values/mold.h"
#include "runtime/values/predefined.h"
#include "context.h"

namespace zol {

namespace {

constexpr uint64_t MAX_PAIRS = MAX_BUFFER_SIZE / 32;
// A map of up to this many pairs has no hash table: a scan of its pairs finds a key sooner than a hash and a
// probe would, and most maps (a loaded record, a few options) stay that small. A map that outgrows them
// keeps its table's node in its pairs' buffer (series_index_table), where every copy of the map! cell finds
// it.
constexpr uint32_t MAP_SCAN_PAIRS = 8;

inline const Cell* pair_cells(const Cell* map) { return node_series(map->w2)->cells(); }
inline Cell* pair_cells_to_write(const Cell* map) { return series_cells_to_write(node_series(map->w2)); }
inline uint32_t used_cells(const Cell* map) { return node_series(map->w2)->used(); }
// A value cell whose header is 0 belongs to a removed pair.
inline bool live(const Cell* value) { return value->header != 0; }
// A pair's value set (no new-line marker): copied whole, then its marker cleared where it lies, rather than
// taken apart and put together again in registers. (value may be the cell itself.)
inline void store_value(Cell* to, const Cell* value) {
    *to = *value;
    cell_clear_new_line(to);
}

inline bool word_key(uint32_t t) { return t >= TYPE_WORD && t <= TYPE_GET_WORD; }

// The key as the table holds it: word kinds as set-word!, no new-line marker. False for a datatype that
// cannot be a key (no such key can be in the map).
bool as_stored(const Cell* key, Cell* out) {
    *out = *key;
    cell_clear_new_line(out);
    uint32_t t = cell_type(out);
    if (word_key(t)) cell_set_type(out, TYPE_SET_WORD);
    return map_key_type_q(t);
}

// Makes a key ready to be stored (rooted): a datatype that cannot be a key raises invalid-path; text and binary
// keys become private copies unless the caller's copy is fresh.
void normalise(Cell* key, bool fresh) {
    uint32_t t = cell_type(key);
    if (!map_key_type_q(t)) fire_with_type(ERR_SCRIPT_INVALID_PATH, t, key);
    Cell stored;
    as_stored(key, &stored);
    if (!fresh && (type_in(FAMILY_ANY_STRING, t) || t == TYPE_BINARY)) {
        uint32_t head = series_clamped_head(key);
        uint32_t copy = series_copy_range(series_node(key), head, series_buffer_length(key) - head);
        set_series(&stored, TypeId(t), copy);
    }
    *key = stored;
}

// The map's hash table, or 0 while it scans its pairs.
inline uint32_t table_of(const Cell* map) { return series_index_table(node_series(map->w2)); }

// Gives a map that scanned its pairs a table indexing every pair (removed ones too, so that setting their keys
// again revives them), with room for `keys` keys. The map must be rooted. Allocates.
void attach_table(const Cell* map, uint32_t keys) {
    uint32_t table = hashtable_make(keys, map->w2, HASH_MAP, 1);
    series_set_index_table(node_series(map->w2), table);
}

int32_t scan_short_text(const Cell* cells, uint32_t n, const Cell* key, CompareOp mode);

// Whether scan_words answers a lookup of the stored key under mode.
inline bool word_scan_q(const Cell* key, CompareOp mode) {
    return cell_type(key) == TYPE_SET_WORD && (mode == CMP_EQUAL || mode == CMP_FIND || mode == CMP_STRICT_EQUAL);
}

// scan_pairs for a word key (stored as a set-word!): it is its symbol, the same one with case, the same
// resolved one without, as word! compares them, but without the comparison's dispatch at every pair. Apart,
// called where a lookup starts, so that the commonest lookup of a small map (a field of a record) pays none
// of the text scan's frame; not inlined there, so that a hashed map's lookup keeps its code as light as it
// was. A pair of the key's own spelling needs no resolving.
[[gnu::noinline]] int32_t scan_words(const Cell* map, const Cell* key, CompareOp mode) {
    const Series* s = node_series(map->w2);
    const Cell* cells = s->cells();
    bool strict = mode == CMP_STRICT_EQUAL;
    uint32_t spelled = word_symbol(key), symbol = strict ? spelled : symbol_resolve(spelled);
    for (uint32_t i = 0, n = s->cell_count(); i + 1 < n; i += 2) {
        if (cell_type(cells + i) != TYPE_SET_WORD) continue;
        uint32_t other = word_symbol(cells + i);
        if (other == spelled || (!strict && symbol_resolve(other) == symbol)) return int32_t(i);
    }
    return -1;
}

// The first pair whose key equals the stored key under mode (keys of one datatype only, as the table
// compares them), by a scan.
int32_t scan_pairs(const Cell* map, const Cell* key, CompareOp mode) {
    if (word_scan_q(key, mode)) return scan_words(map, key, mode);
    const Series* s = node_series(map->w2);
    const Cell* cells = s->cells();
    uint32_t type = cell_type(key);
    if (type == TYPE_CHAR && (mode == CMP_EQUAL || mode == CMP_FIND)) {
        // A char key is found without case, as a text key is (char! itself compares with case).
        uint32_t folded = case_fold(cell_char(key));
        for (uint32_t i = 0, n = s->cell_count(); i + 1 < n; i += 2) {
            if (cell_type(cells + i) == TYPE_CHAR && case_fold(cell_char(cells + i)) == folded) return int32_t(i);
        }
        return -1;
    }
    if (mode == CMP_FIND || mode == CMP_STRICT_EQUAL) {
        int32_t found = scan_short_text(cells, s->cell_count(), key, mode);
        if (found != -2) return found;
    }
    for (uint32_t i = 0, n = s->cell_count(); i + 1 < n; i += 2) {
        if (cell_type(cells + i) == type && compare_values(key, cells + i, mode)) return int32_t(i);
    }
    return -1;
}

// Pairs whose value is removed.
uint32_t removed_pairs(const Cell* map) {
    const Series* s = node_series(map->w2);
    uint32_t removed = 0;
    for (uint32_t i = 1, n = s->cell_count(); i < n; i += 2) removed += !live(s->cells() + i);
    return removed;
}

// --- the last key found

// A count of the changes that can move what a lookup finds: keys indexed, tables made or emptied. Any of them
// forgets the last key found.
uint64_t g_map_edits = 1;
inline void map_edited() { g_map_edits++; }

// The last short text key a hashed map found, so that the same key asked for again straight after (select,
// then put of the same word) is neither hashed nor probed a second time: its bytes, and the position found.
// The key is read again each time (it may have changed since); the key stored at the position need not be:
// nothing outside the map holds a stored text key (every key handed out is a copy), so it cannot change.
struct ShortText {
    uint64_t low = 0, high = 0;  // the bytes, the first lowest, zeros past the length
    uint32_t type = 0, length = 0;
    bool operator==(const ShortText&) const = default;
};
struct KeyMemo {
    uint64_t edits = 0;  // g_map_edits when taken; 0: nothing remembered
    uint32_t table = 0;
    CompareOp mode = CMP_SAME;
    int32_t position = -1;
    ShortText key;
};
KeyMemo g_memo;

constexpr uint64_t BYTE_HIGHS = 0x8080808080808080ull;

inline uint64_t low_bytes(const uint8_t* p, uint32_t n) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return n >= 8 ? w : n ? w & (~uint64_t(0) >> (64 - 8 * n)) : 0;
}

// A text in bytes of at most 16 from its position (clamped to its tail), read a word at a time where its
// buffer has room past it (a tiny buffer always has: eight bytes of its slot's page follow its data); false
// for any other value.
[[gnu::always_inline]] inline bool short_text(const Cell* text, ShortText* out) {
    uint32_t type = cell_type(text);
    if (!type_in(FAMILY_ANY_STRING, type)) return false;
    Series* s = cell_series(text);
    // (A position past the tail wraps n past 16: such a text is left to the general way, which clamps it.)
    uint32_t n = s->tail - s->head - series_index(text);
    if (s->unit() != 1 || n > 16) return false;
    const uint8_t* p = s->head_ptr() + series_index(text);
    int64_t room = s->end_ptr() - p;
    if (room >= 16 || (n <= 8 && (room >= 8 || (s->flags & SER_TINY)))) [[likely]] {
        out->low = low_bytes(p, n);
        out->high = n > 8 ? low_bytes(p + 8, n - 8) : 0;
    } else {
        uint8_t bytes[16] = {};
        for (uint32_t i = 0; i < n; i++) bytes[i] = p[i];
        std::memcpy(&out->low, bytes, 8);
        std::memcpy(&out->high, bytes + 8, 8);
    }
    out->type = type;
    out->length = n;
    return true;
}

// scan_pairs for a text key of at most 16 bytes, found or selected with or without case: each stored key of its
// datatype held against it by its words, without the comparison's dispatch. Keys of different lengths differ,
// and ASCII ones whose words differ in more than the letter-case bit; what the bytes cannot settle (letters of
// another case, Latin-1 ignoring case, a longer stored key) is compared as text. -2 for a key of any other kind.
int32_t scan_short_text(const Cell* cells, uint32_t n, const Cell* key, CompareOp mode) {
    ShortText text;
    if (!short_text(key, &text)) return -2;
    constexpr uint64_t CASE_BITS = 0x2020202020202020ull;
    bool strict = mode == CMP_STRICT_EQUAL, ascii = !((text.low | text.high) & BYTE_HIGHS);
    for (uint32_t i = 0; i + 1 < n; i += 2) {
        const Cell* other = cells + i;
        if (cell_type(other) != text.type) continue;
        // A stored key of another length in bytes differs, as below, before any of its bytes is read.
        const Series* s = cell_series(other);
        uint32_t used = s->tail - s->head, length = used - std::min(series_index(other), used);
        if (s->unit() == 1 && length <= 16 && length != text.length) continue;
        ShortText stored;
        if (short_text(other, &stored)) {
            if (stored.length != text.length) continue;
            if (stored.low == text.low && stored.high == text.high) return int32_t(i);
            if (strict) continue;
            uint64_t differ = (stored.low ^ text.low) | (stored.high ^ text.high);
            if (ascii && !((stored.low | stored.high) & BYTE_HIGHS) && (differ & ~CASE_BITS)) continue;
        }
        if (compare_values(key, other, mode)) return int32_t(i);
    }
    return -1;
}

// find_pair in a map that has its table, for the stored form of the key (apart, so that a scanned map's lookup
// stays as light as it was).
[[gnu::noinline]] int32_t find_hashed(uint32_t table, const Cell* k, CompareOp mode, KeyProbe* probe) {
    // The same key exactly, asked for under the same mode of the same unchanged table, is where it was found.
    // (Its first word first: the one a different key differs in most often.)
    ShortText text;
    bool is_text = (mode == CMP_FIND || mode == CMP_STRICT_EQUAL) && short_text(k, &text);
    if (is_text && text.low == g_memo.key.low && g_memo.edits == g_map_edits && g_memo.table == table &&
        g_memo.mode == mode && text == g_memo.key) {
        return g_memo.position;
    }
    KeyProbe unused;
    if (!is_text) return hashtable_get_probed(table, k, mode, probe ? probe : &unused);
    // The key is remembered before the probe, valid only once it is found: nothing of it need be kept in
    // registers across the call. (A key missed forgets the one before, which a probe would find again.)
    g_memo.edits = 0;
    g_memo.table = table;
    g_memo.mode = mode;
    g_memo.key = text;
    // A short ASCII key is hashed from the words just read (as hash_cell would hash it), not read again.
    int32_t p = !((text.low | text.high) & BYTE_HIGHS)
                    ? hashtable_get_short_ascii(table, k, text.low, text.high, text.length, mode, probe)
                    : hashtable_get_probed(table, k, mode, probe ? probe : &unused);
    if (p >= 0) {
        g_memo.edits = g_map_edits;
        g_memo.position = p;
    }
    return p;
}

// The cell index of the key's pair (live or removed), or -1. With probe, what indexing the key needs when it
// is missing (a scanned map needs none).
[[gnu::always_inline]] inline int32_t find_pair(const Cell* map, const Cell* key, CompareOp mode, KeyProbe* probe = nullptr) {
    // Only a word key differs from its stored form in what a lookup reads (its kind): any other is looked
    // up as it is, without a copy.
    Cell k;
    if (word_key(cell_type(key))) {
        as_stored(key, &k);
        key = &k;
    } else if (!map_key_type_q(cell_type(key))) {
        return -1;
    }
    uint32_t table = table_of(map);
    if (!table) return word_scan_q(key, mode) ? scan_words(map, key, mode) : scan_pairs(map, key, mode);
    return find_hashed(table, key, mode, probe);
}

// Indexes a key just appended at a position: a scanned map grown past its scan gets its table, over every
// pair (removed ones too, so that setting their keys again revives them).
void index_pair(const Cell* map, uint32_t position, const KeyProbe& probe) {
    map_edited();
    if (uint32_t table = table_of(map)) {
        hashtable_put_probed(table, position, probe);
        return;
    }
    if (position / 2 + 1 <= MAP_SCAN_PAIRS) return;
    attach_table(map, position / 2 + 2);
}

CompareOp mode_of(bool case_sensitive, bool same = false) {
    return same ? CMP_SAME : case_sensitive ? CMP_STRICT_EQUAL : CMP_FIND;
}

// An empty map with room for `pairs` pairs, in the cell (rooted).
void make_empty(Cell* cell, uint64_t pairs) {
    if (pairs > MAX_PAIRS) fire(ERR_INTERNAL_NO_MEMORY);
    uint32_t size = pairs ? uint32_t(pairs) : 1;
    GcRoot map;
    map->header = TYPE_MAP;
    map->w1 = map->w2 = map->w3 = 0;  // marked while the block and the table are made: no stale words
    uint32_t block = series_alloc_cells(uint64_t(size) * 2);
    map->w2 = block;
    map_table_make(size, block);
    *cell = *map;
}

// A key handed out (find, words, body): a set-word as the word itself is asked for, text and binary keys as
// copies, so that changing them cannot break the index.
void handed_out(const Cell* key, Cell* out, bool as_word) {
    *out = *key;
    uint32_t t = cell_type(key);
    if (as_word && t == TYPE_SET_WORD) cell_set_type(out, TYPE_WORD);
    if (type_in(FAMILY_ANY_STRING, t) || t == TYPE_BINARY) {
        GcRoot keep(*key);
        uint32_t copy = series_copy_range(series_node(key), 0, series_buffer_length(key));
        set_series(out, TypeId(t), copy);
    }
}

// A new block (rooted out) of the live keys, the live values, or both.
enum class Part { keys, values, pairs };
void collect(const Cell* map, Cell* out, Part part) {
    GcRoot m(*map), made;
    block_make_at(made.get(), part == Part::pairs ? 2 * map_count(map) : map_count(map));
    for (uint32_t i = 0; i + 1 < used_cells(m.get()); i += 2) {
        if (!live(pair_cells(m.get()) + i + 1)) continue;
        if (part != Part::values) {
            GcRoot key;
            handed_out(pair_cells(m.get()) + i, key.get(), part == Part::keys);
            if (part == Part::pairs) key->header |= HDR_NEW_LINE;  // one pair a line
            *block_alloc_tail(made.get()) = *key;
        }
        if (part != Part::keys) {
            Cell value = pair_cells(m.get())[i + 1];
            cell_clear_new_line(&value);
            *block_alloc_tail(made.get()) = value;
        }
    }
    *out = *made;
}

// --- make, to, copy

const Cell* make_or_to(Cell* proto, Cell* spec, bool make) {
    GcRoot result, source(*spec);
    switch (family_case(cell_type(spec), FAMILY_ANY_LIST, TYPE_BLOCK)) {
        case TYPE_BLOCK: {  // block!, paren!, hash!
            uint32_t head = series_clamped_head(spec);
            uint32_t n = series_buffer_length(spec) - head;
            if (n % 2) fire(ERR_SCRIPT_INVALID_ARG, spec);
            map_make_at(result.get(), cell_series(spec)->cells() + head, n, false);
            break;
        }
        case TYPE_INTEGER:
        case TYPE_FLOAT: {
            if (!make) fire_with_type(ERR_SCRIPT_BAD_MAKE_ARG, TYPE_MAP, spec);
            double d = cell_is(spec, TYPE_INTEGER) ? double(cell_int(spec)) : cell_float(spec);
            if (!(d >= 0.0)) fire(ERR_SCRIPT_OUT_OF_RANGE, spec);
            make_empty(result.get(), d > double(MAX_PAIRS) ? MAX_PAIRS + 1 : uint64_t(d));
            break;
        }
        case TYPE_MAP: {
            auto copy = g_types.get<ACT_COPY>(TYPE_MAP);
            copy(source.get(), result.get(), nullptr, false, nullptr);
            break;
        }
        default: fire_with_type(ERR_SCRIPT_BAD_MAKE_ARG, TYPE_MAP, spec);
    }
    *proto = *result;
    return proto;
}

const Cell* map_make(Cell* proto, Cell* spec, TypeId) { return make_or_to(proto, spec, true); }
const Cell* map_to(Cell* proto, Cell* spec, TypeId) { return make_or_to(proto, spec, false); }

bool copyable(uint32_t t) {
    return type_in(FAMILY_SERIES, t) || t == TYPE_BITSET || t == TYPE_OBJECT || t == TYPE_ERROR || t == TYPE_MAP;
}

const Cell* map_copy(Cell* value, Cell* result, Cell*, bool deep, Cell* kind) {
    GcRoot source(*value), pairs;
    std::optional<VisitGuard> guard;
    if (deep || kind) {  // /types walks nested values too
        if (cycles_find(series_node(value))) fire(ERR_INTERNAL_NO_CYCLE);
        guard.emplace(series_node(value));
    }
    // The live pairs, keys as they are stored: the two maps may share their keys, which nobody else holds.
    block_make_at(pairs.get(), 2 * map_count(value));
    for (uint32_t i = 0; i + 1 < used_cells(source.get()); i += 2) {
        if (!live(pair_cells(source.get()) + i + 1)) continue;
        Cell key = pair_cells(source.get())[i], v = pair_cells(source.get())[i + 1];
        *block_alloc_tail(pairs.get()) = key;
        *block_alloc_tail(pairs.get()) = v;
    }
    uint32_t n = series_buffer_length(pairs.get());
    if (kind) {
        block_copy_types(pairs.get(), 1, n, 2, deep, kind);
    } else if (deep) {
        for (uint32_t i = 1; i < n; i += 2) {
            uint32_t t = cell_type(cell_series(pairs.get())->cells() + i);
            if (!copyable(t)) continue;
            auto copy = g_types.get<ACT_COPY>(t);
            if (!copy) copy = g_types.get<ACT_COPY>(TYPE_SERIES);
            GcRoot item(cell_series(pairs.get())->cells()[i]), copied;
            copy(item.get(), copied.get(), nullptr, true, nullptr);
            series_cells_to_write(cell_series(pairs.get()))[i] = *copied;
        }
    }
    // Keys equal but for case (set with put/case, or JSON's "a" and "A") stay two, as in the source.
    GcRoot made;
    map_make_at(made.get(), cell_series(pairs.get())->cells(), n, true, true);
    *result = *made;
    return result;
}

// --- form and mold

int write_pairs(const Cell* value, Cell* out, const MoldArgs& args, int budget, bool mold) {
    bool lines = !args.flat;
    MoldArgs inner = args;
    inner.only = false;
    inner.indent = args.indent + 1;
    bool first = true;
    GcRoot m(*value);
    for (uint32_t i = 0; i + 1 < used_cells(m.get()); i += 2) {
        if (args.part && budget < 0) break;
        Cell key = pair_cells(m.get())[i], v = pair_cells(m.get())[i + 1];
        if (!live(&v)) continue;
        cell_clear_new_line(&key);
        cell_clear_new_line(&v);
        if (mold && lines && !args.only) {
            string_append_ascii(out, "\n");
            budget = mold_indent(out, args.indent + 1, budget - 1);
        } else if (!first) {
            string_append_ascii(out, lines ? "\n" : " ");
            budget--;
        }
        first = false;
        budget = mold_value(&key, out, inner, budget);
        string_append_ascii(out, " ");
        budget = mold_value(&v, out, inner, budget - 1);
    }
    if (mold && lines && !args.only && !first) {
        string_append_ascii(out, "\n");
        budget = mold_indent(out, args.indent, budget - 1);
    }
    return budget;
}

int map_mold(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    if (cycles_detect(value, out, &budget, true)) return budget;
    VisitGuard guard(series_node(value));
    if (!args.only) {
        string_append_ascii(out, "#[");
        budget -= 2;
    }
    budget = write_pairs(value, out, args, budget, true);
    if (!args.only) {
        string_append_ascii(out, "]");
        budget--;
    }
    return budget;
}

int map_form(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    if (cycles_detect(value, out, &budget, false)) return budget;
    VisitGuard guard(series_node(value));
    MoldArgs plain;
    plain.part = args.part;
    return write_pairs(value, out, plain, budget, false);
}

// --- compare

// Whether the second map has a live key matching the key with a value equal to the value.
bool has_pair(const Cell* map, const Cell* key, const Cell* value, bool strict) {
    CompareOp op = strict ? CMP_STRICT_EQUAL : CMP_FIND;
    int32_t p = find_pair(map, key, op);
    if (p >= 0 && live(pair_cells(map) + p + 1) && compare_values(value, pair_cells(map) + p + 1, strict ? CMP_STRICT_EQUAL : CMP_EQUAL)) {
        compare_note_equal(key, pair_cells(map) + p, op);
        compare_note_equal(value, pair_cells(map) + p + 1, strict ? CMP_STRICT_EQUAL : CMP_EQUAL);
        return true;
    }
    if (strict) return false;
    // Other keys equal without regard to case (set with put/case) are tried too.
    Cell stored;
    as_stored(key, &stored);
    for (uint32_t i = 0; i + 1 < used_cells(map); i += 2) {
        const Cell* k = pair_cells(map) + i;
        if (int32_t(i) == p || !live(k + 1) || cell_type(k) != cell_type(&stored)) continue;
        if (compare_values(&stored, k, CMP_FIND) && compare_values(value, k + 1, CMP_EQUAL)) {
            compare_note_equal(&stored, k, CMP_FIND);
            compare_note_equal(value, k + 1, CMP_EQUAL);
            return true;
        }
    }
    return false;
}

int map_compare(const Cell* value, const Cell* other, CompareOp op) {
    if (!cell_is(other, TYPE_MAP)) return COMPARE_INCOMPARABLE;
    bool same = value->w2 == other->w2;
    if (op == CMP_SAME) return same ? 0 : -1;
    if (op == CMP_SORT || op == CMP_CASE_SORT) return value->w2 < other->w2 ? -1 : value->w2 > other->w2 ? 1 : 0;
    if (!series_equality_op(op)) return COMPARE_INCOMPARABLE;
    if (same) return 0;
    // As for blocks: the pair of maps met again inside its own comparison counts as equal there.
    if (cycles_find_pair(value->w2, 0, other->w2, 0, op)) return 0;
    if (map_count(value) != map_count(other)) return 1;
    if (!cycles_comparing()) return compare_outermost([&] { return map_compare(value, other, op); });
    VisitGuard guard(value->w2, 0, other->w2, 0, op);
    bool strict = op == CMP_STRICT_EQUAL || op == CMP_FIND_WORD_STRICT;
    // Each pair of one map must have its match in the other. Under strict equality keys match one to one,
    // so one way suffices; without it two keys of one map may match one key of the other (both set with
    // put/case), and only both ways make the answer the same whichever map comes first.
    auto covered = [&](const Cell* from, const Cell* in) {
        for (uint32_t i = 0; i + 1 < used_cells(from); i += 2) {
            Cell key = pair_cells(from)[i], v = pair_cells(from)[i + 1];
            if (live(&v) && !has_pair(in, &key, &v, strict)) return false;
        }
        return true;
    };
    return covered(value, other) && (strict || covered(other, value)) ? 0 : 1;
}

// --- the other actions

const Cell* map_eval_path(Cell* value, const PathStep& step) {
    if (step.set_value) {
        map_put(value, step.element, step.set_value, step.case_sensitive);
        return step.set_value;
    }
    const Cell* found = map_get(value, step.element, mode_of(step.case_sensitive));
    return found ? found : &g_none_value;
}

const Cell* map_put_action(Cell* series, Cell* key, Cell* value, bool case_sensitive) {
    map_put(series, key, value, case_sensitive);
    return value;
}

const Cell* map_select(Cell* series, Cell* value, const FindArgs& args) {
    const Cell* found = map_get(series, value, mode_of(args.case_sensitive, args.same));
    return found ? found : &g_none_value;
}

const Cell* map_find(Cell* series, Cell* value, const FindArgs& args) {
    int32_t p = find_pair(series, value, mode_of(args.case_sensitive, args.same));
    if (p < 0 || !live(pair_cells(series) + p + 1)) return &g_none_value;
    GcRoot key;
    handed_out(pair_cells(series) + p, key.get(), true);
    return stack_push(key.get());
}

void map_remove(Cell* series, Cell*, Cell* key) {
    if (!key) fire(ERR_SCRIPT_MISSING_ARG);
    int32_t p = find_pair(series, key, CMP_FIND);
    if (p >= 0) {
        Cell* v = pair_cells_to_write(series) + p + 1;
        if (live(v)) {
            *v = Cell{};  // header 0: the pair is removed, its key stays indexed to revive it
            if (uint32_t table = table_of(series)) hashtable_count_removed(table, 1);
        }
    }
    stack_keep_result();
}

void map_clear(Cell* series) {
    map_edited();
    // Emptied, the map scans its pairs again until they grow past the scan: its table goes.
    Series* s = node_series(series->w2);
    series_changed(s);  // before the cells go: the collector's marking may still need them
    series_set_index_table(s, 0);
    s->tail = s->head;
    stack_keep_result();
}

int map_length_q(const Cell* series) { return int(map_count(series)); }

void map_reflect(Cell* value, uint32_t field) {
    uint32_t f = symbol_resolve(field);
    GcRoot out;
    if (f == symbol_resolve(g_sym[SYM_WORDS])) {
        collect(value, out.get(), Part::keys);
    } else if (f == symbol_resolve(g_sym[SYM_VALUES])) {
        collect(value, out.get(), Part::values);
    } else if (f == symbol_resolve(g_sym[SYM_BODY])) {
        collect(value, out.get(), Part::pairs);
    } else {
        fire(ERR_INTERNAL_NOT_DONE);
    }
    stack_set_only_result(out.get());
}

}  // namespace

bool map_key_type_q(uint32_t type) {
    // Scalars (the numbers, char!, pair!, tuple!, time!, date!, money! and the points), words of every kind,
    // text and binaries.
    constexpr TypeFamily keys = FAMILY_SCALAR | FAMILY_ALL_WORD | FAMILY_ANY_STRING | (uint64_t(1) << TYPE_BINARY);
    return type_in(keys, type);
}

Cell* map_make_at(Cell* cell, const Cell* pairs, uint32_t count, bool fresh_keys, bool case_sensitive) {
    GcRoot map;
    make_empty(map.get(), count / 2);
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        GcRoot key(pairs[i]);
        normalise(key.get(), fresh_keys);
        Cell value = pairs[i + 1];
        cell_clear_new_line(&value);
        KeyProbe probe{};
        int32_t found = find_pair(map.get(), key.get(), mode_of(case_sensitive), &probe);
        if (found >= 0) {
            pair_cells_to_write(map.get())[found + 1] = value;  // a later duplicate key: its value wins, its pair goes
            continue;
        }
        uint32_t at = used_cells(map.get());
        *series_alloc_tail(map->w2) = *key;
        *series_alloc_tail(map->w2) = value;
        index_pair(map.get(), at, probe);
    }
    *cell = *map;
    return cell;
}

void map_table_make(uint32_t pairs, uint32_t block) {
    if (pairs <= MAP_SCAN_PAIRS) return;
    map_edited();
    Cell map{TYPE_MAP, 0, block, 0};
    GcRoot keep(map);
    attach_table(keep.get(), pairs);
}

bool map_index_key(const Cell* map, uint32_t position) {
    map_edited();
    if (uint32_t table = table_of(map)) return hashtable_put(table, position, CMP_STRICT_EQUAL);
    const Cell* key = pair_cells(map) + position;
    int32_t first = scan_pairs(map, key, CMP_STRICT_EQUAL);
    return first == int32_t(position);
}

uint32_t map_count(const Cell* map) {
    uint32_t table = table_of(map);
    if (!table) return used_cells(map) / 2 - removed_pairs(map);
    return hashtable_count(table) - hashtable_removed(table);
}

void map_put(const Cell* map, const Cell* key, const Cell* value, bool case_sensitive) {
    CompareOp mode = mode_of(case_sensitive);
    KeyProbe probe{};
    // Finding allocates nothing: a key already there has its value set without rooting anything.
    int32_t found = find_pair(map, key, mode, &probe);
    if (found >= 0) {
        if (!live(pair_cells(map) + found + 1)) {
            if (uint32_t table = table_of(map)) hashtable_count_removed(table, -1);  // the removed pair comes back where it was
        }
        Cell stored = *value;
        cell_clear_new_line(&stored);
        pair_cells_to_write(map)[found + 1] = stored;
        return;
    }
    GcRoot m(*map), k(*key), v(*value);
    normalise(k.get(), false);
    uint32_t at = used_cells(m.get());
    if (at / 2 >= MAX_PAIRS) fire(ERR_INTERNAL_NO_MEMORY);
    *series_alloc_tail(m->w2) = *k;
    set_unset(series_alloc_tail(m->w2));
    index_pair(m.get(), at, probe);  // the copy and the block's growth leave the table as it was
    Cell stored = *v;
    cell_clear_new_line(&stored);
    pair_cells_to_write(m.get())[at + 1] = stored;
}

bool map_put_live(const Cell* map, const Cell* key, const Cell* value, bool case_sensitive) {
    uint32_t type = cell_type(key);
    if (!type_in(FAMILY_ANY_STRING, type) && !word_key(type) && type != TYPE_INTEGER && type != TYPE_CHAR) return false;
    int32_t found = find_pair(map, key, mode_of(case_sensitive));
    if (found < 0 || !live(pair_cells(map) + found + 1)) return false;
    store_value(pair_cells_to_write(map) + found + 1, value);
    return true;
}

const Cell* map_get(const Cell* map, const Cell* key, CompareOp mode) {
    int32_t p = find_pair(map, key, mode);
    if (p < 0) return nullptr;
    const Cell* v = pair_cells(map) + p + 1;
    return live(v) ? v : nullptr;
}

bool map_set_found(const Cell* map, const Cell* found, const Cell* value) {
    Series* s = node_series(map->w2);
    uint64_t at = uint64_t(found - s->cells());
    if (at >= s->cell_count() || !live(found)) return false;
    store_value(series_cells_to_write(s) + at, value);
    return true;
}

void map_body(const Cell* map, Cell* out) { collect(map, out, Part::pairs); }

void map_extend(const Cell* map, const Cell* block, bool case_sensitive) {
    GcRoot m(*map), b(*block);
    for (uint32_t i = series_clamped_head(block); i + 1 < series_buffer_length(b.get()); i += 2) {
        Cell key = cell_series(b.get())->cells()[i], value = cell_series(b.get())->cells()[i + 1];
        map_put(m.get(), &key, &value, case_sensitive);
    }
}

bool map_foreach_set_words(Cell* iterator, const Cell* words) {
    GcRoot keep(*iterator);
    uint32_t at = series_index(iterator);
    auto skip_removed = [&] {
        // At a key whose pair was removed, go on to the next pair.
        while (at % 2 == 0 && at + 1 < used_cells(iterator) && !live(pair_cells(iterator) + at + 1)) at += 2;
    };
    skip_removed();
    if (at + 1 >= used_cells(iterator) && at % 2 == 0) return false;
    uint32_t n = cell_is(words, TYPE_BLOCK) ? series_buffer_length(words) - series_clamped_head(words) : 1;
    for (uint32_t i = 0; i < n; i++) {
        Cell word = cell_is(words, TYPE_BLOCK) ? cell_series(words)->cells()[series_clamped_head(words) + i] : *words;
        if (!type_in(FAMILY_ANY_WORD, cell_type(&word))) fire(ERR_SCRIPT_INVALID_ARG, &word);
        skip_removed();
        GcRoot value(g_none_value);
        if (at < used_cells(iterator)) {
            // A key as a copy, as every key handed out is: the map's own stays as the index hashed it.
            if (at % 2 == 0) {
                handed_out(pair_cells(iterator) + at, value.get(), true);
            } else {
                *value = pair_cells(iterator)[at];
            }
            at++;
            cell_clear_new_line(value.get());
        }
        word_set_value(&word, value.get());
    }
    iterator->w1 = at;
    return true;
}

bool map_next_pair(const Cell* map, uint32_t* position, Cell* key, Cell* value) {
    uint32_t at = *position, used = used_cells(map);
    while (at + 1 < used && !live(pair_cells(map) + at + 1)) at += 2;
    if (at + 1 >= used) return false;
    *key = pair_cells(map)[at];
    if (cell_is(key, TYPE_SET_WORD)) cell_set_type(key, TYPE_WORD);
    *value = pair_cells(map)[at + 1];
    *position = at + 2;
    return true;
}

void map_init(DatatypeRegistry& registry) {
    Registration r(TYPE_MAP);
    r.own<ACT_MAKE>(map_make).own<ACT_REFLECT>(map_reflect).own<ACT_TO>(map_to).own<ACT_FORM>(map_form);
    r.own<ACT_MOLD>(map_mold).own<ACT_EVAL_PATH>(map_eval_path).own<ACT_COMPARE>(map_compare);
    r.own<ACT_CLEAR>(map_clear).own<ACT_COPY>(map_copy).own<ACT_FIND>(map_find).own<ACT_LENGTH_Q>(map_length_q);
    r.own<ACT_PUT>(map_put_action).own<ACT_REMOVE>(map_remove).own<ACT_SELECT>(map_select);
    registry.register_datatype(r);
}

}  // namespace zol
