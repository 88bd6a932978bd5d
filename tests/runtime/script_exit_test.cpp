// Scripts run by the program: an error that nothing catches prints the formed error on standard error and
// ends the process with status 254 (-2 as a byte); the same script with its error caught ends with 0. Also
// the Stack line of a formed error, which needs the stack-trace setting that no script can reach yet. And
// quit, which ends the process with the status it is given.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "platform/sanitizer.h"
#include "runtime/datatypes/error.h"
#include "runtime/gc.h"
#include "tests/support.h"

namespace zol::test {
namespace {

using Outcome = ProcessRun;

// Runs a shell command around the program, given the text of a script: in the command, {zol} stands for
// the program, {script} for the script's file, {out}, {err} and {status} for files that receive its
// output, its errors and (written by the command) its exit status.
Outcome run_shell(const std::string& name, const std::string& text, std::string command) {
    std::filesystem::path dir = unique_temporary_path("zol-script-test-" + name);
    std::filesystem::create_directories(dir);
    std::filesystem::path script = dir / "script.zol", out = dir / "out", err = dir / "err", status = dir / "status";
    std::ofstream(script, std::ios::binary) << text;
    replace_all(command, "{zol}", "'" + std::string(ZOL_EXE) + "'");
    replace_all(command, "{script}", "'" + script.string() + "'");
    replace_all(command, "{out}", "'" + out.string() + "'");
    replace_all(command, "{err}", "'" + err.string() + "'");
    replace_all(command, "{status}", "'" + status.string() + "'");
    int shell = std::system(command.c_str());
    EXPECT_EQ(shell, 0) << command;
    Outcome o{std::atoi(read_whole(status).c_str()), read_whole(out), read_whole(err)};
    std::filesystem::remove_all(dir);
    return o;
}

// Runs the program on a script with the given text, or (console) on the console with the text as its
// typed input.
Outcome run_script(const std::string& name, const std::string& text, bool console = false) {
    return run_shell(name, text,
                     console ? "{zol} --cli <{script} >{out} 2>{err}; echo $? >{status}"
                             : "{zol} {script} >{out} 2>{err}; echo $? >{status}");
}

// A script runs inside the library's do-file, which the stack names; the report ends with the files being
// run (the script's path, cut to a few characters): the report without that line, and whether it is there.
std::string without_files(const std::string& report) {
    size_t at = report.find("*** Files: %" + (test_temporary_directory() / "zol-script-test-").string());
    EXPECT_NE(at, std::string::npos) << report;
    return at == std::string::npos ? report : report.substr(0, at);
}

TEST(ScriptExit, AnUncaughtErrorIsPrintedOnStandardErrorAndEndsWithStatus254) {
    Outcome o = run_script("uncaught",
                           "Zol [title: \"fails\"]\n"
                           "f: func [x] [x / 0]\n"
                           "print \"before\"\n"
                           "f 1\n"
                           "print \"after\"\n");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, "before\n") << "nothing runs after the error";
    EXPECT_EQ(without_files(o.err), "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : x / 0\n*** Stack: do-file f\n");
}

TEST(ScriptExit, AnErrorRaisedAtTheTopOfTheScriptNamesItsCode) {
    Outcome o = run_script("top", "Zol []\nx: 1\nappend x 2\n");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(without_files(o.err),
              "*** Script Error: append does not allow integer! for its series argument\n*** Where: append\n"
              "*** Near : append x 2\n*** Stack: do-file\n");
}

TEST(ScriptExit, ACaughtErrorLetsTheScriptEndWithStatus0) {
    Outcome o = run_script("caught", "Zol []\ne: try [1 / 0]\nprint e/id\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "zero-divide\n");
    EXPECT_EQ(o.err, "");
}

TEST(ScriptExit, ASyntaxErrorInTheScriptEndsWithStatus254) {
    Outcome o = run_script("syntax", "Zol []\nprint [1\n");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, "") << "nothing of a script that does not load runs";
    EXPECT_EQ(o.err.rfind("*** Syntax Error: missing ] at [", 0), 0u) << o.err;
}

// quit ends the process at once with its status (0 without /return), after what was printed; nothing after
// it runs, not even a catch or a loop around it. The shell sees the status's low 8 bits.
TEST(ScriptExit, QuitEndsTheProcessWithItsStatus) {
    Outcome o = run_script("quit-return", "Zol []\nprint \"before\"\nquit/return 3\n");
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out, "before\n");
    o = run_script("quit-nested", "Zol []\nf: func [] [catch [loop 2 [try [quit/return 7]]]]\nf\nprint \"after\"\n");
    EXPECT_EQ(o.status, 7);
    EXPECT_EQ(o.out, "") << "no frame catches quit";
    o = run_script("quit-return-300", "Zol []\nquit-return 300\n");
    EXPECT_EQ(o.status, 44);
    o = run_script("quit-return-negative", "Zol []\nquit-return -1\n");
    EXPECT_EQ(o.status, 255);
    // (_save-cfg as quit calls it: the library's own word, reached through a word of another of its functions)
    o = run_script("quit-saves", "Zol []\nsystem/console: make object! []\nlib: context? first find body-of :clock 'time-it\n"
                                 "lib/_save-cfg: does [print \"saved\"]\nquit\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "saved\n") << "with a console, quit saves its settings first";
    o = run_script("quit-save-fails", "Zol []\nsystem/console: make object! []\nlib: context? first find body-of :clock 'time-it\n"
                                      "lib/_save-cfg: does [1 / 0]\nquit/return 4\n");
    EXPECT_EQ(o.status, 4) << "settings that cannot be saved do not keep the process alive";
    o = run_script("quit-console", "prin \"a\"\nquit/return 5\nprint \"b\"\n", true);
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.out, "a");
    EXPECT_EQ(o.err, "");
}

