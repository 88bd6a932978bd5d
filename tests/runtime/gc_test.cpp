// The collector: it keeps exactly what the roots reach, marks without recursion and releases external
// resources through their callbacks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/externals.h"
#include "runtime/gc.h"
#include "runtime/values/hashtable.h"
#include "runtime/memory.h"
#include "runtime/pages.h"
#include "runtime/valuestore.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class GcTest : public RuntimeTest {};

uint32_t new_block(Cell* out, uint32_t capacity = 4) {
    set_series(out, TYPE_BLOCK, series_alloc_cells(capacity));
    return series_node(out);
}

// Appends a value to a block held in a rooted cell.
void append(Cell* block, const Cell& value) { *block_alloc_tail(block) = value; }

TEST_F(GcTest, KeepsWhatIsReachableAndFreesTheRest) {
    GcRoot outer;
    uint32_t outer_node = new_block(outer.get());
    Cell inner, text;
    uint32_t inner_node = new_block(&inner);
    append(outer.get(), inner);
    set_series(&text, TYPE_STRING, series_alloc_bytes(8));
    uint32_t text_node = series_node(&text);
    append(&inner, text);
    Cell garbage;
    uint32_t garbage_node = new_block(&garbage);
    append(&garbage, text);  // an unreachable block that points at live data frees only itself

    gc_collect();
    EXPECT_TRUE(node_in_use(outer_node));
    EXPECT_TRUE(node_in_use(inner_node));
    EXPECT_TRUE(node_in_use(text_node));
    EXPECT_FALSE(node_in_use(garbage_node));
    EXPECT_FALSE(series_marked(node_series(outer_node))) << "marks are cleared after a collection";
}

// Collections that allocation starts leave small garbage to be swept as its size class next needs room.
// What is placed in a page still waiting for its sweep, and a buffer replaced by a larger one, must survive
// that sweep; the stress switch makes every allocation a collection, so pages wait at every step.
TEST_F(GcTest, LazySweepsFreeOnlyTheDead) {
    bool enabled = g_gc_enabled;
    g_gc_enabled = true;
    gc_set_stress(true);
    GcRoot kept;
    new_block(kept.get(), 1);
    GcRoot grown;
    set_series(grown.get(), TYPE_BINARY, series_alloc_bytes(16));
    for (int i = 0; i < 3000; i++) {
        Cell garbage;
        new_block(&garbage, 1 + i % 3);  // same size classes as the kept ones
        GcRoot keep;
        new_block(keep.get(), 1 + i % 3);
        append(keep.get(), integer(i));
        append(kept.get(), *keep);
        // A series grown while collections run keeps its length (its content is checked below).
        uint32_t tail = node_series(series_node(grown.get()))->tail;
        uint8_t* at = series_reserve_tail(series_node(grown.get()), 1);
        *at = uint8_t(i);
        EXPECT_EQ(node_series(series_node(grown.get()))->tail, tail + 1);
    }
    gc_set_stress(false);
    g_gc_enabled = enabled;
    Series* blocks = cell_series(kept.get());
    ASSERT_EQ(blocks->cell_count(), 3000u);
    for (uint32_t i = 0; i < 3000; i++) {
        const Cell* b = blocks->cells() + i;
        ASSERT_TRUE(node_in_use(series_node(b))) << i;
        ASSERT_EQ(cell_series(b)->cell_count(), 1u) << i;
        ASSERT_EQ(cell_int(cell_series(b)->cells()), int32_t(i)) << i;
    }
    Series* bytes = cell_series(grown.get());
    for (uint32_t i = 0; i < 3000; i++) ASSERT_EQ(bytes->head_ptr()[i], uint8_t(i)) << i;
    // A buffer replaced by a larger one (not copied) stays readable until the next collection, whatever
    // sweeps of its page come before it.
    g_gc_enabled = true;
    uint32_t node = series_alloc_bytes(48);
    set_series(grown.get(), TYPE_BINARY, node);
    gc_set_stress(true);
    Cell other;
    set_series(&other, TYPE_BINARY, series_alloc_bytes(48));  // a collection: every page waits for its sweep
    gc_set_stress(false);
    Series* old = node_series(node);
    std::memset(old->data(), 0x5A, 48);
    series_grow_buffer(node, 96);
    for (int i = 0; i < 3000; i++) {
        Cell garbage;
        set_series(&garbage, TYPE_BINARY, series_alloc_bytes(48));  // the old buffer's size class
        std::memset(cell_series(&garbage)->data(), 0xA5, 48);
    }
    for (int i = 0; i < 48; i++) ASSERT_EQ(old->data()[i], 0x5A) << i;
    g_gc_enabled = enabled;
    // A full collection then finds every dead buffer swept: a second one frees nothing more.
    gc_collect();
    uint64_t live = memory_stats().live_bytes;
    gc_collect();
    EXPECT_EQ(memory_stats().live_bytes, live);
}

