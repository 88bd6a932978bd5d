// Incremental collection: a program that changes what it reaches while a collection marks between its steps
// loses nothing reachable. Each case moves a string, the only way to which runs through a container marking has
// not scanned yet, into a block made during the cycle (born marked, never scanned), and drops it from where it
// was: only the write barrier can keep the string alive.
#include <cstring>
#include <string>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/string.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/pages.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class IncrementalGcTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        gc_collect();  // nothing under way from an earlier test
        enabled_ = g_gc_enabled;
        stress_ = gc_stress();
        incremental_ = gc_incremental();
        g_gc_enabled = true;
        gc_set_stress(false);  // stress collects whole at every allocation: no cycle would stay open
        gc_set_incremental(true);
    }
    void TearDown() override {
        while (!gc_mark_step(UINT64_MAX)) {
        }
        g_gc_enabled = enabled_;
        gc_set_stress(stress_);
        gc_set_incremental(incremental_);
        RuntimeTest::TearDown();
    }

    // Evaluates the text; the value of its last expression in out.
    void run(const std::string& text, Cell* out = nullptr) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(text.data()), text.size(), block.get());
        ASSERT_EQ(catch_error([&] { eval_block(block.get(), false); }), ERR_COUNT) << text;
        if (out) *out = *stack_top();
        stack_reset();
    }

    // Ends the cycle under way and finishes its sweeps, so that whatever it found dead is freed now.
    void end_cycle() {
        while (!gc_mark_step(1000)) {
        }
        pages::finish_sweeps();
    }

    // Ends the cycle, lets new garbage reuse what it freed, then checks with the script's gc-whole? that every
    // string gc-src and gc-dst held is still there; drops both blocks.
    void expect_strings_outlive_cycle() {
        end_cycle();
        run("loop 10000 [copy {garbage that reuses freed slots}]");
        Cell ok;
        run("gc-whole?", &ok);
        EXPECT_TRUE(cell_is(&ok, TYPE_LOGIC) && cell_true(&ok)) << "a string the block held was freed";
        run("gc-src: gc-dst: none");
    }

private:
    bool enabled_ = false, stress_ = false, incremental_ = true;
};

struct Move {
    const char* what;
    const char* setup;   // before the cycle: the string "moved" in a container, the only way to it
    const char* change;  // during the cycle: the string into gc-dst (made now), and out of where it was
};

// Every kind of change the barrier covers: block poke, insert, append, change, remove, take, clear; object field
// set (path and set), map put and remove; path set into a block; series within series; a global word set.
const Move MOVES[] = {
    {"poke", "gc-src: reduce [copy {moved}]", "gc-dst: make block! 1 append gc-dst none poke gc-dst 1 first gc-src poke gc-src 1 none"},
    {"insert", "gc-src: reduce [copy {moved}]", "gc-dst: make block! 1 insert gc-dst first gc-src gc-src/1: 0"},
    {"append", "gc-src: reduce [copy {moved}]", "gc-dst: make block! 1 append gc-dst first gc-src clear gc-src"},
    {"change", "gc-src: reduce [copy {moved}]", "gc-dst: reduce [first gc-src] change gc-src 'other"},
    {"remove", "gc-src: reduce [copy {moved} 1]", "gc-dst: reduce [first gc-src] remove gc-src"},
    {"take", "gc-src: reduce [1 copy {moved}]", "gc-dst: make block! 1 append gc-dst take/last gc-src"},
    {"object field by path", "gc-src: make object! [f: copy {moved}]", "gc-dst: reduce [gc-src/f] gc-src/f: none"},
    {"object field by set", "gc-src: make object! [f: copy {moved}]", "gc-dst: reduce [get in gc-src 'f] set in gc-src 'f none"},
    {"map put", "gc-src: make map! reduce ['k copy {moved}]", "gc-dst: reduce [select gc-src 'k] put gc-src 'k none"},
    {"map remove", "gc-src: make map! reduce ['k copy {moved}]", "gc-dst: reduce [select gc-src 'k] remove/key gc-src 'k"},
    {"path set into a block", "gc-src: reduce [reduce [copy {moved}]]", "gc-dst: reduce [gc-src/1/1] gc-src/1/1: none"},
    {"series in series", "gc-src: reduce [reduce [reduce [copy {moved}]]]", "gc-dst: reduce [first first gc-src/1] clear gc-src/1"},
    {"global word", "gc-src: copy {moved}", "gc-dst: reduce [gc-src] gc-src: none"},
};

