// The window layer on its own, without the language: handles, classes and the tree; the order messages are
// taken in; timers on the virtual clock; composition; the translator from keys to messages and the pointer's
// routing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/backend/procedures.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/surface.h"
#include "platform/window/presenter.h"
#include "platform/window/window.h"
#include "tests/gui/harness.h"

namespace zol::window {
namespace {

// What the test procedure saw, one line per message: its name and window, in order.
std::vector<std::string> g_seen;
std::vector<Hwnd> g_made;

std::string name_of(Hwnd h) {
    auto at = std::find(g_made.begin(), g_made.end(), h);
    return at == g_made.end() ? "?" : "w" + std::to_string(at - g_made.begin());
}

// Records the messages of the lifecycle that tests look at, and paints its background on WM_PAINT.
intptr_t recorder(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    switch (message) {
        case WM_NCCREATE: g_made.push_back(h); break;
        case WM_DESTROY:
        case WM_NCDESTROY:
        case WM_TIMER:
        case WM_USER:
        case WM_PAINT: g_seen.push_back(std::string(message_name(message)) + " " + name_of(h)); break;
        default: break;
    }
    return def_window_proc(h, message, wp, lp);
}

void register_test_classes() {
    static bool done = false;
    if (done) return;
    done = true;
    WindowClass c;
    c.name = "TestRecorder";
    c.proc = recorder;
    c.style = CS_DBLCLKS;
    EXPECT_TRUE(register_class(c));
    c.name = "TestPlain";
    c.style = 0;
    c.proc = def_window_proc;
    EXPECT_TRUE(register_class(c));
}

class LayerTest : public test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        register_test_classes();
        g_seen.clear();
        g_made.clear();
    }
    Hwnd top(int x = 0, int y = 0, int w = 100, int h = 100, const char* cls = "TestRecorder") {
        return create_window(0, cls, "", WS_VISIBLE, x, y, w, h, 0, 0, nullptr);
    }
    Hwnd child(Hwnd parent, int x, int y, int w, int h, uint32_t ex = 0, const char* cls = "TestRecorder") {
        return create_window(ex, cls, "", WS_CHILD | WS_VISIBLE, x, y, w, h, parent, 0, nullptr);
    }
    // Takes every message until nothing can arrive, translating and dispatching each.
    std::vector<std::string> drain() {
        std::vector<std::string> taken;
        Msg m;
        int r;
        while ((r = get_message(&m)) > 0) {
            taken.push_back(message_name(m.message) ? message_name(m.message) : "?");
            translate_message(m);
            dispatch_message(m);
        }
        if (r == 0) taken.push_back("WM_QUIT");
        return taken;
    }
};

// --- handles, classes, the tree

TEST_F(LayerTest, HandlesAreIndexAndGenerationAndRefusedOnceDestroyed) {
    Hwnd a = top();
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a >> 31, 0u) << "bit 31 stays free";
    EXPECT_TRUE(is_window(a));
    EXPECT_TRUE(destroy_window(a));
    EXPECT_FALSE(is_window(a));
    // Every call refuses the stale handle, also once its slot is taken again by a new window.
    std::vector<Hwnd> made;
    for (int i = 0; i < 50; i++) made.push_back(top());
    EXPECT_EQ(std::count(made.begin(), made.end(), a), 0);
    EXPECT_FALSE(is_window(a));
    EXPECT_FALSE(destroy_window(a));
    EXPECT_FALSE(set_window_pos(a, 0, 1, 1, 1, 1, 0));
    EXPECT_FALSE(post_message(a, WM_USER, 0, 0));
    EXPECT_EQ(send_message(a, WM_USER, 0, 0), 0);
    EXPECT_EQ(get_parent(a), 0u);
    EXPECT_FALSE(is_window(0));
    EXPECT_FALSE(is_window(0x7FFFFFFF));
}

TEST_F(LayerTest, ParentsChildrenRestackingAndDestruction) {
    Hwnd p = top(10, 20);
    Hwnd a = child(p, 0, 0, 10, 10), b = child(p, 5, 5, 10, 10), c = child(b, 1, 1, 2, 2);
    EXPECT_EQ(children(p), (std::vector<Hwnd>{a, b}));
    EXPECT_EQ(get_parent(c), b);
    EXPECT_EQ(get_ancestor(c, GA_ROOT), p);
    EXPECT_EQ(get_ancestor(c, GA_PARENT), b);
    Rect r;
    ASSERT_TRUE(get_window_rect(c, &r));
    EXPECT_EQ(r.left, 10 + 5 + 1);
    EXPECT_EQ(r.top, 20 + 5 + 1);
    // Restacking: to the top, to the bottom, after a sibling.
    set_window_pos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(children(p), (std::vector<Hwnd>{b, a}));
    set_window_pos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(children(p), (std::vector<Hwnd>{a, b}));
    set_window_pos(a, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(children(p), (std::vector<Hwnd>{b, a}));
    // Hit testing goes to the topmost, deepest window under the point.
    EXPECT_EQ(window_from_point(Point{10 + 6, 20 + 6}), a);
    EXPECT_EQ(window_from_point(Point{10 + 14, 20 + 14}), b);
    EXPECT_EQ(window_from_point(Point{10 + 90, 20 + 90}), p);
    // Destruction: WM_DESTROY from the window down, WM_NCDESTROY from the leaves up; the tree dies whole.
    g_seen.clear();
    destroy_window(b);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"WM_DESTROY w2", "WM_DESTROY w3", "WM_NCDESTROY w3", "WM_NCDESTROY w2"}));
    EXPECT_FALSE(is_window(c));
    EXPECT_EQ(children(p), (std::vector<Hwnd>{a}));
    destroy_window(p);
    EXPECT_FALSE(is_window(a));
}

TEST_F(LayerTest, AChildMovesUnderAnotherParentWithItsChildrenButNeverUnderItself) {
    Hwnd p = top(10, 20), q = top(300, 20);
    Hwnd a = child(p, 0, 0, 10, 10), b = child(p, 5, 5, 10, 10), c = child(b, 1, 1, 2, 2), d = child(q, 0, 0, 5, 5);
    // Never into itself or its own subtree, and a top-level window is no child to move.
    EXPECT_FALSE(set_parent(b, c));
    EXPECT_FALSE(set_parent(b, b));
    EXPECT_FALSE(set_parent(p, q));
    EXPECT_EQ(children(p), (std::vector<Hwnd>{a, b}));
    // Into another top-level window: on top of its new siblings, at the same place in its new parent.
    ASSERT_TRUE(set_parent(b, q));
    EXPECT_EQ(children(p), (std::vector<Hwnd>{a}));
    EXPECT_EQ(children(q), (std::vector<Hwnd>{d, b}));
    EXPECT_EQ(get_ancestor(c, GA_ROOT), q);
    Rect r;
    ASSERT_TRUE(get_window_rect(c, &r));
    EXPECT_EQ(r.left, 300 + 5 + 1);
    EXPECT_EQ(window_from_point(Point{300 + 6, 20 + 6}), c);
    EXPECT_EQ(window_from_point(Point{10 + 14, 20 + 14}), p);
    destroy_window(q);
    EXPECT_FALSE(is_window(c));
    EXPECT_EQ(children(p), (std::vector<Hwnd>{a}));
    destroy_window(p);
}

