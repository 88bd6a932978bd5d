// Series buffers: sizes, growth, copies and the limits of a request.
#include <cstring>
#include <vector>

#include "runtime/datatypes/bitset.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class MemoryTest : public RuntimeTest {};

TEST_F(MemoryTest, AllocationSizesAndUnits) {
    // Each buffer is checked before the next allocation, which may collect it.
    auto check = [](uint32_t node, uint32_t size, uint32_t unit, const char* what) {
        Series* s = node_series(node);
        EXPECT_EQ(s->size, size) << what;
        EXPECT_EQ(s->unit(), unit) << what;
        EXPECT_EQ(s->head, 0u) << what;
        EXPECT_EQ(s->tail, 0u) << what;
        EXPECT_EQ(s->node, node) << what;
        EXPECT_TRUE(s->flags & SER_IN_USE) << what;
        EXPECT_TRUE(s->flags & SER_ALLOCATED) << what;
    };
    // Text and binaries have a short header: 8 bytes more of data in each slot (8, 16, 24, 40 ...; the slot of
    // 16 only they reach), and up to 4 bytes a tiny one.
    check(series_alloc_bytes(0), 4, 1, "bytes(0) gets the 4 bytes of a tiny slot");
    check(series_alloc_bytes(5), 8, 1, "bytes(5) gets the 8 bytes of the smallest full slot");
    check(series_alloc_bytes(9), 16, 1, "bytes(9) rounds up to 16");
    check(series_alloc_bytes(16), 16, 1, "bytes(16) fits the slot of 16");
    check(series_alloc_bytes(17), 24, 1, "bytes(17) rounds up to 24");
    check(series_alloc_bytes(25), 40, 1, "bytes(25) rounds up to 40");
    check(series_alloc_units(0, 4), 4, 4, "units(0, 4) gets 1 unit");
    check(series_alloc_units(5, 2), 16, 2, "units(5, 2) rounds up to 16 bytes");
    check(series_alloc_units(9, 2), 24, 2, "units(9, 2) rounds up to 24 bytes");
    check(series_alloc_units(1, 8), 8, 8, "units(1, 8) fits the smallest slot");
    check(series_alloc_cells(3), 48, 16, "cells(3) is 48 bytes");
    check(series_alloc(0, 16), 0, 16, "a block of 0 cells still gets a buffer, with no data area");
}

TEST_F(MemoryTest, FilledAndUnsetBuffers) {
    Series* bytes = node_series(series_alloc_bytes_filled(20, 0xAB));
    for (uint32_t i = 0; i < bytes->size; i++) ASSERT_EQ(bytes->data()[i], 0xAB);
    Series* cells = node_series(series_alloc_cells_unset(4));
    auto* c = reinterpret_cast<Cell*>(cells->data());
    for (uint32_t i = 0; i < 4; i++) EXPECT_TRUE(cell_is(&c[i], TYPE_UNSET));
}

TEST_F(MemoryTest, BigBufferThreshold) {
    // A buffer counts as big from a footprint (size + 24) of 2 MB on.
    EXPECT_FALSE(node_series(series_alloc_bytes(MAX_FRAME_SIZE - 32))->flags & SER_BIG);
    EXPECT_TRUE(node_series(series_alloc_bytes(MAX_FRAME_SIZE - 16))->flags & SER_BIG);
}

TEST_F(MemoryTest, HeadInTheMiddle) {
    Series* bytes = node_series(series_alloc(32, 1, HEAD_MIDDLE));
    EXPECT_TRUE(bytes->flags & SER_MID_HEAD);
    EXPECT_EQ(bytes->head, bytes->size / 2);
    EXPECT_EQ(bytes->tail, bytes->head);
    // Cells stay whole: the middle is rounded down to a cell boundary.
    Series* cells = node_series(series_alloc(3, 16, HEAD_MIDDLE));
    EXPECT_EQ(cells->head % 16, 0u);
    EXPECT_LE(cells->head, cells->size / 2);
}

