// The list box on its own: its messages and their answers, what its parent hears as a person clicks, types
// and scrolls, and that a list of ten thousand items paints only the rows in view.
#include <functional>
#include <string>
#include <vector>

#include "tests/gui/control_test.h"

namespace zol::window::test_controls {
namespace {

class ListBoxTest : public ControlTest {
protected:
    Hwnd list(uint32_t style = LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL, int w = 150, int h = 100) {
        return make("ListBox", style, 10, 10, w, h, WS_EX_CLIENTEDGE);
    }
    static void fill(Hwnd h, std::initializer_list<const char*> items) {
        for (const char* item : items) send_text(h, LB_ADDSTRING, 0, item);
    }
};

// A message, its wParam, its text (lParam: a string_view, or the std::string it fills when `out` is set),
// and what it answers.
struct Row {
    const char* what;
    uint32_t message;
    intptr_t wparam;
    const char* text;
    intptr_t answer;
    const char* out = nullptr;
};

void run(Hwnd h, const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        std::string_view text = r.text ? r.text : "";
        std::string out;
        intptr_t lp = r.out ? reinterpret_cast<intptr_t>(&out) : r.text ? reinterpret_cast<intptr_t>(&text) : 0;
        EXPECT_EQ(send_message(h, r.message, uintptr_t(r.wparam), lp), r.answer) << r.what;
        if (r.out) {
            EXPECT_EQ(out, r.out) << r.what;
        }
        EXPECT_TRUE(g_heard.empty()) << r.what << ": a message made by code tells the parent nothing";
        g_heard.clear();
    }
}

TEST_F(ListBoxTest, MessagesKeepTheItemsAndTheSelection) {
    Hwnd h = list();
    run(h, {
        {"empty", LB_GETCOUNT, 0, nullptr, 0},
        {"add", LB_ADDSTRING, 0, "banana", 0},
        {"add another", LB_ADDSTRING, 0, "apple", 1},
        {"insert first", LB_INSERTSTRING, 0, "cherry", 0},
        {"insert at -1 adds", LB_INSERTSTRING, -1, "date", 3},
        {"insert past the end", LB_INSERTSTRING, 9, "fig", LB_ERR},
        {"insert before -1", LB_INSERTSTRING, -2, "fig", LB_ERR},
        {"count", LB_GETCOUNT, 0, nullptr, 4},
        {"text", LB_GETTEXT, 1, nullptr, 6, "banana"},
        {"length", LB_GETTEXTLEN, 0, nullptr, 6},
        {"text of no item", LB_GETTEXT, 4, nullptr, LB_ERR, ""},
        {"length of no item", LB_GETTEXTLEN, -1, nullptr, LB_ERR},
        {"no selection yet", LB_GETCURSEL, 0, nullptr, -1},
        {"select", LB_SETCURSEL, 2, nullptr, 2},
        {"selected", LB_GETCURSEL, 0, nullptr, 2},
        {"an insertion before moves it on", LB_INSERTSTRING, 0, "\xC3\xA9" "clair", 0},
        {"still the apple", LB_GETCURSEL, 0, nullptr, 3},
        {"characters, not bytes", LB_GETTEXTLEN, 0, nullptr, 6},
        {"select out of range", LB_SETCURSEL, 5, nullptr, LB_ERR},
        {"kept", LB_GETCURSEL, 0, nullptr, 3},
        {"delete before it", LB_DELETESTRING, 1, nullptr, 4},
        {"moved back", LB_GETCURSEL, 0, nullptr, 2},
        {"delete the selected one", LB_DELETESTRING, 2, nullptr, 3},
        {"no selection left", LB_GETCURSEL, 0, nullptr, -1},
        {"delete out of range", LB_DELETESTRING, 3, nullptr, LB_ERR},
        {"what is left", LB_GETTEXT, 2, nullptr, 4, "date"},
        {"select none answers LB_ERR", LB_SETCURSEL, -1, nullptr, LB_ERR},
        {"find by beginning, any case", LB_FINDSTRING, -1, "BAN", 1},
        {"find after an item, round the end", LB_FINDSTRING, 1, "b", 1},
        {"find an accented letter in either case", LB_FINDSTRING, -1, "\xC3\x89", 0},
        {"find the whole text", LB_FINDSTRINGEXACT, -1, "Date", 2},
        {"a beginning is not the whole", LB_FINDSTRINGEXACT, -1, "dat", LB_ERR},
        {"not found", LB_FINDSTRING, -1, "kiwi", LB_ERR},
        {"extent", LB_SETHORIZONTALEXTENT, 500, nullptr, 0},
        {"extent read", LB_GETHORIZONTALEXTENT, 0, nullptr, 500},
        {"top", LB_GETTOPINDEX, 0, nullptr, 0},
        {"top out of range", LB_SETTOPINDEX, 7, nullptr, LB_ERR},
        {"empty it", LB_RESETCONTENT, 0, nullptr, 0},
        {"nothing left", LB_GETCOUNT, 0, nullptr, 0},
        {"nothing selected", LB_GETCURSEL, 0, nullptr, -1},
    });
}

// A run of items in or out in one message: the selection follows as it does one item at a time.
TEST_F(ListBoxTest, ARunOfItemsComesAndLeavesInOneMessage) {
    struct Case {
        const char* what;
        uint32_t message;
        intptr_t at;
        intptr_t how_many;  // deleted; inserted: the texts x1, x2 ...
        int32_t selected_before;
        intptr_t answer;
        std::vector<std::string> left;
        int32_t selected_after;
    };
    const std::vector<Case> cases = {
        {"delete a run before the selection", LB_DELETERANGE, 0, 2, 3, 3, {"c", "d", "e"}, 1},
        {"delete a run holding it", LB_DELETERANGE, 1, 3, 2, 2, {"a", "e"}, -1},
        {"delete a run after it", LB_DELETERANGE, 2, 3, 1, 2, {"a", "b"}, 1},
        {"delete every item", LB_DELETERANGE, 0, 5, 4, 0, {}, -1},
        {"delete nothing", LB_DELETERANGE, 5, 0, 0, 5, {"a", "b", "c", "d", "e"}, 0},
        {"delete past the end", LB_DELETERANGE, 3, 3, 0, LB_ERR, {"a", "b", "c", "d", "e"}, 0},
        {"delete from before the head", LB_DELETERANGE, -1, 1, 0, LB_ERR, {"a", "b", "c", "d", "e"}, 0},
        {"insert a run before the selection", LB_INSERTSTRINGS, 1, 2, 2, 1, {"a", "x1", "x2", "b", "c", "d", "e"},
         4},
        {"insert a run after it", LB_INSERTSTRINGS, 3, 1, 2, 3, {"a", "b", "c", "x1", "d", "e"}, 2},
        {"insert at -1 adds", LB_INSERTSTRINGS, -1, 2, 0, 5, {"a", "b", "c", "d", "e", "x1", "x2"}, 0},
        {"insert past the end", LB_INSERTSTRINGS, 6, 1, 0, LB_ERR, {"a", "b", "c", "d", "e"}, 0},
    };
    for (const Case& c : cases) {
        Hwnd h = list();
        fill(h, {"a", "b", "c", "d", "e"});
        send_message(h, LB_SETCURSEL, uintptr_t(c.selected_before), 0);
        std::vector<std::string> texts;
        for (intptr_t i = 1; i <= c.how_many; i++) texts.push_back("x" + std::to_string(i));
        intptr_t lp = c.message == LB_INSERTSTRINGS ? reinterpret_cast<intptr_t>(&texts) : c.how_many;
        EXPECT_EQ(send_message(h, c.message, uintptr_t(c.at), lp), c.answer) << c.what;
        std::vector<std::string> left;
        for (intptr_t i = 0; i < send_message(h, LB_GETCOUNT, 0, 0); i++) {
            std::string text;
            send_message(h, LB_GETTEXT, uintptr_t(i), reinterpret_cast<intptr_t>(&text));
            left.push_back(text);
        }
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), c.selected_after) << c.what;
        EXPECT_TRUE(g_heard.empty()) << c.what << ": a message made by code tells the parent nothing";
        g_heard.clear();
        destroy_window(h);
    }
}

