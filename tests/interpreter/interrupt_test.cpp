// Ctrl-C stops decoded loops and calls as it stops the loop natives and the plain evaluator's calls: before a
// run of the body, with the halt thrown to the console.
#include <chrono>
#include <cstring>
#include <thread>

#include "interpreter/code/code.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "platform/interrupt.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/language.h"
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

    // Evaluates setup, then run after Ctrl-C was pressed (a block decoded on its first run, so that what it
    // runs is decoded code): the error it ended with (the halt thrown with nobody to catch it gives "no catch
    // for throw"), and the integer `n` then.
    int32_t run_interrupted(const char* setup, const char* run, ErrorId* error) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(setup), std::strlen(setup), block.get());
        EXPECT_EQ(catch_error([&] { eval_block(block.get(), false); }), ERR_COUNT) << setup;
        stack_reset();
        load_global(reinterpret_cast<const uint8_t*>(run), std::strlen(run), block.get());
        platform::g_interrupt = 1;
        *error = catch_error([&] { eval_block(block.get(), false); });
        stack_reset();
        Cell word = word_load("n");
        const Cell* n = word_slot(&word);
        return n && cell_is(n, TYPE_INTEGER) ? cell_int(n) : -1;
    }

    // Each case, run with Ctrl-C pending, stops before its first step with the throw Ctrl-C makes, and the
    // interrupt is taken.
    struct StopCase {
        const char* setup;
        const char* run;
    };
    template <size_t N>
    void expect_each_stops(const StopCase (&cases)[N]) {
        for (const StopCase& c : cases) {
            ErrorId error = ERR_COUNT;
            EXPECT_EQ(run_interrupted(c.setup, c.run, &error), 0) << c.run;
            EXPECT_EQ(error, ERR_THROW_THROW) << c.run;
            EXPECT_EQ(platform::g_interrupt, 0) << c.run;
        }
    }

private:
    CodePolicy saved_ = CodePolicy::automatic;
};

TEST_F(InterruptTest, DecodedLoopsStopBeforeTheirFirstRun) {
    // A counted loop of one assignment (run by the integer machine), of a longer body, with its counter in
    // an object (set as the native sets it), a while, a forever.
    const StopCase cases[] = {
        {"", "n: 0 repeat i 100000 [n: n + i]"},
        {"", "n: 0 loop 100000 [n: n + 1]"},
        {"", "n: 0 repeat i 100000 [n: n + 1 if n > 5 [n: n + 0]]"},
        {"o: make object! [k: 0]", "n: 0 do bind [repeat k 100000 [n: n + 1]] o"},
        {"", "n: 0 while [n < 1000] [n: n + 1]"},
        {"", "n: 0 forever [n: n + 1 if n > 100000 [break]]"},
    };
    expect_each_stops(cases);
}

TEST_F(InterruptTest, DecodedCallsStopBeforeTheirBody) {
    // Each body counts its runs in n before it recurses: a body that is a branch on an integer condition
    // (run with its condition computed before the call's frame), one of several expressions, a call whose
    // argument is no simple expression, and a call with a refinement.
    const StopCase cases[] = {
        {"f: func [k] [either k < 2 [n: n + 1 k] [n: n + 1 (f k - 1) + f k - 2]]", "n: 0 f 25"},
        {"f: func [k] [n: n + 1 if k > 0 [f k - 1] k]", "n: 0 f 1000"},
        {"f: func [k] [n: n + 1 if k > 0 [f first reduce [k - 1]] k]", "n: 0 f first [1000]"},
        {"f: func [k /deep] [n: n + 1 if k > 0 [f/deep k - 1] k]", "n: 0 f/deep 1000"},
    };
    expect_each_stops(cases);
}

