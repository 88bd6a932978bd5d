// The window layer's menus on their own: menu objects and their handles, a window's bar, the menu loop
// driven by the pointer and the keyboard through input scripts (what the owner hears, what is picked),
// context menus, accelerators, a menu event's word whatever its symbol's number, and golden pictures of an
// open menu at 96 and 144 DPI. The menus of faces are in the menus case table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "runtime/gc.h"
#include "tests/gui/harness.h"

namespace zol::window {
namespace {

std::vector<std::string> g_heard;
std::function<void()> g_on_idle;  // what the owner does each time the menu loop waits

std::string hex(uintptr_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(v));
    return text;
}

// The owner: it writes down what the menus tell it (the flags of a selection in hex after its item).
intptr_t owner_proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    switch (message) {
        case WM_ENTERMENULOOP: g_heard.push_back("enter " + std::to_string(wp)); break;
        case WM_EXITMENULOOP: g_heard.push_back("exit " + std::to_string(wp)); break;
        case WM_INITMENU: g_heard.push_back("init"); break;
        case WM_INITMENUPOPUP: g_heard.push_back("popup " + std::to_string(low_word_signed(lp))); break;
        case WM_MENUSELECT:
            g_heard.push_back(wp == 0xFFFF0000 ? std::string("closed")
                                               : "select " + std::to_string(wp & 0xFFFF) + " " + hex(wp >> 16));
            break;
        case WM_COMMAND: g_heard.push_back("command " + std::to_string(wp)); break;
        case WM_ENTERIDLE:
            if (g_on_idle) g_on_idle();
            break;
        default: break;
    }
    return def_window_proc(h, message, wp, lp);
}

// Takes and dispatches every message until nothing more can arrive.
void drain() {
    Msg m;
    while (get_message(&m) > 0) {
        translate_message(m);
        dispatch_message(m);
    }
}

// Ids of the items.
enum : uint32_t { OPEN = 101, SAVE = 102, SAVE_AS = 103, EXIT = 109, ONE = 201, TWO = 202, UNDO = 301, REDO = 302,
                  HELP = 401 };
// The flags of a selection, as the owner hears them.
const char* const POPUP_MOUSE = "8090";  // MF_MOUSESELECT | MF_HILITE | MF_POPUP
const char* const POPUP_KEYS = "90";
const char* const ITEM_MOUSE = "8080";
const char* const ITEM_KEYS = "80";

class MenuTest : public test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        static bool registered = false;
        if (!registered) {
            WindowClass c;
            c.name = "TestMenuOwner";
            c.proc = owner_proc;
            c.background = 0xFFFFFFFF;
            registered = register_class(c);
        }
        g_heard.clear();
        g_on_idle = nullptr;
    }
    void TearDown() override {
        g_on_idle = nullptr;
        GuiTest::TearDown();
    }

    // The bar: File (Open, Save checked, Save As greyed, a separator, Recent with two files, Exit), Edit
    // (Undo, Redo) and Help (an item of the bar itself).
    Hmenu make_bar() {
        file_ = create_popup_menu();
        recent_ = create_popup_menu();
        edit_ = create_popup_menu();
        Hmenu bar = create_menu();
        append_menu(recent_, MF_STRING, ONE, "one.txt");
        append_menu(recent_, MF_STRING, TWO, "two.txt");
        append_menu(file_, MF_STRING, OPEN, "&Open...\tCtrl+O");
        append_menu(file_, MF_STRING | MF_CHECKED, SAVE, "&Save\tCtrl+S");
        append_menu(file_, MF_STRING | MF_GRAYED, SAVE_AS, "Save &As...\tCtrl+Shift+S");
        append_menu(file_, MF_SEPARATOR, 0, "");
        append_menu(file_, MF_POPUP, file_ ? recent_ : 0, "&Recent");
        append_menu(file_, MF_STRING, EXIT, "E&xit");
        append_menu(edit_, MF_STRING, UNDO, "&Undo\tCtrl+Z");
        append_menu(edit_, MF_STRING, REDO, "&Redo\tCtrl+Y");
        append_menu(bar, MF_POPUP, file_, "&File");
        append_menu(bar, MF_POPUP, edit_, "&Edit");
        append_menu(bar, MF_STRING, HELP, "&Help");
        return bar;
    }
    Hwnd owner(Hmenu bar = 0) {
        Hwnd w = create_window(0, "TestMenuOwner", "owner", WS_CAPTION | WS_VISIBLE, 100, 80, 320, 200, 0, bar, nullptr);
        EXPECT_NE(w, 0u);
        return w;
    }
    // Plays input and runs the loop until nothing more arrives; what the owner heard.
    std::vector<std::string> play(const InputScript& script) {
        g_heard.clear();
        play_input(script);
        drain();
        return g_heard;
    }

    Hmenu file_ = 0, recent_ = 0, edit_ = 0;
};