TEST_F(LayerTest, ClassesAreFoundInAnyCaseAndSuperclassesKeepTheBaseProcedure) {
    WindowClass info;
    EXPECT_TRUE(class_info("testrecorder", &info));
    EXPECT_EQ(info.proc, &recorder);
    gui::register_window_classes();  // done by the first window of a face
    EXPECT_TRUE(class_info("zoltabpanel", &info)) << "the back-end's classes, whatever the case asked for";
    EXPECT_TRUE(class_info("ZolTabPanel", &info));
    EXPECT_TRUE(class_info("button", &info)) << "the layer's controls";
    WindowClass again;
    again.name = "TESTRECORDER";
    again.proc = def_window_proc;
    EXPECT_FALSE(register_class(again)) << "a name taken in another case";
    // A superclass: the base's information under a new name and its own procedure.
    ASSERT_TRUE(class_info("TestRecorder", &info));
    info.name = "TestSuper";
    info.proc = def_window_proc;
    EXPECT_TRUE(register_class(info));
    Hwnd w = create_window(0, "testsuper", "", 0, 0, 0, 1, 1, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(class_name(w), "TestSuper");
    EXPECT_EQ(call_window_proc(&recorder, w, WM_USER, 0, 0), 0);
    EXPECT_EQ(g_seen.back(), "WM_USER ?");
    EXPECT_FALSE(unregister_class("TestSuper")) << "a window of it exists";
    destroy_window(w);
    EXPECT_TRUE(unregister_class("TestSuper"));
    EXPECT_EQ(create_window(0, "TestSuper", "", 0, 0, 0, 1, 1, 0, 0, nullptr), 0u);
}

// --- the queue

TEST_F(LayerTest, MessagesComeInOrderPostedThenQuitThenPaintsThenTimers) {
    Hwnd w = top();
    drain();  // the first paint
    set_timer(w, 7, 10, nullptr);
    advance_clock(10);
    invalidate_rect(w, nullptr, false);
    post_message(w, WM_USER, 1, 0);
    post_quit_message(3);
    post_message(w, WM_USER, 2, 0);
    Msg m;
    ASSERT_TRUE(peek_message(&m, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER);
    ASSERT_EQ(get_message(&m), 1);
    EXPECT_EQ(m.wparam, 1u);
    ASSERT_EQ(get_message(&m), 1);
    EXPECT_EQ(m.wparam, 2u);
    // WM_QUIT before the paint and the timer that wait; peek_message hands it out, get_message answers 0.
    ASSERT_TRUE(peek_message(&m, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    ASSERT_EQ(get_message(&m), 0);
    EXPECT_EQ(m.wparam, 3u);
    ASSERT_EQ(get_message(&m), 1);
    EXPECT_EQ(m.message, WM_PAINT);
    dispatch_message(m);
    ASSERT_EQ(get_message(&m), 1);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wparam, 7u);
    kill_timer(w, 7);
    EXPECT_EQ(get_message(&m), -1) << "nothing can arrive";
}

TEST_F(LayerTest, AWindowPaintedNeverOrATimerTooFastCannotStarveTheQuit) {
    // A window whose procedure never paints has WM_PAINT pending for ever.
    Hwnd w = create_window(0, "TestPlain", "", WS_VISIBLE, 0, 0, 10, 10, 0, 0, nullptr);
    set_window_proc(w, [](Hwnd, uint32_t, uintptr_t, intptr_t) noexcept -> intptr_t { return 0; });
    set_timer(w, 1, 1, nullptr);
    Msg m;
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(get_message(&m), 1);
        EXPECT_EQ(m.message, WM_PAINT);
        dispatch_message(m);
    }
    post_quit_message(0);
    EXPECT_EQ(get_message(&m), 0);
}

TEST_F(LayerTest, OnePaintPerWindowAndOneTimerMessagePerWindowAndId) {
    Hwnd a = top(), b = top(200, 0);
    drain();
    g_seen.clear();
    invalidate_rect(a, nullptr, false);
    invalidate_rect(a, nullptr, true);
    invalidate_rect(b, nullptr, false);
    set_timer(a, 1, 100, nullptr);
    set_timer(a, 2, 100, nullptr);
    set_timer(b, 1, 100, nullptr);
    advance_clock(350);  // three periods passed: still one message each
    Msg m;
    std::vector<std::string> taken;
    while (peek_message(&m, PM_REMOVE)) {
        dispatch_message(m);
        taken.push_back(std::string(message_name(m.message)) + " " + name_of(m.hwnd) + " " + std::to_string(m.wparam));
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"WM_PAINT w1 0", "WM_PAINT w0 0", "WM_TIMER w0 1", "WM_TIMER w0 2",
                                               "WM_TIMER w1 1"}));
}

TEST_F(LayerTest, TimersTickOnTheVirtualClockAndStopWhenKilled) {
    Hwnd w = top();
    drain();
    uint32_t start = tick_count();
    set_timer(w, 1, 333, nullptr);
    std::vector<uint32_t> at;
    Msg m;
    while (at.size() < 3 && get_message(&m) > 0) {
        if (m.message == WM_TIMER) at.push_back(m.time - start);
        dispatch_message(m);
    }
    EXPECT_EQ(at, (std::vector<uint32_t>{333, 666, 999}));
    set_timer(w, 1, 500, nullptr);  // the same id: a new period
    ASSERT_EQ(get_message(&m), 1);
    EXPECT_EQ(m.time - start, 999u + 500);
    EXPECT_TRUE(kill_timer(w, 1));
    EXPECT_EQ(get_message(&m), -1);
    EXPECT_FALSE(kill_timer(w, 1));
}

TEST_F(LayerTest, APostFromAnotherThreadWakesABlockingGet) {
    use_virtual_clock(false);
    Hwnd w = top();
    drain();
    set_timer(w, 1, 60000, nullptr);  // something may yet arrive: the get waits
    std::thread poster([w] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        post_message(w, WM_USER, 42, 0);
    });
    Msg m;
    int r = get_message(&m);
    poster.join();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_EQ(m.wparam, 42u);
    kill_timer(w, 1);
}

// The console's wait for a key: a message to handle comes first (0), then the key on the descriptor (1); -1
// when nothing can come from the layer, so that the caller reads. A posted quit is not a message for it.
TEST_F(LayerTest, AWaitForInputEndsAtAMessageOrAtTheInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "k", 1), 1);  // a key waits to be read
    struct Case {
        const char* what;
        std::function<void(Hwnd)> set_up;
        int expected;
    };
    const Case cases[] = {
        {"no window, no timer", nullptr, -1},
        {"a window not painted yet", [](Hwnd w) { invalidate_rect(w, nullptr, false); }, 0},
        {"a posted message", [](Hwnd w) { post_message(w, WM_USER, 1, 0); }, 0},
        {"a timer due", [](Hwnd w) { set_timer(w, 1, 10, nullptr); advance_clock(10); }, 0},
        {"a timer far off", [](Hwnd w) { set_timer(w, 1, 60000, nullptr); }, 1},
        {"a quit posted, nothing else", [](Hwnd) { post_quit_message(0); }, -1},
    };
    for (const Case& c : cases) {
        Hwnd w = 0;
        if (c.set_up) {
            w = top();
            drain();
            c.set_up(w);
        }
        EXPECT_EQ(wait_message_or_input(fds[0]), c.expected) << c.what;
        if (w) destroy_window(w);
        Msg m;
        while (peek_message(&m, PM_REMOVE)) {
        }
    }
    close(fds[0]);
    close(fds[1]);
}

// --- painting and composition

// Each window and the area it was asked to paint, in the order painted.
std::vector<std::pair<Hwnd, Rect>> g_painted;