// Nodes that name a buffer, counted over the whole table.
uint32_t nodes_naming_buffers() {
    uint32_t n = 0;
    for (uint32_t id = 1; id < node_table_size(); id++) n += node_in_use(id) ? 1 : 0;
    return n;
}

// A collection that allocation starts leaves the buffers of the C allocator (blocks past the largest size class)
// to be swept in slices after its end: the dead ones go only then, and every live one keeps its cells, whether
// the allocator moved it meanwhile (grown, or shrunk to its cells) or it was made while the sweep waited.
TEST_F(GcTest, LazySweepsOfLargeBuffersFreeOnlyTheDead) {
    constexpr int COUNT = 3000, CELLS = 40;  // 40 cells: past the largest size class, in a buffer of 64
    // No collection but the one below: the dead blocks' nodes must not be given to others before it. A cycle
    // already under way (collector stress keeps one going) ends first, or the blocks would be born marked.
    gc_collect();
    bool enabled = g_gc_enabled;
    g_gc_enabled = false;
    GcRoot kept;
    new_block(kept.get(), COUNT);
    std::vector<uint32_t> live, dead;
    for (int i = 0; i < COUNT; i++) {
        Cell garbage;
        dead.push_back(new_block(&garbage, 64));
        GcRoot keep;
        live.push_back(new_block(keep.get(), 64));
        for (int k = 0; k < CELLS; k++) append(keep.get(), integer(i + k));
        append(kept.get(), *keep);
    }
    gc_start_marking();
    while (!gc_mark_step(100000)) {
    }
    for (uint32_t node : dead) ASSERT_TRUE(node_in_use(node)) << "swept in the pause that ended the collection";
    for (int i = 0; i < COUNT; i++) {
        if (i % 3 == 0) series_expand(live[i], 4096);
        if (i % 3 == 1) series_fit(live[i]);
    }
    GcRoot made;
    new_block(made.get(), 64);
    for (int k = 0; k < CELLS; k++) append(made.get(), integer(-k));
    int slices = 1;
    while (!memory_sweep_some(64)) slices++;
    EXPECT_GT(slices, 1) << "all swept in one slice";
    for (uint32_t node : dead) {
        if (node == series_node(made.get())) continue;  // its node may be a dead one's
        EXPECT_FALSE(node_in_use(node));
    }
    auto holds = [](uint32_t node, int first, int step) {
        const Series* s = node_series(node);
        if (s->cell_count() != CELLS) return false;
        for (int k = 0; k < CELLS; k++) {
            const Cell* c = s->cells() + k;
            if (!cell_is(c, TYPE_INTEGER) || c->w2 != uint32_t(first + step * k)) return false;
        }
        return true;
    };
    for (int i = 0; i < COUNT; i++) ASSERT_TRUE(node_in_use(live[i]) && holds(live[i], i, 1)) << "block " << i;
    EXPECT_TRUE(holds(series_node(made.get()), 0, -1));
    // The next collection finds the same blocks live, with marks the sweep cleared.
    gc_collect();
    g_gc_enabled = enabled;
    for (int i = 0; i < COUNT; i++) ASSERT_TRUE(node_in_use(live[i]) && holds(live[i], i, 1)) << "block " << i;
}

// A dead slot of a page keeps its node for its next buffer. Meanwhile the node names nothing; the slot's
// next buffer takes it back; a series that grows into the slot brings its own node, and the kept one must
// then go back to the free nodes rather than name the slot twice. After every step the nodes the table
// says are in use are exactly the ones counted.
TEST_F(GcTest, ASlotKeepsItsNodeForItsNextBufferOnly) {
    struct Step {
        const char* what;
        uint32_t garbage_cells;  // blocks made and dropped before the collection
        uint32_t kept_cells;     // blocks made after it, kept
        uint64_t grow_to;        // bytes each kept block grows to afterwards (0: none)
    };
    const Step steps[] = {
        {"same class", 1, 1, 0},
        {"two classes", 2, 1, 0},
        {"grown into dead slots", 8, 1, 128},
        {"grown across classes", 3, 2, 80},
    };
    for (const Step& step : steps) {
        std::vector<uint32_t> dead;
        for (int i = 0; i < 300; i++) {
            Cell garbage;
            dead.push_back(new_block(&garbage, step.garbage_cells));
        }
        gc_collect();
        for (uint32_t n : dead) ASSERT_FALSE(node_in_use(n)) << step.what;
        ASSERT_EQ(nodes_naming_buffers(), memory_stats().nodes_in_use) << step.what;

        GcRoot holder;
        new_block(holder.get(), 300);
        uint32_t before = memory_stats().nodes_in_use;
        std::vector<uint32_t> kept;
        for (int i = 0; i < 300; i++) {
            Cell b;
            kept.push_back(new_block(&b, step.kept_cells));
            append(holder.get(), b);
        }
        EXPECT_EQ(memory_stats().nodes_in_use, before + 300) << step.what;
        for (uint32_t i = 0; i < kept.size(); i++) {
            uint32_t n = kept[i];
            ASSERT_TRUE(node_in_use(n)) << step.what << " " << i;
            ASSERT_EQ(node_series(n)->node, n) << step.what << " " << i;
            for (uint32_t j = 0; j < i; j++) ASSERT_NE(kept[j], n) << step.what;
        }
        if (step.grow_to) {
            for (uint32_t n : kept) series_expand(n, step.grow_to);
            for (uint32_t n : kept) ASSERT_EQ(node_series(n)->node, n) << step.what;
        }
        EXPECT_EQ(nodes_naming_buffers(), memory_stats().nodes_in_use) << step.what;
        // A node given back is handed out again, and names nothing before its buffer comes.
        uint32_t fresh = node_alloc();
        EXPECT_FALSE(node_in_use(fresh)) << step.what;
        for (uint32_t n : kept) EXPECT_NE(fresh, n) << step.what;
        node_free(fresh);
    }
}

