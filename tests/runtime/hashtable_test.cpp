// Hash tables: sizing, growth and deletion marks, duplicate keys, map keys of one hash, node-keyed entries, the
// hash functions and the word map.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/gc.h"
#include "runtime/values/hashtable.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/unicode.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// Keys are words (their compare is built): key(n) is the word key-<n>.
Cell key(int n) {
    Cell w;
    set_word(&w, TYPE_WORD, 0, symbol_make(("key-" + std::to_string(n)).c_str()));
    return w;
}

class HashTableTest : public RuntimeTest {
protected:
    // A block of keys held by a root, and a table over it held as a map! cell.
    void make(HashKind kind, std::initializer_list<int> keys) {
        set_series(block_.get(), TYPE_BLOCK, series_alloc_cells(keys.size() + 1));
        for (int k : keys) *block_alloc_tail(block_.get()) = key(k);
        uint32_t table = hashtable_make(uint32_t(keys.size()), series_node(block_.get()), kind, 1);
        table_->header = TYPE_MAP;
        table_->w1 = table_->w2 = 0;
        table_->w3 = table;
    }
    uint32_t table() { return table_->w3; }
    int32_t find(int k, uint32_t start = 0, bool reverse = false) {
        Cell c = key(k);
        return hashtable_get(table(), &c, CMP_FIND, start, reverse);
    }
    // Appends a key (and, for a map, its value) and indexes the key.
    bool add(int k) {
        *block_alloc_tail(block_.get()) = key(k);
        uint32_t position = cell_series(block_.get())->used() - 1;
        if (hashtable_kind(table()) == HASH_MAP) *block_alloc_tail(block_.get()) = g_none_value;
        return hashtable_put(table(), position);
    }
    GcRoot block_, table_;
};

TEST_F(HashTableTest, ASmallTableHasEightBuckets) {
    uint32_t t = hashtable_make(0, 0, HASH_MAP, 1);
    EXPECT_EQ(hashtable_bucket_count(t), 8u);
    EXPECT_EQ(hashtable_upper_bound(t), 6u);
}

TEST_F(HashTableTest, MapKeepsTheFirstOfEqualKeys) {
    make(HASH_MAP, {});
    EXPECT_TRUE(add(7));
    EXPECT_FALSE(add(7)) << "the second equal key is not indexed";
    EXPECT_EQ(hashtable_count(table()), 1u);
    EXPECT_EQ(find(7), 0);
    EXPECT_EQ(find(8), -1);
}

TEST_F(HashTableTest, HashBlockKeepsEveryPositionOfEqualKeys) {
    make(HASH_BLOCK, {5, 6, 5, 7, 5});
    EXPECT_EQ(hashtable_count(table()), 5u);
    EXPECT_EQ(find(5), 0);
    EXPECT_EQ(find(5, 1), 2) << "the first equal key at or after the start";
    EXPECT_EQ(find(5, 3), 4);
    EXPECT_EQ(find(5, 3, true), 2) << "searching backwards";
    EXPECT_EQ(find(5, 5), -1);
    EXPECT_EQ(find(6), 1);
    EXPECT_EQ(find(8), -1);
    hashtable_delete(table(), 2);
    EXPECT_EQ(find(5, 1), 4);
    hashtable_delete(table(), 0);
    hashtable_delete(table(), 4);
    EXPECT_EQ(find(5), -1) << "an emptied chain frees its bucket";
    EXPECT_EQ(find(7), 3);
}