TEST_F(IncrementalGcTest, WhatAChangeDropsDuringMarkingIsKeptWhereItWasMoved) {
    for (const Move& m : MOVES) {
        SCOPED_TRACE(m.what);
        run(m.setup);
        gc_start_marking();
        ASSERT_TRUE(gc_marking());
        uint64_t scans = gc_stats().barrier_scans;
        run(m.change);
        // The barrier's scans are counted in the collector's work (a global word is set past it).
        if (std::strcmp(m.what, "global word") != 0) {
            EXPECT_GT(gc_stats().barrier_scans, scans);
        }
        Cell moved;
        run("gc-dst/1", &moved);
        ASSERT_TRUE(cell_is(&moved, TYPE_STRING));
        uint32_t node = series_node(&moved);
        end_cycle();
        if (!node_in_use(node)) {
            ADD_FAILURE() << "the moved string was freed while gc-dst holds it";
            run("gc-src: gc-dst: none");
            continue;
        }
        // Its buffer is whole after what the freed slots are given to next.
        run("loop 2000 [copy {garbage that reuses freed slots}]");
        Cell text;
        run("gc-dst/1", &text);
        EXPECT_EQ(string_to_utf8(&text), "moved");
        run("gc-src: gc-dst: none");
    }
}

// A long block is not scanned by the barrier before its first change (that would hold the program up for as long
// as marking all it reaches): its cells not scanned yet are copied for marking to walk later. Each case changes
// a block of 10,000 strings during the cycle, after marking has scanned none, part or all of it, in a way that
// drops, moves or shifts its cells (under the scan's cursor too); the strings it drops go to gc-dst (made now,
// never scanned). Once the cycle has ended and garbage has taken the freed slots, every string is still whole:
// each of 1..10,000 once, in gc-src or gc-dst.
TEST_F(IncrementalGcTest, EveryChangeToALongBlockDuringMarkingKeepsWhatItHeld) {
    const struct {
        const char* what;
        const char* change;  // during the cycle, on gc-src (10,000 strings): what it drops goes into gc-dst
    } CHANGES[] = {
        {"poke the last", "gc-dst: reduce [last gc-src] poke gc-src length? gc-src none"},
        {"poke the first", "gc-dst: reduce [first gc-src] poke gc-src 1 none"},
        {"poke in the middle", "gc-dst: reduce [gc-src/5000] poke gc-src 5000 'x"},
        {"set by a path in the middle", "gc-dst: reduce [gc-src/6000] gc-src/6000: 'x"},
        {"poke every third", "gc-dst: make block! 0 repeat i 3333 [append gc-dst gc-src/(i * 3) poke gc-src i * 3 none]"},
        {"change in the middle", "gc-dst: copy/part at gc-src 5000 3 change at gc-src 5000 [a b c]"},
        {"insert at the head", "gc-dst: make block! 0 insert gc-src [x y z]"},
        {"remove the head", "gc-dst: copy/part gc-src 100 remove/part gc-src 100"},
        {"remove all but the head", "gc-dst: copy next gc-src remove/part next gc-src length? gc-src"},
        {"take the last", "gc-dst: reduce [take/last gc-src]"},
        {"clear", "gc-dst: copy gc-src clear gc-src"},
        {"sort", "gc-dst: make block! 0 sort gc-src"},
        {"reverse", "gc-dst: make block! 0 reverse gc-src"},
        {"append until it grows", "gc-dst: make block! 0 loop 20000 [append gc-src 'x]"},
        {"replace", "gc-dst: reduce [gc-src/7000] replace gc-src gc-src/7000 'x"},
        {"move the tail to the head", "gc-dst: make block! 0 move/part at gc-src 7001 gc-src 3000"},
        {"bind", "gc-dst: make block! 0 bind gc-src context [x: 1]"},
        {"insert in the middle", "gc-dst: make block! 0 insert at gc-src 5000 [x y z]"},
        {"insert at the tail", "gc-dst: make block! 0 insert tail gc-src 'x"},
        {"remove one in the middle", "gc-dst: reduce [gc-src/5000] remove at gc-src 5000"},
        {"remove a run across the middle", "gc-dst: copy/part at gc-src 2001 4000 remove/part at gc-src 2001 4000"},
        {"insert then remove before the middle", "gc-dst: reduce [gc-src/3] insert gc-src 'x remove at gc-src 4"},
        {"take the first", "gc-dst: reduce [take gc-src]"},
        {"clear from the middle", "gc-dst: copy at gc-src 5000 clear at gc-src 5000"},
        {"sort a run in the middle", "gc-dst: make block! 0 sort/part at gc-src 2500 5000"},
        {"sort twice", "gc-dst: make block! 0 sort/reverse gc-src sort gc-src"},
        {"reverse a run in the middle", "gc-dst: make block! 0 reverse/part at gc-src 2500 5000"},
        {"reverse pairs", "gc-dst: make block! 0 reverse/skip gc-src 2"},
        {"reverse, then clear the tail", "gc-dst: copy/part gc-src 1000 reverse gc-src clear at gc-src 9001"},
        {"reverse, then insert and remove", "gc-dst: reduce [gc-src/2] reverse gc-src insert gc-src 'x remove at gc-src 10000"},
        {"reverse a run, ten times", "gc-dst: make block! 0 loop 10 [reverse/part at gc-src 1001 6000]"},
        {"shuffle", "gc-dst: make block! 0 random gc-src"},
        {"move within", "gc-dst: make block! 0 move/part at gc-src 100 at gc-src 9000 50"},
    };
    run("gc-fill: does [gc-src: make block! 10000 repeat i 10000 [append gc-src form i]]"
        " gc-whole?: func [/local n sum] [n: 0 sum: 0 foreach b reduce [gc-src gc-dst] [foreach s b [if string? s"
        " [n: n + 1 sum: sum + to integer! s]]] all [n = 10000 sum = 50005000]]");
    // Steps before the change: none (the block is grey, or not reached yet), some, enough to end the cycle.
    const uint64_t STEPS[] = {0, 3000, 12000, 400000};
    uint64_t copies = gc_stats().barrier_copies;
    for (const auto& c : CHANGES) {
        for (uint64_t cells : STEPS) {
            SCOPED_TRACE(std::string(c.what) + ", cells marked before the change: " + std::to_string(cells));
            run("gc-fill");
            gc_start_marking();
            ASSERT_TRUE(gc_marking());
            if (cells) gc_mark_step(cells);
            run(c.change);
            expect_strings_outlive_cycle();
        }
    }
    EXPECT_GT(gc_stats().barrier_copies, copies) << "no change went through a copy of the block";
    run("gc-fill: gc-whole?: none");
}