// Pages emptied by a collection are given back when memory runs short, and their room makes pages again:
// what is placed there afterwards reads back whole, in every size class the pages were taken from.
TEST_F(GcTest, EmptyPagesAreGivenBackAndTheirRoomReused) {
    if (!pages::ENABLED) GTEST_SKIP() << "sanitizer builds place no buffer in pages";
    const uint32_t cells[] = {0, 2, 9, 30};  // four size classes, the largest near the biggest slot
    auto fill = [&](Cell* holder, int round) {
        new_block(holder, 4000);
        for (int i = 0; i < 4000; i++) {
            Cell b;
            uint32_t n = cells[i % 4];
            new_block(&b, n);
            for (uint32_t k = 0; k < n; k++) append(&b, integer(round * 100000 + i * 32 + int(k)));
            append(holder, b);
        }
    };
    {
        GcRoot first;
        fill(first.get(), 1);
    }
    gc_collect();
    uint64_t before = pages::page_bytes();
    EXPECT_TRUE(memory_release_reserve());
    EXPECT_LT(pages::page_bytes(), before) << "the emptied pages went back";
    GcRoot second;
    fill(second.get(), 2);
    gc_collect();
    Series* holder = cell_series(second.get());
    ASSERT_EQ(holder->cell_count(), 4000u);
    for (int i = 0; i < 4000; i++) {
        const Cell* b = holder->cells() + i;
        uint32_t n = cells[i % 4];
        ASSERT_EQ(cell_series(b)->cell_count(), n) << i;
        for (uint32_t k = 0; k < n; k++) ASSERT_EQ(cell_int(cell_series(b)->cells() + k), 200000 + i * 32 + int(k)) << i;
    }
}

TEST_F(GcTest, TheArgumentStackIsARootUpToItsTop) {
    Cell block;
    uint32_t node = new_block(&block);
    stack_push(&block);
    gc_collect();
    EXPECT_TRUE(node_in_use(node));
    stack_pop(1);
    gc_collect();
    EXPECT_FALSE(node_in_use(node));
}

TEST_F(GcTest, TheValueStoreKeepsItsValues) {
    Cell block;
    uint32_t node = new_block(&block);
    uint32_t index = valuestore_put(&block);
    gc_collect();
    EXPECT_TRUE(node_in_use(node));
    valuestore_free(index);
    gc_collect();
    EXPECT_FALSE(node_in_use(node));
}

TEST_F(GcTest, CallFramesKeepTheirContexts) {
    Cell context;
    uint32_t node = new_block(&context, 2);
    Cell word;
    set_word(&word, TYPE_WORD, node, 7);
    stack_mark_call(&word);
    gc_collect();
    EXPECT_TRUE(node_in_use(node));
    unwind_frame_drop();
    gc_collect();
    EXPECT_FALSE(node_in_use(node));
}

TEST_F(GcTest, ABlockThatContainsItselfIsMarkedOnce) {
    GcRoot block;
    uint32_t node = new_block(block.get());
    append(block.get(), *block);
    append(block.get(), *block);
    gc_collect();
    EXPECT_TRUE(node_in_use(node));
}

TEST_F(GcTest, DeepNestingDoesNotRecurse) {
    bool stress = gc_stress();
    gc_set_stress(false);  // a million collections of a growing chain would take hours
    GcRoot top;
    new_block(top.get(), 1);
    {
        Cell at = *top;
        for (int i = 0; i < 1000000; i++) {
            Cell inner;
            new_block(&inner, 1);
            append(&at, inner);
            at = inner;
        }
    }
    gc_set_stress(stress);
    gc_collect();
    // Walk down: every level survived.
    Cell at = *top;
    int depth = 0;
    while (cell_series(&at)->used() == 1) {
        at = *cell_series(&at)->cells();
        depth++;
    }
    EXPECT_EQ(depth, 1000000);
}