TEST_F(MemoryTest, GrowReplacesTheBufferAndKeepsTheUsedLength) {
    uint32_t node = series_alloc_bytes(16);
    GcRoot keep;
    set_series(keep.get(), TYPE_BINARY, node);
    Series* old = node_series(node);
    std::memcpy(old->data(), "0123456789abcdef", 16);
    old->head = 4;
    old->tail = 14;
    Series* fresh = series_grow_buffer(node);
    EXPECT_EQ(node_series(node), fresh);
    EXPECT_EQ(fresh->size, 40u);  // twice 16 bytes, in the short slot that holds them
    // The old buffer is still readable, all of it: a short header has no word to chain it by.
    EXPECT_EQ(std::memcmp(old->data(), "0123456789abcdef", 16), 0);
    EXPECT_EQ(fresh->node, node);
    EXPECT_EQ(fresh->head, 0u);
    EXPECT_EQ(fresh->tail, 10u);
    EXPECT_EQ(old->node, 0u);
    EXPECT_FALSE(old->flags & SER_IN_USE);
}

TEST_F(MemoryTest, ExpandCopiesFromTheHeadAndFillsTheRest) {
    uint32_t node = series_alloc_bytes(16);
    GcRoot keep;
    set_series(keep.get(), TYPE_BINARY, node);
    Series* s = node_series(node);
    std::memset(s->data(), '.', s->size);
    std::memcpy(s->data(), "0123456789abcdef", 16);
    uint32_t old_size = s->size;
    s->head = 2;
    s->tail = 6;
    Series* fresh = series_expand_filled(node, 64, 'x');
    EXPECT_EQ(std::memcmp(fresh->data(), "23456789abcdef", 14), 0);
    EXPECT_EQ(fresh->tail, 4u);
    EXPECT_GE(fresh->size, 64u);
    for (uint32_t i = 14; i < old_size - 2; i++) ASSERT_EQ(fresh->data()[i], '.') << i;
    for (uint32_t i = old_size; i < fresh->size; i++) ASSERT_EQ(fresh->data()[i], 'x') << i;
}

TEST_F(MemoryTest, CopiesDropTheCollectorAndOwnerFlags) {
    // A buffer made while a cycle marks is born marked: the cycle under way ends first and none starts here.
    bool incremental = gc_incremental();
    gc_set_incremental(false);
    gc_collect();
    uint32_t node = series_alloc(8, 2);
    GcRoot keep;
    set_series(keep.get(), TYPE_STRING, node);
    Series* s = node_series(node);
    std::memcpy(s->data(), "a\0b\0c\0d\0", 8);
    s->tail = 8;
    s->flags |= SER_OWNED | SER_HEAP | SER_BITSET_NOT;  // (the last a bit of a datatype's own)
    uint32_t copy = series_copy_buffer(node);
    Series* c = node_series(copy);
    EXPECT_FALSE(c->flags & (SER_OWNED | SER_HEAP | SER_MARK));
    EXPECT_TRUE(c->flags & SER_BITSET_NOT);
    EXPECT_EQ(c->unit(), 2u);
    EXPECT_EQ(c->tail, 8u);
    EXPECT_EQ(std::memcmp(c->data(), "a\0b\0c\0d\0", 8), 0);

    uint32_t range = series_copy_range(node, 1, 2);
    Series* r = node_series(range);
    EXPECT_FALSE(r->flags & (SER_OWNED | SER_HEAP));
    EXPECT_EQ(r->tail, 4u);
    EXPECT_EQ(std::memcmp(r->data(), "b\0c\0", 4), 0);
    s->flags &= ~(SER_OWNED | SER_HEAP);
    gc_set_incremental(incremental);
}