// An insert, a remove, a change, a sort or a reverse on a block of a few hundred thousand cells during marking, before
// and after marking has started on it, costs the barrier only the cells it drops: nothing is copied, no cell it
// keeps is marked before its time, and still every string the block held outlives the cycle.
TEST_F(IncrementalGcTest, EditsThatMoveTheCellsOfAHugeBlockCostTheBarrierWhatTheyDrop) {
    const struct {
        const char* what;
        const char* change;  // on gc-src (200,000 strings); what it drops goes to gc-dst
        uint64_t dropped;
    } EDITS[] = {
        {"insert at the head", "gc-dst: make block! 0 insert gc-src 'x", 0},
        {"insert in the middle", "gc-dst: make block! 0 insert/dup at gc-src 100000 'x 5", 0},
        {"insert at the tail", "gc-dst: make block! 0 append gc-src 'x", 0},
        {"remove the head", "gc-dst: reduce [first gc-src] remove gc-src", 1},
        {"remove three in the middle", "gc-dst: copy/part at gc-src 100000 3 remove/part at gc-src 100000 3", 3},
        {"take the last", "gc-dst: reduce [take/last gc-src]", 1},
        {"reverse", "gc-dst: make block! 0 reverse gc-src", 0},
        {"reverse a run", "gc-dst: make block! 0 reverse/part at gc-src 1000 150000", 0},
        {"sort", "gc-dst: make block! 0 sort gc-src", 0},
        {"sort a run", "gc-dst: make block! 0 sort/part at gc-src 50000 100000", 0},
        {"move a run", "gc-dst: make block! 0 move/part at gc-src 10 at gc-src 190000 5", 5},
        {"change three in the middle", "gc-dst: copy/part at gc-src 100000 3 change at gc-src 100000 [a b c]", 3},
        {"change one for three", "gc-dst: copy/part at gc-src 100000 1 change/part at gc-src 100000 [a b c] 1", 1},
    };
    run("gc-fill: does [gc-src: make block! 200000 repeat i 200000 [append gc-src form i]]"
        " gc-whole?: func [/local n sum] [n: 0 sum: 0 foreach b reduce [gc-src gc-dst] [foreach s b [if string? s"
        " [n: n + 1 sum: sum + to integer! s]]] all [n = 200000 sum = 20000100000]]");
    for (const auto& e : EDITS) {
        for (uint64_t cells : {0, 30000, 120000}) {
            SCOPED_TRACE(std::string(e.what) + ", cells marked before the edit: " + std::to_string(cells));
            run("gc-fill");
            gc_start_marking();
            ASSERT_TRUE(gc_marking());
            if (cells) gc_mark_step(cells);
            uint64_t copies = gc_stats().barrier_copies, kept = gc_stats().barrier_cells;
            run(e.change);
            EXPECT_EQ(gc_stats().barrier_copies, copies);
            // The evaluation changes a few short blocks of its own too, and a word of the library's own read
            // through its object scans that object's few hundred values once a cycle; the huge block's cells
            // would be a hundred thousand.
            EXPECT_LE(gc_stats().barrier_cells - kept, e.dropped + 600);
            expect_strings_outlive_cycle();
        }
    }
    run("gc-fill: gc-whole?: none");
}

