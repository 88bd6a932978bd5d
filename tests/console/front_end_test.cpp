// The console engine through a front end of the test's own, as the graphical console will plug in beside
// the terminal: ask reads its lines, print writes to it, the size and the rest are its answers, and the
// engine's loop runs over it unchanged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/engine.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/string.h"
#include "runtime/gc.h"
#include "runtime/values/mold.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// What the front end is given and gives back.
struct Script {
    std::vector<std::string> lines;  // typed, in order; then the end of the input
    size_t next = 0;
    std::vector<std::string> questions, histories;
    std::string printed;
} g_script;

platform::ReadStatus read_line(const std::string& question, bool hide, const std::vector<std::string>& history,
                               std::string* line) {
    g_script.questions.push_back(question + (hide ? " (hidden)" : ""));
    g_script.histories.push_back(history.empty() ? "" : history.front());
    if (g_script.next == g_script.lines.size()) return platform::ReadStatus::end;
    *line = g_script.lines[g_script.next++];
    return platform::ReadStatus::line;
}
void print(const Cell* text, bool newline) { g_script.printed += string_to_utf8(text) + (newline ? "\n" : ""); }
void size(int* columns, int* rows) {
    *columns = 40;
    *rows = 12;
}
bool no() { return false; }
bool yes() { return true; }

const ConsoleFrontEnd kFrontEnd = {read_line, print, nullptr, size, no, yes, no};

class ConsoleFrontEndTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_script = Script{};
        console_start(&kFrontEnd);
    }
    void TearDown() override {
        output_hooks_unregister(print, nullptr);
        console_start(nullptr);
        RuntimeTest::TearDown();
    }
    // Runs the code; the molded result, or the error's id.
    std::string run(const char* code) {
        GcRoot block, error;
        load_global(reinterpret_cast<const uint8_t*>(code), std::strlen(code), block.get());
        ErrorId id = catch_error([&] { eval_block(block.get(), false); }, error.get());
        std::string result = id == ERR_COUNT ? mold_text(stack_top()) : "error " + std::to_string(id);
        stack_reset();
        return result;
    }
};

TEST_F(ConsoleFrontEndTest, AskPrintAndTheSizeGoThroughTheFrontEnd) {
    g_script.lines = {"first", "second"};
    EXPECT_EQ(run("ask \"name? \""), "\"first\"");
    EXPECT_EQ(run("ask/hide \"secret? \""), "\"second\"");
    EXPECT_EQ(run("ask \"more? \""), "none");
    EXPECT_EQ(g_script.questions, (std::vector<std::string>{"name? ", "secret?  (hidden)", "more? "}));
    // the line asked first is the history's newest; the hidden one never enters it
    EXPECT_EQ(g_script.histories.back(), "first");
    EXPECT_EQ(run("print [1 + 2 \"x\"] prin \"y\" ()"), "unset");
    EXPECT_EQ(g_script.printed, "3 x\ny");
    EXPECT_EQ(run("terminal-size"), "40x12");
    EXPECT_EQ(run("reduce [console-terminal? terminal-colors? terminal-resized?]"), "[true false false]");
}

// The loop over a front end at which no person types: it evaluates each complete input (a block only once
// it closes), prints through the front end and quits at the end of the input. quit ends the process, so
// the loop runs in a child, whose printed text goes to its stderr.
void print_to_stderr(const Cell* text, bool newline) {
    std::string line = string_to_utf8(text) + (newline ? "\n" : "");
    std::fputs(line.c_str(), stderr);
}
const ConsoleFrontEnd kPiped = {read_line, print_to_stderr, nullptr, size, no, no, no};

TEST_F(ConsoleFrontEndTest, TheEnginesLoopRunsOverIt) {
    g_script.lines = {"1 + 2", "[a", "b]", "print \"done\""};
    EXPECT_EXIT(
        {
            output_hooks_unregister(print, nullptr);
            console_start(&kPiped);
            run("system/console/run");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "== 3\n== \\[a\nb\\]\ndone\n$");
}

}  // namespace
}  // namespace zol::test
