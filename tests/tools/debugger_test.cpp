// The interactive debugger, driven as a user drives it: the program runs a script that calls debug, with
// the command lines piped into its standard input. At the end of the input the prompt acts as `c`, so
// every run ends.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
    int status;
    std::string out, err;
};

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program on a script (its header added) with the given text as standard input, in a directory
// of its own that it removes afterwards; {dir} in the script stands for that directory. A second script,
// other.zol, is written beside it when given.
Outcome run(std::string script, const std::string& input, const std::string& other = "") {
    char pattern[] = "/tmp/zol-debugger-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    std::filesystem::path dir = made ? made : "/tmp";
    for (size_t at = script.find("{dir}"); at != std::string::npos; at = script.find("{dir}")) {
        script.replace(at, 5, dir.string());
    }
    std::ofstream(dir / "script.zol", std::ios::binary) << "Zol []\n" << script << "\n";
    if (!other.empty()) std::ofstream(dir / "other.zol", std::ios::binary) << "Zol []\n" << other << "\n";
    std::ofstream(dir / "input", std::ios::binary) << input;
    std::string d = "'" + dir.string() + "/";
    std::string command = "'" + std::string(ZOL_EXE) + "' " + d + "script.zol' <" + d + "input' >" + d + "out' 2>" +
                          d + "err'; echo $? >" + d + "status'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Outcome o{std::atoi(read_file(dir / "status").c_str()), read_file(dir / "out"), read_file(dir / "err")};
    if (made) std::filesystem::remove_all(dir);
    return o;
}

const char kUsage[] =
    "\t`help` or `?`: print a list of debugger's commands.\n"
    "\t`next` or `n` or just ENTER: evaluate next value.\n"
    "\t`continue` or `c`: exit debugging console but continue evaluation.\n"
    "\t`quit` or `q`: exit debugger and stop evaluation.\n"
    "\t`stack` or `s`: display the current calls and expression stack.\n"
    "\t`parents` or `p`: display the parents call stack.\n"
    "\t`:word`: outputs the value of `word`. If it is a `function!`, outputs the local context.\n"
    "\t`:a/b/c`: outputs the value of `a/b/c` path.\n"
    "\t`watch <word1> <word2>...`: watch one or more words. `w` can be used as shortcut for `watch`.\n"
    "\t`-watch <word1> <word2>...`: stop watching one or more words. `-w` can be used as shortcut for `-watch`.\n"
    "\t`+stack`  or `+s`: outputs expression stack on each new event.\n"
    "\t`-stack`  or `-s`: do not output expression stack on each new event.\n"
    "\t`+locals` or `+l`: output local context for each entry in the callstack.\n"
    "\t`-locals` or `-l`: do not output local context for each entry in the callstack.\n"
    "\t`+indent` or `+i`: indent the output of the expression stack.\n"
    "\t`-indent` or `-i`: do not indent the output of the expression stack.\n"
    "\t";

