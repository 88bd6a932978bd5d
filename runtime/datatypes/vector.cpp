// vector! values: reading and writing packed elements, making vectors from specs, form and mold, comparison,
// element-wise arithmetic, append, insert and change, and the find, select and sort that string! hands over.
#include "vector.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "block.h"
#include "integer.h"
#include "registry.h"
#include "series.h"
#include "string.h"
#include "symbol.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "runtime/stack.h"
#include "runtime/values/language.h"
#include "runtime/dtoa.h"
#include "runtime/values/mold.h"
#include "runtime/values/ownership.h"
#include "runtime/values/predefined.h"

namespace zol {

namespace {

using Bytes = std::vector<uint8_t>;

// An integral element type (char! or integer!) is stored as a 1, 2 or 4 byte integer; float! and
// percent! elements are stored as 4 or 8 byte floats, and every branch below chooses its reader
// and writer by this test.
inline bool integral(uint32_t type) { return type == TYPE_CHAR || type == TYPE_INTEGER; }
// The scalar kinds a vector can hold. Make uses it to check the first listed value, and find uses
// it to decide whether a searched value can match anything at all.
inline bool number_value(const Cell* v) {
    uint32_t t = cell_type(v);
    return t == TYPE_INTEGER || t == TYPE_CHAR || t == TYPE_FLOAT || t == TYPE_PERCENT;
}
// The element size a type takes when its spec gives none: 32 bits for char! and integer!, 64 for the others.
inline uint32_t default_size(uint32_t type) { return integral(type) ? 4 : 8; }

// A char! element reads back as a character: 8 and 16 bits always do (read unsigned), 32 bits only up to
// U+10FFFF, so a number past that (or below 0) cannot be stored in one.
constexpr int64_t MAX_CODE_POINT = 0x10FFFF;
// Only a 32-bit char! element is checked. For example, size 4 with v = 0x110000 or v = -1 gives
// true, while sizes 1 and 2 never do, because their unsigned reads cannot exceed the limit.
inline bool holds_no_char(TypeId type, uint32_t size, int64_t v) {
    return type == TYPE_CHAR && size == 4 && (v < 0 || v > MAX_CODE_POINT);
}

// Any size other than 1 or 2 is read as 4 bytes, in host byte order through memcpy, so the pointer
// needs no alignment. The sign flag picks sign or zero extension: byte 0xFF reads as -1 signed and
// 255 unsigned.
int64_t read_int(const uint8_t* p, uint32_t size, bool sign) {
    switch (size) {
        case 1: return sign ? int64_t(int8_t(*p)) : int64_t(*p);
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return sign ? int64_t(int16_t(v)) : int64_t(v);
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return sign ? int64_t(int32_t(v)) : int64_t(v);
        }
    }
}

// Only the low bits of v are kept: it is cut to 32 bits, then to the element size. For example,
// 300 (0x12C) stored in one byte becomes 0x2C, which reads back as 44.
void write_int(uint8_t* p, uint32_t size, int64_t v) {
    uint32_t low = uint32_t(v);
    switch (size) {
        case 1: *p = uint8_t(low); break;
        case 2: {
            uint16_t h = uint16_t(low);
            std::memcpy(p, &h, 2);
            break;
        }
        default: std::memcpy(p, &low, 4); break;
    }
}

// A 4-byte element is a float widened to double; any other size is read as an 8-byte double.
double read_float(const uint8_t* p, uint32_t size) {
    if (size == 4) {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// A 4-byte element stores the double rounded to float, so reading it back may not give the written
// value; an 8-byte element keeps it exactly.
void write_float(uint8_t* p, uint32_t size, double d) {
    if (size == 4) {
        float f = float(d);
        std::memcpy(p, &f, 4);
    } else {
        std::memcpy(p, &d, 8);
    }
}

// An element as a number, for comparison and arithmetic.
double element_number(const uint8_t* p, uint32_t size, uint32_t type) {
    // Integer! elements are read signed and char! elements unsigned, so an 8-bit char! element
    // holding 0xFF gives 255.0 while an 8-bit integer! one gives -1.0.
    return integral(type) ? double(read_int(p, size, type == TYPE_INTEGER)) : read_float(p, size);
}

// Callers have already passed the value through number_value, so the default branch only sees
// float! or percent!, whose payload is read as a float.
double value_number(const Cell* v) {
    switch (cell_type(v)) {
        case TYPE_INTEGER: return cell_int(v);
        case TYPE_CHAR: return cell_char(v);
        default: return cell_float(v);
    }
}

// The position is counted from the buffer's head, not from the cell's index, and is not checked
// against the tail; every caller passes a clamped or in-range position. The offset is computed in
// 64 bits.
inline uint8_t* element_at(const Cell* v, uint32_t position) {
    Series* s = cell_series(v);
    return s->head_ptr() + uint64_t(position) * s->unit();
}

// Raises bad-make-arg naming vector! and the offending spec; it never returns, so make's branches
// can call it without a following break.
[[noreturn]] void bad_make(const Cell* spec) {
    Cell type;
    set_datatype(&type, TYPE_VECTOR);
    fire(ERR_SCRIPT_BAD_MAKE_ARG, &type, spec);
}

// The bytes of values converted for the vector's elements, checked before anything is changed.
Bytes encode(const Cell* values, uint32_t count, uint32_t size, TypeId type, bool strict) {
    // The bytes live in a separate buffer, so any raise happens before the target vector is
    // touched. With strict set, each value's type must equal the element type exactly (make's
    // value lists); otherwise vector_set_value's own conversions apply, such as an integer! into a
    // float! vector.
    Bytes bytes(uint64_t(count) * size);
    for (uint32_t i = 0; i < count; i++) {
        const Cell* value = values + i;
        if (strict && cell_type(value) != type) fire(ERR_SCRIPT_INVALID_ARG, value);
        vector_set_value(bytes.data() + uint64_t(i) * size, value, size, type);
    }
    return bytes;
}

// Opens a gap of `elements` elements at a position (clamped to the tail), growing the buffer to what is
// needed or to twice its size, whichever is more. Allocates; returns the buffer.
Series* open_elements(uint32_t node, uint32_t at, uint64_t elements) {
    Series* s = node_series(node);
    uint32_t unit = s->unit();
    // Both figures are in bytes: the bytes now in use plus the bytes the gap needs.
    uint64_t needed = uint64_t(s->tail - s->head) + elements * unit;
    // The count is tested on its own as well as inside the byte total, before either is used to
    // size the buffer.
    if (elements > MAX_BUFFER_SIZE || needed > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    // The buffer grows only when the gap no longer fits after the head. For example, with 40 bytes
    // used, head 0 and size 48, adding four 4-byte elements needs 56 bytes, so the buffer grows to
    // max(56, 96) = 96.
    if (s->head + needed > s->size) {
        uint64_t size = std::max<uint64_t>(needed, 2 * uint64_t(s->size - s->head));
        s = series_expand(node, std::min<uint64_t>(size, MAX_BUFFER_SIZE));
    }
    // From here on, positions are in elements; at is clamped so an append past the tail lands
    // exactly at the tail.
    uint32_t used = s->used();
    if (at > used) at = used;
    // Watchers are told about a gap only when existing elements move, never for a pure append at
    // the tail.
    if (at < used && g_series_watches) [[unlikely]] series_watch_gap(node, at, uint32_t(elements));
    uint8_t* p = s->head_ptr() + uint64_t(at) * unit;
    // memmove, because the source and destination overlap; the elements from at onward shift up by
    // the gap. The gap's bytes are left as they were, and every caller fills them.
    std::memmove(p + elements * unit, p, uint64_t(used - at) * unit);
    // The tail is in bytes, so it advances by the gap's byte length.
    s->tail += uint32_t(elements * unit);
    return s;
}

// An index past the tail (left after the series shrank) is written back into w1 as the tail, so
// later index arithmetic stays inside the buffer. The clamped index is returned.
uint32_t clamp_head(Cell* v) {
    uint32_t used = cell_series(v)->used();
    if (series_index(v) > used) v->w1 = used;
    return series_index(v);
}

// --- make

TypeId type_named(const Cell* word) {
    // Words are matched after symbol_resolve on both sides. Any word other than the four type
    // names gives NO_TYPE, which make turns into bad-make-arg.
    uint32_t s = symbol_resolve(word_symbol(word));
    if (s == symbol_resolve(g_sym[SYM_INTEGER_T])) return TYPE_INTEGER;
    if (s == symbol_resolve(g_sym[SYM_CHAR_T])) return TYPE_CHAR;
    if (s == symbol_resolve(g_sym[SYM_FLOAT_T])) return TYPE_FLOAT;
    if (s == symbol_resolve(g_sym[SYM_PERCENT_T])) return TYPE_PERCENT;
    return NO_TYPE;
}

// A length given as a number; a negative one raises out-of-range, as bitset! and map! sizes do.
int64_t count_of(const Cell* number) {
    // A float count is truncated, so 2.9 gives 2. NaN fails both tests and gives 0. A count past
    // the limit becomes the limit plus one, so make_filled's size check raises no-memory rather
    // than the count wrapping.
    if (cell_is(number, TYPE_INTEGER)) {
        if (cell_int(number) < 0) fire(ERR_SCRIPT_OUT_OF_RANGE, number);
        return cell_int(number);
    }
    double d = cell_float(number);
    if (d < 0) fire(ERR_SCRIPT_OUT_OF_RANGE, number);
    return !(d > 0) ? 0 : d > double(MAX_BUFFER_SIZE) ? int64_t(MAX_BUFFER_SIZE) + 1 : int64_t(d);
}

// A vector of `length` elements: the values (each of the type itself) then zeros.
void make_filled(Cell* out, TypeId type, uint32_t size, int64_t length, const Cell* values, uint32_t count) {
    // The vector has as many elements as the larger of length and the number of values. For
    // example, length 5 with [1 2] gives 1 2 0 0 0, and length 2 with [1 2 3] gives all three
    // values.
    if (length < 0) length = 0;
    uint64_t total = std::max<uint64_t>(uint64_t(length), count);
    // Checked before the values are encoded or anything is allocated.
    if (total * size > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    // Encoding comes before allocation, so a wrongly typed value raises with no vector made.
    Bytes bytes = encode(values, count, size, type, true);
    GcRoot made;
    vector_make_at(made.get(), total, type, size);
    Series* s = cell_series(made.get());
    // The whole region is zeroed, then the encoded values are copied over its start; the tail is
    // set in bytes afterwards.
    std::memset(s->head_ptr(), 0, total * size);
    if (!bytes.empty()) std::memcpy(s->head_ptr(), bytes.data(), bytes.size());
    s->tail = s->head + uint32_t(total * size);
    *out = *made;
}

// An integer! or float! spec makes that many zeroed 32-bit integer! elements; for example, make
// vector! 3 gives 0 0 0. A block spec either lists the values themselves or starts with a type
// word. Any other spec raises not-done. The result is written into proto, which is returned.
const Cell* vector_make(Cell* proto, Cell* spec, TypeId) {
    // The spec is rooted because the allocations below can run the collector while its cells are
    // still being read.
    GcRoot result, keep(*spec);
    switch (cell_type(spec)) {
        case TYPE_INTEGER:
        case TYPE_FLOAT: make_filled(result.get(), TYPE_INTEGER, 4, count_of(spec), nullptr, 0); break;
        case TYPE_BLOCK: {
            // The block is read from its clamped head, and an empty block gives an empty 32-bit
            // integer! vector.
            uint32_t head = series_clamped_head(spec);
            uint32_t n = series_buffer_length(spec) - head;
            const Cell* cells = cell_series(spec)->cells() + head;
            if (n == 0) {
                make_filled(result.get(), TYPE_INTEGER, 4, 0, nullptr, 0);
                break;
            }
            // With the values listed directly, encoding is strict. For example, [1 2.0] makes an
            // integer! vector and then raises invalid-arg at 2.0.
            if (!cell_is(cells, TYPE_WORD)) {
                // The values themselves: the first one's datatype is the element type.
                TypeId type = cell_type(cells);
                if (!number_value(cells)) fire_with_type(ERR_SCRIPT_INVALID_TYPE, type);
                make_filled(result.get(), type, default_size(type), 0, cells, n);
                break;
            }
            // A type word needs at least one item after it, so [integer!] alone is refused.
            if (n < 2) bad_make(spec);
            TypeId type = type_named(cells);
            if (type == NO_TYPE) bad_make(spec);
            uint32_t at = 1, size;
            // Accepted bit counts are 8, 16 or 32 for char! and integer!, and 32 or 64 for float!.
            // Percent! accepts any integer here and always uses 8 bytes. For example, [char! 16]
            // gives 2-byte elements.
            if (cell_is(cells + 1, TYPE_INTEGER)) {
                int32_t bits = cell_int(cells + 1);
                bool fits = type == TYPE_PERCENT || (integral(type) ? bits == 8 || bits == 16 || bits == 32 : bits == 32 || bits == 64);
                if (!fits) bad_make(spec);
                size = type == TYPE_PERCENT ? 8 : uint32_t(bits) / 8;
                at = 2;
            } else if (type == TYPE_PERCENT) {
                size = 8;
            } else {
                fire(ERR_SCRIPT_INVALID_SPEC_FIELD, spec);
            }
            int64_t length = 0;
            // After the type and bits come an optional length, then an optional block of values,
            // in that order; for example, [float! 64 [1.5 2.5]] has no length. Any item left over
            // raises invalid-spec-field.
            if (at < n && cell_is(cells + at, TYPE_INTEGER)) length = count_of(cells + at++);
            const Cell* values = nullptr;
            uint32_t count = 0;
            if (at < n && cell_is(cells + at, TYPE_BLOCK)) {
                const Cell* list = cells + at++;
                values = cell_series(list)->cells() + series_clamped_head(list);
                count = series_buffer_length(list) - series_clamped_head(list);
            }
            if (at < n) fire(ERR_SCRIPT_INVALID_SPEC_FIELD, spec);
            make_filled(result.get(), type, size, length, values, count);
            break;
        }
        default: fire(ERR_INTERNAL_NOT_DONE);
    }
    *proto = *result;
    return proto;
}

// --- form and mold

// form's text of a number element is short; mold's has the fewest digits that read back as the element.
void element_text(std::string& out, const uint8_t* p, uint32_t size, TypeId type, bool mold) {
    // Integer! elements of any size are read signed and written as int32 decimals. Form's percent
    // text multiplies by 100 before formatting, while mold's goes through dtoa and appends the
    // sign.
    switch (type) {
        case TYPE_INTEGER: out += integer_to_decimal(int32_t(read_int(p, size, true))); break;
        case TYPE_FLOAT:
            if (mold) {
                out += size == 4 ? dtoa_form_float32(float(read_float(p, size)), true) : dtoa_form_float(read_float(p, size), 0, true);
            } else {
                out += float_to_text(read_float(p, size), size == 4 ? FLOAT_TEXT_FLOAT32 : FLOAT_TEXT_FLOAT);
            }
            break;
        case TYPE_PERCENT:
            if (mold) {
                out += size == 4 ? dtoa_form_float32(float(read_float(p, size)), false, 2) : dtoa_form_float(read_float(p, size), 0, false, 2);
                out += '%';
            } else {
                out += float_to_text(read_float(p, size) * 100, size == 4 ? FLOAT_TEXT_PERCENT32 : FLOAT_TEXT_PERCENT);
            }
            break;
        default: break;  // char!: written by the caller
    }
}

// Writes elements from the clamped head to the tail, separated by single spaces. The budget is
// lowered by the characters written, and the function returns what remains. The vector is rooted
// because appending to out allocates.
int write_elements(const Cell* v, Cell* out, const MoldArgs& args, int budget, bool mold) {
    GcRoot keep(*v);
    TypeId type = vector_type(v);
    uint32_t size = vector_element_size(v);
    uint32_t head = series_clamped_head(v), used = series_buffer_length(v);
    std::string text;
    for (uint32_t i = head; i < used; i++) {
        // The budget is tested only before each element, so the last element written with /part
        // may run past it. The space before an element counts as one.
        if (args.part && budget <= 0) break;
        if (i > head) {
            string_append_ascii(out, " ");
            budget--;
        }
        const uint8_t* p = element_at(keep.get(), i);
        if (type == TYPE_CHAR) {
            // Char! elements of every size are read unsigned.
            uint32_t cp = uint32_t(read_int(p, size, false));
            // A char! element molds as a char! value does, escapes and all, so the text loads back.
            if (mold) {
                string_append_ascii(out, "#\"");
                string_mold_char(out, cp, args.all);
                string_append_ascii(out, "\"");
                // Four covers the three delimiter characters plus at least one for the character
                // itself.
                budget -= 4;
            } else {
                string_append_code_points(out, &cp, 1);
                budget--;
            }
            continue;
        }
        text.clear();
        element_text(text, p, size, type, mold);
        string_append_ascii(out, text.data(), text.size());
        budget -= int(text.size());
    }
    return budget;
}

// Form writes the elements only, with no brackets and no type.
int vector_form(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    return write_elements(value, out, args, budget, false);
}

// For example, a 32-bit integer! vector of 1 2 3 molds as make vector! [1 2 3], while a 16-bit one
// adds the type, bits and inner brackets around the values. Each budget step subtracts exactly the
// length of the text it appended; "make vector! [" is 14 characters.
int vector_mold(const Cell* value, Cell* out, const MoldArgs& args, int budget) {
    TypeId type = vector_type(value);
    uint32_t size = vector_element_size(value);
    // Without its type and size the text makes a vector of the first element's type, or an integer! one when
    // no element follows the head: another type with none to show it writes them, or it would not load back.
    bool plain = series_buffer_length(value) > 0 && size == default_size(type) &&
                 (type == TYPE_INTEGER || vector_length(value) > 0);
    // With /only, the outer make wrapper is left off and just the bracketed content is written.
    if (!args.only) {
        string_append_ascii(out, "make vector! [");
        budget -= 14;
    }
    if (!plain) {
        const TypeNameRow& row = g_types.row(type);
        std::string head = std::string(row.name, row.length + 1) + " " + std::to_string(size * 8) + " [";
        string_append_ascii(out, head.data(), head.size());
        budget -= int(head.size());
    }
    budget = write_elements(value, out, args, budget, true);
    // The inner bracket is closed with /only too: it was opened here.
    if (!plain) {
        string_append_ascii(out, "]");
        budget--;
    }
    if (!args.only) {
        string_append_ascii(out, "]");
        budget--;
    }
    return budget;
}

// --- compare

int vector_compare(const Cell* value, const Cell* other, CompareOp op) {
    // A non-vector is incomparable, and two vectors of different element types raise. Element
    // sizes may differ: an 8-bit and a 32-bit integer! vector are compared value by value.
    if (!cell_is(other, TYPE_VECTOR)) return COMPARE_INCOMPARABLE;
    if (vector_type(value) != vector_type(other)) fire(ERR_SCRIPT_NOT_SAME_TYPE);
    // Sameness means the same buffer at the same index. CMP_SAME asks only that, answering 0 or
    // -1.
    bool same = series_node(value) == series_node(other) && series_index(value) == series_index(other);
    if (op == CMP_SAME) return same ? 0 : -1;
    if (same && series_equality_op(op)) return 0;
    uint32_t la = vector_length(value), lb = vector_length(other);
    if (la == 0 && lb == 0) return 0;
    // For equality, vectors of different lengths are unequal without reading any element.
    if (la != lb && series_equality_op(op)) return 1;
    uint32_t sa = vector_element_size(value), sb = vector_element_size(other);
    uint32_t ha = series_clamped_head(value), hb = series_clamped_head(other);
    TypeId type = vector_type(value);
    for (uint32_t i = 0; i < std::min(la, lb); i++) {
        double x = element_number(element_at(value, ha + i), sa, type);
        double y = element_number(element_at(other, hb + i), sb, type);
        // Elements are compared as doubles, and the first difference decides: [1 2] against [1 3]
        // gives -1. A NaN on either side counts as greater. When every shared element is equal,
        // the shorter vector comes first: [1 2] against [1 2 0] gives -1.
        if (x != y) return x < y ? -1 : 1;
    }
    return la < lb ? -1 : la > lb ? 1 : 0;
}

// --- arithmetic

int64_t integer_op(int64_t a, int64_t b, ArithOp op) {
    // Operands are int32 values, so sums, differences and products fit in int64; the caller cuts
    // the result back to 32 bits. Any operation not listed is xor.
    switch (op) {
        case ARITH_ADD: return a + b;
        case ARITH_SUBTRACT: return a - b;
        case ARITH_MULTIPLY: return a * b;
        case ARITH_DIVIDE:
            if (b == 0) fire(ERR_MATH_ZERO_DIVIDE);
            // In int64, INT32_MIN / -1 is 2147483648, which the cut back to 32 bits would turn
            // into INT32_MIN.
            if (a == INT32_MIN && b == -1) fire(ERR_MATH_OVERFLOW);  // as integer! raises it; only sums wrap
            return a / b;
        case ARITH_REMAINDER:
            if (b == 0) fire(ERR_MATH_ZERO_DIVIDE);
            if (a == INT32_MIN && b == -1) fire(ERR_MATH_OVERFLOW);
            return a % b;
        case ARITH_OR: return a | b;
        case ARITH_AND: return a & b;
        default: return a ^ b;
    }
}

// One element's operation, the result stored in the element's own size (integers wrap).
void apply(uint8_t* target, uint32_t tsize, double x_float, int64_t x_int, double y_float, int64_t y_int, TypeId type,
           ArithOp op) {
    if (integral(type)) {
        // The result is cut to 32 signed bits, checked against char! range for 32-bit char!
        // elements, and then cut again to the element size. For example, 100 + 100 in an 8-bit
        // integer! vector gives 200, stored as 0xC8, which reads back as -56.
        int64_t result = int32_t(uint32_t(integer_op(x_int, y_int, op)));
        if (holds_no_char(type, tsize, result)) fire(ERR_MATH_OVERFLOW);  // as char! arithmetic raises it
        write_int(target, tsize, result);
    } else {
        write_float(target, tsize, float_op(x_float, y_float, op));
    }
}

// Makes a new vector, leaving both operands untouched. It takes the shorter length and the larger
// element size: a 3-element 8-bit vector plus a 2-element 32-bit one gives two 32-bit elements.
// The result replaces the call's result on the stack.
void vector_with_vector(ArithOp op) {
    Cell* a = g_args.base;
    const Cell* b = a + 1;
    TypeId type = vector_type(a);
    if (vector_type(b) != type) fire(ERR_SCRIPT_NOT_SAME_TYPE);
    uint32_t sa = vector_element_size(a), sb = vector_element_size(b);
    uint32_t size = std::max(sa, sb);
    uint32_t n = std::min(vector_length(a), vector_length(b));
    GcRoot result;
    vector_make_at(result.get(), n, type, size);
    uint32_t ha = series_clamped_head(a), hb = series_clamped_head(b);
    bool sign = type == TYPE_INTEGER;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* pa = element_at(a, ha + i);
        const uint8_t* pb = element_at(b, hb + i);
        // Each operand is read at its own element size; only the pair of readers matching the
        // element type is used, and the other pair stays 0.
        int64_t xi = integral(type) ? read_int(pa, sa, sign) : 0, yi = integral(type) ? read_int(pb, sb, sign) : 0;
        double xf = integral(type) ? 0 : read_float(pa, sa), yf = integral(type) ? 0 : read_float(pb, sb);
        apply(cell_series(result.get())->head_ptr() + uint64_t(i) * size, size, xf, xi, yf, yi, type, op);
    }
    Series* s = cell_series(result.get());
    // The tail is set once, after all the elements are written; vector_make_at has already checked
    // that n * size fits.
    s->tail = s->head + n * size;
    stack_set_only_result(result.get());
}

// With a vector as the second argument a new vector is made; with a scalar the first vector is
// changed in place and is itself the result.
void vector_math(ArithOp op) {
    Cell* a = g_args.base;
    if (cell_is(a + 1, TYPE_VECTOR)) return vector_with_vector(op);
    vector_scalar_op(op, a, a + 1, false);
}

void vector_add() { vector_math(ARITH_ADD); }
void vector_subtract() { vector_math(ARITH_SUBTRACT); }
void vector_multiply() { vector_math(ARITH_MULTIPLY); }
void vector_divide() { vector_math(ARITH_DIVIDE); }
void vector_remainder() { vector_math(ARITH_REMAINDER); }
void vector_or() { vector_math(ARITH_OR); }
void vector_and() { vector_math(ARITH_AND); }
void vector_xor() { vector_math(ARITH_XOR); }

// --- append, insert, change

// The values a value gives: a block kind's values from its head (up to part), else the value itself.
uint32_t values_of(const Cell* value, int part, bool paths, const Cell** cells) {
    // A list value (and, for change, a path) is spread into its values from the clamped head,
    // limited by a non-negative part smaller than the count. Any other value counts as one value.
    uint32_t t = cell_type(value);
    if (type_in(FAMILY_ANY_LIST, t) || (paths && type_in(FAMILY_ANY_PATH, t))) {
        uint32_t head = series_clamped_head(value);
        uint32_t n = series_buffer_length(value) - head;
        if (part >= 0 && uint32_t(part) < n) n = uint32_t(part);
        *cells = cell_series(value)->cells() + head;
        return n;
    }
    *cells = value;
    return 1;
}

// The values are encoded before anything changes, so a bad value raises with the vector intact. A
// dup below 2 inserts once. Append writes at the tail and keeps the index; insert writes at the
// clamped index and moves the index past what it wrote.
void vector_insert(Cell* series, Cell* value, int part, bool, int dup, bool append) {
    const Cell* cells;
    uint32_t count = values_of(value, part, false, &cells);
    uint32_t size = vector_element_size(series);
    TypeId type = vector_type(series);
    Bytes bytes = encode(cells, count, size, type, false);
    // For example, insert/dup v [1 2] 3 writes 1 2 once into a six-element gap, and
    // memory_replicate repeats it to give 1 2 1 2 1 2.
    uint64_t times = dup < 2 ? 1 : uint64_t(dup);
    uint64_t elements = uint64_t(count) * times;
    if (elements * size > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    uint32_t head = clamp_head(series);
    uint32_t at = append ? series_buffer_length(series) : head;
    OwnershipReport report(series, append ? W_APPEND : W_INSERT, append ? W_APPENDED : W_INSERTED, int32_t(at),
                           int32_t(std::min<uint64_t>(elements, INT_MAX)));
    // When the report says it told someone, the head and position are taken again from the series
    // as it now stands, since it may have changed meanwhile.
    if (report.told()) {
        head = clamp_head(series);
        at = append ? series_buffer_length(series) : head;
    }
    if (elements > 0) {
        Series* s = open_elements(series_node(series), at, elements);
        uint8_t* p = s->head_ptr() + uint64_t(at) * size;
        std::memcpy(p, bytes.data(), bytes.size());
        if (times > 1) memory_replicate(p, uint32_t(bytes.size()), uint32_t(times));
    }
    report.done();
    if (!append) series->w1 = at + uint32_t(elements);
}

// A vector source is converted element by element through pick and vector_set_value, so an
// integer! into a float! vector converts, while a float! into an integer! vector raises. Part sets
// how many elements are replaced; without it, as many as are written. For example, change/part on
// [1 2 3 4] at its head with [9 9 9] and part 1 gives 9 9 9 2 3 4.
void vector_change(Cell* series, Cell* value, int part, bool, int dup) {
    uint32_t size = vector_element_size(series);
    TypeId type = vector_type(series);
    Bytes bytes;
    uint32_t count;
    if (cell_is(value, TYPE_VECTOR)) {
        // Another vector's elements, converted value by value into this vector's elements.
        count = vector_length(value);
        bytes.resize(uint64_t(count) * size);
        for (uint32_t i = 0; i < count; i++) {
            Cell element;
            vector_pick(value, series_clamped_head(value) + i, &element);
            vector_set_value(bytes.data() + uint64_t(i) * size, &element, size, type);
        }
    } else {
        const Cell* cells;
        count = values_of(value, -1, true, &cells);
        bytes = encode(cells, count, size, type, false);
    }
    uint64_t times = dup < 2 ? 1 : uint64_t(dup);
    uint64_t elements = uint64_t(count) * times;
    if (elements * size > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    uint32_t head = clamp_head(series);
    auto replaced_of = [&] {
        // Room counts the elements from the head to the tail, so the replaced count never reaches
        // past the tail.
        uint64_t room = series_buffer_length(series) - head;
        uint64_t wanted = part >= 0 ? uint64_t(part) : elements;
        return uint32_t(std::min(wanted, room));
    };
    uint32_t replaced = replaced_of();
    OwnershipReport report(series, W_CHANGE, W_CHANGED, int32_t(head), int32_t(std::min<uint64_t>(elements, INT_MAX)));
    if (report.told()) {
        head = clamp_head(series);
        replaced = replaced_of();
    }
    uint32_t node = series_node(series);
    // The gap is widened or narrowed so that exactly `elements` slots start at the head before the
    // bytes are copied in.
    if (elements > replaced) {
        open_elements(node, head + replaced, elements - replaced);
    } else if (elements < replaced) {
        series_remove_units(node, head + uint32_t(elements), replaced - uint32_t(elements));
    }
    if (elements > 0) {
        uint8_t* p = node_series(node)->head_ptr() + uint64_t(head) * size;
        std::memcpy(p, bytes.data(), bytes.size());
        if (times > 1) memory_replicate(p, uint32_t(bytes.size()), uint32_t(times));
    }
    report.done();
    uint32_t used = series_buffer_length(series);
    // The index ends just past the written elements, capped at the tail.
    series->w1 = uint64_t(head) + elements > used ? used : head + uint32_t(elements);
}

}  // namespace

// --- routines

uint32_t vector_element_size(const Cell* v) { return cell_series(v)->unit(); }

// Elements from the index to the tail; an index at or past the tail gives 0.
uint32_t vector_length(const Cell* v) {
    uint32_t used = series_buffer_length(v);
    return series_index(v) >= used ? 0 : used - series_index(v);
}

// A capacity of 0 still allocates room for one element, so the cell always has a buffer. The
// vector starts empty, and its callers set the tail. The element type is stored in the series
// cell.
Cell* vector_make_at(Cell* cell, uint64_t capacity, TypeId type, uint32_t size) {
    if (capacity * size > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    uint32_t node = series_alloc(capacity ? capacity : 1, size, 0);
    set_series(cell, TYPE_VECTOR, node, 0, type);
    return cell;
}

// Char! elements are read unsigned and integer! ones signed; a percent! element gives a percent!
// value from the same float payload.
void vector_get_value(const uint8_t* at, uint32_t size, TypeId type, Cell* out) {
    switch (type) {
        case TYPE_INTEGER: set_integer(out, int32_t(read_int(at, size, true))); break;
        case TYPE_CHAR: set_char(out, uint32_t(read_int(at, size, false))); break;
        case TYPE_PERCENT: set_float(out, read_float(at, size), TYPE_PERCENT); break;
        default: set_float(out, read_float(at, size)); break;
    }
}

// An integral element type takes only integer! or char!, whose payload w2 is read as int32. A
// float element type takes float!, percent! or integer!, converting the integer. For example, 300
// put into an 8-bit char! element is stored as its low byte, 44.
void vector_set_value(uint8_t* at, const Cell* value, uint32_t size, TypeId type) {
    uint32_t t = cell_type(value);
    if (integral(type)) {
        if (!integral(t)) fire(ERR_SCRIPT_INVALID_ARG, value);
        int64_t v = int32_t(value->w2);
        if (holds_no_char(type, size, v)) fire(ERR_SCRIPT_OUT_OF_RANGE, value);  // as to char! refuses it
        write_int(at, size, v);
        return;
    }
    if (t != TYPE_FLOAT && t != TYPE_PERCENT && t != TYPE_INTEGER) fire(ERR_SCRIPT_INVALID_ARG, value);
    write_float(at, size, t == TYPE_INTEGER ? double(cell_int(value)) : cell_float(value));
}

// The value's type must equal the element type exactly. It is encoded into an 8-byte scratch
// buffer, room for the largest element, before the gap is opened, so a refusal leaves the vector
// unchanged.
void vector_append_value(const Cell* v, const Cell* value) {
    if (cell_type(value) != vector_type(v)) fire(ERR_SCRIPT_INVALID_ARG, value);
    uint32_t size = vector_element_size(v);
    uint8_t element[8];
    vector_set_value(element, value, size, vector_type(v));
    Series* s = open_elements(series_node(v), series_buffer_length(v), 1);
    std::memcpy(s->tail_ptr() - size, element, size);
}

// For a vector of 4-byte elements: one slot is opened at the tail, and the value is written into
// it.
void vector_append_int32(const Cell* v, int32_t value) {
    Series* s = open_elements(series_node(v), series_buffer_length(v), 1);
    write_int(s->tail_ptr() - 4, 4, value);
}

// Drops every element from the index to the tail; an index at or past the tail changes nothing.
void vector_cut_at_head(const Cell* v) {
    Series* s = cell_series(v);
    if (series_index(v) < s->used()) s->tail = s->head + series_index(v) * s->unit();
}

// The position is counted from the buffer's head and is not checked here.
void vector_pick(const Cell* v, uint32_t position, Cell* out) {
    vector_get_value(element_at(v, position), vector_element_size(v), vector_type(v), out);
}

// Same exact-type rule as appending: an integer! poked into a float! vector is refused here,
// although vector_set_value itself would convert it.
void vector_poke(const Cell* v, uint32_t position, const Cell* value) {
    if (cell_type(value) != vector_type(v)) fire(ERR_SCRIPT_INVALID_ARG, value);
    vector_set_value(element_at(v, position), value, vector_element_size(v), vector_type(v));
}

// Copies the elements from the clamped index into a new block. The source is rooted while the
// block's allocations run.
void vector_to_block(const Cell* v, Cell* out) {
    GcRoot source(*v), made;
    uint32_t n = vector_length(v);
    block_make_at(made.get(), n);
    uint32_t head = series_clamped_head(v);
    for (uint32_t i = 0; i < n; i++) {
        Cell element;
        vector_pick(source.get(), head + i, &element);
        *block_alloc_tail(made.get()) = element;
    }
    *out = *made;
}

// Changes the vector in place and leaves it as the result. An integer! or char! scalar is read as
// int32. A float! scalar on an integral vector is converted with integer_from_float.
void vector_scalar_op(ArithOp op, Cell* vector, const Cell* scalar, bool scalar_first) {
    GcRoot v(*vector);
    TypeId type = vector_type(vector);
    uint32_t size = vector_element_size(vector);
    double yf = 0;
    int64_t yi = 0;
    switch (cell_type(scalar)) {
        case TYPE_INTEGER:
        case TYPE_CHAR:
            yi = int32_t(scalar->w2);
            yf = double(yi);
            break;
        case TYPE_FLOAT:
        case TYPE_PERCENT:
            yf = cell_float(scalar);
            if (integral(type)) yi = integer_from_float(scalar);
            break;
        default: fire(ERR_INTERNAL_NOT_DONE);
    }
    // Adding or subtracting zero, or multiplying or dividing by one with the scalar second, would
    // change nothing, so the vector is returned as it is. For example, v - 0 touches nothing,
    // while 0 - v is computed.
    bool identity = integral(type) ? ((op == ARITH_ADD || (op == ARITH_SUBTRACT && !scalar_first)) && yi == 0) ||
                                         ((op == ARITH_MULTIPLY || (op == ARITH_DIVIDE && !scalar_first)) && yi == 1)
                                   : ((op == ARITH_ADD || (op == ARITH_SUBTRACT && !scalar_first)) && yf == 0.0) ||
                                         ((op == ARITH_MULTIPLY || (op == ARITH_DIVIDE && !scalar_first)) && yf == 1.0);
    if (!identity) {
        // Every result is made aside first: an element that raises (a zero divisor, an overflow) leaves the
        // vector as it was, not half changed.
        uint32_t head = series_clamped_head(v.get()), used = series_buffer_length(v.get());
        Bytes results(element_at(v.get(), head), element_at(v.get(), used));
        bool sign = type == TYPE_INTEGER;
        for (size_t at = 0; at < results.size(); at += size) {
            uint8_t* p = results.data() + at;
            int64_t xi = integral(type) ? read_int(p, size, sign) : 0;
            double xf = integral(type) ? 0 : read_float(p, size);
            // With the scalar first, the operands are swapped, so 10 - v subtracts each element
            // from 10.
            if (scalar_first) {
                apply(p, size, yf, yi, xf, xi, type, op);
            } else {
                apply(p, size, xf, xi, yf, yi, type, op);
            }
        }
        if (!results.empty()) std::memcpy(element_at(v.get(), head), results.data(), results.size());
    }
    stack_set_only_result(v.get());
}

// Elements are compared as doubles, so 2 finds 2.0 in a float! vector and #"a" finds 97 in an
// integer! vector. An empty vector, a forward search at the tail, or a non-number value gives
// none. /any and /wild raise not-done.
const Cell* vector_find(Cell* series, const Cell* value, const FindArgs& args, bool select) {
    if (args.any || args.wild) fire(ERR_INTERNAL_NOT_DONE);
    uint32_t used = series_buffer_length(series);
    uint32_t head = series_index(series);
    if (used == 0 || (head >= used && !args.reverse) || !number_value(value)) return &g_none_value;
    if (head > used) head = used;
    int64_t step = 1;
    // /skip must be an integer of at least 1; it is the record length that the walk steps by.
    if (args.skip) {
        if (!cell_is(args.skip, TYPE_INTEGER)) fire_bad_refinement("skip", args.skip);
        step = cell_int(args.skip);
        if (step < 1) fire(ERR_SCRIPT_OUT_OF_RANGE, args.skip);
    }
    int64_t limit = -1;
    // /part is turned into an element count; a count below 1 finds nothing.
    if (args.part) {
        limit = series_part_count(series, args.part);
        if (limit < 1) return &g_none_value;
    }
    double wanted = value_number(value);
    uint32_t size = vector_element_size(series);
    TypeId type = vector_type(series);
    auto matches = [&](int64_t p) { return element_number(element_at(series, uint32_t(p)), size, type) == wanted; };
    int64_t found = -1;
    if (args.reverse || args.last) {
        // A backward search from the head has nothing before it, and /reverse with /match always
        // gives none.
        if (args.reverse && (head == 0 || args.match)) return &g_none_value;
        int64_t hi = args.reverse ? head : (limit >= 0 && limit < used - head ? head + limit : used);
        int64_t lo = args.reverse ? (limit >= 0 && limit < head ? head - limit : 0) : head;
        // Only where a record of /skip elements starts: records run from the head, forward with /last and
        // backward with /reverse, so the walk begins at the last record's start, not at the last element.
        int64_t start = args.reverse ? hi - step : lo + (hi - 1 - lo) / step * step;
        // For example, /last with head 0, tail 10 and skip 3 starts at 0 + 9 / 3 * 3 = 9 and
        // visits 9, 6, 3, 0. /reverse with head 7 and skip 2 starts at 5, then visits 3 and 1.
        for (int64_t p = start; p >= lo; p -= step) {
            if (matches(p)) {
                found = p;
                break;
            }
            // With /match, only the first candidate position is tested.
            if (args.match) break;
        }
    } else {
        // The forward walk stops at the tail, or at head plus /part when that comes sooner.
        int64_t hi = limit >= 0 && limit < used - head ? head + limit : used;
        for (int64_t p = head; p < hi; p += step) {
            if (matches(p)) {
                found = p;
                break;
            }
            if (args.match) break;
        }
    }
    if (found < 0) return &g_none_value;
    if (select) {
        // Select answers the element after the match, written into the series cell itself; a match
        // on the last element gives none.
        if (found + 1 >= used) return &g_none_value;
        vector_pick(series, uint32_t(found + 1), series);  // the series cell receives the answer
        return series;
    }
    // /tail puts the index one record past the match, capped at the tail.
    if (args.tail) found = std::min<int64_t>(found + step, used);
    series->w1 = uint32_t(found);
    return series;
}

// sort_span gives the head, element count and record length. An integer comparator names the field
// (1 up to the record length) to sort by; it needs /skip and is refused with /all. Fewer than two
// records leave the vector as it is.
const Cell* vector_sort(Cell* series, const SortArgs& args) {
    SortSpan span = sort_span(series, vector_length(series), args);
    uint32_t head = span.head;
    int64_t count = span.count;
    uint32_t record = span.record;
    uint32_t field = 0;
    if (args.comparator && cell_is(args.comparator, TYPE_INTEGER)) {
        if (!args.skip || args.all) fire(ERR_SCRIPT_BAD_REFINES);
        int64_t at = cell_int(args.comparator);
        if (at < 1 || at > record) fire(ERR_SCRIPT_OUT_OF_RANGE, args.comparator);
        field = uint32_t(at - 1);
    } else if (args.comparator && !cell_is(args.comparator, TYPE_FUNCTION)) {
        fire_bad_refinement("compare", args.comparator);
    }
    if (count < 2 * int64_t(record)) return series;
    OwnershipReport report(series, W_SORT, W_SORTED, int32_t(head), int32_t(count));
    // After the report has told someone, the count is taken again from what is now left after the
    // head.
    if (report.told()) count = series_units_left(series, head, count, record);
    uint32_t size = vector_element_size(series);
    TypeId type = vector_type(series);
    int sign = args.reverse ? -1 : 1;
    if (args.comparator && cell_is(args.comparator, TYPE_FUNCTION)) {
        // The function runs language code, which may change the vector: its elements are sorted as a copy.
        GcRoot fn(*args.comparator), keep(*series);
        // The copy holds only the elements being sorted, and the comparator turns each one into a
        // value before calling the function.
        Bytes copy(element_at(series, head), element_at(series, head) + uint64_t(count) * size);
        auto order = [&](const uint8_t* a, const uint8_t* b) {
            Cell x, y;
            vector_get_value(a, size, type, &x);
            vector_get_value(b, size, type, &y);
            return sign * g_language.sort_compare(fn.get(), &x, &y);
        };
        if (args.stable) {
            sort_merge(copy.data(), size_t(count / record), size_t(record) * size, order);
        } else {
            sort_quick(copy.data(), size_t(count / record), size_t(record) * size, order);
        }
        // Only as many elements as the vector now holds after the head are written back, so a
        // vector shortened by the comparator is not written past its tail.
        uint32_t reach = uint32_t(std::min<int64_t>(count, vector_length(keep.get()) + series_index(keep.get()) - head));
        if (g_series_watches) [[unlikely]] series_watch_permute(series_node(keep.get()), head, head + reach, false);
        std::memcpy(element_at(keep.get(), head), copy.data(), uint64_t(reach) * size);
        report.done();
        return series;
    }
    // /all compares every field of a record in turn; otherwise only the chosen field is compared,
    // the first by default.
    uint32_t first = args.all ? 0 : field, last = args.all ? record : field + 1;
    // By value; a NaN after every number, as a block sorts them.
    auto order = [=](const uint8_t* a, const uint8_t* b) {
        for (uint32_t i = first; i < last; i++) {
            double x = element_number(a + uint64_t(i) * size, size, type);
            double y = element_number(b + uint64_t(i) * size, size, type);
            if (x < y) return -sign;
            if (x > y) return sign;
            if (std::isnan(x) != std::isnan(y)) return std::isnan(x) ? sign : -sign;
        }
        return 0;
    };
    // Without a function, the records are sorted in place, and watchers are told about the whole
    // span first.
    if (g_series_watches) [[unlikely]] series_watch_permute(series_node(series), head, head + uint32_t(count), false);
    uint8_t* base = element_at(series, head);
    if (args.stable) {
        sort_merge(base, size_t(count / record), size_t(record) * size, order);
    } else {
        sort_quick(base, size_t(count / record), size_t(record) * size, order);
    }
    report.done();
    return series;
}

// Registers vector!'s own actions with the registry and marks the listed actions as unsupported
// for vector!.
void vector_init(DatatypeRegistry& registry) {
    Registration r(TYPE_VECTOR, true);
    r.own<ACT_MAKE>(vector_make).own<ACT_FORM>(vector_form).own<ACT_MOLD>(vector_mold).own<ACT_COMPARE>(vector_compare);
    r.own<ACT_ADD>(vector_add).own<ACT_SUBTRACT>(vector_subtract).own<ACT_MULTIPLY>(vector_multiply);
    r.own<ACT_DIVIDE>(vector_divide).own<ACT_REMAINDER>(vector_remainder);
    r.own<ACT_AND_T>(vector_and).own<ACT_OR_T>(vector_or).own<ACT_XOR_T>(vector_xor);
    // Append and insert both go to vector_insert; its append flag chooses between the tail and the
    // index.
    r.own<ACT_APPEND>(vector_insert).own<ACT_INSERT>(vector_insert).own<ACT_CHANGE>(vector_change);
    for (Action a : {ACT_TO, ACT_SET_PATH, ACT_ABSOLUTE, ACT_NEGATE, ACT_POWER, ACT_ROUND, ACT_EVEN_Q, ACT_ODD_Q,
                     ACT_COMPLEMENT, ACT_PUT, ACT_SWAP, ACT_TRIM, ACT_CREATE, ACT_CLOSE, ACT_DELETE, ACT_OPEN,
                     ACT_OPEN_Q, ACT_QUERY, ACT_READ, ACT_RENAME, ACT_UPDATE, ACT_WRITE}) {
        r.unsupported(a);
    }
    registry.register_datatype(r);
}

}  // namespace zol
