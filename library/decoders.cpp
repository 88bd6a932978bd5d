// The scanning loops of load-json and load-csv as routines: text that the codecs' grammars (library/json.zol,
// library/csv.zol) read without a question is decoded here in one pass, into the very values the grammars
// make. Anything else (text that is not well formed, whose error the grammar reports with its position; a
// number or key of a rarer kind; nesting that Parse's stacks might not hold) is left to the grammar: the
// routine answers none, having made nothing anyone can see.
#include "library/decoders.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "interpreter/parse/parse.h"
#include "library/codecs.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/scan_number.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/routines.h"

namespace zol {

namespace {

// Thrown where the fast path stops: the grammar reads the text instead.
struct Unhandled {};

// The units of a text from its buffer's start, of 1, 2 or 4 bytes.
struct Units {
    const uint8_t* base;
    uint32_t unit;
    uint32_t end;
    uint32_t at(uint32_t i) const {
        if (i >= end) return 0xFFFFFFFF;  // past the tail: no character the scanners take
        switch (unit) {
            case 1: return base[i];
            case 2: return uint32_t(base[2 * i]) | uint32_t(base[2 * i + 1]) << 8;
            default: {
                uint32_t v;
                __builtin_memcpy(&v, base + 4 * uint64_t(i), 4);
                return v;
            }
        }
    }
};

// Read again after every allocation (each field of a CSV, each key of JSON): its count of units is a shift,
// not the division Series::used makes, as text has units of 1, 2 or 4 bytes (unit / 2 is the shift).
[[gnu::always_inline]] inline Units units_of(const Cell* text) {
    Series* s = cell_series(text);
    uint32_t unit = s->unit();
    ZOL_ASSERT(unit == 1 || unit == 2 || unit == 4);
    return Units{s->head_ptr(), unit, (s->tail - s->head) >> (unit >> 1)};
}

// Values gathered for the block or map being made, on a scratch block used as a stack: each level takes the
// cells above where it started and gives them back once it has made its value.
class Scratch {
public:
    Scratch() { set_series(block_.get(), TYPE_BLOCK, series_alloc_cells(64)); }
    uint32_t size() { return cell_series(block_.get())->cell_count(); }
    void push(const Cell* v) { *series_alloc_tail(series_node(block_.get())) = *v; }
    const Cell* at(uint32_t i) { return cell_series(block_.get())->cells() + i; }
    void cut(uint32_t n) {
        Series* s = cell_series(block_.get());
        series_changed(s);  // before the cells go: the collector's marking may still need them
        s->tail = s->head + n * uint32_t(sizeof(Cell));
    }
    // A new block of the cells from start on, then cut back to start.
    void make_block(uint32_t start, Cell* out) {
        uint32_t n = size() - start;
        if (n >= TAKEN_CELLS && start < n) return take_block(start, out);
        uint32_t node = series_alloc_cells(n);  // may collect: the scratch block is rooted
        Series* b = node_series(node);
        Cell* cells = series_cells_to_write(b);
        for (uint32_t i = 0; i < n; i++) cells[i] = *at(start + i);
        b->tail = b->head + n * uint32_t(sizeof(Cell));
        set_series(out, TYPE_BLOCK, node);
        cut(start);
    }

private:
    // From this many cells on, a block that holds most of the scratch takes the scratch's buffer.
    static constexpr uint32_t TAKEN_CELLS = 1024;
    GcRoot block_;

