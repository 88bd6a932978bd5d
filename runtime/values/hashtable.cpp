// Hash tables.
#include "hashtable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/casefold.h"
#include "compare.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/random.h"
#include "runtime/unicode.h"

namespace zol {

namespace {

struct Header {
    uint32_t block;     // keys block (kinds 0-2) or entry series (kinds 3, 4)
    uint32_t count;     // live keys
    uint32_t occupied;  // live and deleted buckets
    uint32_t bucket_count;
    uint32_t upper;  // occupied count at which the table grows
    uint32_t kind;
    uint32_t width;
    uint32_t positions;   // kind 0: bucket + 1 of the key at each block position, 0xFFFFFFFF when none
    uint32_t chains;      // kind 0: nodes of the duplicate chains (word arrays of positions)
    uint32_t entry_size;  // kinds 3, 4: bytes of one entry (key cell and values)
    uint32_t removed;     // kind 1: keys whose pair was removed (still indexed, so setting them revives the pair)
    uint32_t incomplete;  // kind 0: a making again ran out of memory part way; the next look-up makes it again
};
static_assert(sizeof(Header) == 48);

constexpr uint32_t NO_BUCKET = 0xFFFFFFFF;
constexpr double LOAD = 0.77;

inline uint32_t flag_words(uint32_t buckets) { return (buckets + 15) / 16; }
// Cell-keyed tables keep each bucket's hash beside its value (one 8-byte slot, so a probe reads both from one
// cache line): a probe compares keys only when their hashes agree, and resizing never hashes a key again.
inline bool keeps_hashes(uint32_t kind) { return kind == HASH_BLOCK || kind == HASH_MAP; }
// A small map's bucket also keeps its key's tag (key_tag) after the hash, so that a probe for a short text key
// settles a hit or a miss from the bucket alone, without reaching the stored key: 24 bytes a bucket. Above
// TAGGED_BUCKETS buckets (384 KB) the table no longer stays in the processor's near cache, and the larger
// buckets cost more in cache lines and fresh pages than the keys not read save: a table that grows past it is
// rebuilt without tags (and one rebuilt at or below it gets them back).
constexpr uint32_t TAGGED_BUCKETS = 16384;
inline bool keeps_tags(uint32_t kind, uint32_t buckets) { return kind == HASH_MAP && buckets <= TAGGED_BUCKETS; }
inline uint32_t bucket_words(uint32_t kind, uint32_t buckets) {
    return keeps_tags(kind, buckets) ? 6 : keeps_hashes(kind) ? 2 : 1;
}
inline uint64_t table_bytes(uint32_t buckets, uint32_t kind) {
    return sizeof(Header) + uint64_t(flag_words(buckets)) * 4 + uint64_t(buckets) * 4 * bucket_words(kind, buckets);
}

// Bucket states, two bits per bucket in an array of flag words (bit 1 empty, bit 0 deleted, neither: live).
// Tables and word maps share them and the probe.
inline uint32_t bucket_state(const uint32_t* flags, uint32_t i) { return (flags[i >> 4] >> ((i & 15) * 2)) & 3; }
inline void set_bucket_state(uint32_t* flags, uint32_t i, uint32_t s) {
    uint32_t shift = (i & 15) * 2;
    flags[i >> 4] = (flags[i >> 4] & ~(3u << shift)) | (s << shift);
}
// Marks every bucket empty.
inline void clear_flags(uint32_t* flags, uint32_t buckets) { std::memset(flags, 0xAA, size_t(flag_words(buckets)) * 4); }

// Probes for a bucket: `match(i)` decides whether live bucket i holds the key. Returns the matching bucket,
// or NO_BUCKET with *slot the first deleted bucket met or else the empty bucket that ended the probe.
template <typename Match>
uint32_t probe_buckets(const uint32_t* flags, uint32_t bucket_count, uint32_t hash, Match match, uint32_t* slot) {
    uint32_t mask = bucket_count - 1;
    uint32_t i = hash & mask;
    uint32_t first = i;
    uint32_t free_slot = NO_BUCKET;
    for (uint32_t k = 1;; k++) {
        uint32_t state = bucket_state(flags, i);
        if (state & 2) {
            if (free_slot == NO_BUCKET) free_slot = i;
            break;
        }
        if (state & 1) {
            if (free_slot == NO_BUCKET) free_slot = i;
        } else if (match(i)) {
            return i;
        }
        i = (i + k) & mask;
        if (i == first) break;
    }
    if (slot) *slot = free_slot;
    return NO_BUCKET;
}

// A view of a table's buffer; good until the next allocation that may grow the table.
struct View {
    Header* h;
    uint32_t* flags;
    uint32_t* buckets;
    uint32_t stride;  // words per bucket: 2 when each value is followed by its key's hash, 6 with a tag too

