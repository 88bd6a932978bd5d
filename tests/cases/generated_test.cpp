// Generated programs run every way the case tables run (blocks decoded as usual, on their first run, never,
// and without the fast paths): each must give the same answer in all four. A seeded generator writes small
// programs of arithmetic over edge values, calls, paths, control natives and counting loops, run again and
// again while one of their words (an operator, a function, a control native, a container) is rebound partway
// through, so that decoded code meets what it decoded going stale. ZOL_GENERATED_SEED runs other seeds than
// the fixed ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/code/code.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "interpreter/trace.h"
#include "runtime/datatypes/error.h"
#include "runtime/gc.h"
#include "runtime/system.h"
#include "runtime/values/mold.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// splitmix64: the same programs from a seed on every platform.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    template <size_t N>
    const char* pick(const char* const (&items)[N]) {
        return items[below(N)];
    }

private:
    uint64_t state_;
};

const char* const NUMBERS[] = {"0", "1", "-1", "2", "3", "7", "100", "2147483647", "-2147483648", "46341",
                               "65536", "1.5", "2.0"};
const char* const OTHERS[] = {"-0.5", "$1.25", "10%", "1x2", "3x-4", "1.2.3", "#\"a\"", "\"ab\"", "none",
                              "true", "1:00"};
const char* const OPERATORS[] = {"+", "-", "*", "+", "-", "*", "/", "%", "and", "or"};
const char* const COMPARISONS[] = {"<", ">", "=", "<>", "==", "<=", ">="};
const char* const WORDS[] = {"a", "b", "c", "x"};
const char* const SELECTIONS[] = {"s/1", "s/2", "o/a", "o/b", "m/k", ":a", "s/(1 + 1)", "pick s 1", "length? s"};
const char* const PREFIXES[] = {"f1 ", "f2 ", "negate ", "absolute "};
// What changes partway through (operators, functions, control natives, the containers paths go through),
// each with an expression that uses what it changes, which the program's expression takes in.
struct Change {
    const char* change;
    const char* use;
};
const Change CHANGES[] = {
    {"+: make op! :subtract", "a + b"}, {"-: make op! :add", "c - 1"}, {"*: make op! func [p q] [p]", "b * 2"},
    {"<: make op! :greater?", "a < 2"}, {"set quote = make op! :not-equal?", "x = 1"},
    {"f1: func [v] [v * 3]", "f1 a"}, {"f1: func [v w] [v]", "f1 b"}, {"f1: :negate", "f1 c"}, {"f1: 5", "f1 x"},
    {"f1: func [v /r] [v - 1]", "f1 a"}, {"f2: make op! :add", "a f2 b"}, {"f2: func [] [9]", "f2 c"},
    {"g2: :multiply", "g2 a b"}, {"g2: func [p] [p]", "g2 c x"}, {"g2: make op! :add", "g2 a b"},
    {"a: 1.5", "a"}, {"a: \"s\"", "a"}, {"a: none", "a"}, {"a: :absolute", "a b"}, {"b: 2147483647", "b + 1"},
    {"x: $2", "x * 2"}, {"s: [9 8]", "s/1"}, {"s: make object! [a: 1]", "s/1"}, {"s: \"xyz\"", "pick s 1"},
    {"s: 1.2.3", "s/2"}, {"s: next [1 2 3]", "s/1"}, {"append s 5", "length? s"}, {"clear s", "pick s 1"},
    {"o/a: 99", "o/a"}, {"o: make map! [a 5 b 6]", "o/b"}, {"o: [a 7 b 8]", "o/a"}, {"set in o 'a 11", "o/a"},
    {"o/b: make op! :add", "o/b"}, {"m/k: func [] [3]", "m/k"}, {"m: make object! [k: 4]", "m/k"},
    {"put m 'k 12", "m/k"}, {"either: func [c p q] [if c q]", "either a > 1 [a] [b]"},
    {"if: func [c p] [p]", "if a [b]"}, {"loop: func [n p] [n]", "loop 2 [a]"},
    {"case: :reduce", "case [a [1] true [2]]"}, {"unset 'a", "a"}, {"c: 0", "b / c"},
    {"negate: func [v] [reduce [v]]", "negate a"}, {"any: :all", "any [none a]"},
    {"switch: func [v b] [v]", "switch b [2 [3]]"}};