    // make_block for a large block: the scratch's buffer becomes the block, its cells from start moved down to
    // its head and its room past them given back, and the scratch goes on in a new buffer with the cells
    // below start. A large array (the records of a document) then is neither copied nor held twice.
    void take_block(uint32_t start, Cell* out) {
        uint32_t fresh = series_alloc_cells(std::max(start, 64u));  // may collect: the scratch block is rooted
        uint32_t node = series_node(block_.get());
        Series* f = node_series(fresh);
        Series* s = node_series(node);
        uint32_t n = s->cell_count() - start;
        // The new buffer is born marked while a collection marks: the cells it takes stay marked through the
        // old buffer's write barrier below.
        std::memcpy(series_cells_to_write(f), s->cells(), size_t(start) * sizeof(Cell));
        f->tail = f->head + start * uint32_t(sizeof(Cell));
        Cell* cells = series_cells_to_write(s);
        std::memmove(cells, cells + start, size_t(n) * sizeof(Cell));
        s->tail = s->head + n * uint32_t(sizeof(Cell));
        set_series(out, TYPE_BLOCK, node);
        set_series(block_.get(), TYPE_BLOCK, fresh);
        series_fit(node);
    }
};

// --- JSON

// Deeper nesting is left to the grammar, whose stacks hold some 550 levels of objects when no parse is
// running already.
constexpr int JSON_MAX_DEPTH = 256;
// Numbers of more characters are read by the grammar's other rules.
constexpr uint32_t JSON_MAX_NUMBER = 300;
// The lexer reads a longer key itself (word_make's plain names are shorter).
constexpr uint32_t JSON_MAX_KEY = 64;

class JsonDecoder {
public:
    explicit JsonDecoder(const Cell* input) : input_(*input), node_(series_node(input)) {
        text_ = units_of(input);
        pos_ = series_index(input);
    }

    // The document: a value with white space about it, and nothing else.
    void document(Cell* out) {
        skip_ws();
        value(out, 0);
        if (pos_ < text_.end) throw Unhandled{};
    }

private:
    GcRoot input_;
    uint32_t node_;
    Units text_;
    uint32_t pos_;
    Scratch scratch_;