// Fills the whole window with the colour in its user pointer.
intptr_t painter(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message != WM_PAINT) return def_window_proc(h, message, wp, lp);
    PaintStruct ps;
    graphics::Canvas* c = begin_paint(h, &ps);
    g_painted.push_back({h, ps.paint});
    uint32_t colour = uint32_t(reinterpret_cast<uintptr_t>(get_user_pointer(h)));
    c->clear(Rect{0, 0, c->width(), c->height()}, colour);
    end_paint(h, &ps);
    return 0;
}

TEST_F(LayerTest, ChildrenComposeOverParentsAndLayeredOnesWithTheirAlpha) {
    WindowClass c;
    c.name = "TestPainter";
    c.proc = painter;
    register_class(c);
    auto make = [](Hwnd parent, int x, int y, int w, int h, uint32_t colour, uint32_t ex) {
        Hwnd hwnd = create_window(ex, "TestPainter", "", (parent ? WS_CHILD : 0) | WS_VISIBLE, x, y, w, h, parent, 0, nullptr);
        set_user_pointer(hwnd, reinterpret_cast<void*>(uintptr_t(colour)));
        return hwnd;
    };
    Hwnd root = make(0, 0, 0, 40, 10, 0xFFFF0000, 0);                            // opaque red
    Hwnd blue = make(root, 0, 0, 20, 10, 0xFF0000FF, 0);                         // opaque blue, plain
    Hwnd green = make(root, 10, 0, 20, 10, 0xFF00FF00, WS_EX_LAYERED);           // opaque green at half
    Hwnd white = make(root, 15, 0, 20, 10, 0x80FFFFFF, WS_EX_LAYERED);           // half-transparent white
    set_layered_alpha(green, 128);
    Hwnd inner = make(green, 0, 0, 2, 2, 0xFF000000, 0);                         // black inside green
    drain();
    Pixels p;
    ASSERT_TRUE(back_buffer(root, &p));
    ASSERT_EQ(p.width, 40);
    ASSERT_EQ(p.height, 10);
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift = 0; shift < 32; shift += 8) {
            int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
            if (std::abs(a - b) > 2) return false;
        }
        return true;
    };
    // x 0-9 blue alone; 10-14 green at half over blue; 15-19 white at half over that; 20-29 white over green
    // over red; 30-34 white over red; 35-39 red.
    uint32_t green_on_blue = 0xFF008080, green_on_red = 0xFF808000;
    auto white_over = [](uint32_t below) {
        uint32_t out = 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) out |= ((((below >> shift) & 0xFF) + 0xFF + 1) / 2) << shift;
        return out;
    };
    struct Expect {
        int x;
        uint32_t argb;
    } expected[] = {{5, 0xFF0000FF},  {12, green_on_blue},           {17, white_over(green_on_blue)},
                    {25, white_over(green_on_red)}, {32, white_over(0xFFFF0000)}, {37, 0xFFFF0000}};
    for (const Expect& e : expected) {
        EXPECT_TRUE(near(p.at(e.x, 5), e.argb)) << "x " << e.x << ": " << std::hex << p.at(e.x, 5) << " for " << e.argb;
    }
    // The black child of the layered green is blended with it: half black over blue.
    EXPECT_TRUE(near(p.at(11, 1), 0xFF000080)) << std::hex << p.at(11, 1);
    // A snapshot of one subtree: the green window and its child alone, their own pixels unblended.
    Pixels s;
    ASSERT_TRUE(snapshot(green, &s));
    ASSERT_EQ(s.width, 20);
    EXPECT_EQ(s.at(0, 0), 0xFF000000u);
    EXPECT_EQ(s.at(5, 5), 0xFF00FF00u);
    // Hidden, a child leaves what lies below it.
    show_window(blue, SW_HIDE);
    ASSERT_TRUE(back_buffer(root, &p));
    EXPECT_TRUE(near(p.at(5, 5), 0xFFFF0000));
    (void)inner;
    (void)white;
}

// A child far wider than the window that shows it (a long field) is painted where it shows alone, whatever
// part of it is marked; a part that comes into view (the child moved, the window made wider) is painted then.
TEST_F(LayerTest, AChildWiderThanItsWindowIsPaintedWhereItShowsAlone) {
    WindowClass c;
    c.name = "TestAreaPainter";
    c.proc = painter;
    register_class(c);
    auto make = [](Hwnd parent, int x, int y, int w, int h, uint32_t colour) {
        Hwnd hwnd = create_window(0, "TestAreaPainter", "", (parent ? WS_CHILD : 0) | WS_VISIBLE, x, y, w, h, parent, 0, nullptr);
        set_user_pointer(hwnd, reinterpret_cast<void*>(uintptr_t(colour)));
        return hwnd;
    };
    Hwnd root = make(0, 0, 0, 200, 50, 0xFFFF0000);
    Hwnd panel = make(root, 0, 0, 150, 50, 0xFF00FF00);  // clips the wide child a little more than root
    Hwnd wide = make(panel, 10, 5, 30000, 20, 0xFF0000FF);
    g_painted.clear();
    auto painted_of = [&](Hwnd h) {
        int64_t pixels = 0;
        Rect all;
        for (const auto& [w, r] : g_painted) {
            if (w != h || r.empty()) continue;
            pixels += int64_t(r.width()) * r.height();
            all = all.empty() ? r : Rect{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right), std::max(all.bottom, r.bottom)};
        }
        return std::make_pair(pixels, all);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        Rect visible;  // the child's part in view after the step, in its own co-ordinates
        Rect fresh;    // the part of it that came into view or was marked there, painted by the step
        int from, to;  // where the child shows in the top-level window, along the row looked at
    } steps[] = {
        {"shown", [] {}, Rect{0, 0, 140, 20}, Rect{0, 0, 140, 20}, 10, 150},
        {"all of it marked", [&] { invalidate_rect(wide, nullptr, false); }, Rect{0, 0, 140, 20}, Rect{0, 0, 140, 20}, 10, 150},
        {"a part out of view marked", [&] { Rect r{5000, 0, 6000, 20}; invalidate_rect(wide, &r, false); }, Rect{0, 0, 140, 20}, Rect{}, 10, 150},
        {"moved 1000 to the left", [&] { move_window(wide, -990, 5, 30000, 20); }, Rect{990, 0, 1140, 20}, Rect{990, 0, 1140, 20}, 0, 150},
        {"its window made wider", [&] { move_window(panel, 0, 0, 190, 50); }, Rect{990, 0, 1180, 20}, Rect{1140, 0, 1180, 20}, 0, 190},
        {"moved to the part marked", [&] { move_window(wide, -5500, 5, 30000, 20); }, Rect{5500, 0, 5690, 20}, Rect{5500, 0, 5690, 20}, 0, 190},
        {"its pixels scrolled left", [&] { scroll_window(wide, -100, 0, nullptr); }, Rect{5500, 0, 5690, 20}, Rect{5590, 0, 5690, 20}, 0, 190},
        {"its pixels scrolled right", [&] { scroll_window(wide, 100, 0, nullptr); }, Rect{5500, 0, 5690, 20}, Rect{5500, 0, 5600, 20}, 0, 190},
    };
    for (const Step& s : steps) {
        s.act();
        drain();
        auto [pixels, all] = painted_of(wide);
        g_painted.clear();
        EXPECT_LE(pixels, int64_t(s.visible.width()) * s.visible.height()) << s.what << ": painted beyond what shows";
        if (!s.fresh.empty()) {
            EXPECT_LE(all.left, s.fresh.left) << s.what;
            EXPECT_GE(all.right, s.fresh.right) << s.what;
        }
        // What shows of the child is its colour all along: nothing of it stays unpainted.
        Pixels p;
        ASSERT_TRUE(back_buffer(root, &p));
        for (int x = s.from; x < s.to; x += 7) EXPECT_EQ(p.at(x, 10), 0xFF0000FFu) << s.what << " at x " << x;
    }
    // A snapshot of the top-level window (a window made an image) paints of the child only what lies inside
    // it: a child far wider than its window costs no more than what shows of it.
    Pixels outer;
    invalidate_rect(wide, nullptr, false);
    ASSERT_TRUE(snapshot(root, &outer));
    EXPECT_LE(painted_of(wide).first, int64_t(190) * 20) << "snapshot of the window";
    for (int x = 0; x < 190; x += 7) EXPECT_EQ(outer.at(x, 10), 0xFF0000FFu) << "window snapshot at x " << x;
    g_painted.clear();
    // A snapshot of the child (a face made an image) holds all of it, the parts never in view included.
    Pixels whole;
    ASSERT_TRUE(snapshot(wide, &whole));
    for (int x : {0, 3000, 20000, 29999}) EXPECT_EQ(whole.at(x, 10), 0xFF0000FFu) << "snapshot at x " << x;
}

