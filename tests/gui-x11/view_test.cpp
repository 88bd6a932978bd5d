// Scripts that view faces, run as the program on the Xvfb of this folder's tests, watched from another
// connection: the window appears with its size and title, its faces show (xwd and convert take the
// screenshot), a child moves with its window, a layered face composes over its parent, clicks and keys reach
// the actors, the face's image is what the screen shows, and the window manager's close ends view and the
// script with status 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/gui/harness.h"
// Last: Xlib's macros must reach no other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tests/gui-x11/xvfb.h"

namespace {

using namespace zol::test::x;
using zol::test::read_whole;

// The program running a script, its output in a file; killed if the test leaves it running.
struct Program : Child {
    Program(const std::string& script, const std::string& out, const std::string& dir) {
        start({ZOL_EXE, script}, out, [&] {
            unsetenv("ZOL_HEADLESS");
            setenv("ZOL_TEST_DIR_OUT", dir.c_str(), 1);
        });
    }
};

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        if (!display || !*display || !(d_ = XOpenDisplay(display))) GTEST_SKIP() << "no X server for the view tests";
        ASSERT_FALSE(dir_.path.empty());
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    std::string write_script(const std::string& name, const std::string& text) {
        std::string path = dir_.path + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    ::Window find_window(const std::string& title) { return find_top_level(d_, title); }

    uint32_t pixel_at(int x, int y) {
        XImage* image = XGetImage(d_, DefaultRootWindow(d_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        uint32_t v = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return v;
    }

    void close_window(::Window w) { zol::test::x::close_window(d_, w); }

    Display* d_ = nullptr;
    TempDir dir_{"zol-view"};
};

bool near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    }
    return true;
}

TEST_F(ViewTest, TheTryItScriptShowsItsBoxAndCircleAndEndsWhenClosed) {
    std::string out = dir_.path + "/out.txt";
    Program zol(std::string(ZOL_SOURCE_DIR) + "/docs/try-it.zol", out, dir_.path);
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window("Zol: untitled")) != 0; })) << read_whole(out);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d_, w, &a));
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 200);
    int x, y;
    ::Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    // The box is red inside, blue where the circle's pen runs (its right edge: 50+20, 25 in the box).
    ASSERT_TRUE(until([&] { return pixel_at(x + 15, y + 15) == 0xFF0000; })) << std::hex << pixel_at(x + 15, y + 15);
    // The screenshot as a person would take it.
    std::string png = dir_.path + "/screen.png";
    std::string command = "xwd -silent -root -display " + std::string(getenv("DISPLAY")) + " | convert xwd:- " + png;
    ASSERT_EQ(system(command.c_str()), 0);
    // A pixel of the screenshot by its place in the window (an image counts from 1).
    auto at = [&](int px, int py) { return "i/(" + std::to_string(x + px + 1) + "x" + std::to_string(y + py + 1) + ")"; };
    // Red inside the box; where the circle's pen runs (its left and right edges, 30 and 70 across the box,
    // 25 down), more blue than red; outside the box, neither.
    std::string probe = "i: load %" + png + " reduce [" + at(15, 15) + " (c: " + at(40, 35) + " c/3 > c/1) (c: " +
                        at(79, 35) + " c/3 > c/1) " + at(200, 100) + " = 255.0.0.0]";
    EXPECT_EQ(zol::test::zol(probe), "[255.0.0.0 true true false]");
    close_window(w);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_TRUE(WIFEXITED(zol.status));
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
    EXPECT_EQ(find_window("Zol: untitled"), 0u);
}