TEST_F(InterruptTest, LongNativesStopAtTheirNextStep) {
    // Work that runs no language code for seconds looks now and then: sorting many values (texts, records,
    // reversed, stable) and reading a long text into values.
    const char* setup = "b: make block! 20000 repeat i 20000 [append b form random 100000] s: append/dup copy {} {[1 a] } 20000";
    const StopCase cases[] = {
        {setup, "n: 0 sort b n: 1"},
        {setup, "n: 0 sort/skip b 2 n: 1"},
        {setup, "n: 0 sort/reverse/stable b n: 1"},
        {setup, "n: 0 transcode s n: 1"},
        {setup, "n: 0 transcode/one s n: 1"},
    };
    expect_each_stops(cases);
    // A sort stopped halfway keeps every value of its block (the second setup checks it, before its own
    // run, which does nothing, is interrupted).
    ErrorId error = ERR_COUNT;
    EXPECT_EQ(run_interrupted("k: sort copy b", "n: 0 sort/stable b n: 1", &error), 0);
    EXPECT_EQ(error, ERR_THROW_THROW);
    EXPECT_EQ(run_interrupted("n: either k = sort copy b [1] [2]", "", &error), 1);
}

TEST_F(InterruptTest, AParseWhileWhoseRuleTakesNoInputStopsAtCtrlC) {
    // while has no progress check: a rule that runs code and takes no input goes on until its code ends it,
    // or until Ctrl-C, pressed here once it runs (n counts its iterations): over text and over a block, with
    // the code alone, after an optional match, and in a rule named by a word.
    const char* runs[] = {
        "n: 0 parse {abc} [while [(n: n + 1)] to end] n: -2",
        "n: 0 parse [a b] [while [opt 'x (n: n + 1)] to end] n: -2",
        "n: 0 r: [ahead skip (n: n + 1)] parse {abc} [while r to end] n: -2",
    };
    for (const char* run : runs) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(run), std::strlen(run), block.get());
        std::thread press([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            platform::g_interrupt = 1;
        });
        ErrorId error = catch_error([&] { eval_block(block.get(), false); });
        press.join();
        stack_reset();
        Cell word = word_load("n");
        const Cell* n = word_slot(&word);
        EXPECT_EQ(error, ERR_THROW_THROW) << run;
        EXPECT_TRUE(n && cell_is(n, TYPE_INTEGER) && cell_int(n) > 0) << run;
        EXPECT_EQ(platform::g_interrupt, 0) << run;
    }
}

// Ctrl-C pressed while a sort is under way, after this many of its looks at the flag.
uint32_t g_looks_left = 0;
bool (*g_interrupted)() = nullptr;
bool interrupted_later() { return g_looks_left > 0 ? (g_looks_left--, false) : g_interrupted(); }

TEST_F(InterruptTest, AHashStoppedHalfwayThroughItsSortFindsEachKeyWhereItStands) {
    // The sort has moved records when Ctrl-C stops it: the hash!'s index must follow them, or a key is looked
    // up where it stood before (a miss, or another record's place).
    const char* setup = "random/seed 7 b: make block! 3000 repeat i 3000 [append b form i] h: make hash! random b";
    const char* check = "n: 1 repeat i length? h [p: find/case h pick h i if not all [p i = index? p] [n: 2]]";
    for (uint32_t looks : {1000u, 20000u}) {
        for (const char* sort : {"n: 0 sort h n: 3", "n: 0 sort/stable h n: 3", "n: 0 sort/reverse h n: 3"}) {
            SCOPED_TRACE(std::string(sort) + " stopped after " + std::to_string(looks) + " comparisons");
            g_interrupted = g_language.interrupted;
            g_language.interrupted = interrupted_later;
            g_looks_left = looks;
            ErrorId error = ERR_COUNT;
            EXPECT_EQ(run_interrupted(setup, sort, &error), 0);
            g_language.interrupted = g_interrupted;
            EXPECT_EQ(error, ERR_THROW_THROW);
            EXPECT_EQ(g_looks_left, 0u);  // stopped halfway, not before its first comparison nor after its last
            platform::interrupt_clear();
            ErrorId none = ERR_COUNT;
            GcRoot block;
            load_global(reinterpret_cast<const uint8_t*>(check), std::strlen(check), block.get());
            EXPECT_EQ(catch_error([&] { eval_block(block.get(), false); }), none);
            stack_reset();
            Cell word = word_load("n");
            const Cell* n = word_slot(&word);
            EXPECT_TRUE(n && cell_is(n, TYPE_INTEGER) && cell_int(n) == 1);
        }
    }
}

}  // namespace
}  // namespace zol::test