// Cutting the tail of a huge block during marking (a clear, a remove or a take to its end, a change over the rest)
// while marking has not scanned the cells cut costs the barrier neither a copy nor a mark of them: the cells kept
// go to a new buffer and marking scans the old one in its steps. The strings cut hang only off the old cells
// (gc-dst is made during the cycle, never scanned), and still each outlives the cycle, as do those kept, which
// the block goes on holding (and growing from) in its new buffer. A cut that keeps more than it drops copies
// what it drops instead, as before.
TEST_F(IncrementalGcTest, CuttingTheTailOfAHugeBlockLeavesItsOldCellsToMarking) {
    const struct {
        const char* what;
        const char* change;  // on gc-src (200,000 strings); what it drops goes to gc-dst
        bool moves;          // keeps fewer cells than it drops: no copy
    } CUTS[] = {
        {"clear", "gc-dst: copy gc-src clear gc-src", true},
        {"clear, then append", "gc-dst: copy gc-src clear gc-src append gc-src 'x loop 1000 [append gc-src 1]", true},
        {"clear from a point", "gc-dst: copy at gc-src 1001 clear at gc-src 1001 append gc-src 'x", true},
        {"remove all", "gc-dst: copy gc-src remove/part gc-src length? gc-src", true},
        {"remove to the tail", "gc-dst: copy at gc-src 5001 remove/part at gc-src 5001 300000", true},
        {"take the last part", "gc-dst: take/last/part gc-src 150000", true},
        {"change over the rest", "gc-dst: copy gc-src change/part gc-src [a] length? gc-src", true},
        {"change from a point over the rest", "gc-dst: copy at gc-src 11 change/part at gc-src 11 [a b] tail gc-src", true},
        {"clear the last quarter", "gc-dst: copy at gc-src 150001 clear at gc-src 150001", false},
    };
    run("gc-fill: does [gc-src: make block! 200000 repeat i 200000 [append gc-src form i]]"
        " gc-whole?: func [/local n sum] [n: 0 sum: 0 foreach b reduce [gc-src gc-dst] [foreach s b [if string? s"
        " [n: n + 1 sum: sum + to integer! s]]] all [n = 200000 sum = 20000100000]]");
    for (const auto& c : CUTS) {
        for (uint64_t cells : {0, 30000, 120000}) {
            SCOPED_TRACE(std::string(c.what) + ", cells marked before the cut: " + std::to_string(cells));
            run("gc-fill");
            gc_start_marking();
            ASSERT_TRUE(gc_marking());
            if (cells) gc_mark_step(cells);
            uint64_t copies = gc_stats().barrier_copies, kept = gc_stats().barrier_cells;
            run(c.change);
            if (c.moves) {
                EXPECT_EQ(gc_stats().barrier_copies, copies);
                // The evaluation changes a few short blocks of its own too; the huge block's cells would be more.
                EXPECT_LE(gc_stats().barrier_cells - kept, 200u);
            }
            expect_strings_outlive_cycle();
        }
    }
    run("gc-fill: gc-whole?: none");
}

