// The program run on scripts from a shell: each row of a table is a command line with the standard output,
// standard error and status it must give. The scripts live in a directory the fixture makes (mkdtemp) and
// deletes; the shell runs in that directory, with XDG_CACHE_HOME pointing inside it.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace zol::test {
namespace {

using Outcome = ProcessRun;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-command-line-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void put(const std::string& name, const std::string& text) {
        std::filesystem::path p = dir_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // {zol} stands for the program and {dir} for the directory, in the command and in what it must give.
    std::string expand(std::string text) const {
        replace_all(text, "{zol}", ZOL_EXE);
        replace_all(text, "{dir}", dir_.string());
        return text;
    }

    Outcome run(const std::string& command, const std::string& env = "XDG_CACHE_HOME={dir}/cache") {
        std::string out = (dir_ / ".out").string(), err = (dir_ / ".err").string(), status = (dir_ / ".status").string();
        std::string line = "cd '" + dir_.string() + "' && { " + expand(env) + " " + expand(command) + " >'" + out +
                           "' 2>'" + err + "'; echo $? >'" + status + "'; }";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return {std::atoi(read_whole(status).c_str()), read_whole(out), read_whole(err)};
    }

    std::filesystem::path dir_;
};

struct Row {
    const char* command;
    const char* out;
    const char* err;  // the whole of standard error, or (ending in "...") its start
    int status;
};

TEST_F(CommandLine, EachCommandGivesItsOutputErrorsAndStatus) {
    put("plain.zol", "Zol [title: \"plain\"]\nprint \"plain\"\n");
    put("args.zol", "Zol []\nforeach a system/options/args [print mold a]\nprint mold system/script/args\n"
                    "print mold system/options/script\n");
    put("--odd.zol", "Zol []\nprint \"odd\"\n");
    put("sub/where.zol", "Zol []\nprint what-dir\n");
    put("sub/path.zol", "Zol []\nprint [mold system/options/path  mold system/script/path  what-dir]\n");
    put("outer.zol", "Zol []\ndo %sub/where.zol\nprint what-dir\n");
    put("where-input", "print what-dir\n");
    put("shebang.zol", std::string("#!") + ZOL_EXE + "\nZol []\nprint [\"shebang\" mold system/options/args]\n");
    chmod((dir_ / "shebang.zol").c_str(), 0755);
    put("fails.zol", "Zol []\nprint \"before\"\nf: func [x] [x / 0]\nf 1\nprint \"after\"\n");
    put("quits.zol", "Zol []\nprint \"a\"\nquit/return 7\nprint \"b\"\n");
    put("error-value.zol", "Zol []\nmake error! \"kept\"\n");
    put("no-header.zol", "print 1\n");
    put("system.zol", "Zol/System []\nprint 1\n");
    put("unloadable.zol", "Zol [] [print 1\n");
    put("redefines.zol", "Zol []\nprint \"ran\"\nback: tail: remove: change-dir: get: if: either: all: not: do: print: error?: 1\n");
    put("try-throw.zol", "Zol []\ne: try [throw 10] print e/id\n");
    put("bad-if.zol", "Zol []\nprint \"before\"\n#if 1 < 2\nprint \"after\"\n");
    put("reads.zol", "Zol []\nwhile [line: input] [print mold line]\n");
    put("odd\xff.zol", "Zol []\nprint mold system/options/script\nprint system/options/args\nprint system/script/args\n");
    // (the write is tried only where it cannot reach the root directory)
    put("deleted-dir.zol", "Zol []\nmake-dir %gone/\nchange-dir %gone/\ndelete %../gone/\n"
                           "local: to-local-file/full %x.txt\nprint [mold local mold get-current-dir]\n"
                           "if local <> \"/x.txt\" [print [error? try [write %x.txt \"data\"] exists? %../x.txt]]\n");
    put("crlf-input", "a\r\nb\rc\r\n\r\nd");
    // the status counts what failed on the standard streams
    put("streams.zol", "Zol []\nr: 0\nif error? try [write %/dev/stdout \"\"] [r: r + 1]\n"
                       "if error? try [print \"x\"] [r: r + 2]\nif error? try [read %/dev/stdin] [r: r + 4]\n"
                       "if none? input [r: r + 8]\nquit/return r\n");
    put("console-face.zol", "Zol []\nc: gui-console-ctx\nc/console/init\ns: c/scroller\n"
                            "print [c/console/type s/position s/max-size s/vertical? same? s/parent c/console]\n");
    const Row rows[] = {
        {"{zol} plain.zol", "plain\n", "", 0},
        {"./shebang.zol x \"y z\"", "shebang [\"x\" \"y z\"]\n", "", 0},
        // the arguments after the script, exactly: blanks, double quotes, UTF-8, an empty one, switch-like ones
        {"{zol} args.zol 'a b' 'q\"uo\"te' 'été €' '' --help -- --cli",
         "\"a b\"\n{q\"uo\"te}\n\"été €\"\n\"\"\n\"--help\"\n\"--\"\n\"--cli\"\n"
         "{\"a b\" q\"uo\"te \"été €\" \"\" --help -- --cli}\n%args.zol\n",
         "", 0},
        // bytes that are not UTF-8, in the script's name and its arguments, are kept as the system gave them
        {"{zol} \"$(printf 'odd\\377.zol')\" \"$(printf 'a\\376b')\" 'c d'", "%odd%FF.zol\na\xfe" "b c d\na\xfe" "b \"c d\"\n", "", 0},
        // switches: -- ends them; unknown ones are skipped; --help and --version only before the script
        {"{zol} -- --odd.zol", "odd\n", "", 0},
        // a switch the program does not know is a mistake: the usage goes to stderr, and the status is 2
        {"{zol} --unknown -- plain.zol", "", "zol: unknown switch --unknown\nUsage: zol [switches] [script [args...]]\n...", 2},
        {"{zol} '--a b' args.zol x", "", "zol: unknown switch --a b\n...", 2},
        {"{zol} --cli --nosuch plain.zol", "", "zol: unknown switch --nosuch\n...", 2},
        // a known switch goes from the argument text, which keeps the script's arguments alone
        {"{zol} --catch args.zol k 'l m' </dev/null", "\"k\"\n\"l m\"\n{k \"l m\"}\n%args.zol\n", "", 0},
        {"{zol} --help", nullptr, "", 0},
        {"{zol} --cli --help plain.zol", nullptr, "", 0},
        {"{zol} -- --help", "", "*** Access Error: cannot open: %--help\n...", 254},
        {"{zol} plain.zol --help", "plain\n", "", 0},
        {"{zol} --version", nullptr, "", 0},
        // scripts that cannot run
        // ... reported as the do of the script, not at the console's code that reads and loads it
        {"{zol} missing.zol", "", "*** Access Error: cannot open: %missing.zol\n*** Where: do\n*** Near : do %missing.zol\n", 254},
        {"{zol} no-header.zol", "", "*** Error: Zol header not found!\n", 254},
        {"{zol} system.zol", "", "*** Error: contains Zol/System code which requires compilation!\n", 254},
        {"{zol} unloadable.zol", "", "*** Syntax Error: missing ] at [print 1 (line 2)\n*** Where: do\n*** Near : do %unloadable.zol\n", 254},
        // with --catch the report goes to the console, which follows
        // (and the session fails in the end, as its input is not a terminal)
        {"{zol} --catch no-header.zol </dev/null", "*** Error: Zol header not found!\n", "", 254},
        {"{zol} --catch unloadable.zol </dev/null",
         "*** Syntax Error: missing ] at [print 1 (line 2)\n*** Where: do\n*** Near : do %unloadable.zol\n", "", 254},
        // the clean-up after a script does not depend on words the script may set
        {"{zol} redefines.zol", "ran\n", "", 0},
        // a try in a script sees a throw that nothing takes
        {"{zol} try-throw.zol", "throw\n", "", 0},
        // how a script ends: an error escaping it, quit/return, a returned error! value, a bad #if
        {"{zol} fails.zol", "before\n",
         "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : x / 0\n*** Stack: do-file f\n"
         "*** Files: %fails.zol\n",
         254},
        {"{zol} quits.zol", "a\n", "", 7},
        // a script finds the console window's face ready to set up, with no display and no window
        {"env -u DISPLAY {zol} console-face.zol", "rich-text 1 2 true true\n", "", 0},
        {"{zol} error-value.zol", "", "", 0},
        {"{zol} bad-if.zol", "", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #if\n*** Near : #if 1 < 2 print\n...",
         254},
        // input read from a pipe: a line ending in CR LF ends before its CR; a CR elsewhere stays
        {"{zol} reads.zol <crlf-input", "\"a\"\n\"b^Mc\"\n\"\"\n\"d\"\n", "", 0},
        // a stream the program was started without stays closed to the script: writing it or reopening it
        // fails (never silently into some other descriptor or device), and input finds its end
        {"sh -c '{zol} streams.zol >&-' </dev/null", "", "", 1 + 2 + 8},
        {"sh -c '{zol} streams.zol <&-'", "x\n", "", 4 + 8},
        {"{zol} streams.zol </dev/null", "x\n", "", 8},
        // in a current directory that was deleted, a relative name stays relative (a file cannot be made
        // there), never put under the root directory
        {"{zol} deleted-dir.zol", "\"x.txt\" \"./\"\ntrue false\n", "", 0},
        // a script runs in its own directory
        {"{zol} sub/where.zol", "{dir}/sub/\n", "", 0},
        {"{zol} {dir}/sub/where.zol", "{dir}/sub/\n", "", 0},
        // ... named with ".." parts, relative or absolute, it runs in the directory those name
        {"{zol} sub/../sub/where.zol", "{dir}/sub/\n", "", 0},
        {"{zol} {dir}/sub/../sub/where.zol", "{dir}/sub/\n", "", 0},
        // ... and system/options/path names it, clean, however the script's name was written
        {"{zol} {dir}/sub/path.zol", "%{dir}/sub/ %{dir}/sub/ {dir}/sub/\n", "", 0},
        {"{zol} {dir}//sub/./path.zol", "%{dir}/sub/ %{dir}/sub/ {dir}/sub/\n", "", 0},
        {"{zol} sub/path.zol", "%{dir}/sub/ %{dir}/sub/ {dir}/sub/\n", "", 0},
        // a script done by another runs in its own directory, and the other goes on in its own
        {"{zol} outer.zol", "{dir}/sub/\n{dir}/\n", "", 0},
        // --catch: the console after the script, even after an error
        {"{zol} --catch fails.zol </dev/null", nullptr, "", 254},
        // ... in the script's directory, even when it could not be read; a directory named is not a script
        {"{zol} --catch sub/missing.zol <where-input",
         "*** Access Error: cannot open: %sub/missing.zol\n*** Where: do\n*** Near : do %sub/missing.zol\n{dir}/sub/\n",
         "", 254},
        {"{zol} --catch sub/ <where-input", "*** Error: Zol header not found!\n{dir}/\n", "", 254},
    };
    for (const Row& row : rows) {
        Outcome o = run(row.command);
        std::string where = std::string("command: ") + row.command;
        EXPECT_EQ(o.status, row.status) << where;
        if (row.out) {
            EXPECT_EQ(o.out, expand(row.out)) << where;
        }
        std::string err = expand(row.err);
        if (err.size() >= 3 && err.compare(err.size() - 3, 3, "...") == 0) {
            err.resize(err.size() - 3);
            EXPECT_EQ(o.err.substr(0, err.size()), err) << where << "\n" << o.err;
        } else {
            EXPECT_EQ(o.err, err) << where;
        }
    }
}

TEST_F(CommandLine, HelpAndVersionPrintTheirTextsAndEndWith0) {
    put("plain.zol", "Zol []\nprint \"plain\"\n");
    Outcome help = run("{zol} --help");
    EXPECT_EQ(help.out.rfind("Usage: zol [switches] [script [args...]]\n", 0), 0u) << help.out;
    for (const char* word : {"--cli", "--catch", "--help", "--version", "\n  --  "}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    Outcome version = run("{zol} --version plain.zol");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("Zol 0\\.1\\.0 for Linux built \\d+-\\w+-\\d{4}/\\d+:\\d+:\\d+\n")))
        << version.out;
    EXPECT_EQ(run("{zol} --help --version").out, help.out) << "the first of the two counts";
    // the short forms are the long ones
    Outcome short_help = run("{zol} -h plain.zol");
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out, help.out);
    EXPECT_EQ(run("{zol} -V").out, version.out);
    EXPECT_EQ(run("{zol} -V -h").out, version.out);
    EXPECT_EQ(run("{zol} plain.zol -h").out, "plain\n") << "after the script, the script's own";
}