// A scrolled window's document: its pixel at x, y shows the document's point x - g_dx, y - g_dy, each run of
// 5 pixels of a row a colour of its own. Rows from g_fixed_top up to g_fixed_bottom scroll; the others stay (a part
// of the window scrolled alone).
int32_t g_dx = 0, g_dy = 0, g_fixed_top = 0, g_fixed_bottom = 1 << 20;

uint32_t document_at(int32_t x, int32_t y) {
    uint32_t h = uint32_t((x + 1000) / 5) * 2654435761u ^ uint32_t(y + 1000) * 40503u;
    return 0xFF000000 | (h & 0xFFFFFF);
}

intptr_t scrolled_painter(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message != WM_PAINT) return def_window_proc(h, message, wp, lp);
    PaintStruct ps;
    graphics::Canvas* c = begin_paint(h, &ps);
    for (int32_t y = ps.paint.top; y < ps.paint.bottom; y++) {
        bool moves = y >= g_fixed_top && y < g_fixed_bottom;
        for (int32_t x = ps.paint.left; x < ps.paint.right; x++) {
            c->clear(Rect{x, y, x + 1, y + 1}, moves ? document_at(x - g_dx, y - g_dy) : document_at(x, y));
        }
    }
    end_paint(h, &ps);
    return 0;
}

// How many pixels the display shows otherwise than a whole paint (colour only), and where the first lies.
int differing(const std::vector<uint32_t>& screen, const Pixels& whole, int32_t width, int32_t height, int32_t* first_x,
              int32_t* first_y) {
    int wrong = 0;
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            if ((screen[size_t(y * width + x)] & 0xFFFFFF) != (whole.at(x, y) & 0xFFFFFF) && wrong++ == 0) {
                *first_x = x;
                *first_y = y;
            }
        }
    }
    return wrong;
}

// A window scrolled shows, on a display that makes the moves it is asked and is sent the rectangles that
// changed, what a composition of the whole window shows; its pixels are copied once a scroll at most (the
// display moves its own), and a scroll up or down after the first copies twice the rows uncovered, whatever
// the scroll: by a row or many, sideways, a part alone, twice before the display is
// brought in line, while a part waits to be painted, under a window above it.
TEST_F(LayerTest, AScrolledWindowShowsOnTheDisplayWhatAWholePaintShows) {
    WindowClass c;
    c.name = "TestScrolled";
    c.proc = scrolled_painter;
    register_class(c);
    c.name = "TestSolid";
    c.proc = painter;
    register_class(c);
    Hwnd root = create_window(0, "TestSolid", "", WS_VISIBLE, 0, 0, 130, 90, 0, 0, nullptr);
    set_user_pointer(root, reinterpret_cast<void*>(uintptr_t(0xFF204060)));
    Hwnd view = create_window(0, "TestScrolled", "", WS_CHILD | WS_VISIBLE, 7, 6, 100, 70, root, 0, nullptr);
    Hwnd above = create_window(0, "TestSolid", "", WS_CHILD | WS_VISIBLE, 60, 30, 25, 12, root, 0, nullptr);
    set_user_pointer(above, reinterpret_cast<void*>(uintptr_t(0xFFFFFF00)));
    g_dx = g_dy = 0;
    g_fixed_top = 0;
    g_fixed_bottom = 1 << 20;
    drain();
    // What the display shows, and the image the changes are composed into before they are sent.
    const int32_t width = 130, height = 90;
    std::vector<uint32_t> image(size_t(width * height)), screen(size_t(width * height));
    auto present = [&](bool whole) {
        detail::Changes changes;
        if (!detail::compose_changed(root, whole, image.data(), size_t(width), &changes)) return;
        for (const detail::Move& m : changes.moves) {
            std::vector<uint32_t> was = screen;
            for (int32_t y = m.rect.top; y < m.rect.bottom; y++) {
                for (int32_t x = m.rect.left; x < m.rect.right; x++) {
                    int32_t sx = x - m.dx, sy = y - m.dy;
                    if (sx >= m.rect.left && sx < m.rect.right && sy >= m.rect.top && sy < m.rect.bottom) {
                        screen[size_t(y * width + x)] = was[size_t(sy * width + sx)];
                    }
                }
            }
        }
        for (const Rect& r : changes.rects) {
            for (int32_t y = r.top; y < r.bottom; y++) {
                for (int32_t x = r.left; x < r.right; x++) screen[size_t(y * width + x)] = image[size_t(y * width + x)];
            }
        }
    };
    present(true);
    auto scroll = [&](int32_t dx, int32_t dy, const Rect* part = nullptr) {
        scroll_window(view, dx, dy, part);
        g_dx += dx;
        g_dy += dy;
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        uint64_t moved;  // pixels of the window copied at most
    } cases[] = {
        // (the first scroll up or down puts the rows into a ring, which later ones turn)
        {"down a row", [&] { scroll(0, 1); }, 100 * 70},
        {"up many rows", [&] { scroll(0, -16); }, 2 * 100 * 16},
        {"left", [&] { scroll(-10, 0); }, 90 * 70},
        {"right and down", [&] { scroll(3, 2); }, 97 * 68},
        {"twice before the display follows", [&] { scroll(0, 4); scroll(0, -9); }, 2 * 100 * (4 + 9)},
        {"while a part waits to be painted", [&] { Rect r{0, 20, 50, 30}; invalidate_rect(view, &r, false); scroll(0, -3); }, 2 * 100 * 3},
        {"by all of its height", [&] { scroll(0, 70); }, 0},
        {"a part of it", [&] {
             g_fixed_top = 10;
             g_fixed_bottom = 50;
             Rect r{0, 10, 100, 50};
             scroll_window(view, 0, -5, &r);
             g_dy -= 5;
         }, 100 * 35},
    };
    for (const Case& k : cases) {
        // Each case starts from a window painted whole, the display in line with it.
        invalidate_rect(view, nullptr, false);
        drain();
        present(false);
        uint64_t before = graphics::Surface::pixels_moved();
        k.act();
        drain();
        present(false);
        EXPECT_LE(graphics::Surface::pixels_moved() - before, k.moved) << k.what << ": pixels copied";
        Pixels whole;
        ASSERT_TRUE(back_buffer(root, &whole));
        int32_t first_x = -1, first_y = -1;
        int wrong = differing(screen, whole, width, height, &first_x, &first_y);
        EXPECT_EQ(wrong, 0) << k.what << ": the display differs from a whole paint, first at " << first_x << ", " << first_y;
    }
    (void)above;
}