TEST_F(GcTest, AHashIndexKeepsTheBlockItIndexes) {
    GcRoot keys;
    uint32_t keys_node = new_block(keys.get());
    for (int i = 0; i < 4; i++) append(keys.get(), integer(i));
    uint32_t table = hashtable_make(4, keys_node, HASH_MAP, 1);
    GcRoot map;
    set_series(map.get(), TYPE_MAP, 0, 0, table);  // no cells of its own: only the index
    set_none(keys.get());  // from here the keys are reachable through the index alone
    gc_collect();
    EXPECT_TRUE(node_in_use(table));
    EXPECT_TRUE(node_in_use(keys_node));
    map->header = TYPE_NONE;
    gc_collect();
    EXPECT_FALSE(node_in_use(table));
    EXPECT_FALSE(node_in_use(keys_node));
}

TEST_F(GcTest, AStackContextDoesNotMarkItsArgumentBase) {
    // Word 2 of a stack context is an argument index, not a node: the collector must not follow it.
    GcRoot context;
    set_series(context.get(), TYPE_BLOCK, series_alloc_cells(2));
    Cell* ctx = block_alloc_tail(context.get());
    ctx->header = TYPE_CONTEXT | HDR_STACK_CONTEXT;
    ctx->w1 = 0;
    ctx->w2 = 0x7FFFFFFF;
    gc_collect();
    EXPECT_TRUE(node_in_use(series_node(context.get())));
}

// A client's mark runs in every collection and keeps what it marks; registered again under its name it
// replaces its row; the list is full at 100 clients and the next is refused with limit-hit, not dropped.
Cell g_kept_by_client;
void mark_kept() { gc_mark_block(series_node(&g_kept_by_client)); }
void mark_nothing() {}

TEST_F(GcTest, CollectorClientsAreKeptInOneListThatRefusesTheHundredAndFirst) {
    uint32_t kept = new_block(&g_kept_by_client);
    gc_keep_push({.name = "gc-test kept", .mark = mark_kept});
    gc_collect();
    EXPECT_TRUE(node_in_use(kept));
    // Replaced by a client of the same name that marks nothing: the block goes.
    gc_keep_push({.name = "gc-test kept", .mark = mark_nothing});
    gc_collect();
    EXPECT_FALSE(node_in_use(kept));
    gc_keep_remove("gc-test kept");

    static char names[100][24];
    int added = 0;
    ErrorId refused = ERR_COUNT;
    for (; added < 100 && refused == ERR_COUNT; added++) {
        std::snprintf(names[added], sizeof names[added], "gc-test %d", added);
        refused = catch_error([&] { gc_keep_push({.name = names[added], .mark = mark_nothing}); });
    }
    EXPECT_EQ(refused, ERR_INTERNAL_LIMIT_HIT) << added << " clients were taken";
    // The runtime's own clients stand in the list too: fewer than 100 of the test's were taken.
    EXPECT_GT(added, 90);
    EXPECT_LT(added, 100);
    // A slot given back is taken again.
    gc_keep_remove(names[0]);
    EXPECT_EQ(catch_error([&] { gc_keep_push({.name = "gc-test again", .mark = mark_nothing}); }), ERR_COUNT);
    gc_keep_remove("gc-test again");
    for (int i = 1; i < added; i++) gc_keep_remove(names[i]);
    gc_collect();
}

TEST_F(GcTest, DisabledCollectionNeverRunsOnAllocation) {
    bool was = g_gc_enabled;
    gc_collect();  // no cycle under way, whose end would count as one more collection
    g_gc_enabled = false;
    gc_set_stress(true);
    uint32_t before = gc_stats().collections;
    for (int i = 0; i < 100; i++) series_alloc_bytes(1 << 16);
    EXPECT_EQ(gc_stats().collections, before);
    gc_collect();
    EXPECT_EQ(gc_stats().collections, before + 1) << "an explicit collection runs whatever the flag";
    gc_set_stress(false);
    g_gc_enabled = was;
}

TEST_F(GcTest, StressCollectsAtEveryAllocation) {
    bool incremental = gc_incremental();
    gc_set_stress(true);
    // Each collection one pause: a whole one at every allocation (once the cycle under way, if any, has ended).
    gc_set_incremental(false);
    gc_collect();
    uint32_t before = gc_stats().collections;
    series_alloc_bytes(8);
    series_alloc_bytes(8);
    EXPECT_EQ(gc_stats().collections, before + 2);
    // Incremental: a step (or a slice of the sweep) at every allocation, cycles back to back, and some end.
    gc_set_incremental(true);
    before = gc_stats().collections;
    uint64_t pauses = gc_stats().pauses;
    bool marked_between = false;
    for (int i = 0; i < 20000; i++) {
        series_alloc_bytes(8);
        marked_between |= gc_marking();
    }
    EXPECT_GE(gc_stats().pauses - pauses, 20000u);
    EXPECT_TRUE(marked_between);
    EXPECT_GE(gc_stats().collections - before, 2u);
    gc_set_stress(false);
    gc_collect();  // the cycle under way ended
    gc_set_incremental(incremental);
}

