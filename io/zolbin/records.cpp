// Every Zolbin record, once for both encodings: each datatype's record is a reader and a writer over the
// encoding policies of encoding.h, and the codec column of runtime/types.def says which record a datatype
// has (or that it has none). The two dispatchers below read a record's start (prefixes, lead byte or header
// word), check the marks it may carry, and hand over to the datatype's record.
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "interpreter/eval.h"
#include "io/zolbin/encoding.h"
#include "io/zolbin/zolbin.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"

namespace zol::zolbin {

namespace {

// What may stand around a record of a datatype.
enum Marks : uint8_t {
    REFERABLE = 1,       // a reference mark: a path to where its series or context was first written
    FLAGGED = 2,         // the compact lead byte's bit 6 means something for it
    HEADED = 4,          // a series with a head index (written before the path of a reference too)
    UNITS = 8,           // the standard header word carries its unit size (bits 8-15)
    SETTABLE = 16,       // boot mode's "set" mark may stand before it
    OWN_REFERENCE = 32,  // its reference mark is its own business (a word: the path to its context)
    UNSAVABLE = 64,      // no record exists: no-codec
    BOOT_REFERENCE = 128,  // a reference mark in boot mode only (the boot image shares natives)
};

[[noreturn]] void no_codec(const Cell* value) { fire(ERR_ACCESS_NO_CODEC, value); }

uint32_t log2_unit(uint32_t unit) { return unit == 1 ? 0 : unit == 2 ? 1 : unit == 4 ? 2 : 3; }

// --- contexts (the parts of objects, functions and context! records)

template <class In>
uint32_t read_context_words(In& e, const ContextHeader& c, const uint8_t* at, Cell* holder) {
    return make_context(e.r, c, at, holder, [&] { return e.count(); });
}

template <class In>
void read_context_values(In& e, uint32_t context, const ContextHeader& c) {
    if (!c.values) return;
    for (uint32_t i = 0; i < c.count; i++) e.value(context_value_slot(context, i));
}

// The context part: its header, the words, then the values when any is set (a context on the argument
// stack has none to write). In boot mode a function whose spec waits in the deferred area and names its
// words as they are writes none: they are made from the spec when it is read; an object given as
// values_for leaves its values to the deferred area, and its words are followed by their number there.
template <class Out>
void write_context(Out& e, uint32_t context, bool words_from_spec = false, const Cell* values_for = nullptr) {
    const Cell* c = context_cell(context);
    uint32_t kind = (c->header & HDR_CONTEXT_KIND_MASK) >> HDR_CONTEXT_KIND_SHIFT;
    bool stack = c->header & HDR_STACK_CONTEXT;
    uint32_t count = words_from_spec ? 0 : context_word_count(context);
    bool values = false;
    for (uint32_t i = 0; !stack && i < count && !values; i++) values = !cell_is(context_values_at(context, i), TYPE_UNSET);
    bool deferred = Out::compact && values && values_for;
    e.context(kind, stack, c->header & HDR_CONTEXT_FLAG, values && !deferred, deferred);
    e.count(count);
    for (uint32_t i = 0; i < count; i++) e.symbol(word_symbol(context_word_at(context, i)));
    if (deferred) {
        e.w.varint(uint32_t(e.w.bodies.size()));
        e.w.bodies.push_back(*values_for);
        return;
    }
    if (!values) return;
    for (uint32_t i = 0; i < count; i++) {
        Cell value = *context_values_at(context, i);
        e.value(&value);
    }
}

// --- scalars

struct Bare {  // unset!, none!: the lead alone
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) { e.lead(cell_type(v)); }
    template <class In>
    static void read(In&, Slot slot, Head& h) { *slot.cell() = Cell{h.id, 0, 0, 0}; }
};

struct Datatype {
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        e.lead(TYPE_DATATYPE);
        e.count(datatype_id(v));
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) { make_datatype(e.r, slot, e.count(), h.at); }
};

struct Logic {  // compact: the lead bytes 0xC2 and 0xC3 (read by the dispatcher); standard: 0 or 1
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        if constexpr (Out::compact) {
            e.prefixes();
            e.w.u8(logic_get(v) ? CP_TRUE : CP_FALSE);
        } else {
            e.lead(TYPE_LOGIC);
            e.word(logic_get(v) ? 1 : 0);
        }
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        if constexpr (In::compact) e.r.fail(h.at);  // logic! has no datatype lead of its own
        uint32_t v = e.word();
        if (v > 1) e.r.fail(h.at);
        set_logic(slot.cell(), v == 1);
    }
};

struct Integer {  // compact: 0 to 63 are one byte 0x80 + n (read by the dispatcher)
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        int32_t n = cell_int(v);
        if (Out::compact && n >= 0 && n <= 63) {
            e.prefixes();
            e.w.u8(uint8_t(CP_SMALL_INT + n));
            return;
        }
        e.lead(TYPE_INTEGER);
        e.sint(n);
    }
    template <class In>
    static void read(In& e, Slot slot, Head&) { set_integer(slot.cell(), e.sint()); }
};

struct Char {
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        e.lead(TYPE_CHAR);
        e.count(cell_char(v));
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t cp = e.count();
        if (cp > 0x10FFFF) e.r.fail(h.at);  // no character: to char! refuses it too
        set_char(slot.cell(), cp);
    }
};

bool float_integer_form(double v, int32_t* n) {
    if (!(v >= -2147483000.0 && v <= 2147483000.0) || v != double(int32_t(v))) return false;
    if (v == 0 && std::signbit(v)) return false;  // -0.0 keeps its sign in the raw form
    *n = int32_t(v);
    return true;
}

bool percent_integer_form(double v, int32_t* n) {
    if (!(v >= -21474836.0 && v <= 21474836.0)) return false;
    double scaled = v * 100;
    int32_t rounded = int32_t(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (rounded / 100.0 != v) return false;
    if (v == 0 && std::signbit(v)) return false;
    *n = rounded;
    return true;
}

struct Float {  // float!, percent!, time!: compact values that are whole (hundredths) take the integer form
    static constexpr uint8_t marks = FLAGGED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        uint32_t t = cell_type(v);
        int32_t n = 0;
        bool integer = Out::compact && (t == TYPE_PERCENT ? percent_integer_form(cell_float(v), &n)
                                                          : float_integer_form(cell_float(v), &n));
        // A standard 64-bit float starts on an 8-byte boundary of the record area.
        if constexpr (!Out::compact) {
            while (e.w.out.size() % 8) e.w.u32(0);
        }
        e.lead(t, integer);
        if (integer) {
            e.sint(n);
        } else {
            e.double_words(v->w2, v->w3);
        }
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        if (e.flag(h, 0)) {
            int32_t n = e.sint();
            set_float(slot.cell(), h.id == TYPE_PERCENT ? n / 100.0 : double(n), TypeId(h.id));
            return;
        }
        uint32_t low, high;
        e.double_words(&low, &high);
        *slot.cell() = Cell{h.id, 0, low, high};
    }
};

struct Pair {
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        e.lead(TYPE_PAIR);
        e.sint(pair_x(v));
        e.sint(pair_y(v));
    }
    template <class In>
    static void read(In& e, Slot slot, Head&) {
        int32_t x = e.sint();
        int32_t y = e.sint();
        pair_make_at(slot.cell(), x, y);
    }
};

