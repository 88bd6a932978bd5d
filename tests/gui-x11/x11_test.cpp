// The X presenter and clipboard on a real server: an Xvfb of our own (on a free display, no TCP), driven
// from a second connection as another client would: XGetImage reads what a window shows, XTest types and
// clicks, and a selection owner and requestor written here trade data with the clipboard (INCR both ways).
// Without Xvfb every test skips, saying why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gui/backend/loop.h"
#include "gui/backend/widgets/window.h"
#include "platform/graphics/canvas.h"
#include "platform/interrupt.h"
#include "platform/window/window.h"
#include "tests/gui/harness.h"
#include "tests/support.h"
// Last: Xlib's macros (None, Bool, Status...) must reach no other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tests/gui-x11/xvfb.h"

namespace zol::test {
// The harness readies each case table through this; this binary runs none.
void (*g_before_table)() = nullptr;
}  // namespace zol::test

namespace zol::window {
namespace {

using Clock = std::chrono::steady_clock;

// --- the server

std::string g_skip;  // why the tests skip, empty when the server runs

std::string g_display;

using test::x::launch_xvfb;

class Server : public ::testing::Environment {
public:
    void SetUp() override {
        pid_t server;
        // A run of some of these tests by another test, on that test's server.
        if (const char* given = getenv("ZOL_TEST_X_DISPLAY")) {
            g_display = given;
        } else if (!launch_xvfb(&server, &g_display, &g_skip)) {
            return;
        }
        setenv("DISPLAY", g_display.c_str(), 1);
        unsetenv("ZOL_HEADLESS");
        // Held until the process ends, so that the server does not end between tests when no other
        // connection is open.
        if (!XOpenDisplay(g_display.c_str())) g_skip = "no connection to Xvfb on " + g_display;
    }
    // The server is not killed here: the presenter's and the clipboard's connections stay open until the
    // process ends, and a connection that breaks under Xlib ends the process. It ends itself (-terminate)
    // once they close.
};

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new Server);

#define SKIP_WITHOUT_SERVER()                        \
    do {                                             \
        if (!g_skip.empty()) GTEST_SKIP() << g_skip; \
    } while (0)

// --- the GUI side

std::vector<std::string> g_log;
// The pointer's moves the recorder heard, apart from the log: where each was.
std::vector<std::string> g_moves;

std::string hex(uintptr_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(v));
    return text;
}

// Paints red and logs keys (key code, and for characters the character), buttons and the wheel; keeps the
// pointer's moves in g_moves, and its leaving as "leave".
intptr_t red_recorder(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    switch (message) {
        case WM_PAINT: {
            PaintStruct ps;
            graphics::Canvas* c = begin_paint(h, &ps);
            c->clear(Rect{0, 0, c->width(), c->height()}, 0xFFFF0000);
            end_paint(h, &ps);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR:
            g_log.push_back(std::string(message_name(message)) + " " + hex(wp));
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            g_log.push_back(std::string(message_name(message)) + " " + std::to_string(low_word_signed(lp)) + "," +
                            std::to_string(high_word_signed(lp)));
            break;
        case WM_MOUSEMOVE:
            g_moves.push_back(std::to_string(low_word_signed(lp)) + "," + std::to_string(high_word_signed(lp)));
            track_mouse_leave(h);
            break;
        case WM_MOUSELEAVE: g_moves.push_back("leave"); break;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            g_log.push_back(std::string(message_name(message)) + " " + std::to_string(high_word_signed(intptr_t(wp))));
            break;
        case WM_CLOSE:
            g_log.push_back(message_name(message));
            return 0;
        case WM_ACTIVATE:
            g_log.push_back(std::string("WM_ACTIVATE ") + std::to_string(wp & 0xFFFF) + " " + get_window_text(h));
            break;
        default: break;
    }
    return def_window_proc(h, message, wp, lp);
}

// Runs the GUI's loop until the condition holds or the time is up: a minute unless given, as until waits,
// for an X server (or xdotool) held up by a loaded machine. With a condition that never holds, a short
// time given pumps the loop that long, for what the display says meanwhile.
bool pump_until(const std::function<bool()>& done, int ms = 60000) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        Msg m;
        while (peek_message(&m, PM_REMOVE)) {
            translate_message(m);
            dispatch_message(m);
        }
        if (done()) return true;
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

class X11Test : public test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        if (!g_skip.empty()) return;
        use_virtual_clock(false);
        static bool registered = false;
        if (!registered) {
            WindowClass c;
            c.name = "TestRedRecorder";
            c.proc = red_recorder;
            c.style = CS_DBLCLKS;
            registered = register_class(c);
        }
        other_ = XOpenDisplay(g_display.c_str());
        ASSERT_NE(other_, nullptr);
        g_log.clear();
    }
    void TearDown() override {
        if (other_) XCloseDisplay(other_);
        GuiTest::TearDown();
    }

    uint32_t pixel_at(int x, int y) {
        XImage* image = XGetImage(other_, DefaultRootWindow(other_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        uint32_t v = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return v;
    }

    // A red window at 40,50, shown with the focus.
    Hwnd open_window(const char* title = "red box") {
        Hwnd w = create_window(0, "TestRedRecorder", title, WS_CAPTION | WS_VISIBLE, 40, 50, 120, 80, 0, 0, nullptr);
        EXPECT_TRUE(pump_until([&] { return pixel_at(100, 90) == 0xFF0000; })) << std::hex << pixel_at(100, 90);
        ::Window focus;
        int revert;
        EXPECT_TRUE(pump_until([&] {
            XGetInputFocus(other_, &focus, &revert);
            // The root holds it between a window gone and this one mapped.
            return focus != None && focus != PointerRoot && focus != DefaultRootWindow(other_) &&
                   get_active_window() == w;
        }));
        return w;
    }

    void key(KeySym ks, bool press) {
        XTestFakeKeyEvent(other_, XKeysymToKeycode(other_, ks), press, CurrentTime);
    }
    void tap(std::vector<KeySym> held, KeySym ks) {
        for (KeySym h : held) key(h, true);
        key(ks, true);
        key(ks, false);
        for (auto it = held.rbegin(); it != held.rend(); ++it) key(*it, false);
        XSync(other_, False);
    }

    Display* other_ = nullptr;
};

TEST_F(X11Test, AWindowShowsItsPixelsAndItsTitle) {
    SKIP_WITHOUT_SERVER();
    EXPECT_STREQ(presenter_name(), "x11");
    open_window("red box é");
    EXPECT_EQ(pixel_at(41, 51), 0xFF0000u);
    EXPECT_NE(pixel_at(30, 40), 0xFF0000u);  // outside it
    // The title in _NET_WM_NAME, as UTF-8.
    Atom name = XInternAtom(other_, "_NET_WM_NAME", False), utf8 = XInternAtom(other_, "UTF8_STRING", False);
    ::Window root, parent, *kids = nullptr;
    unsigned int count = 0;
    XQueryTree(other_, DefaultRootWindow(other_), &root, &parent, &kids, &count);
    bool found = false;
    for (unsigned int i = 0; i < count; i++) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(other_, kids[i], name, 0, 64, False, utf8, &type, &format, &n, &after, &data) == Success &&
            data) {
            found = found || std::string(reinterpret_cast<char*>(data), n) == "red box é";
            XFree(data);
        }
    }
    if (kids) XFree(kids);
    EXPECT_TRUE(found);
}

// A combo box's list, made hidden with the combo box, comes up over its window when it drops down, though
// the window was raised since the list was made.
TEST_F(X11Test, ADroppedListShowsOverItsWindow) {
    SKIP_WITHOUT_SERVER();
    Hwnd top = open_window();
    Hwnd combo = create_window(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 5, 100, 24, top, 1, nullptr);
    ASSERT_TRUE(combo);
    for (std::string_view item : {"one", "two", "three"}) {
        send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&item));
    }
    // Another window raised over the first and the first raised again, as focus going round does.
    Hwnd other = create_window(0, "TestRedRecorder", "other", WS_CAPTION | WS_VISIBLE, 300, 50, 60, 60, 0, 0, nullptr);
    ASSERT_TRUE(pump_until([&] { return get_active_window() == other; }));
    set_active_window(top);
    ASSERT_TRUE(pump_until([&] { return get_active_window() == top; }));
    pump_until([] { return false; }, 100);
    // The windows on the display that no window manager would frame or place.
    auto unmanaged = [&] {
        ::Window root, parent, *children = nullptr;
        unsigned int n = 0;
        int count = 0;
        if (!XQueryTree(other_, DefaultRootWindow(other_), &root, &parent, &children, &n)) return -1;
        for (unsigned int i = 0; i < n; i++) {
            XWindowAttributes a;
            if (XGetWindowAttributes(other_, children[i], &a) && a.map_state == IsViewable && a.override_redirect) count++;
        }
        if (children) XFree(children);
        return count;
    };
    const int before = unmanaged();
    send_message(combo, CB_SHOWDROPDOWN, 1, 0);
    ASSERT_TRUE(send_message(combo, CB_GETDROPPEDSTATE, 0, 0));
    // Below the combo box, inside the red window: the list's pixels, not the window's red.
    EXPECT_TRUE(pump_until([&] { return pixel_at(100, 95) != 0xFF0000u; })) << std::hex << pixel_at(100, 95);
    EXPECT_EQ(unmanaged(), before + 1) << "the list, a popup that never takes the activation, is no window manager's";
    send_message(combo, CB_SHOWDROPDOWN, 0, 0);
    EXPECT_TRUE(pump_until([&] { return pixel_at(100, 95) == 0xFF0000u; }));
    destroy_window(other);
}