// The display's resources give 120 DPI while it lives, so that a value taken at the default 96 shows.
struct ResourcesAt120Dpi {
    Display* d;
    Atom resources = XInternAtom(d, "RESOURCE_MANAGER", False);
    explicit ResourcesAt120Dpi(Display* display) : d(display) {
        std::string text = "Xft.dpi:\t120\n";
        XChangeProperty(d, DefaultRootWindow(d), resources, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        XSync(d, False);
    }
    ~ResourcesAt120Dpi() {
        XDeleteProperty(d, DefaultRootWindow(d), resources);
        XSync(d, False);
    }
};

// On a display, a script finds the toolkit from its first line as it is once a window has opened: the
// screens, the DPI (the display's Xft.dpi), the default font and what they size.
TEST_F(ViewTest, TheToolkitIsTheSameBeforeTheFirstWindowAsAfterIt) {
    ResourcesAt120Dpi dpi{d_};
    std::string script = write_script("before.zol", R"(Zol []
state: func [] [
    reduce [
        "screens" either block? system/view/screens [
            collect [foreach s system/view/screens [keep reduce [s/offset s/size s/data]]]
        ] [system/view/screens]
        "dpi" system/view/metrics/dpi
        "fonts" system/view/fonts/system system/view/fonts/size font-fixed
        "scroller" select system/view/metrics/misc 'scroller
        "button" get in make-face/spec 'button [40x20 "OK"] 'size
        "closed" attempt [system/view/platform/all-windows-closed?]
    ]
]
before: state
print mold before
view/no-wait layout [title "before and after" text "x"]
after: state
change next find after "closed" true ; (the window is open now)
print mold after
print ["same:" before = after]
unview
)");
    std::string out = dir_.path + "/out.txt";
    Program zol(script, out, dir_.path);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    std::string printed = read_whole(out);
    EXPECT_NE(printed.find("same: true"), std::string::npos) << printed;
    EXPECT_NE(printed.find("\"dpi\" 120"), std::string::npos) << printed;
}

// Whatever a script reads of the toolkit first, it is what it reads once a window has opened: the set-up
// from the display runs on the first read of any of them, each case in a process of its own.
TEST_F(ViewTest, TheFirstReadOfAnyToolkitValueGivesWhatAWindowWouldSee) {
    ResourcesAt120Dpi dpi{d_};
    struct Case {
        const char* name;
        const char* first_read;
    } cases[] = {
        {"screens", "either block? s: system/view/screens [collect [foreach s s [keep reduce [s/offset s/size s/data]]]] [s]"},
        {"dpi", "system/view/metrics/dpi"},
        {"fonts", "reduce [system/view/fonts/system system/view/fonts/size]"},
        {"colours", "reduce [select system/view/metrics/colors 'panel select system/view/metrics/misc 'scroller]"},
        {"version", "system/view/platform/version"},
        {"size-text", "size-text make face! [type: 'text text: \"Hello, world\"]"},
        {"make-face", "get in make-face/spec 'field [\"some text\"] 'size"},
        {"layout", "get in layout [button \"OK\" text \"some text\"] 'size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = write_script(std::string(c.name) + ".zol", "Zol []\nread-it: func [] [" +
                                                                           std::string(c.first_read) + R"(]
before: read-it
view/no-wait layout [title "first read" text "x"]
after: read-it
unview
print mold before
print ["same:" before = after]
)");
        std::string out = dir_.path + "/" + c.name + ".txt";
        Program zol(script, out, dir_.path);
        ASSERT_TRUE(zol.wait_end()) << read_whole(out);
        std::string printed = read_whole(out);
        EXPECT_NE(printed.find("same: true"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("none"), std::string::npos) << printed;
    }
}

// A script that never looks at the toolkit opens no connection to the display and maps none of the X
// libraries, whatever else it does.
TEST_F(ViewTest, AScriptThatNeverReadsTheToolkitMapsNoXLibrary) {
    std::string script = write_script("untouched.zol", R"(Zol []
o: make object! [a: 1 b: "two"]
f: func [x] [x * 2]
wait 0.01
print [f 21 mold o system/options/script]
print ["X library mapped:" to logic! find to string! read %/proc/self/maps "libX11"]
)");
    std::string out = dir_.path + "/out.txt";
    Program zol(script, out, dir_.path);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
    std::string printed = read_whole(out);
    EXPECT_NE(printed.find("\nX library mapped: false\n"), std::string::npos) << printed;
}

// A program started with its standard output closed: the display's connection must not take the free
// descriptor 1, where every print would go into the X stream (the server then drops the client, or it
// waits for ever for a reply). A print fails as on any closed output, and the windows work on.
TEST_F(ViewTest, PrintsWithTheStandardOutputClosedStayOutOfTheDisplaysConnection) {
    std::string script = write_script("closed-out.zol", R"(Zol []
view/no-wait [title "closed output" button "b"]
e: try [print "printed nowhere" 'printed]
write %after.txt rejoin [either error? e [e/id] [e] " " length? system/view/screens/1/pane]
unview/all
write %done.txt "done"
)");
    std::string out = dir_.path + "/out.txt";
    Child closed;
    closed.start({ZOL_EXE, script}, out, [&] {
        unsetenv("ZOL_HEADLESS");
        close(1);
    });
    ASSERT_TRUE(closed.wait_end(30000)) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(closed.status), 0) << read_whole(out);
    EXPECT_EQ(read_whole(dir_.path + "/after.txt"), "cannot-write 1") << read_whole(out);
    EXPECT_EQ(read_whole(dir_.path + "/done.txt"), "done");
}

// Another client destroying the window (xdotool's windowclose) closes it as the window manager's close does:
// view returns and the script goes on, with no X error ending it and no window made in its place.
TEST_F(ViewTest, AWindowDestroyedByAnotherClientEndsItsView) {
    std::string out = dir_.path + "/out.txt";
    std::string script = write_script("destroyed.zol", R"(Zol []
view layout [title "destroyed" button "x"]
print "after view"
)");
    Program zol(script, out, dir_.path);
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window("destroyed")) != 0; })) << read_whole(out);
    XDestroyWindow(d_, w);
    XSync(d_, False);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_TRUE(WIFEXITED(zol.status));
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
    // (a request sent before the news came may fail, and is logged: the output holds nothing else)
    std::string text = read_whole(out);
    EXPECT_TRUE(text.ends_with("after view\n")) << text;
    EXPECT_EQ(text.find("***"), std::string::npos) << text;
    EXPECT_EQ(find_window("destroyed"), 0u);
}

