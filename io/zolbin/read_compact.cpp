// The compact encoding's reader: the body with its symbol table, and each record from its prefix and lead
// bytes (datatype and flag bit, small integers, logic values, references, "set" marks, new-line markers).
#include "io/zolbin/reader.h"

#include <bit>
#include <cstring>

#include "io/zolbin/format.h"
#include "io/zolbin/zolbin.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/typeset.h"
#include "runtime/exits.h"
#include "runtime/gc.h"

namespace zol::zolbin {

namespace {

// The 64-bit float's raw bytes, low word first.
double read_double(Reader& r) {
    // The two words go into the cell's last two payload words as stored, and cell_float gives the
    // double they spell, with no arithmetic conversion.
    uint32_t low = r.u32();
    uint32_t high = r.u32();
    Cell c{TYPE_FLOAT, 0, low, high};
    return cell_float(&c);
}

// A path: a count from 1 to 65,536 (no more than the bytes left) and that many indices.
Cell read_path(Reader& r) {
    // The position is taken before the count, so a bad path is reported at its first byte.
    const uint8_t* at = r.p;
    uint32_t count = r.varint();
    // Each index takes at least one byte, so a count above the bytes left can never be met and is
    // refused before resolve_path reads anything: a count of 10 with 4 bytes left fails here.
    if (count < 1 || count > 65536 || count > r.remaining()) r.fail(at);
    return resolve_path(r, count, at, [&] { return r.varint(); });
}

// The words of a context part (after its lead byte): flags, count, symbol references. The values, when they
// follow, are read by the caller once the context has its owner.
ContextHeader read_context_header(Reader& r, const uint8_t* at) {
    uint8_t flags = r.byte();
    ContextHeader h;
    h.kind = flags & CP_CONTEXT_KIND;
    h.stack = flags & CP_CONTEXT_STACK;
    h.flag = flags & CP_CONTEXT_FLAG;
    // A stack context never carries values in the record, so the values bit is ignored for it.
    h.values = (flags & CP_CONTEXT_VALUES) && !h.stack;
    // claim_cells weighs the word count against the reader's budget before make_context allocates
    // anything for it.
    h.count = r.claim_cells(r.varint(), at);
    return h;
}

uint32_t read_context_words(Reader& r, const ContextHeader& h, const uint8_t* at, Cell* holder) {
    // Each word is a symbol-index varint, which r.symbol turns into a symbol and refuses when it
    // is past the table.
    return make_context(r, h, at, holder, [&] { return r.symbol(r.varint(), at); });
}

void read_context_values(Reader& r, uint32_t context, const ContextHeader& h) {
    if (!h.values) return;
    // Depth bounds the recursion: a value may itself hold contexts or blocks, and nesting past the
    // limit fails the record.
    Depth depth(r, r.p);
    for (uint32_t i = 0; i < h.count; i++) read_compact(r, context_value_slot(context, i));
}

// A context part inside an object! or function! record starts with a lead byte of its own.
void read_context_lead(Reader& r) {
    const uint8_t* at = r.p;
    // Only the low six bits name the datatype; any id but context! there is a malformed record.
    if ((r.byte() & 0x3F) != TYPE_CONTEXT) r.fail(at);
}

// object!: class id, [event slots], context part. The slot receives the object, or the word it owns.
void read_object(Reader& r, Slot slot, const OwnerOf& owner, bool events, const uint8_t* at) {
    int32_t class_id = r.svarint();
    if (events) {
        r.svarint();  // the handlers' numbers: found again from the fields once the values are read
        r.svarint();
    }
    read_context_lead(r);
    ContextHeader h = read_context_header(r, at);
    // An object's context must not be a stack context; stack contexts belong to function records.
    if (h.stack) r.fail(at);
    GcRoot holder;
    // The holder keeps the new context reachable by the collector until attach_object gives it an
    // owner.
    uint32_t context = read_context_words(r, h, at, holder.get());
    // In codec mode the image's class id is dropped and 0xFFFFFFFF stands in its place; boot mode
    // keeps it, so objects made later take ids past it.
    attach_object(r, slot, owner, context, r.codec ? 0xFFFFFFFF : uint32_t(class_id), at);
    // Values are read only once the object is attached, so a value that reaches back to the object
    // by path finds its owner.
    read_context_values(r, context, h);
    finish_object(r, slot, owner, events, at);
}

// A function's spec or body: a block! record, in full or by reference.
void read_function_block(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, bool body, uint32_t node) {
    const uint8_t* at = r.p;
    bool ref = false;
    uint8_t lead;
    // Any run of new-line and reference prefixes may come before the block's lead; the new-line
    // marker is dropped, since the function keeps the block and not the cell.
    for (;;) {
        lead = r.byte();
        if (lead == CP_REFERENCE) {
            ref = true;
        } else if (lead != CP_NEW_LINE) {
            break;
        }
    }
    // The lead must be a datatype record naming block! exactly; bit 7 set or any other id fails.
    if (lead >= 0x80 || (lead & 0x3F) != TYPE_BLOCK) r.fail(at);
    if (lead & CP_FLAG) r.varint();  // a head index: the function keeps its blocks from their start
    if (ref) {
        // By reference, the function takes the block found at the end of the path instead of
        // filling the node it was given.
        Cell block = reference_block(r, read_path(r), at);
        function_take_block(slot, owner, context, body, &block);
        return;
    }
    uint32_t count = r.claim_cells(r.varint(), at);
    Series* s = node_series(node);
    // The node holds only the room attach_function asked for, so it is grown when the count needs
    // more: 40 cells need 40 × sizeof(Cell) bytes.
    if (uint64_t(count) * sizeof(Cell) > s->size) s = series_grow_buffer(node, uint64_t(count) * sizeof(Cell));
    Cell* cells = series_cells_to_write(s);
    // The cells are made unset and the tail set before any record is read, so the block has its
    // full length while its records are filled in.
    for (uint32_t i = 0; i < count; i++) cells[i] = g_unset_value;
    s->tail = s->head + count * uint32_t(sizeof(Cell));
    Depth depth(r, at);
    for (uint32_t i = 0; i < count; i++) read_compact(r, slot_at(node, i));
}

// function!: spec and body capacities, context part, spec block, body block.
void read_function(Reader& r, Slot slot, const OwnerOf& owner, const uint8_t* at) {
    uint32_t spec_capacity = r.check_count(r.varint(), at);
    uint32_t body_capacity = r.check_count(r.varint(), at);
    read_context_lead(r);
    ContextHeader h = read_context_header(r, at);
    // A function's context must be a stack context, the opposite of an object's.
    if (!h.stack) r.fail(at);
    GcRoot holder;
    uint32_t context = read_context_words(r, h, at, holder.get());
    uint32_t spec_node, body_node;
    attach_function(r, slot, owner, context, spec_capacity, body_capacity, &spec_node, &body_node, at);
    // The spec is read before the body; check_function_words then compares its parameters with the
    // context's words.
    read_function_block(r, slot, owner, context, false, spec_node);
    read_function_block(r, slot, owner, context, true, body_node);
    // The spec node is taken from the owner cell's word 2, as function_take_block may have put a
    // shared block there.
    check_function_words(r, context, context_owner(context)->w2, at);
}

bool word_kind(uint32_t id) { return id >= TYPE_WORD && id <= TYPE_REFINEMENT; }

void read_word(Reader& r, Slot slot, uint32_t id, bool bound, bool ref, bool set, const uint8_t* at) {
    uint32_t symbol_index = r.varint();
    // An unbound word is bound to the global context, and cannot be written by reference.
    if (!bound) {
        if (ref) r.fail(at);
        make_global_word(r, slot, id, symbol_index, at);
    } else if (!r.codec) {
        // Boot mode: the word's context is that of a root, named by its index.
        uint32_t sym = r.symbol(symbol_index, at);
        uint32_t context = root_context(r, r.varint(), at);
        // -1 asks for the index to be looked up by symbol.
        int32_t index = r.svarint();
        if (index == -1) index = context_find_word(context, sym, true);
        make_bound_word(r, slot, id, sym, context, index, at);
    } else {
        // Codec mode: the word carries its own symbol and index, and its context comes by path or
        // from the owner record that follows.
        OwnerOf owner;
        owner.word = true;
        owner.type = id;
        owner.symbol = r.symbol(symbol_index, at);
        owner.index = r.svarint();
        if (ref) {
            uint32_t context = reference_context(r, read_path(r), at);
            make_bound_word(r, slot, id, owner.symbol, context, owner.index, at);
        } else {
            // The owner of the word's context follows: an object or a function, in full.
            const uint8_t* lead_at = r.p;
            uint8_t lead = r.byte();
            // object! may carry its flag bit for event slots; function! is accepted only as the
            // bare lead byte, with no flag bit and no id varint.
            if (lead < 0x80 && (lead & 0x3F) == TYPE_OBJECT) {
                read_object(r, slot, owner, lead & CP_FLAG, lead_at);
            } else if (lead == TYPE_FUNCTION) {
                read_function(r, slot, owner, lead_at);
            } else {
                r.fail(lead_at);
            }
        }
    }
    // A set record has just written the word into an appended slot; its value goes into the next
    // slot, and finish_set assigns it and cuts both cells off.
    if (set) {
        Depth depth(r, at);  // a set record's value may be another set record
        read_compact(r, slot_append(slot.node));
        finish_set(slot);
    }
}

}  // namespace

void read_compact(Reader& r, Slot slot) {
    *slot.cell() = g_unset_value;  // no stale payload words: whole cells compare bitwise
    uint8_t lead = r.byte();
    // The records met most, first: small integers and words bound to the global context, without prefixes.
    if (lead >= CP_SMALL_INT && lead < CP_NEW_LINE) {
        set_integer(slot.cell(), lead & 0x3F);
        return;
    }
    // A bare word lead has no flag bit, so this shortcut only makes unbound words.
    if (lead >= TYPE_WORD && lead <= TYPE_REFINEMENT) {
        const uint8_t* at = r.p - 1;
        make_global_word(r, slot, lead, r.varint(), at);
        return;
    }
    bool new_line = false, ref = false, set = false;
    // Prefixes may come in any order and may repeat; CP_SET is refused in codec mode.
    for (;;) {
        if (lead == CP_NEW_LINE) {
            new_line = true;
        } else if (lead == CP_REFERENCE) {
            ref = true;
        } else if (lead == CP_SET) {
            if (r.codec) r.fail(r.p - 1);
            set = true;
        } else {
            break;
        }
        lead = r.byte();
    }
    const uint8_t* at = r.p - 1;
    if (lead >= 0x80) {
        // None of these values can be shared by reference or be a set target.
        if (ref || set) r.fail(at);
        // After the prefixes only 0x80 to 0xBF lead here, a small integer that carried a new-line
        // prefix.
        if (lead < CP_TRUE) {
            set_integer(slot.cell(), lead & 0x3F);
        } else if (lead == CP_TRUE || lead == CP_FALSE) {
            set_logic(slot.cell(), lead == CP_TRUE);
        } else if (lead == CP_PATH) {
            Cell reached = read_path(r);
            *slot.cell() = reached;
            cell_clear_new_line(slot.cell());
        } else {
            r.fail(at);
        }
        if (new_line) slot.cell()->header |= HDR_NEW_LINE;
        return;
    }
    uint32_t id = lead & 0x3F;
    bool flag = lead & CP_FLAG;
    // Ids of 63 and above are spelt as 0x3F followed by the id as a varint.
    if (id == CP_ID_FOLLOWS) id = r.varint();
    IdInfo info = ids(id);
    if (info.no_codec) fire_no_codec(id);
    // logic! has no lead of its own (0xC2, 0xC3); only the datatypes whose records carry it have a flag bit.
    if (!info.record || id == TYPE_LOGIC || (set && (!info.settable || !slot.appended)) || (ref && !info.referable) ||
        (flag && !info.flag)) {
        r.fail(at);
    }

    // Each block family id maps to TYPE_BLOCK and each string family id to TYPE_STRING, so one
    // case reads each family while the exact id is kept for the value.
    uint32_t type = family_case(family_case(id, FAMILY_ANY_BLOCK, TYPE_BLOCK), FAMILY_ANY_STRING, TYPE_STRING);
    if (word_kind(id)) type = TYPE_WORD;
    switch (type) {
        case TYPE_DATATYPE: make_datatype(r, slot, r.varint(), at); break;
        case TYPE_UNSET: set_unset(slot.cell()); break;
        case TYPE_NONE: set_none(slot.cell()); break;
        case TYPE_CHAR: set_char(slot.cell(), r.varint()); break;
        case TYPE_INTEGER: set_integer(slot.cell(), r.svarint()); break;
        case TYPE_FLOAT:
        case TYPE_TIME:
        case TYPE_PERCENT: {
            // With the flag, the value is an svarint, a percent in hundredths (1250 reads as
            // 12.5); without it, the full eight bytes follow.
            double v = flag ? (id == TYPE_PERCENT ? r.svarint() / 100.0 : double(r.svarint())) : read_double(r);
            set_float(slot.cell(), v, TypeId(id));
            break;
        }
        case TYPE_PAIR: {
            int32_t x = r.svarint();
            int32_t y = r.svarint();
            pair_make_at(slot.cell(), x, y);
            break;
        }
        case TYPE_POINT2D: {
            uint32_t x = r.u32(), y = r.u32();
            // Points keep single floats as raw u32 words; bit_cast keeps their bits unchanged.
            point2d_make_at(slot.cell(), std::bit_cast<float>(x), std::bit_cast<float>(y));
            break;
        }
        case TYPE_POINT3D: {
            uint32_t x = r.u32(), y = r.u32(), z = r.u32();
            point3d_make_at(slot.cell(), std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z));
            break;
        }
        case TYPE_DATE: {
            uint32_t packed = r.u32();
            bool has_time = packed & DATE_TIME_FLAG;
            // The flag bit must agree with the packed date's own time flag, so a record cannot
            // claim time words it lacks.
            if (has_time != flag) r.fail(at);
            uint32_t low = has_time ? r.u32() : 0;
            uint32_t high = has_time ? r.u32() : 0;
            make_date(r, slot, packed, low, high, at);
            break;
        }
        case TYPE_TYPESET: {
            uint8_t n = r.byte();
            // At most 12 bytes, the size of the typeset's three payload words; shorter runs are
            // zero-padded.
            if (n > 12) r.fail(at);
            uint8_t bits[12] = {};
            std::memcpy(bits, r.take(n), n);
            Cell t{TYPE_TYPESET, 0, 0, 0};
            std::memcpy(&t.w1, bits, 12);
            *slot.cell() = t;
            break;
        }
        case TYPE_TUPLE: {
            // Without the flag a tuple is 3 bytes long; with it, a length byte comes first.
            uint32_t n = flag ? r.byte() : 3;
            if (n < 1 || n > TUPLE_MAX) r.fail(at);
            tuple_make_at(slot.cell(), r.take(n), n);
            break;
        }
        case TYPE_MONEY: {
            const uint8_t* payload = r.take(12);
            // The flag bit carries the money sign.
            make_money(r, slot, flag, payload, at);
            break;
        }
        case TYPE_ISSUE: make_global_word(r, slot, TYPE_ISSUE, r.varint(), at); break;
        case TYPE_WORD:
            read_word(r, slot, id, flag, ref, set, at);
            if (set) return;  // a "set" record leaves no cell
            break;
        case TYPE_CONTEXT: {
            ContextHeader h = read_context_header(r, at);
            if (h.stack) r.fail(at);
            GcRoot holder;
            uint32_t context = read_context_words(r, h, at, holder.get());
            // A standalone context! becomes an object with no owner word and class id 0xFFFFFFFF.
            attach_object(r, slot, OwnerOf{}, context, 0xFFFFFFFF, at);
            read_context_values(r, context, h);
            break;
        }
        case TYPE_BLOCK: {
            // The flag adds a head index; check_head refuses a head whose byte offset, at 16 bytes
            // a cell, passes the largest buffer.
            uint32_t head = flag ? r.varint() : 0;
            check_head(r, head, 16, at);
            if (ref) {
                take_reference(r, slot, id, head, read_path(r), at);
                break;
            }
            uint32_t count = r.claim_cells(r.varint(), at);
            uint32_t node = new_filled_cells(count);
            set_series(slot.cell(), TypeId(id), node, head, 0);
            Depth depth(r, at);
            // Each element is read into its own cell in place, so nested records fill the block in
            // order.
            for (uint32_t i = 0; i < count; i++) read_compact(r, slot_at(node, i));
            // The hash index is built only once every cell is in place.
            if (id == TYPE_HASH) finish_hash(slot);
            break;
        }
        case TYPE_MAP: {
            if (ref) {
                take_reference(r, slot, id, 0, read_path(r), at);
                break;
            }
            uint32_t count = r.claim_cells(r.varint(), at);
            // Keys and values alternate, so an odd count cannot be a map.
            if (count & 1) r.fail(at);
            begin_map(slot, count);
            uint32_t node = slot.cell()->w2;
            Depth depth(r, at);
            for (uint32_t i = 0; i < count; i++) read_compact(r, slot_at(node, i));
            // finish_map checks each key's type, turns word keys into set-words, and refuses keys
            // that repeat.
            finish_map(r, slot, at);
            break;
        }
        case TYPE_STRING:
        case TYPE_BINARY:
        case TYPE_VECTOR:
        case TYPE_IMAGE: {
            uint32_t head = flag ? r.varint() : 0;
            if (ref) {
                // A shared string's head is checked with 4-byte units, the widest unit a string
                // takes.
                check_head(r, head, 4, at);
                take_reference(r, slot, id, head, read_path(r), at);
                break;
            }
            uint32_t unit = 1, count, element = 0;
            if (id == TYPE_VECTOR) {
                uint8_t shape = r.byte();
                // The shape byte holds the unit's base-2 logarithm in bits 0-1 and the element
                // datatype above: shape & 3 = 2 means 4-byte units.
                unit = 1u << (shape & 3);
                element = shape >> 2;
                if (!vector_shape_valid(element, unit)) r.fail(at);
                count = r.varint();
            } else if (id == TYPE_IMAGE) {
                uint32_t width = r.varint(), height = r.varint();
                if (width > 65535 || height > 65535) r.fail(at);
                // The pixel count, at 4 bytes each, is checked against the bytes left, and then
                // fire_no_codec raises its error.
                r.check_count(uint64_t(width) * height, at, 4);
                fire_no_codec(TYPE_IMAGE);  // image! values cannot be made yet
            } else if (id == TYPE_BINARY) {
                count = r.varint();
            } else {
                uint32_t v = r.varint();
                // Bits 0-1 give the unit and the count sits above them; 3 is not a string unit.
                // For example v = 0x29 is 10 units of 2 bytes.
                if ((v & 3) == 3) r.fail(at);
                unit = 1u << (v & 3);
                count = v >> 2;
            }
            // The byte count, count × unit, must fit in what remains before take hands the bytes
            // over.
            r.check_count(count, at, unit);
            check_head(r, head, unit, at);
            make_bytes(slot, id, head, unit, r.take(size_t(count) * unit), count, element);
            break;
        }
        case TYPE_BITSET: {
            if (ref) {
                take_reference(r, slot, id, 0, read_path(r), at);
                break;
            }
            uint32_t count = r.check_count(r.varint(), at);
            // The flag bit marks a negated bitset.
            make_bitset(slot, flag, r.take(count), count);
            break;
        }
        case TYPE_NATIVE:
        case TYPE_ACTION: {
            uint32_t index = r.varint();
            GcRoot holder;
            // In boot mode, a native held in the root block gets its spec as the next root;
            // otherwise a new block kept by holder takes it.
            Slot spec = native_spec_slot(r, slot, holder.get());
            Depth depth(r, at);
            read_compact(r, spec);
            // The spec is copied out and rooted before make_native, which allocates.
            Cell spec_cell = *spec.cell();
            GcRoot keep(spec_cell);
            make_native(r, slot, id, index, keep.get(), at);
            break;
        }
        case TYPE_OP: {
            Depth depth(r, at);
            // The wrapped value goes into this same slot without the appended mark, so it cannot
            // be a set target, and make_op rewrites its type to op! in place.
            read_compact(r, Slot{slot.node, slot.index, false});
            make_op(r, slot, at);
            break;
        }
        case TYPE_FUNCTION:
            if (ref) {
                take_reference(r, slot, id, 0, read_path(r), at);
                break;
            }
            read_function(r, slot, OwnerOf{}, at);
            break;
        case TYPE_OBJECT:
            if (ref) {
                take_reference(r, slot, id, 0, read_path(r), at);
                break;
            }
            read_object(r, slot, OwnerOf{}, flag, at);
            break;
        case TYPE_ERROR: {
            // The code picks the error id; then the fields from arg1 through stack are read into
            // its context's values.
            make_error(r, slot, r.varint(), at);
            Depth depth(r, at);
            for (uint32_t f = ERROR_FIELD_ARG1; f <= ERROR_FIELD_STACK; f++) read_compact(r, error_field_slot(slot, f));
            break;
        }
        default: r.fail(at);
    }
    if (new_line) slot.cell()->header |= HDR_NEW_LINE;
}