// A press outside the program's windows closes a dropped list at once, as one on its window does, and the
// next click on the window reaches it rather than closing the list then, even when the program reads both
// clicks at once.
TEST_F(X11Test, APressOutsideTheProgramsWindowsClosesADroppedList) {
    SKIP_WITHOUT_SERVER();
    Hwnd top = open_window();
    Hwnd combo = create_window(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 5, 100, 24, top, 1, nullptr);
    ASSERT_TRUE(combo);
    for (std::string_view item : {"one", "two", "three"}) {
        send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&item));
    }
    send_message(combo, CB_SHOWDROPDOWN, 1, 0);
    ASSERT_TRUE(pump_until([&] { return pixel_at(100, 95) != 0xFF0000u; })) << "the list is shown";
    // The list's pixels can show before the program has heard that it is mapped, and the grab waits for that:
    // the press is made once another client finds the pointer grabbed.
    ::Window root = DefaultRootWindow(other_);
    ASSERT_TRUE(pump_until([&] {
        int got = XGrabPointer(other_, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
        if (got == GrabSuccess) XUngrabPointer(other_, CurrentTime);
        XSync(other_, False);
        return got == AlreadyGrabbed;
    })) << "the dropped list holds the pointer";
    g_log.clear();
    XTestFakeMotionEvent(other_, 0, 600, 500, CurrentTime);
    XTestFakeButtonEvent(other_, 1, True, CurrentTime);
    XTestFakeButtonEvent(other_, 1, False, CurrentTime);
    XTestFakeMotionEvent(other_, 0, 140, 120, CurrentTime);
    XTestFakeButtonEvent(other_, 1, True, CurrentTime);
    XTestFakeButtonEvent(other_, 1, False, CurrentTime);
    XSync(other_, False);
    EXPECT_TRUE(pump_until([&] { return g_log.size() >= 2; }));
    EXPECT_FALSE(send_message(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(g_log, (std::vector<std::string>{"WM_LBUTTONDOWN 100,70", "WM_LBUTTONUP 100,70"}));
}

// A row picked in a dropped list that lay over the window: the window hears the pointer where it is then,
// and not that it left, though the X window it was over went from under it.
TEST_F(X11Test, APickedDroppedListLeavesThePointerOverTheWindowUnderIt) {
    SKIP_WITHOUT_SERVER();
    Hwnd top = open_window();
    Hwnd combo = create_window(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 5, 100, 24, top, 1, nullptr);
    ASSERT_TRUE(combo);
    for (std::string_view item : {"one", "two", "three"}) {
        send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&item));
    }
    send_message(combo, CB_SHOWDROPDOWN, 1, 0);
    ASSERT_TRUE(pump_until([&] { return pixel_at(100, 95) != 0xFF0000u; })) << "the list is shown";
    Rect list;
    send_message(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&list));
    int32_t row = int32_t(send_message(combo, CB_GETITEMHEIGHT, 0, 0));
    Point at{list.left + 20, list.top + 1 + row + row / 2};
    g_moves.clear();
    XTestFakeMotionEvent(other_, 0, at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(other_, 1, True, CurrentTime);
    XTestFakeButtonEvent(other_, 1, False, CurrentTime);
    XSync(other_, False);
    EXPECT_TRUE(pump_until([&] { return !send_message(combo, CB_GETDROPPEDSTATE, 0, 0); }));
    EXPECT_EQ(send_message(combo, CB_GETCURSEL, 0, 0), 1);
    pump_until([] { return false; }, 200);  // what the display says of the list's window going
    EXPECT_EQ(g_moves, std::vector<std::string>{std::to_string(at.x - 40) + "," + std::to_string(at.y - 50)});
}

TEST_F(X11Test, KeysGiveTheirMessagesAndCharacters) {
    SKIP_WITHOUT_SERVER();
    open_window();
    g_log.clear();
    tap({}, XK_a);
    tap({XK_Shift_L}, XK_a);
    tap({XK_Control_L}, XK_a);
    tap({XK_Control_L}, XK_BackSpace);
    tap({}, XK_Delete);
    tap({XK_Alt_L}, XK_x);
    tap({}, XK_F5);
    std::vector<std::string> expected{
        "WM_KEYDOWN 41",    "WM_CHAR 61",       "WM_KEYUP 41",                                    // a
        "WM_KEYDOWN 10",    "WM_KEYDOWN 41",    "WM_CHAR 41",     "WM_KEYUP 41", "WM_KEYUP 10",   // Shift+a
        "WM_KEYDOWN 11",    "WM_KEYDOWN 41",    "WM_CHAR 1",      "WM_KEYUP 41", "WM_KEYUP 11",   // Ctrl+a
        "WM_KEYDOWN 11",    "WM_KEYDOWN 8",     "WM_CHAR 7F",     "WM_KEYUP 8",  "WM_KEYUP 11",   // Ctrl+Backspace
        "WM_KEYDOWN 2E",    "WM_KEYUP 2E",                                                        // Delete: no 127
        "WM_SYSKEYDOWN 12", "WM_SYSKEYDOWN 58", "WM_SYSCHAR 78",  "WM_SYSKEYUP 58", "WM_SYSKEYUP 12",  // Alt+x
        "WM_KEYDOWN 74",    "WM_KEYUP 74",                                                        // F5
    };
    EXPECT_TRUE(pump_until([&] { return g_log.size() >= expected.size(); }));
    EXPECT_EQ(g_log, expected);
    // A key of another layout: é, É with Shift; a key with no key code types its character alone.
    KeyCode code = XKeysymToKeycode(other_, XK_F12);
    KeySym accented[2] = {XK_eacute, XK_Eacute};
    XChangeKeyboardMapping(other_, code, 2, accented, 1);
    XSync(other_, False);
    pump_until([] { return false; }, 200);
    g_log.clear();
    tap({}, XK_eacute);
    tap({XK_Shift_L}, XK_eacute);
    expected = {"WM_CHAR E9", "WM_KEYDOWN 10", "WM_CHAR C9", "WM_KEYUP 10"};
    EXPECT_TRUE(pump_until([&] { return g_log.size() >= expected.size(); }));
    EXPECT_EQ(g_log, expected);
    KeySym f12 = XK_F12;
    XChangeKeyboardMapping(other_, code, 1, &f12, 1);
    XSync(other_, False);
}

// The keypad's keys follow Num Lock: off, they are the keys printed on them (Home, the arrows), which the
// keyboard's own map gives without modifiers; on, their digits, which type (Shift turns them back).
TEST_F(X11Test, KeypadKeysFollowNumLock) {
    SKIP_WITHOUT_SERVER();
    open_window();
    g_log.clear();
    tap({}, XK_KP_Home);
    tap({}, XK_KP_Left);
    tap({}, XK_Num_Lock);
    tap({}, XK_KP_7);
    tap({XK_Shift_L}, XK_KP_7);
    tap({}, XK_Num_Lock);
    std::vector<std::string> expected{
        "WM_KEYDOWN 24", "WM_KEYUP 24",                                   // Home
        "WM_KEYDOWN 25", "WM_KEYUP 25",                                   // Left
        "WM_KEYDOWN 90", "WM_KEYUP 90",                                   // Num Lock on
        "WM_KEYDOWN 67", "WM_CHAR 37",    "WM_KEYUP 67",                  // 7
        "WM_KEYDOWN 10", "WM_KEYDOWN 24", "WM_KEYUP 24", "WM_KEYUP 10",   // Shift+Home
        "WM_KEYDOWN 90", "WM_KEYUP 90",                                   // Num Lock off
    };
    EXPECT_TRUE(pump_until([&] { return g_log.size() >= expected.size(); }));
    EXPECT_EQ(g_log, expected);
}

// A dead key and the key after it compose one character through the input method, which reaches an edit
// control as what it types.
TEST_F(X11Test, ComposedCharactersReachAnEditControl) {
    SKIP_WITHOUT_SERVER();
    Hwnd w = open_window("edit");
    Hwnd e = create_window(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 24, w, 1, nullptr);
    set_focus(e);
    KeyCode code = XKeysymToKeycode(other_, XK_F12);
    KeySym dead = XK_dead_acute;
    XChangeKeyboardMapping(other_, code, 1, &dead, 1);
    XSync(other_, False);
    pump_until([] { return false; }, 200);
    tap({}, XK_dead_acute);
    tap({}, XK_e);
    tap({}, XK_x);
    EXPECT_TRUE(pump_until([&] { return get_window_text(e) == "\xC3\xA9x"; })) << get_window_text(e);
    KeySym f12 = XK_F12;
    XChangeKeyboardMapping(other_, code, 1, &f12, 1);
    XSync(other_, False);
}

TEST_F(X11Test, ClicksAndTheWheelReachTheWindowUnderThePointer) {
    SKIP_WITHOUT_SERVER();
    open_window();
    g_log.clear();
    g_moves.clear();
    XTestFakeMotionEvent(other_, 0, 60, 70, CurrentTime);
    XSync(other_, False);
    EXPECT_TRUE(pump_until([&] { return !g_moves.empty(); }));
    for (int i = 0; i < 2; i++) {
        XTestFakeButtonEvent(other_, 1, True, CurrentTime);
        XTestFakeButtonEvent(other_, 1, False, CurrentTime);
    }
    for (unsigned int b : {4u, 5u, 7u}) {
        XTestFakeButtonEvent(other_, b, True, CurrentTime);
        XTestFakeButtonEvent(other_, b, False, CurrentTime);
    }
    XTestFakeButtonEvent(other_, 3, True, CurrentTime);
    XTestFakeButtonEvent(other_, 3, False, CurrentTime);
    XSync(other_, False);
    std::vector<std::string> expected{"WM_LBUTTONDOWN 20,20", "WM_LBUTTONUP 20,20", "WM_LBUTTONDBLCLK 20,20",
                                      "WM_LBUTTONUP 20,20",   "WM_MOUSEWHEEL 120",  "WM_MOUSEWHEEL -120",
                                      "WM_MOUSEHWHEEL 120",   "WM_RBUTTONDOWN 20,20", "WM_RBUTTONUP 20,20"};
    EXPECT_TRUE(pump_until([&] { return g_log.size() >= expected.size(); }));
    EXPECT_EQ(g_log, expected);
    // The buttons and the wheel where the pointer stays are no moves of it.
    EXPECT_EQ(g_moves, std::vector<std::string>{"20,20"});
}