// A part of the window that one window's own pixels fill is sent as they are, read from them rather than
// composed; a part where another window lies over it, blends with it, or shows a bar beside it is composed.
// Either way the display shows what a whole paint shows.
TEST_F(LayerTest, APartOneWindowFillsShowsWhatAWholePaintShows) {
    WindowClass c;
    c.name = "TestOwned";
    c.proc = painter;
    register_class(c);
    auto make = [](Hwnd parent, int x, int y, int w, int h, uint32_t colour, uint32_t ex, uint32_t style = 0) {
        Hwnd hwnd = create_window(ex, "TestOwned", "", (parent ? WS_CHILD : 0) | WS_VISIBLE | style, x, y, w, h, parent, 0,
                                  nullptr);
        set_user_pointer(hwnd, reinterpret_cast<void*>(uintptr_t(colour)));
        return hwnd;
    };
    const int32_t width = 160, height = 120;
    Hwnd root = make(0, 0, 0, width, height, 0xFF204060, 0);
    Hwnd view = make(root, 10, 10, 120, 90, 0xFFF0F0F0, 0, WS_VSCROLL);
    Hwnd inner = make(view, 20, 30, 40, 20, 0xFF0000C0, 0);
    Hwnd over = make(root, 70, 5, 30, 30, 0xFF00A000, 0);
    Hwnd blend = make(root, 100, 60, 40, 30, 0xFFFF0000, WS_EX_LAYERED);
    set_layered_alpha(blend, 128);
    // (a caret: layered at full opacity, its own pixels half clear, over the view)
    Hwnd caret = make(root, 40, 70, 2, 17, 0x80000000, WS_EX_LAYERED);
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.min = 1;
    info.max = 100;
    info.page = 10;
    info.pos = 20;
    set_scroll_info(view, SB_VERT, info, true);
    drain();
    std::vector<uint32_t> image(size_t(width * height)), screen(size_t(width * height));
    auto present = [&](bool whole) {
        detail::Changes changes;
        if (!detail::compose_changed(root, whole, image.data(), size_t(width), &changes)) return;
        for (const Rect& r : changes.rects) {
            for (int32_t y = r.top; y < r.bottom; y++) {
                for (int32_t x = r.left; x < r.right; x++) screen[size_t(y * width + x)] = image[size_t(y * width + x)];
            }
        }
    };
    present(true);
    // Each case paints a part of one window again in another colour: the display must follow.
    struct Case {
        const char* what;
        Hwnd window;
        Rect part;  // in the window's client co-ordinates
        uint32_t colour;
    } cases[] = {
        {"a band of the view alone", view, Rect{0, 60, 60, 70}, 0xFF808000},
        {"the view's child alone", inner, Rect{0, 0, 40, 20}, 0xFF00FFFF},
        {"the view under the child", view, Rect{10, 25, 70, 55}, 0xFF400040},
        {"the view under a later sibling", view, Rect{50, 0, 90, 30}, 0xFF004040},
        // (a band across the view that a later sibling crosses: the view's pixels are read, the sibling's part
        // composed over them)
        {"a band of the view a later sibling crosses", view, Rect{0, 12, 110, 20}, 0xFF606000},
        {"a band of the view the layered window crosses", view, Rect{0, 55, 110, 62}, 0xFF006060},
        {"a band of the view under both", view, Rect{0, 20, 110, 62}, 0xFF600060},
        {"the sibling over the view", over, Rect{0, 0, 30, 30}, 0xFFC0C0C0},
        {"the layered window alone", blend, Rect{0, 0, 40, 30}, 0xFF0000FF},
        {"the view under the layered window", view, Rect{85, 45, 110, 90}, 0xFFFFFF00},
        {"a band of the view the caret crosses", view, Rect{0, 58, 110, 70}, 0xFF0060C0},
        // (the caret alone over a band: its pixels are blended over the view's as they are read)
        {"a band of the view the caret alone crosses", view, Rect{0, 62, 80, 70}, 0xFF3070A0},
        {"the caret alone", caret, Rect{0, 0, 2, 17}, 0x40FFFFFF},
        {"a band of the view the lighter caret alone crosses", view, Rect{5, 61, 75, 72}, 0xFFA07030},
        {"the root around the others", root, Rect{0, 100, 160, 120}, 0xFF102030},
    };
    for (const Case& k : cases) {
        set_user_pointer(k.window, reinterpret_cast<void*>(uintptr_t(k.colour)));
        invalidate_rect(k.window, &k.part, false);
        drain();
        present(false);
        Pixels whole;
        ASSERT_TRUE(back_buffer(root, &whole));
        int32_t first_x = -1, first_y = -1;
        int wrong = differing(screen, whole, width, height, &first_x, &first_y);
        EXPECT_EQ(wrong, 0) << k.what << ": the display differs from a whole paint, first at " << first_x << ", " << first_y;
    }
}

// A window's own scroll bar whose position moves (a scroll) shows on the display what a whole paint shows,
// and only the thumb's old and new places are sent, not the whole strip; a new range sends the strip.
TEST_F(LayerTest, AScrollBarsNewPositionSendsTheThumbsPlacesAlone) {
    WindowClass c;
    c.name = "TestBarred";
    c.proc = painter;
    register_class(c);
    Hwnd root = create_window(0, "TestBarred", "", WS_VISIBLE, 0, 0, 120, 200, 0, 0, nullptr);
    set_user_pointer(root, reinterpret_cast<void*>(uintptr_t(0xFF204060)));
    Hwnd view = create_window(0, "TestBarred", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 10, 100, 180, root, 0, nullptr);
    set_user_pointer(view, reinterpret_cast<void*>(uintptr_t(0xFFF0F0F0)));
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.min = 1;
    info.max = 200;
    info.page = 20;
    info.pos = 1;
    set_scroll_info(view, SB_VERT, info, true);
    drain();
    const int32_t width = 120, height = 200;
    std::vector<uint32_t> image(size_t(width * height)), screen(size_t(width * height));
    int64_t sent = 0;
    auto present = [&](bool whole) {
        detail::Changes changes;
        sent = 0;
        if (!detail::compose_changed(root, whole, image.data(), size_t(width), &changes)) return;
        for (const Rect& r : changes.rects) {
            sent += int64_t(r.width()) * r.height();
            for (int32_t y = r.top; y < r.bottom; y++) {
                for (int32_t x = r.left; x < r.right; x++) screen[size_t(y * width + x)] = image[size_t(y * width + x)];
            }
        }
    };
    present(true);
    Rect client;
    get_client_rect(view, &client);
    const int64_t strip = int64_t(100 - client.width()) * 180;
    // (a thumb longer than the page's share of a short range moves a row: the stretches its ends moved over
    // are sent, not all of its old and new places)
    struct Case {
        const char* what;
        int32_t pos, max;
        bool thumb_alone;
    } cases[] = {
        {"a row down", 2, 200, true},       {"many rows down", 90, 200, true}, {"back up", 40, 200, true},
        {"to the end", 181, 200, true},     {"a longer range", 181, 400, false}, {"to the start", 1, 400, true},
        {"a short range", 1, 30, false},    {"a long thumb a row down", 2, 30, true},
        {"a long thumb rows down", 4, 30, true}, {"a long thumb back up", 3, 30, true},
    };
    for (const Case& k : cases) {
        info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.pos = k.pos;
        info.max = k.max;
        set_scroll_info(view, SB_VERT, info, true);
        drain();
        present(false);
        if (k.thumb_alone) {
            EXPECT_LT(sent, strip / 2) << k.what << ": pixels sent";
        } else {
            EXPECT_GE(sent, strip) << k.what << ": pixels sent";
        }
        EXPECT_GT(sent, 0) << k.what;
        Pixels whole;
        ASSERT_TRUE(back_buffer(root, &whole));
        int wrong = 0;
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) wrong += (screen[size_t(y * width + x)] & 0xFFFFFF) != (whole.at(x, y) & 0xFFFFFF);
        }
        EXPECT_EQ(wrong, 0) << k.what << ": pixels of the display that differ from a whole paint";
    }
}