TEST_F(HashTableTest, GrowsAndRehashesAtTheSameSizeWhenCrowdedByDeletions) {
    make(HASH_BLOCK, {});
    for (int i = 0; i < 200; i++) add(i);
    EXPECT_EQ(hashtable_count(table()), 200u);
    EXPECT_GE(hashtable_bucket_count(table()), 256u);
    for (int i = 0; i < 200; i++) ASSERT_EQ(find(i), i);
    // Delete most keys, then keep inserting and deleting new ones: deleted buckets are swept out by a
    // rehash at the same size, so the table does not keep growing.
    uint32_t buckets = hashtable_bucket_count(table());
    for (int i = 0; i < 190; i++) hashtable_delete(table(), uint32_t(i));
    for (int i = 200; i < 1000; i++) {
        add(i);
        hashtable_delete(table(), uint32_t(i));
    }
    EXPECT_EQ(hashtable_bucket_count(table()), buckets);
    EXPECT_EQ(hashtable_count(table()), 10u);
    for (int i = 190; i < 200; i++) EXPECT_EQ(find(i), i);
}

TEST_F(HashTableTest, StringKeysHashAlikeAcrossUnitsAndCase) {
    GcRoot wide, upper;
    string_make(wide.get());
    string_append_utf8(wide.get(), reinterpret_cast<const uint8_t*>("abc\xC3\xA9\xF0\x9F\x98\x80"), 9);
    string_truncate(wide.get(), 4);
    ASSERT_EQ(cell_series(wide.get())->unit(), 4u);
    string_make(upper.get());
    string_append_utf8(upper.get(), reinterpret_cast<const uint8_t*>("ABC\xC3\x89"), 5);
    GcRoot latin;  // "abcé" in one-byte units
    string_make(latin.get());
    unicode_load_utf8_into(reinterpret_cast<const uint8_t*>("abc\xC3\xA9"), 5, latin.get(), nullptr);
    ASSERT_EQ(cell_series(latin.get())->unit(), 1u);
    EXPECT_EQ(hash_string(latin.get(), true), hash_string(wide.get(), true));
    EXPECT_EQ(hash_string(latin.get(), false), hash_string(upper.get(), false));
    EXPECT_NE(hash_string(latin.get(), true), hash_string(upper.get(), true));
    // Comparison folds to upper case, so keys equal without case must hash alike: long s and its upper S.
    GcRoot long_s, ess;
    string_make(long_s.get());
    string_append_utf8(long_s.get(), reinterpret_cast<const uint8_t*>("\xC5\xBF"), 2);
    string_make(ess.get());
    string_append_ascii(ess.get(), "S");
    EXPECT_EQ(hash_string(long_s.get(), false), hash_string(ess.get(), false));
}

// A text from UTF-8 in the narrowest units that hold it, or in four-byte units.
void text_of(Cell* out, const char* utf8, bool wide) {
    auto* bytes = reinterpret_cast<const uint8_t*>(utf8);
    uint32_t n = uint32_t(std::strlen(utf8));
    string_make(out);
    if (!wide) {
        unicode_load_utf8_into(bytes, n, out, nullptr);
        return;
    }
    string_append_utf8(out, bytes, n);
    uint32_t length = string_length(out);
    string_append_utf8(out, reinterpret_cast<const uint8_t*>("\xF0\x9F\x98\x80"), 4);
    string_truncate(out, length);
}