TEST_F(X11Test, TheWindowManagersCloseIsWmClose) {
    SKIP_WITHOUT_SERVER();
    Hwnd w = open_window();
    // What a window manager sends: WM_PROTOCOLS with WM_DELETE_WINDOW.
    ::Window focus;
    int revert;
    XGetInputFocus(other_, &focus, &revert);
    test::x::close_window(other_, focus);
    g_log.clear();
    EXPECT_TRUE(pump_until([&] { return !g_log.empty(); }));
    EXPECT_EQ(g_log, std::vector<std::string>{"WM_CLOSE"});
    EXPECT_TRUE(is_window(w));  // the procedure said no
    // Moved from outside, the window hears of it; gone, it leaves the screen.
    XMoveWindow(other_, focus, 200, 150);
    XSync(other_, False);
    Rect r;
    EXPECT_TRUE(pump_until([&] { return get_window_rect(w, &r) && r.left == 200 && r.top == 150; }));
    // With a frame around it (as a window manager says), the window's place is the frame's corner.
    long extents[4] = {4, 6, 20, 8};  // left, right, top, bottom
    XChangeProperty(other_, focus, XInternAtom(other_, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
    XSync(other_, False);
    pump_until([] { return false; }, 200);
    XMoveWindow(other_, focus, 250, 170);
    XSync(other_, False);
    EXPECT_TRUE(pump_until([&] { return get_window_rect(w, &r) && r.left == 246 && r.top == 150; }))
        << r.left << "," << r.top;
    EXPECT_EQ(r.width(), 120);
    // Its X window destroyed by another client, a request made for it before the news came fails: logged,
    // and nothing else. The window is told it was closed; as its procedure says no, it is then made again.
    XDestroyWindow(other_, focus);
    XSync(other_, False);
    EXPECT_NE(pixel_at(280, 200), 0xFF0000u);
    set_window_text(w, "renamed");
    g_log.clear();
    ::testing::internal::CaptureStderr();
    pump_until([] { return false; }, 300);
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("X error ignored: BadWindow"), std::string::npos) << logged;
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "WM_CLOSE"), 1);
    EXPECT_TRUE(is_window(w));
    // The unmapping that came before the destruction did not iconify it: made again, it shows where it was.
    EXPECT_TRUE(pump_until([&] { return pixel_at(280, 200) == 0xFF0000u; })) << std::hex << pixel_at(280, 200);
    destroy_window(w);
    pump_until([] { return false; }, 100);
}