// What a script prints, and its status, when its output goes through a pipe to another program.
Outcome run_piped(const std::string& name, const std::string& text) {
    return run_shell(name, text, "{ {zol} {script} 2>{err}; echo $? >{status}; } | cat >{out}");
}

TEST(ScriptExit, QuitThroughAPipeWritesWhatWasPrintedAndEndsWith0) {
    Outcome o = run_piped("quit-pipe", "Zol []\nprint \"a\" quit\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "a\n");
    EXPECT_EQ(o.err, "");
    o = run_piped("prin-quit-pipe", "Zol []\nprin \"a\" prin \"b\" quit\n");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "ab");
}

// Output to a pipe whose reader has gone raises cannot-write; nothing catches it, so the process ends at
// once, quietly (the reader asked for no more) and with a status that says it did not finish.
TEST(ScriptExit, OutputToAClosedPipeEndsTheScriptQuietly) {
    Outcome o = run_shell("closed-pipe", "Zol []\nforever [prin \"x\"]\n",
                          "{ {zol} {script} 2>{err}; echo $? >{status}; } | head -c 10 >{out}");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, "xxxxxxxxxx");
    EXPECT_EQ(o.err, "");
}

// The error can be caught: the loop stops at the first refused line (the caught error then leads to a
// division by zero, whose report shows that it was caught).
TEST(ScriptExit, OutputToAClosedPipeRaisesACatchableError) {
    Outcome o = run_shell("closed-pipe-caught",
                          "Zol []\nn: 0\nr: try [loop 1000000 [n: n + 1 print n]]\n"
                          "if all [r/id = 'cannot-write  n < 1000000] [1 / 0]\n",
                          "{ {zol} {script} 2>{err}; echo $? >{status}; } | head -n 1 >{out}");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out, "1\n");
    EXPECT_EQ(o.err.rfind("*** Math Error: attempt to divide by zero\n", 0), 0u) << o.err;
}

// Output that cannot be written for another reason (a full device) is reported as an access error.
TEST(ScriptExit, OutputToAFullDeviceIsAnAccessError) {
    Outcome o = run_shell("full", "Zol []\nprint \"hi\"\nprint \"after\"\n",
                          "{zol} {script} >/dev/full 2>{err}; echo $? >{status}");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(without_files(o.err),
              "*** Access Error: cannot write: %/dev/stdout\n*** Where: print\n"
              "*** Near : print \"hi\" print \"after\"\n*** Stack: do-file\n");
    o = run_shell("full-caught", "Zol []\nr: try [print \"hi\"]\nif r/id = 'cannot-write [1 / 0]\n",
                  "{zol} {script} >/dev/full 2>{err}; echo $? >{status}");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.err.rfind("*** Math Error: attempt to divide by zero\n", 0), 0u) << o.err;
    o = run_shell("full-console", "1 + 1\n", "{zol} --cli <{script} >/dev/full 2>{err}; echo $? >{status}");
    EXPECT_EQ(o.status, 254) << "the console cannot show its results";
    EXPECT_EQ(o.err.rfind("*** Access Error: cannot write: ", 0), 0u) << o.err;
}

