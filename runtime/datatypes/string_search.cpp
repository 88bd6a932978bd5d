// string! search: find and select, the string side of the set operations, and the match tests of the Parse
// engine. Searches read the buffer in place, unit by unit with a precomputed step; only a value that is not
// text of its own is formed into a temporary string first. binary! inherits find and select: it never folds case.
#include <algorithm>
#include <climits>
#include <array>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bitset.h"
#include "series.h"
#include "string.h"
#include "vector.h"
#include "runtime/casefold.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/values/mold.h"

namespace zol {

namespace {

inline uint32_t fold_cp(uint32_t cp) { return case_fold(cp); }

// A needle's code points: a few in place (most needles are a character or a word), more on the heap, so that
// a search for a short text allocates nothing.
class CodePoints {
public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t* data() { return heap_.empty() ? in_place_ : heap_.data(); }
    const uint32_t* data() const { return heap_.empty() ? in_place_ : heap_.data(); }
    uint32_t* begin() { return data(); }
    uint32_t* end() { return data() + size_; }
    uint32_t operator[](size_t i) const { return data()[i]; }
    void resize(size_t n) {
        if (n > IN_PLACE || !heap_.empty()) {
            if (heap_.empty()) heap_.assign(in_place_, in_place_ + size_);
            heap_.resize(n);
        }
        size_ = n;
    }
    void push_back(uint32_t c) {
        resize(size_ + 1);
        data()[size_ - 1] = c;
    }

private:
    static constexpr size_t IN_PLACE = 16;
    uint32_t in_place_[IN_PLACE] = {};
    size_t size_ = 0;
    std::vector<uint32_t> heap_;
};

// What a search looks for: a text (folded when the search folds), a bitset, or nothing that can match.
struct Needle {
    CodePoints cps;
    const Cell* bitset = nullptr;
    bool single = false;  // one code point, a bitset or a number: /tail steps once past it
    bool never = false;
};

void read_text(const Cell* text, bool fold, Needle* n) {
    Series* s = cell_series(text);
    uint32_t unit = s->unit();
    uint32_t head = series_clamped_head(text);
    const uint8_t* p = s->head_ptr() + uint64_t(head) * unit;
    n->cps.resize(s->used() - head);
    for (uint32_t& c : n->cps) {
        c = string_get_char(p, unit);
        if (fold) c = fold_cp(c);
        p += unit;
    }
}

// temp receives the formed text of a value that is not text of its own (it must stay rooted while used).
Needle build_needle(const Cell* series, const Cell* value, bool fold, Cell* temp) {
    Needle n;
    bool binary = cell_is(series, TYPE_BINARY);
    switch (cell_type(value)) {
        case TYPE_CHAR:
            n.cps.push_back(fold ? fold_cp(cell_char(value)) : cell_char(value));
            n.single = true;
            return n;
        case TYPE_BITSET:
            n.bitset = value;
            n.single = true;
            return n;
        case TYPE_BINARY:
            if (!binary) fire(ERR_SCRIPT_INVALID_ARG, value);
            read_text(value, false, &n);
            return n;
        case TYPE_INTEGER:
            if (!binary) break;
            n.single = true;
            n.never = cell_int(value) < 0;
            n.cps.push_back(uint32_t(cell_int(value)));
            return n;
        case TYPE_FLOAT:
            if (!binary) break;
            n.single = true;
            {
                double d = cell_float(value);
                n.never = !(d >= 0.0 && d < 4294967296.0) || d != double(uint32_t(d));
                n.cps.push_back(n.never ? 0 : uint32_t(d));
            }
            return n;
        default: break;
    }
    uint32_t t = cell_type(value);
    Cell text;
    if ((type_in(FAMILY_ANY_STRING, t) && t != TYPE_TAG) || t == TYPE_WORD) {
        string_text_view(value, &text);
    } else {
        string_make(temp, 16);
        MoldArgs args;
        form_value(value, temp, args, INT_MAX);
        text = *temp;
    }
    // A text longer than the whole series matches nowhere: it is not read (a huge one would be, at every call).
    if (string_length(&text) > cell_series(series)->used()) {
        n.never = true;
        return n;
    }
    read_text(&text, fold, &n);
    if (binary) {
        // In bytes, text stands for its UTF-8, as append writes it and Parse matches it.
        std::vector<uint32_t> cps(n.cps.begin(), n.cps.end());
        n.cps.resize(0);
        uint8_t bytes[4];
        for (uint32_t c : cps) {
            int k = utf8_encode_char_output(c, bytes);
            for (int i = 0; i < k; i++) n.cps.push_back(bytes[i]);
        }
    }
    return n;
}

template <uint32_t U>
inline uint32_t load(const uint8_t* p) {
    if constexpr (U == 1) {
        return *p;
    } else if constexpr (U == 2) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// The search range: units [lo, hi) of the buffer, walked by `step` units from the low end or from the high end.
// Records of `step` units start at the head: at lo going forward or with /last, and at hi (the head) with
// /reverse, so a backward walk still stops only where a record starts.
struct Range {
    int64_t lo, hi, step;
    bool backward, only_first;
    bool records_end_at_hi;
};

// Each byte's folded code point, made once for the process: most searches are too short to pay for a table.
const uint32_t* byte_fold_table() { return case_fold_bytes(); }

// Whether every byte above 0x7F folds to a code point above 0x7F too, so that a byte folding to an ASCII code
// point is ASCII itself: checked once over the table.
bool no_byte_folds_into_ascii(const uint32_t* table) {
    static const bool apart = [table] {
        for (uint32_t c = 0x80; c < 0x100; c++) {
            if (table[c] < 0x80) return false;
        }
        return true;
    }();
    return apart;
}

// The unit index of the first match in the range, or -1. No allocation happens here, so the buffer address
// holds for the whole scan.
template <uint32_t U>
int64_t scan(const uint8_t* base, const Range& r, const Needle& n, bool fold) {
    int64_t len = n.bitset ? 1 : int64_t(n.cps.size());
    if (r.hi - r.lo < len) return -1;
    // 1-byte units fold through a table, made by the first search that folds.
    const uint32_t* table = nullptr;
    if constexpr (U == 1) {
        if (fold) table = byte_fold_table();
    }
    auto unit_at = [&](int64_t i) -> uint32_t {
        uint32_t c = load<U>(base + i * U);
        if constexpr (U == 1) {
            return fold ? table[c] : c;
        } else {
            return fold ? fold_cp(c) : c;
        }
    };
    const uint32_t* want = n.cps.data();
    auto matches = [&](int64_t p) {
        if (n.bitset) return bitset_has(n.bitset, load<U>(base + p * U));
        for (int64_t k = 0; k < len; k++) {
            if (unit_at(p + k) != want[k]) return false;
        }
        return true;
    };
    if (r.backward) {
        // The last record start where the whole needle still fits below hi.
        int64_t start = r.records_end_at_hi ? r.hi - (len + r.step - 1) / r.step * r.step
                                            : r.lo + (r.hi - len - r.lo) / r.step * r.step;
        for (int64_t p = start; p >= r.lo; p -= r.step) {
            if (matches(p)) return p;
            if (r.only_first) break;
        }
        return -1;
    }
    if constexpr (U == 1) {
        if (!n.bitset && r.step == 1 && !r.only_first) {
            // The byte that starts every match, when one does: memchr finds each candidate. Case ignored, an
            // ASCII code point other than a letter is that byte alone (no byte above 0x7F folds into ASCII).
            int only = -1;
            if (!fold) {
                if (want[0] > 0xFF) return -1;
                only = int(want[0]);
            } else if (want[0] < 0x80 && no_byte_folds_into_ascii(table)) {
                uint32_t lower = want[0] | 0x20;
                uint8_t mask = lower >= 'a' && lower <= 'z' ? 0x20 : 0;
                uint8_t first = uint8_t(want[0] | mask);
                if (mask == 0 && table[first] == want[0]) {
                    only = first;
                } else if (mask && table[first] == want[0] && table[first & ~mask] == want[0]) {
                    // A letter: either case of it, told apart from other bytes without the table.
                    for (int64_t p = r.lo, last = r.hi - len; p <= last; p++) {
                        if (uint8_t(base[p] | mask) == first && matches(p)) return p;
                    }
                    return -1;
                }
            }
            if (only >= 0) {
                const uint8_t* p = base + r.lo;
                const uint8_t* last = base + (r.hi - len);
                while (p <= last) {
                    p = static_cast<const uint8_t*>(std::memchr(p, only, size_t(last - p) + 1));
                    if (!p) return -1;
                    if (matches(p - base)) return p - base;
                    p++;
                }
                return -1;
            }
        }
    }
    for (int64_t p = r.lo; p + len <= r.hi; p += r.step) {
        if (matches(p)) return p;
        if (r.only_first) break;
    }
    return -1;
}

// Where find found the value: the unit index of the match and the units it covers.
struct Hit {
    int64_t at = -1;
    uint32_t length = 0;
    uint32_t step = 1;
    bool single = false;
};

Hit locate(Cell* series, const Cell* value, const FindArgs& args) {
    Hit miss;
    uint32_t used = cell_series(series)->used();
    if (used == 0) return miss;
    uint32_t head = series_index(series);
    if (head >= used && !args.reverse) return miss;
    if (head > used) head = used;
    if (args.any || args.wild) fire(ERR_INTERNAL_NOT_DONE);
    int64_t step = 1;
    if (args.skip) {
        if (!cell_is(args.skip, TYPE_INTEGER)) fire_bad_refinement("skip", args.skip);
        step = cell_int(args.skip);
        if (step < 1) fire(ERR_SCRIPT_OUT_OF_RANGE, args.skip);
    }
    int64_t limit = -1;
    if (args.part) {
        limit = series_part_count(series, args.part);
        if (limit < 1) return miss;
    }
    Range r;
    r.step = step;
    r.only_first = args.match;
    if (args.reverse) {
        if (head == 0 || args.match) return miss;
        r.hi = head;
        r.lo = limit >= 0 && limit < head ? head - limit : 0;
        r.backward = true;
        r.records_end_at_hi = true;
    } else {
        r.lo = head;
        r.hi = limit >= 0 && limit < used - head ? head + limit : used;
        r.backward = args.last;
        r.records_end_at_hi = false;
    }
    bool fold = type_in(FAMILY_ANY_STRING, cell_type(series)) && !args.case_sensitive && !args.same;
    GcRoot temp;
    Needle n = build_needle(series, value, fold, temp.get());
    if (n.never || (!n.bitset && n.cps.empty())) return miss;
    Series* s = cell_series(series);  // after build_needle, which may allocate
    int64_t at;
    switch (s->unit()) {
        case 1: at = scan<1>(s->head_ptr(), r, n, fold); break;
        case 2: at = scan<2>(s->head_ptr(), r, n, fold); break;
        default: at = scan<4>(s->head_ptr(), r, n, fold); break;
    }
    if (at < 0) return miss;
    Hit hit;
    hit.at = at;
    hit.length = n.bitset ? 1 : uint32_t(n.cps.size());
    hit.step = uint32_t(step);
    hit.single = n.single;
    return hit;
}

// Sixteen bytes of text, compared all at once.
typedef char Bytes16 __attribute__((vector_size(16)));

// A few byte values that end a piece, each repeated across a word (and across sixteen bytes), so that a text
// in bytes is looked through sixteen bytes at a time.
struct StopWords {
    uint64_t pattern[4];
    Bytes16 spread[4];
    int count = 0;
    void add(uint8_t b) {
        pattern[count] = 0x0101010101010101ull * b;
        for (int i = 0; i < 16; i++) spread[count][i] = char(b);
        count++;
    }
};

// The high bit of each zero byte of x, and no other bit.
inline uint64_t zero_bytes(uint64_t x) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & LOW7) + LOW7) | x | LOW7);
}