struct Point {  // point2D!, point3D!: the raw 32-bit floats
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        uint32_t t = cell_type(v);
        e.lead(t);
        for (uint32_t i = 0; i < (t == TYPE_POINT2D ? 2u : 3u); i++) e.word(std::bit_cast<uint32_t>(point_coordinate(v, i)));
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        float c[3] = {};
        for (uint32_t i = 0; i < (h.id == TYPE_POINT2D ? 2u : 3u); i++) c[i] = std::bit_cast<float>(e.word());
        if (h.id == TYPE_POINT2D) {
            point2d_make_at(slot.cell(), c[0], c[1]);
        } else {
            point3d_make_at(slot.cell(), c[0], c[1], c[2]);
        }
    }
};

struct Typeset {  // the 12-byte bitmap; compact leaves out its trailing zero bytes
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        uint8_t bits[12];
        std::memcpy(bits, &v->w1, 12);
        uint8_t n = 12;
        if constexpr (Out::compact) {
            while (n > 0 && bits[n - 1] == 0) n--;
        }
        e.lead(TYPE_TYPESET);
        if constexpr (Out::compact) e.w.u8(n);
        e.bytes(bits, n);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t n = 12;
        if constexpr (In::compact) {
            n = e.r.byte();
            if (n > 12) e.r.fail(h.at);
        }
        Cell t{TYPE_TYPESET, 0, 0, 0};
        std::memcpy(&t.w1, e.r.take(n), n);
        *slot.cell() = t;
    }
};

struct Tuple {  // compact: three bytes, or a length byte first (flag); standard: length in the header, 12 bytes
    static constexpr uint8_t marks = FLAGGED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        uint32_t n = tuple_length(v);
        uint8_t bytes[12] = {};
        for (uint32_t i = 0; i < n; i++) bytes[i] = tuple_byte(v, i);
        e.lead(TYPE_TUPLE, n != 3, n << STD_UNIT_SHIFT);
        if constexpr (Out::compact) {
            if (n != 3) e.w.u8(uint8_t(n));
            e.bytes(bytes, n);
        } else {
            e.bytes(bytes, 12);
        }
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t n;
        if constexpr (In::compact) {
            n = h.flag ? e.r.byte() : 3;
        } else {
            n = In::std_field(h, STD_UNIT_SHIFT);
        }
        if (n < 1 || n > TUPLE_MAX) e.r.fail(h.at);
        tuple_make_at(slot.cell(), e.r.take(In::compact ? n : 12), n);
    }
};

struct Money {  // the sign as the flag, then the 12 payload bytes
    static constexpr uint8_t marks = FLAGGED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        bool negative = money_negative_flag(v);
        e.lead(TYPE_MONEY, negative, negative ? STD_MONEY_NEGATIVE : 0);
        e.bytes(reinterpret_cast<const uint8_t*>(&v->w1), 12);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        const uint8_t* payload = e.r.take(12);
        make_money(e.r, slot, e.flag(h, STD_MONEY_NEGATIVE), payload, h.at);
    }
};

struct Date {  // the packed date, then the time's two words (compact: only when the date has a time)
    static constexpr uint8_t marks = FLAGGED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        bool time = date_has_time(v);
        e.lead(TYPE_DATE, time);
        e.word(v->w1);
        if (time || !Out::compact) e.double_words(v->w2, v->w3);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t packed = e.word();
        bool time = packed & DATE_TIME_FLAG;
        if (In::compact && time != h.flag) e.r.fail(h.at);
        uint32_t low = 0, high = 0;
        if (time || !In::compact) e.double_words(&low, &high);
        if (!time) low = high = 0;
        make_date(e.r, slot, packed, low, high, h.at);
    }
};

// --- words

struct Issue {  // the symbol; a "set" mark before it means nothing
    static constexpr uint8_t marks = SETTABLE;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        e.lead(TYPE_ISSUE);
        e.symbol(word_symbol(v));
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) { make_global_word(e.r, slot, TYPE_ISSUE, e.count(), h.at); }
};

// The object or function whose context a word is written with, or null for a word written unbound: one of
// the global context, of none, or of a context no record can carry (an error's, a native spec's), which
// reads back as global. In a boot image a routine's context is carried too, and so is the function's own
// context in the function's body, unbound: the body is bound to it again when it is first needed.
const Cell* word_owner(const Writer& w, const Cell* word) {
    uint32_t context = word_context(word);
    if (!context || context == g_global_context || (w.deferring && context == w.own_context)) return nullptr;
    const Cell* owner = context_owner(context);
    switch (cell_type(owner)) {
        case TYPE_OBJECT:
        case TYPE_FUNCTION: return owner;
        case TYPE_ROUTINE:
            if (!w.boot) no_codec(owner);
            return owner;
        default: return nullptr;
    }
}

struct Object;
struct Function;

// word!, set-word!, lit-word!, get-word!, refinement!: the symbol, and for a bound word (the flag; the
// standard encoding marks the unbound ones) where its context is: in boot mode a root value's index, in
// codec mode the word's index and the record of the context's owner, or a reference to where it was written.
struct Word {
    static constexpr uint8_t marks = REFERABLE | FLAGGED | SETTABLE | OWN_REFERENCE;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t);
    template <class In>
    static void read(In& e, Slot slot, Head& h);
};

// --- containers

// block!, paren!, the paths, hash!: the head index, the cell count and the cells from the buffer's start.
struct Block {
    static constexpr uint8_t marks = REFERABLE | FLAGGED | HEADED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        uint32_t head = series_index(v);
        e.lead(cell_type(v), head != 0);
        e.head(head);
        uint32_t count = node_series(v->w2)->used();
        e.count(count);
        Container inner(e.w, key);
        for (uint32_t i = 0; i < count; i++) {
            Cell c = node_series(v->w2)->cells()[i];
            e.value(&c);
        }
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t head = e.head(h);
        check_head(e.r, head, 16, h.at);
        uint32_t count = e.r.claim_cells(e.count(), h.at, In::least);
        uint32_t node = new_filled_cells(count);
        set_series(slot.cell(), TypeId(h.id), node, head, 0);
        for (uint32_t i = 0; i < count; i++) e.value(slot_at(node, i));
        if (h.id == TYPE_HASH) finish_hash(slot);
    }
};

struct Map {  // twice the live entries, then each live key and value (a removed pair's value has header 0)
    static constexpr uint8_t marks = REFERABLE;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        uint32_t live = 0;
        Series* s = node_series(v->w2);
        for (uint32_t i = 0; i + 1 < s->used(); i += 2) live += s->cells()[i + 1].header != 0 ? 2 : 0;
        e.lead(TYPE_MAP);
        e.count(live);
        Container inner(e.w, key);
        for (uint32_t i = 0; i + 1 < node_series(v->w2)->used(); i += 2) {
            Cell k = node_series(v->w2)->cells()[i], value = node_series(v->w2)->cells()[i + 1];
            if (value.header == 0) continue;
            e.value(&k);
            e.value(&value);
        }
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t count = e.r.claim_cells(e.count(), h.at, In::least);
        if (count & 1) e.r.fail(h.at);
        begin_map(slot, count);
        uint32_t node = slot.cell()->w2;
        for (uint32_t i = 0; i < count; i++) e.value(slot_at(node, i));
        finish_map(e.r, slot, h.at);
    }
};