// A copy of text in bytes takes the slot an allocation of its length would, with its bytes, the source's own
// flags and none of the collector's, and counts in the live total what its sweep will take off; one made while a
// cycle marks is born marked; what a short one leaves of its first word reads as zeros, whatever its slot held.
// Lengths around each edge of the tiny, short and small slots.
TEST_F(MemoryTest, TextCopiesTakeTheSlotOfTheirLength) {
    bool incremental = gc_incremental();
    bool enabled = g_gc_enabled;
    gc_set_incremental(false);
    gc_collect();
    g_gc_enabled = false;  // the live total moves by the copy alone
    GcRoot source;
    set_series(source.get(), TYPE_STRING, series_alloc_bytes(700));
    Series* s = cell_series(source.get());
    for (uint32_t i = 0; i < 700; i++) s->data()[i] = uint8_t('!' + i % 90);
    s->tail = 700;
    s->head = 2;  // copies count from the head
    s->flags |= SER_OWNED | SER_BITSET_NOT;  // (the last a bit of a datatype's own)
    for (bool marking : {false, true}) {
        for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u, 40u, 100u, 504u, 512u, 513u, 520u, 521u, 600u}) {
            // A slot of the copy's class given back with bytes other than zero, which the copy then takes.
            series_free_heap(series_alloc_bytes_filled(n, 0xFF));
            if (marking) gc_start_marking();
            uint64_t live = memory_stats().live_bytes;
            uint32_t copy = series_copy_range(series_node(source.get()), 3, n);
            Series* c = node_series(copy);
            if (!(c->flags & SER_TINY)) {
                for (uint32_t i = n; i < SHORT_SAVED; i++) {
                    EXPECT_EQ(c->data()[i], 0) << n << ": byte " << i << " of the first word";
                }
            }
            EXPECT_EQ(memory_stats().live_bytes - live, series_footprint(c)) << n << ": the live total";
            EXPECT_EQ(c->node, copy) << n;
            EXPECT_EQ(c->head, 0u) << n;
            EXPECT_EQ(c->tail, n) << n;
            EXPECT_EQ(c->unit(), 1u) << n;
            EXPECT_EQ(std::memcmp(c->data(), node_series(series_node(source.get()))->head_ptr() + 3, n), 0) << n;
            EXPECT_TRUE(c->flags & SER_BITSET_NOT) << n;
            EXPECT_TRUE(c->flags & SER_IN_USE) << n;
            EXPECT_FALSE(c->flags & (SER_OWNED | SER_HEAP | SER_GREY | SER_MID_HEAD)) << n;
            if (g_gc_marking) {
                EXPECT_TRUE(series_marked(c)) << n << ": made while marking, not born black";
            }
            uint32_t alike = series_alloc_bytes(n);
            Series* a = node_series(alike);
            c = node_series(copy);
            EXPECT_EQ(c->size, a->size) << n << ": not the slot an allocation of its length takes";
            EXPECT_EQ(c->flags & SER_PLACE_FLAGS, a->flags & SER_PLACE_FLAGS) << n;
            if (marking) {
                while (!gc_mark_step(100000)) {
                }
            }
        }
    }
    node_series(series_node(source.get()))->flags &= ~SER_OWNED;
    g_gc_enabled = enabled;
    gc_set_incremental(incremental);
}

// Every copy counts as an allocation that a test may make fail, the short ones made in line too: the failure
// is spent on the copy, which raises no-memory.
TEST_F(MemoryTest, TextCopiesCanFailLikeAnyAllocation) {
    GcRoot source;
    set_series(source.get(), TYPE_STRING, series_alloc_bytes(64));
    cell_series(source.get())->tail = 64;
    for (uint32_t n : {0u, 4u, 6u, 12u, 64u}) {
        uint64_t injected = memory_injected_failures();
        memory_fail_allocation(1);
        EXPECT_EQ(catch_error([&] { series_copy_range(series_node(source.get()), 0, n); }), ERR_INTERNAL_NO_MEMORY) << n;
        memory_fail_allocation(0);
        EXPECT_EQ(memory_injected_failures(), injected + 1) << n;
    }
}