// The high bit of each byte of w that is one of the stops.
template <int N>
inline uint64_t stop_bits(const StopWords& stops, uint64_t w) {
    uint64_t bits = 0;
    for (int k = 0; k < N; k++) bits |= zero_bytes(w ^ stops.pattern[k]);
    return bits;
}

#if defined(__SSE2__)
// The stops among the sixteen bytes at p: byte k all ones when byte k is one, else zero.
template <int N>
inline Bytes16 stop_hits(const StopWords& stops, const uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, 16);
    Bytes16 hits = v == stops.spread[0];
    for (int k = 1; k < N; k++) hits |= v == stops.spread[k];
    return hits;
}
#endif

// The stops among the sixteen bytes at p: bit k set when byte k is one.
template <int N>
inline uint32_t stop_mask(const StopWords& stops, const uint8_t* p) {
#if defined(__SSE2__)
    return uint32_t(__builtin_ia32_pmovmskb128(stop_hits<N>(stops, p)));
#else
    uint64_t lo, hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 8);
    // Each byte's high bit gathered into the top byte, byte k's as bit k.
    constexpr uint64_t GATHER = 0x0102040810204080ull;
    uint32_t low = uint32_t(((stop_bits<N>(stops, lo) >> 7) * GATHER) >> 56);
    uint32_t high = uint32_t(((stop_bits<N>(stops, hi) >> 7) * GATHER) >> 56);
    return low | high << 8;