using Heard = std::vector<std::string>;

// The pointer to an item of a menu level as it is shown then (after what came before has been taken).
void item(InputScript& s, int32_t level, int32_t position) {
    s.advance(10);
    s.menu_item(level, position);
}

// --- menu objects

TEST_F(MenuTest, MenusKeepTheirItemsAndRefuseWhatWouldBreakThem) {
    Hmenu bar = make_bar();
    EXPECT_EQ(get_menu_item_count(bar), 3);
    EXPECT_EQ(get_menu_item_count(file_), 6);
    EXPECT_EQ(get_sub_menu(bar, 0), file_);
    EXPECT_EQ(get_sub_menu(bar, 2), 0u);
    EXPECT_EQ(get_sub_menu(file_, 4), recent_);
    MenuItemInfo info;
    info.mask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
    ASSERT_TRUE(get_menu_item_info(file_, 2, true, &info));
    EXPECT_EQ(info.id, SAVE_AS);
    EXPECT_EQ(info.state, MFS_DISABLED);
    EXPECT_EQ(info.text, "Save &As...\tCtrl+Shift+S");
    ASSERT_TRUE(get_menu_item_info(file_, 3, true, &info));
    EXPECT_EQ(info.type, MFT_SEPARATOR);
    // By id, submenus searched too; the data is the caller's.
    ASSERT_TRUE(get_menu_item_info(bar, TWO, false, &info));
    EXPECT_EQ(info.text, "two.txt");
    MenuItemInfo data;
    data.mask = MIIM_STRING | MIIM_ID | MIIM_DATA;
    data.text = "Zero";
    data.id = 7;
    data.data = 0xDEAD;
    ASSERT_TRUE(insert_menu_item(recent_, 0, true, data));
    MenuItemInfo read;
    read.mask = MIIM_DATA | MIIM_STRING;
    ASSERT_TRUE(get_menu_item_info(recent_, 0, true, &read));
    EXPECT_EQ(read.data, 0xDEADu);
    EXPECT_EQ(read.text, "Zero");
    EXPECT_FALSE(get_menu_item_info(recent_, 9, true, &read));
    EXPECT_FALSE(get_menu_item_info(bar, 999, false, &read));
    // Check and enable answer the state before.
    EXPECT_EQ(check_menu_item(bar, SAVE, MF_UNCHECKED), int32_t(MFS_CHECKED));
    EXPECT_EQ(check_menu_item(bar, SAVE, MF_CHECKED), 0);
    EXPECT_EQ(enable_menu_item(file_, 2, MF_BYPOSITION | MF_ENABLED), int32_t(MFS_DISABLED));
    EXPECT_EQ(enable_menu_item(file_, 999, MF_GRAYED), -1);
    // No menu is its own submenu, and a bar is no one's.
    EXPECT_FALSE(append_menu(recent_, MF_POPUP, file_, "loop"));
    EXPECT_FALSE(append_menu(file_, MF_POPUP, file_, "self"));
    EXPECT_FALSE(append_menu(file_, MF_POPUP, bar, "bar"));
    EXPECT_FALSE(append_menu(file_, MF_POPUP, 0, "none"));
    // Destroyed with its submenus; every call refuses the handles after.
    EXPECT_TRUE(destroy_menu(bar));
    for (Hmenu m : {bar, file_, recent_, edit_}) {
        EXPECT_FALSE(is_menu(m));
        EXPECT_EQ(get_menu_item_count(m), -1);
        EXPECT_FALSE(append_menu(m, MF_STRING, 1, "x"));
        EXPECT_FALSE(destroy_menu(m));
    }
    EXPECT_FALSE(is_menu(0));
}