// C++ code that rewrites a long block in place during incremental marking (through the one door to its cells)
// shifts cells across the scan's cursor: the barrier's copy of the cells not scanned yet keeps each value the
// block held. Every cell names a buffer only it reaches, holding its index; after the cycle and the sweeps, with
// the freed slots given to garbage, the buffers the block still names are in use and whole.
TEST_F(GcTest, ALongBlockRewrittenInPlaceDuringMarkingKeepsItsValues) {
    constexpr uint32_t N = 20000;
    const struct {
        const char* what;
        void (*edit)(Series* s);  // runs on the block's cells, passed through series_cells_to_write
    } EDITS[] = {
        {"the second half to the head", [](Series* s) {
             Cell* c = series_cells_to_write(s);
             std::memmove(c, c + N / 2, N / 2 * sizeof(Cell));
             s->tail -= N / 2 * sizeof(Cell);
         }},
        {"the head moved past the first half", [](Series* s) {
             series_cells_to_write(s);
             s->head += N / 2 * sizeof(Cell);
         }},
        {"reversed", [](Series* s) {
             Cell* c = series_cells_to_write(s);
             std::reverse(c, c + N);
         }},
    };
    const uint64_t STEPS[] = {0, 3000, 12000};
    uint64_t copies = gc_stats().barrier_copies;
    for (const auto& e : EDITS) {
        for (uint64_t cells : STEPS) {
            SCOPED_TRACE(std::string(e.what) + ", cells marked first: " + std::to_string(cells));
            GcRoot block;
            uint32_t node = new_block(block.get(), N);
            for (uint32_t i = 0; i < N; i++) {
                Cell bytes;
                set_series(&bytes, TYPE_BINARY, series_alloc_bytes(4));
                std::memcpy(cell_series(&bytes)->data(), &i, 4);
                cell_series(&bytes)->tail = 4;
                append(block.get(), bytes);
            }
            gc_start_marking();
            ASSERT_TRUE(gc_marking());
            if (cells) gc_mark_step(cells);
            e.edit(node_series(node));
            while (!gc_mark_step(5000)) {
            }
            pages::finish_sweeps();
            for (int i = 0; i < 3000; i++) std::memset(node_series(series_alloc_bytes(4))->data(), 0xEE, 4);
            const Series* s = node_series(node);
            uint32_t bad = 0;
            for (const Cell* c = s->cells(); c < s->cell_tail(); c++) {
                uint32_t index = UINT32_MAX;
                if (node_in_use(c->w2)) std::memcpy(&index, cell_series(c)->data(), 4);
                if (index >= N) bad++;
            }
            EXPECT_EQ(bad, 0u) << "buffers the block names were freed";
            EXPECT_EQ(s->cell_count(), e.edit == EDITS[2].edit ? N : N / 2);
        }
    }
    EXPECT_GT(gc_stats().barrier_copies, copies) << "no edit went through a copy of the block";
}

// A block marking has finished with in a cycle carries that cycle's stamp, which spares it the write barrier; the
// next cycle must not take it for finished. In each case the block gets its stamp a different way in the first
// cycle; in the second, before marking has reached it, its one cell moves to a block made during that cycle
// (born marked, never scanned) and is overwritten: the buffer it named survives only if the barrier still ran.
TEST_F(GcTest, AStampFromAnEarlierCycleDoesNotSpareABlockTheBarrier) {
    bool enabled = g_gc_enabled, stress = gc_stress();
    g_gc_enabled = false;  // no step but those asked for here
    gc_set_stress(false);
    gc_collect();
    auto new_bytes = [](uint32_t value) {
        Cell bytes;
        set_series(&bytes, TYPE_BINARY, series_alloc_bytes(4));
        std::memcpy(cell_series(&bytes)->data(), &value, 4);
        cell_series(&bytes)->tail = 4;
        return bytes;
    };
    auto end_cycle = [] {
        while (!gc_mark_step(1000)) {
        }
    };
    enum How { SCANNED_BY_MARKING, SCANNED_BY_THE_BARRIER, MADE_DURING_THE_CYCLE };
    const struct {
        const char* what;
        How how;
    } CASES[] = {
        {"scanned by marking", SCANNED_BY_MARKING},
        {"scanned by the barrier", SCANNED_BY_THE_BARRIER},
        {"made during the cycle", MADE_DURING_THE_CYCLE},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        GcRoot holder;  // reaches the block through one cell, so a cycle's first pause leaves the block unreached
        new_block(holder.get(), 1);
        Cell block;
        if (c.how != MADE_DURING_THE_CYCLE) {
            new_block(&block, 1);
            append(&block, new_bytes(0x5EED));
            append(holder.get(), block);
        }
        gc_start_marking();
        ASSERT_TRUE(gc_marking());
        if (c.how == SCANNED_BY_THE_BARRIER) series_cells_to_write(cell_series(&block));
        if (c.how == MADE_DURING_THE_CYCLE) {
            new_block(&block, 1);
            append(&block, new_bytes(0x5EED));
            append(holder.get(), block);
        }
        end_cycle();
        ASSERT_TRUE(node_in_use(series_node(&block)));

        gc_start_marking();
        ASSERT_TRUE(gc_marking());
        GcRoot moved_to;
        new_block(moved_to.get(), 1);
        Cell bytes = cell_series(&block)->cells()[0];
        append(moved_to.get(), bytes);
        set_none(series_cells_to_write(cell_series(&block)));
        end_cycle();
        pages::finish_sweeps();
        for (int i = 0; i < 3000; i++) std::memset(node_series(series_alloc_bytes(4))->data(), 0xEE, 4);
        uint32_t value = 0;
        if (node_in_use(bytes.w2)) std::memcpy(&value, cell_series(&bytes)->data(), 4);
        EXPECT_EQ(value, 0x5EEDu) << "the moved buffer was freed while a block holds it";
    }
    gc_set_stress(stress);
    g_gc_enabled = enabled;
}

