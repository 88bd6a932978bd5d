// The Zolbin writers: the standard and compact encoders of the codec, and the boot image writer. Both
// encodings walk a value the same way (records.cpp): each value has a path of indices from the root (its
// index in each enclosing container); a series, context or function met a second time is written as a
// reference to the path where it was first written; words and issues name their symbol by its index in the
// image's table. This file assembles the image around the records.
#include "io/zolbin/writer.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "io/zolbin/encoding.h"
#include "io/zolbin/format.h"
#include "io/zolbin/zolbin.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/hashtable.h"

namespace zol {

namespace zolbin {

uint32_t Writer::symbol(uint32_t id) {
    if (planning) return 0;  // the table follows the order of the image's own writing
    auto found = symbol_at.find(id);
    if (found != symbol_at.end()) return found->second;
    uint32_t index = uint32_t(symbols.size());
    symbols.push_back(id);
    symbol_at.emplace(id, index);
    offsets.push_back(uint32_t(strings.size()));
    uint32_t length;
    const uint8_t* name = symbol_bytes(id, &length);
    strings.insert(strings.end(), name, name + length);
    strings.push_back(0);
    // The standard encoding keeps each name's start on an 8-byte boundary.
    if (!compact) strings.resize((strings.size() + 7) & ~size_t(7), 0);
    return index;
}

Container::Container(Writer& writer, uint32_t node) : w(writer), saved(writer.current) {
    w.path.push_back(w.current);
    w.current = 0;
    if (node && w.recording && !w.written.count(node)) {
        w.written.emplace(node, uint32_t(w.store.size()));
        w.store.push_back(uint32_t(w.path.size()));
        w.store.insert(w.store.end(), w.path.begin(), w.path.end());
    }
}

Container::~Container() {
    w.path.pop_back();
    w.current = saved;
}

}  // namespace zolbin

namespace {

using namespace zolbin;

// The whole image: header, body head, symbol table, records.
void encode(const Cell* value, Cell* out, bool compact) {
    g_zolbin_codec = true;
    GcRoot keep(*value);
    Writer w;
    w.compact = compact;
    w.boot = false;
    if (compact) {
        Output<true>{w}.value(keep.get());
    } else {
        Output<false>{w}.value(keep.get());
    }
    bool symbols = !w.symbols.empty();
    std::vector<uint8_t> image(MAGIC, MAGIC + 6);
    image.push_back(VERSION_CODEC);
    Writer head;
    head.compact = compact;
    if (compact) {
        image.push_back(uint8_t(ZOLBIN_COMPACT | (symbols ? ZOLBIN_SYMBOLS : 0)));
        head.varint(1);
        head.varint(uint32_t(w.out.size()));
        if (symbols) {
            head.varint(uint32_t(w.symbols.size()));
            head.varint(uint32_t(w.strings.size()));
        }
    } else {
        image.push_back(symbols ? ZOLBIN_SYMBOLS : 0);
        head.u32(1);
        head.u32(uint32_t(w.out.size()));
        if (symbols) {
            head.u32(uint32_t(w.symbols.size()));
            head.u32(uint32_t(w.strings.size()));
        }
    }
    if (symbols) {
        for (uint32_t offset : w.offsets) head.u32(offset);
        head.bytes(w.strings.data(), w.strings.size());
    }
    image.insert(image.end(), head.out.begin(), head.out.end());
    image.insert(image.end(), w.out.begin(), w.out.end());
    if (image.size() > MAX_BUFFER_SIZE) fire(ERR_INTERNAL_NO_MEMORY);
    binary_load_at(out, image.data(), image.size());
}

}  // namespace

void zolbin_encode(const Cell* value, Cell* out) { encode(value, out, false); }
void zolbin_encode_compact(const Cell* value, Cell* out) { encode(value, out, true); }

// --- the boot image

struct BootImageWriter::State {
    Writer w;
    GcRoot roots;  // block!: the root values given
    GcRoot sets;   // block!: the values of the "set" records
    std::vector<uint32_t> set_symbols;
    // What the loading process holds before the image's names (0 symbols: no plan).
    uint32_t planned_start = 0, planned_globals = 0, planned_global_slots = 0;
};

BootImageWriter::BootImageWriter() : state_(new State) {
    state_->w.compact = true;
    state_->w.boot = true;
    block_make_at(state_->roots.get(), 8);
    block_make_at(state_->sets.get(), 64);
}

BootImageWriter::~BootImageWriter() { delete state_; }

void BootImageWriter::add_set(uint32_t symbol, const Cell* value) {
    Cell v = *value;
    *block_alloc_tail(state_->sets.get()) = v;
    state_->set_symbols.push_back(symbol);
}

void BootImageWriter::plan_names(uint32_t symbols, uint32_t globals, uint32_t global_slots) {
    state_->planned_start = symbols;
    state_->planned_globals = globals;
    state_->planned_global_slots = global_slots;
}

void BootImageWriter::add_root(const Cell* value) {
    Cell v = *value;
    *block_alloc_tail(state_->roots.get()) = v;
}

namespace {

// The symbol table's plan (ZOLBIN_PLANNED) for a loader that holds this process's first `start` symbols: the ids
// it will give the image's names, from start + 1 on for the new ones in their order, with their buckets; a new
// name that differs from one before it only in ASCII case takes that name's first spelling as its alias, as the
// table gives it. Empty when there is no plan; else *canonical receives each name's canonical symbol in the
// loader, by its index.
Writer plan_symbol_table(const std::vector<uint32_t>& symbols, const std::vector<uint32_t>& hashes, uint32_t start,
                         std::vector<uint32_t>* canonical) {
    Writer plan;
    plan.compact = true;
    if (!start) return plan;
    std::vector<uint32_t> fresh_hashes, buckets;
    for (size_t i = 0; i < symbols.size(); i++) {
        if (symbols[i] > start) fresh_hashes.push_back(hashes[i]);
    }
    buckets.resize(fresh_hashes.size());
    uint64_t fingerprint = 0;
    uint32_t bucket_count = symbol_plan(start, uint32_t(symbols.size()), fresh_hashes.data(),
                                        uint32_t(fresh_hashes.size()), &fingerprint, buckets.data());
    if (!bucket_count) return plan;
    auto folded = [](uint32_t id) {
        uint32_t length;
        const uint8_t* name = symbol_bytes(id, &length);
        std::string key(reinterpret_cast<const char*>(name), length);
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
        }
        return key;
    };
    // The first spelling of each name without regard to case, by the loader's ids.
    std::unordered_map<std::string, uint32_t> first;
    for (uint32_t id = 1; id <= start; id++) first.emplace(folded(id), symbol_resolve(id));
    std::vector<uint32_t> places, aliases;
    uint32_t next = start, fresh = 0;
    canonical->clear();
    for (uint32_t id : symbols) {
        if (id <= start) {
            canonical->push_back(symbol_resolve(id));
            places.push_back(PLACE_HELD | id);
            continue;
        }
        auto [at, added] = first.emplace(folded(id), next + 1);
        if (!added) {
            aliases.push_back(uint32_t(places.size()));
            aliases.push_back(at->second);
        }
        canonical->push_back(at->second);
        places.push_back(buckets[fresh++]);
        next++;
    }
    plan.varint(start);
    plan.varint(bucket_count);
    plan.u32(uint32_t(fingerprint));
    plan.u32(uint32_t(fingerprint >> 32));
    plan.varint(uint32_t(aliases.size() / 2));
    for (uint32_t a : aliases) plan.varint(a);
    for (uint32_t place : places) plan.u32(place);
    return plan;
}

// The global words' plan for a loader whose global context holds this process's first `start` words and `slots`
// value slots: each listed word (by its symbol index) shares the slot of a word there or before it in the list
// with the same canonical symbol, or is new, with its bucket and the next slot. Empty when there is no plan.
Writer plan_global_words(const std::vector<uint32_t>& listed, const std::vector<uint32_t>& canonical,
                         uint32_t symbol_count, uint32_t start, uint32_t slots) {
    Writer plan;
    plan.compact = true;
    if (canonical.empty()) return plan;
    std::unordered_map<uint32_t, uint32_t> slot_of;
    for (uint32_t i = 0; i < start; i++) {
        const Cell* word = context_word_at(g_global_context, i);
        slot_of.emplace(symbol_resolve(word_symbol(word)), word_index(word));
    }
    std::vector<uint32_t> places, fresh_hashes;
    std::vector<size_t> fresh_at;
    uint32_t next = slots;
    for (uint32_t index : listed) {
        auto [at, added] = slot_of.emplace(canonical[index], next);
        if (!added) {
            places.push_back(PLACE_HELD | at->second);
            continue;
        }
        fresh_at.push_back(places.size());
        fresh_hashes.push_back(hash_mix(canonical[index]));
        places.push_back(0);
        next++;
    }
    std::vector<uint32_t> buckets(fresh_hashes.size());
    uint64_t fingerprint = 0;
    uint32_t bucket_count = global_words_plan(start, symbol_count, fresh_hashes.data(), uint32_t(fresh_hashes.size()),
                                              &fingerprint, buckets.data());
    if (!bucket_count) return plan;
    for (size_t k = 0; k < fresh_at.size(); k++) places[fresh_at[k]] = buckets[k];
    plan.varint(start);
    plan.varint(slots);
    plan.varint(bucket_count);
    plan.u32(uint32_t(fingerprint));
    plan.u32(uint32_t(fingerprint >> 32));
    for (uint32_t place : places) plan.u32(place);
    return plan;
}

// The root slots a value written in full at the root block's level takes: a native's spec follows it there.
uint32_t root_slots(const Cell* v) { return cell_is(v, TYPE_NATIVE) || cell_is(v, TYPE_ACTION) ? 2 : 1; }

}  // namespace