// The string family: the head index, the unit count and size (compact: one varint with the size's base-2
// logarithm in bits 0-1; standard: the size in the header word), the units as the buffer holds them.
struct String {
    static constexpr uint8_t marks = REFERABLE | FLAGGED | HEADED | UNITS;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        Series* s = node_series(v->w2);
        uint32_t unit = s->unit(), count = s->used(), head = series_index(v);
        e.lead(cell_type(v), head != 0, unit << STD_UNIT_SHIFT);
        e.head(head);
        e.count(Out::compact ? count << 2 | log2_unit(unit) : count);
        Container inner(e.w, key);
        e.bytes(node_series(v->w2)->head_ptr(), size_t(count) * unit);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t head = e.head(h);
        uint32_t unit, count = e.count();
        if constexpr (In::compact) {
            if ((count & 3) == 3) e.r.fail(h.at);
            unit = 1u << (count & 3);
            count >>= 2;
        } else {
            unit = In::std_field(h, STD_UNIT_SHIFT);
            if (unit != 1 && unit != 2 && unit != 4) e.r.fail(h.at);
        }
        e.r.check_count(count, h.at, unit);
        check_head(e.r, head, unit, h.at);
        make_bytes(slot, h.id, head, unit, e.bytes(uint64_t(count) * unit, h.at), count, 0);
    }
};

struct Binary {  // the head index, the byte count and the bytes
    static constexpr uint8_t marks = REFERABLE | FLAGGED | HEADED | UNITS;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        uint32_t count = node_series(v->w2)->used(), head = series_index(v);
        e.lead(TYPE_BINARY, head != 0, 1 << STD_UNIT_SHIFT);
        e.head(head);
        e.count(count);
        Container inner(e.w, key);
        e.bytes(node_series(v->w2)->head_ptr(), count);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t head = e.head(h);
        uint32_t count = e.count();
        if (!In::compact && In::std_field(h, STD_UNIT_SHIFT) != 1) e.r.fail(h.at);
        e.r.check_count(count, h.at);
        check_head(e.r, head, 1, h.at);
        make_bytes(slot, TYPE_BINARY, head, 1, e.bytes(count, h.at), count, 0);
    }
};

// The head index, the element type and unit size (compact: one byte), the element count, the elements.
struct Vector {
    static constexpr uint8_t marks = REFERABLE | FLAGGED | HEADED | UNITS;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        Series* s = node_series(v->w2);
        uint32_t unit = s->unit(), count = s->used(), head = series_index(v);
        e.lead(TYPE_VECTOR, head != 0, unit << STD_UNIT_SHIFT);
        e.head(head);
        if constexpr (Out::compact) {
            e.w.u8(uint8_t(log2_unit(unit) | v->w3 << 2));
            e.count(count);
        } else {
            e.count(count);
            e.word(v->w3);
        }
        Container inner(e.w, key);
        e.bytes(node_series(v->w2)->head_ptr(), size_t(count) * unit);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t head = e.head(h);
        uint32_t unit, element, count;
        if constexpr (In::compact) {
            uint8_t shape = e.r.byte();
            unit = 1u << (shape & 3);
            element = shape >> 2;
            count = e.count();
        } else {
            unit = In::std_field(h, STD_UNIT_SHIFT);
            count = e.count();
            element = e.word();
        }
        if (!vector_shape_valid(element, unit)) e.r.fail(h.at);
        e.r.check_count(count, h.at, unit);
        check_head(e.r, head, unit, h.at);
        const uint8_t* elements = e.bytes(uint64_t(count) * unit, h.at);
        if (element == TYPE_CHAR && unit == 4) {
            // 32-bit char! elements read back as characters: one past U+10FFFF is no vector the language makes.
            for (uint32_t i = 0; i < count; i++) {
                uint32_t cp;
                std::memcpy(&cp, elements + uint64_t(i) * 4, 4);
                if (cp > 0x10FFFF) e.r.fail(h.at);
            }
        }
        make_bytes(slot, TYPE_VECTOR, head, unit, elements, count, element);
    }
};

struct Bitset {  // negated as the flag, the byte count and the bytes
    static constexpr uint8_t marks = REFERABLE | FLAGGED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        bool negated = bitset_not(v);
        e.lead(TYPE_BITSET, negated, negated ? STD_BITSET_NEGATED : 0);
        uint32_t n = bitset_size(v);
        e.count(n);
        Container inner(e.w, key);
        e.bytes(bitset_data(v), n);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t count = e.r.check_count(e.count(), h.at);
        make_bitset(slot, e.flag(h, STD_BITSET_NEGATED), e.bytes(count, h.at), count);
    }
};

// The head index, the width and height (standard: one word, the height in the high 16 bits), then the
// pixels as extraction mode 2 gives them.
struct Image {
    static constexpr uint8_t marks = REFERABLE | FLAGGED | HEADED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        uint32_t head = series_index(v), width = image_width(v), height = image_height(v);
        e.lead(TYPE_IMAGE, head != 0);
        e.head(head);
        if constexpr (Out::compact) {
            e.count(width);
            e.count(height);
        } else {
            e.word(v->w3);
        }
        Container inner(e.w, key);
        if (v->w2) e.bytes(reinterpret_cast<const uint8_t*>(image_master(v->w2)), size_t(width) * height * 4);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        uint32_t head = e.head(h);
        uint32_t width, height;
        if constexpr (In::compact) {
            width = e.count();
            height = e.count();
        } else {
            uint32_t size = e.word();
            width = size & 0xFFFF;
            height = size >> 16;
        }
        if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) e.r.fail(h.at);
        uint32_t count = e.r.check_count(uint64_t(width) * height, h.at, 4);
        if (head > count) e.r.fail(h.at);
        const uint8_t* pixels = e.bytes(uint64_t(count) * 4, h.at);
        uint32_t record = count ? image_record_make(width, height) : 0;
        if (record) std::memcpy(image_master(record), pixels, size_t(count) * 4);
        Cell* cell = slot.cell();
        if (record) {
            image_make_at(cell, record);
        } else {
            image_make_empty(cell, width, height);
        }
        cell->w1 = head;
    }
};

// --- contexts, objects, functions

// Boot mode: a function's spec or body left to the deferred area, in place of its record: the mark and the
// value's number there.
void write_deferred_mark(Writer& w, const Cell& v) {
    w.u8(CP_DEFERRED);
    w.varint(uint32_t(w.bodies.size()));
    w.bodies.push_back(v);
}

// The deferred-area mark at the reader's position: where it stands, and the value's number in *n; else null.
const uint8_t* read_deferred_mark(Reader& r, uint32_t* n) {
    if (r.p >= r.end || *r.p != CP_DEFERRED) return nullptr;
    const uint8_t* at = r.p++;
    *n = r.varint();
    return at;
}

struct Context {  // a context! record reads as an object of class -1; no writer makes one
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out&, const Cell* v, uint32_t) { no_codec(v); }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        ContextHeader c = e.context(&h, h.at);
        if (c.stack || c.deferred) e.r.fail(h.at);
        GcRoot holder;
        uint32_t context = read_context_words(e, c, h.at, holder.get());
        attach_object(e.r, slot, OwnerOf{}, context, 0xFFFFFFFF, h.at);
        read_context_values(e, context, c);
    }
};

// Whether nothing a value holds, however deep, is a root of the image (the value itself apart when top is
// set). Loading binds what an object with an on-deep-change* handler owns as its values are read: a value
// that another path reaches could be changed through it before then, with no handler to hear of it.
bool holds_no_root(const Writer& w, const Cell* v, bool top, std::unordered_set<uint32_t>& seen) {
    stack_check_native();
    uint32_t t = cell_type(v);
    bool block = type_in(FAMILY_ANY_BLOCK, t);
    if (t != TYPE_OBJECT && !block && !type_in(SERIES_PAYLOAD, t)) return true;
    uint32_t key = reference_key(w, v);
    if (!key || !seen.insert(key).second) return true;
    if (!top && w.root_number(key) >= 0) return false;
    if (t == TYPE_OBJECT) {
        uint32_t context = v->w1;
        for (uint32_t i = 0; i < context_word_count(context); i++) {
            Cell item = *context_values_at(context, i);
            if (!holds_no_root(w, &item, false, seen)) return false;
        }
        return true;
    }
    if (!block) return true;
    const Series* s = cell_series(v);
    for (uint32_t i = 0; i < s->used(); i++) {
        if (!holds_no_root(w, s->cells() + i, false, seen)) return false;
    }
    return true;
}