#endif
}

// The stops from `from` up to `used`, counted.
template <int N>
uint64_t count_stops(const StopWords& stops, const bool* table, const uint8_t* head, int64_t from, int64_t used) {
    uint64_t count = 0;
    int64_t i = from;
#if defined(__SSE2__)
    // Counted per byte lane (a hit is -1, so subtracting it adds one), at most 255 blocks before a lane could
    // wrap, then the lanes summed at once: no bit count per block (the build may have no popcount instruction,
    // which makes each one a library call).
    while (i + 16 <= used) {
        // Unsigned lanes: a lane's count goes past 127, where a signed char's subtraction would overflow.
        typedef unsigned char Lanes16 __attribute__((vector_size(16)));
        Lanes16 lanes = {};
        for (int blocks = 0; blocks < 255 && i + 16 <= used; blocks++, i += 16)
            lanes -= reinterpret_cast<Lanes16>(stop_hits<N>(stops, head + i));
        auto sums = __builtin_ia32_psadbw128(reinterpret_cast<Bytes16>(lanes), Bytes16{});
        count += uint64_t(sums[0]) + uint64_t(sums[1]);
    }
#else
    for (; i + 16 <= used; i += 16) count += uint64_t(__builtin_popcount(stop_mask<N>(stops, head + i)));
#endif
    for (; i < used; i++) count += table[head[i]];
    return count;
}

