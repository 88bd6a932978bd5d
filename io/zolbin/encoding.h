// The two encodings of Zolbin records as policies over one description of each record (records.cpp): the
// standard one (32-bit words, a header word whose bits carry a record's flags, byte contents padded to whole
// words) and the compact one (varints, a lead byte whose bit 6 is the record's flag, prefix bytes). A record
// reads and writes its fields through these, so each datatype's record is written once for both.
#pragma once
#include <cstdint>

#include "io/zolbin/format.h"
#include "io/zolbin/reader.h"
#include "io/zolbin/writer.h"

namespace zol::zolbin {

// A record's start as read: its datatype and the marks around it.
struct Head {
    const uint8_t* at = nullptr;  // the lead byte or header word: errors name its offset
    uint32_t id = 0;
    uint32_t bits = 0;      // standard: the whole header word
    uint32_t lead = 0;      // compact: the lead byte
    bool flag = false;      // compact: bit 6 of the lead byte
    bool ref = false;       // a reference mark: a path stands for the contents
    bool set = false;       // boot mode's "set" mark
    bool new_line = false;
    bool dropped = false;   // the record left no cell behind (a "set" record)
};

template <bool Compact>
struct Input;
template <bool Compact>
struct Output;

// One record of either encoding into the slot, and one value out (each checks and counts its nesting).
template <bool Compact>
void read_record(Input<Compact>& e, Slot slot);
template <bool Compact>
void write_record(Output<Compact>& e, const Cell* v);

template <bool Compact>
struct Input {
    static constexpr bool compact = Compact;
    // The fewest bytes a counted item (a record, a symbol index) takes.
    static constexpr uint32_t least = Compact ? 1 : 4;
    Reader& r;

    uint32_t count() {
        if constexpr (Compact) return r.varint();
        return r.u32();
    }
    int32_t sint() {
        if constexpr (Compact) return r.svarint();
        return int32_t(r.u32());
    }
    uint32_t word() { return r.u32(); }
    // The record's own flag: bit 6 of its lead byte, or the header word's bit that stands for it.
    bool flag(const Head& h, uint32_t std_bit) const {
        if constexpr (Compact) return h.flag;
        return (h.bits & std_bit) != 0;
    }
    // A byte field of the standard header word (unit size, tuple length, an op's datatype).
    static uint32_t std_field(const Head& h, uint32_t shift) { return (h.bits >> shift) & 0xFF; }
    // A series' head index: always there in the standard encoding, when the flag says so in the compact one.
    uint32_t head(const Head& h) {
        if constexpr (Compact) return h.flag ? r.varint() : 0;
        return r.u32();
    }
    // Byte contents: padded with zeros to whole words in the standard encoding.
    const uint8_t* bytes(uint64_t n, const uint8_t* at) {
        if constexpr (Compact) {
            if (n > r.remaining()) r.fail(at);
            return r.take(size_t(n));
        }
        uint64_t padded = (n + 3) & ~uint64_t(3);
        if (padded > r.remaining()) r.fail(at);
        const uint8_t* b = r.p;
        r.p += padded;
        return b;
    }
    // The two payload words of a 64-bit float: the high one first in the standard encoding.
    void double_words(uint32_t* low, uint32_t* high) {
        if constexpr (Compact) {
            *low = r.u32();
            *high = r.u32();
        } else {
            *high = r.u32();
            *low = r.u32();
        }
    }
    uint32_t symbol(const uint8_t* at) { return r.symbol(count(), at); }

    // A reference's path: a count (1 to 65,536, no more than the bytes left) and that many indices; the
    // standard encoding marks it with the word 0xFF.
    Cell path() {
        const uint8_t* at = r.p;
        if constexpr (!Compact) {
            if (r.u32() != STD_PATH) r.fail(at);
        }
        uint32_t n = count();
        if (n < 1 || n > 65536 || n > r.remaining() / least) r.fail(at);
        return resolve_path(r, n, at, [&] { return count(); });
    }

    // The next record's start: prefix bytes and the lead byte, or the header word after any padding words.
    Head head_of_record() {
        Head h;
        if constexpr (Compact) {
            uint32_t lead = r.byte();
            for (;; lead = r.byte()) {
                if (lead == CP_NEW_LINE) {
                    h.new_line = true;
                } else if (lead == CP_REFERENCE) {
                    h.ref = true;
                } else if (lead == CP_SET) {
                    if (r.codec) r.fail(r.p - 1);
                    h.set = true;
                } else {
                    break;
                }
            }
            h.at = r.p - 1;
            h.lead = lead;
            if (lead < 0x80) {
                h.id = lead & 0x3F;
                h.flag = lead & CP_FLAG;
                if (h.id == CP_ID_FOLLOWS) h.id = r.varint();
            }
        } else {
            do {
                h.at = r.p;
                h.bits = r.u32();
            } while (!(h.bits & STD_TYPE));
            h.id = h.bits & STD_TYPE;
            h.new_line = h.bits & STD_NEW_LINE;
            h.ref = h.bits & STD_REFERENCE;
            h.set = !r.codec && (h.bits & STD_SET);
        }
        return h;
    }
    // The record of the object or function that follows a bound word: its lead byte alone, or its header word.
    Head head_of_owner() {
        if constexpr (!Compact) return head_of_record();
        Head h;
        h.at = r.p;
        h.lead = r.byte();
        if (h.lead < 0x80) {
            h.id = h.lead & 0x3F;
            h.flag = h.lead & CP_FLAG;
        }
        return h;
    }