// The class id, the two event slots when the object has them (the flag), the context part.
struct Object {
    static constexpr uint8_t marks = REFERABLE | FLAGGED;
    template <class Out>
    static void lead(Out& e, const Cell* v) {
        e.lead(TYPE_OBJECT, v->w3 != 0, v->w3 ? STD_EVENTS : 0);
    }
    template <class Out>
    static void body(Out& e, const Cell* object) {
        // The global context's object (system/words) is the runtime's own: start-up puts it in place.
        if (e.w.boot && object->w1 == g_global_context) fire_no_codec(TYPE_OBJECT);
        e.sint(int32_t(object->w2));
        if (object->w3 && e.w.planning) {
            // Loading the object counts its handlers' locals from their specs: those stay in the records.
            for (uint32_t i = 0; i < context_word_count(object->w1); i++) {
                const Cell* field = context_values_at(object->w1, i);
                if (cell_is(field, TYPE_FUNCTION) || cell_is(field, TYPE_ROUTINE)) e.w.inline_specs.insert(field->w2);
            }
        }
        if (object->w3) {
            Cell events[2];
            std::memcpy(events, node_series(object->w3)->cells(), sizeof events);
            e.sint(pair_x(&events[0]));
            e.sint(pair_x(&events[1]));
        }
        // Most of the library's objects (the toolkit's, the console's) are not used by a given script: their
        // values wait in the deferred area. Not the library object, which start-up attaches at once, nor an
        // object with an on-deep-change* handler that holds a value reached otherwise too (see holds_no_root).
        bool defer = e.w.boot && !e.w.planning && object->w2 != LIBRARY_CLASS_ID && handlers_may_wait(e.w, object);
        write_context(e, object->w1, false, defer ? object : nullptr);
    }
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        lead(e, v);
        Container inner(e.w, key);
        body(e, v);
    }
    static bool handlers_may_wait(const Writer& w, const Cell* object) {
        if (!object->w3 || !object_has_deep_handler(object)) return true;
        std::unordered_set<uint32_t> seen;
        return holds_no_root(w, object, true, seen);
    }
    // The slot receives the object, or the word it owns.
    template <class In>
    static void read_body(In& e, Slot slot, const OwnerOf& owner, const Head& h) {
        int32_t class_id = e.sint();
        bool events = e.flag(h, STD_EVENTS);
        uint32_t handlers[2] = {0, 0};
        if (events) {
            // The handlers' numbers: found again from the fields once the values are read, or taken (and
            // checked against the words) for values that wait.
            handlers[0] = uint32_t(e.sint());
            handlers[1] = uint32_t(e.sint());
        }
        ContextHeader c = e.context(nullptr, h.at);
        if (c.stack) e.r.fail(h.at);
        GcRoot holder;
        uint32_t context = read_context_words(e, c, h.at, holder.get());
        attach_object(e.r, slot, owner, context, e.r.codec ? 0xFFFFFFFF : uint32_t(class_id), h.at);
        if (c.deferred) {
            if (events) defer_events(e.r, slot, owner, context, handlers[0], handlers[1], h.at);
            defer_values(e.r, context, e.r.varint(), h.at);
            return;
        }
        read_context_values(e, context, c);
        finish_object(e.r, slot, owner, events, h.at);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) { read_body(e, slot, OwnerOf{}, h); }
};