// Allocation past the threshold collects, in one pause or incrementally. Stress is turned off here: under it each
// allocation does a step, and 64 steps of a cycle the suite's earlier tests left may not reach a cycle's end.
TEST_F(GcTest, AThresholdCollectsWithoutStress) {
    bool stress = gc_stress(), incremental = gc_incremental();
    gc_set_stress(false);
    for (bool each_incremental : {false, true}) {
        SCOPED_TRACE(each_incremental ? "incremental" : "one pause");
        gc_collect();
        gc_set_incremental(each_incremental);
        uint32_t before = gc_stats().collections;
        for (int i = 0; i < 64; i++) series_alloc_bytes(1 << 20);
        EXPECT_GT(gc_stats().collections, before);
    }
    gc_set_stress(stress);
    gc_set_incremental(incremental);
}

// What survives sets when the next collection comes, by what marking it costs: a large text held (a file read
// whole), or as many bytes held as the lines of a file, costs no more than small buffers, so the small garbage
// made beside it is collected about as often as without it; a large block of cells costs marking each cell,
// and puts the next collection off as before; and while what is made beside a large text is kept, the heap
// growing, collections come as they would without the text: waiting for the whole would let the heap grow by
// the text's size in garbage.
TEST_F(GcTest, ALargeTextHeldDoesNotPutOffTheCollectionOfSmallGarbage) {
    bool stress = gc_stress(), incremental = gc_incremental();
    gc_set_stress(false);
    constexpr uint64_t HELD = 48 << 20;
    constexpr uint32_t LINE = 240;     // bytes of each line when the text is held as lines
    constexpr uint32_t MADE = 600000;  // small buffers made: some 24 MB
    enum Held { NOTHING, TEXT, LINES, BLOCK };
    struct Case {
        const char* name;
        Held held;
        bool kept;  // what is made afterwards is kept, not dropped
        uint32_t least, most;  // collections while it is made
    } cases[] = {
        {"garbage beside a text", TEXT, false, 2, UINT32_MAX},
        {"garbage beside a text's lines", LINES, false, 1, UINT32_MAX},
        {"garbage beside a block", BLOCK, false, 0, 0},
        {"survivors alone", NOTHING, true, 2, 5},
        {"survivors beside a text", TEXT, true, 2, 5},
    };
    for (const Case& c : cases) {
        for (bool each_incremental : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (each_incremental ? ", incremental" : ", one pause"));
            gc_set_incremental(each_incremental);
            GcRoot held, kept;
            if (c.held == TEXT) {
                set_series(held.get(), TYPE_BINARY, series_alloc_bytes(HELD));
            } else if (c.held == LINES) {
                new_block(held.get(), HELD / LINE);
                for (uint32_t i = 0; i < HELD / LINE; i++) {
                    GcRoot line;
                    set_series(line.get(), TYPE_STRING, series_alloc_bytes(LINE));
                    *block_alloc_tail(held.get()) = *line;
                }
            } else if (c.held == BLOCK) {
                set_series(held.get(), TYPE_BLOCK, series_alloc_cells(HELD / sizeof(Cell)));
            }
            new_block(kept.get());
            // Twice: the second finds what the first did, the heap no longer growing.
            gc_collect();
            gc_collect();
            uint32_t before = gc_stats().collections;
            for (uint32_t i = 0; i < MADE; i++) {
                GcRoot text;
                set_series(text.get(), TYPE_BINARY, series_alloc_bytes(16));
                if (c.kept) *block_alloc_tail(kept.get()) = *text;
            }
            uint32_t ran = gc_stats().collections - before;
            EXPECT_GE(ran, c.least);
            EXPECT_LE(ran, c.most);
        }
    }
    gc_collect();
    gc_set_stress(stress);
    gc_set_incremental(incremental);
}