TEST_F(MemoryTest, AppendingCellsGrowsAFullBlock) {
    for (uint64_t capacity : {0, 1}) {  // a block made empty has no room at all
        GcRoot block;
        set_series(block.get(), TYPE_BLOCK, series_alloc_cells(capacity));
        for (int i = 0; i < 100; i++) set_integer(block_alloc_tail(block.get()), i);
        Series* s = cell_series(block.get());
        ASSERT_EQ(s->used(), 100u) << capacity;
        for (int i = 0; i < 100; i++) EXPECT_EQ(cell_int(s->cells() + i), i) << capacity;
        // Grown by the default doubling and by a reserve as well.
        GcRoot other;
        set_series(other.get(), TYPE_BLOCK, series_alloc_cells(capacity));
        uint32_t node = series_node(other.get());
        series_expand(node, 0);
        EXPECT_GE(node_series(node)->size, 16u) << capacity;
        Cell* at = reinterpret_cast<Cell*>(series_reserve_tail(node, 3 * 16));
        for (int i = 0; i < 3; i++) set_integer(at + i, i);
        EXPECT_EQ(node_series(node)->used(), 3u) << capacity;
    }
}

TEST_F(MemoryTest, ReserveTailAsksForTwiceALargeRequest) {
    uint32_t node = series_alloc_bytes(17);  // the slot of 24 bytes
    GcRoot keep;
    set_series(keep.get(), TYPE_BINARY, node);
    EXPECT_EQ(node_series(node)->size, 24u);
    series_reserve_tail(node, 10);
    series_reserve_tail(node, 10);
    EXPECT_EQ(node_series(node)->size, 24u);
    series_reserve_tail(node, 10);  // 30 > 24: default doubling
    EXPECT_EQ(node_series(node)->size, 56u);
    series_reserve_tail(node, 100);  // larger than the buffer: twice the request (small buffers come in
                                     // size classes, so at least that)
    EXPECT_GE(node_series(node)->size, 200u);
    EXPECT_LT(node_series(node)->size, 256u);
    EXPECT_EQ(node_series(node)->tail, 130u);
}

TEST_F(MemoryTest, OversizedRequestsRaiseNoMemory) {
    // The byte count is computed in 64 bits: 2^28 cells of 16 bytes must not wrap to a small buffer.
    EXPECT_EQ(catch_error([] { series_alloc(uint64_t(1) << 28, 16); }), ERR_INTERNAL_NO_MEMORY);
    EXPECT_EQ(catch_error([] { series_alloc(uint64_t(1) << 32, 1); }), ERR_INTERNAL_NO_MEMORY);
    EXPECT_EQ(catch_error([] { series_alloc(0xFFFFFFFFu, 4); }), ERR_INTERNAL_NO_MEMORY);
}

TEST_F(MemoryTest, FreedNodesAreReused) {
    uint32_t a = node_alloc();
    node_free(a);
    EXPECT_FALSE(node_in_use(a));
    uint32_t b = node_alloc();
    EXPECT_EQ(a, b);
    node_free(b);
}

TEST_F(MemoryTest, NodeTableGrowthKeepsEveryBuffer) {
    // More nodes than the table holds, so that it grows (moving to pages of its own, or those pages moved):
    // every node still names its buffer and its content afterwards.
    uint32_t n = memory_stats().node_capacity + 40000;
    std::vector<uint32_t> nodes;
    nodes.reserve(n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t node = series_alloc_heap(1, 8);  // the collector never frees these
        uint64_t value = uint64_t(i) * 2654435761u;
        std::memcpy(node_series(node)->data(), &value, 8);
        nodes.push_back(node);
    }
    EXPECT_GT(memory_stats().node_capacity, n);
    for (uint32_t i = 0; i < n; i++) {
        ASSERT_TRUE(node_in_use(nodes[i])) << i;
        Series* s = node_series(nodes[i]);
        ASSERT_EQ(s->node, nodes[i]) << i;
        uint64_t value;
        std::memcpy(&value, s->data(), 8);
        ASSERT_EQ(value, uint64_t(i) * 2654435761u) << i;
    }
    for (uint32_t node : nodes) series_free_heap(node);
}