// The bytes equal to b from `from` up to `used` (less than 4096 of them: no lane wraps), counted as count_stops
// counts, without its tables: split counts the pieces of a line with it before their block is made.
uint64_t count_byte(uint8_t b, const uint8_t* head, int64_t from, int64_t used) {
    uint64_t count = 0;
    int64_t i = from;
#if defined(__SSE2__)
    typedef unsigned char Lanes16 __attribute__((vector_size(16)));
    Bytes16 spread = Bytes16{} + char(b);
    Lanes16 lanes = {};
    for (; i + 16 <= used; i += 16) {
        Bytes16 v;
        std::memcpy(&v, head + i, 16);
        lanes -= reinterpret_cast<Lanes16>(v == spread);
    }
    auto sums = __builtin_ia32_psadbw128(reinterpret_cast<Bytes16>(lanes), Bytes16{});
    count = uint64_t(sums[0]) + uint64_t(sums[1]);
#endif
    for (; i < used; i++) count += head[i] == b;
    return count;
}

// The first stop from `from` on, or -1.
template <int N>
int64_t next_stop(const StopWords& stops, const bool* table, const uint8_t* head, int64_t from, int64_t used) {
    int64_t i = from;
    for (; i + 16 <= used; i += 16) {
        if (uint32_t mask = stop_mask<N>(stops, head + i)) return i + __builtin_ctz(mask);
    }
    for (; i < used; i++) {
        if (table[head[i]]) return i;
    }
    return -1;
}

}  // namespace

namespace {

// A needle of bytes that matches only itself in text in bytes: any bytes when case counts, else ASCII bytes
// that are not letters (no other byte folds into them). Null when the value is not such a needle.
const uint8_t* self_matching_bytes(const Cell* value, bool fold, uint8_t* one, uint32_t* length) {
    const uint32_t* table = fold ? byte_fold_table() : nullptr;
    if (fold && !no_byte_folds_into_ascii(table)) return nullptr;
    auto plain = [&](uint32_t c) { return !fold || (c < 0x80 && (c | 0x20) - 'a' >= 26 && table[c] == c); };
    if (cell_is(value, TYPE_CHAR)) {
        uint32_t c = cell_char(value);
        if (c > 0xFF || !plain(c)) return nullptr;
        *one = uint8_t(c);
        *length = 1;
        return one;
    }
    Series* s = cell_series(value);
    if (s->unit() != 1) return nullptr;
    uint32_t head = series_clamped_head(value), n = s->used() - head;
    const uint8_t* p = s->head_ptr() + head;
    for (uint32_t i = 0; i < n; i++) {
        if (!plain(p[i])) return nullptr;
    }
    *length = n;
    return p;
}

}  // namespace

int64_t string_search_literal(const Cell* series, uint32_t from, uint32_t to, const Cell* value, bool case_sensitive,
                              uint32_t* length) {
    bool fold = !case_sensitive;
    Series* hay = cell_series(series);
    uint8_t one;
    const uint8_t* bytes = hay->unit() == 1 ? self_matching_bytes(value, fold, &one, length) : nullptr;
    if (bytes && *length > 0) {
        // The Parse engine's commonest search (`thru "]"`, `to " "`): candidates by memchr, then the rest compared.
        int64_t len = *length;
        if (int64_t(to) - int64_t(from) < len) return -1;
        const uint8_t* base = hay->head_ptr();
        const uint8_t* p = base + from;
        const uint8_t* last = base + (int64_t(to) - len);
        while (p <= last) {
            p = static_cast<const uint8_t*>(std::memchr(p, bytes[0], size_t(last - p) + 1));
            if (!p) return -1;
            if (len == 1 || std::memcmp(p + 1, bytes + 1, size_t(len - 1)) == 0) return p - base;
            p++;
        }
        return -1;
    }
    Needle n;
    if (cell_is(value, TYPE_CHAR)) {
        n.cps.push_back(fold ? fold_cp(cell_char(value)) : cell_char(value));
    } else {
        read_text(value, fold, &n);
    }
    *length = uint32_t(n.cps.size());
    if (n.cps.empty()) return from <= to ? int64_t(from) : -1;
    Range r{int64_t(from), int64_t(to), 1, false, false, false};
    Series* s = cell_series(series);
    switch (s->unit()) {
        case 1: return scan<1>(s->head_ptr(), r, n, fold);
        case 2: return scan<2>(s->head_ptr(), r, n, fold);
        default: return scan<4>(s->head_ptr(), r, n, fold);
    }
}