// The lines of a log kept (a hundred-odd bytes each) put the next collection off no more than as many short
// strings would: a buffer's mark costs the same whatever its text, so the small garbage made beside them is
// collected as often, and the heap holds no more of it at its peak.
TEST_F(GcTest, KeptLinesPutTheNextCollectionOffAsShortStringsDo) {
    bool stress = gc_stress(), incremental = gc_incremental();
    gc_set_stress(false);
    constexpr uint32_t LINES = 200000;
    constexpr uint32_t MADE = 2400000;  // small buffers made: several times what the lines put collections off by
    for (bool each_incremental : {false, true}) {
        SCOPED_TRACE(each_incremental ? "incremental" : "one pause");
        gc_set_incremental(each_incremental);
        uint32_t ran[2];
        const uint32_t lengths[2] = {16, 120};
        for (int k = 0; k < 2; k++) {
            GcRoot held;
            new_block(held.get(), LINES);
            for (uint32_t i = 0; i < LINES; i++) {
                GcRoot line;
                set_series(line.get(), TYPE_STRING, series_alloc_bytes(lengths[k]));
                *block_alloc_tail(held.get()) = *line;
            }
            gc_collect();
            gc_collect();
            uint32_t before = gc_stats().collections;
            for (uint32_t i = 0; i < MADE; i++) series_alloc_bytes(16);
            ran[k] = gc_stats().collections - before;
        }
        EXPECT_GE(ran[0], 4u);
        EXPECT_EQ(ran[1], ran[0]) << "lines of 120 bytes against strings of 16";
    }
    gc_collect();
    gc_set_stress(stress);
    gc_set_incremental(incremental);
}

// While a program makes garbage beside a large heap (a loop over the lines of a file it read whole), the garbage
// that piles up between two collections comes to half what marking the heap costs, not all of it: that garbage
// is memory the process holds at its peak. Beside a small heap it comes to all of it, as before: its garbage
// weighs little, and more collections would cost marking for nothing.
TEST_F(GcTest, GarbageMadeBesideALargeHeapPilesUpToHalfWhatItsMarkingCosts) {
    bool stress = gc_stress(), incremental = gc_incremental();
    gc_set_stress(false);
    struct Case {
        const char* name;
        uint64_t held;         // bytes of cells held
        double least, most;    // the most garbage seen beside them, as a share of what they weigh
    } cases[] = {
        {"a large block", 48 << 20, 0.35, 0.65},
        {"a small block", 8 << 20, 0.85, 1.4},
    };
    for (const Case& c : cases) {
        for (bool each_incremental : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (each_incremental ? ", incremental" : ", one pause"));
            gc_set_incremental(each_incremental);
            GcRoot held;
            set_series(held.get(), TYPE_BLOCK, series_alloc_cells(c.held / sizeof(Cell)));
            gc_collect();
            gc_collect();
            uint64_t live = memory_stats().live_bytes;
            uint32_t first = gc_stats().collections;
            uint64_t most = 0;
            // Some four times the block's weight in garbage: the first collection comes after as much as the
            // block weighs (nothing had died yet to tell how the program goes on); the pile is measured after it.
            for (uint64_t i = 0; i < 4 * c.held / 32; i++) {
                series_alloc_bytes(16);
                // All of it dies: what was made since the last collection is the pile (the sweeps are lazy, so
                // the live total would count the swept-to-be as well).
                if (gc_stats().collections > first) most = std::max(most, memory_stats().allocated_since_gc);
            }
            EXPECT_GE(gc_stats().collections - first, 2u);
            EXPECT_GE(double(most), c.least * double(live));
            EXPECT_LE(double(most), c.most * double(live));
        }
    }
    gc_collect();
    gc_set_stress(stress);
    gc_set_incremental(incremental);
}

// --- external resources

int g_released = 0;
void count_release(void*) { g_released++; }

TEST_F(GcTest, UnreachableResourcesAreReleasedOnce) {
    uint32_t type = externals_register_type("test-resource", count_release);
    static int resource_a, resource_b;
    uint32_t live_slot = externals_store(&resource_a, type);
    uint32_t dead_slot = externals_store(&resource_b, type);
    GcRoot handle;
    handle->header = TYPE_HANDLE;
    handle->w3 = live_slot;
    g_released = 0;
    gc_collect();
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(externals_get(live_slot), &resource_a);
    EXPECT_EQ(externals_value(dead_slot), EXT_FREE);
    gc_collect();
    EXPECT_EQ(g_released, 1) << "a released slot is not released again";
    EXPECT_EQ(externals_store(&resource_b, type), dead_slot) << "the freed slot is reused first";
    externals_remove(dead_slot, false);
    handle->header = TYPE_NONE;
    gc_collect();
    EXPECT_EQ(g_released, 2);
}

