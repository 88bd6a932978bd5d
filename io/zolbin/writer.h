// The Zolbin writer's state: the output, the path of the value being written, where shared series and
// contexts were first written, and the image's symbol table. Records (records.cpp) write through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/cell.h"

namespace zol::zolbin {

struct Writer {
    bool compact;
    bool boot;  // the boot image: "set" records, roots, words bound by root number, deferred bodies
    std::vector<uint8_t> out;

    uint32_t current = 0;            // the index of the value being written in its container
    std::vector<uint32_t> path;      // the indices of the enclosing containers
    std::vector<uint32_t> store;     // recorded paths: a count, then the indices
    std::unordered_map<uint32_t, uint32_t> written;  // node -> its path's position in the store
    uint32_t depth = 0;

    // --- the boot image (see BootImageWriter): a first walk plans, the second writes
    bool planning = false;   // the first walk: counts what is reached; its output is thrown away
    bool recording = true;   // first occurrences are recorded, for references by path
    std::unordered_map<uint32_t, uint32_t> reached;  // planning: identity key -> times reached
    std::vector<Cell> discovered;                     // planning: values with an identity, as first reached
    std::unordered_map<uint32_t, uint32_t> owners;    // planning: contexts bound words name -> 1
    std::unordered_map<uint32_t, uint32_t> root_of;   // identity key -> root number
    uint32_t roots_read = 0;    // the roots complete when the current record is read
    uint32_t deferring = 0;     // a function body is being written to the deferred area (all roots read)
    uint32_t own_context = 0;   // that body's function: its words are written as its own (see local_words)
    // Within that body, outside any value that is not a block (an object, a map, a function): a word whose
    // name the function's context has is written as that context's word N, so the body reads back bound
    // as binding it to the function would bind it.
    bool local_words = false;
    std::unordered_set<uint32_t> inline_specs;  // planning: specs that loading reads (objects' handlers)
    std::vector<Cell> bodies;   // the deferred area by number: functions (their bodies) and specs, still to write
    // The spelling each global name has in the global context (by canonical symbol), and the global names
    // the image must enter first, in that spelling: it meets them spelt otherwise before their own records.
    std::unordered_map<uint32_t, uint32_t> global_spelling;
    std::vector<uint32_t> declared;
    // The global words the records make as they are read (not the deferred area's), by symbol, in the order
    // they are met: the image lists them, for the loader to enter all at once.
    bool noting_globals = false;
    std::vector<uint32_t> globals;
    std::unordered_set<uint32_t> globals_noted;
    void note_global(uint32_t symbol) {
        if (noting_globals && globals_noted.insert(symbol).second) globals.push_back(symbol);
    }
    // The root number of a value with this identity key, or -1.
    int64_t root_number(uint32_t key) const {
        auto found = root_of.find(key);
        return found == root_of.end() ? -1 : int64_t(found->second);
    }

    std::vector<uint32_t> symbols;                    // symbol ids in order of first use
    std::unordered_map<uint32_t, uint32_t> symbol_at;  // symbol id -> index in the table
    std::vector<uint8_t> strings;
    std::vector<uint32_t> offsets;

    void u8(uint8_t b) { out.push_back(b); }
    void u32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        out.insert(out.end(), b, b + 4);
    }
    void varint(uint32_t v) {
        while (v >= 0x80) {
            out.push_back(uint8_t(v | 0x80));
            v >>= 7;
        }
        out.push_back(uint8_t(v));
    }
    void svarint(int32_t v) { varint((uint32_t(v) << 1) ^ uint32_t(v >> 31)); }
    void bytes(const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); }

    // The symbol's index in the image's table, entering it (its UTF-8 name and the NUL) on first use.
    uint32_t symbol(uint32_t id);
};

// Enters a container: its own index joins the path and its values count from 0; the node is recorded with
// that path unless it already was (an error's context is recorded, but an error is never referred to).
struct Container {
    Writer& w;
    uint32_t saved;
    Container(Writer& writer, uint32_t node);
    ~Container();
};

// While a function's body is planned or written for the deferred area: every root is read by the time the
// body is, the function's own words are written unbound, and nothing in it is referred to by path.
struct Deferring {
    Writer& w;
    uint32_t own;
    bool recording;
    bool local_words;
    uint32_t current;
    std::vector<uint32_t> path;
    Deferring(Writer& writer, uint32_t context)
        : w(writer), own(writer.own_context), recording(writer.recording), local_words(writer.local_words),
          current(writer.current) {
        w.deferring++;
        w.own_context = context;
        w.local_words = context != 0;
        w.recording = false;
        w.current = 0;
        path.swap(w.path);
    }
    ~Deferring() {
        w.deferring--;
        w.own_context = own;
        w.local_words = local_words;
        w.recording = recording;
        w.current = current;
        path.swap(w.path);
    }
};

}  // namespace zol::zolbin