// A change to one cell of a long block in place marks only the value that cell held: the block is not copied
// for marking to walk (which, for a block of millions of cells, holds the program up as long as the copy) nor
// scanned whole, and what the cell held is kept.
TEST_F(IncrementalGcTest, AChangeToOneCellOfALongBlockCopiesNothing) {
    run("gc-src: make block! 20000 repeat i 20000 [append gc-src form i]");
    for (const char* change : {"poke gc-src 7 none", "gc-src/7: none"}) {
        SCOPED_TRACE(change);
        run("gc-dst: reduce [gc-src/7]");
        gc_start_marking();
        ASSERT_TRUE(gc_marking());
        uint64_t copies = gc_stats().barrier_copies;
        run(change);
        EXPECT_EQ(gc_stats().barrier_copies, copies);
        end_cycle();
        run("loop 2000 [copy {garbage that reuses freed slots}]");
        Cell text;
        run("gc-src/7: gc-dst/1", &text);
        EXPECT_EQ(string_to_utf8(&text), "7");
    }
    run("gc-src: gc-dst: none");
}

// A block the write barrier scanned is black but still a link of the marking list: freed by C++ code then, it
// must leave the list, or marking walks on through a freed node.
TEST_F(IncrementalGcTest, ABlockFreedAfterTheBarrierScannedItLeavesTheMarkingList) {
    run("gc-src: reduce [reduce [copy {a}] reduce [copy {b}] reduce [copy {c}]]");
    Cell src;
    run("gc-src", &src);
    gc_start_marking();
    ASSERT_TRUE(gc_marking());
    gc_write_barrier(cell_series(&src));  // scans gc-src: its blocks go grey, on the list
    uint32_t inner = series_node(cell_series(&src)->cells() + 1);
    ASSERT_TRUE(node_series(inner)->flags & SER_GREY);
    gc_write_barrier(node_series(inner));  // black now, and still listed
    ASSERT_FALSE(node_series(inner)->flags & SER_GREY);
    run("gc-src/2: none");
    series_free_heap(inner);
    end_cycle();
    run("loop 2000 [copy {garbage that reuses freed slots}]");
    Cell text;
    run("first gc-src/3", &text);
    EXPECT_EQ(string_to_utf8(&text), "c");
    run("gc-src: none");
}

// Blocks made and given back during marking (rejoin's reduced block, a turn of a loop each) are on no list:
// giving them back leaves the grey blocks listed before them to be scanned, and what both kinds held is kept.
TEST_F(IncrementalGcTest, BlocksMadeAndFreedDuringMarkingLeaveTheListWhole) {
    run("gc-src: reduce [reduce [copy {a}] reduce [copy {b}] reduce [copy {c}]]");
    Cell src;
    run("gc-src", &src);
    gc_start_marking();
    ASSERT_TRUE(gc_marking());
    gc_write_barrier(cell_series(&src));  // its blocks grey, on the list
    ASSERT_TRUE(node_series(series_node(cell_series(&src)->cells() + 2))->flags & SER_GREY);
    run("gc-dst: copy [] repeat i 500 [append gc-dst rejoin [{k} i]]");
    ASSERT_TRUE(gc_marking());
    end_cycle();
    run("loop 2000 [copy {garbage that reuses freed slots}]");
    Cell text;
    run("rejoin [first gc-src/1 first gc-src/3 length? gc-dst first gc-dst last gc-dst]", &text);
    EXPECT_EQ(string_to_utf8(&text), "ac500k1k500");
    run("gc-src: gc-dst: none");
}

