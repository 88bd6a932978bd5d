// A runaway recursion ends in stack-overflow at the same depth whether its blocks run decoded or plainly:
// a user who meets the limit meets one limit.
#include <cstring>

#include "interpreter/code/code.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/word.h"
#include "runtime/errors.h"
#include "runtime/gc.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class RecursionDepthTest : public RuntimeTest {
protected:
    void TearDown() override {
        g_code_policy = saved_;
        RuntimeTest::TearDown();
    }

    // Defines f under the policy, then finds the deepest call `f n` that ends without an error: f recurses
    // n deep. Also gives the error that a far deeper call ends with.
    int32_t deepest(CodePolicy policy, const char* f, ErrorId* error) {
        g_code_policy = policy;
        std::string source = std::string(f) +
                             " lo: 1 hi: 20000 while [lo < hi] ["
                             "    mid: to integer! (lo + hi + 1) / 2"
                             "    either error? try [f mid] [hi: mid - 1] [lo: mid]"
                             " ]";
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(source.data()), source.size(), block.get());
        EXPECT_EQ(catch_error([&] { eval_block(block.get(), false); }), ERR_COUNT) << f;
        stack_reset();
        const char deeper[] = "f 100000";
        load_global(reinterpret_cast<const uint8_t*>(deeper), sizeof deeper - 1, block.get());
        *error = catch_error([&] { eval_block(block.get(), false); });
        stack_reset();
        Cell word = word_load("lo");
        const Cell* lo = word_slot(&word);
        return lo && cell_is(lo, TYPE_INTEGER) ? cell_int(lo) : -1;
    }

private:
    CodePolicy saved_ = g_code_policy;
};

TEST_F(RecursionDepthTest, DecodedAndPlainCallsOverflowAtTheSameDepth) {
    // Bodies that are a branch native (which decoded calls run without a step of the body's own) taking a
    // sum of a paren and a call, a tail call or a longer block; bodies of more than one expression. The last
    // call's branch is a call too, so that it takes its frames in both engines.
    struct Case {
        const char* f;
        bool frameless_last;  // the last call gives one value, which decoded calls give without a frame
    };
    const Case cases[] = {
        {"f: func [n] [either n < 1 [add n 0] [(f n - 1) + 1]]", false},
        {"f: func [n] [either n < 1 [add n 0] [f n - 1]]", false},
        {"f: func [n] [either n > 0 [f n - 1] [add n 0]]", false},
        {"f: func [n] [either n < 1 [add n 0] [m: n - 1 f m]]", false},
        {"f: func [n] [if n > 0 [f n - 1]]", false},
        {"f: func [n] [if n < 1 [return 0] f n - 1]", false},
        {"f: func [n] [either n < 1 [0] [(f n - 1) + 1]]", true},
        {"f: func [n] [either n < 1 [n] [f n - 1]]", true},
    };
    for (const Case& c : cases) {
        ErrorId plain_error = ERR_COUNT, decoded_error = ERR_COUNT;
        int32_t plain = deepest(CodePolicy::never, c.f, &plain_error);
        int32_t decoded = deepest(CodePolicy::always, c.f, &decoded_error);
        EXPECT_EQ(plain_error, ERR_INTERNAL_STACK_OVERFLOW) << c.f;
        EXPECT_EQ(decoded_error, ERR_INTERNAL_STACK_OVERFLOW) << c.f;
        EXPECT_GT(plain, 1000) << c.f;
        // A last call without a frame lets the decoded recursion go at most one call deeper.
        EXPECT_GE(decoded, plain) << c.f;
        EXPECT_LE(decoded, plain + (c.frameless_last ? 1 : 0)) << c.f;
    }
}

}  // namespace
}  // namespace zol::test
