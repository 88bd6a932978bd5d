// The graphical console as a new user meets it: `zol` on an Xvfb of this test's own (stopped however the
// test ends), with HOME and the cache in a directory of its own, typed at with xdotool and read back through
// select-all and the X clipboard (xclip), closed as the window manager closes it, then started again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support.h"
// Last: Xlib's macros must reach no other header.
#include "tests/gui-x11/xvfb.h"

namespace {

using namespace zol::test::x;

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
        if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0) {
            GTEST_SKIP() << "xdotool or xclip is missing";
        }
        char name[] = "/tmp/zol-console-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::filesystem::create_directories(dir_ + "/home");
        // Not ended with its last client: the console is started again on it.
        std::string why;
        ASSERT_TRUE(launch_xvfb(&server_.pid, &display_, &why, {"-screen", "0", "1280x800x24"})) << why;
        ASSERT_NE(d_ = XOpenDisplay(display_.c_str()), nullptr);
    }
    void TearDown() override {
        zol_.reset();
        if (d_) XCloseDisplay(d_);
        // The server goes before its clients (xclip keeps the clipboard until its display ends).
        if (server_.pid > 0) kill(server_.pid, SIGTERM);
        server_.wait_end();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string cfg_path() { return dir_ + "/home/.cache/zol/Zol-Console/console-cfg.zol"; }
    std::string output() { return zol::test::read_whole(dir_ + "/out.txt"); }

    // `zol` as a person starts it from a desktop: nothing on standard input (or what input_ names); no script
    // unless given.
    void start(const char* first = nullptr, const char* second = nullptr) {
        zol_ = std::make_unique<Child>();
        std::vector<std::string> argv{ZOL_EXE};
        for (const char* a : {first, second}) {
            if (a) argv.push_back(a);
        }
        zol_->start(argv, dir_ + "/out.txt", [&] {
            int in = open(input_.c_str(), O_RDONLY);
            dup2(in, 0);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("HOME", (dir_ + "/home").c_str(), 1);
            if (no_home_) {
                unsetenv("HOME");
                unsetenv("XDG_CACHE_HOME");
            } else if (cache_home_.empty()) {
                unsetenv("XDG_CACHE_HOME");
            } else {
                setenv("XDG_CACHE_HOME", cache_home_.c_str(), 1);
            }
            unsetenv("ZOL_HEADLESS");
        });
    }

    // A shell command on the test's display; its standard output.
    std::string sh(const std::string& command) {
        std::string full = "DISPLAY=" + display_ + " " + command + " 2>/dev/null";
        std::string text;
        if (FILE* f = popen(full.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            pclose(f);
        }
        return text;
    }

    // The window that has the keyboard.
    ::Window focused() {
        ::Window at = 0;
        int revert;
        XGetInputFocus(d_, &at, &revert);
        return at;
    }

    // The console's whole text, through Alt+A and Ctrl+C, as the clipboard gives it.
    std::string text() {
        sh("xdotool key --clearmodifiers alt+a");
        sh("xdotool key --clearmodifiers ctrl+c");
        return sh("timeout 5 xclip -o -selection clipboard");
    }
    // Waits until the console's text holds what.
    bool shows(const std::string& what) {
        return until([&] { return text().find(what) != std::string::npos; });
    }
    // The console opens, answers a line and says once that its settings and history cannot be kept; then
    // it is closed.
    void runs_saying_once_it_cannot_keep_its_file() {
        ::Window w = 0;
        ASSERT_NO_FATAL_FAILURE(open_console(&w));
        enter("1 + 2");
        ASSERT_TRUE(shows("== 3\n>> ")) << text();
        std::string t = text();
        size_t said = t.find("cannot be kept");
        EXPECT_NE(said, std::string::npos) << t;
        EXPECT_EQ(t.find("cannot be kept", said + 1), std::string::npos) << t;
        ASSERT_NO_FATAL_FAILURE(close_console(w));
    }
    // The console's last line.
    std::string last_line() {
        std::string t = text();
        size_t at = t.rfind('\n');
        return at == std::string::npos ? t : t.substr(at + 1);
    }

    // Starts the console as a user does and waits for its window (in *w) and its first prompt.
    void open_console(::Window* w) {
        start();
        ASSERT_TRUE(until([&] { return (*w = find_window()) != 0; })) << output();
        ASSERT_TRUE(shows(">> ")) << output();
    }
    // Types a line at the console's prompt and ends it with Return.
    void enter(const std::string& line) {
        sh("xdotool type --delay 20 '" + line + "'");
        sh("xdotool key Return");
    }

    // Closes the console's window as the window manager does: the program ends with status 0.
    void close_console(::Window w) {
        close_window(w);
        ASSERT_TRUE(zol_->wait_end()) << output();
        EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << zol_->status << output();
    }

    ::Window find_window() {
        std::string id = sh("xdotool search --name '^Zol Console$'");
        return id.empty() ? 0 : ::Window(std::stoul(id));
    }

    void close_window(::Window w) { zol::test::x::close_window(d_, w); }

    std::string dir_, display_, input_ = "/dev/null", cache_home_;
    bool no_home_ = false;  // neither HOME nor XDG_CACHE_HOME: no cache area at all
    Display* d_ = nullptr;
    Child server_;
    std::unique_ptr<Child> zol_;
};

TEST_F(ConsoleWindowTest, ZolOpensTheConsoleWhichRunsLinesKeepsItsHistoryAndSizeAndEndsWhenClosed) {
    // A history of 120 lines from an earlier session, newest first.
    std::filesystem::create_directories(dir_ + "/home/.cache/zol/Zol-Console");
    {
        std::ofstream cfg(cfg_path());
        cfg << "Zol [Purpose: \"Zol Console Configuration File\"]\nhistory: [";
        for (int i = 120; i >= 1; i--) cfg << "\"old " << i << "\" ";
        cfg << "]\n";
    }
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));

    enter("1 + 2");
    EXPECT_TRUE(shows(">> 1 + 2\n== 3\n>> ")) << text();

    // Up recalls the line, which Ctrl+K then clears.
    sh("xdotool key Up");
    EXPECT_TRUE(until([&] { return last_line() == ">> 1 + 2"; })) << text();
    sh("xdotool key --clearmodifiers ctrl+k");
    EXPECT_TRUE(until([&] { return last_line() == ">> "; })) << text();

    // A paste of two lines through the X clipboard runs each.
    // (xclip stays to serve the clipboard: its output must not hold the pipe open)
    sh("sh -c \"printf 'print 10 * 10\\nprint 20 * 20\\n' | xclip -selection clipboard >/dev/null\"");
    sh("xdotool key --clearmodifiers ctrl+v");
    EXPECT_TRUE(shows(">> print 10 * 10\n100\n>> print 20 * 20\n400\n>> ")) << text();

    // The console's columns follow the window's width: the lines wrap again at the new width. The console
    // answers in its own time (slowly under collector stress): each ask waits for an answer of its own.
    auto answers = [](const std::string& t) {
        size_t n = 0;
        for (size_t at = t.find("== "); at != std::string::npos; at = t.find("== ", at + 3)) n++;
        return n;
    };
    auto columns = [&] {
        size_t seen = answers(text());
        enter("system/console/size/x");
        std::string t;
        if (!until([&] { return answers(t = text()) > seen; })) return -1;
        return std::atoi(t.c_str() + t.rfind("== ") + 3);
    };
    int wide = columns();
    XResizeWindow(d_, w, 400, 300);
    XSync(d_, False);
    EXPECT_TRUE(until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d_, w, &a) && a.width == 400;
    }));
    // The resize is asked about again, every half second, until the console has it.
    int narrow = columns();
    until([&] {
        if (narrow >= 0 && narrow < 50) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        narrow = columns();
        return false;
    });
    EXPECT_GT(wide, 60) << text();
    EXPECT_LT(narrow, 50) << text();
    EXPECT_GT(narrow, 30) << text();

    // Closing the window ends the program with status 0 and writes the configuration, readable by its
    // owner alone, with the history newest first and at most 100 lines.
    ASSERT_NO_FATAL_FAILURE(close_console(w));
    struct stat st{};
    ASSERT_EQ(stat(cfg_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string cfg = zol::test::read_whole(cfg_path());
    // (the face's size: the client area, under the menu bar)
    EXPECT_NE(cfg.find("win-size: 400x"), std::string::npos) << cfg;
    size_t h = cfg.find("history: [");
    ASSERT_NE(h, std::string::npos) << cfg;
    std::string history = cfg.substr(h);
    const char* newest[] = {"\"system/console/size/x\"", "\"print 20 * 20\"", "\"print 10 * 10\"", "\"1 + 2\"",
                            "\"old 120\""};
    size_t at = 0;
    for (const char* entry : newest) {
        size_t next = history.find(entry, at);
        EXPECT_NE(next, std::string::npos) << entry << " in " << history;
        if (next != std::string::npos) at = next;
    }
    // 100 lines: the 4 typed (a repeat is kept once) and the 96 newest of the old.
    EXPECT_NE(history.find("\"old 25\""), std::string::npos) << history;
    EXPECT_EQ(history.find("\"old 24\""), std::string::npos) << history;
    EXPECT_EQ(history.find("\"old 1\""), std::string::npos) << history;

    // The next start has the window's size and the history back.
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d_, w, &a));
    EXPECT_EQ(a.width, 400);
    EXPECT_EQ(a.height, 300);
    sh("xdotool key Up");
    EXPECT_TRUE(until([&] { return last_line() == ">> system/console/size/x"; })) << text();
    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// A script runs without the console, as from a shell; with --catch the console opens after it, showing