// The spec's and body's cell counts, the context part (on the stack: words only), then the spec and the
// body as block records.
struct Function {
    static constexpr uint8_t marks = REFERABLE;
    template <class Out>
    static void body(Out& e, const Cell* fn) {
        Cell spec;
        set_series(&spec, TYPE_BLOCK, function_spec_node(fn));
        // A boot image keeps the body as it is, bound or not: it is read back unbound and bound on first use.
        Cell body = e.w.boot ? boot_body(fn) : *function_body(fn);
        if (!cell_is(&body, TYPE_BLOCK)) no_codec(fn);
        cell_clear_new_line(&body);
        uint32_t body_used = node_series(body.w2)->used();
        e.count(node_series(spec.w2)->used());
        e.count(series_index(&body) < body_used ? body_used - series_index(&body) : 0);
        bool defer_spec = e.w.boot && !e.w.planning && spec_deferrable(e.w, &spec);
        write_context(e, fn->w1, defer_spec && words_follow_spec(fn->w1, &spec));
        if (defer_spec) {
            // Most library functions are never called nor reflected: the spec waits in the deferred area.
            write_deferred_mark(e.w, spec);
            e.w.current++;
        } else {
            e.value(&spec);
        }
        if (!e.w.boot) {
            e.value(&body);
            return;
        }
        // The body goes to the deferred area; the planning walk goes through it here and now.
        Writer& w = e.w;
        if (w.planning) {
            write_deferred_body(w, fn);
            return;
        }
        write_deferred_mark(w, *fn);
        w.current++;
    }
    // A spec goes to the deferred area unless something else holds it (a root), or it opens with an attribute
    // block (read at once for the function's flags), or it is empty, or its function is itself in a deferred
    // record (whose own words are written otherwise), or loading needs it (an object's handler).
    static bool spec_deferrable(const Writer& w, const Cell* spec) {
        Series* s = cell_series(spec);
        return !w.deferring && s->used() && !cell_is(s->cells(), TYPE_BLOCK) && w.root_number(spec->w2) < 0 &&
               !w.written.count(spec->w2) && !w.inline_specs.count(spec->w2);
    }
    // Whether the context's words are the spec's parameters, each name once in its first spelling, as a
    // context made from the spec has them.
    static bool words_follow_spec(uint32_t context, const Cell* spec) {
        Series* s = cell_series(spec);
        uint32_t n = 0, count = context_word_count(context);
        for (uint32_t i = 0; i < s->used(); i++) {
            const Cell* c = s->cells() + i;
            if (!is_spec_parameter(c)) continue;
            int32_t found = context_find_word(context, word_symbol(c), true);
            if (found < 0) return false;
            if (uint32_t(found) < n) continue;  // a name met again
            if (uint32_t(found) != n || n >= count || word_symbol(context_word_at(context, n)) != word_symbol(c)) return false;
            n++;
        }
        return n == count;
    }
    // The body cell of a function as it stands, without binding it (nor reading it from an image).
    static Cell boot_body(const Cell* fn) {
        Cell body = *function_info(fn, FN_INFO_BODY);
        if (body.header & FN_BODY_DEFERRED) body = *function_body(fn);
        body.header &= HDR_TYPE_MASK | HDR_NEW_LINE;
        return body;
    }
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        e.lead(TYPE_FUNCTION);
        Container inner(e.w, key);
        body(e, v);
    }
    // A spec or body: a block! record, in full into the block made for it, or by reference; in boot mode a
    // body may be left in the deferred area.
    template <class In>
    static void read_block(In& e, Slot slot, const OwnerOf& owner, uint32_t context, bool body, uint32_t node,
                           uint32_t capacity = 0) {
        Reader& r = e.r;
        uint32_t n = 0;  // set by the mark when there is one
        const uint8_t* deferred = In::compact && body && !r.codec ? read_deferred_mark(r, &n) : nullptr;
        if (deferred) {
            defer_body(r, context, n, deferred);
            return;
        }
        if (body) node = function_body_block(context, capacity);
        Cell block = block_part(e, node);
        if (series_node(&block) != node) function_take_block(slot, owner, context, body, &block);
    }
    // A function's spec or body block part: read into the block of that node, or the block a reference
    // reaches.
    template <class In>
    static Cell block_part(In& e, uint32_t node) {
        Reader& r = e.r;
        Head b = e.head_of_record();
        if (b.id != TYPE_BLOCK || b.set || (In::compact && b.lead >= 0x80)) r.fail(b.at);
        e.head(b);  // a head index: the function keeps its blocks from their start
        Cell block;
        if (b.ref) return reference_block(r, e.path(), b.at);
        set_series(&block, TYPE_BLOCK, node);
        uint32_t count = r.claim_cells(e.count(), b.at, In::least);
        Series* s = node_series(node);
        if (uint64_t(count) * sizeof(Cell) > s->size) s = series_grow_buffer(node, uint64_t(count) * sizeof(Cell));
        Cell* cells = series_cells_to_write(s);
        for (uint32_t i = 0; i < count; i++) cells[i] = g_unset_value;
        s->tail = s->head + count * uint32_t(sizeof(Cell));
        Depth depth(r, b.at);
        for (uint32_t i = 0; i < count; i++) e.value(slot_at(node, i));
        return block;
    }
    template <class In>
    static void read_body(In& e, Slot slot, const OwnerOf& owner, const uint8_t* at) {
        Reader& r = e.r;
        uint32_t spec_capacity = e.count(), body_capacity = e.count();
        // Room asked for, of which a few cells are made up front: in the codec both blocks follow, so neither
        // holds more than what is left; a boot image's may wait in its deferred area.
        if (r.codec) {
            r.check_count(spec_capacity, at, In::least);
            r.check_count(body_capacity, at, In::least);
        }
        ContextHeader c = e.context(nullptr, at);
        if (!c.stack) r.fail(at);
        if (!r.codec && !owner.word) return read_boot(e, slot, c, spec_capacity, body_capacity, at);
        GcRoot holder;
        uint32_t context = read_context_words(e, c, at, holder.get());
        uint32_t spec_node = attach_function(r, slot, owner, context, spec_capacity, at);
        read_block(e, slot, owner, context, false, spec_node);
        read_block(e, slot, owner, context, true, 0, body_capacity);
        check_function_words(r, context, context_owner(context)->w2, at);
    }
    // Boot mode: the context is made from the spec, as make function! makes it (its words in the record,
    // which the codec checks against the spec, are passed over); the body is most often deferred.
    template <class In>
    static void read_boot(In& e, Slot slot, const ContextHeader& c, uint32_t spec_capacity, uint32_t body_capacity,
                          const uint8_t* at) {
        Reader& r = e.r;
        uint32_t context;
        if (c.count) {
            uint32_t few[64];
            std::vector<uint32_t> many(c.count > 64 ? c.count : 0);
            uint32_t* symbols = c.count > 64 ? many.data() : few;
            for (uint32_t i = 0; i < c.count; i++) symbols[i] = e.symbol(at);
            context = context_make_from_words(symbols, c.count, true);
            // A name twice would put the arguments where the body does not look for them.
            if (context_word_count(context) != c.count) r.fail(at);
        } else {
            // No words, or a spec in the deferred area that gives them when it is read.
            context = context_make(0, true, false, 0, CONTEXT_KIND_PLAIN);
        }
        GcRoot keep(context_holder(context)), spec;
        uint32_t n = 0;  // set by the mark when there is one
        if (const uint8_t* deferred = In::compact ? read_deferred_mark(r, &n) : nullptr) {
            set_series(spec.get(), TYPE_BLOCK, new_cells(0));
            attach_boot_function(r, slot, spec.get(), context);
            defer_spec(r, context_owner(context), n, deferred);
        } else {
            set_series(spec.get(), TYPE_BLOCK, new_cells(std::min(spec_capacity, FUNCTION_BLOCK_ROOM)));
            *spec = block_part(e, series_node(spec.get()));
            attach_boot_function(r, slot, spec.get(), context);
        }
        read_block(e, slot, OwnerOf{}, context, true, 0, body_capacity);
        finish_boot_function(e.r, slot, OwnerOf{}, context, at);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) { read_body(e, slot, OwnerOf{}, h.at); }
};

// A set record's value follows its word, read into the word's own slot (the word kept rooted meanwhile: its
// context may be one its record made); the slot and what the value added are removed again.
template <class In>
void read_set_value(In& e, Slot slot) {
    GcRoot word(node_series(slot.node)->cells()[slot.index]);
    e.value(slot);
    finish_set(slot, word.get());
}

template <class Out>
void Word::write(Out& e, const Cell* v, uint32_t) {
    Writer& w = e.w;
    uint32_t t = cell_type(v);
    if constexpr (Out::compact) {
        if (w.local_words) {
            int32_t local = context_find_word(w.own_context, word_symbol(v), true);
            if (local >= 0 && word_symbol(context_word_at(w.own_context, uint32_t(local))) == word_symbol(v)) {
                e.prefixes();
                w.u8(CP_LOCAL);
                w.varint(uint32_t(local) << 3 | (t - TYPE_WORD));
                return;
            }
            if (local >= 0) {
                // The function's own word N spelt otherwise: root 0 and the index -2 - N.
                e.lead(t, true);
                e.symbol(word_symbol(v));
                e.count(0);
                e.sint(-2 - local);
                return;
            }
        }
    }
    const Cell* owner = word_owner(w, v);
    if (!owner) {
        // Read back bound to the global context, whatever its index here.
        if (w.planning && !w.deferring) {
            auto spelling = w.global_spelling.find(symbol_resolve(word_symbol(v)));
            if (spelling != w.global_spelling.end() && spelling->second != word_symbol(v)) {
                w.declared.push_back(spelling->second);
                w.global_spelling.erase(spelling);  // noted once
            }
        }
        e.lead(t, false, w.boot ? 0 : STD_SET);
        e.symbol(word_symbol(v));
        w.note_global(word_symbol(v));
        if constexpr (!Out::compact) {
            if (w.boot) e.word(0xFFFFFFFF);
            e.word(WORD_UNRESOLVED);
        }
        return;
    }
    if (w.boot) {
        // The owner is a root value, named by its number.
        e.lead(t, true);
        e.symbol(word_symbol(v));
        if (w.planning) {
            w.owners[word_context(v)] = 1;
            // Loading binds this word to the function's words: they stay in its record, with its spec.
            if (cell_is(owner, TYPE_FUNCTION)) w.inline_specs.insert(owner->w2);
            Cell o = *owner;
            e.record(&o);  // walked, so that what it holds is counted too
            return;
        }
        int64_t root = w.root_number(word_context(v));
        if (root < 0) fire(ERR_INTERNAL_NOT_DONE);  // every owner was made a root when the image was planned
        if constexpr (Out::compact) {
            e.count(uint32_t(root));
            e.sint(int32_t(word_index(v)));
        } else {
            e.word(uint32_t(root));
            e.word(word_index(v));
        }
        return;
    }
    auto found = w.written.find(word_context(v));
    bool seen = found != w.written.end();
    e.reference = seen;
    e.lead(t, true);
    e.symbol(word_symbol(v));
    e.sint(int32_t(word_index(v)));
    if (seen) {
        e.path(found->second);
        return;
    }
    // The owner of the context, written in full inside the word.
    Container inner(w, word_context(v));
    Cell o = *owner;
    if (cell_is(&o, TYPE_OBJECT)) {
        Object::lead(e, &o);
        Object::body(e, &o);
    } else {
        e.lead(TYPE_FUNCTION);
        Function::body(e, &o);
    }
}

