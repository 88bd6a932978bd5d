// The combo box on its own: its messages and their answers, its dropped list opened and closed by the mouse
// and the keyboard with what its parent hears, the choice kept when the list closes unchosen, a drop-down's
// field, and a list of ten thousand items that paints only the rows in view.
#include <functional>
#include <string>
#include <vector>

#include "tests/gui/control_test.h"

namespace zol::window::test_controls {
namespace {

class ComboBoxTest : public ControlTest {
protected:
    Hwnd combo(uint32_t kind = CBS_DROPDOWNLIST, int x = 10, int y = 10) {
        Hwnd h = make("ComboBox", kind | CBS_HASSTRINGS, x, y, 140, 24);
        for (const char* item : {"apple", "banana", "blueberry", "cherry", "date"}) send_text(h, CB_ADDSTRING, 0, item);
        return h;
    }
    static int32_t selected(Hwnd h) { return int32_t(send_message(h, CB_GETCURSEL, 0, 0)); }
    static bool dropped(Hwnd h) { return send_message(h, CB_GETDROPPEDSTATE, 0, 0) != 0; }
    // The dropped list: the popup the combo box opened.
    static Hwnd popup() { return top_level_windows().back(); }
    // A point of the dropped list's row, in the combo box's client co-ordinates.
    static Point row_point(Hwnd h, int32_t row) {
        Rect d;
        send_message(h, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&d));
        int32_t height = int32_t(send_message(h, CB_GETITEMHEIGHT, 0, 0));
        Point p{d.left + 10, d.top + 1 + height * row + height / 2};
        screen_to_client(h, &p);
        return p;
    }
};

TEST_F(ComboBoxTest, MessagesKeepTheItemsTheChoiceAndItsText) {
    Hwnd h = combo();
    std::string text;
    auto text_of = [&](uint32_t message, uintptr_t wp) {
        text.clear();
        intptr_t n = send_message(h, message, wp, reinterpret_cast<intptr_t>(&text));
        return std::to_string(n) + " " + text;
    };
    EXPECT_EQ(send_message(h, CB_GETCOUNT, 0, 0), 5);
    EXPECT_EQ(send_text(h, CB_INSERTSTRING, 0, "avocado"), 0);
    EXPECT_EQ(send_text(h, CB_INSERTSTRING, 9, "fig"), CB_ERR);
    EXPECT_EQ(text_of(CB_GETLBTEXT, 2), "6 banana");
    EXPECT_EQ(send_message(h, CB_GETLBTEXTLEN, 5, 0), 4);
    EXPECT_EQ(send_message(h, CB_GETLBTEXTLEN, 6, 0), CB_ERR);
    EXPECT_EQ(send_text(h, CB_FINDSTRING, uintptr_t(-1), "BL"), 3);
    EXPECT_EQ(send_text(h, CB_FINDSTRINGEXACT, uintptr_t(-1), "Cherry"), 4);
    EXPECT_EQ(selected(h), -1);
    EXPECT_EQ(get_window_text(h), "");
    // A choice by message is shown, and not told.
    EXPECT_EQ(send_message(h, CB_SETCURSEL, 4, 0), 4);
    EXPECT_EQ(get_window_text(h), "cherry");
    EXPECT_EQ(text_of(WM_GETTEXT, 0), "6 cherry");
    EXPECT_EQ(send_message(h, WM_GETTEXTLENGTH, 0, 0), 6);
    EXPECT_EQ(send_message(h, CB_SETCURSEL, 6, 0), CB_ERR);
    EXPECT_EQ(selected(h), 4);
    // Items inserted or deleted before the choice move it; deleting the chosen one leaves none.
    send_text(h, CB_INSERTSTRING, 1, "apricot");
    EXPECT_EQ(selected(h), 5);
    EXPECT_EQ(send_message(h, CB_DELETESTRING, 0, 0), 6);
    EXPECT_EQ(selected(h), 4);
    EXPECT_EQ(send_message(h, CB_DELETESTRING, 4, 0), 5);
    EXPECT_EQ(selected(h), -1);
    EXPECT_EQ(get_window_text(h), "");
    EXPECT_EQ(send_message(h, CB_DELETESTRING, 5, 0), CB_ERR);
    // A run of items in or out at once moves the choice as much, or takes it when it held it.
    send_message(h, CB_SETCURSEL, 3, 0);
    std::vector<std::string> run = {"fig", "grape"};
    EXPECT_EQ(send_message(h, CB_INSERTSTRINGS, 0, reinterpret_cast<intptr_t>(&run)), 0);
    EXPECT_EQ(selected(h), 5);
    EXPECT_EQ(text_of(CB_GETLBTEXT, 1), "5 grape");
    EXPECT_EQ(send_message(h, CB_DELETERANGE, 0, 3), 4);
    EXPECT_EQ(selected(h), 2);
    EXPECT_EQ(get_window_text(h), "blueberry");
    EXPECT_EQ(send_message(h, CB_DELETERANGE, 3, 2), CB_ERR);
    EXPECT_EQ(send_message(h, CB_DELETERANGE, 1, 2), 2);
    EXPECT_EQ(selected(h), -1);
    EXPECT_EQ(get_window_text(h), "");
    run = {"banana", "blueberry"};
    EXPECT_EQ(send_message(h, CB_INSERTSTRINGS, 1, reinterpret_cast<intptr_t>(&run)), 1);
    send_text(h, CB_INSERTSTRING, 0, "apricot");
    // A drop-list's text names one of its items, or is refused.
    set_window_text(h, "Date");
    EXPECT_EQ(selected(h), 4);
    EXPECT_EQ(send_text(h, WM_SETTEXT, 0, "mango"), CB_ERR);
    EXPECT_EQ(get_window_text(h), "date");
    EXPECT_EQ(send_message(h, CB_SETCURSEL, uintptr_t(-1), 0), CB_ERR);
    EXPECT_EQ(selected(h), -1);
    EXPECT_EQ(get_window_text(h), "");
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "nothing made by code is told";
    // Opened and closed by message, the list tells it.
    EXPECT_FALSE(dropped(h));
    send_message(h, CB_SHOWDROPDOWN, 1, 0);
    EXPECT_TRUE(dropped(h));
    EXPECT_TRUE(is_visible(popup()));
    send_message(h, CB_SHOWDROPDOWN, 0, 0);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 7", "command 10", "command 8"}));
    EXPECT_EQ(send_message(h, CB_RESETCONTENT, 0, 0), 0);
    EXPECT_EQ(send_message(h, CB_GETCOUNT, 0, 0), 0);
}

TEST_F(ComboBoxTest, ClicksOpenTheListAndPickARow) {
    Hwnd h = combo();
    drain();
    click(h, 20, 10);
    EXPECT_TRUE(dropped(h));
    EXPECT_EQ(get_focus(), h);
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 3", "command 7"})) << "focus, then the list dropped";
    // The list lies under the combo box, as wide, all five rows in it.
    Rect d, c;
    send_message(h, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&d));
    get_window_rect(h, &c);
    EXPECT_EQ(d.top, c.bottom);
    EXPECT_EQ(d.width(), c.width());
    EXPECT_EQ(d.height(), 5 * int32_t(send_message(h, CB_GETITEMHEIGHT, 0, 0)) + 2);
    Point row = row_point(h, 3);
    click(h, row.x, row.y);
    EXPECT_FALSE(dropped(h));
    EXPECT_FALSE(is_visible(popup()));
    EXPECT_EQ(selected(h), 3);
    EXPECT_EQ(get_window_text(h), "cherry");
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 9", "command 8", "command 1"}));
    // A press elsewhere closes it and keeps the choice.
    click(h, 20, 10);
    heard();
    click(h, 300, 200);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(selected(h), 3);
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 10", "command 8"}));
    // So does a press on the combo box itself, which does not open it again.
    click(h, 20, 10);
    heard();
    click(h, 20, 10);
    EXPECT_FALSE(dropped(h));
    // Pressed on the combo box, dragged to a row and let go there: that row.
    InputScript drag;
    Point at = screen(h, 20, 10), to = screen(h, row_point(h, 1).x, row_point(h, 1).y);
    drag.move(at.x, at.y);
    drag.down();
    drag.advance(50);
    drag.move(to.x, to.y);
    drag.advance(50);
    drag.up();
    play(drag);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(selected(h), 1);
}

