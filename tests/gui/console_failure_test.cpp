// The console's completion and paste, with an allocation failing at each point of them in turn: each ends as
// it does with nothing failing or raises no-memory to its caller, as every other failed allocation does; it
// never ends as if there were nothing to complete or paste.
#include <gtest/gtest.h>

#include <string>

#include "runtime/gc.h"
#include "runtime/memory.h"
#include "tests/cases/runner.h"
#include "tests/gui/harness.h"

namespace zol::test {
namespace {

struct Action {
    const char* name;
    const char* code;  // sets the stage and acts; its result tells what the action did
    const char* done;  // that result with no allocation failing
};

// A terminal with a line being asked for, as the terminal table makes one.
const char kTerminal[] =
    "system/console/size: 80x25 t: make terminal [lines: make block! 10 nlines: clear make vector! 10 "
    "heights: clear make vector! 10 flags: clear make vector! 10 selects: make block! 8 undo-stack: make "
    "block! 4 redo-stack: make block! 4 history: make block! 4 scroller: make object! [position: 1 page-size: "
    "25 max-size: 24] cols: 80 page-cnt: 25 line-h: 10] t/begin-ask \">> \" t/history false ";

const Action kActions[] = {
    {"the terminal console's Tab (console-complete)",
     "zz-two-a: 2 zz-two-b: 3 console-complete \"x: zz-tw\" 8", R"(["" "zz-two-a" "zz-two-b"])"},
    {"the console window's Tab (do-completion)",
     "zz-two-a: 2 zz-two-b: 3 %TERMINAL% append t/line \"zz-tw\" t/pos: 5 t/do-completion t/line #\"^-\" "
     "reduce [t/line t/pos t/lines]",
     R"(["zz-two-" 7 [">> zz-two-a zz-two-b" ">> zz-two-"]])"},
    {"the console window's paste", "write-clipboard \"pasted\" %TERMINAL% t/paste reduce [t/line t/pos t/lines]",
     R"(["pasted" 6 [">> pasted"]])"},
};

class ConsoleFailureTest : public GuiTest {};

// The history the console keeps when it saves: its own new line, then those the file holds now (another
// console wrote "other2" after this one read the file).
const Action kHistory = {
    "the history kept (read from the configuration file)",
    "system/options/cache: %CACHE% cfg: cli-console-ctx cfg/load-cfg save/header cfg/cfg-path [history: "
    "[\"other\" \"150\"]] [] cfg/load-cfg insert system/console/history \"mine\" save/header cfg/cfg-path "
    "[history: [\"other2\" \"150\"]] [] cfg/history-to-keep system/console/history",
    R"(["mine" "other2" "150"])"};

// The molded result of each run of the action's code, with an allocation failing at each point in turn, is the
// one with nothing failing or no-memory.
void expect_no_memory_or_done(const Action& a) {
    SCOPED_TRACE(a.name);
    std::string code = a.code;
    size_t at = code.find("%TERMINAL%");
    if (at != std::string::npos) code.replace(at, 10, kTerminal);
    at = code.find("%CACHE%");
    if (at != std::string::npos) code.replace(at, 7, "%" + (test_temporary_directory() / "cache").string() + "/");
    bool failed;
    uint64_t before = memory_stats().allocations;
    std::string whole = zol_failing(code, 0, &failed);
    uint64_t count = memory_stats().allocations - before;
    ASSERT_EQ(whole, a.done);
    // Every allocation in turn; under collector stress, where each one collects, the first few and a seeded
    // point in each doubling gap (a share of the way per run), as the other walks take them.
    uint64_t met = 0;
    for (uint64_t n : walk_points(count, gc_stress() ? 8 : count + 1, 1, walk_phase())) {
        std::string outcome = zol_failing(code, n, &failed);
        if (!failed) continue;
        met++;
        EXPECT_TRUE(outcome == whole || outcome == "!! internal no-memory")
            << "allocation " << n << " failing gave " << outcome;
    }
    EXPECT_GT(met, 0u);
}

TEST_F(ConsoleFailureTest, CompletionAndPasteRaiseNoMemoryRatherThanGiveNothing) {
    for (const Action& a : kActions) expect_no_memory_or_done(a);
}

// Running out of memory while reading the file is no fault of the file: the lines another console kept there
// are not dropped for it.
TEST_F(ConsoleFailureTest, TheHistoryKeptRaisesNoMemoryRatherThanDropTheFilesLines) {
    expect_no_memory_or_done(kHistory);
}

// What the console window reads with care (a settings field's colour): out of memory there is no field that
// does not read, and reaches the user as an error.
const Action kWindowActions[] = {
    {"a settings field's colour in hex", "gui-console-ctx/read-color \"#102030\"", "16.32.48"},
    {"a settings field's colour as a tuple", "gui-console-ctx/read-color \" 1.2.3 \"", "1.2.3"},
};

TEST_F(ConsoleFailureTest, TheConsoleWindowsReadingsRaiseNoMemoryRatherThanRefuseWhatTheyRead) {
    for (const Action& a : kWindowActions) expect_no_memory_or_done(a);
}

}  // namespace
}  // namespace zol::test