TEST_F(ListBoxTest, RowsPointsAndScrolling) {
    Hwnd h = list();
    for (int i = 0; i < 50; i++) send_text(h, LB_ADDSTRING, 0, "item " + std::to_string(i));
    int32_t rh = int32_t(send_message(h, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(rh, 10);
    Rect first, second;
    ASSERT_EQ(send_message(h, LB_GETITEMRECT, 0, reinterpret_cast<intptr_t>(&first)), 0);
    ASSERT_EQ(send_message(h, LB_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&second)), 0);
    EXPECT_EQ(second.top - first.top, rh);
    EXPECT_EQ(send_message(h, LB_GETITEMRECT, 50, reinterpret_cast<intptr_t>(&first)), LB_ERR);
    EXPECT_EQ(send_message(h, LB_ITEMFROMPOINT, 0, make_lparam(second.left + 5, second.top + 2)), 1);
    // Fifty rows do not fit: the vertical bar shows (the rows end before it), and its range is the items'.
    Rect client;
    get_client_rect(h, &client);
    EXPECT_LT(first.right, client.right - 10);
    ScrollInfo bar;
    bar.mask = SIF_ALL;
    ASSERT_TRUE(get_scroll_info(h, SB_VERT, &bar));
    EXPECT_EQ(bar.max, 49);
    EXPECT_EQ(int32_t(bar.page), (client.height() - 4) / rh);
    // Selecting an item out of view scrolls to it; the top stays within its range.
    EXPECT_EQ(send_message(h, LB_SETCURSEL, 30, 0), 30);
    int32_t top = int32_t(send_message(h, LB_GETTOPINDEX, 0, 0));
    EXPECT_LE(top, 30);
    EXPECT_GT(top + int32_t(bar.page), 30);
    EXPECT_EQ(send_message(h, LB_SETTOPINDEX, 49, 0), 0);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 50 - int32_t(bar.page)) << "no further than the last page";
    // An item under a point that lies below every row, or outside the list, is none.
    send_message(h, LB_RESETCONTENT, 0, 0);
    fill(h, {"one"});
    EXPECT_EQ(send_message(h, LB_ITEMFROMPOINT, 0, make_lparam(10, client.bottom - 5)), LB_ERR);
    EXPECT_EQ(send_message(h, LB_ITEMFROMPOINT, 0, make_lparam(-5, 5)), LB_ERR);
}