TEST_F(ComboBoxTest, TheKeyboardOpensStepsPicksAndCancels) {
    Hwnd h = combo();
    set_focus(h);
    drain();
    heard();
    struct Step {
        const char* key;
        bool dropped;
        int32_t selected;
        std::vector<std::string> told;
    };
    const Step steps[] = {
        {"down", false, 0, {"command 1"}},                 // closed: the arrows choose at once
        {"down", false, 1, {"command 1"}},
        {"end", false, 4, {"command 1"}},
        {"home", false, 0, {"command 1"}},
        {"up", false, 0, {}},                              // at the first already
        {"alt+down", true, 0, {"command 7"}},              // open
        {"down", true, 0, {}},                             // open: the highlight moves, the choice waits
        {"down", true, 0, {}},
        {"enter", false, 2, {"command 9", "command 8", "command 1"}},
        {"alt+down", true, 2, {"command 7"}},
        {"up", true, 2, {}},
        {"escape", false, 2, {"command 10", "command 8"}},  // closed unchosen
        {"alt+down", true, 2, {"command 7"}},
        {"page-down", true, 2, {}},
        {"alt+up", false, 4, {"command 9", "command 8", "command 1"}},
    };
    for (const Step& s : steps) {
        keys({s.key});
        EXPECT_EQ(dropped(h), s.dropped) << s.key;
        EXPECT_EQ(selected(h), s.selected) << s.key;
        EXPECT_EQ(heard(), s.told) << s.key;
    }
    // Typing finds an item, open or closed.
    InputScript typed;
    typed.text("c");
    play(typed);
    EXPECT_EQ(selected(h), 3);
    EXPECT_EQ(heard(), std::vector<std::string>{"command 1"});
    keys({"alt+down"});
    typed = InputScript();
    typed.advance(1500);
    typed.text("a");
    play(typed);
    keys({"enter"});
    EXPECT_EQ(selected(h), 0);
    heard();
    // The focus going elsewhere closes the list unchosen.
    keys({"alt+down"});
    set_focus(parent);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 7", "command 10", "command 8", "command 4"}));
}