TEST_F(MenuTest, ABarTakesAStripAboveTheClientAreaAndGoesWithItsWindow) {
    Hwnd plain = owner();
    Rect outer, client;
    get_window_rect(plain, &outer);
    get_client_rect(plain, &client);
    EXPECT_EQ(client.height(), outer.height());
    // A popup menu, or a bar that is another window's, makes no window.
    Hmenu popup = create_popup_menu();
    EXPECT_EQ(create_window(0, "TestMenuOwner", "", WS_VISIBLE, 0, 0, 50, 50, 0, popup, nullptr), 0u);
    Hmenu bar = make_bar();
    Hwnd w = owner(bar);
    EXPECT_EQ(get_menu(w), bar);
    EXPECT_EQ(create_window(0, "TestMenuOwner", "", WS_VISIBLE, 0, 0, 50, 50, 0, bar, nullptr), 0u);
    get_window_rect(w, &outer);
    get_client_rect(w, &client);
    int32_t strip = outer.height() - client.height();
    EXPECT_EQ(strip, get_system_metrics(SM_CYMENU));
    EXPECT_GT(strip, 0);
    Point origin{0, 0};
    client_to_screen(w, &origin);
    EXPECT_EQ(origin.y, outer.top + strip);
    EXPECT_EQ(send_message(w, WM_NCHITTEST, 0, make_lparam(outer.left + 5, outer.top + 2)), intptr_t(HTMENU));
    EXPECT_EQ(send_message(w, WM_NCHITTEST, 0, make_lparam(outer.left + 5, outer.top + strip + 2)), intptr_t(HTCLIENT));
    Rect wanted{0, 0, 320, 200};
    adjust_window_rect(&wanted, WS_CAPTION, true, 0);
    EXPECT_EQ(-wanted.top, strip);
    // Taken away, the client area grows; a bar of another window cannot be given.
    EXPECT_TRUE(set_menu(w, 0));
    get_client_rect(w, &client);
    EXPECT_EQ(client.height(), outer.height());
    EXPECT_TRUE(is_menu(bar));
    EXPECT_TRUE(set_menu(plain, bar));
    EXPECT_FALSE(set_menu(w, bar));
    EXPECT_FALSE(set_menu(w, popup));
    // A bar destroyed leaves its window without one; a window destroyed takes its bar with it.
    EXPECT_TRUE(destroy_menu(bar));
    EXPECT_EQ(get_menu(plain), 0u);
    get_client_rect(plain, &client);
    get_window_rect(plain, &outer);
    EXPECT_EQ(client.height(), outer.height());
    Hmenu second = make_bar();
    EXPECT_TRUE(set_menu(w, second));
    destroy_window(w);
    EXPECT_FALSE(is_menu(second));
    EXPECT_FALSE(is_menu(file_));
}

// A window made wider has its bar painted across all of it: the strip past its old width looks as the bar's
// empty end did, and so does a strip once it is narrower again.
TEST_F(MenuTest, ABarIsPaintedAcrossTheWindowAfterItsWidthChanges) {
    Hwnd w = owner(make_bar());
    int32_t strip = get_system_metrics(SM_CYMENU);
    Pixels before;
    ASSERT_TRUE(back_buffer(w, &before));
    ASSERT_EQ(before.width, 320);
    uint32_t empty = before.at(310, strip / 2);  // the bar's end, past its items
    for (int32_t width : {600, 200, 500}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(set_window_pos(w, 0, 0, 0, width, 200, SWP_NOMOVE | SWP_NOZORDER));
        Pixels after;
        ASSERT_TRUE(back_buffer(w, &after));
        ASSERT_EQ(after.width, width);
        for (int32_t x : {width - 30, width - 10}) EXPECT_EQ(after.at(x, strip / 2), empty) << x;
    }
    destroy_window(w);
}

// The theme changes the menu bar at once, as it changes the rest of the window: the theme of the window alone,
// and the one of every window that chose none.
TEST_F(MenuTest, ABarTakesAThemeAtOnce) {
    int32_t strip = get_system_metrics(SM_CYMENU);
    for (bool every : {false, true}) {
        SCOPED_TRACE(every ? "every window" : "the window");
        Hwnd w = owner(make_bar());
        Pixels pixels;
        ASSERT_TRUE(back_buffer(w, &pixels));
        uint32_t light = pixels.at(310, strip / 2);  // the bar's end, past its items
        for (bool dark : {true, false}) {
            set_dark_theme(every ? 0 : w, dark);
            ASSERT_TRUE(back_buffer(w, &pixels));
            if (dark) {
                EXPECT_NE(pixels.at(310, strip / 2), light);
            } else {
                EXPECT_EQ(pixels.at(310, strip / 2), light);
            }
        }
        destroy_window(w);
    }
}

