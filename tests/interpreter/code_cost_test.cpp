// When blocks get decoded forms: a block earns one by running often or by outliving a collection, and a
// form's memory is counted for the collector and given back when its block dies or stops running.
#include <cstring>

#include "interpreter/code/code.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class CodeCostTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        saved_ = g_code_policy;
        g_code_policy = CodePolicy::automatic;
    }
    void TearDown() override {
        g_code_policy = saved_;
        RuntimeTest::TearDown();
    }

    // Evaluates the text; the value of its last expression in out.
    void run(const char* text, Cell* out = nullptr) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(text), std::strlen(text), block.get());
        ASSERT_EQ(catch_error([&] { eval_block(block.get(), false); }), ERR_COUNT) << text;
        if (out) *out = *stack_top();
        stack_reset();
    }

    // Whether the block the text evaluates to has a decoded form now.
    bool decoded(const char* text) {
        GcRoot value;
        run(text, value.get());
        return cell_series(value.get())->code != nullptr;
    }

private:
    CodePolicy saved_ = CodePolicy::automatic;
};

// Under collector stress every block has outlived a collection before it runs twice.
#define SKIP_UNDER_STRESS() \
    if (gc_stress()) GTEST_SKIP() << "every block outlives a collection under stress"

TEST_F(CodeCostTest, BlocksMadeAnewAndRunTwiceStayPlain) {
    SKIP_UNDER_STRESS();
    uint64_t before = code_stats().decoded;
    run("cost-n: 0 loop 300 [cost-b: copy/deep [cost-n: cost-n + 1 if cost-n > 5 [cost-n: cost-n - 1]] do cost-b do cost-b]");
    // The loop's body is decoded (it runs 300 times), none of the 300 copies.
    EXPECT_LT(code_stats().decoded - before, 5u);
    EXPECT_FALSE(decoded("cost-b"));
}

TEST_F(CodeCostTest, ABlockIsDecodedOnceItHasRunOften) {
    SKIP_UNDER_STRESS();
    run("cost-c: [1 + 2] loop 3 [do cost-c]");
    EXPECT_FALSE(decoded("cost-c"));
    run("loop 100 [do cost-c]");
    EXPECT_TRUE(decoded("cost-c"));
}

TEST_F(CodeCostTest, ABlockThatOutlivedACollectionIsDecodedOnItsNextRun) {
    run("cost-d: [1 + 2] do cost-d");
    EXPECT_FALSE(decoded("cost-d"));
    gc_collect();
    run("do cost-d");
    EXPECT_TRUE(decoded("cost-d"));
}

TEST_F(CodeCostTest, AFormsMemoryIsCountedAndGivenBackWithItsBlock) {
    uint64_t attached = memory_stats().attached_bytes;
    uint64_t since = memory_stats().allocated_since_gc;
    uint32_t collections = gc_stats().collections;
    run("cost-e: [1 + 2 * 3] loop 100 [do cost-e]");
    ASSERT_TRUE(decoded("cost-e"));
    uint64_t grown = memory_stats().attached_bytes - attached;
    EXPECT_GT(grown, 0u);
    if (gc_stats().collections == collections) {
        EXPECT_GE(memory_stats().allocated_since_gc - since, grown);  // toward the next collection
    }
    uint64_t dropped = code_stats().dropped;
    run("cost-e: none");
    gc_collect();
    EXPECT_GT(code_stats().dropped, dropped);
    EXPECT_LE(memory_stats().attached_bytes, attached);
}

TEST_F(CodeCostTest, ABlockWhoseFormsKeepBeingDroppedWaitsLonger) {
    run("cost-f: [1 + 2] loop 100 [do cost-f]");
    ASSERT_TRUE(decoded("cost-f"));
    run("append cost-f [+ 3] loop 40 [do cost-f]");  // dropped once: the next form waits for twice the runs
    EXPECT_FALSE(decoded("cost-f"));
    run("loop 40 [do cost-f]");
    EXPECT_TRUE(decoded("cost-f"));
}

// Forms age at each collection; a form left unused for two is given back before the next run of code.
TEST_F(CodeCostTest, AFormUnusedForTwoCollectionsIsDroppedAndItsBlockWaitsLonger) {
    run("cost-g: [1 + 2] loop 100 [do cost-g]");
    ASSERT_TRUE(decoded("cost-g"));
    gc_collect();
    gc_collect();
    uint64_t dropped = code_stats().dropped;  // the forms of dead blocks went with the collections
    run("do cost-g");
    EXPECT_GT(code_stats().dropped, dropped);
    EXPECT_FALSE(decoded("cost-g"));
    run("loop 40 [do cost-g]");  // twice the usual runs, though it outlived collections
    EXPECT_FALSE(decoded("cost-g"));
    run("loop 30 [do cost-g]");
    EXPECT_TRUE(decoded("cost-g"));
}

TEST_F(CodeCostTest, AFormUsedBetweenCollectionsOrRunningThroughThemIsKept) {
    run("cost-h: [1 + 2] loop 100 [do cost-h]");
    ASSERT_TRUE(decoded("cost-h"));
    for (int i = 0; i < 4; i++) {
        gc_collect();
        run("do cost-h");
    }
    EXPECT_TRUE(decoded("cost-h"));
    // A block whose run lasts several collections: its form is in use all along.
    run("cost-k: [recycle recycle recycle] loop 100 [do cost-k]");
    EXPECT_TRUE(decoded("cost-k"));
}

TEST_F(CodeCostTest, ABlockWhoseFormsKeepGoingUnusedIsNeverLeftPlainForIt) {
    for (int i = 0; i < 20; i++) {  // more drops than a block whose cells keep changing is given
        run("cost-m: [1 + 2] loop 130 [do cost-m]");
        ASSERT_TRUE(decoded("cost-m")) << "round " << i;
        gc_collect();
        gc_collect();
        run("none");
    }
}

// The checked builds verify before each expression that the block still holds what its form was decoded
// from; a block of n expressions must cost them a number of compared cells proportional to n, not to n * n
// (400,000 items took minutes).
TEST_F(CodeCostTest, TheCheckedBuildsCheckOfAFormCostsTheSameForEveryExpression) {
#if !defined(ZOL_ASSERTS)
    GTEST_SKIP() << "only the checked builds compare a form's cells";
#endif
    CodePolicy saved = g_code_policy;
    g_code_policy = CodePolicy::always;
    for (int n : {2000, 20000}) {
        std::string text = "cost-long: make block! " + std::to_string(2 * n) + " loop " + std::to_string(n) +
                           " [append cost-long [cost-x: 1]] do cost-long";
        uint64_t before = code_stats().checked_cells;
        run(text.c_str());
        uint64_t compared = code_stats().checked_cells - before;
        EXPECT_LT(compared, uint64_t(n) * 40) << n << " expressions";
    }
    g_code_policy = saved;
}

}  // namespace
}  // namespace zol::test