TEST_F(MemoryTest, ReleasedBuffersComeBackAsNewOnes) {
    // Small buffers are reused after a release: whatever the old one was (owned by C++ code, its head in the
    // middle), the new one starts clean, and the live total counts each buffer once.
    struct Case {
        uint64_t count;
        uint32_t unit;
    };
    const Case cases[] = {{1, 16}, {3, 16}, {16, 16}, {17, 16}, {20, 1}, {256, 1}, {257, 1}, {7, 4}};
    for (const Case& c : cases) {
        uint32_t old = series_alloc(c.count, c.unit, HEAD_MIDDLE);
        series_set_flags(old, SER_HEAP);
        Series* s = node_series(old);
        std::memset(s->data(), 0xEE, s->size);
        s->tail = s->size;
        // Measured after the allocation, which may have collected other garbage.
        uint64_t with = memory_stats().live_bytes;
        uint32_t size = s->size;
        uint64_t footprint = series_footprint(s);
        series_release(old);
        EXPECT_EQ(memory_stats().live_bytes, with - footprint) << c.count << "x" << c.unit;
        // The same data size in another unit of the same header (cells have no other), so that a kept buffer
        // is the one handed out.
        uint32_t unit = c.unit == 1 ? 2 : c.unit == 16 ? 16 : 1;
        uint32_t node = series_alloc(size / unit, unit, 0);
        Series* fresh = node_series(node);
        EXPECT_EQ(fresh->size, size) << c.count << "x" << c.unit;
        EXPECT_EQ(fresh->unit(), unit) << c.count << "x" << c.unit;
        EXPECT_EQ(fresh->head, 0u);
        EXPECT_EQ(fresh->tail, 0u);
        EXPECT_EQ(fresh->node, node);
        EXPECT_FALSE(fresh->flags & (SER_HEAP | SER_MID_HEAD | SER_BIG)) << c.count << "x" << c.unit;
        series_release(node);
    }
}

// Text, binaries and vectors up to 520 bytes (the largest slot and the 8 bytes a short header gives) have a
// short header, those of at most 4 bytes in units of up to 4 a tiny one; blocks and C++'s own buffers keep the
// full one.
TEST_F(MemoryTest, ShortHeadersGoToSmallTextAndBinariesOnly) {
    struct Case {
        uint64_t count;
        uint32_t unit;
        bool heap;
        uint32_t header;  // bytes before the data
    };
    bool enabled = g_gc_enabled;
    g_gc_enabled = false;  // the buffers here are reached by nothing
    const Case cases[] = {{0, 1, false, 20},   {4, 1, false, 20},    {1, 4, false, 20},   {2, 2, false, 20},
                          {5, 1, false, 24},   {3, 2, false, 24},    {0, 8, false, 24},   {8, 1, false, 24},
                          {9, 1, false, 24},   {7, 2, false, 24},    {130, 4, false, 24}, {520, 1, false, 24},
                          {521, 1, false, 32}, {261, 2, false, 32},  {65, 8, false, 24},  {1, 16, false, 32},
                          {0, 16, false, 32},  {5, 1, true, 32},     {1, 1, true, 32}};
    for (const Case& c : cases) {
        uint32_t node = c.heap ? series_alloc_heap(c.count, c.unit) : series_alloc(c.count, c.unit);
        Series* s = node_series(node);
        const auto* base = reinterpret_cast<const uint8_t*>(s);
        EXPECT_EQ(bool(s->flags & SER_SHORT), c.header < 32) << c.count << "x" << c.unit;
        EXPECT_EQ(bool(s->flags & SER_TINY), c.header == 20) << c.count << "x" << c.unit;
        EXPECT_EQ(s->data(), base + c.header) << c.count << "x" << c.unit;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s->data()) % (c.header == 20 ? 4 : 8), 0u) << "units and 8-byte records stay aligned";
        EXPECT_GE(s->size, c.count * c.unit) << c.count << "x" << c.unit;
        // The whole data area can be written without touching the header, and a change then does not take
        // the bytes where a block keeps its decoded form for one.
        uint32_t size = s->size;
        std::memset(s->data(), 0xEE, size);
        s->tail = size;
        series_changed(s);
        EXPECT_EQ(s->size, size);
        EXPECT_EQ(s->node, node);
        EXPECT_EQ(s->head, 0u);
        EXPECT_EQ(s->unit(), c.unit);
        EXPECT_TRUE(s->flags & SER_IN_USE);
        // Grown, the content goes along whole.
        Series* fresh = series_expand(node, uint64_t(size) * 2);
        EXPECT_EQ(fresh->tail, size);
        for (uint32_t i = 0; i < size; i++) ASSERT_EQ(fresh->data()[i], 0xEE) << c.count << "x" << c.unit << " at " << i;
        if (c.heap) {
            series_free_heap(node);
        } else {
            series_release(node);
        }
    }
    g_gc_enabled = enabled;
}