std::vector<uint8_t> BootImageWriter::finish() {
    // Nothing below allocates: the values stay where the two blocks hold them.
    Writer& w = state_->w;
    Series* given = cell_series(state_->roots.get());
    Series* sets = cell_series(state_->sets.get());
    // The plan: a walk of everything the image will hold, bodies included, which counts how often each value
    // with an identity is met and which contexts words are bound to.
    for (uint32_t i = 0; i < context_word_count(g_global_context); i++) {
        uint32_t symbol = word_symbol(context_word_at(g_global_context, i));
        w.global_spelling.emplace(symbol_resolve(symbol), symbol);
    }
    w.planning = true;
    w.recording = false;
    {
        Output<true> e{w};
        for (uint32_t i = 0; i < given->used(); i++) e.record(given->cells() + i);
        for (uint32_t i = 0; i < sets->used(); i++) e.record(sets->cells() + i);
    }
    w.planning = false;
    w.recording = true;
    w.out.clear();
    // The roots: those given, in their places; then the values met twice and the owners of contexts, in the
    // order they were first met, natives first (whose specs follow them as roots of their own).
    std::vector<Cell> order;
    std::vector<uint32_t> slots, sizes;
    uint32_t next = 0;
    auto add = [&](const Cell& v, uint32_t key) {
        if (key) w.root_of.emplace(key, next);
        order.push_back(v);
        slots.push_back(next);
        sizes.push_back(key && w.root_of.at(key) != next ? 1 : root_slots(&v));
        next += sizes.back();
    };
    for (uint32_t i = 0; i < given->used(); i++) add(given->cells()[i], reference_key(w, given->cells() + i));
    // The global names the image spells otherwise before their records: a block of them, in their own
    // spelling, comes first, so that the global context keeps the spelling the scripts gave it.
    size_t given_count = order.size();
    if (!w.declared.empty()) next++;
    for (int natives = 1; natives >= 0; natives--) {
        for (const Cell& v : w.discovered) {
            uint32_t key = reference_key(w, &v);
            bool shared = w.reached[key] > 1 || w.owners.count(key);
            if (shared && !w.root_of.count(key) && (root_slots(&v) == 2) == bool(natives)) add(v, key);
        }
    }
    Output<true> e{w};
    w.noting_globals = true;
    for (size_t i = 0; i <= order.size(); i++) {
        if (i == given_count && !w.declared.empty()) {
            w.u8(TYPE_BLOCK);
            w.varint(uint32_t(w.declared.size()));
            for (uint32_t symbol : w.declared) {
                w.u8(TYPE_WORD);
                w.varint(w.symbol(symbol));
                w.note_global(symbol);
            }
        }
        if (i == order.size()) break;
        w.current = w.roots_read = slots[i];
        uint32_t key = reference_key(w, &order[i]);
        bool full = !key || (!w.written.count(key) && w.root_of.at(key) == slots[i]);
        // A native written in full takes two slots; the numbers given out above count on that.
        if ((full ? root_slots(&order[i]) : 1) != sizes[i]) fire(ERR_INTERNAL_NOT_DONE);
        e.record(&order[i]);
    }
    uint32_t root_count = next;
    w.roots_read = root_count;
    w.recording = false;
    for (uint32_t i = 0; i < sets->used(); i++) {
        w.u8(CP_SET);
        w.u8(TYPE_SET_WORD);
        w.varint(w.symbol(state_->set_symbols[i]));
        w.note_global(state_->set_symbols[i]);
        e.record(sets->cells() + i);
    }
    w.noting_globals = false;
    std::vector<uint8_t> records;
    records.swap(w.out);
    // The deferred area: the bodies' count and offsets, then the bodies (a body may hold functions, whose
    // bodies join the list as they are met).
    std::vector<uint32_t> offsets;
    for (size_t n = 0; n < w.bodies.size(); n++) {
        offsets.push_back(uint32_t(w.out.size()));
        Cell entry = w.bodies[n];
        write_deferred(w, &entry);
    }
    Writer area;
    area.u32(uint32_t(offsets.size()));
    for (uint32_t offset : offsets) area.u32(offset + 4 + 4 * uint32_t(offsets.size()));
    std::vector<uint32_t> hashes;
    for (uint32_t symbol : w.symbols) {
        uint32_t length;
        const uint8_t* name = symbol_bytes(symbol, &length);
        hashes.push_back(hash_symbol_name(name, length));
    }
    std::vector<uint32_t> canonical, listed;
    Writer plan = plan_symbol_table(w.symbols, hashes, state_->planned_start, &canonical);
    for (uint32_t symbol : w.globals) listed.push_back(w.symbol_at.at(symbol));
    Writer globals_plan = plan_global_words(listed, canonical, uint32_t(w.symbols.size()), state_->planned_globals,
                                            state_->planned_global_slots);
    if (globals_plan.out.empty()) plan.out.clear();  // the two go together
    std::vector<uint8_t> image(MAGIC, MAGIC + 6);
    image.push_back(VERSION_BOOT);
    image.push_back(ZOLBIN_COMPACT | ZOLBIN_SYMBOLS | ZOLBIN_HASHES | ZOLBIN_GLOBALS | ZOLBIN_SHAPES |
                    (plan.out.empty() ? 0 : ZOLBIN_PLANNED));
    Writer head;
    head.compact = true;
    head.varint(root_count);
    head.varint(uint32_t(records.size()));
    head.varint(uint32_t(w.symbols.size()));
    head.varint(uint32_t(w.strings.size()));
    for (uint32_t offset : w.offsets) head.u32(offset);
    for (uint32_t hash : hashes) head.u32(hash);
    head.bytes(w.strings.data(), w.strings.size());
    head.bytes(plan.out.data(), plan.out.size());
    head.varint(uint32_t(listed.size()));
    for (uint32_t index : listed) head.varint(index);
    if (!plan.out.empty()) head.bytes(globals_plan.out.data(), globals_plan.out.size());
    image.insert(image.end(), head.out.begin(), head.out.end());
    image.insert(image.end(), records.begin(), records.end());
    image.insert(image.end(), area.out.begin(), area.out.end());
    image.insert(image.end(), w.out.begin(), w.out.end());
    return image;
}

}  // namespace zol