// A script ended by a signal while it waits for a child it called ends that child too (and what the child
// started), then dies of the signal as it would have. Before, the child went on running after the script
// had gone, kept by no one.
TEST_F(CommandLine, ASignalThatEndsTheScriptEndsTheChildItWaitsFor) {
    struct Case {
        int signal_number;
        const char* refinements;
        const char* then = "exec sleep 60";  // what the child does once its pid is written
    };
    const Case cases[] = {{SIGTERM, "/wait"}, {SIGHUP, "/wait"}, {SIGINT, "/wait"},
                          {SIGTERM, "/wait/output"}, {SIGHUP, "/input/output/error"},
                          // a child that never stops writing keeps the output pipe ready all the time
                          {SIGTERM, "/wait/output", "while :; do echo flood; done"}};
    for (const Case& c : cases) {
        std::string where = std::string("signal ") + strsignal(c.signal_number) + ", call" + c.refinements;
        std::filesystem::path pid_file = dir_ / "child.pid";
        std::filesystem::remove(pid_file);
        std::string call = std::string("call") + c.refinements + " {echo $$ >" + pid_file.string() + ".part; mv " +
                           pid_file.string() + ".part " + pid_file.string() + "; " + c.then + "}";
        for (const char* r : {"/input", "/output", "/error"}) {
            if (std::strstr(c.refinements, r)) call += std::string(" copy \"\"");
        }
        put("waits.zol", "Zol []\nprint \"start\"\n" + call + "\nprint \"after\"\n");
        pid_t zol = fork();
        ASSERT_GE(zol, 0);
        if (zol == 0) {
            signal(c.signal_number, SIG_DFL);  // as a shell with job control starts it
            chdir(dir_.c_str());
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            execl(ZOL_EXE, ZOL_EXE, "waits.zol", nullptr);
            _exit(127);
        }
        // The child's pid, once it has started (no time limit asserted: the wait ends with the script too).
        pid_t child = 0;
        for (int i = 0; i < 6000 && child == 0; i++) {
            if (std::filesystem::exists(pid_file)) child = std::atoi(read_whole(pid_file).c_str());
            if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(zol, nullptr, WNOHANG) == zol) break;
        }
        ASSERT_GT(child, 0) << where;
        kill(zol, c.signal_number);
        // A program that does not end is a failure, not a test that hangs (a minute is no timing measure).
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; i++) {
            ended = waitpid(zol, &status, WNOHANG) == zol;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            kill(zol, SIGKILL);
            waitpid(zol, &status, 0);
            kill(child, SIGKILL);
        }
        ASSERT_TRUE(ended) << where << ": the program did not end";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << where << ", status " << status;
        bool child_gone = kill(child, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE(child_gone) << where;
        if (!child_gone) kill(child, SIGKILL);
    }
}