// what the script printed.
TEST_F(ConsoleWindowTest, AScriptRunsWithoutTheConsoleAndWithCatchTheConsoleOpensAfterIt) {
    std::string script = dir_ + "/s.zol";
    std::ofstream(script) << "Zol []\nprint \"from the script\"\n";
    start(script.c_str());
    ASSERT_TRUE(zol_->wait_end()) << output();
    EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << output();
    EXPECT_EQ(output(), "from the script\n");
    EXPECT_EQ(find_window(), 0u);

    start("--catch", script.c_str());
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window()) != 0; })) << output();
    EXPECT_TRUE(shows("from the script\n>> ")) << text();
    // Code can tell that it runs in the console's window.
    enter("system/console/gui?");
    EXPECT_TRUE(shows(">> system/console/gui?\n== true\n>> ")) << text();
    ASSERT_NO_FATAL_FAILURE(close_console(w));
    // What was printed went to the window alone.
    EXPECT_EQ(output(), "from the script\n");
}

// On a display without a window manager nobody hands the keyboard on: a window opened from the console and
// closed gives it back to the console itself, where the next line is typed. A user's unview/all closes the
// user's windows alone; what write-stdout writes shows in the console, not on standard output. A child
// started from the console reads nothing, not the standard input the console was started with (here a device
// that never ends; a terminal is one too).
TEST_F(ConsoleWindowTest, TheConsoleHasTheKeyboardBackAfterAWindowOfItsOwnClosesAndOutlivesUnviewAll) {
    input_ = "/dev/zero";
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    ASSERT_TRUE(until([&] { return focused() == w; }));

    // The field takes the keyboard; a key typed there closes its window.
    enter("view [field focus on-key [unview]]");
    ::Window user = 0;
    ASSERT_TRUE(until([&] {
        std::string id = sh("xdotool search --name '^Zol: untitled$'");
        return !id.empty() && (user = ::Window(std::stoul(id))) != 0 && focused() == user;
    })) << text();
    sh("xdotool key x");
    EXPECT_TRUE(until([&] { return sh("xdotool search --name '^Zol: untitled$'").empty(); }));
    EXPECT_TRUE(until([&] { return focused() == w; }));
    enter("2 + 5");
    EXPECT_TRUE(shows(">> 2 + 5\n== 7\n>> ")) << text();

    // unview/all, and unview with nothing of the user's open, leave the console as it was.
    enter("unview/all unview write-stdout {low-level^/}");
    EXPECT_TRUE(shows("\nlow-level\n== none\n>> ")) << text();
    ASSERT_EQ(find_window(), w);
    enter("out: copy {} call/wait/output {head -c 3} out length? out");
    EXPECT_TRUE(shows("length? out\n== 0\n>> ")) << text();

    ASSERT_NO_FATAL_FAILURE(close_console(w));
    EXPECT_EQ(output(), "");
}