    explicit View(uint32_t table) {
        h = reinterpret_cast<Header*>(node_series(table)->head_ptr());
        flags = reinterpret_cast<uint32_t*>(h + 1);
        buckets = flags + flag_words(h->bucket_count);
        stride = bucket_words(h->kind, h->bucket_count);
    }
    bool has_hashes() const { return stride >= 2; }
    bool has_tags() const { return stride == 6; }
    uint32_t& value(uint32_t i) const { return buckets[i * stride]; }
    uint32_t& hash(uint32_t i) const { return buckets[i * stride + 1]; }
    KeyTag tag(uint32_t i) const {
        KeyTag t;
        std::memcpy(&t, buckets + i * stride + 2, 16);
        return t;
    }
    void set_tag(uint32_t i, const KeyTag& t) const { std::memcpy(buckets + i * stride + 2, &t, 16); }
    bool empty(uint32_t i) const { return bucket_state(flags, i) & 2; }
    bool deleted(uint32_t i) const { return bucket_state(flags, i) & 1; }
    bool live(uint32_t i) const { return bucket_state(flags, i) == 0; }
    void set_state(uint32_t i, uint32_t s) { set_bucket_state(flags, i, s); }
};

uint32_t next_pow2(uint64_t v) {
    uint64_t p = 4;
    while (p < v) p <<= 1;
    return p > 0x80000000u ? 0x80000000u : uint32_t(p);
}

uint32_t upper_bound_of(uint32_t buckets) { return uint32_t(double(buckets) * LOAD); }

// The bucket count a table made for `size` keys starts with. The symbol table, which every name of the
// language enters, gets twice the room once it is large.
uint32_t buckets_for(uint32_t size, HashKind kind) {
    if (size < 4) size = 4;
    if (kind == HASH_SYMBOLS && size >= 4000) size *= 2;
    return next_pow2(uint64_t(std::ceil(double(size) / LOAD)));
}

const Cell* block_cells(uint32_t block) { return node_series(block)->cells(); }

// --- hashing of the keys a table holds

inline uint8_t ascii_lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

constexpr uint64_t BYTE_ONES = 0x0101010101010101ull, BYTE_HIGHS = 0x8080808080808080ull;

// Eight ASCII bytes with their lower-case letters made upper case.
inline uint64_t ascii_upper(uint64_t w) {
    uint64_t from_a = w + BYTE_ONES * (0x80 - 'a');     // high bit set in bytes at or above 'a'
    uint64_t past_z = w + BYTE_ONES * (0x80 - 'z' - 1);  // high bit set in bytes above 'z'
    return w ^ ((from_a & ~past_z & BYTE_HIGHS) >> 2);
}

// Whether a word of eight bytes can be read from p, a position in the buffer's data at most its end (the bytes
// past the data then masked off): the data goes on that far, or the buffer is tiny, and its slot is followed by
// eight bytes or more of its page (or, from the C allocator, of its own block: its header's code word).
[[gnu::always_inline]] inline bool word_readable(Series* s, const uint8_t* p) { return s->end_ptr() - p >= 8 || (s->flags & SER_TINY); }

// Up to eight bytes of a text at p (n of them, word_readable from p), in the low bytes of a word, zeros above.
inline uint64_t load_short(const uint8_t* p, uint32_t n) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return n ? w & (~uint64_t(0) >> (64 - 8 * n)) : 0;
}

// --- tags of map keys

// A map key's tag describes a short text key whole: at most sixteen ASCII bytes as two words (the first byte
// lowest, zeros past the text), with the text's datatype spelt in the high bits of the first word and its
// length in those of the second, bits that ASCII leaves clear. Two keys with tags are equal, counting case, when
// their tags are, and equal without it when their tags are once their letters are upper-cased; a key that has
// none must be read.

// Bits spelt in the high bits of a word's bytes, the lowest bit in byte 0.
constexpr uint64_t spread_bits(uint32_t bits) {
    uint64_t w = 0;
    for (uint32_t k = 0; k < 8; k++) w |= uint64_t(bits >> k & 1) << (8 * k + 7);
    return w;
}
// A text of n bytes (0 to 16) is spelt n + 1, so no tag's second word is zero.
constexpr auto TAG_LENGTHS = [] {
    std::array<uint64_t, 17> a{};
    for (uint32_t n = 0; n <= 16; n++) a[n] = spread_bits(n + 1);
    return a;
}();
// Each text datatype, by its id, is spelt as its rank among the text datatypes, from 1.
static_assert(std::popcount(FAMILY_ANY_STRING) < 255, "a tag spells a text datatype in a byte's worth of bits");
constexpr auto TAG_TYPES = [] {
    std::array<uint64_t, 64> a{};
    uint32_t rank = 0;
    for (uint32_t t = 0; t < 64; t++) {
        if (FAMILY_ANY_STRING >> t & 1) a[t] = spread_bits(++rank);
    }
    return a;
}();
constexpr KeyTag NO_TAG = {0, 0};               // a stored key that has none
constexpr KeyTag UNTAGGED_KEY = {~0ull, ~0ull};  // a key looked up that has none (no stored length is all ones)

// A stored key's tag: a text whose datatype compares as text does, in bytes, at most sixteen ASCII bytes from
// its position; NO_TAG for any other key. A stored key never changes (the map holds the only reference), so
// the tag taken when it is indexed stays true.
KeyTag key_tag(const Cell* key) {
    uint32_t type = cell_type(key);
    if (!type_in(FAMILY_ANY_STRING, type) || g_types.get<ACT_COMPARE>(type) != string_compare) return NO_TAG;
    Series* s = cell_series(key);
    if (s->unit() != 1) return NO_TAG;
    uint32_t used = s->tail - s->head, at = std::min(series_index(key), used), n = used - at;
    if (n > 16) return NO_TAG;
    const uint8_t* p = s->head_ptr() + at;
    uint8_t bytes[16] = {};
    std::memcpy(bytes, p, n);
    KeyTag t;
    std::memcpy(&t.low, bytes, 8);
    std::memcpy(&t.high, bytes + 8, 8);
    if ((t.low | t.high) & BYTE_HIGHS) return NO_TAG;
    t.low |= TAG_TYPES[type];
    t.high |= TAG_LENGTHS[n];
    return t;
}

using murmur3::fmix;

// A text's hash is taken over its code points (folded to upper case when case is ignored) eight at a time:
// eight that all fit a byte are mixed in as one 64-bit word of those bytes, the first in the lowest (so text
// in bytes, nearly all keys, is read a word at a time), and a group that does not fit is mixed in a code point
// at a time. Text stored in any unit width hashes alike.
inline uint64_t text_mix(uint64_t h, uint64_t k) {
    h = (h ^ k) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

inline uint32_t text_finish(uint64_t h, uint32_t count) {
    h ^= count;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return uint32_t(h);
}

// hash_string's hash, case ignored, of an ASCII text of n bytes (at most 16) given as two words, the first
// already in upper case.
inline uint32_t short_ascii_hash_upper(uint64_t upper_low, uint64_t high, uint32_t n) {
    ZOL_ASSERT(n <= 16 && !((upper_low | high) & BYTE_HIGHS));
    uint64_t h = uint64_t(g_hash_seed) * 0x9E3779B97F4A7C15ull;
    if (n == 0) return text_finish(h, 0);
    h = text_mix(h, upper_low);
    if (n > 8) h = text_mix(h, ascii_upper(high));
    return text_finish(h, n);
}
inline uint32_t short_ascii_hash(uint64_t low, uint64_t high, uint32_t n) { return short_ascii_hash_upper(ascii_upper(low), high, n); }


// The last one to three bytes after the whole blocks (passed through the mapping), and the length, mixed
// into h: MurmurHash3's end.
template <typename Map>
inline uint32_t murmur_finish(uint32_t h, const uint8_t* tail, size_t len, Map map) {
    uint32_t k = 0;
    switch (len & 3) {
        case 3: k ^= uint32_t(map(tail[2])) << 16; [[fallthrough]];
        case 2: k ^= uint32_t(map(tail[1])) << 8; [[fallthrough]];
        case 1:
            k ^= map(tail[0]);
            h = murmur3::tail(h, k);
    }
    return fmix(h ^ uint32_t(len));
}

// MurmurHash3 x86 32-bit over bytes passed through a byte mapping (identity or ASCII lowering).
template <typename Map>
uint32_t murmur(const uint8_t* data, size_t len, Map map) {
    uint32_t h = g_hash_seed;
    size_t blocks = len / 4;
    for (size_t i = 0; i < blocks; i++) {
        const uint8_t* p = data + i * 4;
        h = murmur3::block(h, uint32_t(map(p[0])) | uint32_t(map(p[1])) << 8 | uint32_t(map(p[2])) << 16 | uint32_t(map(p[3])) << 24);
    }
    return murmur_finish(h, data + blocks * 4, len, map);
}

// Four bytes with their ASCII capitals made small, as ascii_lower does one byte: a byte's low seven bits are
// compared against 'A' and 'Z' without a carry reaching the next byte, and a byte of 0x80 or above is left.
inline uint32_t ascii_lower4(uint32_t w) {
    constexpr uint32_t ONES = 0x01010101u, HIGHS = 0x80808080u;
    uint32_t low7 = w & ~HIGHS;
    uint32_t from_a = low7 + ONES * (0x80 - 'A');     // high bit set in bytes at or above 'A'
    uint32_t past_z = low7 + ONES * (0x80 - 'Z' - 1);  // high bit set in bytes above 'Z'
    return w | ((from_a & ~past_z & ~w & HIGHS) >> 2);
}

// murmur(name, length, ascii_lower), its whole blocks read and lowered four bytes at a time: every symbol's
// name is hashed so when it is made.
uint32_t hash_name(const uint8_t* name, uint32_t length) {
    if constexpr (std::endian::native != std::endian::little) return murmur(name, length, ascii_lower);
    uint32_t h = g_hash_seed;
    uint32_t blocks = length / 4;
    for (uint32_t i = 0; i < blocks; i++) {
        uint32_t k;
        std::memcpy(&k, name + i * 4, 4);
        h = murmur3::block(h, ascii_lower4(k));
    }
    return murmur_finish(h, name + blocks * 4, length, ascii_lower);
}

// The hash under which the key stored in bucket value `v` was indexed.
uint32_t stored_hash(const Header* h, uint32_t v) {
    switch (h->kind) {
        case HASH_SYMBOLS: {
            const Cell* c = block_cells(h->block) + v;
            if (h->width == 1) {
                uint32_t len;
                const uint8_t* name = symbol_bytes(v + 1, &len);
                return hash_name(name, len);
            }
            return hash_mix(symbol_resolve(word_symbol(c)));
        }
        case HASH_NODES:
        case HASH_OWNERSHIP: {
            const Cell* key = node_series(h->block)->cells() + v / sizeof(Cell);
            return hash_mix(key->w1);
        }
        default: return hash_cell(block_cells(h->block) + v, false);
    }
}

// --- probing

// The table's probe: `match(value)` decides whether a live bucket holds the key, by its stored value. In a
// table that keeps hashes, only buckets of the same hash are asked.
template <typename Match>
uint32_t probe(const View& v, uint32_t hash, Match match, uint32_t* slot) {
    if (v.has_hashes()) {
        return probe_buckets(
            v.flags, v.h->bucket_count, hash, [&](uint32_t i) { return v.hash(i) == hash && match(v.value(i)); }, slot);
    }
    return probe_buckets(v.flags, v.h->bucket_count, hash, [&](uint32_t i) { return match(v.value(i)); }, slot);
}

// Fills a bucket; a map's key gets its tag, taken from the stored key unless the caller has it.
inline void occupy(View& v, uint32_t bucket, uint32_t value, uint32_t hash, const KeyTag& tag = UNTAGGED_KEY) {
    if (v.empty(bucket)) v.h->occupied++;
    v.set_state(bucket, 0);
    v.value(bucket) = value;
    if (v.has_hashes()) v.hash(bucket) = hash;
    if (v.has_tags()) v.set_tag(bucket, tag != UNTAGGED_KEY ? tag : key_tag(block_cells(v.h->block) + value));
    v.h->count++;
}

// Places a key known to be absent (rehashing) in the first free bucket of its probe; returns that bucket.
inline uint32_t place(View& v, uint32_t hash, uint32_t value, const KeyTag& tag = UNTAGGED_KEY) {
    uint32_t slot = NO_BUCKET;
    probe(v, hash, [](uint32_t) { return false; }, &slot);
    occupy(v, slot, value, hash, tag);
    return slot;
}

void init_buffer(uint32_t table, uint32_t buckets, uint32_t kind) {
    Series* s = node_series(table);
    clear_flags(View(table).flags, buckets);
    s->tail = s->head + uint32_t(table_bytes(buckets, kind));
}

// A fresh header over `buckets` empty buckets, in a buffer big enough for them.
void start_table(uint32_t table, uint32_t buckets, HashKind kind, uint32_t width) {
    init_buffer(table, buckets, kind);
    View v(table);
    *v.h = Header{};
    v.h->bucket_count = buckets;
    v.h->upper = upper_bound_of(buckets);
    v.h->kind = kind;
    v.h->width = width;
}

void set_position(Header* h, uint32_t position, uint32_t bucket);
uint32_t* words_of(uint32_t node);
uint32_t word_count(uint32_t node);

uint32_t live_buckets(const View& v) {
    uint32_t live = 0;
    for (uint32_t i = 0; i < v.h->bucket_count; i++) live += v.live(i);
    return live;
}

// Re-indexes every live key into a table of `buckets` buckets, in place. Does nothing when the live buckets
// would not stay below the new upper bound. (A hash!'s duplicate keys share one bucket: its key count may be
// far above its live buckets, and is not what fills the table.)
void resize(uint32_t table, uint32_t buckets) {
    View old(table);  // keeps pointing at the old buffer, which stays readable until the next collection
    if (live_buckets(old) >= upper_bound_of(buckets)) return;
    Header saved = *old.h;
    series_grow_buffer(table, table_bytes(buckets, saved.kind));
    View fresh(table);
    *fresh.h = saved;
    fresh.h->bucket_count = buckets;
    fresh.h->upper = uint32_t(double(buckets) * LOAD + 0.5);
    fresh.h->count = 0;
    fresh.h->occupied = 0;
    fresh = View(table);  // the flags and buckets follow the new bucket count
    init_buffer(table, buckets, saved.kind);
    for (uint32_t i = 0; i < saved.bucket_count; i++) {
        if (!old.live(i)) continue;
        uint32_t value = old.value(i);
        const uint32_t* chain = nullptr;
        uint32_t chain_length = 0;
        if (saved.kind == HASH_BLOCK && int32_t(value) < 0) {
            uint32_t node = words_of(saved.chains)[-int32_t(value) - 1];
            chain = words_of(node);
            chain_length = word_count(node);
        }
        uint32_t hash = old.has_hashes() ? old.hash(i) : stored_hash(&saved, chain ? chain[0] : value);
        uint32_t slot = place(fresh, hash, value, old.has_tags() ? old.tag(i) : UNTAGGED_KEY);
        if (chain) fresh.h->count += chain_length - 1;  // every position of a chain counts as a key
        if (saved.kind == HASH_BLOCK) {
            if (chain) {
                for (uint32_t k = 0; k < chain_length; k++) set_position(fresh.h, chain[k], slot);
            } else {
                set_position(fresh.h, value, slot);
            }
        }
    }
}

// Grows the table when its occupied count has reached the upper bound.
void make_room(uint32_t table) {
    View v(table);
    if (v.h->occupied < v.h->upper) return;
    uint32_t bc = v.h->bucket_count;
    if (v.h->kind == HASH_SYMBOLS) {
        resize(table, next_pow2(uint64_t(bc) * 16));
    } else if (v.h->kind == HASH_MAP || bc <= 2 * live_buckets(v)) {
        resize(table, next_pow2(uint64_t(bc) + 1));
    } else {
        resize(table, bc);  // many deleted buckets: rehash at the same size
    }
}

// --- word arrays (kind 0 bookkeeping)

uint32_t* words_of(uint32_t node) { return reinterpret_cast<uint32_t*>(node_series(node)->head_ptr()); }
uint32_t word_count(uint32_t node) {
    Series* s = node_series(node);
    return (s->tail - s->head) / 4;
}
void word_append(uint32_t node, uint32_t value) {
    uint8_t* at = series_reserve_tail(node, 4);
    std::memcpy(at, &value, 4);
}

void set_position(Header* h, uint32_t position, uint32_t bucket) {
    Series* s = node_series(h->positions);
    uint64_t need = (uint64_t(position) + 1) * 4;
    if (s->head + need > s->size) return;  // grown by the caller before indexing
    words_of(h->positions)[position] = bucket + 1;
    if (s->tail - s->head < need) s->tail = s->head + uint32_t(need);
}

void ensure_positions(uint32_t table, uint32_t position) {
    uint32_t positions = View(table).h->positions;
    Series* s = node_series(positions);
    uint64_t need = (uint64_t(position) + 1) * 4;
    if (s->size - s->head >= need) return;
    uint64_t size = s->size;
    while (size < need) size *= 2;
    series_expand_filled(positions, size, 0xFF);
}

uint32_t position_bucket(uint32_t table, uint32_t position) {
    View v(table);
    Series* s = node_series(v.h->positions);
    if (uint64_t(position) * 4 >= s->tail - s->head) return NO_BUCKET;
    uint32_t b = words_of(v.h->positions)[position];
    return b == 0xFFFFFFFF ? NO_BUCKET : b - 1;
}

}  // namespace

// --- making

uint32_t hashtable_make(uint32_t size, uint32_t block, HashKind kind, uint32_t width) {
    // The collector reaches tables only through cells of the layers above it: the first table tells it how.
    static bool told = false;
    if (!told) {
        gc_keep_push({.name = "hash tables", .mark_hashtable = hashtable_mark});
        told = true;
    }
    uint32_t buckets = buckets_for(size, kind);
    if (size < 4) size = 4;
    GcRoot keep_block;
    if (block) set_series(keep_block.get(), TYPE_BLOCK, block);
    uint32_t table = series_alloc_bytes(table_bytes(buckets, kind));
    // Held as a map! cell so that marking reaches the table's own series (positions, chains, entries).
    GcRoot keep_table;
    keep_table->header = TYPE_MAP;
    keep_table->w1 = keep_table->w2 = 0;
    keep_table->w3 = table;
    start_table(table, buckets, kind, width);
    if (kind == HASH_NODES || kind == HASH_OWNERSHIP) {
        uint32_t entry = (width + 1) * 16;
        uint32_t entries = series_alloc(uint64_t(size) * (width + 1), 16);
        View v(table);
        v.h->entry_size = entry;
        v.h->block = entries;
        return table;
    }
    if (!block) {
        block = series_alloc_cells(size);
        set_series(keep_block.get(), TYPE_BLOCK, block);
    }
    View(table).h->block = block;
    if (kind == HASH_BLOCK) {
        uint32_t positions = series_alloc_bytes_filled(uint64_t(size) * 4, 0xFF);
        View(table).h->positions = positions;
        uint32_t chains = series_alloc_bytes(16);
        View(table).h->chains = chains;
    }
    if (kind == HASH_BLOCK) hashtable_index_block(table, 0, 1);
    if (kind != HASH_MAP) return table;
    // A map's pairs: keys that differ in case only (put/case) are each indexed, as they were set; removed pairs
    // keep theirs.
    for (uint32_t p = 0; p + 1 < node_series(block)->used(); p += 2) {
        hashtable_put(table, p, CMP_STRICT_EQUAL);
        if (block_cells(block)[p + 1].header == 0) View(table).h->removed++;
    }
    return table;
}

uint32_t hashtable_block(uint32_t table) { return View(table).h->block; }
uint32_t hashtable_count(uint32_t table) { return View(table).h->count; }
uint32_t hashtable_bucket_count(uint32_t table) { return View(table).h->bucket_count; }
uint32_t hashtable_upper_bound(uint32_t table) { return View(table).h->upper; }
HashKind hashtable_kind(uint32_t table) { return HashKind(View(table).h->kind); }

// --- cell-keyed tables

namespace {

// Whether two keys may be equal: the same datatype, or in a hash! block two words of the kinds that find takes
// for the same word (word!, set-word!, lit-word!, get-word!, refinement!).
inline bool word_kind(uint32_t t) { return type_in(FAMILY_ANY_WORD, t) || t == TYPE_REFINEMENT; }
// Two texts of one datatype as text's own comparison sees them under an equality, settled here where that is
// cheap: 1 equal, 0 unequal, -1 left to the comparison. Equal units are equal; texts in bytes of equal length
// differ byte by byte as their folded code points do, and texts in bytes of other lengths are unequal.
[[gnu::always_inline]] inline int same_text(const Cell* a, const Cell* b, CompareOp mode) {
    switch (mode) {
        case CMP_EQUAL:
        case CMP_STRICT_EQUAL:
        case CMP_FIND_WORD:
        case CMP_FIND_WORD_STRICT:
        case CMP_FIND: break;
        default: return -1;
    }
    if (g_types.get<ACT_COMPARE>(cell_type(a)) != string_compare) return -1;
    Series* sa = cell_series(a);
    Series* sb = cell_series(b);
    uint32_t unit = sa->unit();
    if (sb->unit() != unit) return -1;
    // In bytes from each position (clamped to the tail), which asks no division by the unit.
    uint64_t used_a = sa->tail - sa->head, used_b = sb->tail - sb->head;
    uint64_t at_a = std::min<uint64_t>(uint64_t(series_index(a)) * unit, used_a);
    uint64_t at_b = std::min<uint64_t>(uint64_t(series_index(b)) * unit, used_b);
    uint64_t bytes = used_a - at_a;
    if (used_b - at_b != bytes) return unit == 1 ? 0 : -1;
    const uint8_t* pa = sa->head_ptr() + at_a;
    const uint8_t* pb = sb->head_ptr() + at_b;
    bool strict = mode == CMP_STRICT_EQUAL || mode == CMP_FIND_WORD_STRICT;
    // Short texts (most keys) as one word each, where their buffers have room to read a whole word.
    if (bytes <= 8 && word_readable(sa, pa) && word_readable(sb, pb)) {
        uint64_t wa = load_short(pa, uint32_t(bytes)), wb = load_short(pb, uint32_t(bytes));
        if (wa == wb) return 1;
        if (unit != 1) return -1;
        if (strict) return 0;
        if (!((wa | wb) & BYTE_HIGHS)) return ascii_upper(wa) == ascii_upper(wb);
    } else if (std::memcmp(pa, pb, bytes) == 0) {
        return 1;
    }
    if (unit != 1) return -1;
    if (strict) return 0;
    const uint32_t* fold = case_fold_bytes();
    for (uint64_t i = 0; i < bytes; i++) {
        if (pa[i] != pb[i] && fold[pa[i]] != fold[pb[i]]) return 0;
    }
    return 1;
}

[[gnu::always_inline]] inline bool keys_equal(uint32_t kind, const Cell* key, const Cell* other, CompareOp mode) {
    uint32_t a = cell_type(key), b = cell_type(other);
    if (a != b && !(kind == HASH_BLOCK && word_kind(a) && word_kind(b))) return false;
    // A text key, the commonest, mostly without the comparison's views and case tables.
    if (a == b && type_in(FAMILY_ANY_STRING, a)) {
        int settled = same_text(key, other, mode);
        if (settled >= 0) return settled == 1;
    }
    // A map's char key is found without case, as its text keys are (char! itself compares with case).
    if (kind == HASH_MAP && a == TYPE_CHAR && (mode == CMP_EQUAL || mode == CMP_FIND)) {
        return case_fold(cell_char(key)) == case_fold(cell_char(other));
    }
    return compare_values(key, other, mode);
}

}  // namespace

bool hashtable_put(uint32_t table, uint32_t position, CompareOp mode) {
    if (View(table).h->kind == HASH_BLOCK) ensure_positions(table, position);
    make_room(table);
    View v(table);
    const Cell* key = block_cells(v.h->block) + position;
    uint32_t hash = hash_cell(key, false);
    uint32_t chains = v.h->chains;
    uint32_t block = v.h->block;
    uint32_t kind = v.h->kind;
    auto first_position = [&](uint32_t value) {
        if (int32_t(value) >= 0) return value;
        return words_of(words_of(chains)[-int32_t(value) - 1])[0];
    };
    uint32_t slot = NO_BUCKET;
    uint32_t found = probe(
        v, hash, [&](uint32_t value) { return keys_equal(kind, key, block_cells(block) + first_position(value), mode); },
        &slot);
    if (found == NO_BUCKET) {
        occupy(v, slot, position, hash);
        if (kind == HASH_BLOCK) set_position(v.h, position, slot);
        return true;
    }
    if (kind != HASH_BLOCK) return false;
    // An equal key in a hash! block: keep both positions in the bucket's duplicate chain.
    uint32_t value = v.value(found);
    if (int32_t(value) >= 0) {
        uint32_t chain = series_alloc_bytes(16);
        GcRoot keep;
        set_series(keep.get(), TYPE_BINARY, chain);
        word_append(chain, value);
        word_append(chains, chain);
        View(table).value(found) = uint32_t(-int32_t(word_count(chains)));
        value = View(table).value(found);
    }
    word_append(words_of(chains)[-int32_t(value) - 1], position);
    set_position(View(table).h, position, found);
    View(table).h->count++;
    return true;
}

int32_t hashtable_get_probed(uint32_t table, const Cell* key, CompareOp mode, KeyProbe* out) {
    View v(table);
    ZOL_ASSERT(v.h->kind == HASH_MAP);
    const Cell* keys = block_cells(v.h->block);
    out->hash = hash_cell(key, false);
    out->tag = UNTAGGED_KEY;  // taken from the key once it is stored
    uint32_t found = probe(v, out->hash, [&](uint32_t value) { return keys_equal(HASH_MAP, key, keys + value, mode); },
                           &out->slot);
    return found == NO_BUCKET ? -1 : int32_t(v.value(found));
}

namespace {

// A stored key held against a short text key already in words (hashtable_get_short_ascii): 1 or 0 when the
// bytes settle it, -1 when the full comparison must.
[[gnu::always_inline]] inline int short_key_equal(const Cell* other, uint32_t type, uint64_t low, uint64_t high,
                                                  uint32_t length, CompareOp mode) {
    if (cell_type(other) != type) return -1;
    Series* s = cell_series(other);
    if (s->unit() != 1) return -1;
    uint32_t used = s->tail - s->head, at = std::min(series_index(other), used);
    if (used - at != length) return 0;
    const uint8_t* p = s->head_ptr() + at;
    if (length <= 8 && word_readable(s, p)) {
        uint64_t w = load_short(p, length);
        if (w == low) return 1;
        if (mode == CMP_STRICT_EQUAL) return 0;
        if (!((w | low) & BYTE_HIGHS)) return ascii_upper(w) == ascii_upper(low);
    } else if (length > 8 && s->end_ptr() - p >= 16) {
        uint64_t w = load_short(p, 8), w2 = load_short(p + 8, length - 8);
        if (w == low && w2 == high) return 1;
        if (mode == CMP_STRICT_EQUAL) return 0;
        if (!((w | w2 | low | high) & BYTE_HIGHS)) return ascii_upper(w) == ascii_upper(low) && ascii_upper(w2) == ascii_upper(high);
    }
    return -1;
}

// The full comparison, kept out of line so that the probe's loop around the short one stays small.
[[gnu::noinline]] bool map_keys_equal(const Cell* key, const Cell* other, CompareOp mode) {
    return keys_equal(HASH_MAP, key, other, mode);
}

// hashtable_get_short_ascii's probe, for a table whose buckets keep their keys' tags or one whose do not.
// Each is a function of its own (the call below is a jump), so that each loop gets the registers to itself.
template <bool TAGGED>
[[gnu::noinline]] int32_t probe_short_ascii(const Header* h, const Cell* key, uint64_t low, uint64_t high,
                                            uint32_t length, CompareOp mode, KeyProbe* out) {
    constexpr uint32_t STRIDE = TAGGED ? 6 : 2;
    uint64_t upper_low = ascii_upper(low);  // hashed, and held against tags without case
    uint32_t hash = short_ascii_hash_upper(upper_low, high, length);
    ZOL_ASSERT(hash == hash_cell(key, false));
    const uint32_t* flags = reinterpret_cast<const uint32_t*>(h + 1);
    const uint32_t* buckets = flags + flag_words(h->bucket_count);  // value, its key's hash, its key's tag if kept
    // Texts of the key's datatype compared as text compares them: the key is its tag, held against the buckets'
    // tags; a stored key without one (or any stored key, in a table without tags) is read, a word at a time.
    // Asked only where a bucket's hash agrees (or the key is missing), so that the probe's loop keeps its
    // registers.
    auto as_text = [&] { return g_types.get<ACT_COMPARE>(cell_type(key)) == string_compare; };
    // Made when a bucket's hash first agrees, or for the key's bucket when it is missing: most probes that miss
    // meet no equal hash.
    auto lookup_tag = [&] {
        return as_text() ? KeyTag{low | TAG_TYPES[cell_type(key)], high | TAG_LENGTHS[length]} : UNTAGGED_KEY;
    };
    // The table's probe written out for this one case, so that the loop stays in registers.
    uint32_t mask = h->bucket_count - 1, i = hash & mask, first = i, free_slot = NO_BUCKET;
    for (uint32_t step = 1;; step++) {
        uint32_t state = bucket_state(flags, i);
        if (state == 0) {
            if (buckets[STRIDE * i + 1] == hash) {
                uint32_t at = buckets[STRIDE * i];
                bool read = true;
                if constexpr (TAGGED) {
                    KeyTag stored, tag = lookup_tag();
                    std::memcpy(&stored, buckets + STRIDE * i + 2, 16);
                    if (stored == tag) return int32_t(at);
                    if (stored != NO_TAG && tag != UNTAGGED_KEY) {
                        // Both keys are their tags: without case, equal when only their letters' case differs.
                        if (mode == CMP_FIND && ((stored.low ^ tag.low) & BYTE_HIGHS) == 0 &&
                            ((stored.high ^ tag.high) & BYTE_HIGHS) == 0 &&
                            ascii_upper(stored.low & ~BYTE_HIGHS) == upper_low &&
                            ascii_upper(stored.high & ~BYTE_HIGHS) == ascii_upper(high)) {
                            return int32_t(at);
                        }
                        read = false;
                    }
                }
                if (read) {
                    const Cell* other = block_cells(h->block) + at;
                    int settled = as_text() ? short_key_equal(other, cell_type(key), low, high, length, mode) : -1;
                    if (settled == 1 || (settled < 0 && map_keys_equal(key, other, mode))) return int32_t(at);
                }
            }
        } else {
            if (free_slot == NO_BUCKET) free_slot = i;  // the first deleted bucket, or the empty one ending the probe
            if (state & 2) break;
        }
        i = (i + step) & mask;
        if (i == first) break;
    }
    if (out) {
        out->hash = hash;
        out->slot = free_slot;
        if constexpr (TAGGED) {
            KeyTag tag = lookup_tag();
            out->tag = tag == UNTAGGED_KEY ? NO_TAG : tag;  // the key stored will be a copy of this one's text
        } else {
            out->tag = UNTAGGED_KEY;  // a table without tags never grows into one with them
        }
    }
    return -1;
}

}  // namespace

int32_t hashtable_get_short_ascii(uint32_t table, const Cell* key, uint64_t low, uint64_t high, uint32_t length,
                                  CompareOp mode, KeyProbe* out) {
    ZOL_ASSERT(mode == CMP_FIND || mode == CMP_STRICT_EQUAL);
    const Header* h = reinterpret_cast<const Header*>(node_series(table)->head_ptr());
    ZOL_ASSERT(h->kind == HASH_MAP);
    return keeps_tags(HASH_MAP, h->bucket_count) ? probe_short_ascii<true>(h, key, low, high, length, mode, out)
                                                : probe_short_ascii<false>(h, key, low, high, length, mode, out);
}

void hashtable_put_probed(uint32_t table, uint32_t position, const KeyProbe& probe) {
    Header* h = reinterpret_cast<Header*>(node_series(table)->head_ptr());
    ZOL_ASSERT(h->kind == HASH_MAP);
    if (h->occupied >= h->upper) {
        // The table grows first: the bucket found belongs to the old one.
        make_room(table);
        View grown(table);
        place(grown, probe.hash, position, probe.tag);
        return;
    }
    // occupy, for a map's bucket.
    bool tagged = keeps_tags(h->kind, h->bucket_count);
    uint32_t* flags = reinterpret_cast<uint32_t*>(h + 1);
    uint32_t* bucket = flags + flag_words(h->bucket_count) + (tagged ? 6 : 2) * probe.slot;
    if (bucket_state(flags, probe.slot) & 2) h->occupied++;
    set_bucket_state(flags, probe.slot, 0);
    bucket[0] = position;
    bucket[1] = probe.hash;
    if (tagged) {
        KeyTag tag = probe.tag != UNTAGGED_KEY ? probe.tag : key_tag(block_cells(h->block) + position);
        std::memcpy(bucket + 2, &tag, 16);
    }
    h->count++;
}

void hashtable_index_block(uint32_t table, uint32_t start, uint32_t step) {
    uint32_t block = View(table).h->block;
    if (View(table).h->kind == HASH_SYMBOLS) {
        // Entries of a symbol or word block, all distinct: each goes into the first free bucket.
        for (uint32_t p = start; p < node_series(block)->used(); p += step) {
            make_room(table);
            View v(table);
            place(v, stored_hash(v.h, p), p);
        }
        return;
    }
    for (uint32_t p = start; p < node_series(block)->used(); p += step) hashtable_put(table, p);
}

int32_t hashtable_get(uint32_t table, const Cell* key, CompareOp mode, uint32_t start, bool reverse) {
    if (View(table).h->incomplete) {
        // Made again whole before it answers (see hashtable_rebuild); allocates.
        hashtable_clear(table);
        hashtable_index_block(table, 0, 1);
        View(table).h->incomplete = 0;
    }
    View v(table);
    uint32_t block = v.h->block;
    uint32_t chains = v.h->chains;
    uint32_t kind = v.h->kind;
    int32_t answer = -1;
    auto nearer = [&](uint32_t p) {
        if (!reverse && p >= start && (answer < 0 || p < uint32_t(answer))) answer = int32_t(p);
        if (reverse && p <= start && (answer < 0 || p > uint32_t(answer))) answer = int32_t(p);
    };
    probe(
        v, hash_cell(key, false),
        [&](uint32_t value) {
            if (kind == HASH_BLOCK && int32_t(value) < 0) {
                uint32_t chain = words_of(chains)[-int32_t(value) - 1];
                uint32_t* pos = words_of(chain);
                uint32_t n = word_count(chain);
                if (n == 0) return false;
                if (mode == CMP_FIND) {
                    // The chain holds keys equal under find: its first tells for all of them.
                    if (!keys_equal(kind, key, block_cells(block) + pos[0], mode)) return false;
                    for (uint32_t k = 0; k < n; k++) nearer(pos[k]);
                    return true;
                }
                // A stricter lookup (case, sameness) picks among the chain's keys.
                bool any = false;
                for (uint32_t k = 0; k < n; k++) {
                    if (!keys_equal(kind, key, block_cells(block) + pos[k], mode)) continue;
                    any = true;
                    nearer(pos[k]);
                }
                return any;
            }
            if (!keys_equal(kind, key, block_cells(block) + value, mode)) return false;
            if (kind == HASH_BLOCK && (reverse ? value > start : value < start)) return false;
            answer = int32_t(value);
            return true;
        },
        nullptr);
    return answer;
}

void hashtable_delete(uint32_t table, uint32_t position) {
    View v(table);
    uint32_t bucket;
    if (v.h->kind == HASH_BLOCK) {
        bucket = position_bucket(table, position);
        if (bucket == NO_BUCKET) return;
        v = View(table);
        words_of(v.h->positions)[position] = 0xFFFFFFFF;
        uint32_t value = v.value(bucket);
        if (int32_t(value) < 0) {
            uint32_t chain = words_of(v.h->chains)[-int32_t(value) - 1];
            Series* cs = node_series(chain);
            uint32_t* pos = words_of(chain);
            uint32_t n = word_count(chain);
            for (uint32_t k = 0; k < n; k++) {
                if (pos[k] == position) {
                    std::memmove(pos + k, pos + k + 1, (n - k - 1) * 4);
                    cs->tail -= 4;
                    n--;
                    break;
                }
            }
            v.h->count--;
            if (n > 0) return;
            v.set_state(bucket, 1);
            return;
        }
    } else {
        const Cell* key = block_cells(v.h->block) + position;
        bucket = probe(v, hash_cell(key, false), [&](uint32_t value) { return value == position; }, nullptr);
        if (bucket == NO_BUCKET) return;
    }
    v.set_state(bucket, 1);
    v.h->count--;
}

void hashtable_clear(uint32_t table) {
    View v(table);
    clear_flags(v.flags, v.h->bucket_count);
    v.h->count = 0;
    v.h->occupied = 0;
    v.h->removed = 0;
    if (v.h->kind == HASH_BLOCK) {
        Series* p = node_series(v.h->positions);
        std::memset(p->head_ptr(), 0xFF, p->size - p->head);
        p->tail = p->head;
        Series* c = node_series(v.h->chains);
        c->tail = c->head;
    }
}

void hashtable_rebuild(uint32_t table, uint32_t size) {
    uint32_t buckets = next_pow2(uint64_t(double(size) * 1.5));
    hashtable_clear(table);
    try {
        // Emptied first, so the resize has no key to carry over.
        if (buckets != View(table).h->bucket_count) resize(table, buckets);
        hashtable_index_block(table, 0, View(table).h->kind == HASH_MAP ? 2 : 1);
    } catch (...) {
        // Out of memory part way, a hash!'s index holds fewer keys than its block: its next look-up makes it
        // again, rather than miss the keys left out.
        if (View(table).h->kind == HASH_BLOCK) View(table).h->incomplete = 1;
        throw;
    }
}

void hashtable_reserve(uint32_t table, uint32_t more) {
    View v(table);
    uint64_t want = uint64_t(v.h->occupied) + more;
    if (want < v.h->upper) return;
    resize(table, next_pow2(uint64_t(std::ceil(double(want) / LOAD)) + 1));
}

uint32_t hashtable_removed(uint32_t table) { return View(table).h->removed; }
void hashtable_count_removed(uint32_t table, int32_t delta) { View(table).h->removed += uint32_t(delta); }

// --- index upkeep of hash! blocks (kind 0): keys are known by their positions in the block

namespace {

// Moves the keys at positions [lo, hi) to the positions `to(q)` gives (an injection whose targets are
// outside [lo, hi) only where no key is indexed): the buckets of single keys, the duplicate chains and the
// position array follow. Positions left behind are unindexed.
uint64_t g_positions_moved = 0;

template <typename To>
void remap_positions(uint32_t table, uint32_t lo, uint32_t hi, To to) {
    {
        Series* p = node_series(View(table).h->positions);
        uint32_t indexed = (p->tail - p->head) / 4;
        if (hi > indexed) hi = indexed;
        if (lo >= hi) return;
    }
    g_positions_moved += hi - lo;
    uint32_t highest = 0;
    for (uint32_t q = lo; q < hi; q++) highest = std::max(highest, to(q));
    ensure_positions(table, highest);  // may allocate: every address is read after it
    View v(table);
    uint32_t* pos = words_of(v.h->positions);
    std::vector<uint32_t> moved(pos + lo, pos + hi);
    for (uint32_t q = lo; q < hi; q++) {
        uint32_t b = moved[q - lo];
        if (b != 0xFFFFFFFF && int32_t(v.value(b - 1)) >= 0) v.value(b - 1) = to(q);
    }
    for (uint32_t c = 0, n = word_count(v.h->chains); c < n; c++) {
        uint32_t chain = words_of(v.h->chains)[c];
        uint32_t* entry = words_of(chain);
        for (uint32_t k = 0, m = word_count(chain); k < m; k++) {
            if (entry[k] >= lo && entry[k] < hi) entry[k] = to(entry[k]);
        }
    }
    std::memset(pos + lo, 0xFF, size_t(hi - lo) * 4);
    for (uint32_t q = lo; q < hi; q++) {
        if (moved[q - lo] != 0xFFFFFFFF) set_position(v.h, to(q), moved[q - lo] - 1);
    }
}

}  // namespace

void hashtable_delete_range(uint32_t table, uint32_t position, uint32_t count) {
    for (uint64_t p = position; p < uint64_t(position) + count; p++) hashtable_delete(table, uint32_t(p));
}

uint64_t hashtable_positions_moved() { return g_positions_moved; }

void hashtable_shift_range(uint32_t table, uint32_t start, int32_t shift) {
    remap_positions(table, start, 0xFFFFFFFF, [&](uint32_t q) { return uint32_t(int64_t(q) + shift); });
}

void hashtable_move(uint32_t table, uint32_t to, uint32_t from, uint32_t count) {
    if (count == 0 || to == from) return;
    if (to < from) {
        // The run goes down to `to`; the keys between move up by its length.
        remap_positions(table, to, from + count, [&](uint32_t q) { return q >= from ? to + (q - from) : q + count; });
    } else {
        // The run ends up starting at `to` (counted once it has left); the keys between move down.
        remap_positions(table, from, to + count, [&](uint32_t q) { return q < from + count ? to + (q - from) : q - count; });
    }
}

uint32_t hashtable_copy(uint32_t table, uint32_t block) {
    GcRoot keep_block;
    set_series(keep_block.get(), TYPE_BLOCK, block);
    uint32_t copy = series_copy_buffer(table);
    GcRoot keep;
    keep->header = TYPE_MAP;  // marks the copy's own series as they are made
    keep->w1 = keep->w2 = 0;
    keep->w3 = copy;
    View(copy).h->block = block;
    if (View(copy).h->kind == HASH_BLOCK) {
        View(copy).h->positions = 0;
        View(copy).h->chains = 0;
        uint32_t positions = series_copy_buffer(View(table).h->positions);
        Series* p = node_series(positions);
        std::memset(p->tail_ptr(), 0xFF, size_t(p->end_ptr() - p->tail_ptr()));  // no position beyond is indexed
        View(copy).h->positions = positions;
        uint32_t chains = series_copy_buffer(View(table).h->chains);
        View(copy).h->chains = chains;
        for (uint32_t c = 0, n = word_count(chains); c < n; c++) {
            uint32_t chain = series_copy_buffer(words_of(View(table).h->chains)[c]);
            words_of(View(copy).h->chains)[c] = chain;
        }
    }
    return copy;
}

// --- node-keyed tables

namespace {

Cell* entry_at(const Header* h, uint32_t offset) {
    return series_cells_to_write(node_series(h->block)) + offset / sizeof(Cell);
}

uint32_t find_node(const View& v, uint32_t node, uint32_t* slot) {
    const Header* h = v.h;
    return probe(v, hash_mix(node), [&](uint32_t off) { return entry_at(h, off)->w1 == node; }, slot);
}

}  // namespace

Cell* hashtable_put_node(uint32_t table, uint32_t node) {
    {
        View v(table);
        uint32_t found = find_node(v, node, nullptr);
        if (found != NO_BUCKET) return entry_at(v.h, v.value(found)) + 1;
    }
    make_room(table);
    View v(table);
    uint32_t slot = NO_BUCKET;
    find_node(v, node, &slot);
    uint32_t offset;
    if (v.deleted(slot)) {
        offset = v.value(slot);  // reuse the entry of the deleted key
    } else {
        Series* entries = node_series(v.h->block);
        offset = entries->tail - entries->head;
        series_reserve_tail(v.h->block, v.h->entry_size);  // no collection can change this table's buckets
        v = View(table);
    }
    occupy(v, slot, offset, 0);
    Cell* e = entry_at(v.h, offset);
    for (uint32_t i = 0; i <= v.h->width; i++) set_unset(e + i);
    e->w1 = node;
    return e + 1;
}

Cell* hashtable_get_node(uint32_t table, uint32_t node) {
    View v(table);
    uint32_t found = find_node(v, node, nullptr);
    return found == NO_BUCKET ? nullptr : entry_at(v.h, v.value(found)) + 1;
}

void hashtable_delete_node(uint32_t table, uint32_t node) {
    View v(table);
    uint32_t found = find_node(v, node, nullptr);
    if (found == NO_BUCKET) return;
    entry_at(v.h, v.value(found))->header = 0;  // marking and sweeping skip it
    v.set_state(found, 1);
    v.h->count--;
}

void hashtable_sweep_nodes(uint32_t table) {
    View v(table);
    for (uint32_t i = 0; i < v.h->bucket_count; i++) {
        if (!v.live(i)) continue;
        Cell* e = entry_at(v.h, v.value(i));
        bool dead = !node_in_use(e->w1) || !series_marked(node_series(e->w1));
        if (!dead && v.h->kind == HASH_OWNERSHIP && cell_is(e + 2, TYPE_OBJECT)) {
            uint32_t owner = object_context(e + 2);  // (after the owned value)
            dead = owner && (!node_in_use(owner) || !series_marked(node_series(owner)));
        }
        if (dead) {
            e->header = 0;
            v.set_state(i, 1);
            v.h->count--;
        }
    }
}

void hashtable_mark_reached_nodes(uint32_t table) {
    View v(table);
    for (uint32_t i = 0; i < v.h->bucket_count; i++) {
        if (!v.live(i)) continue;
        Cell* e = entry_at(v.h, v.value(i));
        if (node_in_use(e->w1) && series_marked(node_series(e->w1))) gc_mark_cells(e + 1, e + 1 + v.h->width);
    }
}

// --- symbol and word tables

uint32_t hash_symbol_name(const uint8_t* name, uint32_t length) { return hash_name(name, length); }

namespace {

// Whether the symbol at position in the table's block is the name: the same bytes, or without exact the same
// name in another ASCII case. A name in another case sets *alias to that symbol's canonical one, once.
inline bool symbol_matches(uint32_t position, const uint8_t* name, uint32_t length, bool exact, uint32_t* alias) {
    uint32_t len;
    const uint8_t* other = symbol_bytes(position + 1, &len);
    if (len != length) return false;
    if (std::memcmp(other, name, length) == 0) return true;
    for (uint32_t i = 0; i < length; i++) {
        if (ascii_lower(other[i]) != ascii_lower(name[i])) return false;
    }
    if (!*alias) *alias = symbol_resolve(position + 1);
    return !exact;
}

}  // namespace

uint32_t hashtable_put_symbol(uint32_t table, const uint8_t* name, uint32_t length, bool exact) {
    return hashtable_put_symbol_hashed(table, name, length, exact, hash_name(name, length));
}

uint32_t hashtable_put_symbol_hashed(uint32_t table, const uint8_t* name, uint32_t length, bool exact, uint32_t hash,
                                     bool kept) {
    make_room(table);
    View v(table);
    uint32_t block = v.h->block;
    uint32_t alias = 0;
    uint32_t slot = NO_BUCKET;
    uint32_t found = probe(v, hash, [&](uint32_t position) { return symbol_matches(position, name, length, exact, &alias); }, &slot);
    if (found != NO_BUCKET) {
        uint32_t id = v.value(found) + 1;
        return exact ? id : symbol_resolve(id);
    }
    // A new spelling: its name bytes (unless kept where they are), then its cell at the end of the symbol
    // block.
    uint32_t bytes = 0;
    GcRoot keep;
    if (!kept) {
        bytes = series_alloc_bytes(uint64_t(length) + 1);
        Series* s = node_series(bytes);
        std::memcpy(s->data(), name, length);
        s->data()[length] = 0;
        s->tail = length;
        set_series(keep.get(), TYPE_BINARY, bytes);
    }
    GcRoot keep_block;
    set_series(keep_block.get(), TYPE_BLOCK, block);
    Cell* cell = series_alloc_tail(block);
    cell->header = TYPE_SYMBOL;
    cell->w1 = alias ? alias : WORD_UNRESOLVED;
    cell->w2 = 0;
    cell->w3 = bytes;
    uint32_t position = node_series(block)->used() - 1;
    if (kept) symbol_keep_name(position + 1, name, length);
    View w(table);
    occupy(w, slot, position, hash);
    return position + 1;
}

namespace {

// A batch entered into a table that keeps no hashes or tags beside its values, reserved for the whole batch so
// that no entry grows it: most first buckets of such a table are empty, and a new entry takes its own at once
// without a probe. The bucket where an entry of this hash is (*found) or is to go.
template <class Matches>
[[gnu::always_inline]] inline uint32_t batch_bucket(View& v, uint32_t hash, Matches&& matches, bool* found) {
    uint32_t bucket = hash & (v.h->bucket_count - 1);
    *found = false;
    if (bucket_state(v.flags, bucket) & 2) return bucket;
    uint32_t at = probe(v, hash, matches, &bucket);
    *found = at != NO_BUCKET;
    return *found ? at : bucket;
}

// Puts a batch's new entry in its bucket; the table's counts are written once after the batch.
[[gnu::always_inline]] inline void batch_take(View& v, uint32_t bucket, uint32_t value, uint32_t* newly_occupied) {
    if (bucket_state(v.flags, bucket) & 2) (*newly_occupied)++;
    set_bucket_state(v.flags, bucket, 0);
    v.value(bucket) = value;
}

}  // namespace

void hashtable_put_symbols_kept(uint32_t table, uint32_t count, const KeptName* names, const uint8_t* hashes, uint32_t* ids) {
    // Room for every name first: nothing in the loop allocates, so the views and the block's cells stay put.
    hashtable_reserve(table, count);
    uint32_t block = View(table).h->block;
    series_reserve_cells(block, count);
    Series* s = node_series(block);
    if (g_kept_names.size() < s->used() + count) g_kept_names.resize(s->used() + count);
    Cell* cells = series_cells_to_fill(s);  // the new symbols go past the tail
    // Names staged past the kept ones (symbol_kept_staging) move down as they are entered: a new symbol's
    // position is never past the name being read, so each is read before anything overwrites it.
    KeptName* kept = g_kept_names.data();
    View v(table);
    // (the symbol table keeps no hashes beside its values: a bucket is its state and its value)
    ZOL_ASSERT(!v.has_hashes() && !v.has_tags());
    uint32_t used = s->used(), first_used = used, newly_occupied = 0;
    for (uint32_t n = 0; n < count; n++) {
        KeptName entry = names[n];
        uint32_t hash;
        std::memcpy(&hash, hashes + size_t(n) * 4, 4);
        if constexpr (std::endian::native == std::endian::big) hash = __builtin_bswap32(hash);
        uint32_t alias = 0;
        bool found;
        uint32_t bucket = batch_bucket(
            v, hash, [&](uint32_t position) { return symbol_matches(position, entry.bytes, entry.length, true, &alias); },
            &found);
        if (found) {
            ids[n] = v.value(bucket) + 1;
            continue;
        }
        batch_take(v, bucket, used, &newly_occupied);
        cells[used] = Cell{TYPE_SYMBOL, alias ? alias : WORD_UNRESOLVED, 0, 0};
        kept[used] = entry;
        ids[n] = ++used;
    }
    s->tail = s->head + used * uint32_t(sizeof(Cell));
    v.h->occupied += newly_occupied;
    v.h->count += used - first_used;
}

namespace {

// Planned place n: a 32-bit little-endian word.
inline uint32_t place_at(const uint8_t* places, uint32_t n) {
    uint32_t place;
    std::memcpy(&place, places + size_t(n) * 4, 4);
    if constexpr (std::endian::native == std::endian::big) place = __builtin_bswap32(place);
    return place;
}

// Gives back the buckets the first n places took: a plan that does not hold leaves the table as it was.
void give_back_places(uint32_t* flags, const uint8_t* places, uint32_t n) {
    for (uint32_t m = 0; m < n; m++) {
        uint32_t place = place_at(places, m);
        if (!(place & PLACE_HELD)) set_bucket_state(flags, place, 2);
    }
}

// Enters count keys at their planned places: a held place gives the id or slot of a key the table holds (which
// `holds` vouches for, told how many were added so far), any other a free bucket, which takes a new key that
// `make` writes into the block's next cell and answers the id or slot of. The block's tail moves once all are
// in. False, with the table as it was, when a place does not hold or the block has no room for them all.
template <typename Holds, typename Make>
bool enter_places(uint32_t table, uint32_t count, const uint8_t* places, uint32_t* out, Holds holds, Make make) {
    View v(table);
    ZOL_ASSERT(!v.has_hashes() && !v.has_tags());
    Series* s = node_series(v.h->block);
    uint32_t first = s->used(), used = first, bucket_count = v.h->bucket_count;
    if (uint64_t(s->head) + (uint64_t(used) + count) * sizeof(Cell) > s->size) return false;
    Cell* cells = series_cells_to_fill(s);
    uint32_t* flags = v.flags;
    uint32_t* values = v.buckets;
    for (uint32_t n = 0; n < count; n++) {
        uint32_t place = place_at(places, n);
        if (place & PLACE_HELD) {
            out[n] = place & ~PLACE_HELD;
            if (holds(out[n], used - first)) continue;
        } else if (place < bucket_count && (bucket_state(flags, place) & 2)) {
            set_bucket_state(flags, place, 0);
            values[place] = used;
            out[n] = make(cells + used, n, used - first);
            used++;
            continue;
        }
        give_back_places(flags, places, n);
        return false;
    }
    s->tail = s->head + used * uint32_t(sizeof(Cell));
    v.h->occupied += used - first;
    v.h->count += used - first;
    return true;
}

}  // namespace

int64_t hashtable_put_words_planned(uint32_t table, const uint32_t* symbols, uint32_t count, uint32_t context,
                                    uint32_t next_index, const uint8_t* places, uint32_t* slots) {
    uint32_t before = hashtable_count(table);
    bool entered = enter_places(
        table, count, places, slots, [&](uint32_t slot, uint32_t added) { return slot < next_index + added; },
        [&](Cell* word, uint32_t n, uint32_t added) {
            set_word(word, TYPE_WORD, context, symbols[n], next_index + added);
            return next_index + added;
        });
    return entered ? int64_t(hashtable_count(table) - before) : -1;
}

bool hashtable_put_symbols_planned(uint32_t table, uint32_t count, const uint8_t* places, uint32_t* ids) {
    uint32_t held = node_series(View(table).h->block)->used();
    if (g_kept_names.size() < held + count) return false;
    return enter_places(
        table, count, places, ids, [&](uint32_t id, uint32_t) { return id - 1 < held; },
        [&](Cell* symbol, uint32_t, uint32_t added) {
            *symbol = Cell{TYPE_SYMBOL, WORD_UNRESOLVED, 0, 0};
            return held + added + 1;
        });
}

namespace {

// A digest of the flag words and of the values of the live buckets: a rotate and an add or a xor a word.
uint64_t fingerprint_of(const uint32_t* flags, const uint32_t* values, uint32_t stride, uint32_t buckets) {
    uint64_t h = buckets;
    for (uint32_t w = 0, words = flag_words(buckets); w < words; w++) {
        uint32_t f = flags[w];
        h = std::rotl(h, 7) ^ f;
        // The live buckets of the word: those with neither bit set.
        uint32_t live = ~f & ~(f >> 1) & 0x55555555u;
        if (w == words - 1 && buckets % 16) live &= (1u << 2 * (buckets % 16)) - 1;
        for (; live; live &= live - 1) {
            uint32_t i = w * 16 + uint32_t(std::countr_zero(live)) / 2;
            h = std::rotl(h, 5) + values[size_t(i) * stride];
        }
    }
    return h;
}

}  // namespace

uint64_t hashtable_fingerprint(uint32_t table) {
    View v(table);
    return fingerprint_of(v.flags, v.buckets, v.stride, v.h->bucket_count);
}

uint32_t hashtable_plan_fresh(uint32_t size, HashKind kind, const uint32_t* hashes, uint32_t count, uint32_t start,
                              uint64_t* fingerprint, uint32_t* buckets) {
    // Only tables that keep nothing beside a bucket's value are planned (the symbol and word tables).
    if (kind != HASH_SYMBOLS || start > count) return 0;
    uint32_t bucket_count = buckets_for(size, kind);
    // Entering them one by one, or in batches reserved for, grows the table from this many on.
    if (count >= upper_bound_of(bucket_count)) return 0;
    std::vector<uint32_t> flags(flag_words(bucket_count)), values(bucket_count, 0);
    clear_flags(flags.data(), bucket_count);
    for (uint32_t n = 0; n <= count; n++) {
        if (n == start) *fingerprint = fingerprint_of(flags.data(), values.data(), 1, bucket_count);
        if (n == count) break;
        // Nothing is removed: a new key takes the first empty bucket of its probe.
        uint32_t slot = NO_BUCKET;
        probe_buckets(flags.data(), bucket_count, hashes[n], [](uint32_t) { return false; }, &slot);
        set_bucket_state(flags.data(), slot, 0);
        values[slot] = n;
        buckets[n] = slot;
    }
    return bucket_count;
}

int32_t hashtable_put_word(uint32_t table, uint32_t symbol, bool case_insensitive, uint32_t context, uint32_t new_index) {
    // A word may be entered: the table makes room first, so the free bucket the probe ends at stays free
    // for it (appending the word to the block does not touch the table).
    View v(table);
    if (context && v.h->occupied >= v.h->upper) {
        make_room(table);
        v = View(table);
    }
    uint32_t block = v.h->block;
    uint32_t canonical = symbol_resolve(symbol);
    uint32_t hash = hash_mix(canonical);
    const Cell* words = block_cells(block);
    uint32_t slot = NO_BUCKET;
    uint32_t found = probe(
        v, hash,
        [&](uint32_t position) {
            uint32_t s = word_symbol(words + position);
            return case_insensitive ? symbol_resolve(s) == canonical : s == symbol;
        },
        &slot);
    if (found != NO_BUCKET) return int32_t(word_index(words + v.value(found)));
    if (!context) return -1;
    GcRoot keep_block;
    set_series(keep_block.get(), TYPE_BLOCK, block);
    uint32_t position = node_series(block)->used();
    Cell* w = series_alloc_tail(block);
    set_word(w, TYPE_WORD, context, symbol, new_index);
    View nv(table);
    occupy(nv, slot, position, hash);
    return -1;
}

uint32_t hashtable_put_words(uint32_t table, const uint32_t* symbols, uint32_t count, uint32_t context,
                             uint32_t next_index, uint32_t* slots) {
    // Room for every word first: nothing in the loop allocates, so the view and the word block stay put.
    hashtable_reserve(table, count);
    uint32_t block = View(table).h->block;
    series_reserve_cells(block, count);
    Series* s = node_series(block);
    Cell* words = series_cells_to_fill(s);  // the new words go past the tail
    View v(table);
    ZOL_ASSERT(!v.has_hashes() && !v.has_tags());
    uint32_t used = s->used(), added = 0, newly_occupied = 0;
    for (uint32_t n = 0; n < count; n++) {
        uint32_t symbol = symbols[n], canonical = symbol_resolve(symbol);
        bool found;
        uint32_t bucket = batch_bucket(
            v, hash_mix(canonical),
            [&](uint32_t position) { return symbol_resolve(word_symbol(words + position)) == canonical; }, &found);
        if (found) {
            slots[n] = word_index(words + v.value(bucket));
            continue;
        }
        batch_take(v, bucket, used, &newly_occupied);
        set_word(words + used++, TYPE_WORD, context, symbol, next_index + added);
        slots[n] = next_index + added++;
    }
    s->tail = s->head + used * uint32_t(sizeof(Cell));
    v.h->occupied += newly_occupied;
    v.h->count += added;
    return added;
}

// --- marking

void hashtable_mark(uint32_t table) {
    if (!table || !gc_mark_series(table)) return;
    View v(table);
    auto buffer = [](uint32_t node) { return node && gc_mark_series(node); };
    switch (v.h->kind) {
        case HASH_BLOCK:
            buffer(v.h->positions);
            if (buffer(v.h->chains)) {
                for (uint32_t i = 0, n = word_count(v.h->chains); i < n; i++) buffer(words_of(v.h->chains)[i]);
            }
            if (v.h->block) gc_mark_block(v.h->block);
            break;
        case HASH_MAP:
        case HASH_SYMBOLS:
            if (v.h->block) gc_mark_block(v.h->block);
            break;
        case HASH_OWNERSHIP:
            // Its entries keep nothing alive: an owned series that nothing else holds can change no more, and
            // its record goes with it (hashtable_mark_reached_nodes, hashtable_sweep_nodes).
            buffer(v.h->block);
            break;
        case HASH_NODES:
            // The binary writer's reference table keeps its keys and values alive.
            if (!buffer(v.h->block)) break;
            for (uint32_t i = 0; i < v.h->bucket_count; i++) {
                if (!v.live(i)) continue;
                Cell* e = entry_at(v.h, v.value(i));
                gc_mark_node(e->w1);
                gc_mark_cells(e + 1, e + 1 + v.h->width);
            }
            break;
    }
}

void hashtable_dump(uint32_t table) {
    View v(table);
    char line[48];
    for (int pass = 0; pass < 2; pass++) {
        console_write_cstr(pass == 0 ? "\n== Deleted keys ==\n" : "== Alive keys ==\n");
        for (uint32_t i = 0; i < v.h->bucket_count; i++) {
            if (pass == 0 ? !v.deleted(i) : !v.live(i)) continue;
            std::snprintf(line, sizeof line, "%u %d\n", i, int32_t(v.value(i)));
            console_write_cstr(line);
        }
    }
}

std::string hashtable_check(uint32_t table) {
    View v(table);
    if (v.h->kind != HASH_BLOCK) return "not a hash! index";
    const Header h = *v.h;
    uint32_t n = node_series(h.block)->used();
    const Cell* cells = block_cells(h.block);
    std::vector<uint8_t> seen(n, 0);
    uint32_t live = 0, deleted = 0, indexed = 0;
    char text[160];
    auto problem = [&](const char* format, uint32_t a, uint32_t b = 0) {
        std::snprintf(text, sizeof text, format, a, b);
        return std::string(text);
    };
    for (uint32_t b = 0; b < h.bucket_count; b++) {
        if (v.empty(b)) continue;
        if (v.deleted(b)) {
            deleted++;
            continue;
        }
        live++;
        uint32_t value = v.value(b);
        const uint32_t* list = &value;
        uint32_t length = 1;
        if (int32_t(value) < 0) {
            uint32_t c = uint32_t(-int32_t(value) - 1);
            if (c >= word_count(h.chains)) return problem("bucket %u names chain %u, which does not exist", b, c);
            uint32_t chain = words_of(h.chains)[c];
            list = words_of(chain);
            length = word_count(chain);
            if (length == 0) return problem("bucket %u is live over an empty chain", b);
        }
        for (uint32_t k = 0; k < length; k++) {
            uint32_t p = list[k];
            if (p >= n) return problem("bucket %u names position %u, past the block's tail", b, p);
            if (seen[p]) return problem("position %u is indexed twice (bucket %u)", p, b);
            seen[p] = 1;
            indexed++;
            if (position_bucket(table, p) != b) return problem("position %u does not name its bucket %u", p, b);
            uint32_t hash = hash_cell(cells + p, false);
            if (v.hash(b) != hash) return problem("bucket %u keeps another hash than its key's at %u", b, p);
            if (k > 0 && !keys_equal(h.kind, cells + list[0], cells + p, CMP_FIND)) {
                return problem("chain of bucket %u holds a key at %u unequal to its first", b, p);
            }
            // A look-up must reach the bucket before the probe meets an empty one.
            uint32_t reached = probe_buckets(v.flags, h.bucket_count, hash, [&](uint32_t i) { return i == b; }, nullptr);
            if (reached != b) return problem("the key at %u is not reached by probing for its hash (bucket %u)", p, b);
        }
    }
    for (uint32_t p = 0; p < n; p++) {
        if (!seen[p]) return problem("position %u is not indexed", p);
    }
    Series* positions = node_series(h.positions);
    for (uint32_t p = n; p < (positions->tail - positions->head) / 4; p++) {
        if (words_of(h.positions)[p] != 0xFFFFFFFF) return problem("position %u past the tail still names bucket %u", p, words_of(h.positions)[p] - 1);
    }
    if (h.count != indexed) return problem("the count says %u keys, the buckets hold %u", h.count, indexed);
    if (h.occupied != live + deleted) return problem("the occupied count says %u, the buckets hold %u", h.occupied, live + deleted);
    if (h.occupied >= h.bucket_count) return problem("no bucket of %u is empty", h.bucket_count);
    return "";
}

// --- hash functions

uint32_t hash_murmur3(const uint8_t* bytes, size_t length) {
    return murmur(bytes, length, [](uint8_t b) { return b; });
}

uint32_t hash_mix(uint32_t value) { return fmix(value); }

namespace {

// Up to eight code points, as the group rule above mixes them.
inline uint64_t mix_points(uint64_t h, const uint32_t* cps, uint32_t n) {
    uint64_t k = 0;
    uint32_t any = 0;
    for (uint32_t i = 0; i < n; i++) {
        any |= cps[i];
        k |= uint64_t(cps[i] & 0xFF) << (8 * i);
    }
    if (any < 0x100) return text_mix(h, k);
    for (uint32_t i = 0; i < n; i++) h = text_mix(h, uint64_t(cps[i]) | uint64_t(1) << 32);
    return h;
}

// Up to eight bytes of which one is at or above 0x80, folded through the bytes' table.
[[gnu::noinline]] uint64_t mix_latin(uint64_t h, const uint8_t* p, uint32_t n) {
    const uint32_t* fold = case_fold_bytes();
    uint32_t cps[8];
    for (uint32_t i = 0; i < n; i++) cps[i] = fold[p[i]];
    return mix_points(h, cps, n);
}

// Up to eight bytes (n of them, in the low bytes of w, zeros above), folded when case is ignored.
inline uint64_t mix_bytes(uint64_t h, uint64_t w, const uint8_t* p, uint32_t n, bool fold) {
    if (!fold) return text_mix(h, w);
    if (!(w & BYTE_HIGHS)) [[likely]] return text_mix(h, ascii_upper(w));
    return mix_latin(h, p, n);
}

// Text in units of two or four bytes, code point by code point.
[[gnu::noinline]] uint64_t mix_wide(uint64_t h, const uint8_t* p, const uint8_t* end, uint32_t unit, bool case_sensitive) {
    uint32_t cps[8];
    uint32_t n = 0;
    for (; p < end; p += unit) {
        uint32_t cp = string_get_char(p, unit);
        cps[n++] = case_sensitive ? cp : case_fold(cp);
        if (n == 8) h = mix_points(h, cps, n), n = 0;
    }
    return n ? mix_points(h, cps, n) : h;
}

}  // namespace

uint32_t hash_string(const Cell* string, bool case_sensitive) {
    Series* s = cell_series(string);
    uint32_t unit = s->unit();
    const uint8_t* p = s->head_ptr() + uint64_t(series_index(string)) * unit;
    const uint8_t* end = s->tail_ptr();
    uint64_t h = uint64_t(g_hash_seed) * 0x9E3779B97F4A7C15ull;
    if (p >= end) return text_finish(h, 0);
    if (unit != 1) [[unlikely]] return text_finish(mix_wide(h, p, end, unit, case_sensitive), uint32_t((end - p) / unit));
    uint32_t count = uint32_t(end - p);
    bool fold = !case_sensitive;
    for (; end - p > 8; p += 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = mix_bytes(h, w, p, 8, fold);
    }
    // The last one to eight bytes: read as a whole word where the buffer has room past them (then masked),
    // else one at a time.
    uint32_t n = uint32_t(end - p);
    uint64_t w = 0;
    if (word_readable(s, p)) [[likely]] {
        w = load_short(p, n);
    } else {
        for (uint32_t i = 0; i < n; i++) w |= uint64_t(p[i]) << (8 * i);
    }
    return text_finish(mix_bytes(h, w, p, n, fold), count);
}

uint32_t hash_short_ascii(uint64_t low, uint64_t high, uint32_t n) { return short_ascii_hash(low, high, n); }

uint32_t hash_cell(const Cell* c, bool case_sensitive) {
    auto words = [c](int first, int n) {
        uint32_t w[3] = {c->w1, c->w2, c->w3};
        return hash_murmur3(reinterpret_cast<const uint8_t*>(w + first - 1), size_t(n) * 4);
    };
    uint32_t t = cell_type(c);
    // Words by their name, whatever their kind; text by its characters; blocks by position and buffer.
    if (type_in(FAMILY_ALL_WORD, t)) return hash_mix(symbol_resolve(word_symbol(c)));
    if (type_in(FAMILY_ANY_STRING, t)) return hash_string(c, case_sensitive);
    if (type_in(FAMILY_ANY_BLOCK, t)) return words(1, 2);
    switch (t) {
        case TYPE_UNSET: return uint32_t(-2);
        case TYPE_NONE: return uint32_t(-1);
        // Objects (errors), maps and images by identity, though they compare by what they hold: what they
        // hold changes in place, under the index of a hash! holding them. Whoever looks them up by what they
        // hold (the sets) hashes that for itself.
        case TYPE_DATATYPE:
        case TYPE_LOGIC:
        case TYPE_OBJECT:
        case TYPE_ERROR:
        case TYPE_PORT: return hash_mix(c->w1);
        case TYPE_MAP: return hash_mix(c->w2);
        case TYPE_IMAGE: return words(1, 2);
        // (a char without case, so that a map finds its char keys without case)
        case TYPE_CHAR: return hash_mix(case_sensitive ? cell_char(c) : case_fold(cell_char(c)));
        case TYPE_INTEGER:
        case TYPE_HANDLE:
        case TYPE_EVENT: return hash_mix(c->w2);
        case TYPE_NATIVE:
        case TYPE_ACTION: return hash_mix(c->w3);
        case TYPE_SYMBOL: {
            uint32_t length;
            const uint8_t* name = symbol_cell_bytes(c, &length);
            return hash_name(name, length);
        }
        case TYPE_PAIR: return words(2, 2);
        // Numbers by what find's equality compares: a zero of either sign alike.
        case TYPE_FLOAT:
        case TYPE_PERCENT:
        case TYPE_TIME: {
            double x = cell_float(c) + 0.0;
            return hash_murmur3(reinterpret_cast<const uint8_t*>(&x), sizeof x);
        }
        case TYPE_POINT2D:
        case TYPE_POINT3D: {
            float k[3] = {};
            for (uint32_t i = 0; i < point_dimensions(c); i++) k[i] = point_coordinate(c, i) + 0.0f;
            return hash_murmur3(reinterpret_cast<const uint8_t*>(k), sizeof k);
        }
        // A date by its moment, in whatever zone it is written.
        case TYPE_DATE: {
            int32_t day;
            double time;
            date_instant(c, &day, &time);
            uint32_t w[3] = {uint32_t(day)};
            std::memcpy(w + 1, &time, 8);
            return hash_murmur3(reinterpret_cast<const uint8_t*>(w), sizeof w);
        }
        // An amount without its currency: one sought without a currency finds it in any.
        case TYPE_MONEY: {
            Cell amount = *c;
            money_set_currency(&amount, 0);
            uint32_t w[3] = {amount.w1, amount.w2, amount.w3};
            return hash_murmur3(reinterpret_cast<const uint8_t*>(w), sizeof w);
        }
        case TYPE_OP:
        case TYPE_FUNCTION:
        case TYPE_TRIPLE:
        case TYPE_TYPESET: return words(1, 3);
        // Its bytes up to the last that is not zero: 1.2.3 equals 1.2.3.0.
        case TYPE_TUPLE: {
            uint32_t n = tuple_length(c);
            while (n > 0 && tuple_byte(c, n - 1) == 0) n--;
            uint8_t b[12] = {};
            for (uint32_t i = 0; i < n; i++) b[i] = tuple_byte(c, i);
            return hash_murmur3(b, n);
        }
        case TYPE_BINARY: {
            Series* s = cell_series(c);
            uint32_t at = series_index(c);
            uint32_t used = s->tail - s->head;
            return hash_murmur3(s->head_ptr() + (at < used ? at : used), at < used ? used - at : 0);
        }
        default: return 0;
    }
}

// --- word map

struct WordMap {
    uint32_t count;
    uint32_t occupied;
    uint32_t bucket_count;
    uint32_t upper;
    uint32_t* flags;
    uint32_t* pairs;  // key, value per bucket
};

namespace {

void wordmap_alloc(WordMap* m, uint32_t buckets) {
    m->bucket_count = buckets;
    m->upper = upper_bound_of(buckets);
    m->count = m->occupied = 0;
    m->flags = static_cast<uint32_t*>(tracked_alloc(size_t(flag_words(buckets)) * 4));
    clear_flags(m->flags, buckets);
    m->pairs = static_cast<uint32_t*>(tracked_alloc(size_t(buckets) * 8));
}

inline uint32_t wm_state(const WordMap* m, uint32_t i) { return bucket_state(m->flags, i); }
inline void wm_set(WordMap* m, uint32_t i, uint32_t s) { set_bucket_state(m->flags, i, s); }

// The bucket holding key, or NO_BUCKET with *slot where it would go.
uint32_t wm_find(const WordMap* m, uint32_t key, uint32_t* slot) {
    return probe_buckets(m->flags, m->bucket_count, hash_mix(key), [&](uint32_t i) { return m->pairs[2 * i] == key; }, slot);
}

void wm_resize(WordMap* m, uint32_t buckets) {
    WordMap old = *m;
    wordmap_alloc(m, buckets);
    for (uint32_t i = 0; i < old.bucket_count; i++) {
        if (wm_state(&old, i) != 0) continue;
        uint32_t slot = NO_BUCKET;
        wm_find(m, old.pairs[2 * i], &slot);
        wm_set(m, slot, 0);
        m->pairs[2 * slot] = old.pairs[2 * i];
        m->pairs[2 * slot + 1] = old.pairs[2 * i + 1];
        m->count++;
        m->occupied++;
    }
    tracked_free(old.flags);
    tracked_free(old.pairs);
}

}  // namespace

WordMap* wordmap_make(uint32_t size) {
    auto* m = static_cast<WordMap*>(tracked_alloc(sizeof(WordMap)));
    wordmap_alloc(m, next_pow2(uint64_t(std::ceil(double(size < 4 ? 4 : size) / LOAD))));
    return m;
}

void wordmap_put(WordMap* m, uint32_t key, uint32_t value) {
    uint32_t found = wm_find(m, key, nullptr);
    if (found != NO_BUCKET) {
        m->pairs[2 * found + 1] = value;
        return;
    }
    if (m->occupied >= m->upper) {
        wm_resize(m, m->bucket_count > 2 * m->count ? m->bucket_count : next_pow2(uint64_t(m->bucket_count) + 1));
    }
    uint32_t slot = NO_BUCKET;
    wm_find(m, key, &slot);
    if (wm_state(m, slot) & 2) m->occupied++;
    wm_set(m, slot, 0);
    m->pairs[2 * slot] = key;
    m->pairs[2 * slot + 1] = value;
    m->count++;
}

uint32_t* wordmap_get(WordMap* m, uint32_t key) {
    uint32_t found = wm_find(m, key, nullptr);
    return found == NO_BUCKET ? nullptr : &m->pairs[2 * found + 1];
}

void wordmap_delete(WordMap* m, uint32_t key) {
    uint32_t found = wm_find(m, key, nullptr);
    if (found == NO_BUCKET) return;
    wm_set(m, found, 1);
    m->count--;
}

void wordmap_clear(WordMap* m) {
    clear_flags(m->flags, m->bucket_count);
    m->count = m->occupied = 0;
}

uint32_t* wordmap_next(WordMap* m, uint32_t* previous) {
    uint32_t i = previous ? uint32_t((previous - m->pairs) / 2) + 1 : 0;
    for (; i < m->bucket_count; i++) {
        if (wm_state(m, i) == 0) return &m->pairs[2 * i + 1];
    }
    return nullptr;
}

uint32_t wordmap_count(const WordMap* m) { return m->count; }
uint32_t wordmap_bucket_count(const WordMap* m) { return m->bucket_count; }

void wordmap_free(WordMap* m) {
    tracked_free(m->flags);
    tracked_free(m->pairs);
    tracked_free(m);
}

}  // namespace zol