// The dropped list's bar scrolls it and leaves it open; a press elsewhere still closes it afterwards.
TEST_F(ComboBoxTest, TheDroppedListsBarScrollsItAndItStaysOpen) {
    Hwnd h = make("ComboBox", CBS_DROPDOWNLIST | CBS_HASSTRINGS, 10, 10, 140, 24);
    for (int i = 0; i < 40; i++) send_text(h, CB_ADDSTRING, 0, "item " + std::to_string(i));
    drain();
    click(h, 20, 10);
    ASSERT_TRUE(dropped(h));
    heard();
    Rect d;
    send_message(h, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&d));
    // Its down arrow: inside the one-pixel border at the bottom right.
    Point arrow{d.right - 1 - 17 / 2, d.bottom - 1 - 5};
    screen_to_client(h, &arrow);
    click(h, arrow.x, arrow.y);
    EXPECT_TRUE(dropped(h));
    EXPECT_EQ(send_message(h, CB_GETTOPINDEX, 0, 0), 1);
    click(h, arrow.x, arrow.y);
    EXPECT_EQ(send_message(h, CB_GETTOPINDEX, 0, 0), 2);
    EXPECT_EQ(heard(), std::vector<std::string>{});
    click(h, 300, 250);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 10", "command 8"}));
}

// The click that follows the one (or the key) closing a dropped list reaches what it was aimed at, even when
// both came before the program took either: the list's capture ends with the first, and the second goes
// where the pointer is then.
TEST_F(ComboBoxTest, TheClickAfterTheOneThatClosesTheListIsNotLost) {
    Hwnd h = combo();
    Hwnd items = make("ListBox", LBS_NOTIFY, 200, 10, 150, 100, WS_EX_CLIENTEDGE);
    for (const char* item : {"one", "two", "three"}) send_text(items, LB_ADDSTRING, 0, item);
    int32_t row = int32_t(send_message(items, LB_GETITEMHEIGHT, 0, 0));
    struct Case {
        const char* closer;
        std::function<void(InputScript&)> close;
    };
    Rect p;
    get_window_rect(parent, &p);
    const Case cases[] = {
        {"a press elsewhere in the window", [&](InputScript& s) { s.move(p.left + 300, p.top + 250); s.down(); s.up(); }},
        {"a press outside every window", [&](InputScript& s) { s.move(p.right + 200, p.bottom + 100); s.down(); s.up(); }},
        {"escape", [&](InputScript& s) { s.key("escape"); }},
    };
    int32_t pick = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closer);
        click(h, 20, 10);
        ASSERT_TRUE(dropped(h));
        heard();
        pick = (pick + 1) % 3;
        Point at = screen(items, 20, pick * row + row / 2);
        InputScript s;
        c.close(s);
        s.move(at.x, at.y);
        s.down();
        s.up();
        s.advance(600);
        play(s);
        EXPECT_FALSE(dropped(h));
        EXPECT_EQ(get_capture(), 0u);
        EXPECT_EQ(send_message(items, LB_GETCURSEL, 0, 0), pick);
        EXPECT_EQ(get_focus(), items);
    }
}