// The words the changes rebind, saved once and put back around every program.
const char SAVE[] =
    "saved-ops: reduce [:+ :- :* :< := :either :if :loop :case :negate :any :switch]";
const char RESTORE[] =
    "set [+ - * < = either if loop case negate any switch] saved-ops";

class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    std::string program() {
        std::string setup;
        for (const char* w : WORDS) setup += std::string(w) + ": " + literal() + " ";
        setup += "s: [1 2 3] o: make object! [a: 1 b: 2] m: make map! [k 3] f1: func [v] [v + 1] "
                 "f2: func [v] [v * 2] g2: func [p q] [p - q] ";
        if (rng_.chance(40)) setup += "f1: func [v] [" + expression(0, {"v", "a", "v"}) + "] ";
        const Change& c = CHANGES[rng_.below(sizeof CHANGES / sizeof CHANGES[0])];
        std::string change = c.change, body = expression(0, {"a", "b", "c", "x"});
        uint32_t place = rng_.below(3);
        body = place == 0 ? std::string(c.use) : place == 1 ? "(" + std::string(c.use) + ") " + rng_.pick(OPERATORS) + " " + body
                                                             : body + " " + rng_.pick(OPERATORS) + " " + c.use;
        std::string when = std::to_string(1 + rng_.below(4));
        std::string run = "if i = " + when + " [" + change + "] append/only r t ";
        uint32_t style = rng_.below(10);
        if (style >= 8) {
            // A counting loop of one assignment, run by decoded code's integer machine while it can be.
            const char* const COUNTING[] = {"+", "-", "*"};
            std::string op = rng_.pick(COUNTING), inner = rng_.pick(OPERATORS);
            std::string counting = std::string(rng_.chance(50) ? "loop " : "repeat k ") + std::to_string(1 + rng_.below(4)) +
                                   " [x: x " + op + " (" + (rng_.chance(50) ? "n" : "k") + " " + inner + " " +
                                   rng_.pick(NUMBERS) + ")]";
            return setup + "h: func [/local x n k] [x: " + rng_.pick(NUMBERS) + " n: " + rng_.pick(NUMBERS) +
                   " k: 0 reduce [" + counting + " x]] r: copy [] repeat i 5 [" + run + "[h]] r";
        }
        if (style < 5) return setup + "r: copy [] repeat i 5 [" + run + "[" + body + "]] r";
        if (style < 7) return setup + "h: func [a] [" + body + "] r: copy [] repeat i 5 [" + run + "[h a]] r";
        return setup + "blk: [" + body + "] r: copy [] repeat i 5 [" + run + "blk] r";
    }

private:
    Rng rng_;

    std::string literal() { return rng_.chance(10) ? rng_.pick(OTHERS) : rng_.pick(NUMBERS); }

    std::string operand(int depth, const std::vector<const char*>& words) {
        uint32_t k = rng_.below(100);
        if (k < 30 || depth >= 3) return literal();
        if (k < 60) return words[rng_.below(uint32_t(words.size()))];
        if (k < 65) return "(" + expression(depth + 1, words) + ")";
        if (k < 72) return rng_.pick(SELECTIONS);
        if (k < 85) return rng_.pick(PREFIXES) + operand(depth + 1, words);
        if (k < 95) return "g2 " + operand(depth + 1, words) + " " + operand(depth + 1, words);
        return control(depth + 1, words);
    }

    std::string expression(int depth, const std::vector<const char*>& words) {
        std::string e = operand(depth, words);
        for (uint32_t n = rng_.below(5) / 2; n > 0; n--) {
            e += std::string(" ") + rng_.pick(OPERATORS) + " " + operand(depth + 1, words);
        }
        // (a comparison last, if any: a logic! value is no operand for arithmetic)
        if (rng_.chance(15)) e += std::string(" ") + rng_.pick(COMPARISONS) + " " + operand(depth + 1, words);
        return e;
    }

    std::string control(int depth, const std::vector<const char*>& words) {
        auto e = [&] { return expression(depth, words); };
        switch (rng_.below(8)) {
            case 0: return "if " + e() + " [" + e() + "]";
            case 1: return "unless " + e() + " [" + e() + "]";
            case 2: return "either " + e() + " [" + e() + "] [" + e() + "]";
            case 3: return "case [" + e() + " [" + e() + "] " + e() + " [" + e() + "]]";
            case 4: return "switch " + operand(depth, words) + " [1 [" + e() + "] 2 7 [" + e() + "]]";
            case 5: return "any [" + e() + " " + e() + "]";
            case 6: return "all [" + e() + " " + e() + "]";
            default: return "loop 2 [" + e() + "]";
        }
    }
};