TEST_F(ListBoxTest, ClicksKeysAndTypingTellTheParent) {
    Hwnd h = list();
    fill(h, {"apple", "banana", "blueberry", "cherry", "date", "elderberry", "fig", "grape", "kiwi", "lemon"});
    drain();
    Rect row;
    send_message(h, LB_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&row));
    click(h, row.left + 5, row.top + 3);
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 4", "command 1"})) << "focus, then the selection";
    EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(get_focus(), h);
    click(h, row.left + 5, row.top + 3);
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "the same item again changes nothing";

    struct Step {
        std::vector<const char*> keys;
        int32_t selected;
        bool told;
    };
    int32_t page = int32_t(send_message(h, LB_GETITEMHEIGHT, 0, 0));
    page = (100 - 4) / page;
    const Step steps[] = {
        {{"down"}, 2, true},
        {{"up"}, 1, true},
        {{"end"}, 9, true},
        {{"down"}, 9, false},  // at the end already
        {{"home"}, 0, true},
        {{"up"}, 0, false},
        {{"page-down"}, page - 1, true},
        {{"page-up"}, 0, true},
    };
    for (const Step& s : steps) {
        InputScript script;
        for (const char* k : s.keys) script.key(k);
        play(script);
        EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), s.selected) << s.keys[0];
        EXPECT_EQ(heard(), s.told ? std::vector<std::string>{"command 1"} : std::vector<std::string>{}) << s.keys[0];
    }

    // Typing finds the first item that starts with what was typed; the same letter again steps on.
    struct Typed {
        uint32_t pause;  // before the text
        const char* text;
        int32_t selected;
    };
    const Typed typed[] = {
        {1500, "c", 3},      // cherry
        {1500, "b", 1},      // banana
        {1500, "bl", 2},     // blueberry: "b" then "bl" within a second
        {1500, "b", 1},      // from blueberry on, round the end: banana
        {0, "b", 2},         // the same letter again: the next that starts with it
        {1500, "E", 5},      // any case
        {1500, "zz", 5},     // nothing starts so: the selection stays
    };
    for (const Typed& t : typed) {
        InputScript script;
        script.advance(t.pause);
        script.text(t.text);
        play(script);
        EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), t.selected) << t.text;
        heard();
    }

    // A double click chooses too; taking the focus away is heard.
    send_message(h, LB_GETITEMRECT, 4, reinterpret_cast<intptr_t>(&row));
    InputScript twice;
    Point at = screen(h, row.left + 5, row.top + 3);
    twice.move(at.x, at.y);
    twice.down();
    twice.up();
    twice.down();
    twice.up();
    play(twice);
    EXPECT_EQ(heard(), (std::vector<std::string>{"command 1", "command 2"}));
    set_focus(parent);
    EXPECT_EQ(heard(), std::vector<std::string>{"command 5"});
}