// A bar wider than its window wraps its items to more rows, as a desktop bar does: the strip grows by a row
// each time, the client area below it shrinks by as much (and hears its new size), and the items of the
// lower rows are found, painted and opened where they are. Widened again, the bar is one row.
TEST_F(MenuTest, ABarWiderThanItsWindowWrapsToMoreRows) {
    Hmenu bar = make_bar();
    Hwnd w = owner(bar);
    int32_t row = get_system_metrics(SM_CYMENU);
    Rect first, last;
    ASSERT_TRUE(get_menu_item_rect(w, bar, 0, &first));
    ASSERT_TRUE(get_menu_item_rect(w, bar, 2, &last));
    int32_t one_row = last.right - first.left;  // the three items side by side
    ASSERT_LT(one_row, 320);
    struct Case {
        int32_t width, rows;
    };
    // wide enough for all; for File and Edit but not Help; for one item a row (each item wider than the window)
    for (Case c : {Case{320, 1}, Case{one_row - 1, 2}, Case{10, 3}, Case{one_row, 1}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(set_window_pos(w, 0, 0, 0, c.width, 200, SWP_NOMOVE | SWP_NOZORDER));
        Rect outer, client;
        get_window_rect(w, &outer);
        get_client_rect(w, &client);
        EXPECT_EQ(outer.height(), 200);
        EXPECT_EQ(outer.height() - client.height(), c.rows * row);
        Point origin{0, 0};
        client_to_screen(w, &origin);
        EXPECT_EQ(origin.y, outer.top + c.rows * row);
        Rect help;
        ASSERT_TRUE(get_menu_item_rect(w, bar, 2, &help));
        EXPECT_EQ(help.top, outer.top + (c.rows - 1) * row);
        // (on a row of its own Help begins it; on the one row it comes after File and Edit)
        if (c.rows == 1) {
            EXPECT_EQ(help.left - outer.left, one_row - help.width());
        } else {
            EXPECT_EQ(help.left, outer.left);
        }
        EXPECT_EQ(send_message(w, WM_NCHITTEST, 0, make_lparam(outer.left + 2, outer.top + c.rows * row - 2)),
                  intptr_t(HTMENU));
    }
    // Help, alone on the second row, is clicked and picked.
    ASSERT_TRUE(set_window_pos(w, 0, 0, 0, one_row - 1, 200, SWP_NOMOVE | SWP_NOZORDER));
    InputScript s;
    item(s, 0, 2);
    s.down();
    s.up();
    Heard heard = play(s);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "command " + std::to_string(HELP));
    destroy_window(w);
}

// The strip's rows are what its items need after they change: items appended past the width wrap, and a
// shorter bar given instead takes one row again, the client area following each time.
TEST_F(MenuTest, ABarTakesRowsAsItsItemsComeAndGo) {
    Hmenu bar = make_bar();
    Hwnd w = owner(bar);
    int32_t row = get_system_metrics(SM_CYMENU);
    auto strip = [w] {
        Rect outer, client;
        get_window_rect(w, &outer);
        get_client_rect(w, &client);
        return outer.height() - client.height();
    };
    EXPECT_EQ(strip(), row);
    for (uint32_t i = 0; i < 12; i++) ASSERT_TRUE(append_menu(bar, MF_STRING, 500 + i, "Another item"));
    int32_t rows = strip() / row;
    EXPECT_GE(rows, 3);
    EXPECT_EQ(strip() % row, 0);
    Rect last, outer;
    ASSERT_TRUE(get_menu_item_rect(w, bar, 14, &last));
    get_window_rect(w, &outer);
    EXPECT_EQ(last.bottom, outer.top + rows * row);
    Hmenu shorter = create_menu();
    ASSERT_TRUE(append_menu(shorter, MF_STRING, 1, "One"));
    ASSERT_TRUE(set_menu(w, shorter));
    EXPECT_EQ(strip(), row);
    get_window_rect(w, &outer);
    EXPECT_EQ(outer.height(), 200);
    destroy_menu(bar);
    destroy_window(w);
}

// --- the bar's menu loop, by the pointer