TEST_F(LayerTest, PaintingMarksTheRegionAndEraseComesFirst) {
    Hwnd w = top();
    drain();
    Rect r{2, 3, 5, 7};
    invalidate_rect(w, &r, true);
    Rect got;
    ASSERT_TRUE(get_update_rect(w, &got));
    EXPECT_EQ(got.left, 2);
    EXPECT_EQ(got.bottom, 7);
    PaintStruct ps;
    begin_paint(w, &ps);
    EXPECT_EQ(ps.paint.right, 5);
    EXPECT_TRUE(ps.erase) << "the recorder does not answer WM_ERASEBKGND";
    EXPECT_FALSE(get_update_rect(w, &got)) << "painted";
    end_paint(w, &ps);
    Msg m;
    EXPECT_EQ(get_message(&m), -1);
}

// --- keys

struct KeyCase {
    const char* combo;
    const char* text;  // typed with InputScript::text instead, when set
    std::vector<std::string> messages;
};

std::string describe(const Msg& m) {
    std::string s = message_name(m.message);
    char buffer[64];
    if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
        std::snprintf(buffer, sizeof buffer, " %u", unsigned(m.wparam));
    } else {
        std::snprintf(buffer, sizeof buffer, " %02X", unsigned(m.wparam));
    }
    return s + buffer;
}

TEST_F(LayerTest, KeysBecomeKeyMessagesAndTranslateAddsTheirCharacters) {
    const KeyCase cases[] = {
        {"a", nullptr, {"WM_KEYDOWN 41", "WM_CHAR 97", "WM_KEYUP 41"}},
        {"shift+a", nullptr, {"WM_KEYDOWN 10", "WM_KEYDOWN 41", "WM_CHAR 65", "WM_KEYUP 41", "WM_KEYUP 10"}},
        {"shift", nullptr, {"WM_KEYDOWN 10", "WM_KEYUP 10"}},
        {"ctrl+a", nullptr, {"WM_KEYDOWN 11", "WM_KEYDOWN 41", "WM_CHAR 1", "WM_KEYUP 41", "WM_KEYUP 11"}},
        {"ctrl+backspace", nullptr, {"WM_KEYDOWN 11", "WM_KEYDOWN 08", "WM_CHAR 127", "WM_KEYUP 08", "WM_KEYUP 11"}},
        {"backspace", nullptr, {"WM_KEYDOWN 08", "WM_CHAR 8", "WM_KEYUP 08"}},
        // Delete types nothing: X gives it 127, which reads as Ctrl+Backspace.
        {"delete", nullptr, {"WM_KEYDOWN 2E", "WM_KEYUP 2E"}},
        {"kp-delete", nullptr, {"WM_KEYDOWN 2E", "WM_KEYUP 2E"}},
        // The keypad with Num Lock off moves as the keys of their own do; with it on, its digits type.
        {"kp-home", nullptr, {"WM_KEYDOWN 24", "WM_KEYUP 24"}},
        {"kp-left", nullptr, {"WM_KEYDOWN 25", "WM_KEYUP 25"}},
        {"kp-page-down", nullptr, {"WM_KEYDOWN 22", "WM_KEYUP 22"}},
        {"kp-7", nullptr, {"WM_KEYDOWN 67", "WM_CHAR 55", "WM_KEYUP 67"}},
        {"alt+x", nullptr, {"WM_SYSKEYDOWN 12", "WM_SYSKEYDOWN 58", "WM_SYSCHAR 120", "WM_SYSKEYUP 58", "WM_SYSKEYUP 12"}},
        {"ctrl+alt+x", nullptr, {"WM_KEYDOWN 11", "WM_KEYDOWN 12", "WM_KEYDOWN 58", "WM_CHAR 120", "WM_KEYUP 58", "WM_KEYUP 12", "WM_KEYUP 11"}},
        {"F5", nullptr, {"WM_KEYDOWN 74", "WM_KEYUP 74"}},
        {"enter", nullptr, {"WM_KEYDOWN 0D", "WM_CHAR 13", "WM_KEYUP 0D"}},
        {"tab", nullptr, {"WM_KEYDOWN 09", "WM_CHAR 9", "WM_KEYUP 09"}},
        {"escape", nullptr, {"WM_KEYDOWN 1B", "WM_CHAR 27", "WM_KEYUP 1B"}},
        {";", nullptr, {"WM_KEYDOWN BA", "WM_CHAR 59", "WM_KEYUP BA"}},
        {":", nullptr, {"WM_KEYDOWN 10", "WM_KEYDOWN BA", "WM_CHAR 58", "WM_KEYUP BA", "WM_KEYUP 10"}},
        // What no key of the layout types comes as its character alone, above U+FFFF as two surrogates.
        {nullptr, "\xC3\xA9", {"WM_CHAR 233"}},
        {nullptr, "\xF0\x9F\x98\x80", {"WM_CHAR 55357", "WM_CHAR 56832"}},
        {nullptr, "A!", {"WM_KEYDOWN 10", "WM_KEYDOWN 41", "WM_CHAR 65", "WM_KEYUP 41", "WM_KEYUP 10", "WM_KEYDOWN 10",
                         "WM_KEYDOWN 31", "WM_CHAR 33", "WM_KEYUP 31", "WM_KEYUP 10"}},
    };
    Hwnd w = top();
    set_focus(w);
    drain();
    for (const KeyCase& c : cases) {
        InputScript script;
        if (c.text) {
            script.text(c.text);
        } else {
            ASSERT_TRUE(script.key(c.combo)) << c.combo;
        }
        play_input(script);
        std::vector<std::string> got;
        Msg m;
        while (get_message(&m) > 0) {
            got.push_back(describe(m));
            EXPECT_EQ(m.hwnd, w);
            translate_message(m);
        }
        EXPECT_EQ(got, c.messages) << (c.text ? c.text : c.combo);
        for (uint32_t vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_RMENU}) {
            EXPECT_GE(get_key_state(vk), 0) << "every key is up after " << (c.text ? c.text : c.combo);
        }
    }
    // A name no key has is refused, never taken for a key it begins like (a misspelt F-key pressed F1).
    for (const char* name : {"ctrl+nonsense", "f1junk", "F1x", "f13", "f0", "f001", "ctrl+", "+ctrl", "f-1"}) {
        InputScript bad;
        EXPECT_FALSE(bad.key(name)) << name;
        EXPECT_TRUE(bad.actions().empty()) << name;
    }
    for (const char* name : {"f1", "F12", "ctrl+f5", "+", "ctrl++"}) {
        InputScript good;
        EXPECT_TRUE(good.key(name)) << name;
    }
}