// A selection dragged past the list's bottom or top edge goes on scrolling, a row at a time, while the button
// is held there without a move, to the end of the list; the release, or a move back into the list, stops it.
TEST_F(ListBoxTest, ASelectionHeldPastAnEdgeKeepsScrollingUntilTheRelease) {
    Hwnd h = list(LBS_NOTIFY | WS_VSCROLL);
    for (int i = 0; i < 30; i++) send_text(h, LB_ADDSTRING, 0, "item " + std::to_string(i));
    drain();
    Rect r;
    get_window_rect(h, &r);
    // Pressed on the row of the given item, the pointer taken to y, held there; the selection then.
    auto drag = [&](int32_t item, std::initializer_list<int32_t> ys, uint32_t held) {
        Rect row;
        send_message(h, LB_GETITEMRECT, uintptr_t(item), reinterpret_cast<intptr_t>(&row));
        Point at = screen(h, row.left + 5, row.top + 3);
        InputScript s;
        s.move(at.x, at.y);
        s.down();
        for (int32_t y : ys) {
            s.advance(20);
            s.move(at.x, y < 0 ? at.y : y);
        }
        s.advance(held);
        play(s);
        return int32_t(send_message(h, LB_GETCURSEL, 0, 0));
    };
    auto release = [&] {
        InputScript up;
        up.up();
        play(up);
        EXPECT_EQ(get_capture(), 0u);
    };
    auto still = [&] {
        int32_t was = int32_t(send_message(h, LB_GETCURSEL, 0, 0));
        InputScript wait;
        wait.advance(1000);
        play(wait);
        return int32_t(send_message(h, LB_GETCURSEL, 0, 0)) == was;
    };
    EXPECT_EQ(drag(1, {r.bottom + 20}, 3000), 29) << "held below the list";
    release();
    EXPECT_EQ(drag(int32_t(send_message(h, LB_GETTOPINDEX, 0, 0)) + 1, {r.top - 20}, 3000), 0) << "held above it";
    release();
    EXPECT_TRUE(still()) << "released";
    // Below the list and back on a row of it (-1): the selection stays on the row under the pointer.
    send_message(h, LB_SETTOPINDEX, 10, 0);
    drain();
    int32_t back = drag(12, {r.bottom + 20, -1}, 20);
    EXPECT_TRUE(still()) << "back in the list, still held";
    release();
    EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), back);
    heard();
}