TEST_F(MenuTest, TheBarsMenusOpenAndPickByThePointer) {
    owner(make_bar());
    InputScript s;
    // A click on File opens its menu; a click on Open picks it.
    item(s, 0, 0);
    s.down();
    s.up();
    item(s, -1, 0);
    s.down();
    s.up();
    EXPECT_EQ(play(s), (Heard{"enter 0", "init", std::string("select 0 ") + POPUP_MOUSE, "popup 0",
                              "select " + std::to_string(OPEN) + " " + ITEM_MOUSE, "closed", "exit 0",
                              "command " + std::to_string(OPEN)}));
    // Pressed on File and released on Exit: picked in one stroke.
    InputScript stroke;
    item(stroke, 0, 0);
    stroke.down();
    item(stroke, -1, 5);
    stroke.up();
    Heard heard = play(stroke);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "command " + std::to_string(EXIT));
    // Return in the menu a click opened, nothing in it highlighted yet, closes it: the keys after it reach the
    // window, and pick nothing.
    InputScript closing;
    item(closing, 0, 0);
    closing.down();
    closing.up();
    for (const char* k : {"enter", "down", "enter"}) ASSERT_TRUE(closing.key(k)) << k;
    heard = play(closing);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "exit 0");
    for (const std::string& h : heard) EXPECT_EQ(h.rfind("command", 0), std::string::npos) << h;
}

TEST_F(MenuTest, SubmenusOpenOnHoverAndTheBarFollowsThePointer) {
    owner(make_bar());
    InputScript s;
    item(s, 0, 0);
    s.down();
    s.up();
    item(s, 1, 4);  // Recent: its submenu opens
    item(s, 2, 1);  // two.txt
    s.down();
    s.up();
    EXPECT_EQ(play(s), (Heard{"enter 0", "init", std::string("select 0 ") + POPUP_MOUSE, "popup 0",
                              std::string("select 4 ") + POPUP_MOUSE, "popup 4",
                              "select " + std::to_string(TWO) + " " + ITEM_MOUSE, "closed", "exit 0",
                              "command " + std::to_string(TWO)}));
    // With File open, the pointer on Edit opens Edit's; a click on a disabled item, a separator or a submenu's
    // item picks nothing; a click outside every menu closes them.
    InputScript t;
    item(t, 0, 0);
    t.down();
    t.up();
    item(t, 0, 1);
    item(t, 0, 0);
    item(t, 1, 2);  // Save As, greyed
    t.down();
    t.up();
    item(t, 1, 3);  // the separator
    t.down();
    t.up();
    item(t, 1, 4);  // Recent
    t.down();
    t.up();
    t.move(5, 5);
    t.down();
    t.up();
    EXPECT_EQ(play(t), (Heard{"enter 0", "init", std::string("select 0 ") + POPUP_MOUSE, "popup 0",
                              std::string("select 1 ") + POPUP_MOUSE, "popup 1", std::string("select 0 ") + POPUP_MOUSE,
                              "popup 0", "select " + std::to_string(SAVE_AS) + " 8083", std::string("select 4 ") + POPUP_MOUSE,
                              "popup 4", "closed", "exit 0"}));
    // File clicked again closes its menu; Help, an item of the bar, is picked by a click.
    InputScript u;
    item(u, 0, 0);
    u.down();
    u.up();
    item(u, 0, 0);
    u.down();
    u.up();
    item(u, 0, 2);
    u.down();
    u.up();
    EXPECT_EQ(play(u), (Heard{"enter 0", "init", std::string("select 0 ") + POPUP_MOUSE, "popup 0", "closed", "exit 0",
                              "enter 0", "init", "select " + std::to_string(HELP) + " " + ITEM_MOUSE, "closed", "exit 0",
                              "command " + std::to_string(HELP)}));
}

// --- the bar's menu loop, by the keyboard