// A display tells which modifiers are held as each key comes: one pressed or let go of while another window
// had the focus (held on coming back, as Alt+Tab does) is taken as pressed or let go of before the key, so
// that Alt+A or Ctrl+C act as such and a Ctrl let go of elsewhere does not make an A a Ctrl+A.
TEST_F(LayerTest, TheModifiersTheDisplayHoldsComeBeforeTheKey) {
    constexpr uint32_t A = 'a', C = 'c', CTRL = 0xFFE3, ALT = 0xFFE9;
    struct Case {
        const char* what;
        std::vector<KeyEvent> events;
        std::vector<std::string> messages;
    };
    auto key = [](uint32_t sym, bool press, uint8_t held) { return KeyEvent{sym, sym, press, true, held}; };
    const Case cases[] = {
        {"Alt held from elsewhere, A",
         {key(A, true, KEY_HELD_ALT), key(A, false, KEY_HELD_ALT), key(ALT, false, KEY_HELD_ALT)},
         {"WM_SYSKEYDOWN 12", "WM_SYSKEYDOWN 41", "WM_SYSCHAR 97", "WM_SYSKEYUP 41", "WM_SYSKEYUP 12"}},
        {"Ctrl held from elsewhere, C",
         {key(C, true, KEY_HELD_CONTROL), key(C, false, KEY_HELD_CONTROL), key(CTRL, false, KEY_HELD_CONTROL)},
         {"WM_KEYDOWN 11", "WM_KEYDOWN 43", "WM_CHAR 3", "WM_KEYUP 43", "WM_KEYUP 11"}},
        {"Ctrl let go of elsewhere, A",
         {key(CTRL, true, 0), key(A, true, 0), key(A, false, 0)},
         {"WM_KEYDOWN 11", "WM_KEYUP 11", "WM_KEYDOWN 41", "WM_CHAR 97", "WM_KEYUP 41"}},
        {"Alt alone let go of elsewhere, A",
         {key(ALT, true, 0), key(A, true, 0), key(A, false, 0)},
         {"WM_SYSKEYDOWN 12", "WM_SYSKEYUP 12", "WM_KEYDOWN 41", "WM_CHAR 97", "WM_KEYUP 41"}},
        {"Ctrl+Shift held, Ctrl let go of here",
         {key(A, true, KEY_HELD_CONTROL | KEY_HELD_SHIFT), key(CTRL, false, KEY_HELD_CONTROL | KEY_HELD_SHIFT),
          key(A, false, KEY_HELD_SHIFT), key(0xFFE1, false, KEY_HELD_SHIFT)},
         {"WM_KEYDOWN 10", "WM_KEYDOWN 11", "WM_KEYDOWN 41", "WM_CHAR 1", "WM_KEYUP 11", "WM_KEYUP 41",
          "WM_KEYUP 10"}},
    };
    Hwnd w = top();
    set_focus(w);
    drain();
    for (const Case& c : cases) {
        for (const KeyEvent& e : c.events) key_input(e);
        std::vector<std::string> got;
        Msg m;
        while (get_message(&m) > 0) {
            got.push_back(describe(m));
            translate_message(m);
        }
        EXPECT_EQ(got, c.messages) << c.what;
        for (uint32_t vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) EXPECT_GE(get_key_state(vk), 0) << c.what;
    }
}

TEST_F(LayerTest, KeyMessagesCarryTheScanCodeTheSidesAndTheKeysState) {
    Hwnd w = top();
    drain();
    InputScript script;
    script.key("right-ctrl+right-shift+up");
    play_input(script);
    Msg m;
    std::vector<Msg> got;
    while (get_message(&m) > 0) got.push_back(m);
    ASSERT_EQ(got.size(), 6u);
    auto scan = [](const Msg& k) { return (uint32_t(k.lparam) >> 16) & 0xFF; };
    EXPECT_EQ(scan(got[0]), 0x1Du);
    EXPECT_TRUE(got[0].lparam & KF_EXTENDED) << "right Ctrl";
    EXPECT_EQ(scan(got[1]), 0x36u) << "right Shift";
    EXPECT_EQ(map_virtual_key(scan(got[1]), MAPVK_VSC_TO_VK_EX), VK_RSHIFT);
    EXPECT_TRUE(got[2].lparam & KF_EXTENDED) << "an arrow";
    EXPECT_EQ(uint32_t(got[2].lparam) & 0xFFFF, 1u) << "repeat count";
    EXPECT_FALSE(uint32_t(got[2].lparam) & (KF_REPEAT | KF_UP));
    EXPECT_EQ(uint32_t(got[3].lparam) & (KF_REPEAT | KF_UP), KF_REPEAT | KF_UP) << "a key going up";
    (void)w;
}

TEST_F(LayerTest, KeyStateFollowsTheMessagesTaken) {
    top();
    drain();
    InputScript script;
    script.key("ctrl+a");
    play_input(script);
    Msg m;
    std::vector<bool> ctrl_held;
    while (get_message(&m) > 0) ctrl_held.push_back(get_key_state(VK_CONTROL) < 0);
    // Ctrl is held while its press and the A go by, not any more once its release is taken.
    EXPECT_EQ(ctrl_held, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(get_key_state(VK_LCONTROL), 0x0001) << "up, toggled once";
}

TEST_F(LayerTest, KeyboardTables) {
    EXPECT_EQ(map_virtual_key('A', MAPVK_VK_TO_CHAR), uint32_t('A'));
    EXPECT_EQ(map_virtual_key(VK_OEM_1, MAPVK_VK_TO_CHAR), uint32_t(';'));
    EXPECT_EQ(map_virtual_key(VK_BACK, MAPVK_VK_TO_CHAR), 8u);
    EXPECT_EQ(map_virtual_key(VK_F1 + 4, MAPVK_VK_TO_CHAR), 0u);
    EXPECT_EQ(map_virtual_key(VK_DELETE, MAPVK_VK_TO_CHAR), 0u);
    EXPECT_EQ(map_virtual_key('A', MAPVK_VK_TO_VSC), 0x1Eu);
    EXPECT_EQ(map_virtual_key(0x2A, MAPVK_VSC_TO_VK_EX), VK_LSHIFT);
    EXPECT_EQ(map_virtual_key(0x1D, MAPVK_VSC_TO_VK_EX), VK_LCONTROL);
    EXPECT_EQ(map_virtual_key(0xE01D, MAPVK_VSC_TO_VK_EX), VK_RCONTROL);
    EXPECT_EQ(map_virtual_key(0x38, MAPVK_VSC_TO_VK), VK_MENU);
    EXPECT_EQ(vk_key_scan(u'a'), int16_t('A'));
    EXPECT_EQ(vk_key_scan(u'A'), int16_t(0x100 | 'A'));
    EXPECT_EQ(vk_key_scan(u'!'), int16_t(0x100 | '1'));
    EXPECT_EQ(vk_key_scan(u'\r'), int16_t(VK_RETURN));
    EXPECT_EQ(vk_key_scan(u'\u00E9'), -1);
}

// --- the pointer

std::vector<std::string> pointer_messages(const std::function<void(InputScript&)>& play) {
    InputScript script;
    play(script);
    play_input(script);
    std::vector<std::string> got;
    Msg m;
    while (get_message(&m) > 0) {
        if (m.message == WM_PAINT) {
            dispatch_message(m);
            continue;
        }
        char text[96];
        std::snprintf(text, sizeof text, "%s %s %d,%d %X", message_name(m.message), name_of(m.hwnd).c_str(),
                      low_word_signed(m.lparam), high_word_signed(m.lparam), unsigned(m.wparam));
        got.push_back(text);
        dispatch_message(m);
    }
    return got;
}

TEST_F(LayerTest, ClicksDoubleClicksAndTheirLimits) {
    top(0, 0, 100, 100);                               // w0: a class with double clicks
    top(200, 0, 100, 100, "TestPlain");                // w1: without
    g_made.push_back(top_level_windows().back());
    drain();
    auto clicks = [](int x, uint32_t pause, int dx) {
        return pointer_messages([=](InputScript& s) {
            s.move(x, 10);
            s.down();
            s.up();
            s.advance(pause);
            s.move(x + dx, 10);
            s.down();
            s.up();
            s.advance(600);  // the next case starts afresh
        });
    };
    EXPECT_EQ(clicks(10, 100, 1), (std::vector<std::string>{
                                      "WM_MOUSEMOVE w0 10,10 0", "WM_LBUTTONDOWN w0 10,10 1", "WM_LBUTTONUP w0 10,10 0",
                                      "WM_MOUSEMOVE w0 11,10 0", "WM_LBUTTONDBLCLK w0 11,10 1", "WM_LBUTTONUP w0 11,10 0"}));
    EXPECT_EQ(clicks(10, 501, 0)[4], "WM_LBUTTONDOWN w0 10,10 1") << "too late";
    EXPECT_EQ(clicks(10, 100, 3)[4], "WM_LBUTTONDOWN w0 13,10 1") << "too far";
    EXPECT_EQ(clicks(210, 100, 0)[4], "WM_LBUTTONDOWN w1 10,10 1") << "a class without double clicks";
}

// A key that comes while a press is routed (a procedure the press activates looks at the display, which
// reads it) comes after the press, as it was typed after it.
intptr_t types_on_activation(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_MOUSEACTIVATE) key_input(KeyEvent{'a', 'a', true});
    return def_window_proc(h, message, wp, lp);
}