template <class In>
void Word::read(In& e, Slot slot, Head& h) {
    Reader& r = e.r;
    uint32_t symbol_index = e.count();
    bool bound;
    if (!r.codec) {
        // Boot mode: bound words name the root value whose context they are bound to.
        uint32_t root = 0;
        int32_t index = -1;
        if constexpr (In::compact) {
            bound = h.flag;
            if (bound) {
                root = r.varint();
                index = r.svarint();
            }
        } else {
            root = r.u32();
            index = int32_t(r.u32());
            bound = root != 0xFFFFFFFF;
        }
        if (!bound) {
            if (h.ref) r.fail(h.at);
            make_global_word(r, slot, h.id, symbol_index, h.at);
        } else if (index < -1) {
            // A word of the function whose body is being read: its word N, written as -2 - N.
            if (root || !r.body_context) r.fail(h.at);
            uint32_t sym = r.symbol(symbol_index, h.at);
            make_bound_word(r, slot, h.id, sym, r.body_context, int32_t(-2 - int64_t(index)), h.at);
        } else {
            uint32_t sym = r.symbol(symbol_index, h.at);
            uint32_t context = root_context(r, root, h.at);
            if (!context) {
                // Its root comes later in the image: bound once the records are read.
                set_word(slot.cell(), TypeId(h.id), 0, sym, index < 0 ? WORD_UNRESOLVED : uint32_t(index));
                r.fixups.push_back(Reader::Fixup{slot.node, slot.index, root});
            } else {
                if (index == -1) index = context_find_word(context, sym, true);
                make_bound_word(r, slot, h.id, sym, context, index, h.at);
            }
        }
    } else {
        // Codec mode: the standard encoding marks the unbound words (bit 25) and gives them an index anyway.
        bound = In::compact ? h.flag : !(h.bits & STD_SET);
        if (!bound) {
            if (h.ref) r.fail(h.at);
            if constexpr (!In::compact) e.word();
            make_global_word(r, slot, h.id, symbol_index, h.at);
        } else {
            OwnerOf owner;
            owner.word = true;
            owner.type = h.id;
            owner.symbol = r.symbol(symbol_index, h.at);
            owner.index = e.sint();
            if (h.ref) {
                uint32_t context = reference_context(r, e.path(), h.at);
                make_bound_word(r, slot, h.id, owner.symbol, context, owner.index, h.at);
            } else {
                // The owner of the word's context follows: an object or a function, in full.
                Head o = e.head_of_owner();
                if (o.id == TYPE_OBJECT && !o.ref) {
                    Object::read_body(e, slot, owner, o);
                } else if (o.id == TYPE_FUNCTION && !o.ref && !o.flag) {
                    Function::read_body(e, slot, owner, o.at);
                } else {
                    r.fail(o.at);
                }
            }
        }
    }
    if (h.set) {
        read_set_value(e, slot);
        h.dropped = true;
    }
}

// --- natives, operators, errors

struct Native {  // native!, action!: the index in their table, then the spec as a block! record
    static constexpr uint8_t marks = BOOT_REFERENCE;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        e.lead(cell_type(v));
        e.count(v->w1);
        Cell spec;
        set_series(&spec, TYPE_BLOCK, function_spec_node(v));
        if (e.w.boot && !e.w.planning && Function::spec_deferrable(e.w, &spec)) {
            // As a function's: read when the native is first reflected. Its first call gathers its
            // arguments as the shape written after the mark says.
            write_deferred_mark(e.w, spec);
            write_arg_shape(e.w, &spec);
            return;
        }
        e.record(&spec);  // the spec stands at the native's own place
    }
    // The shape of a native's arguments (ZOLBIN_SHAPES in zolbin.h), from its spec as a call reads it.
    static void write_arg_shape(Writer& w, const Cell* spec_in) {
        GcRoot spec(*spec_in);
        uint32_t locals = 0;
        std::vector<ArgShape> params = arg_shape_of_spec(spec.get(), &locals);
        std::vector<uint8_t> out;
        auto varint = [&out](uint32_t v) {
            for (; v >= 0x80; v >>= 7) out.push_back(uint8_t(v | 0x80));
            out.push_back(uint8_t(v));
        };
        varint(uint32_t(params.size()));
        varint(locals);
        for (const ArgShape& p : params) {
            out.push_back(p.kind);
            varint(w.symbol(p.symbol));
            for (int b = 0; b < 8; b++) out.push_back(uint8_t(p.types >> (8 * b)));
        }
        w.varint(uint32_t(out.size()));
        w.bytes(out.data(), out.size());
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        Reader& r = e.r;
        uint32_t index = e.count();
        GcRoot holder;
        Slot spec = native_spec_slot(r, slot, holder.get());
        uint32_t n = 0, shape = 0;
        const uint8_t* deferred = In::compact && !r.codec ? read_deferred_mark(r, &n) : nullptr;
        if (deferred && r.shapes) {
            // Passed over: read at the native's first call.
            uint32_t length = r.varint();
            shape = uint32_t(r.take(length) - r.body) + 1;
        }
        if (deferred) {
            set_series(spec.cell(), TYPE_BLOCK, new_cells(0));
        } else {
            e.value(spec);
        }
        GcRoot keep(*spec.cell());
        make_native(r, slot, h.id, index, keep.get(), h.at);
        if (deferred) defer_spec(r, slot.cell(), n, deferred, shape);
    }
};

// routine!, in a boot image only: the spec and the body (the entry's name and its data) as block records,
// then the data as a number; the flag: the routine takes its arguments as cells. Its entry is looked up by
// name again at its first call. A spec may wait in the deferred area as a function's does: its number and
// the routine's arity stand in its place.
struct Routine {
    static constexpr uint8_t marks = REFERABLE | FLAGGED;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t key) {
        if (!e.w.boot) no_codec(v);
        e.lead(TYPE_ROUTINE, v->header & ROUTINE_CELLS, v->header & ROUTINE_CELLS ? STD_EVENTS : 0);
        Container inner(e.w, key);
        Cell spec, body = *function_info(v, FN_INFO_BODY);
        set_series(&spec, TYPE_BLOCK, function_spec_node(v));
        if (!cell_is(&body, TYPE_BLOCK)) no_codec(v);
        cell_clear_new_line(&body);
        if (!e.w.planning && Function::spec_deferrable(e.w, &spec) && Function::words_follow_spec(v->w1, &spec)) {
            write_deferred_mark(e.w, spec);
            e.w.current++;
            e.count((v->header & ROUTINE_ARITY_MASK) >> ROUTINE_ARITY_SHIFT);
        } else {
            e.value(&spec);
        }
        e.value(&body);
        e.sint(cell_int(function_info(v, FN_INFO_OWNER)));
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        if (e.r.codec) fire_no_codec(TYPE_ROUTINE);
        Reader& r = e.r;
        uint32_t n = 0;
        const uint8_t* deferred = In::compact ? read_deferred_mark(r, &n) : nullptr;
        if (deferred) return read_waiting(e, slot, h, n, deferred);
        GcRoot parts;
        set_series(parts.get(), TYPE_BLOCK, new_cells(2));
        uint32_t node = series_node(parts.get());
        e.value(slot_append(node));
        e.value(slot_append(node));
        int32_t data = e.sint();
        make_routine(r, slot, parts.get(), data, e.flag(h, STD_EVENTS), h.at);
    }
    // A spec in the deferred area: the routine as its spec would make it, its arity from the record and its
    // words when the spec is read. Made first, so that its body is read straight into its info block.
    template <class In>
    static void read_waiting(In& e, Slot slot, Head& h, uint32_t n, const uint8_t* deferred) {
        Reader& r = e.r;
        uint32_t arity = r.varint();
        if (arity > (ROUTINE_ARITY_MASK >> ROUTINE_ARITY_SHIFT)) r.fail(deferred);
        routine_build_waiting(slot.cell(), arity, e.flag(h, STD_EVENTS));
        uint32_t info = slot.cell()->w3;
        e.value(slot_at(info, FN_INFO_BODY));
        if (!cell_is(function_info(slot.cell(), FN_INFO_BODY), TYPE_BLOCK)) r.fail(h.at);
        set_integer(function_info(slot.cell(), FN_INFO_OWNER), e.sint());
        defer_spec(r, slot.cell(), n, deferred);
    }
};