    // A context part's header. A context! record's own head is its start; inside an object! or function!
    // record the part has a lead byte (compact) or header word (standard) of its own, of datatype 14.
    ContextHeader context(const Head* own, const uint8_t* at) {
        ContextHeader c;
        if constexpr (Compact) {
            if (!own) {
                const uint8_t* lead_at = r.p;
                uint8_t lead = r.byte();
                if (lead >= 0x80 || (lead & 0x3F) != TYPE_CONTEXT) r.fail(lead_at);
            }
            uint8_t flags = r.byte();
            c.kind = flags & CP_CONTEXT_KIND;
            c.stack = flags & CP_CONTEXT_STACK;
            c.flag = flags & CP_CONTEXT_FLAG;
            c.values = (flags & CP_CONTEXT_VALUES) && !c.stack;
            c.deferred = flags & CP_CONTEXT_DEFERRED;
            // Only a boot image's objects leave their values for later.
            if (c.deferred && (r.codec || c.stack || c.values)) r.fail(at);
        } else {
            c.deferred = false;
            uint32_t word = own ? own->bits : r.u32();
            if ((word & STD_TYPE) != TYPE_CONTEXT) r.fail(at);
            c.kind = (word >> STD_CONTEXT_KIND_SHIFT) & 3;
            c.flag = word & STD_CONTEXT_FLAG;
            c.stack = word & STD_CONTEXT_STACK;
            c.values = (word & STD_CONTEXT_VALUES) && !c.stack;
        }
        c.count = r.claim_cells(count(), at, least);
        return c;
    }

    void value(Slot slot) { read_record(*this, slot); }
};

template <bool Compact>
struct Output {
    static constexpr bool compact = Compact;
    Writer& w;
    bool new_line = false;   // the next lead carries the new-line marker
    bool reference = false;  // the next lead carries the reference mark

    // The marks still to write before a compact lead byte (the standard ones go into the header word).
    void prefixes() {
        if (new_line) w.u8(CP_NEW_LINE);
        if (reference) w.u8(CP_REFERENCE);
        new_line = reference = false;
    }
    // A record's lead byte with its flag in bit 6, or its header word with std_bits (the flag's bit, a unit
    // size, a length) and the pending marks.
    void lead(uint32_t id, bool flag = false, uint32_t std_bits = 0) {
        if constexpr (Compact) {
            prefixes();
            uint8_t f = flag ? CP_FLAG : 0;
            if (id >= CP_ID_FOLLOWS) {
                w.u8(uint8_t(CP_ID_FOLLOWS | f));
                w.varint(id);
            } else {
                w.u8(uint8_t(id | f));
            }
        } else {
            w.u32(id | std_bits | (new_line ? STD_NEW_LINE : 0) | (reference ? STD_REFERENCE : 0));
            new_line = reference = false;
        }
    }
    void count(uint32_t n) {
        if constexpr (Compact) {
            w.varint(n);
        } else {
            w.u32(n);
        }
    }
    void sint(int32_t n) {
        if constexpr (Compact) {
            w.svarint(n);
        } else {
            w.u32(uint32_t(n));
        }
    }
    void word(uint32_t v) { w.u32(v); }
    void head(uint32_t index) {
        if constexpr (Compact) {
            if (index) w.varint(index);
        } else {
            w.u32(index);
        }
    }
    void bytes(const uint8_t* b, size_t n) {
        w.bytes(b, n);
        if constexpr (!Compact) w.out.resize((w.out.size() + 3) & ~size_t(3), 0);
    }
    void double_words(uint32_t low, uint32_t high) {
        if constexpr (Compact) {
            w.u32(low);
            w.u32(high);
        } else {
            w.u32(high);
            w.u32(low);
        }
    }
    void symbol(uint32_t id) { count(w.symbol(id)); }
    // The path recorded at a position of the store.
    void path(uint32_t at) {
        if constexpr (!Compact) w.u32(STD_PATH);
        uint32_t n = w.store[at];
        count(n);
        for (uint32_t i = 1; i <= n; i++) count(w.store[at + i]);
    }
    // A path of one index: a root value.
    void root_path(uint32_t root) {
        if constexpr (!Compact) w.u32(STD_PATH);
        count(1);
        count(root);
    }
    // A context part's header, before its word count.
    void context(uint32_t kind, bool stack, bool flag, bool values, bool deferred = false) {
        if constexpr (Compact) {
            w.u8(TYPE_CONTEXT);
            w.u8(uint8_t(kind | (stack ? CP_CONTEXT_STACK : 0) | (flag ? CP_CONTEXT_FLAG : 0) |
                         (values ? CP_CONTEXT_VALUES : 0) | (deferred ? CP_CONTEXT_DEFERRED : 0)));
        } else {
            w.u32(TYPE_CONTEXT | kind << STD_CONTEXT_KIND_SHIFT | (flag ? STD_CONTEXT_FLAG : 0) |
                  (stack ? STD_CONTEXT_STACK : 0) | (values ? STD_CONTEXT_VALUES : 0));
        }
    }

    // A value at the current index of its container, which then moves on; or a record that stands in
    // another's place (a native's spec, an op's function).
    void value(const Cell* v) {
        write_record(*this, v);
        w.current++;
    }
    void record(const Cell* v) { write_record(*this, v); }
};

// The node under which a value that may be shared is recorded and found again, or 0.
uint32_t reference_key(const Writer& w, const Cell* v);
// Writes a function's body (for a boot image's deferred area, or walks it while the image is planned).
void write_deferred_body(Writer& w, const Cell* fn);
// Writes an entry of the deferred area: a function's body (the function given), a spec (the block given) or
// an object's values (the object given).
void write_deferred(Writer& w, const Cell* entry);

// Reads the body of an image (after the header, or decompressed) into the reader's root block.
void read_compact_body(Reader& r);
void read_standard_body(Reader& r);

}  // namespace zol::zolbin