// A copy made while marking is born marked whatever its size: a big buffer (the C allocator's, as every buffer is
// under the sanitizer) carries its mark as a flag, which the copy must keep when it takes its source's flags.
TEST_F(IncrementalGcTest, ACopyMadeDuringMarkingOutlivesTheCycle) {
    const struct {
        const char* what;
        const char* copy;  // during the cycle: gc-dst holds the only copy
    } COPIES[] = {
        {"short text", "gc-dst: reduce [copy {kept}]"},
        {"long text", "gc-dst: reduce [append/dup copy {} {kept} 1000]"},
        {"part of a long text", "gc-dst: reduce [copy/part append/dup copy {} {kept} 1000 3000]"},
        {"map key", "gc-dst: make map! [] put gc-dst append/dup copy {} {kept} 1000 1"},
    };
    for (const auto& c : COPIES) {
        SCOPED_TRACE(c.what);
        gc_start_marking();
        ASSERT_TRUE(gc_marking());
        run(c.copy);
        Cell dst;
        run("gc-dst", &dst);
        // A map's key is its pairs' first cell (what the map hands out of its keys is a copy of it).
        const Cell* kept = cell_is(&dst, TYPE_MAP) ? node_series(dst.w2)->cells() : cell_series(&dst)->cells();
        ASSERT_TRUE(cell_is(kept, TYPE_STRING));
        uint32_t node = series_node(kept);
        end_cycle();
        EXPECT_TRUE(node_in_use(node)) << "the copy was freed while gc-dst holds it";
        if (node_in_use(node)) {
            run("loop 2000 [copy {garbage that reuses freed slots}]");
            Cell text;
            run("copy/part either map? gc-dst [first words-of gc-dst] [gc-dst/1] 4", &text);
            EXPECT_EQ(string_to_utf8(&text), "kept");
        }
        run("gc-dst: none");
    }
}

// Buffers of references that are not cell series (a hash!'s table and the chains of its repeated keys) may
// grow before marking reaches them: a grown buffer is walked when marking reaches it, or what only it names
// (the chains made before the cycle) is freed while the table still uses it.
TEST_F(IncrementalGcTest, AHashTableGrownBeforeMarkingReachesItKeepsItsChains) {
    run("gc-src: reduce [make hash! [k1 1 k1 2 k2 1 k2 2 k3 1 k3 2]]");
    gc_start_marking();  // gc-src's block is grey, the hash! not reached yet
    ASSERT_TRUE(gc_marking());
    run("gc-h: gc-src/1 repeat i 40 [w: to word! append copy {gc-dup-} i append gc-h reduce [w i w i]]");
    end_cycle();
    run("loop 2000 [copy [garbage that reuses freed slots]]");
    // Each repeated key is found at both its positions, the old keys' through the chains made before the cycle.
    Cell ok;
    run("gc-count: func [k /local n p] [n: 0 p: gc-h while [p: find p k] [n: n + 1 p: skip p 2] n]"
        " all [2 = gc-count 'k1 2 = gc-count 'k2 2 = gc-count 'k3 2 = gc-count 'gc-dup-1 2 = gc-count 'gc-dup-40"
        " 12 + 160 = length? gc-h]",
        &ok);
    EXPECT_TRUE(cell_is(&ok, TYPE_LOGIC) && cell_true(&ok)) << "a repeated key's chain was lost";
    run("gc-src: gc-h: gc-count: none");
}

// A longer program under way while the collector marks a step at a time: a table of records is rebuilt, its
// rows moved between blocks, objects and maps, and every value checked once the cycles have ended.
// The map's keys are copies made during the cycle: under the sanitizer every buffer is one of the C allocator,
// whose mark is a flag the copy must keep from its birth.
TEST_F(IncrementalGcTest, AProgramRunningBetweenStepsKeepsEveryValue) {
    run("gc-rows: make block! 0 repeat i 3000 [append/only gc-rows reduce [i form i make object! [n: form i]]]"
        " gc-m: make map! [] gc-o: make object! [rows: copy []]");
    for (int cycle = 0; cycle < 3; cycle++) {
        gc_start_marking();
        for (int round = 0; round < 40 && gc_marking(); round++) {
            run("repeat i 75 [r: take gc-rows append/only gc-o/rows r put gc-m r/2 r]"
                " loop 75 [r: take gc-o/rows append/only gc-rows select gc-m r/2 remove/key gc-m r/2]");
            gc_mark_step(2000);
        }
        end_cycle();
    }
    Cell ok;
    run("all [3000 = length? gc-rows empty? gc-o/rows"
        " foreach r gc-rows [unless all [r/2 = form r/1 r/3/n = r/2] [break/return false] true]]",
        &ok);
    EXPECT_TRUE(cell_is(&ok, TYPE_LOGIC) && cell_true(&ok)) << "a row lost or damaged";
    run("gc-rows: gc-m: gc-o: none");
}

}  // namespace
}  // namespace zol::test