// A row picked in the dropped list, the list goes from over what lay under it, which shows the pointer's
// hover at once, as after a move there.
TEST_F(ComboBoxTest, WhatLayUnderTheDroppedListShowsTheHoverOnceItCloses) {
    Hwnd h = combo();
    Hwnd items = make("ListBox", LBS_NOTIFY, 10, 40, 140, 100, WS_EX_CLIENTEDGE);
    for (const char* item : {"one", "two", "three", "four"}) send_text(items, LB_ADDSTRING, 0, item);
    auto picture = [&] {
        Pixels p;
        update_window(parent);
        snapshot(parent, &p);
        return p.argb;
    };
    click(h, 20, 10);
    ASSERT_TRUE(dropped(h));
    Point row = row_point(h, 2);
    Point at = screen(h, row.x, row.y);
    click(h, row.x, row.y);
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(selected(h), 2);
    ASSERT_EQ(window_from_point(at), items);
    const std::vector<uint32_t> closed = picture();
    InputScript nudge;
    nudge.move(at.x + 1, at.y);
    play(nudge);
    EXPECT_TRUE(picture() == closed) << "the list box showed the hover only when the pointer moved";
}

TEST_F(ComboBoxTest, TheListDropsAboveWhenTheScreenHasNoRoomBelow) {
    // The parent's client area starts at 100,100 on a screen 768 high.
    Hwnd h = combo(CBS_DROPDOWNLIST, 10, 640);
    Rect d, c;
    send_message(h, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&d));
    get_window_rect(h, &c);
    EXPECT_EQ(d.bottom, c.top);
}

TEST_F(ComboBoxTest, ADropDownsFieldHoldsItsText) {
    Hwnd h = combo(CBS_DROPDOWN);
    std::vector<Hwnd> inside = children(h);
    ASSERT_EQ(inside.size(), 1u);
    Hwnd field = inside[0];
    EXPECT_EQ(class_name(field), "EDIT");
    // The combo box's text is its field's; a choice puts the item's text there, and a text of its own is kept.
    send_message(h, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(get_window_text(field), "banana");
    set_window_text(h, "kiwi");
    EXPECT_EQ(get_window_text(field), "kiwi");
    EXPECT_EQ(get_window_text(h), "kiwi");
    EXPECT_EQ(selected(h), 1);
    // The field has the focus; the combo box tells of it once, and of the field's edits.
    set_focus(h);
    EXPECT_EQ(get_focus(), field);
    EXPECT_EQ(heard(), std::vector<std::string>{"command 3"});
    send_message(h, WM_COMMAND, uintptr_t(EN_CHANGE) << 16, intptr_t(field));
    EXPECT_EQ(heard(), std::vector<std::string>{"command 5"});
    // The combo box's keys reach it from the field. The list drops from what the field shows: kiwi is no
    // item, so Down takes the first, not the one after the earlier choice.
    keys({"alt+down"});
    EXPECT_TRUE(dropped(h));
    keys({"down", "enter"});
    EXPECT_FALSE(dropped(h));
    EXPECT_EQ(selected(h), 0);
    EXPECT_EQ(get_window_text(h), "apple");
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 7", "command 9", "command 8", "command 1"}))
        << "setting the field's text for the choice is no edit";
    set_focus(parent);
    EXPECT_EQ(heard(), std::vector<std::string>{"command 4"});
    // Its list goes with it.
    Hwnd list = popup();
    destroy_window(h);
    EXPECT_FALSE(is_window(list));
}

TEST_F(ComboBoxTest, TenThousandItemsOpenAndScrollPaintingOnlyTheRowsInView) {
    Hwnd h = make("ComboBox", CBS_DROPDOWNLIST | CBS_HASSTRINGS, 10, 10, 140, 24);
    for (int i = 0; i < 10000; i++) send_text(h, CB_ADDSTRING, 0, "entry " + std::to_string(i));
    send_message(h, CB_SETCURSEL, 7000, 0);
    set_focus(h);
    drain();
    uint64_t before = graphics::TextLayout::made();
    keys({"alt+down"});
    ASSERT_TRUE(dropped(h));
    uint64_t laid_out = graphics::TextLayout::made() - before;
    EXPECT_LE(laid_out, 12u + 1u) << "the dropped list's rows and the combo box's own text";
    // The choice is in view, and the wheel over the list scrolls it.
    int32_t top = int32_t(send_message(h, CB_GETTOPINDEX, 0, 0));
    EXPECT_LE(top, 7000);
    EXPECT_GT(top + 12, 7000);
    InputScript s;
    Point p = screen(h, row_point(h, 2).x, row_point(h, 2).y);
    s.move(p.x, p.y);
    s.wheel(-1);
    before = graphics::TextLayout::made();
    play(s);
    EXPECT_EQ(send_message(h, CB_GETTOPINDEX, 0, 0), top + 3);
    EXPECT_LE(graphics::TextLayout::made() - before, 13u);
    keys({"escape"});
    EXPECT_EQ(selected(h), 7000);
}

}  // namespace
}  // namespace zol::window::test_controls
