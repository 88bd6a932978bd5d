// The terminal console with windows open: a tmux of the test's own runs `zol --cli` on this folder's Xvfb,
// and windows viewed with /no-wait by an earlier line stay alive while the console waits for the next one:
// they are painted (again, once uncovered), their timers tick, clicks reach their handlers, and what a
// handler prints or raises goes above the line being typed, which is kept. Ctrl-C stops a handler that
// loops and, at the prompt, drops the line; Ctrl-D ends the console.
#include <fstream>
#include <string>
#include <vector>

#include "tests/tmux.h"
// Last: Xlib's macros must reach no other header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include "tests/gui-x11/xvfb.h"

namespace {

using namespace zol::test::x;

// Faces side by side, 100x100 each: red counts its clicks, green fails, blue loops until halted; a small one
// ticks ten times a second and says so at its fifth tick; yellow asks for a line, cyan for a hidden one,
// magenta for a line at its level of nested asks (clicked again while it asks).
const char kAlive[] = R"(Zol []
clicks: 0 ticks: 0 depth: 0
view/no-wait/tight/options layout [
    across
    box 100x100 255.0.0 on-down [clicks: clicks + 1 print ["clicks" clicks]]
    box 100x100 0.255.0 on-down [print "failing" 1 / 0]
    box 100x100 0.0.255 on-down [print "looping" forever [clicks: clicks]]
    box 10x100 255.255.255 rate 10 on-time [ticks: ticks + 1 if ticks = 5 [print "ticked 5"]]
    box 100x100 255.255.0 on-down [answer: ask "name? " print ["got" answer]]
    box 100x100 0.255.255 on-down [answer: ask/hide "pass? " print ["got" answer]]
    box 100x100 255.0.255 on-down [depth: depth + 1 answer: ask rejoin ["level " depth "? "] depth: depth - 1 print ["got" answer]]
] [text: "alive" offset: 100x100]
)";

class TerminalConsoleWindows : public zol::test::Terminal {
protected:
    void SetUp() override {
        Terminal::SetUp();
        if (IsSkipped()) return;
        const char* display = getenv("DISPLAY");
        if (!display || !*display || !(d_ = XOpenDisplay(display))) GTEST_SKIP() << "no X server";
        display_ = display;
        script_ = (dir_ / "alive.zol").string();
        std::ofstream(script_) << kAlive;
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
        Terminal::TearDown();
    }

    // The console on the display, the window viewed by a line, the window found and painted.
    void open_window() {
        std::string command = "env -u ZOL_HEADLESS DISPLAY=" + display_ + " " + zol::test::shell_quoted(ZOL_EXE) +
                              " --cli; echo EXIT=$?; sleep 600";
        for (int attempt = 0; attempt < 3; attempt++) {
            tmux("kill-server");
            tmux("new-session -d -s " + server_ + " -x 80 -y 25 -e XDG_CACHE_HOME=" + dir_.string() +
                 " -e TERM=xterm-256color " + zol::test::shell_quoted(command));
            if (tmux("has-session -t " + server_).empty()) break;
        }
        ASSERT_TRUE(shows(">>")) << screen();
        type("do %" + script_);
        keys("Enter");
        ASSERT_TRUE(until([&] { return (window_ = find_top_level(d_, "alive")) != 0; })) << screen();
        ::Window child;
        XTranslateCoordinates(d_, window_, DefaultRootWindow(d_), 0, 0, &x_, &y_, &child);
        ASSERT_TRUE(until([&] { return pixel(50, 50) == 0xFF0000; })) << std::hex << pixel(50, 50) << "\n" << screen();
    }

    // The pixel at a place in the window, as the screen shows it.
    uint32_t pixel(int x, int y) {
        XImage* image = XGetImage(d_, DefaultRootWindow(d_), x_ + x, y_ + y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        uint32_t v = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return v;
    }

    void click(int x, int y) {
        XTestFakeMotionEvent(d_, 0, x_ + x, y_ + y, CurrentTime);
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }

    // Whether the screen comes to hold the text (the given number of times), with no line typed meanwhile.
    bool shows(const std::string& text, int times = 1) {
        return until([&] {
            std::string s = screen();
            int found = 0;
            for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) found++;
            return found >= times;
        });
    }
    bool last_line_is(const std::string& text) {
        return until([&] { return last_line() == text; });
    }