// A window destroyed while nothing pumps (a line halted in the terminal console does not come back to the
// event loop) leaves the screen at once, as another client sees it.
TEST_F(X11Test, ADestroyedWindowLeavesTheScreenWithoutTheLoop) {
    SKIP_WITHOUT_SERVER();
    Hwnd w = open_window();
    destroy_window(w);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; i++) {
        gone = pixel_at(100, 90) != 0xFF0000u;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST_F(X11Test, FocusGivenOnTheDisplayActivatesTheWindow) {
    SKIP_WITHOUT_SERVER();
    open_window("first");
    ::Window first;
    int revert;
    XGetInputFocus(other_, &first, &revert);
    Hwnd second = create_window(0, "TestRedRecorder", "second", WS_CAPTION | WS_VISIBLE, 400, 300, 60, 60, 0, 0, nullptr);
    ::Window focus = first;
    EXPECT_TRUE(pump_until([&] {
        XGetInputFocus(other_, &focus, &revert);
        return focus != first && focus != None && focus != PointerRoot;
    }));
    EXPECT_EQ(get_active_window(), second);
    g_log.clear();
    XSetInputFocus(other_, first, RevertToParent, CurrentTime);
    XSync(other_, False);
    std::vector<std::string> expected{"WM_ACTIVATE 0 second", "WM_ACTIVATE 1 first"};
    EXPECT_TRUE(pump_until([&] { return g_log.size() >= expected.size(); }));
    EXPECT_EQ(g_log, expected);
    EXPECT_EQ(get_window_text(get_active_window()), "first");
}

// The display giving the focus to a window disabled under its dialog (a click on it, a window manager's
// choice) activates the dialog, which takes the keys: the disabled window would take none of them.
TEST_F(X11Test, FocusGivenToAWindowUnderItsDialogGoesToTheDialog) {
    SKIP_WITHOUT_SERVER();
    Hwnd owner = open_window("owner");
    ::Window owner_xid;
    int revert;
    XGetInputFocus(other_, &owner_xid, &revert);
    Hwnd dialog = create_window(0, "TestRedRecorder", "dialog", WS_CAPTION | WS_VISIBLE, 400, 300, 120, 80, owner, 0, nullptr);
    Hwnd edit = create_window(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 24, dialog, 1, nullptr);
    enable_window(owner, false);
    ::Window dialog_xid = owner_xid;
    ASSERT_TRUE(pump_until([&] {
        XGetInputFocus(other_, &dialog_xid, &revert);
        return dialog_xid != owner_xid && dialog_xid != None && dialog_xid != PointerRoot && get_active_window() == dialog;
    }));
    set_focus(edit);
    XSetInputFocus(other_, owner_xid, RevertToParent, CurrentTime);
    XSync(other_, False);
    // The display's focus comes back to the dialog, and what is typed reaches its field.
    ::Window now = owner_xid;
    EXPECT_TRUE(pump_until([&] {
        XGetInputFocus(other_, &now, &revert);
        return now == dialog_xid;
    }));
    EXPECT_EQ(get_active_window(), dialog);
    tap({}, XK_z);
    EXPECT_TRUE(pump_until([&] { return get_window_text(edit) == "z"; })) << get_window_text(edit);
    // Enabled again, the window takes the focus given to it.
    enable_window(owner, true);
    XSetInputFocus(other_, owner_xid, RevertToParent, CurrentTime);
    XSync(other_, False);
    EXPECT_TRUE(pump_until([&] { return get_active_window() == owner; }));
}

// Keys typed into a window while the program was busy, before the display gave the focus to another window,
// are the first window's: the program hears the keys and the focus change in one read, and takes the keys
// first (they went to the other window's field: a console's input line got a paste typed into a form).
TEST_F(X11Test, KeysTypedBeforeTheFocusMovedStayWithTheirWindow) {
    SKIP_WITHOUT_SERVER();
    Hwnd first = open_window("first");
    Hwnd first_edit = create_window(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 24, first, 1, nullptr);
    ::Window first_xid;
    int revert;
    XGetInputFocus(other_, &first_xid, &revert);
    Hwnd second = create_window(0, "TestRedRecorder", "second", WS_CAPTION | WS_VISIBLE, 400, 300, 120, 80, 0, 0, nullptr);
    Hwnd second_edit = create_window(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 24, second, 1, nullptr);
    ::Window second_xid = first_xid;
    ASSERT_TRUE(pump_until([&] {
        XGetInputFocus(other_, &second_xid, &revert);
        return second_xid != first_xid && second_xid != None && second_xid != PointerRoot && get_active_window() == second;
    }));
    set_focus(second_edit);
    set_focus(first_edit);
    ASSERT_TRUE(pump_until([&] {
        ::Window now;
        XGetInputFocus(other_, &now, &revert);
        return now == first_xid && get_active_window() == first;
    }));
    // Typed, and the focus given to the other window, with the program not reading meanwhile.
    tap({}, XK_a);
    tap({XK_Shift_L}, XK_b);
    XSetInputFocus(other_, second_xid, RevertToParent, CurrentTime);
    XSync(other_, False);
    EXPECT_TRUE(pump_until([&] { return get_active_window() == second && get_focus() == second_edit; }));
    pump_until([] { return false; }, 200);
    EXPECT_EQ(get_window_text(first_edit), "aB");
    EXPECT_EQ(get_window_text(second_edit), "");
    // Typed after it, they are the other window's.
    tap({}, XK_c);
    EXPECT_TRUE(pump_until([&] { return get_window_text(second_edit) == "c"; })) << get_window_text(second_edit);
    EXPECT_EQ(get_window_text(first_edit), "aB");
}

// The display takes the focus from a window and gives it back while pointer input read with it waits in the
// queue: the window holding the focus at the end is the active one, whichever way the reports go. A closed
// menu's grab ends so (the focus leaves the grab window and comes back to the window that holds it, here the
// same one), and that end is no deactivation: the window's code hears nothing of it. (The reports come from
// another client here, each in the order a server sends them, and a close request after them marks the end.)
TEST_F(X11Test, TheWindowHoldingTheFocusIsActiveAfterItLeavesAndComesBackBehindQueuedInput) {
    SKIP_WITHOUT_SERVER();
    Hwnd w = open_window("owner");
    ::Window xid;
    int revert;
    XGetInputFocus(other_, &xid, &revert);
    struct Case {
        const char* name;
        int out_mode, in_mode;
        std::vector<std::string> heard;  // the window's activation messages
    };
    const Case cases[] = {
        {"a grab's end", NotifyUngrab, NotifyUngrab, {}},
        {"a grab's end, the focus moved away during it and back", NotifyWhileGrabbed, NotifyUngrab,
         {"WM_ACTIVATE 0 owner", "WM_ACTIVATE 1 owner"}},
        {"the focus given away and back", NotifyNormal, NotifyNormal, {"WM_ACTIVATE 0 owner", "WM_ACTIVATE 1 owner"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_active_window(w);
        g_log.clear();
        XEvent move{};
        move.xmotion.type = MotionNotify;
        move.xmotion.window = xid;
        move.xmotion.root = DefaultRootWindow(other_);
        move.xmotion.x = move.xmotion.y = 10;
        move.xmotion.x_root = 50;
        move.xmotion.y_root = 60;
        move.xmotion.same_screen = True;
        XSendEvent(other_, xid, False, PointerMotionMask, &move);
        for (int type : {FocusOut, FocusIn}) {
            XEvent focus{};
            focus.xfocus.type = type;
            focus.xfocus.window = xid;
            focus.xfocus.mode = type == FocusOut ? c.out_mode : c.in_mode;
            focus.xfocus.detail = NotifyNonlinear;
            XSendEvent(other_, xid, False, FocusChangeMask, &focus);
        }
        test::x::close_window(other_, xid);
        EXPECT_TRUE(pump_until([&] { return std::find(g_log.begin(), g_log.end(), "WM_CLOSE") != g_log.end(); }));
        EXPECT_EQ(get_active_window(), w);
        std::vector<std::string> heard;
        for (const std::string& line : g_log) {
            if (line.starts_with("WM_ACTIVATE")) heard.push_back(line);
        }
        EXPECT_EQ(heard, c.heard);
    }
}

// --- menus: a bar's menu and a context menu opened and picked by xdotool, as a person would

// What the owner hook does each time a menu loop waits: the step runs once the menu's pixels have reached
// the display (ZOL_TEST_SCREENSHOTS names a directory to keep the screen in). A step not ready yet has the
// loop go round again (a message posted to the owner); one still not ready after ten seconds closes the menu
// and is marked late, so a menu that never shows fails the test instead of waiting for ever.
std::function<bool()> g_menu_step;  // answers true once it has run
Clock::time_point g_menu_deadline;
bool g_menu_late = false;
intptr_t menu_idle_hook(Hwnd hwnd, uint32_t message, uintptr_t, intptr_t) noexcept {
    if (message != WM_ENTERIDLE || !g_menu_step) return 0;
    if (g_menu_step()) {
        g_menu_step = nullptr;
    } else if (Clock::now() > g_menu_deadline) {
        g_menu_step = nullptr;
        g_menu_late = true;
        end_menu();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        post_message(hwnd, WM_NULL, 0, 0);
    }
    return 0;
}
void menu_step(std::function<bool()> step) {
    g_menu_step = std::move(step);
    g_menu_deadline = Clock::now() + std::chrono::seconds(10);
    g_menu_late = false;
}

int run(const std::string& command) { return std::system(command.c_str()); }

TEST_F(X11Test, XdotoolOpensABarMenuAndAContextMenuAndPicksTheirItems) {
    SKIP_WITHOUT_SERVER();
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
    using test::zol;
    static bool hooked = false;
    if (!hooked) gui::main_hook_add(menu_idle_hook);
    hooked = true;
    ASSERT_EQ(zol(R"z(
        log: copy []
        system/view: make object! [awake: func [e] [if e/type = 'menu [append/only log reduce [e/picked e/face/text]] none]]
        face!: make object! [type: 'window offset: 40x50 size: 300x200 text: "win" color: none menu: none flags: none
            parent: none pane: none state: none rate: none selected: none draw: none]
        w: make face! [menu: ["&File" ["&Open" open "&Save" save --- "E&xit" exit] "&Help" ["&About" about]]]
        c: make face! [type: 'base parent: w offset: 150x100 size: 120x80 text: "ctx" color: 200.220.240
            menu: ["Copy" copy "Paste" paste]]
        test-view w test-view c none)z"),
              "none");
    ASSERT_EQ(top_level_windows().size(), 1u);
    Hwnd w = top_level_windows()[0];
    ASSERT_TRUE(pump_until([&] { return pixel_at(60, 70 + 25) != 0 && get_active_window() == w; }));
    std::string display = " -display " + g_display;
    std::string shots = std::getenv("ZOL_TEST_SCREENSHOTS") ? std::getenv("ZOL_TEST_SCREENSHOTS") : "";
    auto shoot = [&](const char* name) {
        if (!shots.empty()) run("xwd -root -silent" + display + " | convert xwd:- png:" + shots + "/" + name);
    };
    const uint32_t menu_colour = 0xF9F9F9;  // the light theme's menus
    // Whether an item of a menu shows the menu's background on the display (it is painted, not highlighted).
    auto shows_plain = [&](Hmenu menu, uint32_t position, Rect* item) {
        return get_menu_item_rect(w, menu, position, item) && pixel_at(item->left + 3, item->top + 3) == menu_colour;
    };
    auto pump_gui_until = [&](const std::function<bool()>& done) {
        auto until = Clock::now() + std::chrono::seconds(15);
        while (!done() && Clock::now() < until) {
            gui::process_pending_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // The bar: File clicked, then Save.
    Hmenu bar = get_menu(w);
    ASSERT_NE(bar, 0u);
    Hmenu file_menu = get_sub_menu(bar, 0);
    Rect file;
    ASSERT_TRUE(get_menu_item_rect(w, bar, 0, &file));
    menu_step([&]() {
        Rect save;
        if (!shows_plain(file_menu, 1, &save)) return false;
        shoot("bar-menu.png");
        run("xdotool mousemove " + std::to_string(save.left + save.width() / 2) + " " +
            std::to_string(save.top + save.height() / 2) + " click 1");
        return true;
    });
    run("xdotool mousemove " + std::to_string(file.left + 5) + " " + std::to_string(file.top + 5) + " click 1");
    EXPECT_TRUE(pump_gui_until([&] { return zol("length? log") == "1"; }));
    EXPECT_EQ(zol("log"), R"z([[save "win"]])z");
    EXPECT_FALSE(g_menu_step || g_menu_late) << "the menu never showed";
    // The context menu: a right click on the face, then Paste.
    ASSERT_EQ(children(w).size(), 1u);
    Hwnd face = children(w)[0];
    Rect area;
    ASSERT_TRUE(get_window_rect(face, &area));
    Point at{area.left + 20, area.top + 20};
    menu_step([&]() {
        // The context menu is the top-level window made last, opened where the pointer was: its second item
        // is Paste.
        std::vector<Hwnd> tops = top_level_windows();
        Rect menu;
        if (tops.size() < 2 || !get_window_rect(tops.back(), &menu)) return false;
        EXPECT_EQ(menu.left, at.x);
        EXPECT_EQ(menu.top, at.y);
        if (pixel_at(menu.left + menu.width() / 2, menu.bottom - 4) != menu_colour) return false;
        shoot("context-menu.png");
        // The pointer through Copy to Paste, the lower half of the menu.
        int32_t y = menu.top + menu.height() * 3 / 4;
        run("xdotool mousemove " + std::to_string(menu.left + 30) + " " + std::to_string(menu.top + menu.height() / 4) +
            " mousemove " + std::to_string(menu.left + 30) + " " + std::to_string(y) + " click 1");
        return true;
    });
    run("xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 3");
    EXPECT_TRUE(pump_gui_until([&] { return zol("length? log") == "2"; }));
    EXPECT_EQ(zol("log"), R"z([[save "win"] [paste "ctx"]])z");
    EXPECT_FALSE(g_menu_step || g_menu_late) << "the context menu never showed";
    // The keyboard: Alt+F opens File with Open highlighted (and Save not); while it is open the keys come to the
    // menu through its grab, and Down, Down (over the separator) and Return pick Exit.
    ASSERT_TRUE(pump_gui_until([&] { return get_active_window() == w; }));
    menu_step([&]() {
        Rect save;
        if (!shows_plain(file_menu, 1, &save)) return false;
        shoot("keyboard-menu.png");
        run("xdotool key --delay 20 Down Down Return");
        return true;
    });
    run("xdotool key alt+f");
    EXPECT_TRUE(pump_gui_until([&] { return zol("length? log") == "3"; }));
    EXPECT_EQ(zol("log"), R"z([[save "win"] [paste "ctx"] [exit "win"]])z");
    EXPECT_FALSE(g_menu_step || g_menu_late) << "the menu never showed from the keyboard";
    g_menu_step = nullptr;
    // Closed, the menus leave the pointer and keyboard to others: no grab is left on the display.
    EXPECT_EQ(XGrabPointer(other_, DefaultRootWindow(other_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(other_, CurrentTime);
    EXPECT_EQ(XGrabKeyboard(other_, DefaultRootWindow(other_), False, GrabModeAsync, GrabModeAsync, CurrentTime),
              GrabSuccess);
    XUngrabKeyboard(other_, CurrentTime);
    XSync(other_, False);
}

// --- the clipboard through a second connection

// One side of the selection protocol as another program speaks it: a requestor that takes INCR, and an
// owner that serves its offers (INCR above 64 KiB) or, silent, answers nothing.
class Peer {
public:
    Peer() {
        d_ = XOpenDisplay(g_display.c_str());
        win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(d_, win_, PropertyChangeMask);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        property_ = XInternAtom(d_, "PEER", False);
        incr_ = XInternAtom(d_, "INCR", False);
        targets_ = XInternAtom(d_, "TARGETS", False);
    }
    ~Peer() {
        stop_ = true;
        if (server_.joinable()) server_.join();
        XCloseDisplay(d_);
    }
    Atom atom(const char* name) { return XInternAtom(d_, name, False); }

    // The selection converted to a target, "" and false when refused or silent for 3 s.
    bool read(const char* target, std::string* out, Atom* type_out = nullptr) {
        XConvertSelection(d_, clipboard_, atom(target), property_, win_, CurrentTime);
        XFlush(d_);
        XEvent e;
        if (!wait_for(SelectionNotify, &e)) return false;
        if (e.xselection.property == None) return false;
        Atom type;
        std::string bytes;
        take(&type, &bytes);
        if (type_out) *type_out = type;
        if (type != incr_) {
            *out = bytes;
            return true;
        }
        out->clear();
        for (;;) {
            if (!wait_for(PropertyNotify, &e, PropertyNewValue)) return false;
            take(&type, &bytes);
            if (bytes.empty()) return true;
            *out += bytes;
        }
    }

    // Owns the clipboard with offers (target name to bytes) and serves them on a thread; silent, it never
    // answers.
    void own(std::map<std::string, std::string> offers, bool silent = false) {
        offers_.clear();
        for (auto& [name, bytes] : offers) offers_[atom(name.c_str())] = bytes;
        XSetSelectionOwner(d_, clipboard_, win_, CurrentTime);
        XSync(d_, False);
        server_ = std::thread([this, silent] { serve(silent); });
    }

    // Owns the clipboard as a hostile owner: every target is answered by an INCR transfer announcing a size
    // that never ends, a piece of `piece` bytes each time the requestor asks, after `pause`.
    void own_endless(long announced, size_t piece, std::chrono::milliseconds pause) {
        hostile_ = {announced, piece, pause};
        own({{"UTF8_STRING", std::string()}});
    }

    // Asks for a target on a property of its own and does not read what comes (a requestor that stalls).
    void ask_and_stall(const char* target, const char* property) {
        XConvertSelection(d_, clipboard_, atom(target), atom(property), win_, CurrentTime);
        XFlush(d_);
    }
    // Whether the selection owner answered on that property (SelectionNotify) within 3 s.
    bool answered(const char* property) {
        XEvent e;
        Atom p = atom(property);
        auto until = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < until) {
            while (XPending(d_)) {
                XNextEvent(d_, &e);
                if (e.type == SelectionNotify && e.xselection.property == p) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Deletes the property (asking an INCR owner for the next piece): whether a piece came within `wait`.
    bool next_piece_comes(const char* property, std::chrono::milliseconds wait) {
        Atom p = atom(property);
        XDeleteProperty(d_, win_, p);
        XFlush(d_);
        auto until = Clock::now() + wait;
        XEvent e;
        while (Clock::now() < until) {
            while (XPending(d_)) {
                XNextEvent(d_, &e);
                if (e.type == PropertyNotify && e.xproperty.window == win_ && e.xproperty.atom == p &&
                    e.xproperty.state == PropertyNewValue) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

private:
    bool wait_for(int type, XEvent* e, int state = -1) {
        auto until = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < until) {
            while (XPending(d_)) {
                XNextEvent(d_, e);
                if (e->type != type) continue;
                if (type == PropertyNotify && (e->xproperty.window != win_ || e->xproperty.atom != property_ ||
                                               e->xproperty.state != state)) {
                    continue;
                }
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    void take(Atom* type, std::string* bytes) {
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(d_, win_, property_, 0, 0x1FFFFFFF, True, AnyPropertyType, type, &format, &n, &after, &data);
        bytes->assign(reinterpret_cast<char*>(data), data ? n * (format == 32 ? sizeof(long) : format / 8) : 0);
        if (data) XFree(data);
    }

    struct Hostile {
        long announced = 0;
        size_t piece = 0;
        std::chrono::milliseconds pause{0};
    };

    void serve(bool silent) {
        struct Transfer {
            ::Window requestor;
            Atom property, type;
            const std::string* data;
            size_t offset;
        };
        std::vector<Transfer> transfers;
        const size_t piece = 64 * 1024;
        while (!stop_) {
            if (!XPending(d_)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            XEvent e;
            XNextEvent(d_, &e);
            if (silent) continue;
            if (e.type == SelectionRequest) {
                XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection = XSelectionEvent{SelectionNotify, 0, True, d_, r.requestor, r.selection, r.target,
                                                   None, r.time};
                if (r.target == targets_) {
                    std::vector<long> list{long(targets_)};
                    for (auto& [t, bytes] : offers_) list.push_back(long(t));
                    XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
                    reply.xselection.property = r.property;
                } else if (offers_.count(r.target)) {
                    const std::string& data = offers_[r.target];
                    if (hostile_.piece) {
                        XSelectInput(d_, r.requestor, PropertyChangeMask);
                        XChangeProperty(d_, r.requestor, r.property, incr_, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(&hostile_.announced), 1);
                        transfers.push_back({r.requestor, r.property, r.target, &data, 0});
                    } else if (data.size() > piece) {
                        XSelectInput(d_, r.requestor, PropertyChangeMask);
                        long size = long(data.size());
                        XChangeProperty(d_, r.requestor, r.property, incr_, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(&size), 1);
                        transfers.push_back({r.requestor, r.property, r.target, &data, 0});
                    } else {
                        XChangeProperty(d_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
                    }
                    reply.xselection.property = r.property;
                }
                XSendEvent(d_, r.requestor, False, 0, &reply);
                XFlush(d_);
            } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) {
                for (auto it = transfers.begin(); it != transfers.end(); ++it) {
                    if (it->requestor != e.xproperty.window || it->property != e.xproperty.atom) continue;
                    if (hostile_.piece) {
                        for (auto until = Clock::now() + hostile_.pause; !stop_ && Clock::now() < until;)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        std::string endless(hostile_.piece, 'x');
                        XChangeProperty(d_, it->requestor, it->property, it->type, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(endless.data()), int(endless.size()));
                        XFlush(d_);
                        break;
                    }
                    size_t n = std::min(piece, it->data->size() - it->offset);
                    XChangeProperty(d_, it->requestor, it->property, it->type, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset), int(n));
                    it->offset += n;
                    if (n == 0) transfers.erase(it);
                    XFlush(d_);
                    break;
                }
            }
        }
    }

    Display* d_;
    ::Window win_;
    Atom clipboard_, property_, incr_, targets_;
    std::map<Atom, std::string> offers_;
    Hostile hostile_;
    std::thread server_;
    std::atomic<bool> stop_{false};
};

// 1 MB of numbered lines, the same in C++ and in Zol.
std::string numbered_lines() {
    std::string s;
    for (int i = 1; s.size() < 1048576; i++) s += std::to_string(i) + "\n";
    return s;
}
const char* kNumberedLines = R"z(s: copy "" i: 0 while [(length? s) < 1048576] [append s i: i + 1 append s #"^/"])z";

TEST_F(X11Test, TheClipboardTradesTextWithAnotherClientBothWays) {
    SKIP_WITHOUT_SERVER();
    using test::zol;
    Peer peer;
    std::string text;
    // Written by Zol, read there (1 MB comes by INCR).
    ASSERT_EQ(zol(std::string(kNumberedLines) + " write-clipboard s"), "true");
    ASSERT_TRUE(peer.read("UTF8_STRING", &text));
    EXPECT_TRUE(text == numbered_lines()) << text.size();
    ASSERT_EQ(zol(R"z(write-clipboard "clip: h^(e9)llo ^(1F600)")z"), "true");
    ASSERT_TRUE(peer.read("UTF8_STRING", &text));
    EXPECT_EQ(text, "clip: h\xC3\xA9llo \xF0\x9F\x98\x80");
    ASSERT_TRUE(peer.read("text/plain;charset=utf-8", &text));
    EXPECT_EQ(text, "clip: h\xC3\xA9llo \xF0\x9F\x98\x80");
    // Also as STRING, in Latin-1 (what it lacks as '?'), and as TEXT, which it answers in UTF-8.
    Atom type;
    ASSERT_TRUE(peer.read("STRING", &text, &type));
    EXPECT_EQ(type, XA_STRING);
    EXPECT_EQ(text, "clip: h\xE9llo ?");
    ASSERT_TRUE(peer.read("TEXT", &text, &type));
    EXPECT_EQ(type, peer.atom("UTF8_STRING"));
    EXPECT_EQ(text, "clip: h\xC3\xA9llo \xF0\x9F\x98\x80");
    std::string targets;
    ASSERT_TRUE(peer.read("TARGETS", &targets, &type));
    EXPECT_EQ(type, XA_ATOM);
    std::vector<Atom> offered(targets.size() / sizeof(long));
    for (size_t i = 0; i < offered.size(); i++) offered[i] = Atom(reinterpret_cast<const long*>(targets.data())[i]);
    for (const char* name : {"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), peer.atom(name)), offered.end()) << name;
    }
    // A target it does not offer is refused.
    EXPECT_FALSE(peer.read("image/png", &text));
}

TEST_F(X11Test, ReadClipboardTakesWhatAnotherClientOffers) {
    SKIP_WITHOUT_SERVER();
    using test::zol;
    struct Case {
        std::map<std::string, std::string> offers;
        const char* read;
        const char* expected;
    } cases[] = {
        {{{"UTF8_STRING", "clip: h\xC3\xA9llo \xF0\x9F\x98\x80"}}, "read-clipboard", R"z("clip: héllo 😀")z"},
        {{{"UTF8_STRING", "one\r\ntwo\rthree\n"}}, "read-clipboard", "{one^/two^/three^/}"},
        {{{"STRING", "caf\xE9"}}, "read-clipboard", R"z("café")z"},
        // what is not UTF-8 reads as U+FFFD, character by character
        {{{"UTF8_STRING", "a\xFF" "b\xC3"}}, "read-clipboard", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
        // Files come before the same paths as text.
        {{{"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///etc/hosts\r\n"}, {"UTF8_STRING", "/tmp/a b.txt"}},
         "read-clipboard", R"z([%"/tmp/a b.txt" %/etc/hosts])z"},
        {{{"text/uri-list", "http://example.org/\r\n"}, {"UTF8_STRING", "http://example.org/"}}, "read-clipboard",
         R"z("http://example.org/")z"},
        {{{"image/x-unknown", "??"}}, "read-clipboard", "none"},
    };
    for (Case& c : cases) {
        Peer peer;
        peer.own(c.offers);
        EXPECT_EQ(zol(c.read), c.expected) << c.read;
    }
    // 1 MB by INCR.
    {
        Peer peer;
        peer.own({{"UTF8_STRING", numbered_lines()}});
        EXPECT_EQ(zol(std::string(kNumberedLines) + " t: read-clipboard reduce [length? t t = s]"),
                  "[" + std::to_string(numbered_lines().size()) + " true]");
    }
    // An image written as PNG reads back through PNG.
    ASSERT_EQ(zol("i: make image! 3x2 i/2: 255.0.0 write-clipboard i"), "true");
    {
        Peer peer;
        std::string png;
        ASSERT_TRUE(peer.read("image/png", &png));
        EXPECT_EQ(png.substr(1, 3), "PNG");
        peer.own({{"image/png", png}});
        EXPECT_EQ(zol("j: read-clipboard reduce [j/size j/2 j = i]"), "[3x2 255.0.0.0 true]");
    }
    // Written none: owned with nothing on it.
    ASSERT_EQ(zol("write-clipboard none"), "true");
    EXPECT_EQ(zol("read-clipboard"), "none");
    // A silent owner: false after 2 s.
    {
        Peer peer;
        peer.own({{"UTF8_STRING", "never"}}, true);
        auto start = Clock::now();
        EXPECT_EQ(zol("read-clipboard"), "false");
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
    }
}

// A hostile owner keeps an INCR transfer going for ever: the read fails once the transfer outlasts its whole
// time, or at once when it outgrows the size announced, and the memory it took is let go.
TEST_F(X11Test, AnOwnerThatNeverEndsItsTransferCannotHoldTheReadForEver) {
    SKIP_WITHOUT_SERVER();
    using test::zol;
    const struct {
        const char* name;
        long announced;
        size_t piece;
        int pause_ms;
        int at_least_ms, at_most_ms;
    } cases[] = {
        // (the bounds past the transfer's 10 s leave room for a loaded machine: what they catch is a read
        // that never ends)
        {"a byte every 1.8 s", 1000000, 1, 1800, 9500, 20000},
        {"pieces past the size announced", 1000000, 200000, 0, 0, 5000},
        {"pieces as fast as it can, no size announced", 0, 200000, 0, 0, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        peer.own_endless(c.announced, c.piece, std::chrono::milliseconds(c.pause_ms));
        auto start = Clock::now();
        EXPECT_EQ(zol("read-clipboard"), "false");
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        EXPECT_GE(took, c.at_least_ms);
        EXPECT_LE(took, c.at_most_ms);
    }
}

// While a read waits for a slow owner the window stays painted: a part uncovered is shown again at once from
// the kept pixels, not after the read. Nothing of the program runs meanwhile: a key typed then comes after
// the read, in its turn.
TEST_F(X11Test, AWindowStaysPaintedWhileTheClipboardIsReadFromASlowOwner) {
    SKIP_WITHOUT_SERVER();
    open_window();
    pump_until([] { return false; }, 200);
    g_log.clear();
    Peer peer;
    peer.own({{"UTF8_STRING", "never"}}, true);  // silent: the read fails after 2 s
    auto start = Clock::now();
    auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(); };
    std::atomic<long> covered_at{-1}, shown_again_at{-1};
    std::thread other([&] {
        Display* d = XOpenDisplay(g_display.c_str());
        auto pixel = [d] {
            XImage* image = XGetImage(d, DefaultRootWindow(d), 100, 90, 1, 1, AllPlanes, ZPixmap);
            uint32_t v = image ? uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0xFFFFFFFF;
            if (image) XDestroyImage(image);
            return v;
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XSetWindowAttributes black{};
        black.background_pixel = BlackPixel(d, DefaultScreen(d));
        black.override_redirect = True;
        ::Window cover = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWBackPixel | CWOverrideRedirect, &black);
        XMapRaised(d, cover);
        XSync(d, False);
        while (since() < 1500 && pixel() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        covered_at = since();
        XDestroyWindow(d, cover);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_q), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_q), False, CurrentTime);
        XSync(d, False);
        while (since() < 4000 && pixel() != 0xFF0000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (pixel() == 0xFF0000) shown_again_at = since();
        XCloseDisplay(d);
    });
    ClipboardData got;
    EXPECT_EQ(clipboard_read({"text/plain;charset=utf-8"}, &got), -1);
    long read_ended = since();
    EXPECT_TRUE(g_log.empty()) << g_log.front();
    other.join();
    EXPECT_GE(read_ended, 1900);
    ASSERT_GE(covered_at, 0);
    ASSERT_GE(shown_again_at, 0) << "not shown again while the read waited, nor after it";
    EXPECT_LT(shown_again_at, read_ended) << "covered at " << covered_at << " ms";
    EXPECT_TRUE(pump_until([] { return !g_log.empty(); }));
    EXPECT_EQ(g_log.front(), "WM_KEYDOWN 51");
}

// While a read waits for an owner, the window is served as when idle: its timers run, and it takes a size it
// is given and shows itself at that size. Ctrl-C typed into it, or from the terminal, stops a read that the
// owner would hold for its whole time, and a Ctrl-C key goes with the read.
std::atomic<int> g_ticks{0};
std::atomic<int> g_width_seen{0};
void count_tick(Hwnd h, uint32_t, uintptr_t, uint32_t) noexcept {
    g_ticks++;
    Rect r;
    if (get_client_rect(h, &r)) g_width_seen = r.width();
}

TEST_F(X11Test, AClipboardReadKeepsTheWindowServedAndStopsAtControlC) {
    SKIP_WITHOUT_SERVER();
    const struct {
        const char* name;
        bool endless;  // the owner never ends its transfer (else it is silent, and the read fails after 2 s)
        const char* stop;  // "": nothing; "key": Ctrl+C typed into the window; "terminal": the interrupt's flag
    } cases[] = {
        {"a silent owner, the window resized", false, ""},
        {"Ctrl+C in the window", true, "key"},
        {"Ctrl-C from the terminal", true, "terminal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd w = open_window();
        ::Window xid;
        int revert;
        XGetInputFocus(other_, &xid, &revert);
        pump_until([] { return false; }, 200);
        Peer peer;
        if (c.endless) {
            peer.own_endless(1000000, 1, std::chrono::milliseconds(400));
        } else {
            peer.own({{"UTF8_STRING", "never"}}, true);
        }
        g_ticks = 0;
        g_width_seen = 0;
        ASSERT_TRUE(set_timer(w, 7, 50, count_tick));
        g_log.clear();
        auto start = Clock::now();
        auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(); };
        std::atomic<long> grown_shown_at{-1};
        std::atomic<bool> read_over{false};
        std::thread other([&] {
            Display* d = XOpenDisplay(g_display.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (std::string(c.stop) == "key") {
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), True, CurrentTime);
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_c), True, CurrentTime);
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_c), False, CurrentTime);
                XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Control_L), False, CurrentTime);
                XSync(d, False);
            } else if (std::string(c.stop) == "terminal") {
                platform::interrupt_raise();
            } else {
                // Wider by 100 pixels: the part uncovered (x 160 to 260 on the screen) shows the window's red.
                XResizeWindow(d, xid, 220, 80);
                XSync(d, False);
                while (!read_over) {
                    XImage* image = XGetImage(d, DefaultRootWindow(d), 230, 90, 1, 1, AllPlanes, ZPixmap);
                    uint32_t v = image ? uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF : 0;
                    if (image) XDestroyImage(image);
                    if (v == 0xFF0000) {
                        grown_shown_at = since();
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
            XCloseDisplay(d);
        });
        ClipboardData got;
        EXPECT_EQ(clipboard_read({"text/plain;charset=utf-8"}, &got), -1);
        long read_ended = since();
        int ticks = g_ticks;
        read_over = true;
        other.join();
        kill_timer(w, 7);
        platform::interrupt_clear();
        if (c.stop[0]) {
            // The owner would have held it for 10 s.
            EXPECT_LT(read_ended, 5000);
        } else {
            EXPECT_GE(read_ended, 1900);
            EXPECT_GE(ticks, 5) << "the timer's ticks while the read waited";
            EXPECT_EQ(g_width_seen, 220) << "the window's size as its timer saw it during the read";
            EXPECT_GE(grown_shown_at, 0) << "the grown window was not shown while the read waited";
        }
        pump_until([] { return false; }, 300);
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "WM_CHAR 3"), 0) << "the Ctrl+C that stopped the read";
        destroy_window(w);
        pump_until([] { return false; }, 100);
    }
}

// Resident memory of this process, in bytes.
size_t resident_bytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

// Requestors that ask for a large offer and never read it cost no copy of it each, and a transfer whose
// requestor stalls is dropped: asking for the next piece after the silence gets nothing.
TEST_F(X11Test, ServingTheClipboardToStalledRequestorsKeepsNoCopyForEach) {
    SKIP_WITHOUT_SERVER();
    using test::zol;
    ASSERT_EQ(zol(R"z(s: append/dup copy "" "0123456789" 500000 write-clipboard s)z"), "true");
    Peer peer;
    std::string text;
    ASSERT_TRUE(peer.read("UTF8_STRING", &text));  // one whole transfer first: what is kept for good is made
    ASSERT_EQ(text.size(), 5000000u);
    size_t before = resident_bytes();
    std::vector<std::string> properties;
    for (int i = 0; i < 40; i++) properties.push_back("STALL" + std::to_string(i));
    for (size_t i = 0; i < properties.size(); i++) {
        peer.ask_and_stall(i % 2 ? "UTF8_STRING" : "STRING", properties[i].c_str());
        ASSERT_TRUE(peer.answered(properties[i].c_str())) << i;
    }
    size_t grown = resident_bytes() - std::min(before, resident_bytes());
    EXPECT_LT(grown, size_t(30) << 20) << "40 transfers of 5 MB";
    // A requestor that comes back within the silence gets its next piece; after it, nothing.
    EXPECT_TRUE(peer.next_piece_comes("STALL0", std::chrono::milliseconds(1000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    EXPECT_FALSE(peer.next_piece_comes("STALL1", std::chrono::milliseconds(1000)));
    EXPECT_FALSE(peer.next_piece_comes("STALL0", std::chrono::milliseconds(500)));
    // The clipboard still serves a requestor that reads.
    ASSERT_TRUE(peer.read("UTF8_STRING", &text));
    EXPECT_EQ(text.size(), 5000000u);
}

// --- controls typed into by xdotool

// xdotool's command on this server, run while the GUI takes its events as a running program does: its exit
// status. (A character of no key of the layout xdotool types through a key mapped for it a moment, which
// only a program that reads the key before the mapping is undone sees; the tests keep to the layout's.)
int xdotool(const std::string& args) {
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    std::thread run([&] {
        status = std::system(("xdotool " + args + " > /dev/null 2>&1").c_str());
        done = true;
    });
    pump_until([&] { return done.load(); }, 20000);
    run.join();
    return status;
}

// A field and an area made for faces, typed into by xdotool as a person types on the display: each face's
// text follows what reaches its control, and Ctrl+A, C, X, V, Z and Y trade text with another client through
// the clipboard. The faces' windows are made as the tests make them (test-view), so the controls are driven
// through the window layer as the GUI's own views make them.
TEST_F(X11Test, XdotoolTypesIntoAFieldAndAnAreaAndTheirFacesTextsFollow) {
    SKIP_WITHOUT_SERVER();
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed (package xdotool)";
    using test::zol;
    ASSERT_EQ(zol(R"z(
face!: make object! [type: 'window offset: 0x0 size: 300x200 text: none image: none color: none menu: none data: none enabled?: true visible?: true selected: none flags: none options: none parent: none pane: none state: none rate: none edge: none para: none font: none actors: none extra: none draw: none]
system/view: make object! [awake: func [e] [none]]
win: make face! [offset: 200x150 size: 320x200 text: "typing"] test-view win
f: make face! [type: 'field offset: 10x10 size: 200x24 text: "" parent: win] test-view f
a: make face! [type: 'area offset: 10x50 size: 280x120 text: "" parent: win] test-view a
none)z"),
              "none");
    Hwnd top = 0;
    ::Window focus;
    int revert;
    ASSERT_TRUE(pump_until([&] {
        top = get_active_window();
        XGetInputFocus(other_, &focus, &revert);
        return top && focus != None && focus != PointerRoot;
    }));
    // The controls' middles on the screen; the pointer clicks there.
    Hwnd field = child_window_from_point(top, Point{20, 20}), area = child_window_from_point(top, Point{20, 60});
    ASSERT_TRUE(field && area && field != area);
    auto click = [&](Hwnd h) {
        Rect r;
        get_window_rect(h, &r);
        ASSERT_EQ(xdotool("mousemove " + std::to_string((r.left + r.right) / 2) + " " +
                          std::to_string((r.top + r.bottom) / 2) + " click 1"),
                  0);
        ASSERT_TRUE(pump_until([&] { return get_focus() == h; }));
    };
    // Waits until the Zol expression answers as expected; the answer it last gave otherwise.
    auto until = [&](const std::string& code, const std::string& expected) {
        std::string got;
        pump_until([&] { return (got = zol(code)) == expected; });
        return got;
    };

    click(field);
    ASSERT_EQ(xdotool("type --delay 15 'Hello, world'"), 0);
    EXPECT_EQ(until("f/text", R"("Hello, world")"), R"("Hello, world")");
    // Ctrl+Left goes back a word, Shift+End selects to the end, and what is typed replaces the selection.
    ASSERT_EQ(xdotool("key End ctrl+Left shift+End"), 0);
    ASSERT_EQ(xdotool("type --delay 15 'there'"), 0);
    EXPECT_EQ(until("f/text", R"("Hello, there")"), R"("Hello, there")");

    click(area);
    ASSERT_EQ(xdotool("type --delay 15 'one\ntwo'"), 0);
    EXPECT_EQ(until(R"(a/text = "one^/two")", "true"), "true");
    // Ctrl+A, Ctrl+C: another client reads the area's text.
    ASSERT_EQ(xdotool("key ctrl+a ctrl+c"), 0);
    pump_until([] { return false; }, 100);
    std::string text;
    {
        Peer reader;
        EXPECT_TRUE(reader.read("UTF8_STRING", &text));
        EXPECT_EQ(text, "one\ntwo");
    }
    // Ctrl+X in the field cuts its text to the clipboard.
    click(field);
    ASSERT_EQ(xdotool("key ctrl+a ctrl+x"), 0);
    EXPECT_EQ(until("f/text", R"("")"), R"("")");
    {
        Peer reader;
        EXPECT_TRUE(reader.read("UTF8_STRING", &text));
        EXPECT_EQ(text, "Hello, there");
    }
    // Ctrl+V pastes what another client offers; Ctrl+Z takes the paste back and Ctrl+Y does it again.
    {
        Peer owner;
        owner.own({{"UTF8_STRING", "pasted from afar"}});
        ASSERT_EQ(xdotool("key ctrl+v"), 0);
        EXPECT_EQ(until("f/text", R"("pasted from afar")"), R"("pasted from afar")");
        ASSERT_EQ(xdotool("key ctrl+z"), 0);
        EXPECT_EQ(until("f/text", R"("")"), R"("")");
        ASSERT_EQ(xdotool("key ctrl+y"), 0);
        EXPECT_EQ(until("f/text", R"("pasted from afar")"), R"("pasted from afar")");
    }
    // Pasted into the area at its caret, after its text: a line break comes as a new line.
    Peer owner;
    owner.own({{"UTF8_STRING", "\nthree"}});
    click(area);
    ASSERT_EQ(xdotool("key ctrl+End ctrl+v"), 0);
    EXPECT_EQ(until(R"(a/text = "one^/two^/three")", "true"), "true");
}

// --- the choice of presenter, from a process of its own each

std::string run_zol(const std::string& environment, const std::string& code) {
    char dir[] = "/tmp/zol-x11-XXXXXX";
    if (!mkdtemp(dir)) return "no directory";
    std::string script = std::string(dir) + "/s.zol", out = std::string(dir) + "/out";
    FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "Zol []\n%s\n", code.c_str());
    std::fclose(f);
    std::string command = environment + " " + ZOL_EXE + " " + script + " > " + out + " 2>&1";
    int status = std::system(command.c_str());
    std::string text = zol::test::read_whole(out);
    std::filesystem::remove_all(dir);
    return (status == 0 ? "" : "status " + std::to_string(status) + ": ") + text;
}

// A display that goes while only the clipboard used it does not end the process: the GUI goes on headless.
TEST_F(X11Test, LosingTheDisplayThatOnlyTheClipboardUsedLeavesTheGuiHeadless) {
    SKIP_WITHOUT_SERVER();
    pid_t server;
    std::string display, why;
    ASSERT_TRUE(launch_xvfb(&server, &display, &why)) << why;
    char dir[] = "/tmp/zol-x11-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string script = std::string(dir) + "/s.zol", out = std::string(dir) + "/out";
    FILE* f = std::fopen(script.c_str(), "w");
    std::fprintf(f, "Zol []\nprint write-clipboard \"x\" print mold read-clipboard print \"owned\" wait 3\n"
                    "print write-clipboard \"y\" print mold read-clipboard print \"after\"\n");
    std::fclose(f);
    pid_t zol = fork();
    if (zol == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(o, 2);
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("ZOL_HEADLESS");
        execl(ZOL_EXE, ZOL_EXE, script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once the clipboard is owned on it, the display goes.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (zol::test::read_whole(out).find("owned") == std::string::npos && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    int status = -1;
    waitpid(zol, &status, 0);
    std::string text = zol::test::read_whole(out);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    EXPECT_EQ(text, "true\n\"x\"\nowned\ntrue\n\"y\"\nafter\n");
}

TEST_F(X11Test, WithoutADisplayOrWithZolHeadlessTheHeadlessPresenterIsChosen) {
    SKIP_WITHOUT_SERVER();
    // The screens tell them apart: this server's is 1280x800, the headless one 1024x768.
    const char* code = R"z(print mold fetch-all-screens print write-clipboard "x" print read-clipboard)z";
    std::string display = "DISPLAY=" + g_display;
    EXPECT_EQ(run_zol("env -u ZOL_HEADLESS " + display, code), "[[0x0 1280x800 1.0 handle!]]\ntrue\nx\n");
    EXPECT_EQ(run_zol("env -u DISPLAY -u ZOL_HEADLESS", code), "[[0x0 1024x768 1.0 handle!]]\ntrue\nx\n");
    EXPECT_EQ(run_zol("env ZOL_HEADLESS=1 " + display, code), "[[0x0 1024x768 1.0 handle!]]\ntrue\nx\n");
    // The gui tests pass with ZOL_HEADLESS under a display.
    std::string gui = std::string("ZOL_HEADLESS=1 ") + display + " " + ZOL_TEST_GUI_BINARY +
                      " --gtest_filter=-Zol/CaseFile.* > /dev/null 2>&1";
    EXPECT_EQ(std::system(gui.c_str()), 0);
}

// --- damage: what the display shows is the window composed whole

std::map<Hwnd, uint32_t> g_colour;  // what each window paints into the part it is asked to paint
int g_paints = 0;

intptr_t colour_painter(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_PAINT) {
        PaintStruct ps;
        graphics::Canvas* c = begin_paint(h, &ps);
        c->fill(ps.paint, g_colour[h]);
        end_paint(h, &ps);
        g_paints++;
        return 0;
    }
    return def_window_proc(h, message, wp, lp);
}

class DamageTest : public X11Test {
protected:
    void SetUp() override {
        X11Test::SetUp();
        if (!g_skip.empty()) return;
        static bool registered = false;
        if (!registered) {
            WindowClass c;
            c.name = "TestColourPainter";
            c.proc = colour_painter;
            registered = register_class(c);
        }
        g_colour.clear();
        g_paints = 0;
    }

    // Runs the loop until nothing is left to do: everything painted and the display sent what changed.
    static void settle() {
        Msg m;
        for (int i = 0; i < 3; i++) {
            while (peek_message(&m, PM_REMOVE)) {
                translate_message(m);
                dispatch_message(m);
            }
        }
    }

    // The first pixel where the display differs from the window composed whole, or "" when none does (the
    // other connection may read before the server has taken what was sent: it reads again for a while).
    std::string differs(Hwnd top, const Rect& hidden = Rect{}) {
        std::string why;
        pump_until([&] {
            settle();
            why = compare(top, hidden);
            return why.empty();
        }, 2000);
        return why;
    }

    // Pixels under `hidden` (a window of another client over this one, on the screen) are not compared.
    std::string compare(Hwnd top, const Rect& hidden = Rect{}) {
        Pixels want;
        Rect r;
        if (!back_buffer(top, &want) || !get_window_rect(top, &r)) return "no window";
        XImage* image = XGetImage(other_, DefaultRootWindow(other_), r.left, r.top, unsigned(want.width),
                                  unsigned(want.height), AllPlanes, ZPixmap);
        if (!image) return "no image";
        std::string why;
        for (int32_t y = 0; y < want.height && why.empty(); y++) {
            for (int32_t x = 0; x < want.width; x++) {
                if (hidden.contains(Point{r.left + x, r.top + y})) continue;
                uint32_t shown = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF, composed = want.at(x, y) & 0xFFFFFF;
                if (shown != composed) {
                    char text[96];
                    std::snprintf(text, sizeof text, "at %d,%d the display shows %06X, the window %06X", x, y,
                                  shown, composed);
                    why = text;
                    break;
                }
            }
        }
        XDestroyImage(image);
        return why;
    }

    Hwnd child(Hwnd parent, int x, int y, int w, int h, uint32_t colour, uint32_t ex_style = 0) {
        Hwnd c = create_window(ex_style, "TestColourPainter", "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, 0, nullptr);
        g_colour[c] = colour;
        return c;
    }
};

// Random changes of every kind a window goes through (a part painted again in a child, a grandchild or the
// window itself, a child moved, hidden, shown or made translucent, the caret moved and hidden, a window or a
// part of it scrolled, which the display copies itself, while another client's window lies over part of it
// or not) leave the display showing what the window composed whole shows: a damage rectangle that misses a
// changed pixel, or a copy made wrong, fails here. Run on a server without MIT-SHM too (the next test), the
// plain images must do the same.
TEST_F(DamageTest, EveryChangedPixelReachesTheDisplay) {
    SKIP_WITHOUT_SERVER();
    use_virtual_clock(true);  // the caret does not blink between a present and the comparison
    Hwnd top = create_window(0, "TestColourPainter", "damage", WS_CAPTION | WS_VISIBLE, 40, 50, 240, 180, 0, 0, nullptr);
    g_colour[top] = 0xFF203040;
    // A menu bar above the client area: damage is shifted by its height.
    Hmenu bar = create_menu();
    append_menu(bar, MF_STRING, 1, "&File");
    set_menu(top, bar);
    Hwnd a = child(top, 10, 10, 100, 60, 0xFFC00000);
    Hwnd b = child(top, 120, 30, 90, 90, 0xFF00A000);
    Hwnd inner = child(b, 20, 20, 120, 40, 0xFF0000C0);  // wider than its parent: clipped by it
    Hwnd glass = child(top, 60, 50, 80, 80, 0xC0FFFF00, WS_EX_LAYERED);
    set_layered_alpha(glass, 160);
    create_caret(a, 2, 14);
    set_caret_pos(5, 5);
    show_caret(a);
    ASSERT_TRUE(pump_until([&] { return pixel_at(45, 55 + 30) != 0xFFFFFFFF && compare(top).empty(); }))
        << compare(top);
    EXPECT_EQ(std::string(presenter_name()), "x11");
    const char* shm = getenv("ZOL_TEST_EXPECT_SHM");
    EXPECT_EQ(present_stats().shared, !shm || std::string(shm) != "0");
    std::vector<Hwnd> painters{top, a, b, inner, glass};
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % n;
    };
    // Another client's window, over part of this one while it is mapped.
    Rect cover;
    ::Window coverer = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 0, 0, 10, 10, 0, 0, 0xFF00FF);
    XSetWindowAttributes no_manager{};
    no_manager.override_redirect = True;
    XChangeWindowAttributes(other_, coverer, CWOverrideRedirect, &no_manager);
    for (int step = 0; step < 120; step++) {
        std::string what;
        switch (next(8)) {
            case 0:
            case 1: {
                Hwnd h = painters[next(uint32_t(painters.size()))];
                Rect r;
                get_client_rect(h, &r);
                int32_t x = int32_t(next(uint32_t(std::max(1, r.right)))), y = int32_t(next(uint32_t(std::max(1, r.bottom))));
                Rect part{x, y, x + 1 + int32_t(next(40)), y + 1 + int32_t(next(30))};
                g_colour[h] = 0xFF000000 | (next(0x1000000));
                invalidate_rect(h, &part, false);
                what = "a part painted";
                break;
            }
            case 2: {
                Hwnd h = next(2) ? a : glass;
                move_window(h, int32_t(next(180)), int32_t(next(120)), 40 + int32_t(next(80)), 30 + int32_t(next(60)));
                what = "a child moved";
                break;
            }
            case 3:
                show_window(b, is_visible(b) ? SW_HIDE : SW_SHOW);
                what = "a child hidden or shown";
                break;
            case 4:
                set_caret_pos(int32_t(next(110)), int32_t(next(70)));
                if (next(3) == 0) {
                    hide_caret(a);
                    settle();
                    show_caret(a);
                }
                what = "the caret moved";
                break;
            case 5:
                set_layered_alpha(glass, uint8_t(next(256)));
                what = "a translucent child's alpha";
                break;
            case 6: {
                // Over the caret and the children, down or up and sometimes sideways, all of it or a part.
                Hwnd h = painters[next(uint32_t(painters.size()))];
                Rect r;
                get_client_rect(h, &r);
                int32_t dy = int32_t(next(61)) - 30, dx = next(3) == 0 ? int32_t(next(41)) - 20 : 0;
                if (next(2)) {
                    int32_t x = int32_t(next(uint32_t(std::max(1, r.right)))), y = int32_t(next(uint32_t(std::max(1, r.bottom))));
                    Rect part{x, y, x + 10 + int32_t(next(100)), y + 10 + int32_t(next(100))};
                    scroll_window(h, dx, dy, &part);
                } else {
                    scroll_window(h, dx, dy, nullptr);
                }
                // Painted afterwards in a colour of its own, so that a row painted before its pixels moved
                // cannot pass for one painted after.
                g_colour[h] = 0xFF000000 | (next(0x1000000));
                what = "a window scrolled";
                break;
            }
            default:
                if (cover.empty()) {
                    int32_t x = 40 + int32_t(next(200)), y = 50 + int32_t(next(160));
                    cover = Rect{x, y, x + 30 + int32_t(next(90)), y + 30 + int32_t(next(90))};
                    XMoveResizeWindow(other_, coverer, cover.left, cover.top, unsigned(cover.width()), unsigned(cover.height()));
                    XMapRaised(other_, coverer);
                } else {
                    XUnmapWindow(other_, coverer);
                    cover = Rect{};
                }
                XSync(other_, False);
                what = "another client's window put over it or taken away";
                break;
        }
        std::string why = differs(top, cover);
        ASSERT_EQ(why, "") << "step " << step << ": " << what;
    }
    // Scrolled up while another window hides the rows that come up: the server cannot copy what it does not
    // show, and those rows are sent instead. The window is painted in bands first, so that every row moved
    // differs from the one it replaces.
    XUnmapWindow(other_, coverer);
    show_window(b, SW_HIDE);
    move_window(a, 180, 10, 40, 30);
    move_window(glass, 180, 120, 40, 30);
    settle();
    for (int32_t y = 0; y < 160; y += 4) {
        Rect band{0, y, 240, y + 4};
        g_colour[top] = 0xFF000000 | uint32_t(y * 0x010301);
        invalidate_rect(top, &band, false);
        settle();
    }
    Rect tr;
    get_window_rect(top, &tr);
    cover = Rect{tr.left, tr.top + 110, tr.right - 70, tr.bottom};
    XMoveResizeWindow(other_, coverer, cover.left, cover.top, unsigned(cover.width()), unsigned(cover.height()));
    XMapRaised(other_, coverer);
    XSync(other_, False);
    ASSERT_EQ(differs(top, cover), "");
    uint64_t moves = present_stats().moves;
    for (int i = 0; i < 3; i++) {
        scroll_window(top, 0, -25, nullptr);
        ASSERT_EQ(differs(top, cover), "") << "scrolled up under another window, " << i + 1 << " times";
    }
    EXPECT_EQ(present_stats().moves, moves + 3);
    // A window scrolled under the caret: the caret stays, and the inverted pixels the display moved along
    // are put back.
    set_caret_pos(4, 4);
    ASSERT_EQ(differs(top, cover), "");
    scroll_window(a, 0, 12, nullptr);
    EXPECT_EQ(differs(top, cover), "") << "scrolled under the caret";
    XDestroyWindow(other_, coverer);
    XSync(other_, False);
    EXPECT_EQ(differs(top), "");
    // One part of a child painted again sends that part alone, where it lies in the window.
    settle();
    Rect part{3, 4, 23, 14};
    g_colour[a] = 0xFF123456;
    invalidate_rect(a, &part, false);
    uint64_t before = present_stats().presents;
    settle();
    Rect ar;
    get_window_rect(a, &ar);
    get_window_rect(top, &tr);
    Rect last = present_stats().last;
    EXPECT_EQ(present_stats().presents, before + 1);
    EXPECT_EQ(last.left, ar.left - tr.left + 3);
    EXPECT_EQ(last.top, ar.top - tr.top + 4);
    EXPECT_EQ(last.width(), 20);
    EXPECT_EQ(last.height(), 10);
    EXPECT_EQ(differs(top), "");
    destroy_caret();
    destroy_window(top);
    settle();
}

// Without MIT-SHM (a server started with it disabled) the same changes reach the display through plain
// images: the test above, run again by a process of its own on such a server, stopped however it ends.
TEST_F(DamageTest, WithoutSharedMemoryPlainImagesShowTheSame) {
    SKIP_WITHOUT_SERVER();
    if (getenv("ZOL_TEST_X_DISPLAY")) GTEST_SKIP() << "run by this test";
    pid_t server;
    std::string display, why;
    ASSERT_TRUE(launch_xvfb(&server, &display, &why, {"-terminate", "-screen", "0", "1280x800x24", "-extension", "MIT-SHM"}))
        << why;
    struct Stop {
        pid_t pid;
        ~Stop() {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } stop{server};
    char dir[] = "/tmp/zol-x11-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out = std::string(dir) + "/out";
    pid_t run = fork();
    if (run == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(o, 2);
        setenv("ZOL_TEST_X_DISPLAY", display.c_str(), 1);
        setenv("ZOL_TEST_EXPECT_SHM", "0", 1);
        execl("/proc/self/exe", "test_gui-x11", "--gtest_filter=DamageTest.EveryChangedPixelReachesTheDisplay",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    auto until = Clock::now() + std::chrono::seconds(60);
    while (waitpid(run, &status, WNOHANG) != run) {
        if (Clock::now() > until) {
            kill(run, SIGKILL);
            waitpid(run, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string text = zol::test::read_whole(out);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

// A window's image is kept from one present to the next and made again only when the window's size
// changes; after a resize, grown or shrunk, the display still shows the window whole.
TEST_F(DamageTest, ImagesAreKeptUntilTheWindowsSizeChanges) {
    SKIP_WITHOUT_SERVER();
    Hwnd top = create_window(0, "TestColourPainter", "sizes", WS_CAPTION | WS_VISIBLE, 40, 50, 160, 100, 0, 0, nullptr);
    g_colour[top] = 0xFF336699;
    Hwnd a = child(top, 5, 5, 50, 40, 0xFFAA0000);
    ASSERT_TRUE(pump_until([&] { return compare(top).empty(); })) << compare(top);
    uint64_t buffers = present_stats().buffers;
    for (int i = 0; i < 50; i++) {
        g_colour[a] = 0xFF000000 | uint32_t(i * 5000);
        invalidate_rect(a, nullptr, false);
        settle();
    }
    EXPECT_EQ(present_stats().buffers, buffers);
    for (Rect size : {Rect{40, 50, 340, 290}, Rect{40, 50, 120, 90}, Rect{40, 50, 120, 90}}) {
        move_window(top, size.left, size.top, size.width(), size.height());
        g_colour[top] = g_colour[top] ^ 0x00FFFFFF;
        invalidate_rect(top, nullptr, false);
        EXPECT_EQ(differs(top), "") << size.width() << "x" << size.height();
    }
    // Two sizes, two more images (the third move kept the size).
    EXPECT_EQ(present_stats().buffers, buffers + 2);
    destroy_window(top);
    settle();
}

// Many changes before the loop runs again are painted once and sent as one rectangle.
TEST_F(DamageTest, ChangesBetweenTurnsOfTheLoopArePaintedAndSentOnce) {
    SKIP_WITHOUT_SERVER();
    Hwnd top = create_window(0, "TestColourPainter", "coalesce", WS_CAPTION | WS_VISIBLE, 40, 50, 300, 200, 0, 0, nullptr);
    g_colour[top] = 0xFF808080;
    ASSERT_TRUE(pump_until([&] { return compare(top).empty(); })) << compare(top);
    settle();
    int paints = g_paints;
    uint64_t presents = present_stats().presents;
    g_colour[top] = 0xFF102030;
    for (int row = 0; row < 500; row++) {  // a line printed each time, in the rows 20 to 119
        Rect r{0, 20 + row % 100, 300, 21 + row % 100};
        invalidate_rect(top, &r, false);
    }
    settle();
    EXPECT_EQ(g_paints, paints + 1);
    EXPECT_EQ(present_stats().presents, presents + 1);
    Rect last = present_stats().last;
    EXPECT_EQ(last.top, 20);
    EXPECT_EQ(last.bottom, 120);
    EXPECT_EQ(differs(top), "");
    destroy_window(top);
    settle();
}

}  // namespace
}  // namespace zol::window