TEST_F(ListBoxTest, WithoutLbsNotifyTheSelectionIsNotTold) {
    Hwnd h = list(WS_VSCROLL);
    fill(h, {"a", "b"});
    set_focus(h);
    heard();
    keys({"down"});
    EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(heard(), std::vector<std::string>{});
}

TEST_F(ListBoxTest, TheWheelAndTheScrollBarScrollWithoutChangingTheSelection) {
    Hwnd h = list();
    for (int i = 0; i < 100; i++) send_text(h, LB_ADDSTRING, 0, "row " + std::to_string(i));
    send_message(h, LB_SETCURSEL, 0, 0);
    drain();
    InputScript s;
    Point at = screen(h, 20, 20);
    s.move(at.x, at.y);
    s.wheel(-2);
    play(s);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 6) << "three rows a notch";
    s = InputScript();
    s.wheel(1);
    play(s);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 3);
    // The scroll bar's requests: a line, a page, the end, the thumb.
    send_message(h, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 4);
    ScrollInfo bar;
    bar.mask = SIF_ALL;
    get_scroll_info(h, SB_VERT, &bar);
    send_message(h, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 4 + int32_t(bar.page));
    send_message(h, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 100 - int32_t(bar.page));
    send_message(h, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(heard(), std::vector<std::string>{});
}

// The pointer stays where it is as the rows scroll under it (by the wheel, a message, the bar): the hover
// shows on the row now under it, not on the item it was on, which has moved away or out of view.
TEST_F(ListBoxTest, TheHoverStaysUnderThePointerAsTheRowsScroll) {
    Hwnd h = make("ListBox", LBS_NOTIFY | WS_VSCROLL, 10, 10, 150, 100);
    for (int i = 0; i < 100; i++) send_text(h, LB_ADDSTRING, 0, "row " + std::to_string(i));
    drain();
    Rect hovered, other;
    send_message(h, LB_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&hovered));
    send_message(h, LB_GETITEMRECT, 3, reinterpret_cast<intptr_t>(&other));
    // Right of the rows' texts: only the rows' own backgrounds there.
    int32_t x = hovered.right - 8, y = (hovered.top + hovered.bottom) / 2, y_other = (other.top + other.bottom) / 2;
    InputScript s;
    Point at = screen(h, x, y);
    s.move(at.x, at.y);
    play(s);
    Pixels before;
    ASSERT_TRUE(snapshot(h, &before));
    uint32_t hover = before.at(x, y), plain = before.at(x, y_other);
    ASSERT_NE(hover, plain) << "the row under the pointer shows its hover";
    const struct {
        const char* how;
        std::function<void()> scroll;
        int32_t top;
    } kScrolls[] = {
        {"the wheel", [&] { InputScript w; w.wheel(-1); play(w); }, 3},
        {"a message", [&] { send_message(h, LB_SETTOPINDEX, 10, 0); drain(); }, 10},
        {"the bar", [&] { send_message(h, WM_VSCROLL, SB_LINEUP, 0); drain(); }, 9},
    };
    for (const auto& row : kScrolls) {
        row.scroll();
        ASSERT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), row.top) << row.how;
        Pixels after;
        ASSERT_TRUE(snapshot(h, &after));
        EXPECT_EQ(after.at(x, y), hover) << row.how << ": the row now under the pointer";
        EXPECT_EQ(after.at(x, y_other), plain) << row.how << ": another row";
    }
}