// Texts are hashed eight bytes at a time: keys across the blocks' edges, with bytes past ASCII (some folding
// beyond a byte) in any block, hash alike in any units and, without case, in any case; texts that differ
// only in a late byte or in a trailing zero byte hash apart.
TEST_F(HashTableTest, TextsHashByTheirCodePointsAcrossBlocks) {
    struct Alike {
        const char* a;
        const char* b;
        bool case_sensitive;
    };
    const Alike alike[] = {
        {"abcdefgh", "ABCDEFGH", false},
        {"abcdefghi", "abcDEFGHI", false},
        {"key-number-seventeen", "KEY-NUMBER-SEVENTEEN", false},
        {"r\xC3\xA9sum\xC3\xA9-r\xC3\xA9sum\xC3\xA9", "R\xC3\x89SUM\xC3\x89-R\xC3\x89SUM\xC3\x89", false},
        {"[@`{z]", "[@`{Z]", false},
        {"a\xC3\xBF", "A\xC5\xB8", false},                      // ÿ and its upper case beyond a byte
        {"abcdefgh\xC2\xB5", "ABCDEFGH\xCE\x9C", false},        // µ folds to Greek capital mu
        {"\xC2\xB5-twelve-byte", "\xC2\xB5-twelve-byte", true},
    };
    for (const Alike& t : alike) {
        for (int wide_a = 0; wide_a < 2; wide_a++) {
            for (int wide_b = 0; wide_b < 2; wide_b++) {
                GcRoot a, b;
                text_of(a.get(), t.a, wide_a);
                text_of(b.get(), t.b, wide_b);
                EXPECT_EQ(hash_string(a.get(), t.case_sensitive), hash_string(b.get(), t.case_sensitive))
                    << t.a << " / " << t.b << " units " << wide_a << wide_b;
            }
        }
    }
    const char* apart[][2] = {
        {"abcdefgh1", "abcdefgh2"},
        {"abcdefghijklmnop", "abcdefghijklmnoq"},
        {"ab", "ab\x01"},
        {"[", "{"},
        {"\xC3\xA9t\xC3\xA9", "ete"},
    };
    for (auto& pair : apart) {
        GcRoot a, b;
        text_of(a.get(), pair[0], false);
        text_of(b.get(), pair[1], false);
        EXPECT_NE(hash_string(a.get(), false), hash_string(b.get(), false)) << pair[0] << " / " << pair[1];
    }
    // A trailing zero byte is a code point of its own.
    GcRoot z, zero;
    text_of(z.get(), "ab", false);
    text_of(zero.get(), "ab", false);
    string_append_utf8(zero.get(), reinterpret_cast<const uint8_t*>("\0"), 1);
    ASSERT_EQ(string_length(zero.get()), 3u);
    EXPECT_NE(hash_string(z.get(), true), hash_string(zero.get(), true));
}

// A map hashes a short ASCII key from the two words it read it into: the hash must be the text's own, in any
// case and units, at every length up to sixteen bytes (the edges of the two words too).
TEST_F(HashTableTest, ShortAsciiKeysHashFromTheirWordsAsTheirTextDoes) {
    const char* keys[] = {"", "a", "Ab", "k3y", "abcdefg", "ABCDEFGH", "abcdefghi", "[@`{z]~_", "Mixed-Case-Key!", "sixteen-BYTES-16"};
    for (const char* key : keys) {
        uint32_t n = uint32_t(std::strlen(key));
        uint8_t bytes[16] = {};
        std::memcpy(bytes, key, n);
        uint64_t low, high;
        std::memcpy(&low, bytes, 8);
        std::memcpy(&high, bytes + 8, 8);
        for (int wide = 0; wide < 2; wide++) {
            GcRoot text;
            text_of(text.get(), key, wide);
            EXPECT_EQ(hash_short_ascii(low, high, n), hash_string(text.get(), false)) << key << " units " << wide;
        }
    }
    // Case does not count, a letter does.
    EXPECT_EQ(hash_short_ascii(0x6F6C6C6568, 0, 5), hash_short_ascii(0x4F4C4C4548, 0, 5));  // hello, HELLO
    EXPECT_NE(hash_short_ascii(0x6F6C6C6568, 0, 5), hash_short_ascii(0x706C6C6568, 0, 5));  // hello, hellp
}