TEST_F(LayerTest, InputThatComesWhileAPressIsRoutedFollowsIt) {
    WindowClass c;
    c.name = "TestTypesOnActivation";
    c.proc = types_on_activation;
    register_class(c);
    top(0, 0, 100, 100);
    Hwnd typed = create_window(0, "TestTypesOnActivation", "", WS_VISIBLE, 200, 0, 100, 100, 0, 0, nullptr);
    set_active_window(top_level_windows().front());
    drain();
    std::vector<std::string> got = pointer_messages([](InputScript& s) {
        s.move(210, 10);
        s.down();
        s.up();
    });
    std::vector<std::string> names;
    for (const std::string& line : got) names.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(names, (std::vector<std::string>{"WM_MOUSEMOVE", "WM_LBUTTONDOWN", "WM_LBUTTONUP", "WM_KEYDOWN"}));
    EXPECT_EQ(get_active_window(), typed);
    key_input(KeyEvent{'a', 'a', false});
    drain();
}

// A window a press activates that waits for input then (a dialog it shows, a loop of its own) gets it: the
// release of that press comes to its loop, routed while the press is.
bool g_waited_release = false;
intptr_t waits_on_activation(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_MOUSEACTIVATE) {
        Msg m;
        // (bounded: a loop that never hears the release must not keep the test)
        for (int i = 0; i < 50 && !g_waited_release; i++) {
            if (!peek_message(&m, PM_REMOVE)) continue;
            g_waited_release = m.message == WM_LBUTTONUP;
            dispatch_message(m);
        }
    }
    return def_window_proc(h, message, wp, lp);
}

TEST_F(LayerTest, AProcedureThatWaitsForInputWhileAPressIsRoutedGetsIt) {
    WindowClass c;
    c.name = "TestWaitsOnActivation";
    c.proc = waits_on_activation;
    register_class(c);
    top(0, 0, 100, 100);
    Hwnd waits = create_window(0, "TestWaitsOnActivation", "", WS_VISIBLE, 200, 0, 100, 100, 0, 0, nullptr);
    set_active_window(top_level_windows().front());
    drain();
    g_waited_release = false;
    std::vector<std::string> got = pointer_messages([](InputScript& s) {
        s.move(210, 10);
        s.down();
        s.up();
    });
    EXPECT_TRUE(g_waited_release);
    EXPECT_EQ(get_active_window(), waits);
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const std::string& l) { return l.rfind("WM_LBUTTONDOWN", 0) == 0; }), 1);
}

TEST_F(LayerTest, CaptureLeaveWheelAndExtraButtons) {
    Hwnd a = top(0, 0, 100, 100);
    top(200, 0, 100, 100);
    drain();
    // The window under the pointer gets its moves; one that asked for it hears when the pointer leaves.
    std::vector<std::string> got = pointer_messages([](InputScript& s) { s.move(10, 10); });
    track_mouse_leave(a);
    got = pointer_messages([](InputScript& s) { s.move(210, 10); });
    EXPECT_EQ(got, (std::vector<std::string>{"WM_MOUSELEAVE w0 0,0 0", "WM_MOUSEMOVE w1 10,10 0"}));
    // Asked for while the pointer is elsewhere: at once.
    track_mouse_leave(a);
    EXPECT_EQ(pointer_messages([](InputScript&) {}), (std::vector<std::string>{"WM_MOUSELEAVE w0 0,0 0"}));
    // The capture takes the pointer's messages wherever it goes.
    set_capture(a);
    EXPECT_EQ(pointer_messages([](InputScript& s) { s.move(250, 20); }),
              (std::vector<std::string>{"WM_MOUSEMOVE w0 250,20 0"}));
    release_capture();
    // Let go, the window under the pointer, whose moves the capture took, hears where it is then. The wheel:
    // notches of 120 in the high word, the screen point in lParam; the X buttons name themselves.
    got = pointer_messages([](InputScript& s) {
        s.wheel(1);
        s.wheel(-2);
        s.down(Button::x1);
        s.up(Button::x1);
    });
    EXPECT_EQ(got, (std::vector<std::string>{"WM_MOUSEMOVE w1 50,20 0", "WM_MOUSEWHEEL w1 250,20 780000", "WM_MOUSEWHEEL w1 250,20 FF100000",
                                             "WM_XBUTTONDOWN w1 50,20 10020", "WM_XBUTTONUP w1 50,20 10000"}));
}

// A window's text goes through its procedure, so a class that keeps its own answers for it; the default
// procedure keeps what it is given, counting characters, not bytes.
TEST_F(LayerTest, TextGoesThroughTheProcedure) {
    Hwnd a = top();
    set_window_text(a, "h\xC3\xA9!");
    EXPECT_EQ(get_window_text(a), "h\xC3\xA9!");
    EXPECT_EQ(send_message(a, WM_GETTEXTLENGTH, 0, 0), 3);
    std::string got;
    EXPECT_EQ(send_message(a, WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&got)), 3);
    EXPECT_EQ(got, "h\xC3\xA9!");
    EXPECT_EQ(get_window_text(0), "");
}

// Dark or light is a top-level window's, for its whole tree; a window that chose neither follows the default.
TEST_F(LayerTest, TheThemeIsChosenPerTopLevelWindowOrForAll) {
    Hwnd a = top(), b = top(200, 0);
    Hwnd c = child(a, 0, 0, 10, 10);
    drain();
    set_dark_theme(c, true);
    EXPECT_TRUE(dark_theme(a));
    EXPECT_TRUE(dark_theme(c));
    EXPECT_FALSE(dark_theme(b));
    // The change repaints the tree it touches.
    Rect dirty;
    EXPECT_TRUE(get_update_rect(c, &dirty));
    set_dark_theme(0, true);
    EXPECT_TRUE(dark_theme(b));
    set_dark_theme(a, false);
    EXPECT_FALSE(dark_theme(c));
    set_dark_theme(0, false);
    EXPECT_FALSE(dark_theme(b));
    EXPECT_FALSE(dark_theme(a));
    // The light palette answers the system's colours.
    EXPECT_EQ(get_sys_color(COLOR_WINDOW), 0xFFFFFFu);
    EXPECT_EQ(get_sys_color(COLOR_BTNFACE), 0xF0F0F0u);
    EXPECT_EQ(get_sys_color(COLOR_WINDOWTEXT), 0u);
}

}  // namespace
}  // namespace zol::window