// The molded result of the code, or the type and id of the error it raised.
std::string answer(const std::string& code) {
    stack_reset();
    GcRoot block, result, error;
    std::string text;
    bool raised = catch_error([&] {
        load_global(reinterpret_cast<const uint8_t*>(code.data()), code.size(), block.get());
        eval_block(block.get(), false);
        *result = *stack_top();
        text = mold_text(result.get());
    }, error.get()) != ERR_COUNT;
    g_system.pending = UNWIND_NONE;
    if (!raised) return text;
    if (!cell_is(error.get(), TYPE_ERROR)) return "(raised a non-error)";
    return "raised " + mold_text(error_field(error.get(), ERROR_FIELD_TYPE)) + " " +
           mold_text(error_field(error.get(), ERROR_FIELD_ID));
}

class GeneratedPrograms : public RuntimeTest {};

// The four ways, each in turn for every program.
std::vector<std::string> answers(const std::string& program, const Cell* quiet_trace) {
    std::vector<std::string> out;
    CodePolicy saved = g_code_policy;
    for (int way = 0; way < 4; way++) {
        g_code_policy = way == 1 ? CodePolicy::always : way == 2 ? CodePolicy::never : CodePolicy::automatic;
        bool traced = way == 3 && trace_start(quiet_trace);
        answer(RESTORE);
        out.push_back(answer(program));
        answer(RESTORE);
        if (traced) trace_stop();
    }
    g_code_policy = saved;
    return out;
}

TEST_F(GeneratedPrograms, GiveTheSameAnswerEveryWayTheyRun) {
    const char* const WAYS[] = {"as usual", "decoded on their first run", "never decoded", "without the fast paths"};
    ASSERT_EQ(answer(SAVE).substr(0, 6), "[make ");
    ASSERT_EQ(answer("t: func [code /local v] [either error? set/any 'v try code [v/id] "
                     "[either unset? get/any 'v ['unset] [get/any 'v]]] 'ok"),
              "ok");
    GcRoot quiet;
    const char callback[] = "func [] [[]]";
    load_global(reinterpret_cast<const uint8_t*>(callback), sizeof callback - 1, quiet.get());
    eval_block(quiet.get(), false);
    *quiet = *stack_top();
    std::vector<uint64_t> seeds = {1, 2, 3, 4, 5, 6, 7, 8};
    if (const char* extra = getenv("ZOL_GENERATED_SEED")) seeds = {std::strtoull(extra, nullptr, 10)};
    for (uint64_t seed : seeds) {
        Generator generate(seed);
        for (int n = 0; n < 150; n++) {
            std::string program = generate.program();
            std::vector<std::string> got = answers(program, quiet.get());
            for (int way = 1; way < 4; way++) {
                EXPECT_EQ(got[0], got[way]) << "seed " << seed << ", program " << n << ", " << WAYS[way]
                                            << " against " << WAYS[0] << ":\n" << program;
            }
        }
    }
}

}  // namespace
}  // namespace zol::test