TEST_F(MenuTest, TheKeyboardGoesAlongTheBarIntoMenusAndSubmenus) {
    owner(make_bar());
    struct Case {
        std::vector<const char*> keys;
        Heard heard;
    } cases[] = {
        // Alt alone: File highlighted; Right: Edit; Down opens it at Undo; Down: Redo; Enter picks.
        {{"alt", "right", "down", "down", "enter"},
         {"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, std::string("select 1 ") + POPUP_KEYS, "popup 1",
          "select 301 80", "select 302 80", "closed", "exit 0", "command 302"}},
        // F10 and Enter open File at Open; on the greyed Save As, Enter does nothing; Escape closes File,
        // Escape again the bar: nothing picked.
        {{"F10", "enter", "down", "down", "enter", "escape", "escape"},
         {"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, "popup 0", "select 101 80", "select 102 88",
          "select 103 83", "closed", "exit 0"}},
        // Alt+F opens File; x, Exit's mnemonic, picks it.
        {{"alt+f", "x"},
         {"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, "popup 0", "select 101 80", "select 109 80",
          "closed", "exit 0", "command 109"}},
        // Up goes round to Exit and on to Recent (over the separator); Right opens it, Left closes it, Right
        // again and Enter picks one.txt.
        {{"alt+f", "up", "up", "right", "left", "right", "enter"},
         {"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, "popup 0", "select 101 80", "select 109 80",
          std::string("select 4 ") + POPUP_KEYS, "popup 4", "select 201 80", "popup 4", "select 201 80", "closed",
          "exit 0", "command 201"}},
        // Right from File's menu goes to Edit's, and on to Help, which Enter picks.
        {{"alt+f", "right", "right", "enter"},
         {"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, "popup 0", "select 101 80",
          std::string("select 1 ") + POPUP_KEYS, "popup 1", "select 301 80", "select 401 80", "closed", "exit 0",
          "command 401"}},
        // Left from File goes round to Help; Alt pressed again closes the bar.
        {{"alt", "left", "alt"},
         {"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, "select 401 80", "closed", "exit 0"}},
        // A letter that is no mnemonic does nothing: Alt+Q opens nothing, and q in a menu picks nothing.
        {{"alt+q", "alt+f", "q", "escape", "escape"},
         {"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, "popup 0", "select 101 80", "closed", "exit 0"}},
    };
    for (const Case& c : cases) {
        InputScript s;
        std::string keys;
        for (const char* k : c.keys) {
            ASSERT_TRUE(s.key(k)) << k;
            keys += std::string(k) + " ";
        }
        EXPECT_EQ(play(s), c.heard) << keys;
    }
}

// An Alt whose press went to another window (or came before the window could hear it) is first heard as held
// when it is let go of: no Alt pressed alone, it opens no bar. Pressed and let go of here, it does.
TEST_F(MenuTest, AnAltHeardOnlyAsItIsLetGoOfOpensNoBar) {
    Hwnd w = owner(make_bar());
    set_focus(w);
    drain();
    g_heard.clear();
    key_input(KeyEvent{0xFFE9, 0xFFE9, false, true, KEY_HELD_ALT});
    drain();
    EXPECT_EQ(g_heard, Heard{});
    InputScript s;
    ASSERT_TRUE(s.key("alt"));
    ASSERT_TRUE(s.key("escape"));
    Heard heard = play(s);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "enter 0");
}

// A menu painted whole with its first item highlighted (as the keyboard opens it) shows that item alone
// highlighted: the others keep the background of the menu's padding above its first item.
TEST_F(MenuTest, AMenuOpenedFromTheKeyboardHighlightsItsFirstItemAlone) {
    Hwnd w = owner(make_bar());
    std::vector<uint32_t> seen;  // the padding's colour, then the backgrounds of Open, Save and Exit
    g_on_idle = [&] {
        std::vector<Hwnd> tops = top_level_windows();
        Rect menu;
        if (tops.size() != 2 || !get_window_rect(tops.back(), &menu)) return;
        auto colour = [&](int32_t x, int32_t y) {
            Pixels shot;
            if (screen_snapshot(Rect{x, y, x + 1, y + 1}, &shot)) seen.push_back(shot.argb[0] & 0xFFFFFF);
        };
        colour(menu.left + 2, menu.top + 2);
        for (uint32_t position : {0u, 1u, 5u}) {
            Rect r;
            if (get_menu_item_rect(w, file_, position, &r)) colour(r.left + 2, r.top + 2);
        }
        end_menu();
    };
    InputScript s;
    s.key("alt+f");
    play(s);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    EXPECT_EQ(seen[3], seen[0]);
}

TEST_F(MenuTest, AcceleratorsPickTheirItemsWithoutTheLoop) {
    owner(make_bar());
    struct Case {
        const char* key;
        Heard heard;
    } cases[] = {
        {"ctrl+o", {"select 101 80", "command 101"}},
        {"ctrl+y", {"select 302 80", "command 302"}},
        // Save As is greyed: its accelerator does nothing, nor does one with other modifiers.
        {"ctrl+shift+s", {}},
        {"ctrl+shift+o", {}},
        {"o", {}},
    };
    for (const Case& c : cases) {
        InputScript s;
        ASSERT_TRUE(s.key(c.key));
        EXPECT_EQ(play(s), c.heard) << c.key;
    }
}

// --- context menus

TEST_F(MenuTest, AContextMenuAnswersItsPickOrPostsIt) {
    Hwnd w = owner();
    Hmenu bar = make_bar();
    Hmenu menu = file_;
    append_menu(bar, MF_STRING, 1, "unused");  // the file menu is the context menu here
    struct Case {
        const char* what;
        std::function<void(InputScript&)> input;
        intptr_t answer;
    } cases[] = {
        {"a click on Open", [](InputScript& s) { item(s, 0, 0); s.down(); s.up(); }, OPEN},
        {"a submenu's item", [](InputScript& s) { item(s, 0, 4); item(s, 1, 0); s.down(); s.up(); }, ONE},
        {"keys", [](InputScript& s) { s.key("down"); s.key("down"); s.key("enter"); }, SAVE},
        {"Escape", [](InputScript& s) { s.key("down"); s.key("escape"); }, 0},
        // Return with nothing highlighted closes the menu: the keys after it pick nothing
        {"Return at once", [](InputScript& s) { s.key("enter"); s.key("down"); s.key("enter"); }, 0},
        {"a press outside", [](InputScript& s) { s.move(700, 700); s.down(); s.up(); }, 0},
        {"the right button", [](InputScript& s) { item(s, 0, 0); s.down(Button::right); s.up(Button::right); }, 0},
        {"nothing more", [](InputScript& s) { item(s, 0, 0); }, 0},
    };
    for (const Case& c : cases) {
        InputScript s;
        c.input(s);
        play_input(s);
        g_heard.clear();
        EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, 150, 120, w), c.answer) << c.what;
        EXPECT_EQ(g_heard.front(), "enter 1") << c.what;
        EXPECT_EQ(g_heard.back(), "exit 1") << c.what;
        drain();
        EXPECT_EQ(g_heard.back(), "exit 1") << c.what << ": nothing posted";
    }
    // Without TPM_RETURNCMD the pick is posted; with TPM_NONOTIFY the owner hears nothing of the menu.
    InputScript s;
    item(s, 0, 5);
    s.down();
    s.up();
    play_input(s);
    g_heard.clear();
    EXPECT_EQ(track_popup_menu(menu, TPM_NONOTIFY, 150, 120, w), 1);
    EXPECT_TRUE(g_heard.empty());
    drain();
    EXPECT_EQ(g_heard, (Heard{"command 109"}));
    // A bar is no context menu, and only one menu is open at a time.
    EXPECT_EQ(track_popup_menu(bar, 0, 150, 120, w), 0);
    intptr_t nested = -1;
    g_on_idle = [&] {
        nested = track_popup_menu(edit_, TPM_RETURNCMD, 10, 10, w);
        end_menu();
    };
    EXPECT_EQ(track_popup_menu(menu, TPM_RETURNCMD, 150, 120, w), 0);
    EXPECT_EQ(nested, 0);
}

TEST_F(MenuTest, MenusStayOnTheScreen) {
    Hwnd w = owner();
    make_bar();
    Rect screen = monitors()[0].area;
    // At the bottom right corner, the menu opens up and to the left of the point; its submenu opens on the
    // left of its item, and no lower than the screen.
    std::vector<Rect> seen;
    g_on_idle = [&] {
        seen.clear();
        for (Hwnd t : top_level_windows()) {
            Rect r;
            if (t != w && get_window_rect(t, &r)) seen.push_back(r);
        }
        if (seen.size() == 1) {
            InputScript s;
            item(s, 0, 4);
            play_input(s);
        } else {
            end_menu();
        }
    };
    Point corner{screen.right - 5, screen.bottom - 5};
    track_popup_menu(file_, TPM_RETURNCMD, corner.x, corner.y, w);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].right, corner.x);
    EXPECT_EQ(seen[0].bottom, corner.y);
    EXPECT_LE(seen[1].right, seen[0].left + 1);
    EXPECT_LE(seen[1].bottom, screen.bottom);
    EXPECT_GE(seen[1].top, screen.top);
}