const Cell* string_find(Cell* series, Cell* value, const FindArgs& args) {
    if (cell_is(series, TYPE_VECTOR)) return vector_find(series, value, args, false);
    Hit hit = locate(series, value, args);
    if (hit.at < 0) return &g_none_value;
    int64_t at = hit.at;
    if (args.tail) {
        at += hit.single ? hit.step : hit.length;
        int64_t used = cell_series(series)->used();
        if (at > used) at = used;
    }
    series->w1 = uint32_t(at);
    return series;
}

// The unit after the match: after the whole matched text, also for a value that find formed into text (its
// formed text is what matched).
const Cell* string_select(Cell* series, Cell* value, const FindArgs& args) {
    if (cell_is(series, TYPE_VECTOR)) return vector_find(series, value, args, true);
    FindArgs find = args;
    find.tail = false;
    find.match = false;
    Hit hit = locate(series, value, find);
    if (hit.at < 0) return &g_none_value;
    uint64_t after = uint64_t(hit.at) + hit.length;
    if (after >= cell_series(series)->used()) return &g_none_value;
    uint32_t cp = string_char_at(series, uint32_t(after));
    if (cell_is(series, TYPE_BINARY)) {
        set_integer(series, int32_t(cp));
    } else {
        set_char(series, cp);
    }
    return series;
}