TEST_F(ViewTest, ChildrenMoveWithTheirWindowLayeredFacesComposeAndInputReachesTheActors) {
    std::string script = write_script("faces.zol", R"(Zol []
dir: to file! append get-env "ZOL_TEST_DIR_OUT" "/"
win: make face! [
    type: 'window text: "faces test" offset: 100x100 size: 300x200 color: 255.255.255
    pane: reduce [
        make face! [
            type: 'base offset: 10x10 size: 100x50 color: 255.0.0
            actors: make object! [on-down: func [f e] [print ["base down" e/offset] none]]
        ]
        make face! [type: 'base offset: 150x20 size: 100x100 color: 0.0.255.128]
    ]
    actors: make object! [
        on-down: func [f e] [print ["window down" e/face/type] none]
        on-key: func [f e] [print ["key" mold e/key] none]
        on-close: func [f e] [save dir/face.png to image! f print "closing" none]
    ]
]
view win
print "view ended"
)");
    std::string out = dir_.path + "/out.txt";
    Program zol(script, out, dir_.path);
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window("faces test")) != 0; })) << read_whole(out);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d_, w, &a));
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 200);
    ASSERT_TRUE(until([&] { return pixel_at(115, 115) == 0xFF0000; })) << std::hex << pixel_at(115, 115);
    // Half-transparent blue over the window's white.
    EXPECT_TRUE(near(pixel_at(260, 130), 0x7F7FFF, 4)) << std::hex << pixel_at(260, 130);
    EXPECT_EQ(pixel_at(105, 105), 0xFFFFFFu);
    // Moved from outside, the window takes its faces along.
    XMoveWindow(d_, w, 200, 150);
    XSync(d_, False);
    EXPECT_TRUE(until([&] { return pixel_at(215, 165) == 0xFF0000; })) << std::hex << pixel_at(215, 165);
    EXPECT_TRUE(until([&] { return pixel_at(115, 115) != 0xFF0000; }));
    EXPECT_TRUE(near(pixel_at(360, 180), 0x7F7FFF, 4)) << std::hex << pixel_at(360, 180);
    // A click on the base face reaches its actor, then its window's; a key reaches the window's.
    XTestFakeMotionEvent(d_, 0, 220, 170, CurrentTime);
    XTestFakeButtonEvent(d_, 1, True, CurrentTime);
    XTestFakeButtonEvent(d_, 1, False, CurrentTime);
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_z), True, CurrentTime);
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, XK_z), False, CurrentTime);
    XSync(d_, False);
    EXPECT_TRUE(until([&] { return read_whole(out).find("key #\"z\"") != std::string::npos; })) << read_whole(out);
    uint32_t seen[3] = {pixel_at(215, 165), pixel_at(360, 180), pixel_at(205, 155)};
    close_window(w);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0);
    EXPECT_EQ(read_whole(out), "base down (10, 10)\nwindow down base\nkey #\"z\"\nclosing\nview ended\n");
    // The face's image is what the screen showed.
    std::string probe = "i: load %" + dir_.path + "/face.png reduce [i/size i/(15x15) i/(160x30) i/(5x5)]";
    auto hex = [](uint32_t v) {
        return std::to_string(v >> 16 & 0xFF) + "." + std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF) + ".0";
    };
    EXPECT_EQ(zol::test::zol(probe), "[300x200 " + hex(seen[0]) + " " + hex(seen[1]) + " " + hex(seen[2]) + "]");
}

