// Hash tables: one open-addressing engine for five kinds of index.
//
// A table is one byte series: a header, a flags array (2 bits per bucket: bit 1 empty, bit 0 deleted) and a
// bucket array (a 32-bit word per bucket; hash! and map! tables keep the key's hash beside it, and a map! table
// of up to 16K buckets its short text key whole too). The keys are never copied into the table: a cell-keyed table
// stores positions into its block (hash! keys, map! key/value pairs, symbols, the words of a context); a
// node-keyed table stores the byte offset of an entry (a key cell and `width` value cells) in its entry
// series. Bucket counts are powers of two; probing is triangular (i, i+1, i+3, i+6 ...).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/cell.h"
#include "runtime/random.h"
#include "runtime/types.h"

namespace zol {

enum HashKind : uint32_t {
    HASH_BLOCK = 0,      // hash! keys: duplicates allowed, each key's bucket recorded by position
    HASH_MAP = 1,        // map! keys at even positions of a key/value block
    HASH_SYMBOLS = 2,    // the symbol table (width 1) and the word tables of contexts (width 2)
    HASH_NODES = 3,      // temporary table keyed by node
    HASH_OWNERSHIP = 4,  // the ownership table, keyed by node
};

// Makes a table for about `size` keys. With a block (kinds 0 to 2) every key of the block is indexed (a map!'s
// keys exactly, each pair's, removed ones too); without one a new block (or entry series) is made. Returns the
// table's node.
uint32_t hashtable_make(uint32_t size, uint32_t block, HashKind kind, uint32_t width);
// Marks the table's buffers and what it keeps alive (the collector calls it for cells that hold a table).
void hashtable_mark(uint32_t table);
uint32_t hashtable_block(uint32_t table);
uint32_t hashtable_count(uint32_t table);
uint32_t hashtable_bucket_count(uint32_t table);
uint32_t hashtable_upper_bound(uint32_t table);
HashKind hashtable_kind(uint32_t table);

// --- cell-keyed tables (kinds 0 and 1): keys live in the table's block
// Indexes the key at a position of the block. Kind 0 keeps equal keys (duplicate chains); kind 1 keeps
// the first. Returns false when an equal key was already indexed (kind 1).
bool hashtable_put(uint32_t table, uint32_t position, CompareOp mode = CMP_FIND);
// What a map's bucket keeps of a short text key beside its hash (see key_tag).
struct KeyTag {
    uint64_t low, high;
    bool operator==(const KeyTag&) const = default;
};
// What a lookup of a map! key leaves for indexing the key when it missed: the key's hash and the bucket the
// probe ended at. Good while the table is not changed (the map's block may grow meanwhile).
struct KeyProbe {
    uint32_t hash;
    uint32_t slot;
    KeyTag tag;  // what the bucket keeps of the key, when the lookup had it at hand
};
// hashtable_get for a map! (kind 1), filling *probe for hashtable_put_probed.
int32_t hashtable_get_probed(uint32_t table, const Cell* key, CompareOp mode, KeyProbe* probe);
// The same for a short ASCII text key (CMP_FIND or CMP_STRICT_EQUAL) whose bytes the caller has already
// read, as hash_short_ascii takes them: hashed from those words, without reading the text again. The probe
// may be null when the key will not be indexed.
int32_t hashtable_get_short_ascii(uint32_t table, const Cell* key, uint64_t low, uint64_t high, uint32_t length,
                                  CompareOp mode, KeyProbe* probe);
// Indexes the map! key at a position that the lookup which filled probe missed: one hash and one probe for a
// lookup and its insertion.
void hashtable_put_probed(uint32_t table, uint32_t position, const KeyProbe& probe);
// Indexes the keys of the block from a position on, every step cells (1 for hash!, 2 for map!). For a
// word or symbol table, indexes the entries already in its block.
void hashtable_index_block(uint32_t table, uint32_t start, uint32_t step);
// Position of a key equal to `key` (of the same datatype, equal under mode), or -1. For kind 0 with
// equal keys, the lowest position at or after `start` (the highest at or before it when reverse).
int32_t hashtable_get(uint32_t table, const Cell* key, CompareOp mode = CMP_FIND, uint32_t start = 0, bool reverse = false);
// Removes the key at a position from the index.
void hashtable_delete(uint32_t table, uint32_t position);
void hashtable_clear(uint32_t table);
// Rebuilds the index of the whole block with room for `size` keys.
void hashtable_rebuild(uint32_t table, uint32_t size);
// Grows the table at once to take `more` new keys without growing again (a loader that knows how many
// keys are coming).
void hashtable_reserve(uint32_t table, uint32_t more);

// map!: a removed pair keeps its key indexed, so that setting the key again revives the pair; the table
// counts such keys apart (the map's length is the count less them).
uint32_t hashtable_removed(uint32_t table);
void hashtable_count_removed(uint32_t table, int32_t delta);

// Index upkeep of a hash! block (kind 0) whose cells moved. The block has already changed; keys are known by
// their positions, so no key is read or hashed again.
// Drops the keys at positions [position, position + count).
void hashtable_delete_range(uint32_t table, uint32_t position, uint32_t count);
// Moves the keys at positions from `start` on by `shift` (the positions they leave, or land over, hold no
// indexed key).
void hashtable_shift_range(uint32_t table, uint32_t start, int32_t shift);
// The keys of a run of count positions moved from `from` to `to` (where the run starts once moved), and the
// keys between slid the other way.
void hashtable_move(uint32_t table, uint32_t to, uint32_t from, uint32_t count);
// A copy of the table over another block holding the same keys at the same positions; returns its node.
uint32_t hashtable_copy(uint32_t table, uint32_t block);

// --- node-keyed tables (kinds 3 and 4)
// The entry's first value cell, adding the entry (values unset) when the node has none. The returned
// pointer is good until the next put.
Cell* hashtable_put_node(uint32_t table, uint32_t node);
Cell* hashtable_get_node(uint32_t table, uint32_t node);
void hashtable_delete_node(uint32_t table, uint32_t node);
// After marking: deletes every entry whose key (or, in the ownership table, whose owner) died.
void hashtable_sweep_nodes(uint32_t table);
// During marking: marks the values of every entry whose key marking has reached (the ownership table keeps
// an owner for its owned series only while they live).
void hashtable_mark_reached_nodes(uint32_t table);

// --- symbol and word tables (kind 2)
// The id of the symbol named by the UTF-8 bytes, entering it in the symbol block when absent. Names match
// without regard to ASCII case, or byte for byte with exact; a new spelling's alias is the canonical id
// of the name it matches without case.
uint32_t hashtable_put_symbol(uint32_t table, const uint8_t* name, uint32_t length, bool exact);
// The same with the name's hash (hash_symbol_name's) given. With kept, the name's bytes (NUL-terminated)
// outlive the table: a new symbol keeps no copy of them (symbol_keep_name).
uint32_t hashtable_put_symbol_hashed(uint32_t table, const uint8_t* name, uint32_t length, bool exact, uint32_t hash,
                                     bool kept = false);
// Enters count names at once, as many calls of hashtable_put_symbol_hashed with exact and kept would one after
// the other (each name NUL-terminated where it is, with its hash): ids[n] receives name n's symbol. The table
// and the symbol block are grown once for all of them. Allocates (before the first name only).
struct KeptName;
void hashtable_put_symbols_kept(uint32_t table, uint32_t count, const KeptName* names, const uint8_t* hashes, uint32_t* ids);
// A batch laid out before it is entered: the program's own boot image is written by a process that started as
// every process does, so its writer knows which symbols the loader's table holds by then and in which buckets, and
// where each of the image's new names will go. A planned place (a 32-bit little-endian word per name) is a new
// name's bucket, or PLACE_HELD with the id of a symbol the table holds already.
constexpr uint32_t PLACE_HELD = 0x80000000u;
// What hashtable_put_symbols_kept would do with count names, done from their places without probing, each new
// symbol without an alias: ids[n] receives name n's symbol. The new names are already where the kept names go
// (symbol_kept_staging), in their order. False, with the table as it was, when the places do not hold for it (a
// bucket out of range or taken, an id it does not hold). The caller has reserved room for the batch.
bool hashtable_put_symbols_planned(uint32_t table, uint32_t count, const uint8_t* places, uint32_t* ids);
// The same for a batch of words entered into a context's word table, as hashtable_put_words would enter them: a
// planned place is a new word's bucket, or PLACE_HELD with the slot of a word the table holds already (or a word
// of the batch before it). Returns how many words were new, or -1, with the table as it was, when the places do
// not hold for it. The caller has reserved room for the batch.
int64_t hashtable_put_words_planned(uint32_t table, const uint32_t* symbols, uint32_t count, uint32_t context,
                                    uint32_t next_index, const uint8_t* places, uint32_t* slots);
// A digest of which buckets of a symbol or word table are taken and what they hold: two tables of the same
// bucket count with the same digest were filled alike.
uint64_t hashtable_fingerprint(uint32_t table);
// The writer's side: the buckets a table made for `size` keys of the kind (HASH_SYMBOLS) gives keys of these
// hashes entered one after the other, none found and none removed, into buckets[0..count); *fingerprint receives
// hashtable_fingerprint's digest of the table once the first `start` keys are in. Returns the bucket count, or 0
// when the keys would grow the table (where a plan cannot say where they go).
uint32_t hashtable_plan_fresh(uint32_t size, HashKind kind, const uint32_t* hashes, uint32_t count, uint32_t start,
                              uint64_t* fingerprint, uint32_t* buckets);
// The slot index of the word with this symbol in a context's word table (matched by canonical symbol
// when case_insensitive, else by symbol id), or -1. When absent and a context is given, a word cell bound
// to that context with the slot index new_index is appended to the word block (still answering -1).
int32_t hashtable_put_word(uint32_t table, uint32_t symbol, bool case_insensitive, uint32_t context, uint32_t new_index);
// Enters count words at once, as many calls of hashtable_put_word with case_insensitive and the context would
// one after the other, the new ones numbered from next_index on: slots[n] receives word n's slot index.
// Returns how many words were new. The table and the word block are grown once, before the first word.
uint32_t hashtable_put_words(uint32_t table, const uint32_t* symbols, uint32_t count, uint32_t context,
                             uint32_t next_index, uint32_t* slots);

// Debug listing on standard output: the deleted buckets, then the live ones, one line each (bucket and
// stored value).
void hashtable_dump(uint32_t table);
// For tests and debugging: the first inconsistency of a hash! index with its block (a position not indexed or
// indexed twice, a bucket naming the wrong position or keeping a stale hash, a key no probe reaches, counts
// that disagree, no empty bucket left), or "" when it is whole.
std::string hashtable_check(uint32_t table);
// For tests that bound the work of an edit: how many indexed positions have been moved since start-up.
uint64_t hashtable_positions_moved();

// --- hash functions
uint32_t hash_murmur3(const uint8_t* bytes, size_t length);
// The hash a symbol's UTF-8 name is indexed under (ASCII case folded).
uint32_t hash_symbol_name(const uint8_t* name, uint32_t length);
// hash_symbol_name of a name the program holds, worked out when it is compiled (MurmurHash3 x86 32-bit over
// the name with its ASCII capitals made small, from HASH_SEED): start-up's names cost no hashing.
// MurmurHash3 x86 32-bit's steps, for the hashes worked out at run time and when the program is compiled.
namespace murmur3 {
constexpr uint32_t C1 = 0xCC9E2D51, C2 = 0x1B873593;
constexpr uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
// One whole 32-bit block mixed into h.
constexpr uint32_t block(uint32_t h, uint32_t k) {
    h ^= rotl(k * C1, 15) * C2;
    return rotl(h, 13) * 5 + 0xE6546B64;
}
// The last one to three bytes, gathered into k.
constexpr uint32_t tail(uint32_t h, uint32_t k) { return h ^ rotl(k * C1, 15) * C2; }
constexpr uint32_t fmix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6B;
    h ^= h >> 13;
    h *= 0xC2B2AE35;
    h ^= h >> 16;
    return h;
}
}  // namespace murmur3
constexpr uint32_t hash_symbol_name_constant(const char* name, uint32_t length) {
    auto lower = [](char c) { return uint32_t(uint8_t(c >= 'A' && c <= 'Z' ? c + 32 : c)); };
    uint32_t h = HASH_SEED;
    uint32_t i = 0;
    for (; i + 4 <= length; i += 4) {
        h = murmur3::block(h, lower(name[i]) | lower(name[i + 1]) << 8 | lower(name[i + 2]) << 16 | lower(name[i + 3]) << 24);
    }
    uint32_t k = 0;
    switch (length & 3) {
        case 3: k ^= lower(name[i + 2]) << 16; [[fallthrough]];
        case 2: k ^= lower(name[i + 1]) << 8; [[fallthrough]];
        case 1: k ^= lower(name[i]); h = murmur3::tail(h, k);
    }
    return murmur3::fmix(h ^ length);
}
uint32_t hash_mix(uint32_t value);
// Over the code points from the head: the same text hashes alike in 1-, 2- and 4-byte units; without
// case_sensitive each code point is first folded to upper case, as comparison folds it.
uint32_t hash_string(const Cell* string, bool case_sensitive);
uint32_t hash_cell(const Cell* cell, bool case_sensitive);
// hash_string, case ignored, of an ASCII text of n bytes, n at most 16, given as two words: the first eight
// bytes in low, the rest in high, the first byte lowest and zeros past the text.
uint32_t hash_short_ascii(uint64_t low, uint64_t high, uint32_t n);

// --- word map: 32-bit keys to 32-bit values, on the tracked heap
struct WordMap;
WordMap* wordmap_make(uint32_t size);
void wordmap_put(WordMap* map, uint32_t key, uint32_t value);
uint32_t* wordmap_get(WordMap* map, uint32_t key);
void wordmap_delete(WordMap* map, uint32_t key);
void wordmap_clear(WordMap* map);
// Walks the live pairs: pass null first, then the previous answer; null at the end.
uint32_t* wordmap_next(WordMap* map, uint32_t* previous);
uint32_t wordmap_count(const WordMap* map);
uint32_t wordmap_bucket_count(const WordMap* map);
void wordmap_free(WordMap* map);

}  // namespace zol