struct Op {  // the record of the function value it wraps (standard: whose datatype the header names)
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        uint32_t source = op_source_type(v);
        if (source == TYPE_ROUTINE && !e.w.boot) no_codec(v);
        Cell wrapped = *v;
        wrapped.header = (v->header & ~(HDR_TYPE_MASK | HDR_OP_SOURCE_MASK | HDR_NEW_LINE)) | source;
        e.lead(TYPE_OP, false, source << STD_OP_SHIFT);
        e.record(&wrapped);
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        e.value(Slot{slot.node, slot.index, false});
        if (!In::compact && cell_type(slot.cell()) != In::std_field(h, STD_OP_SHIFT)) e.r.fail(h.at);
        make_op(e.r, slot, h.at);
    }
};

struct Error {  // the error code, then fields 3 to 8
    static constexpr uint8_t marks = 0;
    template <class Out>
    static void write(Out& e, const Cell* v, uint32_t) {
        const Cell* code = error_field(v, ERROR_FIELD_CODE);
        e.lead(TYPE_ERROR);
        e.count(cell_is(code, TYPE_INTEGER) ? uint32_t(cell_int(code)) : 0);
        Container inner(e.w, v->w1);
        for (uint32_t f = ERROR_FIELD_ARG1; f <= ERROR_FIELD_STACK; f++) {
            Cell field = *error_field(v, ErrorField(f));
            e.value(&field);
        }
    }
    template <class In>
    static void read(In& e, Slot slot, Head& h) {
        make_error(e.r, slot, e.count(), h.at);
        for (uint32_t f = ERROR_FIELD_ARG1; f <= ERROR_FIELD_STACK; f++) e.value(error_field_slot(slot, f));
    }
};

// --- the table of records, from the codec column of types.def

template <bool C>
using ReadFn = void (*)(Input<C>&, Slot, Head&);
template <bool C>
using WriteFn = void (*)(Output<C>&, const Cell*, uint32_t);

struct Record {
    uint8_t marks = 0;
    ReadFn<false> read_standard = nullptr;
    ReadFn<true> read_compact = nullptr;
    WriteFn<false> write_standard = nullptr;
    WriteFn<true> write_compact = nullptr;
};

template <class R>
constexpr Record record_of() {
    return Record{R::marks, &R::template read<Input<false>>, &R::template read<Input<true>>,
                  &R::template write<Output<false>>, &R::template write<Output<true>>};
}

struct RecordTable {
    Record by_id[256];
    constexpr RecordTable() : by_id() {
#define RECORD(kind) record_of<kind>()
#define NO_CODEC Record{UNSAVABLE}
#define NO_RECORD Record{}
#define ZOL_TYPE(name, id, text, parent, init, mark, families, codec) by_id[id] = codec;
#include "runtime/types.def"
#undef ZOL_TYPE
#undef RECORD
#undef NO_CODEC
#undef NO_RECORD
    }
};
constexpr RecordTable kRecords{};


}  // namespace

// The node under which a value that may be shared is recorded (a series, or the context of an object or
// function; in a boot image also of a routine, and a native's info block), or 0 for a value written in full
// every time.
uint32_t reference_key(const Writer& w, const Cell* v) {
    uint32_t t = cell_type(v);
    if (type_in(SERIES_PAYLOAD, t)) return v->w2;
    if (t == TYPE_OBJECT || t == TYPE_FUNCTION) return v->w1;
    if (!w.boot) return 0;
    // A boot image shares routines and natives too (an op! through the value it wraps).
    if (t == TYPE_ROUTINE) return v->w1;
    if (t == TYPE_NATIVE || t == TYPE_ACTION) return v->w3;
    return 0;
}

void write_deferred_body(Writer& w, const Cell* fn) {
    Deferring in(w, fn->w1);
    Cell body = Function::boot_body(fn);
    Output<true>{w}.record(&body);
}

void write_deferred(Writer& w, const Cell* entry) {
    if (cell_is(entry, TYPE_OBJECT)) {
        // An object's values, as a block of them: all roots are read by then, and nothing in them is
        // referred to by path.
        Deferring in(w, 0);
        Cell values;
        set_series(&values, TYPE_BLOCK, context_values_node(entry->w1));
        Output<true>{w}.record(&values);
        return;
    }
    if (!cell_is(entry, TYPE_BLOCK)) return write_deferred_body(w, entry);
    Deferring in(w, 0);  // a spec: written as it would be in its function's record
    Output<true>{w}.record(entry);
}

Cell read_spec_record(Reader& r, uint32_t node) {
    Input<true> in{r};
    return Function::block_part(in, node);
}

