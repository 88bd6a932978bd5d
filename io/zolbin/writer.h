// The Zolbin writer's state: the output, the path of the value being written, where shared series and
// contexts were first written, and the image's symbol table. Records (records.cpp) write through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runtime/cell.h"

namespace zol::zolbin {

struct Writer {
    bool compact;
    bool boot;  // the boot image: nothing shared, global words written unbound
    std::vector<uint8_t> out;

    uint32_t current = 0;            // the index of the value being written in its container
    std::vector<uint32_t> path;      // the indices of the enclosing containers
    std::vector<uint32_t> store;     // recorded paths: a count, then the indices
    std::unordered_map<uint32_t, uint32_t> written;  // node -> its path's position in the store
    uint32_t depth = 0;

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

}  // namespace zol::zolbin