    uint32_t ch() const { return text_.at(pos_); }
    void skip_ws() {
        for (uint32_t c = ch(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = ch()) pos_++;
    }
    static bool digit(uint32_t c) { return c - '0' < 10; }
    void expect(const char* word) {
        for (; *word; word++, pos_++) {
            if (ch() != uint32_t(uint8_t(*word))) throw Unhandled{};
        }
    }

    // A value and the white space after it.
    void value(Cell* out, int depth) {
        uint32_t c = ch();
        switch (c) {
            case '"': string(out); break;
            case '{': object(out, depth + 1); break;
            case '[': array(out, depth + 1); break;
            case 't':
                expect("true");
                *out = g_true_value;
                break;
            case 'f':
                expect("false");
                *out = g_false_value;
                break;
            case 'n':
                expect("null");
                *out = g_none_value;
                break;
            default:
                if (c != '-' && !digit(c)) throw Unhandled{};
                number(out);
                break;
        }
        skip_ws();
    }

    // A string: its characters copied as they stand, the escapes then resolved as unescape resolves them (a
    // surrogate escape is the grammar's to judge).
    void string(Cell* out) {
        uint32_t start = ++pos_;
        bool escaped = false;
        for (;;) {
            uint32_t c = ch();
            if (c == '"') break;
            if (c < 32 || c == 0xFFFFFFFF) throw Unhandled{};
            if (c == '\\') {
                escaped = true;
                uint32_t e = text_.at(++pos_);
                if (e == 'u') {
                    uint32_t cp = 0;
                    for (int i = 1; i <= 4; i++) {
                        uint32_t h = text_.at(pos_ + uint32_t(i));
                        uint32_t d = digit(h) ? h - '0' : (h | 0x20) - 'a' < 6 ? (h | 0x20) - 'a' + 10 : 16;
                        if (d > 15) throw Unhandled{};
                        cp = cp << 4 | d;
                    }
                    if (cp >= 0xD800 && cp <= 0xDFFF) throw Unhandled{};
                    pos_ += 4;
                } else if (e != '"' && e != 't' && e != '\\' && e != '/' && e != 'n' && e != 'r' && e != 'b' &&
                           e != 'f') {
                    throw Unhandled{};
                }
            }
            pos_++;
        }
        set_series(out, TYPE_STRING, series_copy_range(node_, start, pos_ - start));
        text_ = units_of(input_.get());  // the copy may have collected (the buffer stays where it is)
        pos_++;
        if (escaped) json_unescape_string(out);
    }

    // A number of the kinds the grammar converts itself: an integer of up to nine digits, or one with a
    // fraction or an exponent (a float!, read as to reads it).
    void number(Cell* out) {
        uint32_t start = pos_;
        bool negative = ch() == '-';
        if (negative) pos_++;
        uint32_t first = pos_;
        if (ch() == '0') {
            pos_++;
        } else {
            if (!digit(ch())) throw Unhandled{};
            while (digit(ch())) pos_++;
        }
        uint32_t digits = pos_ - first;
        bool fraction = false;
        if (ch() == '.') {
            pos_++;
            if (!digit(ch())) throw Unhandled{};
            while (digit(ch())) pos_++;
            fraction = true;
        }
        uint32_t e = ch();
        if (e == 'e' || e == 'E') {
            pos_++;
            if (ch() == '+' || ch() == '-') pos_++;
            if (!digit(ch())) throw Unhandled{};
            while (digit(ch())) pos_++;
            fraction = true;
        }
        if (!fraction) {
            if (digits > 9 || (digits > 1 && text_.at(first) == '0')) throw Unhandled{};
            int32_t v = 0;
            for (uint32_t i = first; i < pos_; i++) v = v * 10 + int32_t(text_.at(i) - '0');
            set_integer(out, negative ? -v : v);
            return;
        }
        if ((digits > 1 && text_.at(first) == '0') || pos_ - start > JSON_MAX_NUMBER) throw Unhandled{};
        int error;
        double d = scan_float(text_.base + uint64_t(start) * text_.unit, text_.unit, pos_ - start, &error);
        if (error != SCAN_OK) throw Unhandled{};
        set_float(out, d);
    }

    void array(Cell* out, int depth) {
        if (depth > JSON_MAX_DEPTH) throw Unhandled{};
        pos_++;
        skip_ws();
        uint32_t start = scratch_.size();
        if (ch() == ']') {
            pos_++;
        } else {
            GcRoot item;
            for (;;) {
                value(item.get(), depth);
                scratch_.push(item.get());
                if (ch() == ',') {
                    pos_++;
                    skip_ws();
                    continue;
                }
                if (ch() != ']') throw Unhandled{};
                pos_++;
                break;
            }
        }
        scratch_.make_block(start, out);
    }

    // An object: its keys words spelled as words are (a letter, then letters, digits, "_" and "-"), made a
    // map! as make map! makes one; keys that one map would merge are the grammar's to handle.
    void object(Cell* out, int depth) {
        if (depth > JSON_MAX_DEPTH) throw Unhandled{};
        pos_++;
        skip_ws();
        uint32_t start = scratch_.size();
        if (ch() == '}') {
            pos_++;
        } else {
            GcRoot item;
            for (;;) {
                skip_ws();
                key(item.get());
                scratch_.push(item.get());
                skip_ws();
                if (ch() != ':') throw Unhandled{};
                pos_++;
                skip_ws();
                value(item.get(), depth);
                scratch_.push(item.get());
                if (ch() == ',') {
                    pos_++;
                    continue;
                }
                if (ch() != '}') throw Unhandled{};
                pos_++;
                break;
            }
        }
        uint32_t n = scratch_.size() - start;
        map_make_at(out, scratch_.at(start), n, false);  // reads the pairs in place: nothing grows the scratch
        if (2 * map_count(out) < n) throw Unhandled{};
        scratch_.cut(start);
    }

    void key(Cell* out) {
        if (ch() != '"') throw Unhandled{};
        uint32_t start = ++pos_;
        auto letter = [](uint32_t c) { return (c | 0x20) - 'a' < 26; };
        if (!letter(ch())) throw Unhandled{};
        uint8_t name[JSON_MAX_KEY];
        uint32_t n = 0;
        for (uint32_t c = ch(); c != '"'; c = ch()) {
            if (n == JSON_MAX_KEY || !(letter(c) || digit(c) || c == '_' || c == '-')) throw Unhandled{};
            name[n++] = uint8_t(c);
            pos_++;
        }
        (void)start;
        pos_++;
        *out = word_of_spelling(name, n);
        text_ = units_of(input_.get());
    }
};

// json-decode input: a block of the one value the text decodes to, or none when the grammar is to read it.
void json_decode(const Cell*) {
    if (parse_running()) {
        set_none(arg(0));  // the grammar's stacks are in use: how deep it may nest is its own to tell
        return;
    }
    GcRoot value, result;
    try {
        JsonDecoder(arg(0)).document(value.get());
    } catch (const Unhandled&) {
        set_none(arg(0));
        return;
    }
    set_series(result.get(), TYPE_BLOCK, series_alloc_cells(1));
    *block_alloc_tail(result.get()) = *value;
    *arg(0) = *result;
}

// --- CSV

// Where an unquoted field of text in bytes ends: the first delimiter, CR or LF from pos, or end. A word of
// eight bytes is held against the three at once: a byte equal to one of them leaves its high bit in the
// word's test, and the lowest such byte is exact (a false alarm can only follow a true one). A delimiter
// past a byte's range stands in as LF: no byte equals it.
uint32_t field_end(const uint8_t* bytes, uint32_t pos, uint32_t end, uint32_t delimiter) {
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    uint64_t d = (delimiter < 256 ? delimiter : '\n') * ONES, cr = '\r' * ONES, lf = '\n' * ONES;
    auto zero_bytes = [](uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    for (; pos + 8 <= end; pos += 8) {
        uint64_t w;
        std::memcpy(&w, bytes + pos, 8);
        uint64_t hits = zero_bytes(w ^ d) | zero_bytes(w ^ cr) | zero_bytes(w ^ lf);
        if (hits) return pos + uint32_t(std::countr_zero(hits)) / 8;
    }
    for (; pos < end; pos++) {
        uint32_t b = bytes[pos];
        if (b == delimiter || b == '\r' || b == '\n') break;
    }
    return pos;
}

// csv-rows data delimiter quote ignore-empty strict: the rows of load-csv without refinements, each a block
// of strings, when every line is a run of fields (a quoted one closed right before a delimiter or the line's
// end), no line is blank and, with strict, all lines have as many fields. None otherwise: the grammar reads
// the data (a line of another length gives its error value, blank and malformed lines their own handling).
void csv_rows(const Cell*) {
    GcRoot data(*arg(0)), rows, row, field;
    uint32_t delimiter, quote = cell_char(arg(2));
    const Cell* d = arg(1);
    if (cell_is(d, TYPE_CHAR)) {
        delimiter = cell_char(d);
    } else if (cell_is(d, TYPE_STRING) && string_length(d) == 1) {
        delimiter = string_char_at(d, series_index(d));
    } else {
        set_none(arg(0));
        return;
    }
    // The settings are the user's: a value other than a logic! or none! is the grammar's to take as it does.
    auto setting = [](const Cell* c) { return cell_is(c, TYPE_LOGIC) || cell_is(c, TYPE_NONE); };
    if (!setting(arg(3)) || !setting(arg(4))) {
        set_none(arg(0));
        return;
    }
    bool ignore_empty = cell_true(arg(3)), strict = cell_true(arg(4));
    if (delimiter == quote || delimiter == '\r' || delimiter == '\n' || quote == '\r' || quote == '\n') {
        set_none(arg(0));
        return;
    }
    uint32_t node = series_node(data.get());
    Units text = units_of(data.get());
    uint32_t pos = series_index(data.get());
    // The rows block is made once at the count of line breaks (an upper bound when quoted fields hold some),
    // fitted at the end. Past a million the count stops: text of quoted line breaks alone would otherwise ask
    // for a block many times its size, and more rows than that grow the block as appends do.
    constexpr uint32_t MOST_LINES = 1u << 20;
    uint32_t lines = 1;
    if (text.unit == 1) {
        for (const uint8_t *at = text.base + pos, *end = text.base + text.end;
             lines < MOST_LINES && (at = static_cast<const uint8_t*>(std::memchr(at, '\n', size_t(end - at)))); at++) {
            lines++;
        }
    }
    block_make_at(rows.get(), lines);
    text = units_of(data.get());  // the block may have collected (the buffer stays where it is)
    uint32_t longest = 0;
    auto unhandled = [&] { set_none(arg(0)); };
    while (pos < text.end) {
        uint32_t c = text.at(pos);
        if (c == '\r' || c == '\n') return unhandled();  // a blank line
        // Each row's block is made before its fields, at the length of the rows so far, and the fields go
        // straight into it: only a row longer than the ones before grows its block.
        set_series(row.get(), TYPE_BLOCK, series_alloc_cells(longest ? longest : 8));
        text = units_of(data.get());
        for (;;) {
            uint32_t start = pos;
            c = text.at(pos);
            if (c == quote) {
                // Quoted: its doubled quotes stand for one; the delimiter or the line's end must follow it.
                bool doubled = false;
                for (pos++;; pos++) {
                    c = text.at(pos);
                    if (c == 0xFFFFFFFF) return unhandled();
                    if (c != quote) continue;
                    if (text.at(pos + 1) != quote) break;
                    doubled = true;
                    pos++;
                }
                uint32_t after = text.at(pos + 1);
                if (after != delimiter && after != '\r' && after != '\n' && after != 0xFFFFFFFF) return unhandled();
                set_series(field.get(), TYPE_STRING, series_copy_range(node, start + 1, pos - start - 1));
                if (doubled) {
                    // The second of each pair of quotes goes: the field's units moved down over them in place.
                    Series* fs = cell_series(field.get());
                    uint32_t unit = fs->unit(), n = fs->used(), write = 0;
                    uint8_t* units = series_units_to_write(fs);
                    Units in{units, unit, n};
                    for (uint32_t read = 0; read < n; read++, write++) {
                        if (in.at(read) == quote) read++;
                        std::memmove(units + uint64_t(write) * unit, units + uint64_t(read) * unit, unit);
                    }
                    fs->tail = fs->head + write * unit;
                }
                pos++;
            } else if (text.unit == 1) {
                // Text in bytes, the commonest, read in place up to the field's end (nothing allocates here),
                // eight bytes at a time while eight remain, then a byte at a time.
                pos = field_end(text.base, pos, text.end, delimiter);
                set_series(field.get(), TYPE_STRING, series_copy_range(node, start, pos - start));
            } else {
                while (c != delimiter && c != '\r' && c != '\n' && c != 0xFFFFFFFF) c = text.at(++pos);
                set_series(field.get(), TYPE_STRING, series_copy_range(node, start, pos - start));
            }
            *block_alloc_tail(row.get()) = *field;
            text = units_of(data.get());  // the copies may have collected (the buffer stays where it is)
            if (text.at(pos) != delimiter) break;
            pos++;
        }
        // The line's end: CR LF, LF or CR, or the end of the data.
        c = text.at(pos);
        if (c == '\r') {
            pos++;
            if (text.at(pos) == '\n') pos++;
        } else if (c == '\n') {
            pos++;
        }
        Series* rs = cell_series(row.get());
        uint32_t count = rs->cell_count();
        if (ignore_empty && count > 0 && string_length(rs->cells() + count - 1) == 0) {
            series_changed(rs);
            rs->tail -= uint32_t(sizeof(Cell));
            count--;
        }
        if (longest == 0) longest = count;
        if (strict && longest != count) return unhandled();
        if (count > longest) longest = count;
        // A row shorter than its block (the first, a ragged one) keeps no room past its fields.
        if (count < (rs->size - rs->head) / sizeof(Cell)) series_fit(series_node(row.get()));
        *block_alloc_tail(rows.get()) = *row;
    }
    series_fit(series_node(rows.get()));  // made for every line break: no room is kept past the rows
    *arg(0) = *rows;
}

const RoutineRow kRoutines[] = {
    {"json-decode", json_decode, 1},
    {"csv-rows", csv_rows, 5},
};

}  // namespace

void decoder_routines_init() {
    routines_register(kRoutines);
}

}  // namespace zol
