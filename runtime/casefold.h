// Case folding: upper- and lower-case mappings of code points (Unicode 11.0), for uppercase, lowercase and every
// comparison that ignores case. Comparing without case means mapping both code points to upper case.
#pragma once
#include <cstdint>

namespace zol {

// A code point and its simple mapping (one code point for one).
struct CasePair {
    uint32_t from;
    uint32_t to;
};

struct CasePairList {
    const CasePair* pairs;  // sorted by from
    uint32_t count;
};

// The constant pair lists behind the tables: to upper or to lower, for the Basic Multilingual Plane or above it.
CasePairList case_pairs(bool upper, bool supplementary);

// The code point mapped to upper (upper set) or lower case; a code point without a mapping, or beyond
// U+10FFFF, is returned unchanged.
uint32_t case_convert_char(uint32_t cp, bool upper);

// The code point as comparison without case sees it (its upper case): ASCII, nearly all the text that hashing
// and comparing of keys meet, is folded in line; the rest goes through the tables.
inline uint32_t case_fold(uint32_t cp) {
    if (cp < 0x80) return cp - 'a' < 26u ? cp - 32 : cp;
    return case_convert_char(cp, true);
}

// case_fold of every byte value, for text in 1-byte units (each byte is its code point): made once.
const uint32_t* case_fold_bytes();

}  // namespace zol