// Memory running out inside a try, under a limit on the address space: the try gets no-memory at once, the
// script goes on, and a second exhaustion, with the first block still held and the node table to grow, is
// caught as well. Where the memory runs out depends on the limit, so two limits are tried.
TEST(ScriptExit, RunningOutOfMemoryInsideTryIsCaught) {
#if defined(ZOL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a limit on the address space";
#endif
    Outcome o = run_shell("no-memory",
                          "Zol []\n"
                          "r: try [b: copy [] loop 100000000 [append b 1.5]]\nprint r/id\n"
                          "r: try [s: copy [] loop 10000000 [append s copy \"abcdefghij\"]]\nprint r/id\n",
                          "unset ZOL_GC_STRESS; status=0; for limit in 500000 700000; do "
                          "(ulimit -v $limit; {zol} {script}) >>{out} 2>>{err} || status=$?; done; "
                          "echo $status >{status}");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "no-memory\nno-memory\nno-memory\nno-memory\n");
    EXPECT_EQ(o.err, "");
}

class FormedStack : public RuntimeTest {};

// With the stack-trace setting, a report ends with the functions that were running when the error was
// raised, as try/keep kept them.
TEST_F(FormedStack, TheStackLineNamesTheCallsOfTheRaise) {
    static const char code[] = "g: func [] [f 1] f: func [x] [x / 0] try/keep [g]";
    GcRoot block, error;
    load_global(reinterpret_cast<const uint8_t*>(code), sizeof code - 1, block.get());
    eval_block(block.get(), false);
    *error = *stack_top();
    ASSERT_TRUE(cell_is(error.get(), TYPE_ERROR));
    Cell saved = *error_state_stack_trace();
    set_none(error_state_stack_trace());
    std::string plain = error_form_text(error.get());
    set_integer(error_state_stack_trace(), 1);
    std::string report = error_form_text(error.get());
    *error_state_stack_trace() = saved;
    EXPECT_EQ(plain, "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : x / 0") << "no setting, no line";
    EXPECT_EQ(report, plain + "\n*** Stack: g f");
}

TEST(Console, ErrorsWhileRunningMoldingOrFormingAreReportedAndTheSessionGoesOn) {
    // (without the collection at every allocation of a stress run: the nesting's 100,000 allocations would
    // each collect the whole heap, a minute or two in a release build and past a stress stage's budget under
    // the sanitizers)
    Outcome o = run_shell("console",
                          "[1\n2]\n"               // unfinished input waits for the next line
                          "do \"[1\"\n"            // a load error while running is an error, not more input
                          "o: make object! [a: 1]\n"
                          "b: [] loop 100000 [b: reduce [b]] ()\n"
                          "b\n"                    // a result that cannot be molded
                          "1 + 1\n",
                          "unset ZOL_GC_STRESS; {zol} --cli <{script} >{out} 2>{err}; echo $? >{status}");
    EXPECT_EQ(o.status, 254) << "an error no code caught makes a session from a pipe fail, once it is done";
    EXPECT_EQ(o.err, "");
    std::istringstream lines(o.out);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        if (line.rfind("*** Where", 0) != 0 && line.rfind("*** Near", 0) != 0 && line.rfind("*** Stack", 0) != 0) {
            got.push_back(line);
        }
    // An error is followed by an empty line; a result is molded only as far as the width shows it.
    std::vector<std::string> want = {"== [1", "2]", "*** Syntax Error: missing ] at [1 (line 1)", "",
                                     "== make object! [", "    a: 1", "]",
                                     "== " + std::string(73, '[') + "...", "== 2"};
    EXPECT_EQ(got, want) << o.out;
}

// Input that ends inside an open block is reported as the syntax error it is, not dropped in silence, and
// the session fails.
TEST(Console, UnfinishedInputAtTheEndIsASyntaxError) {
    Outcome o = run_shell("console-unfinished", "", "printf 'x: [1 2' | {zol} --cli >{out} 2>{err}; echo $? >{status}");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind("*** Syntax Error: missing ] at [1 2", 0), 0u) << o.out;
    o = run_script("console-finished", "x: [1\n2]\n", true);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "== [1\n2]\n");
}

}  // namespace
}  // namespace zol::test