// The list's own bars: an arrow steps a row, the track a page, the thumb drags; the horizontal one scrolls
// items wider than the list.
TEST_F(ListBoxTest, ItsScrollBarsScrollIt) {
    Hwnd h = list();
    for (int i = 0; i < 100; i++) send_text(h, LB_ADDSTRING, 0, "row " + std::to_string(i));
    drain();
    Rect client;
    get_client_rect(h, &client);
    // The vertical bar lies along the right inside the frame (2 pixels): its down arrow at the bottom.
    int32_t bar_x = client.right - 2 - 17 / 2;
    click(h, bar_x, client.bottom - 2 - 5);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 1);
    EXPECT_EQ(get_focus(), h);
    ScrollInfo bar;
    bar.mask = SIF_ALL;
    get_scroll_info(h, SB_VERT, &bar);
    // A click on the track below the thumb: a page.
    click(h, bar_x, client.bottom - 2 - 17 - 5);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 1 + int32_t(bar.page));
    // The thumb dragged to the bottom: the last page.
    send_message(h, LB_SETTOPINDEX, 0, 0);
    drain();
    InputScript drag;
    Point thumb = screen(h, bar_x, 2 + 17 + 3), bottom = screen(h, bar_x, client.bottom + 40);
    drag.move(thumb.x, thumb.y);
    drag.down();
    drag.advance(20);
    drag.move(bottom.x, bottom.y);
    drag.advance(20);
    drag.up();
    play(drag);
    EXPECT_EQ(send_message(h, LB_GETTOPINDEX, 0, 0), 100 - int32_t(bar.page));
    EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), -1) << "scrolling chooses nothing";
    EXPECT_EQ(heard(), std::vector<std::string>{"command 4"}) << "the focus alone";
    // Wider items: the horizontal bar, its right arrow scrolls a row's height across.
    send_message(h, LB_SETHORIZONTALEXTENT, 600, 0);
    drain();
    get_scroll_info(h, SB_HORZ, &bar);
    EXPECT_EQ(bar.max, 599);
    click(h, client.right - 2 - 17 - 5, client.bottom - 2 - 17 / 2);
    get_scroll_info(h, SB_HORZ, &bar);
    EXPECT_EQ(bar.pos, int32_t(send_message(h, LB_GETITEMHEIGHT, 0, 0)));
}

// Ten thousand items: a paint lays out the rows in view and no others, wherever the list is scrolled.
TEST_F(ListBoxTest, TenThousandItemsPaintOnlyTheRowsInView) {
    Hwnd h = list(LBS_NOTIFY | WS_VSCROLL, 150, 200);
    for (int i = 0; i < 10000; i++) send_text(h, LB_ADDSTRING, 0, "item number " + std::to_string(i));
    EXPECT_EQ(send_message(h, LB_GETCOUNT, 0, 0), 10000);
    int32_t rh = int32_t(send_message(h, LB_GETITEMHEIGHT, 0, 0));
    int32_t in_view = (200 - 4 + rh - 1) / rh;  // a last row partly shown counts
    drain();
    for (int32_t top : {0, 5000, 9990}) {
        send_message(h, LB_SETTOPINDEX, uintptr_t(top), 0);
        invalidate_rect(h, nullptr, false);
        uint64_t before = graphics::TextLayout::made();
        update_window(h);
        uint64_t laid_out = graphics::TextLayout::made() - before;
        EXPECT_GT(laid_out, 0u) << top;
        EXPECT_LE(laid_out, uint64_t(in_view)) << "at " << top;
    }
    // Moving the selection by one row repaints the two rows it touches.
    send_message(h, LB_SETCURSEL, 5000, 0);
    set_focus(h);
    drain();
    uint64_t before = graphics::TextLayout::made();
    keys({"down"});
    EXPECT_LE(graphics::TextLayout::made() - before, 2u + 2u) << "the two rows (and their hover, at most)";
    EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), 5001);
}

}  // namespace
}  // namespace zol::window::test_controls