// The table hands out slots it has never written, and doubles once they are all taken: every resource stays
// where it was stored across the growth, and a freed slot is taken again before any new one.
TEST_F(GcTest, ResourceTableGrowsPastItsFirstSlotsAndReusesFreedOnes) {
    uint32_t type = externals_register_type("test-many", nullptr);
    uint32_t first = externals_capacity();
    static int resources[2600];
    std::vector<uint32_t> slots;
    for (int& r : resources) slots.push_back(externals_store(&r, type));
    EXPECT_GT(externals_capacity(), first);
    std::vector<uint32_t> sorted = slots;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "each slot given once";
    for (size_t i = 0; i < slots.size(); i++) {
        ASSERT_EQ(externals_get(slots[i]), &resources[i]) << i;
        ASSERT_EQ(externals_value(slots[i]) & EXT_TYPE_MASK, type) << i;
    }
    externals_remove(slots[7], false);
    externals_remove(slots[1500], false);
    EXPECT_EQ(externals_value(slots[7]), EXT_FREE);
    static int again;
    EXPECT_EQ(externals_store(&again, type), slots[1500]) << "the last freed slot first";
    EXPECT_EQ(externals_store(&again, type), slots[7]);
    uint32_t fresh = externals_store(&again, type);
    EXPECT_EQ(std::count(slots.begin(), slots.end(), fresh), 0) << "then one never used";
    for (uint32_t slot : slots) externals_remove(slot, false);
    externals_remove(fresh, false);
}

// ZOL_GC_TRACE=1: a line on standard error for every pause the collector counts, naming its kind, its processor
// time and its phases, so that a long pause can be told apart: in each mode, the pauses' kinds, and the phases
// that the first pause of a cycle and the one that ends it (or a collection in one pause) must show.
TEST(GcTrace, EveryPauseWritesALineWithItsPhases) {
    struct Case {
        const char* incremental;
        std::vector<std::string> kinds;   // each must be seen
        std::vector<std::string> phases;  // each must be named in the line of an ending pause
        const char* ending;
    };
    const Case cases[] = {
        {"1", {"gc start ", "gc step ", "gc end "}, {" roots ", " unguarded ", " drain ", " clients ", " memory-sweep "},
         "gc end "},
        {"0", {"gc collect "}, {" sweeps ", " roots ", " drain ", " clients ", " memory-sweep "}, "gc collect "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ZOL_GC_INCREMENTAL=") + c.incremental);
        char dir_template[] = "/tmp/zol-gc-trace-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        std::filesystem::path dir = dir_template;
        std::ofstream(dir / "script.zol") << "Zol []\nkept: make block! 1000\n"
                                             "repeat i 100000 [append/only kept reduce [i \"text\" [1 2]]]\n"
                                             "loop 200000 [garbage: reduce [1 \"short-lived\" [2 3]]]\n"
                                             // Off first: a pause in print's own allocations, after
                                             // the count is read, would be a line the count misses.
                                             "recycle/off\n"
                                             "print [\"pauses\" select stats/collector 'pauses]\n";
        std::string command = std::string("ZOL_GC_STRESS=0 ZOL_GC_TRACE=1 ZOL_GC_INCREMENTAL=") + c.incremental +
                              " '" ZOL_EXE "' '" + (dir / "script.zol").string() + "' >'" + (dir / "out").string() +
                              "' 2>'" + (dir / "err").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::string out = read_whole(dir / "out"), err = read_whole(dir / "err");
        std::filesystem::remove_all(dir);
        long pauses = 0;
        ASSERT_EQ(std::sscanf(out.c_str(), "pauses %ld", &pauses), 1) << out;
        EXPECT_GT(pauses, 0);
        long lines = 0;
        std::istringstream in(err);
        std::vector<bool> seen(c.kinds.size());
        bool ending_has_phases = false;
        for (std::string line; std::getline(in, line);) {
            ASSERT_EQ(line.rfind("gc ", 0), 0u) << line;
            EXPECT_NE(line.find(" cpu_us "), std::string::npos) << line;
            if (line.rfind("gc barrier ", 0) == 0) continue;
            lines++;
            for (size_t k = 0; k < c.kinds.size(); k++) seen[k] = seen[k] || line.rfind(c.kinds[k], 0) == 0;
            if (line.rfind(c.ending, 0) != 0) continue;
            bool all = true;
            for (const std::string& p : c.phases) all = all && line.find(p) != std::string::npos;
            ending_has_phases = ending_has_phases || all;
        }
        EXPECT_EQ(lines, pauses) << err.substr(0, 2000);
        for (size_t k = 0; k < c.kinds.size(); k++) EXPECT_TRUE(seen[k]) << c.kinds[k];
        EXPECT_TRUE(ending_has_phases) << err.substr(0, 2000);
    }
}

}  // namespace
}  // namespace zol::test
