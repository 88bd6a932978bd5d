// The Zolbin writers: the standard and compact encoders of the codec, and the boot image writer. Both
// encodings walk a value the same way (records.cpp): each value has a path of indices from the root (its
// index in each enclosing container); a series, context or function met a second time is written as a
// reference to the path where it was first written; words and issues name their symbol by its index in the
// image's table. This file assembles the image around the records.
#include "io/zolbin/writer.h"

#include <vector>

#include "io/zolbin/encoding.h"
#include "io/zolbin/format.h"
#include "io/zolbin/zolbin.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"

namespace zol {

namespace zolbin {

uint32_t Writer::symbol(uint32_t id) {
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
    if (node && !w.boot && !w.written.count(node)) {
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
    uint32_t roots = 0;
};

BootImageWriter::BootImageWriter() : state_(new State) {
    state_->w.compact = true;
    state_->w.boot = true;
}

BootImageWriter::~BootImageWriter() { delete state_; }

void BootImageWriter::add_set(uint32_t symbol, const Cell* value) {
    Writer& w = state_->w;
    w.u8(CP_SET);
    w.u8(TYPE_SET_WORD);
    w.varint(w.symbol(symbol));
    Output<true>{w}.record(value);
}

void BootImageWriter::add_root(const Cell* value) {
    Output<true>{state_->w}.value(value);
    state_->roots++;
}

std::vector<uint8_t> BootImageWriter::finish() {
    Writer& w = state_->w;
    std::vector<uint8_t> image(MAGIC, MAGIC + 6);
    image.push_back(VERSION_BOOT);
    image.push_back(ZOLBIN_COMPACT | ZOLBIN_SYMBOLS);
    Writer head;
    head.compact = true;
    head.varint(state_->roots);
    head.varint(uint32_t(w.out.size()));
    head.varint(uint32_t(w.symbols.size()));
    head.varint(uint32_t(w.strings.size()));
    for (uint32_t offset : w.offsets) head.u32(offset);
    head.bytes(w.strings.data(), w.strings.size());
    image.insert(image.end(), head.out.begin(), head.out.end());
    image.insert(image.end(), w.out.begin(), w.out.end());
    return image;
}

}  // namespace zol