// A script that views a window without waiting for it, then waits a long while, keeps it painted and hears
// it all the while: wait handles the window's messages as they come (the close among them), not once at its
// end. The program still waits when the test ends, and is stopped then.
TEST_F(ViewTest, AWindowIsPaintedAndHeardWhileItsScriptWaits) {
    std::string out = dir_.path + "/out.txt";
    std::string script = write_script("wait.zol", R"(Zol []
w: layout [title "waiting" size 200x100 backdrop 255.0.0]
w/actors: make object! [on-close: func [f e] [print "closed" none]]
view/no-wait w
print "shown"
wait 600
)");
    Program zol(script, out, dir_.path);
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window("waiting")) != 0; })) << read_whole(out);
    int x, y;
    ::Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    EXPECT_TRUE(until([&] { return pixel_at(x + 100, y + 50) == 0xFF0000; })) << std::hex << pixel_at(x + 100, y + 50);
    close_window(w);
    EXPECT_TRUE(until([&] { return read_whole(out) == "shown\nclosed\n"; })) << read_whole(out);
}

// A field of a long text lays out a window hundreds of thousands of pixels wide: it opens held to the
// screen, on it, with the field's text showing (a window wider than 16-bit places allow, centred, once lay
// wholly left of the screen).
// A window resized by another client whose resize actor gives it another size takes that size on the display
// at once, while the script waits for nothing else: the change the actor made as the resize was heard was
// kept by the program alone until some other event came.
TEST_F(ViewTest, AWindowResizedFromOutsideTakesTheSizeItsResizeActorGives) {
    std::string out = dir_.path + "/out.txt";
    std::string script = write_script("held.zol", R"(Zol []
view/flags/options [
    title "held" on-resize [if face/size/x < 200 [face/size: as-pair 200 face/size/y] print ["resized" face/size]]
    button "x"
] 'resize [offset: 20x20 size: 300x100]
)");
    Program zol(script, out, dir_.path);
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window("held")) != 0; })) << read_whole(out);
    XResizeWindow(d_, w, 100, 100);
    XSync(d_, False);
    ASSERT_TRUE(until([&] { return read_whole(out).find("resized 200x100") != std::string::npos; })) << read_whole(out);
    XWindowAttributes a{};
    EXPECT_TRUE(until([&] { return XGetWindowAttributes(d_, w, &a) && a.width == 200 && a.height == 100; }))
        << a.width << "x" << a.height;
    close_window(w);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
}

