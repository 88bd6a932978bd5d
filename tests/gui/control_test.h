// What the tests of the list box, combo box, trackbar, progress bar, tab control and month calendar share: a
// top-level window that hears its controls (each notification one line of `heard`), a control made in it,
// input played and taken as a person gives it, and tables of messages with their answers.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"
#include "platform/window/window.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/image.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/routines.h"
#include "tests/gui/harness.h"

namespace zol::window::test_controls {

// What the parent window heard, one line each: "command <code>", "notify <code>", "hscroll <code> <pos>",
// "vscroll <code> <pos>" (the position only for the thumb's codes).
inline std::vector<std::string> g_heard;
// The answer the parent gives to WM_NOTIFY (TCN_SELCHANGING: non-zero keeps the tab).
inline intptr_t g_notify_answer = 0;
// The last date a calendar told (MCN_SELCHANGE), as "year-month-day weekday".
inline std::string g_told_date;

inline intptr_t hearing(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    switch (message) {
        case WM_COMMAND: g_heard.push_back("command " + std::to_string((wp >> 16) & 0xFFFF)); return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const Nmhdr*>(lp);
            g_heard.push_back("notify " + std::to_string(header->code));
            if (header->code == int32_t(MCN_SELCHANGE)) {
                const auto* change = reinterpret_cast<const NmSelChange*>(lp);
                g_told_date = std::to_string(change->start.year) + "-" + std::to_string(change->start.month) + "-" +
                              std::to_string(change->start.day) + " " + std::to_string(change->start.day_of_week);
            }
            return header->code == int32_t(TCN_SELCHANGING) ? g_notify_answer : 0;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            uint32_t code = wp & 0xFFFF;
            std::string line = std::string(message == WM_HSCROLL ? "hscroll " : "vscroll ") + std::to_string(code);
            if (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) line += " " + std::to_string((wp >> 16) & 0xFFFF);
            g_heard.push_back(line);
            return 0;
        }
        case WM_ERASEBKGND: {
            auto* canvas = reinterpret_cast<graphics::Canvas*>(wp);
            if (canvas) canvas->clear(Rect{0, 0, canvas->width(), canvas->height()}, 0xFF000000 | sys_color(h, COLOR_BTNFACE));
            return 1;
        }
        default: return def_window_proc(h, message, wp, lp);
    }
}

// Pictures of controls, for golden images: shots tiled left to right into a sheet.
struct Sheet {
    Pixels pixels;
    void add(const Pixels& shot, int32_t gap) {
        int32_t x = pixels.width ? pixels.width + gap : 0;
        Pixels grown;
        grown.width = x + shot.width;
        grown.height = std::max(pixels.height, shot.height);
        grown.argb.assign(size_t(grown.width) * size_t(grown.height), 0xFFFFFFFF);
        for (int32_t y = 0; y < pixels.height; y++) {
            for (int32_t i = 0; i < pixels.width; i++) grown.argb[size_t(y) * size_t(grown.width) + size_t(i)] = pixels.at(i, y);
        }
        for (int32_t y = 0; y < shot.height; y++) {
            for (int32_t i = 0; i < shot.width; i++) grown.argb[size_t(y) * size_t(grown.width) + size_t(x + i)] = shot.at(i, y);
        }
        pixels = std::move(grown);
    }
};

// The sheet being compared, handed to the language as an image! by the routine test-control-sheet.
inline Pixels g_sheet;
inline void test_control_sheet(const Cell*) {
    uint32_t record = image_from_memory(uint32_t(g_sheet.width), uint32_t(g_sheet.height), 0, g_sheet.argb.data());
    image_make_at(arg(0), record);
}

// Compares a sheet with tests/gui/golden/controls/<name>.png as every golden picture is compared.
inline void expect_golden(const Pixels& sheet, const std::string& name) {
    g_sheet = sheet;
    ASSERT_EQ(test::zol("shot: test-control-sheet 0 0"), "0");
    test::expect_shot_like_golden(std::string(ZOL_TEST_DIR) + "/golden/controls/" + name + ".png");
}

class ControlTest : public test::GuiTest {
public:
    Hwnd parent_window() const { return parent; }

protected:
    void SetUp() override {
        GuiTest::SetUp();
        static bool registered = false;
        if (!registered) {
            WindowClass c;
            c.name = "TestHearing";
            c.proc = hearing;
            registered = register_class(c);
            routine_register({"test-control-sheet", test_control_sheet, 1});
        }
        BuiltinScope builtin;  // only the built-in scripts' code makes routines
        test::zol("test-control-sheet: make routine! [[unused [integer!] return: [image!]] [test-control-sheet]]");
        g_heard.clear();
        g_notify_answer = 0;
        g_told_date.clear();
        parent = create_window(0, "TestHearing", "", WS_VISIBLE, 100, 100, 400, 300, 0, 0, nullptr);
    }
    void TearDown() override {
        unsetenv("ZOL_DPI");
        GuiTest::TearDown();
    }

    // A control of a class in the parent, visible, with id 7.
    Hwnd make(const char* cls, uint32_t style, int x, int y, int w, int h, uint32_t ex = 0, const char* text = "") {
        return create_window(ex, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, 7, nullptr);
    }

    // Takes every message there is now, paints included, translating keys as the event loop does.
    static void drain() {
        Msg m;
        while (peek_message(&m, PM_REMOVE)) {
            translate_message(m);
            dispatch_message(m);
        }
    }
    // Plays input (points on the screen) and takes what it brings, the clock moved on past it.
    static void play(const InputScript& script, uint32_t settle = 0) {
        play_input(script);
        uint32_t total = settle;
        for (const InputScript::Action& a : script.actions()) {
            if (a.kind == InputScript::Kind::advance) total += uint32_t(a.a);
        }
        for (;;) {
            drain();
            if (total == 0) break;
            uint32_t step = std::min<uint32_t>(total, 10);
            advance_clock(step);
            total -= step;
        }
        drain();
    }
    // Keys by name, one after another ("down", "shift+tab", "alt+down").
    static void keys(std::initializer_list<const char*> names) {
        InputScript s;
        for (const char* n : names) EXPECT_TRUE(s.key(n)) << n;
        play(s);
    }
    // A point of a control's client area on the screen.
    static Point screen(Hwnd h, int x, int y) {
        Point p{x, y};
        client_to_screen(h, &p);
        return p;
    }
    static void click(Hwnd h, int x, int y) {
        InputScript s;
        Point p = screen(h, x, y);
        s.move(p.x, p.y);
        s.down();
        s.up();
        s.advance(600);  // no double click with what follows
        play(s);
    }
    static std::vector<std::string> heard() {
        std::vector<std::string> h = g_heard;
        g_heard.clear();
        return h;
    }
    static intptr_t send_text(Hwnd h, uint32_t message, uintptr_t wp, std::string_view text) {
        return send_message(h, message, wp, reinterpret_cast<intptr_t>(&text));
    }

    Hwnd parent = 0;
};

}  // namespace zol::window::test_controls