TEST_F(MenuTest, TheLoopEndsWhenItsOwnerGoesOrAQuitComes) {
    Hwnd w = owner(make_bar());
    // The owner destroyed by a timer while its menu is open: the loop ends, nothing is posted.
    set_timer(w, 1, 50, [](Hwnd h, uint32_t, uintptr_t, uint32_t) noexcept { destroy_window(h); });
    InputScript s;
    s.key("alt+f");
    s.advance(500);
    s.key("enter");
    EXPECT_EQ(play(s), (Heard{"enter 0", "init", std::string("select 0 ") + POPUP_KEYS, "popup 0", "select 101 80"}));
    EXPECT_FALSE(is_window(w));
    // A quit posted meanwhile ends the loop and then the loop outside.
    Hwnd v = owner(make_bar());
    set_timer(v, 1, 50, [](Hwnd h, uint32_t, uintptr_t id, uint32_t) noexcept {
        kill_timer(h, id);
        post_quit_message(3);
    });
    InputScript t;
    t.key("alt+f");
    t.advance(500);
    t.key("enter");
    play_input(t);
    g_heard.clear();
    Msg m;
    int r;
    while ((r = get_message(&m)) > 0) {
        translate_message(m);
        dispatch_message(m);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.wparam, 3u);
    EXPECT_EQ(g_heard.back(), "exit 0");
}