// The first stop shows the event, the code from there on and the stack; the prompt follows. The end of
// the input continues the run without further stops.
TEST(Debugger, StopsAtTheFirstEventAndPrintsItsHelp) {
    Outcome o = run("debug [print 1 + 2]\nprint \"after\"", "?\n");
    EXPECT_EQ(o.out, std::string("-----> EVAL print\nInput: print 1 + 2\n\n-empty stack-\n\ndebug> ") + kUsage +
                         "\ndebug> 3\nafter\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
}

// Enter, n and next go to the next event; the operator's frame takes its left operand; c runs to the end.
TEST(Debugger, StepsEventByEventUntilContinue) {
    Outcome o = run("debug [x: 1 + 2 print x]", "\nn\nnext\n\n\nc\n");
    EXPECT_EQ(o.out,
              "-----> EVAL x:\nInput: x: 1 + 2 print x\n\n-empty stack-\n\ndebug> "
              "-----> PUSH x:\nInput: x: 1 + 2 print x\n\nStack: x:\n\ndebug> "
              "-----> EVAL 1\nInput: 1 + 2 print x\n\nStack: x:\n\ndebug> "
              "-----> PUSH 1\nInput: 1 + 2 print x\n\nStack: x:\nStack: 1\n\ndebug> "
              "-----> EVAL +\nInput: + 2 print x\n\nStack: x:\nStack: 1\n\ndebug> "
              "-----> OPEN +\nInput: 2 print x\n\nStack: x:\nStack: +\nStack: 1\n\ndebug> 3\n");
    EXPECT_EQ(o.status, 0);
}

// :word and :a/b print values; a line that is no command says so and asks again; switches last one run.
// The second run shows the stack again.
TEST(Debugger, ShowsValuesAndTakesSwitches) {
    Outcome o = run("o: context [v: 5] x: 7\ndebug [y: x]\ndebug [x]\nprobe system/tools/options/debug/show-stack?",
                    ":x\n:o/v\n:nothing\nx\n-s\n\nc\n\n");
    EXPECT_EQ(o.out,
              "-----> EVAL y:\nInput: y: x\n\n-empty stack-\n\ndebug> == 7\ndebug> == 5\ndebug> == unset\n"
              "debug> Unknown command!\ndebug> debug> -----> PUSH y:\nInput: y: x\ndebug> "
              "-----> EVAL x\nInput: x\n\n-empty stack-\n\ndebug> -----> PUSH 7\nInput: x\n\nStack: 7\n\ndebug> true\n");
}

// watch and w add words, -watch and -w remove them (a word not watched is passed over); the watched
// words are shown at every stop, and kept from one run to the next.
TEST(Debugger, WatchesWords) {
    Outcome o = run("x: 7\ndebug [y: x]\ndebug [1]", "w x\n+w y z\n-w z q\n-s\n\nc\n");
    EXPECT_EQ(o.out,
              "-----> EVAL y:\nInput: y: x\n\n-empty stack-\n\ndebug> debug> debug> debug> debug> "
              "-----> PUSH y:\nInput: y: x\nWatch: x: 7\nWatch: y: unset\ndebug> "
              "-----> EVAL 1\nInput: 1\nWatch: x: 7\nWatch: y: 7\n\n-empty stack-\n\ndebug> ");
}

// +i indents the stack, one step a frame; stack prints it at once; +p and +l print the calling functions
// and their locals at each stop, parents at once.
TEST(Debugger, ShowsTheStackAndTheCallingFunctions) {
    Outcome o = run("g: func [b] [b + 1]\nf: func [a /local z] [g a * 2]\ndebug [f 1]",
                    "-s\n+i\n\n\n\n\n\nstack\n+p\n+l\nparents\n\n-l\n\nc\n");
    EXPECT_EQ(o.out,
              "-----> EVAL f\nInput: f 1\n\n-empty stack-\n\ndebug> debug> debug> "
              "-----> OPEN f\nInput: 1\ndebug> -----> EVAL 1\nInput: 1\ndebug> -----> PUSH 1\nInput: 1\ndebug> "
              "-----> CALL f (function!)\nInput: \ndebug> -----> EVAL g\nInput: g a * 2\ndebug> "
              "\nStack: f\nStack:   1\n\ndebug> debug> debug> "
              "Call: f\n  > a         : 1\n  > local     : false\n  > z         : none\n"
              "debug> -----> OPEN g\nInput: a * 2\nCall: f\n  > a         : 1\n  > local     : false\n  > z         : none\n"
              "debug> debug> -----> EVAL a\nInput: a * 2\nCall: f\ndebug> ");
    EXPECT_EQ(o.status, 0);
}

// q stops the run with the console's halt request: a throw named console, which gets out of the debugged
// code's try.
TEST(Debugger, QuitStopsTheRunWithAHalt) {
    Outcome o = run("print mold catch/name [debug [try [print 1] print 2] print 3] 'console\n"
                    "probe system/tools/options/debug",
                    "+s\nq\n");
    EXPECT_EQ(o.out,
              "-----> EVAL try\nInput: try [print 1] print 2\n\n-empty stack-\n\ndebug> debug> halt-request\n"
              "make object! [\n    active?: false\n    show-stack?: true\n    show-parents?: false\n"
              "    show-locals?: false\n    stack-indent?: false\n]\n");
    EXPECT_EQ(o.status, 0);
    o = run("debug [try [print 1] print 2]\nprint 3", "\n\n\n\nq\n");
    EXPECT_EQ(o.out.find("1\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("3\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("(halted)"), std::string::npos) << o.out << o.err;
}

// /later stops first at @stop, and no longer after @go.
TEST(Debugger, LaterStartsAtStopAndEndsAtGo) {
    Outcome o = run("debug/later [print \"a\" @stop 1 @go print \"b\"]", "-s\n\n\n\n");
    EXPECT_EQ(o.out,
              "a\n-----> EVAL @stop\nInput: @stop 1 @go print \"b\"\n\n-empty stack-\n\ndebug> debug> "
              "-----> PUSH @stop\nInput: @stop 1 @go print \"b\"\ndebug> -----> EVAL 1\nInput: 1 @go print \"b\"\n"
              "debug> -----> PUSH 1\nInput: 1 @go print \"b\"\ndebug> b\n");
}

// An error stops the debugger there, then goes on to the caller; the options are as before the run.
TEST(Debugger, StopsAtAnErrorWhichThenPropagates) {
    Outcome o = run("system/tools/options/debug/show-stack?: false\n"
                    "print mold try [debug/later [print \"a\" 1 / 0 print \"b\"]]\n"
                    "print mold system/tools/options/debug/active?",
                    "+s\n");
    EXPECT_EQ(o.out.rfind("a\n-----> ERROR make error! [code: 400 type: 'math id: 'zero-divide", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\ndebug> debug> make error! [\n    code: 400"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("b\n"), std::string::npos);
    EXPECT_NE(o.out.find("\nfalse\n"), std::string::npos) << "the switch typed at the prompt lasts one run";
    o = run("debug [1 / 0]", "c\n");
    EXPECT_EQ(o.status, 254);
    EXPECT_NE(o.err.find("*** Math Error: attempt to divide by zero"), std::string::npos) << o.err;
}

// A command line that does not load ends the debugged run with the syntax error.
TEST(Debugger, ACommandThatDoesNotLoadEndsTheRun) {
    Outcome o = run("print mold try [debug [print 1]]\nprint mold system/tools/options/debug/show-stack?", "w [\n");
    EXPECT_NE(o.out.find("debug> make error! [\n    code: 201\n    type: 'syntax"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("\n1\n"), std::string::npos);
    EXPECT_NE(o.out.find("\ntrue\n"), std::string::npos);
}

// The tools run a script file given in place of a block: its code alone is traced, and a halt ends it.
TEST(Debugger, TheToolsRunScriptFiles) {
    const char other[] = "f: func [x] [x * 2]\nprint f 4";
    Outcome o = run("system/tools/tracers/inspector/fixed-width: 40\ntrace %{dir}/other.zol", "", other);
    EXPECT_EQ(o.out,
              "  f: func [x] [x => func [x][x * 2]    \n"
              "````F print f 4``````````````````````\n"
              "    x * 2        => 8                  \n"
              "8\n"
              "`````````````````````````````````````\n"
              "  print f 4      => none               \n");
    EXPECT_EQ(o.status, 0) << o.err;
    o = run("profile %{dir}/other.zol\nprint mold sort extract system/tools/profiling 3", "", other);
    EXPECT_EQ(o.out.rfind("8\n#1   ", 0), 0u) << o.out << "the script ends with an unset value: no result line";
    EXPECT_NE(o.out.find("\n#4   "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\n[* f func print]\n"), std::string::npos) << o.out;
    o = run("debug %{dir}/other.zol\nprint \"not reached\"", "-s\n\nq\n", other);
    EXPECT_EQ(o.out,
              "-----> EVAL f:\nInput: f: func [x] [x * 2] print f 4\n\n-empty stack-\n\ndebug> debug> "
              "-----> PUSH f:\nInput: f: func [x] [x * 2] print f 4\ndebug> (halted)\n");
    EXPECT_EQ(o.status, 0) << o.err;
}

}  // namespace