TEST_F(ViewTest, AWindowLaidOutWiderThanTheScreenOpensOnIt) {
    std::string out = dir_.path + "/out.txt";
    std::string script = write_script("wide.zol", R"(Zol []
long: append/dup copy "" "W" 45000
w: layout [title "wide" backdrop 255.0.0 field long]
view w
)");
    Program zol(script, out, dir_.path);
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window("wide")) != 0; })) << read_whole(out);
    XWindowAttributes a, root;
    ASSERT_TRUE(XGetWindowAttributes(d_, w, &a));
    ASSERT_TRUE(XGetWindowAttributes(d_, DefaultRootWindow(d_), &root));
    int x, y;
    ::Window child;
    XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
    EXPECT_EQ(a.width, root.width);
    EXPECT_EQ(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(y + a.height, root.height);
    // The backdrop at the window's left edge, the field's white inside it, both on the screen.
    EXPECT_TRUE(until([&] { return pixel_at(x + 2, y + 2) == 0xFF0000; })) << std::hex << pixel_at(x + 2, y + 2);
    // The field's white above its letters at the screen's right edge (the field begins 10 pixels in and down).
    EXPECT_EQ(pixel_at(x + root.width - 2, y + 12), 0xFFFFFFu) << std::hex << pixel_at(x + root.width - 2, y + 12);
    close_window(w);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
}

// On a display, what a script sees of the toolkit before its first window is what it sees after it (the
// font words, the metrics, whether all windows are closed, a face made to a size), and until it looks no
// connection to the display is made: the X library is not loaded at start-up. (Looking at system/view, or
// sizing a face's text, sets the toolkit up from the display.)
TEST_F(ViewTest, TheToolkitsStateIsTheSameBeforeTheFirstWindowAsAfterItWithNoConnectionMadeToSeeIt) {
    std::string out = dir_.path + "/out.txt";
    std::string script = write_script("state.zol", R"(Zol []
x11?: func [] [to logic! find to string! read %/proc/self/maps "libX11.so"]
at-start: x11?
state: func [] [reduce [
    font-fixed font-sans-serif font-serif system/view/fonts/fixed
    metrics?/total make face! [type: 'button] 'paddings 'x select system/view/metrics/margins 'button
    system/view/platform/all-windows-closed? (f: make-face/spec 'button [40x20 "OK"] f/size)
]]
before: state
print mold reduce [at-start before]
w: view/no-wait [button "x"] unview/only w
print mold reduce [x11? before = state]
)");
    Program zol(script, out, dir_.path);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
    EXPECT_EQ(read_whole(out),
              "[false [\"Monospace\" \"DejaVu Sans\" \"Times New Roman\" \"Monospace\" 16 [1x1 1x1] true 42x22]]\n"
              "[true true]\n");
}

// On X the text selected in a field is the primary selection, and a middle click pastes the primary
// selection where it is; the clipboard stays as it was through both.
TEST_F(ViewTest, AMiddleClickPastesThePrimarySelectionIntoAFieldAndASelectionThereIsOffered) {
    if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0) {
        GTEST_SKIP() << "xdotool or xclip is missing";
    }
    auto sh = [](const std::string& command) {
        std::string text;
        if (FILE* f = popen((command + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            pclose(f);
        }
        return text;
    };
    // (xclip stays to serve the selection: its output must not hold the pipe open)
    sh("sh -c \"printf 'XY' | xclip -selection primary >/dev/null\"");
    sh("sh -c \"printf 'clip' | xclip -selection clipboard >/dev/null\"");
    ASSERT_TRUE(until([&] { return sh("timeout 5 xclip -o -selection primary") == "XY"; }));
    std::string out = dir_.path + "/out.txt";
    std::string script = write_script("primary.zol", R"(Zol []
view [title "primary" f: field 200 "ab"]
print mold f/text
)");
    Program zol(script, out, dir_.path);
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window("primary")) != 0; })) << read_whole(out);
    std::string id = std::to_string(w);
    // Past the end of the field's text (the field is 10 pixels in and down).
    sh("xdotool mousemove --window " + id + " 150 20 click 2");
    // A double click on the word selects it, which offers it.
    sh("xdotool mousemove --window " + id + " 20 20 click --repeat 2 --delay 80 1");
    EXPECT_TRUE(until([&] { return sh("timeout 5 xclip -o -selection primary") == "abXY"; }))
        << sh("timeout 5 xclip -o -selection primary");
    EXPECT_EQ(sh("timeout 5 xclip -o -selection clipboard"), "clip");
    close_window(w);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_EQ(read_whole(out), "\"abXY\"\n");
}

}  // namespace