// Ctrl-C stops a loop as it does in a terminal (the text is read through Ctrl-C too: each try presses it):
// one that keeps the console too busy to read its keys, and one that waits, whose waits hand the key to the
// console's window. What was typed while the line ran (an Escape among it) goes with it: the prompt after
// "(halted)" is empty. Once the console reads its keys again, Ctrl-C copies and stops nothing, and the
// console goes on.
TEST_F(ConsoleWindowTest, CtrlCStopsALoopThatKeepsTheConsoleBusyOrWaits) {
    struct Case {
        const char* line;
        const char* counter;  // what the loop counts its steps in
    };
    const Case cases[] = {
        {"n: 0 forever [n: n + 1]", "n"},
        {"w: 0 forever [w: w + 1 wait 0.02]", "w"},
    };
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    // The loop tells it has begun through a file: keys the console has read before the line starts are typed
    // ahead for the next prompt, and a loaded machine can have it read them with the Enter.
    std::string began = dir_ + "/b";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::filesystem::remove(began);
        enter("write %" + began + " {} " + c.line);
        ASSERT_TRUE(until([&] { return access(began.c_str(), F_OK) == 0; })) << output();
        sh("xdotool type --delay 20 'abc'");
        sh("xdotool key Escape");
        std::string halted = std::string(c.line) + "\n(halted)\n>> ";
        EXPECT_TRUE(until([&] { return text().find(halted) != std::string::npos; }, 60000)) << output();
        enter(std::string(c.counter) + " > 0");
        EXPECT_TRUE(shows(halted + c.counter + " > 0\n== true\n>> ")) << text();
    }
    // The copies that read it stopped nothing: the next line runs whole.
    enter("n: 0 loop 1000 [n: n + 1]");
    EXPECT_TRUE(shows(">> n: 0 loop 1000 [n: n + 1]\n== 1000\n>> ")) << text();

    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// A line that waits in a window's loop (a `view` typed at the prompt, or do-events after a view/no-wait) reads
