// Memory statistics: the shape of stats/info and the number types of plain stats.
#include "interpreter/memstats.h"
#include "runtime/datatypes/block.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/pages.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class MemoryStatsTest : public RuntimeTest {};

TEST_F(MemoryStatsTest, ByteCountsAreIntegersUntilTheyOverflow) {
    Cell c;
    memory_stats_number(&c, memory_stats_measure(nullptr, 1));
    ASSERT_TRUE(cell_is(&c, TYPE_INTEGER));
    EXPECT_GT(cell_int(&c), 0);
    memory_stats_number(&c, 2147483647.0);
    EXPECT_TRUE(cell_is(&c, TYPE_INTEGER));
    memory_stats_number(&c, 2147483648.0);
    ASSERT_TRUE(cell_is(&c, TYPE_FLOAT));
    EXPECT_EQ(cell_float(&c), 2147483648.0);
}

TEST_F(MemoryStatsTest, InfoListsFramesThenTotals) {
    GcRoot report, big;
    block_make_at(report.get(), 5);
    // A buffer large enough to count as big shows as one big frame of at least its size.
    block_make_at(big.get(), MAX_FRAME_SIZE / 16 + 1);
    double used = memory_stats_measure(report.get(), 2);
    Series* s = cell_series(report.get());
    ASSERT_EQ(s->used(), 5u);
    const Cell* v = s->cells();
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(cell_is(v + i, TYPE_BLOCK)) << i;
        EXPECT_TRUE(v[i].header & HDR_NEW_LINE) << i;
    }
    const Cell* first_frame = cell_series(v)->cells();
    ASSERT_TRUE(cell_is(first_frame, TYPE_BLOCK));
    const Cell* triple = cell_series(first_frame)->cells();
    ASSERT_EQ(cell_series(first_frame)->used(), 3u);
    EXPECT_EQ(cell_int(triple + 2), 10000) << "the first node frame";
    EXPECT_EQ(cell_int(triple) + cell_int(triple + 1), 10000) << "free plus used";
    bool found = false;
    Series* bigs = cell_series(v + 2);
    for (uint32_t i = 0; i < bigs->used(); i++) found |= cell_int(bigs->cells() + i) >= int32_t(MAX_FRAME_SIZE);
    EXPECT_TRUE(found);
    ASSERT_TRUE(cell_is(v + 3, TYPE_INTEGER));
    EXPECT_GE(double(cell_int(v + 3)), used) << "memory taken covers memory in use";
    EXPECT_TRUE(cell_is(v + 4, TYPE_INTEGER));
}

// The series frame's free bytes: what stats/info answers now.
double series_frame_free() {
    GcRoot report;
    block_make_at(report.get(), 5);
    memory_stats_measure(report.get(), 2);
    const Cell* series_frames = cell_series(report.get())->cells() + 1;
    const Cell* triple = cell_series(cell_series(series_frames)->cells())->cells();
    return cell_is(triple, TYPE_INTEGER) ? double(cell_int(triple)) : cell_float(triple);
}

// Free is what a buffer could still be placed in: each buffer placed takes its whole slot from it, header and
// all, whether its header is full, short or tiny (a footprint counts less of the header than the slot holds).
TEST_F(MemoryStatsTest, FreeBytesDropByTheWholeSlotOfEachBufferPlaced) {
    if (!pages::ENABLED) GTEST_SKIP() << "buffers live in the C heap";
    struct Case {
        uint64_t count;
        uint32_t unit;
    };
    const Case cases[] = {{32, 16}, {1, 16}, {0, 16}, {100, 1}, {12, 1}, {3, 1}, {40, 2}};
    constexpr uint32_t PLACED = 5;
    bool enabled = g_gc_enabled;
    g_gc_enabled = false;  // the buffers here are reached by nothing
    for (const Case& c : cases) {
        // The class's current page is given room for the buffers placed below and the reports' blocks (some
        // of the same class), so that no page is added.
        uint32_t warm;
        pages::Page* page;
        do {
            warm = series_alloc(c.count, c.unit);
            page = pages::page_of(node_series(warm));
        } while (page->count - page->live < PLACED + 32);
        // A report's own blocks take slots after its figures are taken: a report with nothing placed before
        // it measures what the next one's blocks take. Those of other classes may need a page of their own,
        // which adds to free what a page holds: the figures are taken again once it is there.
        double first, second, third;
        uint32_t nodes[PLACED];
        for (int attempt = 0;; attempt++) {
            uint64_t pages_before = pages::page_bytes();
            first = series_frame_free();
            for (uint32_t& node : nodes) node = series_alloc(c.count, c.unit);
            second = series_frame_free();
            third = series_frame_free();
            if (pages::page_bytes() == pages_before || attempt == 2) break;
            for (uint32_t node : nodes) series_release(node);
        }
        for (uint32_t node : nodes) EXPECT_EQ(pages::page_of(node_series(node)), page) << c.count << "x" << c.unit;
        EXPECT_EQ((first - second) - (second - third), double(PLACED) * page->slot) << c.count << "x" << c.unit;
        for (uint32_t node : nodes) series_release(node);
        series_release(warm);
    }
    g_gc_enabled = enabled;
}

}  // namespace
}  // namespace zol::test