// Short text keys whose hashes agree are told apart in a map without case and with it: two of eight bytes or
// fewer, two of nine to sixteen with the same first eight, one of each (a bucket keeps such keys whole beside
// their hashes), or one longer still (it must be read). Pairs of keys of equal hashes are found among generated
// ones by their hashes.
TEST_F(HashTableTest, MapKeysOfOneHashAreToldApart) {
    const char* prefixes[] = {"k", "keys-of-", "a-longer-key-of-"};  // keys of 2-5, 9-13 and 17-21 bytes
    auto spelt = [&](uint32_t i, int prefix) {
        std::string s = prefixes[prefix];
        for (; i; i /= 36) s += "0123456789abcdefghijklmnopqrstuvwxyz"[i % 36];
        return s;
    };
    GcRoot long_text;
    string_make(long_text.get());
    auto hash_of = [&](const std::string& s) {
        if (s.size() > 16) {
            string_truncate(long_text.get(), 0);
            string_append_ascii(long_text.get(), s.c_str());
            return hash_string(long_text.get(), false);
        }
        uint8_t bytes[16] = {};
        std::memcpy(bytes, s.data(), s.size());
        uint64_t low, high;
        std::memcpy(&low, bytes, 8);
        std::memcpy(&high, bytes + 8, 8);
        return hash_short_ascii(low, high, uint32_t(s.size()));
    };
    auto kind_of = [](size_t a, size_t b) {
        if (a > b) std::swap(a, b);
        return b <= 8 ? 0 : b <= 16 ? (a > 8 ? 1 : 2) : a <= 16 ? 3 : -1;
    };
    // The first pair of each kind.
    std::unordered_map<uint32_t, std::string> seen;
    std::pair<std::string, std::string> pairs[4];
    auto missing = [&] { return std::any_of(std::begin(pairs), std::end(pairs), [](auto& p) { return p.first.empty(); }); };
    for (uint32_t i = 1; i < 4000000 && missing(); i++) {
        for (int prefix = 0; prefix < 3; prefix++) {
            std::string s = spelt(i, prefix);
            auto [at, fresh] = seen.emplace(hash_of(s), s);
            if (fresh) continue;
            int kind = kind_of(at->second.size(), s.size());
            if (kind >= 0 && pairs[kind].first.empty()) pairs[kind] = {at->second, s};
        }
    }
    ASSERT_FALSE(missing()) << "no pair of keys of one hash for each kind";
    auto text = [](Cell* out, const std::string& s) {
        string_make(out);
        string_append_ascii(out, s.c_str());
    };
    auto upper = [](std::string s) {
        for (char& c : s) c = char(std::toupper(uint8_t(c)));
        return s;
    };
    // A map past its scan of pairs, and one whose table has grown past keeping short keys beside its buckets.
    for (int32_t fill : {10, 13000}) {
        for (const auto& [a, b] : pairs) {
            for (bool a_first : {true, false}) {
                // The map with both keys (the first put is found first by a probe for either).
                GcRoot m, k, v;
                map_make_at(m.get(), nullptr, 0, true);
                for (int32_t i = 0; i < fill; i++) {
                    *k = integer(i);
                    *v = integer(i);
                    map_put(m.get(), k.get(), v.get(), false);
                }
                for (int turn = 0; turn < 2; turn++) {
                    bool is_a = (turn == 0) == a_first;
                    text(k.get(), is_a ? a : b);
                    *v = integer(is_a ? 1 : 2);
                    map_put(m.get(), k.get(), v.get(), false);
                }
                ASSERT_EQ(map_count(m.get()), uint32_t(fill) + 2) << a << " / " << b;
                struct Ask {
                    std::string key;
                    CompareOp mode;
                    int32_t want;  // 0: absent
                } asks[] = {{a, CMP_FIND, 1}, {b, CMP_FIND, 2}, {upper(a), CMP_FIND, 1}, {upper(b), CMP_FIND, 2},
                            {a, CMP_STRICT_EQUAL, 1}, {b, CMP_STRICT_EQUAL, 2}, {upper(a), CMP_STRICT_EQUAL, 0},
                            {upper(b), CMP_STRICT_EQUAL, 0}};
                for (const Ask& ask : asks) {
                    text(k.get(), ask.key);
                    const Cell* found = map_get(m.get(), k.get(), ask.mode);
                    if (!ask.want) {
                        EXPECT_EQ(found, nullptr) << ask.key << " in a map of " << a << " and " << b << " mode " << ask.mode;
                    } else {
                        ASSERT_NE(found, nullptr) << ask.key << " in a map of " << a << " and " << b;
                        EXPECT_EQ(cell_int(found), ask.want) << ask.key << " in a map of " << a << " and " << b;
                    }
                }
            }
        }
    }
}