// --- the back-end's menu event

// A menu event's picked word is its item's whatever the symbol's number: past 65,535 too, which the event's
// 16-bit datum cannot hold (an event kept after its handler then reads none, never another word).
TEST_F(MenuTest, APickedWordPastTheDatumsSixteenBitsIsTheItemsOwn) {
    using test::zol;
    // Under collector stress, making 70,000 words with a collection per allocation would take most of an
    // hour; what the stress run checks here is the picking, which runs with it.
    bool stress = gc_stress();
    gc_set_stress(false);
    std::string made = zol("repeat i 70000 [to word! rejoin [\"menu-word-\" i]] 65536 < length? words-of system/words");
    gc_set_stress(stress);
    ASSERT_EQ(made, "true");
    ASSERT_EQ(zol("picked: kept: none system/view: make object! [awake: func [e] [if e/type = 'menu [picked: e/picked "
                  "kept: e] none]] "
                  "w: make object! [type: 'window offset: 0x0 size: 200x100 text: none menu: [\"&Far\" menu-word-69999] "
                  "flags: none parent: none pane: none state: none rate: none selected: none draw: none] "
                  "test-view w test-input [key \"alt+f\"] do-event-loop false reduce [picked kept/picked]"),
              "[menu-word-69999 none]");
}

// --- golden pictures of an open menu: the bar with File open, the Recent submenu open from it

class MenuGoldenTest : public MenuTest {};

TEST_F(MenuGoldenTest, AnOpenMenuMatchesItsGoldenPictureAt96And144Dpi) {
    for (const char* dpi : {"96", "144"}) {
        SCOPED_TRACE(dpi);
        setenv("ZOL_DPI", dpi, 1);
        double scale = std::atoi(dpi) / 96.0;
        Hwnd w = create_window(0, "TestMenuOwner", "owner", WS_CAPTION | WS_VISIBLE, 0, 0, int32_t(300 * scale),
                               int32_t(220 * scale), 0, make_bar(), nullptr);
        ASSERT_NE(w, 0u);
        std::string area = "0x0 " + std::to_string(int32_t(300 * scale)) + "x" + std::to_string(int32_t(220 * scale));
        bool shown = false;
        g_on_idle = [&] {
            if (top_level_windows().size() == 3) {  // the owner, File's menu and Recent's
                shown = test::zol("shot: test-screen " + area + " shot/size") != "none";
                end_menu();
            }
        };
        // Alt+F opens File, Up twice goes round to Recent, Right opens it and Down highlights two.txt.
        InputScript s;
        for (const char* k : {"alt+f", "up", "up", "right", "down"}) s.key(k);
        play(s);
        unsetenv("ZOL_DPI");
        ASSERT_TRUE(shown);
        test::expect_shot_like_golden(std::string(ZOL_TEST_DIR) + "/golden/menu-" + dpi + ".png");
        destroy_window(w);
    }
}

}  // namespace
}  // namespace zol::window