template <bool C>
void read_record(Input<C>& e, Slot slot) {
    Reader& r = e.r;
    if constexpr (C) {
        // The records met most, first: small integers and words bound to the global context, unprefixed. Each
        // writes its whole cell (one that fails leaves the unset its container was made with).
        if (r.p < r.end) {
            uint8_t lead = *r.p;
            if (lead >= CP_SMALL_INT && lead < CP_NEW_LINE) {
                r.p++;
                set_integer_whole(slot.cell(), lead & 0x3F);
                return;
            }
            if (lead >= TYPE_WORD && lead <= TYPE_REFINEMENT) {
                const uint8_t* at = r.p++;
                make_global_word(r, slot, lead, r.varint(), at);
                return;
            }
            if (lead == CP_LOCAL) {
                const uint8_t* at = r.p++;
                make_local_word(r, slot, at);
                return;
            }
            // A boot image's function, routine or native referred to by its root number alone, or as a field of
            // a root object: most of the global words it sets take a value the library's object holds. The
            // value is taken where it stands when it is of the type the record names; anything else takes the
            // common way below, which refuses what is wrong.
            if (lead == CP_REFERENCE && !r.codec && r.end - r.p >= 4 && (r.p[2] == 1 || r.p[2] == 2)) {
                uint8_t type = r.p[1];
                const uint8_t* q = r.p + 3;
                auto index = [&]() -> uint32_t {
                    if (q < r.end && *q < 0x80) return *q++;
                    if (r.end - q >= 2 && q[1] < 0x80) {
                        uint32_t v = uint32_t(q[0] & 0x7F) | uint32_t(q[1]) << 7;
                        q += 2;
                        return v;
                    }
                    return 0xFFFFFFFF;
                };
                const Series* root = node_series(r.root);
                uint32_t at_root = index();
                const Cell* reached = nullptr;
                if (uint64_t(r.root_base) + at_root < root->used()) reached = root->cells() + r.root_base + at_root;
                if (reached && r.p[2] == 2) {
                    // The field of an object whose values are read.
                    uint32_t field = index();
                    const Cell* object = reached;
                    reached = nullptr;
                    if (cell_is(object, TYPE_OBJECT) && !context_values_waiting(context_cell(object->w1))) {
                        const Series* values = node_series(context_cell(object->w1)->w2);
                        if (field < values->used()) reached = values->cells() + field;
                    }
                }
                if (reached && (type == TYPE_FUNCTION || type == TYPE_ROUTINE || type == TYPE_NATIVE || type == TYPE_ACTION) &&
                    cell_is(reached, TypeId(type))) {
                    Cell out = *reached;
                    cell_clear_new_line(&out);
                    r.p = q;
                    r.referred = true;
                    *slot.cell() = out;
                    return;
                }
            }
            if (lead == TYPE_NONE) {
                r.p++;
                *slot.cell() = Cell{TYPE_NONE, 0, 0, 0};
                return;
            }
            // A record with no prefix but the new-line marker, of a datatype that has a record and takes the
            // lead's flag as it stands: straight to its reader, without the checks the prefixes need.
            {
                const uint8_t* q = r.p;
                bool new_line = *q == CP_NEW_LINE && r.end - q >= 2;
                uint8_t l = q[new_line];
                const Record& rec = kRecords.by_id[l & 0x3F];
                if (l < 0x80 && (l & 0x3F) != CP_ID_FOLLOWS && rec.read_compact && !(rec.marks & UNSAVABLE) &&
                    (!(l & CP_FLAG) || (rec.marks & FLAGGED))) {
                    *slot.cell() = g_unset_value;  // no stale payload words: whole cells compare bitwise
                    Head h;
                    h.at = q + new_line;
                    h.lead = l;
                    h.id = l & 0x3F;
                    h.flag = l & CP_FLAG;
                    h.new_line = new_line;
                    r.p = h.at + 1;
                    Depth depth(r, h.at);
                    rec.read_compact(e, slot, h);
                    if (h.new_line && !h.dropped) slot.cell()->header |= HDR_NEW_LINE;
                    return;
                }
            }
            // A boot image's set record of a global word, the way an image sets each of its global words.
            if (lead == CP_SET && !r.codec && slot.appended && r.end - r.p >= 3 && r.p[1] == TYPE_SET_WORD) {
                const uint8_t* at = r.p + 1;
                Depth depth(r, at);
                r.p += 2;
                make_global_word(r, slot, TYPE_SET_WORD, r.varint(), at);
                read_set_value(e, slot);
                return;
            }
        }
    }
    *slot.cell() = g_unset_value;  // no stale payload words: whole cells compare bitwise
    Head h = e.head_of_record();
    if constexpr (C) {
        if (h.lead >= 0x80) {
            // Records made of their lead byte: small integers, logic values, the standalone reference.
            if (h.ref || h.set) r.fail(h.at);
            if (h.lead < CP_NEW_LINE) {
                set_integer(slot.cell(), h.lead & 0x3F);
            } else if (h.lead == CP_TRUE || h.lead == CP_FALSE) {
                set_logic(slot.cell(), h.lead == CP_TRUE);
            } else if (h.lead == CP_PATH) {
                *slot.cell() = e.path();
                cell_clear_new_line(slot.cell());
            } else if (h.lead == CP_LOCAL) {
                make_local_word(r, slot, h.at);
            } else {
                r.fail(h.at);
            }
            if (h.new_line) slot.cell()->header |= HDR_NEW_LINE;
            return;
        }
    } else if (h.id == STD_PATH) {
        r.p = h.at;  // the 0xFF word is the path's own mark
        *slot.cell() = e.path();
        cell_clear_new_line(slot.cell());
        return;
    }
    if (h.id > 0xFF) r.fail(h.at);
    const Record& rec = kRecords.by_id[h.id];
    if (rec.marks & UNSAVABLE) fire_no_codec(h.id);
    if (!rec.read_standard) r.fail(h.at);
    bool referable = (rec.marks & REFERABLE) || (!r.codec && (rec.marks & BOOT_REFERENCE));
    if constexpr (C) {
        if ((h.ref && !referable) || (h.flag && !(rec.marks & FLAGGED))) r.fail(h.at);
    } else {
        // Bit 19 is a reference mark only for the kinds written so; an op!'s header keeps a datatype there.
        h.ref = h.ref && referable;
    }
    if (h.set && (!(rec.marks & SETTABLE) || !slot.appended)) r.fail(h.at);
    Depth depth(r, h.at);
    if (h.ref && !(rec.marks & OWN_REFERENCE)) {
        uint32_t head = rec.marks & HEADED ? e.head(h) : 0;
        take_reference(r, slot, h.id, head, e.path(), h.at);
    } else if constexpr (C) {
        rec.read_compact(e, slot, h);
    } else {
        rec.read_standard(e, slot, h);
    }
    if (h.new_line && !h.dropped) slot.cell()->header |= HDR_NEW_LINE;
}

template <bool C>
void write_record(Output<C>& e, const Cell* v) {
    Writer& w = e.w;
    if (++w.depth > ZOLBIN_MAX_DEPTH) fire(ERR_INTERNAL_STACK_OVERFLOW);
    stack_check_native();
    uint32_t t = cell_type(v);
    const Record& rec = kRecords.by_id[t];
    if (!rec.write_standard) no_codec(v);
    uint32_t key = reference_key(w, v);
    e.new_line = cell_new_line(v);
    // Binding a body goes into its blocks only: what another value holds keeps the words it has.
    struct LocalWords {
        Writer& w;
        bool saved;
        ~LocalWords() { w.local_words = saved; }
    } local{w, w.local_words};
    if (!is_any_word(v) && !type_in(FAMILY_ANY_BLOCK, t)) w.local_words = false;
    // A value met before is a reference: to its root when it is one that is read by now, else to where it
    // was first written. The planning walk counts the values it meets, and goes into each once.
    int64_t root = -1;
    auto written = w.written.end();
    if (key && w.planning) {
        if (w.reached[key]++) {
            w.depth--;
            return;
        }
        w.discovered.push_back(*v);
    } else if (key) {
        root = w.boot ? w.root_number(key) : -1;
        if (root >= 0 && !w.deferring && root >= w.roots_read) root = -1;
        if (root < 0) written = w.written.find(key);
    }
    if (root >= 0 || written != w.written.end()) {
        // A reference: the lead with its mark, the head index for the kinds that have one, the path.
        bool headed = rec.marks & HEADED;
        e.reference = true;
        e.lead(t, headed && series_index(v) != 0, rec.marks & UNITS ? node_series(v->w2)->unit() << STD_UNIT_SHIFT : 0);
        if (headed) e.head(series_index(v));
        if (root >= 0) {
            e.root_path(uint32_t(root));
        } else {
            e.path(written->second);
        }
    } else if constexpr (C) {
        rec.write_compact(e, v, key);
    } else {
        rec.write_standard(e, v, key);
    }
    w.depth--;
}

template void read_record<true>(Input<true>&, Slot);
template void read_record<false>(Input<false>&, Slot);
template void write_record<true>(Output<true>&, const Cell*);
template void write_record<false>(Output<false>&, const Cell*);

}  // namespace zol::zolbin