// A standard input left non-blocking by whoever shares it (the pipe has no line yet when the script asks)
// is waited on, as a blocking one is. Before, input took the empty read for the end: the script ended at
// once and every line written after was lost.
TEST_F(CommandLine, InputWaitsOnAStandardInputLeftNonBlocking) {
    put("reads.zol", "Zol []\nprint \"ready\"\nwhile [line: input] [print mold line]\nprint \"end\"\n");
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    pid_t zol = fork();
    ASSERT_GE(zol, 0);
    if (zol == 0) {
        chdir(dir_.c_str());
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl(ZOL_EXE, ZOL_EXE, "reads.zol", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    auto sigpipe = signal(SIGPIPE, SIG_IGN);  // a program that ended early must fail the test, not end it
    // The lines go once the script has said it reads, so that its first read finds the pipe empty.
    std::string got;
    char buffer[256];
    while (got.find('\n') == std::string::npos) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    // Time for the script to reach its read: the fault shows only when that read finds the pipe empty (were
    // the lines there first, the test would pass either way; it can never fail falsely).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(in[1], "first\n", 6), 6);
    EXPECT_EQ(write(in[1], "second", 6), 6);
    close(in[1]);
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    close(out[0]);
    signal(SIGPIPE, sigpipe);
    int status = 0;
    ASSERT_EQ(waitpid(zol, &status, 0), zol);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, "ready\n\"first\"\n\"second\"\nend\n");
}

// A program started with SIGCHLD ignored (left so by whoever started it) still waits for what it calls and
// answers its status. Before, the system reaped the child by itself: call answered -1 at once, without
// waiting for the child to end.
TEST_F(CommandLine, CallWaitsForItsChildWhenStartedWithChildSignalsIgnored) {
    put("calls.zol", "Zol []\nprint call/wait \"sleep 0.2; exit 3\"\n"
                     "o: copy \"\" print [call/wait/output \"echo out; exit 4\" o mold o]\n");
    std::string out = (dir_ / "out").string();
    pid_t zol = fork();
    ASSERT_GE(zol, 0);
    if (zol == 0) {
        signal(SIGCHLD, SIG_IGN);
        chdir(dir_.c_str());
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        execl(ZOL_EXE, ZOL_EXE, "calls.zol", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(zol, &status, 0), zol);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_whole(out), "3\n4 \"out^/\"\n");
}

// --catch runs the script, then reads the console's input; an error of the script is printed, not fatal,
// though a session fed from a file then ends with 254.
TEST_F(CommandLine, CatchStaysInTheConsoleAfterTheScript) {
    put("fails.zol", "Zol []\nprint \"before\"\n1 / 0\n");
    put("input", "print \"typed\"\n");
    Outcome o = run("{zol} --catch fails.zol <input");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out.rfind("before\n*** Math Error: attempt to divide by zero\n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\ntyped\n"), std::string::npos) << o.out;
}

