// The index of a hash! follows every change of its block: after each mutation of the table below, every
// position is indexed once, in a bucket that keeps its key's hash, where a look-up reaches it
// (hashtable_check), and find answers as a scan of the same values does.
#include <cstring>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/block.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/hashtable.h"
#include "runtime/values/mold.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// Each row starts from h holding the value `fresh` gives, then changes it; `h` (and `g` where a row names
// it) must keep a whole index.
const char* const MUTATIONS[] = {
    // appending and inserting, with /part, /dup and /only
    "append h [b 9 a]",
    "append/part h [x y z] 2",
    "append/dup h 'a 5",
    "append/dup/part h [a b c] 2 4",
    "append/only h [1 2]",
    "append h h",
    "append h make hash! [a b a]",
    "insert h 'a",
    "insert at h 5 [d 1 c]",
    "insert/part at h 3 [p q r] 2",
    "insert/dup at h 3 'b 300",
    "insert/only at h 2 [1 2]",
    "insert h h",
    "insert/part next h h 3",
    "insert tail h 'x",
    "repend h ['a 1 + 1]",
    // changing
    "change h 'c",
    "change at h 4 [a a a a a]",
    "change/part at h 3 'x 5",
    "change/part at h 3 [1 2 3 4 5 6] 2",
    "change/dup h 'd 30",
    "change/only h [1]",
    "change next h h",
    "poke h 2 'a",
    "h/3: \"s\"",
    "h/b: 'c",
    "put h 'c 'd",
    "put h 'new 'd",
    "replace h 'a 'z",
    "replace/all h 'a 'z",
    "replace/all h 'a [x y z]",
    "replace/all h [a 1] 'q",
    "replace/all h 'a []",
    "replace/all/case h \"s\" 'q",
    "loop 200 [append h [a b]] replace/all h 'a [a a]",
    "alter h 'q",
    "alter h 'a",
    // what the block natives and library functions write into an /into target
    "reduce/into [1 + 1 'a \"s\"] h",
    "reduce/into [1] at h 3",
    "compose/into [a (1 + 1) [b]] h",
    "compose/deep/into [[(1)] (2)] next h",
    "compose/only/into [([x y]) a] h",
    "collect/into [keep 'a keep [b c]] h",
    "collect/into [keep/only [1]] at h 4",
    "extract/into [1 2 3 4] 2 h",
    // the faulty sequence first seen: compose/into into a hash! after compose/into between blocks
    "p53: [1 2 3] p61: [a: 1 b: [2] c: \"x\"] p58: [#\"a\" \"s\" 1.0 x: :y 'z /r #i @r <t> %f http://h 1x2 $1 "
    "1:00 1-Jan-2000 none] p59: [[1 2] [3 4]] compose/into p53 p61 compose/into p61 p59 compose/only/into p58 p59 "
    "compose/into p61 h compose/only/into p59 h",
    // removing, reordering, moving
    "remove h",
    "remove/part at h 4 3",
    "remove/key h 'b",
    "take/last h",
    "take/part at h 3 4",
    "clear at h 6",
    "clear h append h [a a b]",
    "sort h",
    "sort/skip h 2",
    "reverse h",
    "reverse/part at h 2 5",
    "swap h at h 5",
    "move h at h 6",
    "move/part at h 2 tail h 4",
    "g: make hash! [x y a] move/part h next g 3",
    "remove-each v h [v = 'a]",
    "h: make hash! [1 none 2 none a] trim h",
    // Parse's insert, change and remove go through the actions
    "parse h [some [change 'a 'z | skip]]",
    "parse h [any [insert 'q skip]]",
    "parse h [to 'c remove skip to end]",
    // keys of many datatypes, many equal keys, and deleted buckets taken again
    "append h [1.5 $1 1x2 1:00 1-Jan-2000 #i @r <t> %f http://h 'z :y /r none true 1.2.3 50%]",
    "loop 6000 [append h 1] repeat i 2000 [append h i]",
    "insert/dup h 'a 1000 repeat i 100 [insert h i]",
    "repeat i 300 [append h i] repeat i 300 [remove find h i] repeat i 300 [append h i]",
    "repeat i 200 [append h i] remove/part at h 3 150 insert at h 10 [a b c]",
    "clear h loop 50 [append h \"x\"] repeat i 50 [append h form i]",
    // copies are indexed anew
    "h: copy/part next h 5 append h 'a",
    "h: copy/deep h insert h [a a]",
    "h: make hash! h append h 'x",
    "h: to hash! [a b a] insert/dup h 'b 20",
};

class HashIndexTest : public RuntimeTest {
protected:
    // Evaluates the text; the value of its last expression in out. The error, if one was raised, in *error.
    bool run(const std::string& text, Cell* out, std::string* error) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(text.data()), text.size(), block.get());
        Cell raised;
        ErrorId id = catch_error([&] { eval_block(block.get(), false); }, &raised);
        if (id != ERR_COUNT) {
            GcRoot kept(raised);
            *error = mold_text(kept.get());
            stack_reset();
            return false;
        }
        *out = *stack_top();
        stack_reset();
        return true;
    }

    // The index of the hash! a word holds: "" when whole, else what is wrong with it.
    std::string check(const char* word) {
        GcRoot value;
        std::string error;
        if (!run(word, value.get(), &error)) return "cannot read " + std::string(word) + ": " + error;
        if (!cell_is(value.get(), TYPE_HASH)) return std::string(word) + " holds no hash!";
        return hashtable_check(value->w3);
    }
};