    Display* d_ = nullptr;
    std::string display_, script_;
    ::Window window_ = 0;
    int x_ = 0, y_ = 0;
};

TEST_F(TerminalConsoleWindows, AWindowIsPaintedTicksAndAnswersClicksWhileALineIsTyped) {
    open_window();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(shows("ticked 5")) << screen();
    type("print 4");
    ASSERT_TRUE(last_line_is(">> print 4")) << screen();
    // Each click's handler runs at once: its output, or its error, goes above the line being typed, which
    // stays as it was.
    struct Click {
        int x;
        std::string shown;
        int times;
    };
    const Click clicks[] = {
        {50, "clicks 1", 1},
        {50, "clicks 2", 1},
        {150, "*** Math Error: attempt to divide by zero", 1},
        {50, "clicks 3", 1},
    };
    for (const Click& c : clicks) {
        click(c.x, 50);
        EXPECT_TRUE(shows(c.shown, c.times)) << c.shown << "\n" << screen();
        EXPECT_TRUE(last_line_is(">> print 4")) << c.shown << "\n" << screen();
    }
    // Covered by another window and uncovered, it is painted again.
    XSetWindowAttributes black{};
    black.background_pixel = BlackPixel(d_, DefaultScreen(d_));
    black.override_redirect = True;
    ::Window cover = XCreateWindow(d_, DefaultRootWindow(d_), x_, y_, 300, 100, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWOverrideRedirect, &black);
    XMapRaised(d_, cover);
    XSync(d_, False);
    EXPECT_TRUE(until([&] { return pixel(50, 50) == 0; })) << std::hex << pixel(50, 50);
    XDestroyWindow(d_, cover);
    XSync(d_, False);
    EXPECT_TRUE(until([&] { return pixel(50, 50) == 0xFF0000 && pixel(150, 50) == 0x00FF00; }))
        << std::hex << pixel(50, 50) << " " << pixel(150, 50);
    // The line typed before it all is whole.
    type("2");
    keys("Enter");
    EXPECT_TRUE(shows("\n42\n")) << screen();
}

TEST_F(TerminalConsoleWindows, AHandlersAskReadsALineAsThePromptDoesAndTheLineTypedComesBack) {
    // The question takes the place of the line being typed; an answer is echoed and edited as a line at the
    // prompt is (a hidden one is not echoed); then the line typed is drawn again below, whole, and goes on
    // being edited. Each in a console of its own: the click's press stays the face's while it asks.
    struct Ask {
        int x;
        std::string question;
        std::vector<std::string> keys;  // typed as text, or tmux key names after "key:"
        std::string shown;              // the last line once they are typed
        std::string answer;
    };
    const Ask asks[] = {
        {410, "name?", {"bobx", "key:BSpace", "key:Left", "X"}, "name? boXb", "got boXb"},
        {520, "pass?", {"sec"}, "pass?", "got sec"},
    };
    for (const Ask& a : asks) {
        open_window();
        if (HasFatalFailure()) return;
        type("print 9");
        ASSERT_TRUE(last_line_is(">> print 9")) << screen();
        click(a.x, 50);
        ASSERT_TRUE(last_line_is(a.question)) << a.question << "\n" << screen();
        for (const std::string& k : a.keys) {
            if (k.rfind("key:", 0) == 0) {
                keys(k.substr(4));
            } else {
                type(k);
            }
        }
        EXPECT_TRUE(last_line_is(a.shown)) << a.question << "\n" << screen();
        keys("Enter");
        EXPECT_TRUE(shows("\n" + a.shown + "\n" + a.answer + "\n")) << a.question << "\n" << screen();
        EXPECT_TRUE(last_line_is(">> print 9")) << a.question << "\n" << screen();
        type("1");
        keys("Enter");
        EXPECT_TRUE(shows("\n91\n")) << a.question << "\n" << screen();
        EXPECT_TRUE(last_line_is(">>")) << a.question << "\n" << screen();
    }
}