// Start-up: the cache area is $XDG_CACHE_HOME/zol/ when that is absolute, else $HOME/.cache/zol/ when that is
// absolute, else none;
// nothing is made until it is used. boot is the program as it was named.
TEST_F(CommandLine, StartUpSetsTheCacheAreaAndTheBootArgument) {
    put("cache.zol", "Zol []\nprint [mold system/options/cache exists? any [system/options/cache %/nonexistent]]\n"
                     "print mold system/options/boot\n");
    Outcome o = run("{zol} cache.zol", "env -i XDG_CACHE_HOME={dir}/xdg HOME=/home/nobody");
    EXPECT_EQ(o.out, expand("%{dir}/xdg/zol/ false\n\"{zol}\"\n"));
    // a name given with its trailing slash gets no second one
    o = run("{zol} cache.zol", "env -i XDG_CACHE_HOME={dir}/xdg/ HOME=/home/nobody");
    EXPECT_EQ(o.out, expand("%{dir}/xdg/zol/ false\n\"{zol}\"\n"));
    o = run("{zol} cache.zol", "env -i HOME={dir}/home/");
    EXPECT_EQ(o.out, expand("%{dir}/home/.cache/zol/ false\n\"{zol}\"\n"));
    o = run("{zol} cache.zol", "env -i XDG_CACHE_HOME=relative/dir HOME={dir}/home");
    EXPECT_EQ(o.out, expand("%{dir}/home/.cache/zol/ false\n\"{zol}\"\n"));
    o = run("{zol} cache.zol", "env -i XDG_CACHE_HOME= HOME={dir}/home");
    EXPECT_EQ(o.out, expand("%{dir}/home/.cache/zol/ false\n\"{zol}\"\n"));
    o = run("{zol} cache.zol", "env -i");
    EXPECT_EQ(o.out, expand("none false\n\"{zol}\"\n"));
    // a relative HOME names no one place: the console's file would follow every change of directory
    o = run("{zol} cache.zol", "env -i HOME=home");
    EXPECT_EQ(o.out, expand("none false\n\"{zol}\"\n"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "xdg"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "home"));
}

