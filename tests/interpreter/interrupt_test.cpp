// Ctrl-C stops decoded loops as it stops the loop natives: before a run of the body, with the halt thrown to
// the console.
#include <cstring>

#include "interpreter/code/code.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "platform/terminal.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class InterruptTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        saved_ = g_code_policy;
        g_code_policy = CodePolicy::always;  // the loops below are decoded on their first run
    }
    void TearDown() override {
        platform::interrupt_clear();
        g_code_policy = saved_;
        RuntimeTest::TearDown();
    }

    // Runs the function text defines as `interrupted` after Ctrl-C was pressed (the call comes from decoded
    // code, which does not poll itself): the error it ended with (the halt thrown with nobody to catch it
    // gives "no catch for throw"), and the integer `n` then.
    int32_t run_interrupted(const char* text, ErrorId* error) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(text), std::strlen(text), block.get());
        EXPECT_EQ(catch_error([&] { eval_block(block.get(), false); }), ERR_COUNT) << text;
        stack_reset();
        const char* call = "n: 0 interrupted";
        load_global(reinterpret_cast<const uint8_t*>(call), std::strlen(call), block.get());
        platform::g_interrupt = 1;
        *error = catch_error([&] { eval_block(block.get(), false); });
        stack_reset();
        Cell word = word_load("n");
        const Cell* n = word_slot(&word);
        return n && cell_is(n, TYPE_INTEGER) ? cell_int(n) : -1;
    }

private:
    CodePolicy saved_ = CodePolicy::automatic;
};

TEST_F(InterruptTest, DecodedLoopsStopBeforeTheirFirstRun) {
    // A counted loop of one assignment (run by the integer machine), of a longer body, with its counter in
    // an object (set as the native sets it), a while, a forever.
    const char* loops[] = {
        "interrupted: does [repeat i 100000 [n: n + i]]",
        "interrupted: does [loop 100000 [n: n + 1]]",
        "interrupted: does [repeat i 100000 [n: n + 1 if n > 5 [n: n + 0]]]",
        "o: make object! [k: 0 f: does [repeat k 100000 [n: n + 1]]] interrupted: :o/f",
        "interrupted: does [while [n < 100000] [n: n + 1]]",
        "interrupted: does [forever [n: n + 1 if n > 100000 [break]]]",
    };
    for (const char* text : loops) {
        ErrorId error = ERR_COUNT;
        EXPECT_EQ(run_interrupted(text, &error), 0) << text;
        EXPECT_EQ(error, ERR_THROW_THROW) << text;
        EXPECT_EQ(platform::g_interrupt, 0) << text;
    }
}

}  // namespace
}  // namespace zol::test