TEST_F(HashIndexTest, EveryMutationKeepsTheIndexWhole) {
    GcRoot result;
    std::string error;
    ASSERT_TRUE(run("fresh: does [make hash! [a 1 b 2 \"s\" 3 a 4 c #\"c\" d [1 2] x: 5 \"S\" a]] "
                    "scan-agrees?: func [h /local b] [h: head h b: to block! h "
                    "  foreach v h [if (index? find/only h :v) <> index? find/only b :v [return false]] true]",
                    result.get(), &error))
        << error;
    for (const char* mutation : MUTATIONS) {
        SCOPED_TRACE(mutation);
        std::string text = std::string("g: none h: fresh ") + mutation;
        if (!run(text, result.get(), &error)) {
            ADD_FAILURE() << "raised " << error;
            continue;
        }
        EXPECT_EQ(check("h"), "");
        if (std::strstr(mutation, "g:")) {
            EXPECT_EQ(check("g"), "");
        }
        ASSERT_TRUE(run("scan-agrees? h", result.get(), &error)) << error;
        EXPECT_TRUE(cell_is(result.get(), TYPE_LOGIC) && result->w1) << "find disagrees with a scan";
    }
}

// Composing into a hash! inserts the whole result as one run: its later positions move once, not once per
// value (which made a large compose/into quadratic), and the index stays whole.
TEST_F(HashIndexTest, ComposeIntoAHashMovesItsPositionsOnce) {
    GcRoot result;
    std::string error;
    ASSERT_TRUE(run("b: make block! 20000 repeat i 20000 [append b i] h: make hash! b", result.get(), &error)) << error;
    uint64_t before = hashtable_positions_moved();
    ASSERT_TRUE(run("compose/into [(b) x] h", result.get(), &error)) << error;
    uint64_t moved = hashtable_positions_moved() - before;
    EXPECT_LE(moved, 2u * 20000) << "the held positions moved once per inserted value";
    EXPECT_EQ(check("h"), "");
    ASSERT_TRUE(run("reduce [length? h index? find h 20000 index? find h 'x index? find next h 1]", result.get(), &error))
        << error;
    EXPECT_EQ(mold_text(result.get()), "[40001 20000 20001 20002]");
}

// The block routine that cuts a block's tail drops what it cut from a hash!'s index (it dropped nothing).
TEST_F(HashIndexTest, CuttingTheTailOfAHashDropsItsKeys) {
    GcRoot value;
    std::string error;
    ASSERT_TRUE(run("h: make hash! [a b c b] h", value.get(), &error)) << error;
    block_rs_clear_from(value.get(), 1);
    EXPECT_EQ(hashtable_check(value->w3), "");
    ASSERT_TRUE(run("append h 'c reduce [find h 'b index? find h 'c length? h]", value.get(), &error)) << error;
    EXPECT_EQ(mold_text(value.get()), "[none 2 2]");
    EXPECT_EQ(check("h"), "");
}

// A deliberately broken index is reported: the check can fail.
TEST_F(HashIndexTest, TheCheckFindsAnIndexThatMissedAChange) {
    GcRoot value;
    std::string error;
    ASSERT_TRUE(run("h: make hash! [a b c] h", value.get(), &error)) << error;
    EXPECT_EQ(hashtable_check(value->w3), "");
    // Written past the index: the cell's content changed but its bucket still keeps the old key's hash.
    Cell* cells = series_cells_to_write(cell_series(value.get()));
    set_integer(cells + 1, 77);
    EXPECT_NE(hashtable_check(value->w3), "");
}

// A rewrite of a hash! that runs out of memory part way leaves its index whole: replace/all cuts the block at its
// first match and appends the rewritten rest, and an allocation failing between the two left the index naming
// the cut positions, past the tail.
TEST_F(HashIndexTest, ARewriteThatRunsOutOfMemoryLeavesTheIndexWhole) {
    GcRoot result;
    std::string error;
    uint64_t failed = 0;
    for (uint64_t n = 1; n < 400; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
        ASSERT_TRUE(run("h: make hash! [] loop 300 [append h [a b]] append h 'c", result.get(), &error)) << error;
        const char* rewrite = "replace/all h 'a [x y z]";
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(rewrite), std::strlen(rewrite), block.get());
        uint64_t injected = memory_injected_failures();
        memory_fail_allocation(n);
        bool done = catch_error([&] { eval_block(block.get(), false); }) == ERR_COUNT;
        memory_fail_allocation(0);
        stack_reset();
        if (memory_injected_failures() == injected) break;  // the rewrite made fewer allocations
        failed++;
        EXPECT_FALSE(done);
        // Left as it was or rewritten whole, its tail kept; a look-up agrees with a scan, and leaves the index
        // whole.
        ASSERT_TRUE(run("b: to block! h  pos: func [s v] [index? any [find s v tail s]] "
                        "reduce [last h  (pos h 'a) = pos b 'a  (pos h 'x) = pos b 'x  (pos h 'b) = pos b 'b]",
                        result.get(), &error))
            << error;
        EXPECT_EQ(mold_text(result.get()), "[c true true true]");
        EXPECT_EQ(check("h"), "");
    }
    EXPECT_GT(failed, 0u);
}

}  // namespace
}  // namespace zol::test