// Every failure of the preprocessor is an error of the script: uncaught, it is reported as any error is and
// ends the program with 254. Its report has the preprocessor's text, near the code at fault.
TEST_F(CommandLine, PreprocessorFailuresAreTheScriptsErrors) {
    struct Case {
        const char* code;
        const char* err;  // the report's first lines
        const char* out = "";
    };
    const Case cases[] = {
        {"#if 1 < 2", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #if\n*** Near : #if 1 < 2\n"},
        {"#either true [a]", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #either\n*** Near : #either true [a]\n"},
        {"#switch 1 x", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #switch\n*** Near : #switch 1 x\n"},
        {"#case x", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #case\n*** Near : #case x\n"},
        {"#do keep 1", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #do\n*** Near : #do keep 1\n"},
        {"#local 1", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #local\n*** Near : #local 1\n"},
        {"#trace maybe", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #trace\n*** Near : #trace maybe\n"},
        {"#process maybe", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #process\n*** Near : #process maybe\n"},
        {"#macro m: 1 2 3", "*** User Error: Preprocessor Error: Syntax error\n*** Where: #macro\n*** Near : #macro m: 1 2\n"},
        {"#do [1 / 0]", "*** Math Error: attempt to divide by zero\n*** Where: Preprocessor Error in #do\n*** Near : 1 / 0\n"},
        {"#macro m: func [x] [x / 0] m 1",
         "*** Math Error: attempt to divide by zero\n*** Where: Preprocessor Error in #macro\n*** Near : x / 0\n"},
        {"#macro [integer!] func [[manual] s e] [1] 5",
         "*** User Error: Macro Error: [manual] macro not returning a position\n*** Where: #macro\n"},
        {"#if append/nosuch [] 1 [x]", "*** User Error: Macro Error: unknown refinement\n*** Where: preprocessor\n*** Near : nosuch\n"},
        {"#macro m: func [x] [print x] m 1", "*** User Error: Macro Error: no value returned by m macro\n*** Where: #macro\n",
         "1\n"},
        {"#macro [integer!] func [s] [1]",
         "*** User Error: Macro Error: invalid macro definition\n*** Where: #macro\n*** Near : [integer!] func [s]\n"},
        {"#macro m: func [/r] [1]", "*** User Error: Macro Error: invalid macro definition\n*** Where: #macro\n*** Near : m: func [/r]\n"},
        {"#macro [any integer!] func [s e] [[]] x",
         "*** User Error: Macro Error: pattern matched nothing\n*** Where: #macro\n*** Near : any integer!\n"},
    };
    for (const Case& c : cases) {
        put("bad.zol", std::string("Zol []\nprint \"ran\"\n") + c.code + "\n");
        Outcome o = run("{zol} bad.zol");
        EXPECT_EQ(o.status, 254) << c.code;
        EXPECT_EQ(o.out, c.out) << c.code;
        EXPECT_EQ(o.err.substr(0, std::strlen(c.err)), c.err) << c.code << "\n" << o.err;
    }
    // A script that does the failing one goes on: the error reaches its try.
    put("outer.zol", "Zol []\ne: try [do %bad.zol] print [e/id e/where]\nprint \"on\"\n");
    put("bad.zol", "Zol []\n#do [1 / 0]\n");
    Outcome o = run("{zol} outer.zol");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "zero-divide Preprocessor Error in #do\non\n");
    EXPECT_EQ(o.err, "");
}

// A library function whose body hands its cells to a routine runs that routine in place of the body: its
// first call as well as the later ones, so that an error raised there names the user's call and shows the
// user's code, not the routine and the body inside the library. In a script and in the console alike.
TEST_F(CommandLine, AnErrorInALibraryFunctionsFirstCallNamesThatCall) {
    const Row rows[] = {
        {"{zol} first.zol", "", "*** Syntax Error: invalid construction spec at #(foo) (line 1)\n*** Where: load\n"
                                "*** Near : load \"#(foo)\"\n...", 254},
        {"{zol} --cli <first-input", "*** Syntax Error: invalid construction spec at #(foo) (line 1)\n*** Where: load\n"
                                     "*** Near : load \"#(foo)\"\n...", "", 254},
    };
    put("first.zol", "Zol []\nload \"#(foo)\"\n");
    put("first-input", "load \"#(foo)\"\n");
    for (const Row& r : rows) {
        Outcome o = run(r.command);
        EXPECT_EQ(o.status, r.status) << r.command;
        for (auto [got, want] : {std::pair{o.out, std::string(r.out)}, std::pair{o.err, std::string(r.err)}}) {
            if (want.ends_with("...")) {
                want.resize(want.size() - 3);
                got = got.substr(0, want.size());
            }
            EXPECT_EQ(got, want) << r.command;
        }
    }
}

// In the console a failure is an error like any other: printed, and the prompt comes back (and a session
// fed from a file fails in the end); try stops it, around the console's expand too.
TEST_F(CommandLine, PreprocessorFailuresInTheConsoleAreErrorsLikeAnyOther) {
    put("input", "expand-directives [#if]\ne: try [expand [#do [5 / 0]]] print e/where\nprint \"next\"\n");
    Outcome o = run("{zol} --cli <input");
    EXPECT_EQ(o.status, 254);
    EXPECT_EQ(o.out,
              "*** User Error: Preprocessor Error: Syntax error\n*** Where: #if\n*** Near : #if\n"
              "*** Stack: expand-directives expand\n\nPreprocessor Error in #do\nnext\n");
    EXPECT_EQ(o.err, "");
}

}  // namespace
}  // namespace zol::test