// its events there: Ctrl-C in the console's window halts it all the same, also while a button of that window
// keeps the program busy. The window it waited for closes with it; a window viewed after that ends its own loop
// when closed, and the console goes on.
TEST_F(ConsoleWindowTest, CtrlCStopsALineWaitingForAWindow) {
    struct Case {
        const char* line;
        const char* title;
        bool press;  // the window's button is pressed first
    };
    const Case cases[] = {
        {"view [title {waited} button {x}] print {not reached}", "waited", false},
        {"view/no-wait [title {events} button {x}] do-events print {not reached}", "events", false},
        {"view [title {busy} button {x} [forever []]] print {not reached}", "busy", true},
    };
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        enter(c.line);
        // (the console's text is read with Ctrl-C: the window is looked for instead)
        ::Window viewed = 0;
        ASSERT_TRUE(until([&] { return (viewed = find_top_level(d_, c.title)) != 0; }, 60000)) << output();
        // The new window takes the keyboard once it is mapped, which may come after it is found: the keys are
        // sent to the console only after that, or they would go to the new window.
        ASSERT_TRUE(until([&] { return focused() == viewed; }, 60000));
        if (c.press) sh("xdotool mousemove --window " + std::to_string(viewed) + " 40 22 click 1");
        XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        XSync(d_, False);
        ASSERT_TRUE(until([&] { return focused() == w; }));
        sh("xdotool key --clearmodifiers ctrl+c");
        std::string halted = std::string(c.line) + "\n(halted)\n>> ";
        EXPECT_TRUE(until([&] { return text().find(halted) != std::string::npos; }, 60000)) << text();
        EXPECT_TRUE(until([&] { return find_top_level(d_, c.title) == 0; }));
    }
    // A window viewed now ends its loop as it closes; the line goes on after it.
    enter("view [title {later} button {y}] print {after}");
    ::Window later = 0;
    ASSERT_TRUE(until([&] { return (later = find_top_level(d_, "later")) != 0; }, 60000)) << output();
    close_window(later);
    EXPECT_TRUE(shows(">> view [title {later} button {y}] print {after}\nafter\n>> ")) << text();
    enter("3 * 4");
    EXPECT_TRUE(shows(">> 3 * 4\n== 12\n>> ")) << text();
    // (the lines typed hold the words; printed, they would start a line)
    EXPECT_EQ(text().find("\nnot reached"), std::string::npos) << text();

    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// A handler that loops while the console waits for a line keeps the console from its keys and its close: Ctrl-C