void read_compact_body(Reader& r) {
    // The root count and the records size lie within the body's first 20 bytes, the symbol count and the
    // strings size within the 20 bytes after those.
    const uint8_t* end = r.end;
    // The end is cut short for a moment so these varints cannot read past the 20 bytes.
    auto within_20 = [&] {
        if (r.end - r.p > 20) r.end = r.p + 20;
    };
    within_20();
    // The root count is skipped: records are read until their size is used up.
    r.varint();
    uint32_t records = r.varint();
    r.end = end;
    if (r.has_symbols) {
        within_20();
        uint32_t count = r.varint();
        uint32_t strings = r.varint();
        r.end = end;
        const uint8_t* at = r.p;
        r.check_count(count, at, 4);
        r.offsets = r.take(size_t(count) * 4);
        r.strings = r.take(strings);
        r.strings_size = strings;
        // The strings must end with a NUL, so that a search for any name's end stays inside them.
        if (strings && r.strings[strings - 1] != 0) r.fail(at);
        r.start_symbols(count);
    }
    const uint8_t* at = r.p;
    if (records > r.remaining()) r.fail(at);
    // From here on the end is the records' end, and the bytes after it are left to the deferred
    // area.
    r.end = r.p + records;
    // Every record takes at least one byte, so no more cells may be claimed than there are record
    // bytes.
    r.cell_budget = records;
    while (r.p < r.end) read_compact(r, slot_append(r.root));
}

}  // namespace zol::zolbin