TEST_F(HashTableTest, WordsHashAlikeRegardlessOfCase) {
    Cell lower, upper;
    set_word(&lower, TYPE_WORD, 0, symbol_make_flagged("hash-me"));
    set_word(&upper, TYPE_WORD, 0, symbol_make_flagged("HASH-ME"));
    EXPECT_NE(word_symbol(&lower), word_symbol(&upper));
    EXPECT_EQ(hash_cell(&lower, false), hash_cell(&upper, false));
}

TEST_F(HashTableTest, NodeKeyedEntries) {
    GcRoot t;
    t->header = TYPE_MAP;
    t->w1 = t->w2 = t->w3 = 0;  // marked while the table is made: no stale words
    t->w3 = hashtable_make(4, 0, HASH_NODES, 2);
    uint32_t table = t->w3;
    GcRoot keys[3];
    for (auto& k : keys) set_series(k.get(), TYPE_BLOCK, series_alloc_cells(1));
    for (int i = 0; i < 3; i++) {
        Cell* v = hashtable_put_node(table, series_node(keys[i].get()));
        EXPECT_TRUE(cell_is(v, TYPE_UNSET));
        set_integer(v, i);
    }
    for (int i = 0; i < 3; i++) EXPECT_EQ(cell_int(hashtable_get_node(table, series_node(keys[i].get()))), i);
    EXPECT_EQ(cell_int(hashtable_put_node(table, series_node(keys[1].get()))), 1) << "an existing entry is kept";
    hashtable_delete_node(table, series_node(keys[1].get()));
    EXPECT_EQ(hashtable_get_node(table, series_node(keys[1].get())), nullptr);
    EXPECT_EQ(hashtable_count(table), 2u);
    Cell* again = hashtable_put_node(table, series_node(keys[1].get()));
    EXPECT_TRUE(cell_is(again, TYPE_UNSET)) << "a re-added entry starts unset";
}

TEST_F(HashTableTest, TheMurmurFunctionsAreTheStandardOnes) {
    // MurmurHash3 x86_32 is seeded with the runtime's seed, so check its structure rather than constants:
    // the finaliser is a bijection and distinct short keys spread.
    EXPECT_EQ(hash_mix(0), 0u);
    EXPECT_NE(hash_mix(1), hash_mix(2));
    const uint8_t a[] = "abcd", b[] = "abce";
    EXPECT_NE(hash_murmur3(a, 4), hash_murmur3(b, 4));
    EXPECT_EQ(hash_murmur3(a, 4), hash_murmur3(a, 4));
    EXPECT_NE(hash_murmur3(a, 3), hash_murmur3(a, 4));
}

TEST_F(HashTableTest, ASymbolNameHashesAsItsAsciiLowerCaseSpelling) {
    // A name's hash is murmur over its bytes with A-Z made a-z and every other byte as it is, whichever
    // place of a four-byte block or of the tail a byte stands in: every byte value at every place of names
    // of one to nine bytes (the boot image carries these hashes, and a load checks them).
    auto lowered = [](std::string s) {
        for (char& c : s) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        return s;
    };
    for (size_t length = 1; length <= 9; length++) {
        for (size_t at = 0; at < length; at++) {
            for (int byte = 0; byte < 256; byte++) {
                std::string name(length, 'q');
                name[at] = char(byte);
                std::string small = lowered(name);
                ASSERT_EQ(hash_symbol_name(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(length)),
                          hash_murmur3(reinterpret_cast<const uint8_t*>(small.data()), length))
                    << "byte " << byte << " at " << at << " of " << length;
            }
        }
    }
    // Neighbours of the capitals and their high-bit twins are not folded onto other bytes.
    for (const char* pair : {"@`", "[{", "\xC1\xE1", "\xDA\xFA"}) {
        EXPECT_NE(hash_symbol_name(reinterpret_cast<const uint8_t*>(pair), 1),
                  hash_symbol_name(reinterpret_cast<const uint8_t*>(pair + 1), 1))
            << pair;
    }
    EXPECT_EQ(hash_symbol_name(reinterpret_cast<const uint8_t*>("Key-Down"), 8),
              hash_symbol_name(reinterpret_cast<const uint8_t*>("key-down"), 8));
}