namespace {

// A cell of a series at its head, with the header given (its type and line-break flag).
inline void set_piece(Cell* piece, uint32_t header, uint32_t node) {
    piece->header = header;
    piece->w1 = 0;
    piece->w2 = node;
    piece->w3 = 0;
}

// Appends a piece copied from the text: the copy first, as it may collect, and the piece's cell must not name
// a buffer before it has one. A block made at its size (a long text's) takes the piece in the room kept for it;
// growing one may collect too, so the piece, named by nothing yet, is held meanwhile.
inline void add_piece(uint32_t text, uint32_t piece_header, uint32_t start, uint32_t count, Cell* pieces) {
    Cell piece;
    set_piece(&piece, piece_header, series_copy_range(text, start, count));
    Series* out = cell_series(pieces);
    if (uint64_t(out->tail) + sizeof(Cell) <= out->size) {
        // Past the tail: no value marking may need lies there.
        series_cells_to_fill(out)[out->cell_count()] = piece;
        out->tail += sizeof(Cell);
    } else {
        GcRoot held(piece);
        *series_alloc_tail(series_node(pieces)) = *held;
    }
}

// The pieces of a text in bytes from `at` on, each ended by a byte find_stop finds (from, used: its index or
// -1); the delimiter is `size` bytes. The text's buffer is asked for again after each piece is made.
// Each piece goes to sink(text, header, start, count), which answers whether more are wanted.
template <typename FindStop, typename Sink>
void split_bytes(uint32_t text, uint32_t piece_header, int64_t at, uint32_t size, Sink& sink, FindStop find_stop) {
    for (;;) {
        Series* s = node_series(text);
        int64_t used = s->tail - s->head;
        int64_t found = at < used ? find_stop(s->head_ptr(), at, used) : -1;
        int64_t end = found >= 0 ? found : used;
        int64_t start = at < used ? at : used;
        if (!sink(text, piece_header, uint32_t(start), uint32_t(end - start))) return;
        if (found < 0) return;
        at = found + size;
    }
}

// The byte of a delimiter that is one ASCII character and no letter (a space, a comma), given as a char or a
// string of one; -1 for any other.
int plain_ascii_delimiter(const Cell* delimiter) {
    uint32_t c;
    if (cell_is(delimiter, TYPE_CHAR)) {
        c = cell_char(delimiter);
    } else if (cell_is(delimiter, TYPE_STRING) && string_length(delimiter) == 1) {
        c = string_char_at(delimiter, series_index(delimiter));
    } else {
        return -1;
    }
    return c < 0x80 && !((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? int(c) : -1;
}

// The pieces, as split's loop of find, copy/part and skip makes them, each handed to the sink as it is cut
// (see split_bytes): the delimiter's needle is made once. With pieces, their block is made here, at their
// count where a text in bytes is cut at one byte value (counted first), else at 8 cells, grown as they come.
template <typename Sink>
void split_with(const Cell* series_in, const Cell* delimiter_in, Cell* pieces, Sink sink) {
    GcRoot series(*series_in), delimiter(*delimiter_in), temp;
    auto make_pieces = [pieces](uint64_t count) {
        if (pieces) set_series(pieces, TYPE_BLOCK, series_alloc_cells(count));
    };
    uint32_t size = cell_is(delimiter.get(), TYPE_STRING) ? string_length(delimiter.get()) : 1;
    bool fold = type_in(FAMILY_ANY_STRING, cell_type(series.get()));  // find without /case
    // copy/part copies as series! copies: each piece is of the text's type.
    uint32_t piece_header = series->header & (HDR_TYPE_MASK | HDR_NEW_LINE);
    uint32_t text_node = series_node(series.get());
    int64_t from = series_index(series.get());
    Series* text = cell_series(series.get());
    if (int plain = plain_ascii_delimiter(delimiter.get());
        plain >= 0 && text->unit() == 1 && int64_t(text->used()) - from < 4096) {
        // The commonest split (`split line " "`): a short text in bytes cut at an ASCII byte that is no letter,
        // which alone ends a piece (case ignored too when no other byte folds to it, as scan finds it), each
        // found by memchr, without the needle.
        const uint32_t* folded = byte_fold_table();
        if (!fold || (folded[plain] == uint32_t(plain) && no_byte_folds_into_ascii(folded))) {
            // The block at its count: split's result is often garbage soon (the parts of one line), and a slot
            // with room past its pieces would make that garbage twice its size. The first delimiters are found
            // once, before anything is made, and the pieces cut at them; past those, counted sixteen bytes at a
            // time and found again as they come.
            if (pieces) {
                constexpr int FOUND = 32;
                int64_t ends[FOUND];
                int found = 0;
                const uint8_t* head = text->head_ptr();
                int64_t used = text->used(), at = from;
                while (found < FOUND && at < used) {
                    auto* hit = static_cast<const uint8_t*>(std::memchr(head + at, plain, size_t(used - at)));
                    if (!hit) break;
                    ends[found++] = hit - head;
                    at = hit - head + 1;
                }
                bool all = found < FOUND;
                make_pieces(1 + uint64_t(found) + (all ? 0 : count_byte(uint8_t(plain), head, at, used)));
                // The text's bytes stay where they are (nothing moves them), so the offsets hold while the
                // pieces are copied.
                int64_t start = std::min(from, used);
                for (int k = 0; k < found; k++) {
                    if (!sink(text_node, piece_header, uint32_t(start), uint32_t(ends[k] - start))) return;
                    start = ends[k] + 1;
                }
                if (all) {
                    sink(text_node, piece_header, uint32_t(start), uint32_t(used - start));
                    return;
                }
                from = start;
            }
            split_bytes(text_node, piece_header, from, 1, sink, [&](const uint8_t* head, int64_t at, int64_t used) {
                auto* hit = static_cast<const uint8_t*>(std::memchr(head + at, plain, size_t(used - at)));
                return hit ? int64_t(hit - head) : int64_t(-1);
            });
            return;
        }
    }
    Needle n = build_needle(series.get(), delimiter.get(), fold, temp.get());
    bool searches = size > 0 && !n.never && (n.bitset || !n.cps.empty());
    // A delimiter of one unit cut from a long text in bytes: the byte values that end a piece, tabled once (a
    // single such value is looked for by memchr). A short text is cut sooner than the table is made.
    bool stops[256] = {};
    int stop_count = 0, only_stop = 0;
    StopWords words;
    text = cell_series(series.get());  // the needle's making may have formed a value, and collected
    bool tabled = searches && (n.bitset || n.cps.size() == 1) && text->unit() == 1 &&
                  int64_t(text->used()) - from >= 4096;
    if (tabled) {
        const uint32_t* folded = byte_fold_table();
        for (uint32_t b = 0; b < 256; b++) {
            stops[b] = n.bitset ? bitset_has(n.bitset, b) : (fold ? folded[b] : b) == n.cps[0];
            if (!stops[b]) continue;
            stop_count++, only_stop = int(b);
            if (words.count < 4) words.add(uint8_t(b));
        }
        if (stop_count > 4) words.count = 0;  // more than a word's few stops: looked up byte by byte
        // The pieces are counted first, so that their block is made once at its size rather than regrown
        // (and copied) again and again as a long text's many pieces come.
        const uint8_t* head = text->head_ptr();
        int64_t used = pieces ? int64_t(text->used()) : from;  // nothing to count without a block
        uint64_t count = 1;
        switch (words.count) {
            case 2: count += count_stops<2>(words, stops, head, from, used); break;
            case 3: count += count_stops<3>(words, stops, head, from, used); break;
            case 4: count += count_stops<4>(words, stops, head, from, used); break;
            default:
                for (int64_t i = from; i < used; i++) count += stops[head[i]];
        }
        make_pieces(count);
    } else if (searches && !n.bitset && n.cps.size() == 1 && text->unit() == 1 && n.cps[0] < 0x80 &&
               !((n.cps[0] | 0x20) >= 'a' && (n.cps[0] | 0x20) <= 'z')) {
        // A short text cut at an ASCII code point that is no letter (a space, a comma): that byte alone ends a
        // piece, case ignored too when no other byte folds to it (as scan finds it), and memchr finds each.
        const uint32_t* folded = byte_fold_table();
        if (!fold || (folded[n.cps[0]] == n.cps[0] && no_byte_folds_into_ascii(folded))) {
            tabled = true;
            stop_count = 1, only_stop = int(n.cps[0]);
        }
        make_pieces(8);
    } else {
        make_pieces(8);
    }
    if (tabled) {
        if (stop_count == 1) {
            split_bytes(text_node, piece_header, from, size, sink, [&](const uint8_t* head, int64_t at, int64_t used) {
                auto* hit = static_cast<const uint8_t*>(std::memchr(head + at, only_stop, size_t(used - at)));
                return hit ? int64_t(hit - head) : int64_t(-1);
            });
        } else if (words.count == 2) {
            split_bytes(text_node, piece_header, from, size, sink, [&](const uint8_t* head, int64_t at, int64_t used) {
                return next_stop<2>(words, stops, head, at, used);
            });
        } else if (words.count == 3) {
            split_bytes(text_node, piece_header, from, size, sink, [&](const uint8_t* head, int64_t at, int64_t used) {
                return next_stop<3>(words, stops, head, at, used);
            });
        } else if (words.count == 4) {
            split_bytes(text_node, piece_header, from, size, sink, [&](const uint8_t* head, int64_t at, int64_t used) {
                return next_stop<4>(words, stops, head, at, used);
            });
        } else {
            split_bytes(text_node, piece_header, from, size, sink, [&](const uint8_t* head, int64_t at, int64_t used) {
                int64_t i = at;
                while (i < used && !stops[head[i]]) i++;
                return i < used ? i : int64_t(-1);
            });
        }
        return;
    }
    int64_t at = from;
    for (;;) {
        Series* s = cell_series(series.get());
        int64_t used = s->used();
        int64_t found = -1;
        if (at < used && searches) {
            Range r{at, used, 1, false, false, false};
            switch (s->unit()) {
                case 1: found = scan<1>(s->head_ptr(), r, n, fold); break;
                case 2: found = scan<2>(s->head_ptr(), r, n, fold); break;
                default: found = scan<4>(s->head_ptr(), r, n, fold); break;
            }
        }
        // copy/part from here to the delimiter (copy at the tail: an empty piece).
        int64_t end = found >= 0 ? found : used;
        int64_t start = at < used ? at : used;
        if (!sink(text_node, piece_header, uint32_t(start), uint32_t(end - start))) break;
        if (found < 0) break;
        at = found + size;
    }
}

}  // namespace

void string_split(const Cell* series, const Cell* delimiter, Cell* pieces) {
    split_with(series, delimiter, pieces, [pieces](uint32_t text, uint32_t header, uint32_t start, uint32_t count) {
        add_piece(text, header, start, count, pieces);
        return true;
    });
}

void string_split_each(const Cell* series_in, const Cell* delimiter_in, bool (*each)(void*, Cell*), void* context) {
    GcRoot delimiter(*delimiter_in), text;
    // The text from the head to the tail, copied once: what is done to the original meanwhile is not seen.
    Series* s = cell_series(series_in);
    uint32_t head = series_clamped_head(series_in), used = s->used();
    uint32_t copy = series_copy_range(series_node(series_in), head, used - head);
    set_piece(text.get(), series_in->header & (HDR_TYPE_MASK | HDR_NEW_LINE), copy);
    split_with(text.get(), delimiter.get(), nullptr, [&](uint32_t node, uint32_t header, uint32_t start, uint32_t count) {
        GcRoot piece;
        set_piece(piece.get(), header, series_copy_range(node, start, count));
        return each(context, piece.get());
    });
}

// --- small searches for other units

int32_t string_find_char(const Cell* str, uint32_t cp) {
    Series* s = cell_series(str);
    uint32_t unit = s->unit(), head = series_clamped_head(str), used = s->used();
    for (uint32_t i = head; i < used; i++) {
        if (string_get_char(s->head_ptr() + uint64_t(i) * unit, unit) == cp) return int32_t(i - head);
    }
    return -1;
}

bool string_find_char_skip(const Cell* str, uint32_t cp, uint32_t skip, bool case_sensitive) {
    Series* s = cell_series(str);
    uint32_t unit = s->unit(), used = s->used();
    if (skip == 0) skip = 1;
    if (!case_sensitive) cp = fold_cp(cp);
    for (uint64_t i = series_clamped_head(str); i < used; i += skip) {
        uint32_t c = string_get_char(s->head_ptr() + i * unit, unit);
        if ((case_sensitive ? c : fold_cp(c)) == cp) return true;
    }
    return false;
}

bool string_starts_with(const Cell* str, const char* bytes) {
    Series* s = cell_series(str);
    uint32_t unit = s->unit(), used = s->used();
    uint64_t i = series_clamped_head(str);
    for (; *bytes; bytes++, i++) {
        if (i >= used || string_get_char(s->head_ptr() + i * unit, unit) != uint8_t(*bytes)) return false;
    }
    return true;
}

bool string_match_at(const Cell* str, const Cell* value, bool strict) {
    uint32_t head = series_clamped_head(str);
    uint32_t used = cell_series(str)->used();
    CompareOp op = strict ? CMP_STRICT_EQUAL : CMP_EQUAL;
    switch (cell_type(value)) {
        case TYPE_CHAR: {
            if (head >= used) return false;
            uint32_t a = string_char_at(str, head), b = cell_char(value);
            return strict ? a == b : fold_cp(a) == fold_cp(b);
        }
        case TYPE_STRING:
        case TYPE_FILE:
        case TYPE_URL:
        case TYPE_EMAIL:
        case TYPE_REF: return string_compare_op(str, value, op, true) == 0;
        case TYPE_TAG: {
            if (!string_tag_delims(str, value)) return false;
            Cell inside = *str;
            inside.w1 = head + 1;
            return string_compare_op(&inside, value, op, true) == 0;
        }
        default: return false;
    }
}

bool string_head_in_bitset(const Cell* str, const Cell* bitset) {
    uint32_t head = series_clamped_head(str);
    if (head >= cell_series(str)->used()) return false;
    return bitset_has(bitset, string_char_at(str, head));
}

bool string_tag_delims(const Cell* str, const Cell* tag) {
    uint64_t head = series_clamped_head(str);
    uint64_t close = head + 1 + string_length(tag);
    if (close >= cell_series(str)->used()) return false;
    return string_char_at(str, uint32_t(head)) == '<' && string_char_at(str, uint32_t(close)) == '>';
}

// --- set operations

namespace {

using RecordKeys = std::unordered_set<uint32_t>;

// The key of the record at a unit index: its first code point (folded unless case_sensitive). The rest of
// a record follows its key, as the cells of a block record follow theirs.
uint32_t record_key(const Cell* str, uint32_t at, bool case_sensitive) {
    uint32_t c = string_char_at(str, at);
    return case_sensitive ? c : fold_cp(c);
}

RecordKeys records_of(const Cell* str, uint32_t size, bool case_sensitive) {
    RecordKeys keys;
    uint32_t used = cell_series(str)->used();
    for (uint32_t at = series_clamped_head(str); at < used; at += size) keys.insert(record_key(str, at, case_sensitive));
    return keys;
}

// Walks the records of str; keeps each one that passes the membership test (when `other` is given: found in it
// exactly when `want_found`) and is not yet kept, appending its original text to out.
void keep_records(const Cell* str, uint32_t size, bool case_sensitive, const RecordKeys* other, bool want_found,
                  RecordKeys& kept, std::vector<uint32_t>& out) {
    uint32_t used = cell_series(str)->used();
    for (uint32_t at = series_clamped_head(str); at < used; at += size) {
        uint32_t key = record_key(str, at, case_sensitive);
        if (other && (other->count(key) != 0) != want_found) continue;
        if (!kept.insert(key).second) continue;
        uint32_t n = used - at < size ? used - at : size;
        for (uint32_t i = 0; i < n; i++) out.push_back(string_char_at(str, at + i));
    }
}

}  // namespace

void string_set_op(Cell* result, const Cell* first, const Cell* second, bool case_sensitive, const Cell* skip, SetOp op) {
    uint32_t size = 1;
    if (skip) {
        if (!cell_is(skip, TYPE_INTEGER) || cell_int(skip) < 1) fire_bad_refinement("skip", skip);
        size = uint32_t(cell_int(skip));
    }
    GcRoot a(*first), b(second ? *second : *first);
    RecordKeys kept;
    std::vector<uint32_t> out;
    switch (op) {
        case SET_UNIQUE: keep_records(a.get(), size, case_sensitive, nullptr, false, kept, out); break;
        case SET_UNION:
            keep_records(a.get(), size, case_sensitive, nullptr, false, kept, out);
            keep_records(b.get(), size, case_sensitive, nullptr, false, kept, out);
            break;
        case SET_INTERSECT: {
            RecordKeys other = records_of(b.get(), size, case_sensitive);
            keep_records(a.get(), size, case_sensitive, &other, true, kept, out);
            break;
        }
        case SET_EXCLUDE: {
            RecordKeys other = records_of(b.get(), size, case_sensitive);
            keep_records(a.get(), size, case_sensitive, &other, false, kept, out);
            break;
        }
        case SET_DIFFERENCE: {
            RecordKeys in_b = records_of(b.get(), size, case_sensitive);
            RecordKeys in_a = records_of(a.get(), size, case_sensitive);
            keep_records(a.get(), size, case_sensitive, &in_b, false, kept, out);
            keep_records(b.get(), size, case_sensitive, &in_a, false, kept, out);
            break;
        }
    }
    GcRoot made;
    string_make(made.get(), uint32_t(out.size()));
    string_append_code_points(made.get(), out.data(), out.size());
    cell_set_type(made.get(), cell_type(a.get()));
    *result = *made;
}

}  // namespace zol
