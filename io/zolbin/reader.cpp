// The Zolbin loader: the header, the compressed body, the entry points of the codec and of the boot load,
// and the builders that both encodings' records are made with (values, contexts, objects, functions,
// natives, errors, references). Every count and length is checked against the end of the body before
// anything is allocated for it, and every malformed record raises zb-invalid-record with its offset.
#include "io/zolbin/reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "interpreter/dispatch.h"
#include "interpreter/eval.h"
#include "io/zolbin/encoding.h"
#include "io/zolbin/zolbin.h"
#include "platform/platform.h"
#include "runtime/assert.h"
#include "runtime/bitlz.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/bitset.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/issue.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/money.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/values/hashtable.h"
#include "runtime/values/predefined.h"
#include "runtime/values/services.h"

namespace zol {

bool g_zolbin_codec = false;
bool g_zolbin_plans_off = false;

namespace zolbin {

// Whether the last boot load's names and global words were entered from its plan.
bool g_symbols_planned = false;
bool g_globals_planned = false;

// --- the cursor

void Reader::fail(const uint8_t* at) const {
    // Offsets count from the start of the data; a decompressed body counts as if it followed the header.
    uint64_t offset = uint64_t(at - body) + body_offset + 1;
    Cell where;
    set_integer(&where, offset > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(offset));
    fire(ERR_SCRIPT_ZB_INVALID_RECORD, &where);
}

void Reader::too_deep(const uint8_t* at) {
    depth--;
    fail(at);
}

void Reader::start_symbols(uint32_t count) {
    symbol_count = count;
    ids->symbols.assign(count, 0);
    ids->global_slots.assign(count, 0);
    if (!codec) {
        symbol_reserve(count);
        context_reserve(g_global_context, count);
    }
    // The program's own image, which stays loaded: nearly all its names are met while it loads, so they are
    // entered in one pass, with the hashes it gives and the table grown once, instead of one by one.
    if (!codec && trusted && lazy && hashes && count) {
        // The names are laid out where the symbol table keeps them, and the hashes read where the image has
        // them: a load makes no copy of either. The writer lays the names out in their order, each ended by its NUL: a name ends where the next
        // one starts (the image is the build's own, as its hashes are taken as given). A name that does not
        // end so is read as any other name is.
        // Making the names (a bad one fails the load) allocates nothing, so the staging area stays put.
        names_planned = g_symbols_planned = plan_places && !g_zolbin_plans_off && enter_planned();
        if (names_planned) return;
        KeptName* names = symbol_kept_staging(count);
        uint32_t offset = u32_at(offsets);
        for (uint32_t index = 0; index < count; index++) {
            uint32_t next = index + 1 < count ? u32_at(offsets + size_t(index + 1) * 4) : strings_size;
            names[index] = next > offset + 1 && next <= strings_size && strings[next - 1] == 0
                               ? KeptName{strings + offset, next - offset - 1}
                               : name_at(index, offsets + size_t(index) * 4);
            offset = next;
        }
        symbol_make_kept(count, names, hashes, ids->symbols.data());
    }
}

bool Reader::enter_planned() {
    // The new names are laid out where the symbol table keeps them, in their order: the symbols the plan
    // gives them follow the table's last.
    KeptName* names = symbol_kept_staging(symbol_count);
    uint32_t fresh = 0;
    for (uint32_t index = 0; index < symbol_count; index++) {
        if (u32_at(plan_places + size_t(index) * 4) & PLACE_HELD) continue;
        uint32_t offset = u32_at(offsets + size_t(index) * 4);
        uint32_t next = index + 1 < symbol_count ? u32_at(offsets + size_t(index + 1) * 4) : strings_size;
        names[fresh++] = next > offset + 1 && next <= strings_size && strings[next - 1] == 0
                             ? KeptName{strings + offset, next - offset - 1}
                             : name_at(index, offsets + size_t(index) * 4);
    }
    if (!symbol_make_planned(plan_start, plan_buckets, plan_fingerprint, symbol_count, plan_places, plan_aliases.data(),
                             uint32_t(plan_aliases.size() / 2), ids->symbols.data())) {
        return false;
    }
#if defined(ZOL_ASSERTS)
    for (uint32_t index = 0; index < symbol_count; index++) {
        uint32_t length;
        const uint8_t* name = symbol_bytes(ids->symbols[index], &length);
        KeptName given = name_at(index, offsets + size_t(index) * 4);
        ZOL_ASSERT(length == given.length && std::memcmp(name, given.bytes, length) == 0);
    }
#endif
    return true;
}

void Reader::enter_globals() {
    const uint8_t* at = p;
    uint32_t count = check_count(varint(), at);
    std::vector<uint32_t> indices(count), symbols(count), slots(count);
    for (uint32_t n = 0; n < count; n++) {
        const uint8_t* here = p;
        indices[n] = varint();
        if (indices[n] >= symbol_count) fail(here);
        symbols[n] = symbol(indices[n], here);
    }
    bool planned = false;
    if (plan_given) {
        uint32_t start = varint(), slot_count = varint(), buckets = varint();
        uint32_t low = u32();
        uint64_t fingerprint = uint64_t(u32()) << 32 | low;
        const uint8_t* places = take(size_t(count) * 4);
        // The plan counts on the symbols the names' plan gave: it holds only where that one did.
        planned = names_planned && global_words_add_planned(start, slot_count, buckets, fingerprint, symbols.data(),
                                                                count, places, slots.data());
    }
    if (!planned) context_add_words(g_global_context, symbols.data(), count, slots.data());
    g_globals_planned = planned;
    for (uint32_t n = 0; n < count; n++) ids->global_slots[indices[n]] = slots[n] + 1;
}

KeptName Reader::name_at(uint32_t index, const uint8_t* at) const {
    uint32_t offset = u32_at(offsets + size_t(index) * 4);
    if (offset >= strings_size) fail(at);
    const uint8_t* name = strings + offset;
    const void* nul = std::memchr(name, 0, strings_size - offset);
    if (!nul) fail(at);
    uint32_t length = uint32_t(static_cast<const uint8_t*>(nul) - name);
    // A name is a word's text: never empty, always UTF-8.
    if (length == 0) fail(at);
    return KeptName{name, length};
}

uint32_t Reader::make_symbol(uint32_t index, const uint8_t* at) {
    if (!has_symbols || index >= symbol_count) fail(at);
    KeptName kept = name_at(index, at);
    const uint8_t* name = kept.bytes;
    uint32_t length = kept.length;
    if (!trusted) {
        for (const uint8_t *c = name, *e = name + length; c < e;) {
            if (*c < 0x80) {
                c++;
                continue;
            }
            int32_t cp;
            c = utf8_decode_char(c, e, &cp);
            if (cp < 0) fail(at);
        }
    }
    uint32_t hash;
    if (hashes) {
        hash = u32_at(hashes + size_t(index) * 4);
        // A wrong hash would enter a name the table has as a second symbol.
        if (!trusted && hash != hash_symbol_name(name, length)) fail(at);
    } else {
        hash = hash_symbol_name(name, length);
    }
    // An image that stays loaded for the process (lazy) keeps its names: its symbols read them there.
    return ids->symbols[index] = symbol_make_hashed(name, length, true, hash, lazy);
}

// --- slots and plain values

Slot slot_append(uint32_t node) {
    *series_alloc_tail(node) = g_unset_value;
    return Slot{node, node_series(node)->used() - 1, true};
}

uint32_t new_filled_cells(uint32_t count) {
    uint32_t node = series_alloc_cells(count ? count : 1);
    Series* s = node_series(node);
    Cell* c = series_cells_to_write(s);
    for (uint32_t i = 0; i < count; i++) c[i] = g_unset_value;
    s->tail = s->head + count * uint32_t(sizeof(Cell));
    return node;
}

void fire_no_codec(uint32_t id) {
    Cell type;
    set_datatype(&type, id);
    fire(ERR_ACCESS_NO_CODEC, &type);
}

void check_head(Reader& r, uint64_t head, uint32_t unit, const uint8_t* at) {
    if (head * unit > MAX_BUFFER_SIZE) r.fail(at);
}

uint32_t new_cells(uint32_t count) { return series_alloc_cells(count ? count : 1); }

void make_bytes(Slot slot, uint32_t type, uint32_t head, uint32_t unit, const uint8_t* bytes, uint32_t count, uint32_t w3) {
    uint64_t size = uint64_t(count) * unit;
    uint32_t node = series_alloc(count ? count : 1, unit, 0);
    Series* s = node_series(node);
    if (size) std::memcpy(s->data(), bytes, size);
    s->tail = s->head + uint32_t(size);
    set_series(slot.cell(), TypeId(type), node, head, w3);
}

void make_bitset(Slot slot, bool negated, const uint8_t* bytes, uint32_t count) {
    make_bytes(slot, TYPE_BITSET, 0, 1, bytes, count, 0);
    if (negated) series_set_flags(series_node(slot.cell()), SER_BITSET_NOT);
}

bool vector_shape_valid(uint32_t element_type, uint32_t unit) {
    switch (element_type) {
        case TYPE_CHAR:
        case TYPE_INTEGER: return unit == 1 || unit == 2 || unit == 4;
        case TYPE_FLOAT: return unit == 4 || unit == 8;
        case TYPE_PERCENT: return unit == 8;
        default: return false;
    }
}

void finish_hash(Slot slot) {
    uint32_t node = series_node(slot.cell());
    uint32_t table = hashtable_make(node_series(node)->used(), node, HASH_BLOCK, 1);
    slot.cell()->w3 = table;
}

void begin_map(Slot slot, uint32_t count) {
    // The index is made over the empty block; the keys join it once the records have filled the cells in.
    uint32_t node = series_alloc_cells(count ? count : 1);
    *slot.cell() = Cell{TYPE_MAP, 0, node, 0};
    map_table_make(count / 2, node);
    Series* s = node_series(node);
    Cell* cells = series_cells_to_write(s);
    for (uint32_t i = 0; i < count; i++) cells[i] = g_unset_value;
    s->tail = s->head + count * uint32_t(sizeof(Cell));
}

void finish_map(Reader& r, Slot slot, const uint8_t* at) {
    uint32_t node = slot.cell()->w2;
    for (uint32_t i = 0; i < node_series(node)->used(); i += 2) {
        Cell* key = series_cells_to_write(node_series(node)) + i;
        uint32_t t = cell_type(key);
        if (!map_key_type_q(t)) r.fail(at);
        if (t >= TYPE_WORD && t <= TYPE_GET_WORD) cell_set_type(key, TYPE_SET_WORD);
        cell_clear_new_line(key);
        // Keys are distinct, exactly: a map made with put/case may hold keys that differ in case only.
        if (!map_index_key(slot.cell(), i)) r.fail(at);
    }
}

void make_date(Reader& r, Slot slot, uint32_t packed, uint32_t time_low, uint32_t time_high, const uint8_t* at) {
    Cell d{TYPE_DATE, packed, time_low, time_high};
    int32_t month = date_month(&d), day = date_day(&d);
    if (month < 1 || month > 12 || day < 1 || day > date_days_in_month(date_year(&d), month)) r.fail(at);
    if (!date_has_time(&d) && (time_low || time_high)) r.fail(at);
    *slot.cell() = d;
}

void make_money(Reader& r, Slot slot, bool negative, const uint8_t* payload, const uint8_t* at) {
    // The currency must be one of the list, and every digit a decimal digit.
    if (payload[0] && !currency_code(payload[0])) r.fail(at);
    for (int i = 1; i < 12; i++) {
        if ((payload[i] >> 4) > 9 || (payload[i] & 15) > 9) r.fail(at);
    }
    Cell m{TYPE_MONEY | (negative ? HDR_MONEY_SIGN : 0), 0, 0, 0};
    std::memcpy(&m.w1, payload, 12);
    *slot.cell() = m;
}

void make_datatype(Reader& r, Slot slot, uint32_t id, const uint8_t* at) {
    if (id < 1 || id > TYPE_MAX || !g_types.registered(id)) r.fail(at);
    set_datatype(slot.cell(), id);
}

// --- words

void make_issue(Reader& r, Slot slot, uint32_t symbol_index, const uint8_t* at) {
    uint32_t sym = r.symbol(symbol_index, at);
    issue_make_at(slot.cell(), sym);
}

uint32_t global_slot(Reader& r, uint32_t symbol_index, const uint8_t* at) {
    uint32_t sym = r.symbol(symbol_index, at);
    r.ids->global_slots[symbol_index] = context_add_word(g_global_context, sym) + 1;
    return r.ids->global_slots[symbol_index];
}

void make_bound_word(Reader& r, Slot slot, uint32_t type, uint32_t symbol, uint32_t context, int32_t index,
                     const uint8_t* at) {
    if (index < -1 || (index >= 0 && uint32_t(index) >= context_word_count(context))) r.fail(at);
    set_word(slot.cell(), TypeId(type), context, symbol, index < 0 ? WORD_UNRESOLVED : uint32_t(index));
}

void make_local_word(Reader& r, Slot slot, const uint8_t* at) {
    uint32_t v = r.varint();
    uint32_t type = TYPE_WORD + (v & 7), n = v >> 3;
    if (!r.body_context || type > TYPE_REFINEMENT || n >= context_word_count(r.body_context)) r.fail(at);
    const Cell* word = context_word_at(r.body_context, n);
    set_word(slot.cell(), TypeId(type), r.body_context, word_symbol(word), word_index(word));
}

uint32_t root_context(Reader& r, uint32_t root_index, const uint8_t* at) {
    Series* root = node_series(r.root);
    if (uint64_t(r.root_base) + root_index >= root->used()) {
        if (r.codec || r.roots_complete || root_index > r.cell_budget) r.fail(at);
        return 0;
    }
    const Cell* holder = root->cells() + r.root_base + root_index;
    switch (cell_type(holder)) {
        case TYPE_OBJECT:
        case TYPE_FUNCTION:
        case TYPE_ROUTINE: return holder->w1;
        case TYPE_UNSET:
            // A root whose record is being read, but has not made its value yet.
            if (!r.roots_complete) return 0;
            [[fallthrough]];
        default: r.fail(at);
    }
}

void apply_fixups(Reader& r) {
    for (const Reader::Fixup& f : r.fixups) {
        uint32_t context = root_context(r, f.root, r.end);
        if (!context) r.fail(r.end);
        Cell* word = series_cells_to_write(node_series(f.node)) + f.index;
        uint32_t index = word_index(word);
        if (index == WORD_UNRESOLVED) {
            int32_t found = context_find_word(context, word_symbol(word), true);
            index = found < 0 ? WORD_UNRESOLVED : uint32_t(found);
        }
        if (index != WORD_UNRESOLVED && index >= context_word_count(context)) r.fail(r.end);
        uint32_t new_line = word->header & HDR_NEW_LINE;  // set_word makes a fresh header
        set_word(word, cell_type(word), context, word_symbol(word), index);
        word->header |= new_line;
    }
    r.fixups.clear();
}

void finish_set(Slot slot, Cell* word) {
    Cell value = node_series(slot.node)->cells()[slot.index];
    word_set_value(word, &value);
    Series* s = node_series(slot.node);
    s->tail = s->head + slot.index * uint32_t(sizeof(Cell));
}

// --- contexts, objects and functions

uint32_t context_over_words(Reader& r, const ContextHeader& h, const Cell* words, const uint8_t* at) {
    // The program's own image is trusted: its objects get their word tables when first looked into.
    uint32_t context = context_make(h.count, h.stack, h.flag, series_node(words), h.kind, r.trusted && !r.codec);
    if (r.trusted) return context;
    GcRoot keep(context_holder(context));
    for (uint32_t i = 0; i < h.count; i++) {
        if (context_find_word(context, word_symbol(context_word_at(context, i)), true) != int32_t(i)) r.fail(at);
    }
    return context;
}

Slot context_value_slot(uint32_t context, uint32_t index) {
    return Slot{context_cell(context)->w2, index, false};
}

namespace {

Cell bound_word_cell(const OwnerOf& owner, uint32_t context) {
    Cell w;
    set_word(&w, TypeId(owner.type), context, owner.symbol, owner.index < 0 ? WORD_UNRESOLVED : uint32_t(owner.index));
    return w;
}

void check_word_index(Reader& r, const OwnerOf& owner, uint32_t context, const uint8_t* at) {
    if (owner.index < -1 || (owner.index >= 0 && uint32_t(owner.index) >= context_word_count(context))) r.fail(at);
}

bool is_handler_field(uint32_t symbol) {
    uint32_t s = symbol_resolve(symbol);
    return s == symbol_resolve(word_symbol(&g_word[W_ON_CHANGE])) ||
           s == symbol_resolve(word_symbol(&g_word[W_ON_DEEP_CHANGE]));
}

}  // namespace

void attach_object(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, uint32_t class_id, const uint8_t* at) {
    // Objects made after the load take class ids past those of the image's.
    if (!r.codec) object_class_at_least(class_id);
    if (!r.codec && class_id == LIBRARY_CLASS_ID) g_library_context = context;  // attached once loaded
    Cell object{TYPE_OBJECT, context, class_id, 0};
    *context_owner(context) = object;
    if (owner.word) {
        check_word_index(r, owner, context, at);
        *slot.cell() = bound_word_cell(owner, context);
    } else {
        *slot.cell() = object;
    }
}

void finish_object(Reader& r, Slot slot, const OwnerOf& owner, bool events, const uint8_t* at) {
    if (!events) return;
    uint32_t context = owner.word ? word_context(slot.cell()) : slot.cell()->w1;
    // The handlers are found again from the fields: an image's own handler numbers are not trusted.
    for (uint32_t i = 0; i < context_word_count(context); i++) {
        if (!is_handler_field(word_symbol(context_word_at(context, i)))) continue;
        const Cell* fn = context_values_at(context, i);
        if (!cell_is(fn, TYPE_FUNCTION) && (r.codec || !cell_is(fn, TYPE_ROUTINE))) r.fail(at);
    }
    GcRoot object(*context_owner(context));
    // While an image loads, an object may hold objects whose values it reads later: what it owns is bound
    // once the records are read. Values read later find every value they hold there.
    object_refresh_events(object.get(), !r.reactive);
    if (r.reactive) *block_alloc_tail(r.reactive) = *object;
    if (!owner.word) *slot.cell() = *object;
}

Cell function_of_context(uint32_t context) { return *context_owner(context); }

uint32_t attach_function(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, uint32_t spec_capacity,
                         const uint8_t* at) {
    GcRoot keep(context_holder(context));
    GcRoot spec, info;
    // The capacity is only room asked for: the block grows to what its records hold, and a block shared by
    // reference has no records here, so a few cells are made up front whatever it says.
    set_series(spec.get(), TYPE_BLOCK, new_cells(std::min(spec_capacity, FUNCTION_BLOCK_ROOM)));
    set_series(info.get(), TYPE_BLOCK, series_alloc_cells_unset(FN_INFO_COUNT));
    Series* s = cell_series(info.get());
    s->tail = s->head + FN_INFO_COUNT * uint32_t(sizeof(Cell));
    set_none(&series_cells_to_write(s)[FN_INFO_BODY]);
    Cell fn{TYPE_FUNCTION, context, series_node(spec.get()), series_node(info.get())};
    *context_owner(context) = fn;
    if (owner.word) {
        check_word_index(r, owner, context, at);
        *slot.cell() = bound_word_cell(owner, context);
    } else {
        *slot.cell() = fn;
    }
    return series_node(spec.get());
}

void attach_boot_function(Reader&, Slot slot, const Cell* spec, uint32_t context) {
    GcRoot keep(context_holder(context)), keep_spec(*spec);
    // The info block's cells written once, as they stand until the body and the spec are read.
    uint32_t info = series_alloc_cells(FN_INFO_COUNT);
    Series* s = node_series(info);
    Cell* cells = series_cells_to_write(s);
    set_none(&cells[FN_INFO_BODY]);
    set_none(&cells[FN_INFO_ARGS]);
    for (uint32_t i = FN_INFO_ARGS + 1; i < FN_INFO_COUNT; i++) set_unset(&cells[i]);
    s->tail = s->head + FN_INFO_COUNT * uint32_t(sizeof(Cell));
    Cell fn{TYPE_FUNCTION, context, series_node(spec), info};
    *context_owner(context) = fn;
    *slot.cell() = fn;
}

uint32_t function_body_block(uint32_t context, uint32_t capacity) {
    uint32_t node = new_cells(std::min(capacity, FUNCTION_BLOCK_ROOM));
    Cell* body = function_info(context_owner(context), FN_INFO_BODY);
    set_series(body, TYPE_BLOCK, node);
    return node;
}

void defer_body(Reader& r, uint32_t context, uint32_t n, const uint8_t* at) {
    if (r.codec) r.fail(at);
    Cell* fn = context_owner(context);
    *function_info(fn, FN_INFO_BODY) = Cell{TYPE_NONE | FN_BODY_UNBOUND | FN_BODY_DEFERRED, r.source, n, 0};
    if (!r.lazy) {
        Cell f = *fn;
        *block_alloc_tail(r.pending) = f;
    }
}

void defer_spec(Reader& r, Cell* fn, uint32_t n, const uint8_t* at, uint32_t shape) {
    if (r.codec) r.fail(at);
    *function_info(fn, FN_INFO_ARGS) = Cell{TYPE_NONE | FN_SPEC_DEFERRED, r.source, n, shape};
    if (!r.lazy) {
        Cell f = *fn;
        *block_alloc_tail(r.pending) = f;
    }
}

// Where an object's values wait: the image's number in the top byte of the context cell's word 3, the
// record's number + 1 below it (so that the word is never 0). The top byte's last number marks an object
// waiting for its first use instead.
constexpr uint32_t WAITING_RECORD_MASK = 0xFFFFFF;

void defer_values(Reader& r, uint32_t context, uint32_t n, const uint8_t* at) {
    if (r.codec || n >= WAITING_RECORD_MASK || r.source >= CONTEXT_FIRST_USE_TAG >> 24) r.fail(at);
    // The empty values series made with the context is left to the collector.
    Cell* c = context_cell_to_write(context);
    c->w2 = 0;
    c->w3 = r.source << 24 | (n + 1);
    if (!r.lazy) {
        Cell o = *context_owner(context);
        *block_alloc_tail(r.pending) = o;
    }
}

void defer_events(Reader& r, Slot slot, const OwnerOf& owner, uint32_t context, uint32_t change, uint32_t deep,
                  const uint8_t* at) {
    uint32_t events = object_events_at(context, change, deep);
    if (!events) r.fail(at);
    context_owner(context)->w3 = events;
    if (!owner.word) slot.cell()->w3 = events;
}

namespace {

// Puts the reader at record number n of the deferred area, and gives where that record starts.
const uint8_t* seek_area_record(Reader& r, uint32_t n) {
    // The area starts with the number of records and their offsets.
    const uint8_t* area = r.area;
    size_t size = size_t(r.area_end - area);
    auto u32_at = [&](size_t at) {
        const uint8_t* b = area + at;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };
    if (size < 4 || n >= u32_at(0) || 4 + uint64_t(n) * 4 + 4 > size) r.fail(area);
    uint32_t offset = u32_at(4 + size_t(n) * 4);
    if (offset >= size) r.fail(area);
    r.p = area + offset;
    r.end = r.area_end;
    r.cell_budget = size;
    r.roots_complete = true;
    return r.p;
}

// Reads record number n of the deferred area: a block, from its head. Allocates.
Cell read_area_block(Reader& r, uint32_t n, Cell* holder) {
    const uint8_t* at = seek_area_record(r, n);
    set_series(holder, TYPE_BLOCK, new_cells(1));
    Slot slot = slot_append(series_node(holder));
    Input<true> in{r};
    read_record(in, slot);
    Cell block = *slot.cell();
    if (!cell_is(&block, TYPE_BLOCK) || series_index(&block)) r.fail(at);
    return block;
}

}  // namespace

void read_deferred(Reader& r, const Cell* fn_in, uint32_t n) {
    GcRoot fn(*fn_in), holder;
    function_spec_node(fn.get());  // the function's words may come from its spec: the body names them
    r.body_context = fn->w1;
    r.referred = false;
    Cell body = read_area_block(r, n, holder.get());
    r.body_context = 0;
    // The image binds a body's own words already; one that shares a block with other values is bound
    // on first use as any other body, which binds that block too.
    body.header = TYPE_BLOCK | (r.referred ? FN_BODY_UNBOUND : 0);
    *function_info(fn.get(), FN_INFO_BODY) = body;
}

void read_deferred_values(Reader& r, uint32_t context, uint32_t n) {
    GcRoot keep(context_holder(context)), holder;
    r.body_context = 0;
    Cell values = read_area_block(r, n, holder.get());
    // One value for each of the words the context was made with.
    if (cell_series(&values)->used() != context_word_count(context)) r.fail(r.area);
    Cell* c = context_cell_to_write(context);
    c->w2 = series_node(&values);
    c->w3 = 0;
    Cell object = *context_owner(context);
    if (!cell_is(&object, TYPE_OBJECT) || !object.w3) return;
    // An object with change handlers: each handler field must hold a function, as loading it whole checks.
    for (uint32_t i = 0; i < context_word_count(context); i++) {
        if (!is_handler_field(word_symbol(context_word_at(context, i)))) continue;
        const Cell* fn = context_values_at(context, i);
        if (!cell_is(fn, TYPE_FUNCTION) && !cell_is(fn, TYPE_ROUTINE)) r.fail(r.area);
    }
    if (!object_has_deep_handler(&object)) return;
    // A whole load binds what such objects own once every record is read; a lazy read, now.
    if (r.reactive) {
        *block_alloc_tail(r.reactive) = object;
    } else {
        object_own_values(&object);
    }
}

void read_deferred_spec(Reader& r, const Cell* fn_in, uint32_t n) {
    GcRoot fn(*fn_in);
    r.body_context = 0;
    // Read straight into the spec block every copy of the function already names, as a spec in its
    // function's record is: no block of its own made and copied over.
    uint32_t node = fn->w2;
    seek_area_record(r, n);
    // A function or routine whose record names no words takes them from its spec, as making it from the
    // spec would (a native has no context).
    uint32_t type = cell_is(fn.get(), TYPE_OP) ? op_source_type(fn.get()) : cell_type(fn.get());
    bool words = type == TYPE_FUNCTION || type == TYPE_ROUTINE;
    GcRoot block;
    try {
        *block = read_spec_record(r, node);
        if (series_node(block.get()) != node) {
            // A spec that shares another's block: its cells are copied in.
            uint32_t count = cell_series(block.get())->used();
            Series* s = node_series(node);
            if (uint64_t(count) * sizeof(Cell) > s->size) s = series_grow_buffer(node, uint64_t(count) * sizeof(Cell));
            std::memcpy(series_cells_to_write(s), cell_series(block.get())->cells(), count * sizeof(Cell));
            s->tail = s->head + count * uint32_t(sizeof(Cell));
        }
        if (words) {
            // The words a read cut short had added are the first parameters: the rest follow them.
            uint32_t context = fn->w1, have = context_word_count(context), seen = 0;
            uint32_t count = node_series(node)->used();
            for (uint32_t i = 0; i < count; i++) {
                const Cell* c = node_series(node)->cells() + i;
                if (is_spec_parameter(c) && seen++ >= have) context_add_word(context, word_symbol(c));
            }
        }
    } catch (...) {
        // A read cut short (no memory) leaves the spec empty and still waiting, to be read again on the next
        // use: a spec block with cells is taken as read, and would keep as unset what the read had not reached.
        Series* s = node_series(node);
        s->tail = s->head;
        throw;
    }
    // A native whose first call built its argument cache from the shape the image keeps keeps that cache (the
    // spec read says the same): a call under way may be reading it, and a cache dropped here was freed under it.
    Cell* args = function_info(fn.get(), FN_INFO_ARGS);
    if (cell_is(args, TYPE_BINARY)) {
        set_series(args, TYPE_BINARY, args->w2);
    } else {
        set_none(args);
    }
}

void finish_boot_function(Reader&, Slot slot, const OwnerOf& owner, uint32_t context, const uint8_t*) {
    Cell* fn = context_owner(context);
    uint32_t flags = FN_NO_TRACE;  // everything an image holds is built in
    // An attribute block ([trace], [no-trace]) is rare: only then is the spec read for it.
    Series* spec = node_series(fn->w2);
    if (spec->used() && cell_is(spec->cells(), TYPE_BLOCK)) {
        Cell block;
        set_series(&block, TYPE_BLOCK, fn->w2);
        flags |= function_spec_flags(&block);
    }
    fn->header |= flags;
    if (!owner.word) slot.cell()->header |= flags;
}

void make_routine(Reader& r, Slot slot, const Cell* parts, int32_t data, bool cells, const uint8_t* at) {
    const Cell* c = cell_series(parts)->cells();
    if (!cell_is(&c[0], TYPE_BLOCK) || !cell_is(&c[1], TYPE_BLOCK)) r.fail(at);
    Cell spec = c[0], body = c[1];
    routine_build(&spec, &body, 0, data, cells);
    *slot.cell() = *stack_top();
    stack_pop(1);
}

void function_take_block(Slot slot, const OwnerOf& owner, uint32_t context, bool body, const Cell* block) {
    Cell* fn = context_owner(context);
    if (body) {
        Cell b = *block;
        b.w1 = 0;
        cell_set_type(&b, TYPE_BLOCK);
        *function_info(fn, FN_INFO_BODY) = b;
    } else {
        fn->w2 = series_node(block);
        if (!owner.word) slot.cell()->w2 = fn->w2;
    }
}

void check_function_words(Reader& r, uint32_t context, uint32_t spec_node, const uint8_t* at) {
    // A call puts its arguments where the spec says and the body's words read them where the context
    // says: the two must agree, as they do for every function the language makes.
    std::vector<uint32_t> names;
    std::unordered_set<uint32_t> seen;
    Series* s = node_series(spec_node);
    for (uint32_t i = 0; i < s->used(); i++) {
        const Cell* c = s->cells() + i;
        if (!is_spec_parameter(c)) continue;
        uint32_t canonical = symbol_resolve(word_symbol(c));
        if (seen.insert(canonical).second) names.push_back(canonical);
    }
    if (names.size() != context_word_count(context)) r.fail(at);
    for (uint32_t i = 0; i < names.size(); i++) {
        if (symbol_resolve(word_symbol(context_word_at(context, i))) != names[i]) r.fail(at);
    }
}

// --- natives, operators, errors

void make_native(Reader& r, Slot slot, uint32_t type, uint32_t index, const Cell* spec, const uint8_t* at) {
    uint32_t limit = type == TYPE_NATIVE ? g_native_count : ACTION_COUNT;
    if (index < 1 || index > limit || !cell_is(spec, TYPE_BLOCK)) r.fail(at);
    // A boot image is the program's own and says what each entry is; a value loaded later is held to that.
    if (r.codec && !native_spec_admitted(TypeId(type), index, spec)) r.fail(at);
    native_make(spec, index, TypeId(type));
    *slot.cell() = *stack_top();
    stack_pop(1);
    native_entry_made(slot.cell(), !r.codec);
}

Slot native_spec_slot(Reader& r, Slot native_slot, Cell* holder) {
    // In boot mode a native's spec follows it as a root value of its own.
    if (!r.codec && native_slot.appended && native_slot.node == r.root) {
        Slot spec = slot_append(r.root);
        spec.appended = false;
        return spec;
    }
    set_series(holder, TYPE_BLOCK, new_cells(1));
    Slot spec = slot_append(series_node(holder));
    spec.appended = false;
    return spec;
}

void make_op(Reader& r, Slot slot, const uint8_t* at) {
    Cell* v = slot.cell();
    uint32_t t = cell_type(v);
    if (t != TYPE_NATIVE && t != TYPE_ACTION && t != TYPE_FUNCTION && (r.codec || t != TYPE_ROUTINE)) r.fail(at);
    Cell spec;
    set_series(&spec, TYPE_BLOCK, v->w2);
    if (function_info(v, FN_INFO_ARGS)->header & FN_SPEC_DEFERRED) {
        // The program's own image was checked when it was made; another's is checked once its specs are read.
        if (!r.trusted) {
            *block_alloc_tail(r.op_specs) = spec;
            set_integer(block_alloc_tail(r.op_specs), int32_t(at - r.body));
        }
    } else if (!op_spec_valid(&spec)) {
        r.fail(at);
    }
    v = slot.cell();
    if (t == TYPE_FUNCTION || t == TYPE_ROUTINE) *function_info(v, FN_INFO_OP) = *v;
    v = slot.cell();
    v->header = (v->header & ~(HDR_TYPE_MASK | HDR_OP_SOURCE_MASK)) | TYPE_OP | (t << HDR_OP_SOURCE_SHIFT);
}

void make_error(Reader& r, Slot slot, uint32_t code, const uint8_t* at) {
    ErrorId id = code > 0x7FFFFFFF ? ERR_COUNT : error_from_code(int32_t(code));
    if (id == ERR_COUNT) r.fail(at);
    error_create(id, nullptr, nullptr, nullptr);
    *slot.cell() = *stack_top();
    stack_pop(1);
}

Slot error_field_slot(Slot error_slot, uint32_t field) {
    return context_value_slot(object_context(error_slot.cell()), field);
}

// --- references

Cell path_step(Reader& r, const Cell& current, uint32_t index, bool first, const uint8_t* at) {
    if (first) {
        r.referred = true;
        Series* root = node_series(r.root);
        if (uint64_t(r.root_base) + index >= root->used()) r.fail(at);
        return root->cells()[r.root_base + index];
    }
    auto cell_in = [&](uint32_t node, uint32_t from) -> Cell {
        Series* s = node_series(node);
        if (uint64_t(from) + index >= s->used()) r.fail(at);
        return s->cells()[from + index];
    };
    auto into_function = [&](const Cell& fn) -> Cell {
        uint32_t source = cell_is(&fn, TYPE_OP) ? op_source_type(&fn) : cell_type(&fn);
        if (index == 0) {
            Cell spec;
            set_series(&spec, TYPE_BLOCK, fn.w2);
            return spec;
        }
        if (index != 1 || source != TYPE_FUNCTION) r.fail(at);
        return *function_body(&fn);
    };
    uint32_t t = cell_type(&current);
    if (type_in(FAMILY_ANY_BLOCK, t) || t == TYPE_MAP) return cell_in(current.w2, 0);
    if (type_in(FAMILY_ANY_WORD, t) || t == TYPE_REFINEMENT) {
        uint32_t context = word_context(&current);
        if (!context) r.fail(at);
        if (context_is_stack(context)) {
            Cell fn = function_of_context(context);
            if (!cell_is(&fn, TYPE_FUNCTION)) r.fail(at);
            return into_function(fn);
        }
        if (context_values_waiting(context_cell(context))) r.fail(at);  // nothing in them is referred to
        return cell_in(context_cell(context)->w2, 0);
    }
    switch (t) {
        case TYPE_NATIVE:
        case TYPE_ACTION: return cell_in(current.w2, 0);
        case TYPE_FUNCTION: return into_function(current);
        case TYPE_OP: return into_function(current);
        case TYPE_ROUTINE:
            if (index > 1) r.fail(at);
            if (index == 0) return into_function(current);
            return *function_info(&current, FN_INFO_BODY);
        case TYPE_OBJECT:
            if (context_values_waiting(context_cell(current.w1))) r.fail(at);
            return cell_in(context_cell(current.w1)->w2, 0);
        case TYPE_ERROR: return cell_in(context_cell(current.w1)->w2, ERROR_FIELD_ARG1);
        default: r.fail(at);
    }
}

namespace {

// The object or function a reference stands for: a word reached stands for its context's owner.
Cell owner_of_reached(const Cell& reached) {
    if (is_any_word(&reached) && word_context(&reached) && !cell_is(&reached, TYPE_ISSUE)) {
        return *context_owner(word_context(&reached));
    }
    return reached;
}

}  // namespace

void take_reference(Reader& r, Slot slot, uint32_t type, uint32_t head, const Cell& reached, const uint8_t* at) {
    uint32_t t = cell_type(&reached);
    Cell out = reached;
    if (type_in(FAMILY_ANY_BLOCK, type) && type != TYPE_HASH) {
        // Blocks share cell buffers with blocks, or stand for the spec of a function value.
        bool cells = (type_in(FAMILY_ANY_BLOCK, t) && t != TYPE_HASH) || type_in(FAMILY_ANY_FUNCTION, t);
        if (!cells) r.fail(at);
        set_series(&out, TypeId(type), reached.w2, head, 0);
    } else if (type_in(FAMILY_ANY_STRING, type)) {
        if (!type_in(FAMILY_ANY_STRING, t)) r.fail(at);
        set_series(&out, TypeId(type), reached.w2, head, 0);
    } else {
        switch (type) {
            case TYPE_HASH:
            case TYPE_BINARY:
            case TYPE_VECTOR:
            case TYPE_IMAGE:
                // These buffers are only ever shared with values of their own type (their index, element
                // type or unit size go with the buffer).
                if (t != type) r.fail(at);
                out.w1 = head;
                break;
            case TYPE_MAP:
            case TYPE_BITSET:
            case TYPE_NATIVE:  // these three in boot mode only
            case TYPE_ACTION:
            case TYPE_ROUTINE:
                if (t != type) r.fail(at);
                break;
            case TYPE_OBJECT:
                out = owner_of_reached(reached);
                if (!cell_is(&out, TYPE_OBJECT)) r.fail(at);
                break;
            case TYPE_FUNCTION:
                out = owner_of_reached(reached);
                if (cell_is(&out, TYPE_OP) && op_source_type(&out) == TYPE_FUNCTION) {
                    out.header = (out.header & ~(HDR_TYPE_MASK | HDR_OP_SOURCE_MASK)) | TYPE_FUNCTION;
                }
                if (!cell_is(&out, TYPE_FUNCTION)) r.fail(at);
                break;
            default: r.fail(at);
        }
    }
    check_head(r, head, type_in(FAMILY_ANY_BLOCK, type) || type == TYPE_MAP ? 16 : 4, at);
    cell_clear_new_line(&out);
    *slot.cell() = out;
}

Cell reference_block(Reader& r, const Cell& reached, const uint8_t* at) {
    uint32_t t = cell_type(&reached);
    bool cells = (type_in(FAMILY_ANY_BLOCK, t) && t != TYPE_HASH) || type_in(FAMILY_ANY_FUNCTION, t);
    if (!cells) r.fail(at);
    Cell block;
    set_series(&block, TYPE_BLOCK, reached.w2);
    return block;
}

uint32_t reference_context(Reader& r, const Cell& reached, const uint8_t* at) {
    uint32_t t = cell_type(&reached);
    if (is_any_word(&reached) && t != TYPE_ISSUE && word_context(&reached)) return word_context(&reached);
    if (t == TYPE_OBJECT || t == TYPE_FUNCTION) return reached.w1;
    if (t == TYPE_OP && op_source_type(&reached) == TYPE_FUNCTION) return reached.w1;
    r.fail(at);
}

// --- the bodies

void read_standard_body(Reader& r) {
    if (r.remaining() < 8) fire(ERR_SCRIPT_INVALID_DATA, r.payload);
    r.u32();  // the root count: the records say how many there are
    uint32_t records = r.u32();
    if (r.has_symbols) {
        const uint8_t* at = r.p;
        uint32_t count = r.u32();
        uint32_t strings = r.u32();
        r.check_count(count, at, r.hashes_given ? 8 : 4);
        r.offsets = r.take(size_t(count) * 4);
        if (r.hashes_given) r.hashes = r.take(size_t(count) * 4);
        r.strings = r.take(strings);
        r.strings_size = strings;
        r.start_symbols(count);
    }
    const uint8_t* at = r.p;
    if (records > r.remaining()) r.fail(at);
    r.end = r.p + records;
    r.cell_budget = records;
    Input<false> in{r};
    while (r.p < r.end) read_record(in, slot_append(r.root));
}

void read_compact_body(Reader& r) {
    // The root count and the records size lie within the body's first 20 bytes, the symbol count and the
    // strings size within the 20 bytes after those.
    const uint8_t* end = r.end;
    auto within_20 = [&] {
        if (r.end - r.p > 20) r.end = r.p + 20;
    };
    within_20();
    r.varint();
    uint32_t records = r.varint();
    r.end = end;
    if (r.has_symbols) {
        within_20();
        uint32_t count = r.varint();
        uint32_t strings = r.varint();
        r.end = end;
        const uint8_t* at = r.p;
        r.check_count(count, at, r.hashes_given ? 8 : 4);
        r.offsets = r.take(size_t(count) * 4);
        if (r.hashes_given) r.hashes = r.take(size_t(count) * 4);
        r.strings = r.take(strings);
        r.strings_size = strings;
        if (strings && r.strings[strings - 1] != 0) r.fail(at);
        if (r.plan_given) {
            r.plan_start = r.varint();
            r.plan_buckets = r.varint();
            uint32_t low = r.u32();
            r.plan_fingerprint = uint64_t(r.u32()) << 32 | low;
            uint32_t aliases = r.check_count(r.varint(), r.p, 2);
            r.plan_aliases.resize(size_t(aliases) * 2);
            for (uint32_t& a : r.plan_aliases) a = r.varint();
            r.plan_places = r.take(size_t(count) * 4);
        }
        r.start_symbols(count);
        if (r.globals_given) r.enter_globals();
    }
    const uint8_t* at = r.p;
    if (records > r.remaining()) r.fail(at);
    r.end = r.p + records;
    r.cell_budget = records;
    Input<true> in{r};
    while (r.p < r.end) read_record(in, slot_append(r.root));
}

}  // namespace zolbin

namespace {

using zolbin::Reader;

uint32_t g_literal_base = 0;

// Start-up cannot report a bad boot image as an error: the process ends with the message instead.
[[noreturn]] void fatal(const char* message) {
    platform::write_stderr(message, std::strlen(message));
    runtime_exit(1);
}

// The boot images that stay loaded (the program's own): what reading a deferred body needs of each.
struct LoadedImage {
    const uint8_t* data;
    const uint8_t* body;
    const uint8_t* offsets;
    const uint8_t* hashes;
    const uint8_t* strings;
    const uint8_t* area;
    const uint8_t* area_end;
    uint32_t symbol_count;
    uint32_t strings_size;
    bool has_symbols;
    uint32_t root;
    uint32_t root_base;
    Reader::SymbolIds ids;  // kept from the load to every body read after it
};
std::vector<LoadedImage> g_loaded;

// The deferred-area number in a function's info cell that marks its body or spec still in the image: word 2,
// or word 3 once a native's argument cache shares the cell (the cache's node is word 2 then).
inline uint32_t deferred_number(const Cell* info) { return cell_is(info, TYPE_BINARY) ? info->w3 : info->w2; }

// A reader over a loaded image, for its deferred area.
void loaded_reader(Reader& r, uint32_t number) {
    if (number >= g_loaded.size()) runtime_error(98, 0);
    LoadedImage& image = g_loaded[number];
    r.data = image.data;
    r.body = image.body;
    r.codec = false;
    r.payload = &g_none_value;
    r.root = image.root;
    r.root_base = image.root_base;
    r.has_symbols = image.has_symbols;
    r.symbol_count = image.symbol_count;
    r.offsets = image.offsets;
    r.hashes = image.hashes;
    r.trusted = true;
    r.strings = image.strings;
    r.strings_size = image.strings_size;
    r.ids = &image.ids;
    r.area = image.area;
    r.area_end = image.area_end;
    r.source = number;
    r.lazy = true;
}

// Reads what a function of a loaded image still keeps there, its body or its spec, as the info cell given
// names it (function_body's and function_spec_node's hooks).
template <void (*Read)(zolbin::Reader&, const Cell*, uint32_t), uint32_t INFO>
void read_loaded(const Cell* fn) {
    Reader r;
    const Cell* info = function_info(fn, INFO);
    loaded_reader(r, info->w1);
    Read(r, fn, deferred_number(info));
}

// The argument cache of a native or action from the shape its image keeps beside its deferred spec
// (read_deferred_shape's hook), or 0 when there is none.
uint32_t read_loaded_shape(const Cell* fn) {
    Cell args = *function_info(fn, FN_INFO_ARGS);
    if (!(args.header & FN_SPEC_DEFERRED) || !cell_is(&args, TYPE_NONE) || !args.w3) return 0;
    Reader r;
    loaded_reader(r, args.w1);
    r.p = r.body + (args.w3 - 1);
    r.end = r.area_end;
    uint32_t count = r.varint(), locals = r.varint();
    r.check_count(count, r.p, 10);
    // (a native's parameters are few: a long list goes to the heap)
    ArgShape few[16];
    std::vector<ArgShape> many(count > 16 ? count : 0);
    ArgShape* params = count > 16 ? many.data() : few;
    for (uint32_t i = 0; i < count; i++) {
        ArgShape& p = params[i];
        const uint8_t* at = r.p;
        p.kind = *r.take(1);
        if (p.kind > 3) r.fail(at);
        p.symbol = r.symbol(r.varint(), at);
        const uint8_t* types = r.take(8);
        p.types = uint64_t(Reader::u32_at(types)) | uint64_t(Reader::u32_at(types + 4)) << 32;
    }
    return arg_cache_from_shape(params, count, locals);
}

// Reads the values an object of a loaded image waits for (context_load_values's hook).
void read_loaded_values(uint32_t context) {
    uint32_t where = context_cell(context)->w3;
    if ((where >> 24) >= g_loaded.size()) {
        // An image read whole that stopped at a fault before it read these: the fields stay unset.
        uint32_t values = zolbin::new_filled_cells(context_word_count(context));
        Cell* c = context_cell_to_write(context);
        c->w2 = values;
        c->w3 = 0;
        return;
    }
    Reader r;
    loaded_reader(r, where >> 24);
    zolbin::read_deferred_values(r, context, (where & zolbin::WAITING_RECORD_MASK) - 1);
}

// What the image's objects with an on-deep-change* handler own, bound once the values they hold can be read.
void own_values(const Cell* objects) {
    for (uint32_t i = 0; i < cell_series(objects)->used(); i++) {
        Cell object = cell_series(objects)->cells()[i];
        object_own_values(&object);
    }
}

// Reads the image's root values into the block, in the mode given. A wrong magic or corrupt compressed data
// raise invalid-data with the payload, or end the process when loading the program's own boot image. In
// boot mode, with lazy the functions' bodies stay in the image, which stays where it is, until they are
// needed; else they are read too before this returns.
uint32_t read_image(const uint8_t* data, size_t length, uint32_t block, bool codec, const Cell* payload, bool fatal_faults,
                    bool lazy = false) {
    if (length < 8 || std::memcmp(data, "ZOLBIN", 6) != 0) {
        if (fatal_faults) fatal("Error: Not a Zolbin file!\n");
        fire(ERR_SCRIPT_INVALID_DATA, payload);
    }
    uint8_t flags = data[7];
    Reader r;
    r.data = data;
    r.codec = codec;
    r.payload = payload;
    r.root = block;
    r.root_base = node_series(block)->used();
    r.has_symbols = flags & ZOLBIN_SYMBOLS;
    r.hashes_given = r.has_symbols && (flags & ZOLBIN_HASHES);
    // The list of global words is a boot image's, with its symbol table, in the compact encoding.
    r.globals_given = flags & ZOLBIN_GLOBALS;
    r.shapes = flags & ZOLBIN_SHAPES;
    r.plan_given = flags & ZOLBIN_PLANNED;
    if (((r.globals_given || r.plan_given) && (codec || !r.has_symbols || !(flags & ZOLBIN_COMPACT))) ||
        (r.plan_given && !r.globals_given)) {
        if (fatal_faults) fatal("Error: Zolbin header invalid!\n");
        fire(ERR_SCRIPT_INVALID_DATA, payload);
    }
    r.trusted = fatal_faults;  // the program's own image, made by its build
    r.body = data + 8;
    r.p = r.body;
    r.end = data + length;
    struct Unpacked {
        uint8_t* buffer = nullptr;
        ~Unpacked() { bitlz_free(buffer); }
    } unpacked;
    if (flags & ZOLBIN_COMPRESSED) {
        uint32_t produced = 0;
        unpacked.buffer = bitlz_decompress(r.body, length - 8, &produced);
        if (!unpacked.buffer) {
            if (fatal_faults) fatal("Error: Zolbin compressed data corrupted!\n");
            fire(ERR_SCRIPT_INVALID_DATA, payload);
        }
        r.body = unpacked.buffer;
        r.p = r.body;
        r.end = r.body + produced;
        lazy = false;  // the decompressed body does not outlive the load
    }
    const uint8_t* body_end = r.end;
    GcRoot pending, op_specs, reactive;
    if (!codec) {
        set_series(pending.get(), TYPE_BLOCK, zolbin::new_cells(0));
        set_series(op_specs.get(), TYPE_BLOCK, zolbin::new_cells(0));
        set_series(reactive.get(), TYPE_BLOCK, zolbin::new_cells(0));
    }
    r.pending = pending.get();
    r.reactive = codec ? nullptr : reactive.get();
    r.op_specs = op_specs.get();
    r.lazy = lazy && !codec;
    r.source = uint32_t(g_loaded.size());
    if (flags & ZOLBIN_COMPACT) {
        zolbin::read_compact_body(r);
    } else {
        zolbin::read_standard_body(r);
    }
    if (codec) return r.root_base;
    zolbin::apply_fixups(r);
    r.area = r.end;
    r.area_end = body_end;
    if (r.lazy) {
        g_loaded.push_back(LoadedImage{data, r.body, r.offsets, r.hashes, r.strings, r.area, r.area_end, r.symbol_count,
                                       r.strings_size, r.has_symbols, r.root, r.root_base, {}});
        g_loaded.back().ids = std::move(r.own_ids);
        g_io.read_deferred_body = read_loaded<zolbin::read_deferred, FN_INFO_BODY>;
        g_io.read_deferred_spec = read_loaded<zolbin::read_deferred_spec, FN_INFO_ARGS>;
        g_io.read_deferred_shape = read_loaded_shape;
        g_io.read_deferred_values = read_loaded_values;
        own_values(reactive.get());
        return r.root_base;
    }
    // Bodies read now may hold functions of their own, which join the list (a function may be listed twice:
    // for its spec and for its body).
    for (uint32_t i = 0; i < cell_series(pending.get())->used(); i++) {
        GcRoot fn(cell_series(pending.get())->cells()[i]);
        if (cell_is(fn.get(), TYPE_OBJECT)) {
            const Cell* c = context_cell(fn->w1);
            if (context_values_waiting(c)) zolbin::read_deferred_values(r, fn->w1, (c->w3 & zolbin::WAITING_RECORD_MASK) - 1);
            continue;
        }
        Cell args = *function_info(fn.get(), FN_INFO_ARGS);
        if (args.header & FN_SPEC_DEFERRED) zolbin::read_deferred_spec(r, fn.get(), deferred_number(&args));
        Cell body = *function_info(fn.get(), FN_INFO_BODY);
        if (body.header & FN_BODY_DEFERRED) zolbin::read_deferred(r, fn.get(), body.w2);
    }
    own_values(reactive.get());
    for (uint32_t i = 0; i < cell_series(op_specs.get())->used(); i += 2) {
        const Cell* check = cell_series(op_specs.get())->cells() + i;
        if (!op_spec_valid(check)) r.fail(r.body + check[1].w1);
    }
    return r.root_base;
}

}  // namespace

void zolbin_decode(const uint8_t* data, size_t length, const Cell* block, const Cell* payload) {
    g_zolbin_codec = true;
    read_image(data, length, series_node(block), true, payload, false);
}

uint32_t zolbin_decode_boot(const uint8_t* data, size_t length, const Cell* block) {
    return read_image(data, length, series_node(block), false, &g_none_value, false);
}

bool zolbin_symbols_planned() { return zolbin::g_symbols_planned && zolbin::g_globals_planned; }

uint32_t zolbin_symbol_count(const uint8_t* image, size_t length) {
    if (length < 8 || std::memcmp(image, zolbin::MAGIC, 6) != 0) return 0;
    uint8_t flags = image[7];
    if ((flags & (ZOLBIN_COMPACT | ZOLBIN_SYMBOLS | ZOLBIN_COMPRESSED)) != (ZOLBIN_COMPACT | ZOLBIN_SYMBOLS)) return 0;
    // The root count, the records' size, then the symbol count: varints.
    const uint8_t* p = image + 8;
    uint32_t value = 0;
    for (int field = 0; field < 3; field++) {
        if (zolbin::varint_decode(p, image + length, &value)) return 0;
    }
    return value;
}

uint32_t zolbin_load_boot(const uint8_t* image, size_t length, bool keep_base, bool lazy) {
    g_zolbin_codec = false;
    struct CollectorOff {
        bool was = g_gc_enabled;
        CollectorOff() { g_gc_enabled = false; }
        ~CollectorOff() { g_gc_enabled = was; }
    } off;
    zolbin::g_symbols_planned = zolbin::g_globals_planned = false;
    uint32_t base = read_image(image, length, g_root_block, false, &g_none_value, true, lazy);
    if (!keep_base) g_literal_base = base;
    return base;
}

const Cell* literal_cell(uint32_t n) { return node_series(g_root_block)->cells() + g_literal_base + n; }
uint32_t literal_base() { return g_literal_base; }

void zolbin_decode_value(const Cell* payload_in, Cell* out) {
    GcRoot payload(*payload_in);
    if (cell_is(payload.get(), TYPE_FILE) || cell_is(payload.get(), TYPE_URL)) {
        IoArgs args;
        args.binary = true;
        GcRoot bytes(*action_of<ACT_READ>(payload.get())(payload.get(), args));
        *payload = *bytes;
    }
    if (!cell_is(payload.get(), TYPE_BINARY)) fire(ERR_SCRIPT_INVALID_DATA, payload.get());
    uint32_t length;
    binary_head(payload.get(), &length);
    if (length <= 10) fire(ERR_SCRIPT_INVALID_DATA, payload.get());
    GcRoot block;
    block_make_at(block.get(), 4);
    // The payload's bytes do not move while they are read: nothing writes to it, and it stays rooted.
    const uint8_t* bytes = binary_head(payload.get(), &length);
    zolbin_decode(bytes, length, block.get(), payload.get());
    *out = block_rs_length(block.get()) == 1 ? *block_rs_head(block.get()) : *block;
}

}  // namespace zol
