// The display without one: the headless presenter is chosen, the caret blinks on the virtual clock as an
// inverted rectangle over its window's pixels, and the clipboard keeps its offers in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/window/window.h"
#include "tests/gui/harness.h"

namespace zol::window {
namespace {

intptr_t white_painter(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message != WM_PAINT) return def_window_proc(h, message, wp, lp);
    PaintStruct ps;
    graphics::Canvas* c = begin_paint(h, &ps);
    c->clear(Rect{0, 0, c->width(), c->height()}, 0xFFFFFFFF);
    end_paint(h, &ps);
    return 0;
}

class DisplayTest : public test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        static bool registered = false;
        if (!registered) {
            WindowClass c;
            c.name = "TestWhite";
            c.proc = white_painter;
            registered = register_class(c);
        }
    }
    // Takes every message there is now (paints included), without waiting.
    static void drain() {
        Msg m;
        while (peek_message(&m, PM_REMOVE)) dispatch_message(m);
    }
};

TEST_F(DisplayTest, TheHeadlessPresenterIsChosenWithOneScreen) {
    EXPECT_STREQ(presenter_name(), "headless");
    auto screens = monitors();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].area.width(), 1024);
    EXPECT_EQ(screens[0].area.height(), 768);
    EXPECT_EQ(monitor_from_point(Point{5000, -20}), 0u);
}

TEST_F(DisplayTest, TheCaretBlinksEvery530MillisecondsAndAMoveShowsItAgain) {
    Hwnd top = create_window(0, "TestWhite", "", WS_VISIBLE, 0, 0, 40, 20, 0, 0, nullptr);
    Hwnd inner = create_window(0, "TestWhite", "", WS_CHILD | WS_VISIBLE, 10, 5, 20, 10, top, 0, nullptr);
    drain();
    ASSERT_TRUE(create_caret(inner, 2, 8));
    ASSERT_TRUE(set_caret_pos(3, 1));
    // In the top-level window's pixels the caret is at 10 + 3, 5 + 1; it is made hidden.
    auto caret_shown = [&] {
        Pixels p;
        EXPECT_TRUE(back_buffer(top, &p));
        uint32_t in = p.at(13, 6), edge = p.at(14, 13), out = p.at(15, 6);
        EXPECT_EQ(out, 0xFFFFFFFFu);
        EXPECT_EQ(in, edge);  // the whole rectangle or none of it
        return in == 0xFF000000u;
    };
    EXPECT_FALSE(caret_shown());
    ASSERT_TRUE(show_caret(inner));
    EXPECT_TRUE(caret_shown());
    struct Step {
        uint32_t advance;
        bool shown;
    } steps[] = {{529, true}, {1, false}, {529, false}, {1, true}, {530, false}};
    uint32_t at = 0;
    for (const Step& s : steps) {
        advance_clock(s.advance);
        at += s.advance;
        EXPECT_EQ(caret_shown(), s.shown) << "at " << at << " ms";
    }
    // Hidden at 1590; a move shows it at once and the blink starts from there.
    ASSERT_TRUE(set_caret_pos(0, 0));
    Point p;
    ASSERT_TRUE(get_caret_pos(&p));
    EXPECT_EQ(p.x, 0);
    Pixels px;
    ASSERT_TRUE(back_buffer(top, &px));
    EXPECT_EQ(px.at(10, 5), 0xFF000000u);
    EXPECT_EQ(px.at(13, 6), 0xFFFFFFFFu);
    // Each hide needs its show; a window that does not hold the caret cannot show or hide it.
    EXPECT_TRUE(hide_caret(0));
    EXPECT_TRUE(hide_caret(inner));
    EXPECT_FALSE(show_caret(top));
    EXPECT_TRUE(show_caret(inner));
    ASSERT_TRUE(back_buffer(top, &px));
    EXPECT_EQ(px.at(10, 5), 0xFFFFFFFFu);
    EXPECT_TRUE(show_caret(inner));
    ASSERT_TRUE(back_buffer(top, &px));
    EXPECT_EQ(px.at(10, 5), 0xFF000000u);
    // A blinking caret brings no message: with nothing else to come, the queue says so.
    Msg m;
    EXPECT_EQ(get_message(&m), -1);
    EXPECT_TRUE(destroy_caret());
    EXPECT_FALSE(set_caret_pos(1, 1));
    ASSERT_TRUE(back_buffer(top, &px));
    EXPECT_EQ(px.at(10, 5), 0xFFFFFFFFu);
    EXPECT_EQ(caret_blink_time(), 530u);
}

TEST_F(DisplayTest, TheClipboardKeepsItsOffersInMemory) {
    ASSERT_TRUE(clipboard_write({{"text/plain;charset=utf-8", "one"}, {"image/png", "png bytes"}}));
    ClipboardData got;
    EXPECT_EQ(clipboard_read({"text/uri-list", "image/png", "text/plain;charset=utf-8"}, &got), 1);
    EXPECT_EQ(got.type, "image/png");
    EXPECT_EQ(got.bytes, "png bytes");
    EXPECT_EQ(clipboard_read({"image/gif"}, &got), 0);
    ASSERT_TRUE(clipboard_write({}));
    EXPECT_EQ(clipboard_read({"text/plain;charset=utf-8"}, &got), 0);
}

// The language's side: text (line ends read as LF), files, images, none, and what it refuses.
TEST_F(DisplayTest, ReadClipboardGivesBackWhatWriteClipboardPut) {
    using test::zol;
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        {R"z(write-clipboard "clip: h^(e9)llo ^(1F600)")z", "true"},
        {"read-clipboard", R"z("clip: héllo 😀")z"},
        {R"z(write-clipboard "a^M^/b^Mc^/d")z", "true"},
        {"read-clipboard", "{a^/b^/c^/d}"},
        {R"z(write-clipboard [%/tmp/a.txt %"/tmp/with space/%25 é"])z", "true"},
        {"read-clipboard", R"z([%/tmp/a.txt %"/tmp/with space/%25 é"])z"},
        {"i: make image! [2x1 #{FF000000FF00}] write-clipboard i", "true"},
        {"j: read-clipboard reduce [j/size j/1 j/2]", "[2x1 255.0.0.0 0.255.0.0]"},
        {"write-clipboard make image! 0x0", "true"},
        {"read-clipboard", "none"},
        {"write-clipboard none", "true"},
        {"read-clipboard", "none"},
        {"write-clipboard 12", "!! script invalid-arg"},
        {"write-clipboard [%a.txt 3]", "!! script invalid-arg"},
    };
    for (const Case& c : cases) EXPECT_EQ(zol(c.code), c.expected) << c.code;
}

TEST_F(DisplayTest, AUriListOfOtherSchemesReadsAsItsText) {
    ASSERT_TRUE(clipboard_write({{"text/uri-list", "https://example.org/\r\n"}, {"text/plain;charset=utf-8", "web"}}));
    EXPECT_EQ(test::zol("read-clipboard"), R"z("web")z");
    ASSERT_TRUE(clipboard_write({{"text/uri-list", "# a comment\r\nfile://localhost/x/y%20z\r\nfile:///b\r\n"}}));
    EXPECT_EQ(test::zol("read-clipboard"), R"z([%"/x/y z" %/b])z");
    ASSERT_TRUE(clipboard_write({{"text/uri-list", "file://elsewhere/x\r\n"}}));
    EXPECT_EQ(test::zol("read-clipboard"), "none");
}

}  // namespace
}  // namespace zol::window