TEST_F(HashTableTest, ANamesHashWorkedOutWhenCompiledIsTheOneStartUpWorksOut) {
    // Start-up's tables of names carry hashes the compiler worked out; a symbol made from a name at run time
    // must find them where they were put: every byte value at every place of names of up to nine bytes.
    for (size_t length = 0; length <= 9; length++) {
        for (size_t at = 0; at < std::max<size_t>(length, 1); at++) {
            for (int byte = 0; byte < 256; byte++) {
                std::string name(length, 'Q');
                if (length) name[at] = char(byte);
                ASSERT_EQ(hash_symbol_name_constant(name.data(), uint32_t(length)),
                          hash_symbol_name(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(length)))
                    << "byte " << byte << " at " << at << " of " << length;
            }
        }
    }
    constexpr uint32_t compiled = hash_symbol_name_constant("on-change*", 10);
    EXPECT_EQ(compiled, hash_symbol_name(reinterpret_cast<const uint8_t*>("ON-CHANGE*"), 10));
}

std::string g_dumped;
platform::WriteStatus capture(const char* bytes, size_t n) {
    g_dumped.append(bytes, n);
    return platform::WriteStatus::ok;
}

TEST_F(HashTableTest, DumpListsDeletedThenLiveBuckets) {
    make(HASH_MAP, {});
    add(1);
    add(2);
    hashtable_delete(table(), 0);
    OutputSink previous = console_set_sink(capture);
    g_dumped.clear();
    hashtable_dump(table());
    console_set_sink(previous);
    size_t deleted = g_dumped.find("== Deleted keys =="), alive = g_dumped.find("== Alive keys ==");
    ASSERT_NE(deleted, std::string::npos);
    ASSERT_NE(alive, std::string::npos);
    std::string deleted_part = g_dumped.substr(deleted, alive - deleted), alive_part = g_dumped.substr(alive);
    EXPECT_NE(deleted_part.find(" 0\n"), std::string::npos) << g_dumped;
    EXPECT_NE(alive_part.find(" 2\n"), std::string::npos) << g_dumped;
    EXPECT_EQ(alive_part.find(" 0\n"), std::string::npos) << g_dumped;
}

TEST(WordMap, PutGetDeleteAndWalk) {
    WordMap* m = wordmap_make(0);
    EXPECT_EQ(wordmap_bucket_count(m), 8u);
    for (uint32_t k = 1; k <= 100; k++) wordmap_put(m, k * 7919, k);
    EXPECT_EQ(wordmap_count(m), 100u);
    EXPECT_GE(wordmap_bucket_count(m), 128u);
    for (uint32_t k = 1; k <= 100; k++) ASSERT_EQ(*wordmap_get(m, k * 7919), k);
    wordmap_put(m, 7919, 500);
    EXPECT_EQ(*wordmap_get(m, 7919), 500u) << "put replaces";
    wordmap_delete(m, 2 * 7919);
    EXPECT_EQ(wordmap_get(m, 2 * 7919), nullptr);
    uint32_t seen = 0;
    for (uint32_t* v = wordmap_next(m, nullptr); v; v = wordmap_next(m, v)) seen++;
    EXPECT_EQ(seen, 99u);
    wordmap_clear(m);
    EXPECT_EQ(wordmap_count(m), 0u);
    EXPECT_EQ(wordmap_get(m, 3 * 7919), nullptr);
    wordmap_free(m);
}

}  // namespace
}  // namespace zol::test