// (typed into the busy window or the console's) stops the handler as it stops a line, the window that ran it
// stays and answers, and the console goes on.
TEST_F(ConsoleWindowTest, CtrlCStopsAHandlerThatLoopsWhileTheConsoleWaits) {
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    std::string began = dir_ + "/began";
    enter("view/no-wait [title {busy} button {loop} [write %" + began +
          " {} n: 0 forever [n: n + 1]] button {ok} [print {ok pressed}]]");
    ::Window viewed = 0;
    ASSERT_TRUE(until([&] { return (viewed = find_top_level(d_, "busy")) != 0; }, 60000)) << output();
    ASSERT_TRUE(until([&] { return focused() == viewed; }, 60000));
    // The loop tells it has begun through a file (reading the console's text takes a Ctrl-C).
    sh("xdotool mousemove --window " + std::to_string(viewed) + " 40 22 click 1");
    ASSERT_TRUE(until([&] { return access(began.c_str(), F_OK) == 0; }, 60000)) << output();
    sh("xdotool key --clearmodifiers ctrl+c");
    // The click on the other button waits in the queue until the handler stops (the keys typed meanwhile
    // would go with it). The console's text is read with the keyboard on its window, which the click moves.
    sh("xdotool mousemove --window " + std::to_string(viewed) + " 110 22 click 1");
    auto console_text = [&] {
        XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        XSync(d_, False);
        return text();
    };
    EXPECT_TRUE(until([&] { return console_text().find("\nok pressed\n") != std::string::npos; }, 60000))
        << console_text();
    EXPECT_EQ(find_top_level(d_, "busy"), viewed);
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
    ASSERT_TRUE(until([&] { return focused() == w; }));
    enter("n > 0");
    EXPECT_TRUE(shows(">> n > 0\n== true\n>> ")) << text();

    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// A loop that prints spends most of its time in the console's printer: Ctrl-C stops the loop, not the
// printer halfway through its lines, so "(halted)" and the prompt follow the last line printed and the
// terminal is no longer printing.
TEST_F(ConsoleWindowTest, CtrlCStopsALoopThatKeepsPrinting) {
    // A buffer of 200 lines: one of 10,000 is read back and copied so slowly under collector stress that the
    // keys of the text reads keep its queue from emptying, and the end of an ask waits behind them.
    std::filesystem::create_directories(dir_ + "/home/.cache/zol/Zol-Console");
    {
        std::ofstream cfg(cfg_path());
        cfg << "Zol [Purpose: \"Zol Console Configuration File\"]\nbuffer-lines: 200\n";
    }
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    // The loop tells it has begun through a file (reading the console's text takes a Ctrl-C).
    std::string began = dir_ + "/began";
    enter("write %" + began + " {} forever [print 1]");
    ASSERT_TRUE(until([&] { return access(began.c_str(), F_OK) == 0; }, 60000)) << output();
    sh("xdotool key --clearmodifiers ctrl+c");
    EXPECT_TRUE(until([&] { return text().find("\n1\n(halted)\n>> ") != std::string::npos; }, 60000)) << text();
    // (Collector stress makes every answer slow: the waits are long.)
    auto long_shows = [&](const std::string& what) {
        return until([&] { return text().find(what) != std::string::npos; }, 60000);
    };
    enter("gui-console-ctx/terminal/printing?");
    EXPECT_TRUE(long_shows(">> gui-console-ctx/terminal/printing?\n== false\n>> ")) << text();
    enter("print \"after\"");
    EXPECT_TRUE(long_shows(">> print \"after\"\nafter\n>> ")) << text();

    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// Escape on a menu the pointer opened closes it and gives the keyboard back to the console: what is typed
// next is a line of the console's, not keys of the menu bar (whose Return would open the menu again).
TEST_F(ConsoleWindowTest, EscapeOnAnOpenMenuGivesTheKeyboardBackToTheConsole) {
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    // The windows shown on the screen: the menu's drop-down is one of its own.
    auto shown = [&] {
        ::Window root, parent, *children = nullptr;
        unsigned n = 0, mapped = 0;
        if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n; i++) {
                XWindowAttributes a;
                if (XGetWindowAttributes(d_, children[i], &a) && a.map_state == IsViewable) mapped++;
            }
            XFree(children);
        }
        return mapped;
    };
    unsigned before = shown();
    // Options, on the menu bar above the text
    sh("xdotool mousemove --window " + std::to_string(w) + " 65 9 click 1");
    ASSERT_TRUE(until([&] { return shown() > before; })) << text();
    sh("xdotool key Escape");
    ASSERT_TRUE(until([&] { return shown() == before; }));
    enter("print 6 * 7");
    EXPECT_TRUE(shows(">> print 6 * 7\n42\n>> ")) << text();
    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// A cache that cannot be made (its place is a plain file): the console opens all the same with the defaults,
// says once why its settings and history cannot be kept, and ends with status 0 writing nothing.
TEST_F(ConsoleWindowTest, ACacheThatCannotBeMadeLeavesTheConsoleRunningOnItsDefaults) {
    cache_home_ = dir_ + "/plain";
    std::ofstream(cache_home_) << "";
    ASSERT_NO_FATAL_FAILURE(runs_saying_once_it_cannot_keep_its_file());
    EXPECT_EQ(zol::test::read_whole(cache_home_), "");
}

// With no cache area at all (neither HOME nor XDG_CACHE_HOME set) the console opens all the same and says once
// that its settings and history cannot be kept.
TEST_F(ConsoleWindowTest, NoCacheAreaLeavesTheConsoleRunningOnItsDefaults) {
    no_home_ = true;
    ASSERT_NO_FATAL_FAILURE(runs_saying_once_it_cannot_keep_its_file());
}

// Pasted lines keep their own indentation: the continuation prompt adds none of its own to them.
TEST_F(ConsoleWindowTest, PastedLinesKeepTheirOwnIndentation) {
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    sh("sh -c \"printf 'f: func [] [\\n    print 5 * 5\\n]\\nf\\n' | xclip -selection clipboard >/dev/null\"");
    sh("xdotool key --clearmodifiers ctrl+v");
    ASSERT_TRUE(shows("\n25\n>> ")) << text();
    std::string t = text();
    EXPECT_NE(t.find(">> f: func [] [\n[    print 5 * 5\n[]\n"), std::string::npos) << t;
    EXPECT_NE(t.find(">> f\n25\n"), std::string::npos) << t;
    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// A middle click pastes the primary selection into the input, and what is selected in the console is offered
// as the primary selection; the clipboard is left as it was by both.
TEST_F(ConsoleWindowTest, AMiddleClickPastesThePrimarySelectionAndASelectionIsOffered) {
    ::Window w = 0;
    ASSERT_NO_FATAL_FAILURE(open_console(&w));
    // Another program's selection, once it is there to be pasted.
    auto select_elsewhere = [&](const std::string& what) {
        sh("sh -c \"printf '" + what + "' | xclip -selection primary >/dev/null\"");
        return until([&] { return sh("timeout 5 xclip -o -selection primary") == what; });
    };
    ASSERT_TRUE(select_elsewhere("print 6 * 7"));
    // Below the prompt, in the text's empty part: pasted at the caret.
    sh("xdotool mousemove --window " + std::to_string(w) + " 200 300 click 2");
    sh("xdotool key Return");
    ASSERT_TRUE(shows(">> print 6 * 7\n42\n>> ")) << text();
    // text() selects all and copies it: the selection is the primary one too.
    std::string all = text();
    EXPECT_EQ(sh("timeout 5 xclip -o -selection primary"), all);
    sh("sh -c \"printf 'clip' | xclip -selection clipboard >/dev/null\"");
    ASSERT_TRUE(select_elsewhere("1 + 2"));
    sh("xdotool mousemove --window " + std::to_string(w) + " 200 300 click 2");
    sh("xdotool key Return");
    EXPECT_EQ(sh("timeout 5 xclip -o -selection clipboard"), "clip");
    ASSERT_TRUE(shows(">> 1 + 2\n== 3\n>> ")) << text();
    // Two middle clicks on one spot soon after each other paste twice, as two far apart do.
    ASSERT_TRUE(select_elsewhere("3"));
    sh("xdotool mousemove --window " + std::to_string(w) + " 200 300 click --repeat 2 --delay 100 2");
    sh("xdotool key Return");
    ASSERT_TRUE(shows(">> 33\n== 33\n>> ")) << text();
    ASSERT_NO_FATAL_FAILURE(close_console(w));
}

// Closing the console window while a line runs stops the line and ends the program as any close does: status
// 0, the history written with that line in it. The line either keeps the console too busy to read its events,
// or reads them as it waits (where the close reaches the window itself); the close comes from the window
// manager or from the menu's File, Quit.
TEST_F(ConsoleWindowTest, ClosingTheConsoleWhileALoopRunsEndsTheProgram) {
    struct Case {
        const char* loop;
        bool by_menu;
    };
    for (const Case& c : {Case{"forever [n: 1]", false}, Case{"forever [wait 0.02]", false},
                          Case{"forever [wait 0.02]", true}}) {
        SCOPED_TRACE(std::string(c.loop) + (c.by_menu ? " (menu)" : ""));
        std::filesystem::remove_all(dir_ + "/home/.cache");
        ::Window w = 0;
        ASSERT_NO_FATAL_FAILURE(open_console(&w));
        // The loop tells it has begun through a file (the console's text is read with Ctrl-C, which would stop it).
        std::string began = dir_ + "/began";
        std::filesystem::remove(began);
        enter("write %" + began + " {} " + c.loop);
        ASSERT_TRUE(until([&] { return access(began.c_str(), F_OK) == 0; }, 60000)) << output();
        if (c.by_menu) {
            // Alt alone, Down opens File, Up goes round to its last item, Quit.
            for (const char* key : {"alt", "Down", "Up", "Return"}) sh(std::string("xdotool key ") + key);
        } else {
            close_window(w);
        }
        ASSERT_TRUE(zol_->wait_end(60000)) << output();
        EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << zol_->status << output();
        EXPECT_NE(zol::test::read_whole(cfg_path()).find(c.loop), std::string::npos);
    }
}

// The display lost while a line runs stops the line and ends the program as a loss does when the console is
// idle: the message and status 254, within a few seconds, whether the line calls on the display or not.
TEST_F(ConsoleWindowTest, LosingTheDisplayWhileALineRunsEndsTheProgramWith254) {
    for (const char* loop : {"forever [n: 1]", "forever [print n: 1]"}) {
        SCOPED_TRACE(loop);
        if (server_.pid <= 0) {
            std::string why;
            ASSERT_TRUE(launch_xvfb(&server_.pid, &display_, &why, {"-screen", "0", "1280x800x24"})) << why;
            ASSERT_NE(d_ = XOpenDisplay(display_.c_str()), nullptr);
        }
        // The console's text is not read through the clipboard here: a clipboard connection of the
        // program's own would notice the loss by itself.
        start();
        ::Window w = 0;
        ASSERT_TRUE(until([&] { return (w = find_window()) != 0; })) << output();
        // Keys typed before the window has the keyboard are lost (a slow start, as under collector stress).
        ASSERT_TRUE(until([&] { return focused() == w; }, 60000)) << output();
        std::string began = dir_ + "/began";
        std::filesystem::remove(began);
        enter("write %" + began + " {} " + loop);
        ASSERT_TRUE(until([&] { return access(began.c_str(), F_OK) == 0; }, 60000)) << output();
        // This test's connection goes with the server, unread: Xlib would end the test on it.
        int fd = ConnectionNumber(d_);
        d_ = nullptr;
        kill(server_.pid, SIGTERM);  // as a session ends
        ASSERT_TRUE(server_.wait_end());
        close(fd);
        auto lost = Clock::now();
        ASSERT_TRUE(zol_->wait_end()) << "still running after the display went";
        EXPECT_LT(Clock::now() - lost, std::chrono::seconds(5));
        EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 254) << zol_->status << output();
        EXPECT_NE(output().find("connection to the X display was lost"), std::string::npos) << output();
    }
}

// Without a window manager nobody hands the keyboard on: a window closing leaves the focus on the root
// window. The next window the program opens takes it as soon as it is shown, though nothing more comes from
// the display to wake the program: the terminal console here (no window of its own) opens one window after
// another, each closed as its key is let go, the last event the display sends before the next is shown.
TEST_F(ConsoleWindowTest, EachWindowOpenedAfterAnotherClosedTakesTheKeyboard) {
    const char* titles[] = {"first", "second", "third"};
    input_ = dir_ + "/in.zol";
    {
        std::ofstream in(input_);
        for (const char* title : titles) in << "view [title \"" << title << "\" field focus on-key-up [unview]]\n";
        in << "write-stdout {closed^/}\n";
    }
    start("--cli");
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        ::Window w = 0;
        ASSERT_TRUE(until([&] { return (w = find_top_level(d_, title)) != 0; })) << output();
        ASSERT_TRUE(until([&] { return focused() == w; })) << focused();
        sh("xdotool key x");
        ASSERT_TRUE(until([&] { return find_top_level(d_, title) == 0; })) << output();
    }
    ASSERT_TRUE(zol_->wait_end()) << output();
    EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << output();
    EXPECT_NE(output().find("closed\n"), std::string::npos) << output();
}

}  // namespace