// Tiny buffers lie 24 bytes apart: filling one whole, freeing some and placing others in their slots leaves
// every neighbour's header and data as they were.
TEST_F(MemoryTest, TinyBuffersKeepTheirNeighboursWhole) {
    bool enabled = g_gc_enabled;
    g_gc_enabled = false;  // the buffers here are reached by nothing
    std::vector<uint32_t> nodes;
    auto fill = [](uint32_t node) {
        Series* s = node_series(node);
        for (uint32_t i = 0; i < s->size; i++) s->data()[i] = uint8_t(node * 7 + i);
        s->tail = s->size;
    };
    for (uint32_t i = 0; i < 3000; i++) {
        nodes.push_back(series_alloc(4, 1));
        fill(nodes.back());
    }
    for (uint32_t i = 0; i < nodes.size(); i += 3) series_release(nodes[i]);
    for (uint32_t i = 0; i < nodes.size(); i += 3) {
        nodes[i] = series_alloc(1, 4);
        fill(nodes[i]);
    }
    for (uint32_t node : nodes) {
        ASSERT_TRUE(node_in_use(node));
        const Series* s = node_series(node);
        ASSERT_EQ(s->node, node);
        ASSERT_EQ(s->size, TINY_DATA);
        ASSERT_EQ(s->head, 0u);
        ASSERT_EQ(s->tail, TINY_DATA);
        ASSERT_TRUE((s->flags & (SER_TINY | SER_SHORT | SER_IN_USE)) == (SER_TINY | SER_SHORT | SER_IN_USE));
        for (uint32_t i = 0; i < s->size; i++) ASSERT_EQ(s->data()[i], uint8_t(node * 7 + i)) << "node " << node;
    }
    for (uint32_t node : nodes) series_release(node);
    g_gc_enabled = enabled;
}

// The live total counts a short buffer by its slot, as the sweep that frees it does: garbage of every size,
// grown, copied and abandoned, leaves the total where it was once collected.
TEST_F(MemoryTest, ShortBuffersLeaveTheLiveTotalBalanced) {
    bool enabled = g_gc_enabled;
    g_gc_enabled = false;
    gc_collect();
    uint64_t live = memory_stats().live_bytes;
    uint32_t nodes = memory_stats().nodes_in_use;
    for (uint32_t i = 0; i < 2000; i++) {
        uint32_t unit = 1u << (i % 4);
        uint32_t node = series_alloc(i % 300, unit);
        series_reserve_tail(node, (i % 7) * 10 * unit);
        if (i % 3 == 0) series_grow_buffer(node, uint64_t(node_series(node)->size) + 40);
        if (i % 5 == 0) series_copy_buffer(node);
    }
    gc_collect();
    EXPECT_EQ(memory_stats().live_bytes, live);
    EXPECT_EQ(memory_stats().nodes_in_use, nodes);
    gc_collect();
    EXPECT_EQ(memory_stats().live_bytes, live);
    g_gc_enabled = enabled;
}

TEST_F(MemoryTest, TrackedHeapKeepsARunningTotal) {
    uint64_t before = memory_stats().tracked_bytes;
    void* p = tracked_alloc(100);
    EXPECT_EQ(memory_stats().tracked_bytes, before + 100);
    p = tracked_realloc(p, 300);
    EXPECT_EQ(memory_stats().tracked_bytes, before + 300);
    tracked_free(p);
    EXPECT_EQ(memory_stats().tracked_bytes, before);
}

}  // namespace
}  // namespace zol::test