TEST_F(TerminalConsoleWindows, AsksNestedDeeperAreEditedAsThePromptIsAndBeyondTheEditorsStillEchoed) {
    // A handler asking while the ask of another handler waits, which waits while the prompt does, gets an
    // editor of its own as the first did, and so on down to the prompt and seven asks; an ask nested deeper
    // still is read by the terminal in the user's own mode: echoed, erased, never silent. Each answer goes in
    // turn, and each line waiting comes back as it was.
    struct Nest {
        int levels;
        std::vector<std::string> keys;  // typed as text, or tmux key names after "key:"
        std::string shown;              // the last line once they are typed
    };
    const Nest nests[] = {
        {2, {"abx", "key:BSpace", "key:Left", "Y"}, "level 2? aYb"},
        {8, {"hix", "key:BSpace"}, "level 8? hi"},
    };
    for (const Nest& n : nests) {
        open_window();
        if (HasFatalFailure()) return;
        type("print 9");
        ASSERT_TRUE(last_line_is(">> print 9")) << screen();
        for (int level = 1; level <= n.levels; level++) {
            click(620, 50);
            ASSERT_TRUE(last_line_is("level " + std::to_string(level) + "?")) << level << "\n" << screen();
        }
        for (const std::string& k : n.keys) {
            if (k.rfind("key:", 0) == 0) {
                keys(k.substr(4));
            } else {
                type(k);
            }
        }
        EXPECT_TRUE(last_line_is(n.shown)) << n.levels << "\n" << screen();
        keys("Enter");
        EXPECT_TRUE(shows("\n" + n.shown + "\n" + "got " + n.shown.substr(n.shown.find("? ") + 2) + "\n")) << screen();
        for (int level = n.levels - 1; level >= 1; level--) {
            std::string question = "level " + std::to_string(level) + "?";
            ASSERT_TRUE(last_line_is(question)) << level << "\n" << screen();
            type("a" + std::to_string(level));
            EXPECT_TRUE(last_line_is(question + " a" + std::to_string(level))) << level << "\n" << screen();
            keys("Enter");
            EXPECT_TRUE(shows("\ngot a" + std::to_string(level) + "\n")) << level << "\n" << screen();
        }
        EXPECT_TRUE(last_line_is(">> print 9")) << screen();
        type("1");
        keys("Enter");
        EXPECT_TRUE(shows("\n91\n")) << screen();
    }
}

TEST_F(TerminalConsoleWindows, CtrlCStopsALoopingHandlerOrDropsTheLineAndCtrlDEndsTheConsole) {
    open_window();
    if (HasFatalFailure()) return;
    type("print 5");
    ASSERT_TRUE(last_line_is(">> print 5")) << screen();
    click(250, 50);
    ASSERT_TRUE(shows("looping")) << screen();
    keys("C-c");
    // The handler halts; the line typed stays and runs.
    EXPECT_TRUE(shows("(halted)")) << screen();
    EXPECT_TRUE(last_line_is(">> print 5")) << screen();
    keys("Enter");
    EXPECT_TRUE(shows("\n5\n")) << screen();
    ASSERT_TRUE(last_line_is(">>")) << screen();
    // At the prompt, the key drops the line typed, as it does with no window open; the window still answers.
    type("print 6");
    ASSERT_TRUE(last_line_is(">> print 6")) << screen();
    keys("C-c");
    EXPECT_TRUE(last_line_is(">>")) << screen();
    click(50, 50);
    EXPECT_TRUE(shows("clicks 1")) << screen();
    EXPECT_EQ(screen().find("\n6\n"), std::string::npos) << screen();
    // Ctrl-D on the empty line ends the console, its window with it.
    keys("C-d");
    EXPECT_TRUE(shows("EXIT=0")) << screen();
    EXPECT_TRUE(until([&] { return find_top_level(d_, "alive") == 0; }));
}

}  // namespace
