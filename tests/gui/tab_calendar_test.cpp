// The tab control and the month calendar on their own: their messages and answers, and what their parent
// hears (WM_NOTIFY) as a person clicks and presses keys.
#include <string>
#include <vector>

#include "tests/gui/control_test.h"

namespace zol::window::test_controls {
namespace {

const std::string kChanging = "notify " + std::to_string(int32_t(TCN_SELCHANGING));
const std::string kChanged = "notify " + std::to_string(int32_t(TCN_SELCHANGE));
const std::string kDayChosen = "notify " + std::to_string(int32_t(MCN_SELCHANGE));

class TabControlTest : public ControlTest {
protected:
    Hwnd tabs(std::initializer_list<const char*> titles, int w = 300) {
        Hwnd h = make("SysTabControl32", 0, 10, 10, w, 150);
        int i = 0;
        for (const char* t : titles) send_text(h, TCM_INSERTITEM, uintptr_t(i++), t);
        return h;
    }
    static int32_t current(Hwnd h) { return int32_t(send_message(h, TCM_GETCURSEL, 0, 0)); }
    static Rect tab_rect(Hwnd h, int32_t i) {
        Rect r;
        send_message(h, TCM_GETITEMRECT, uintptr_t(i), reinterpret_cast<intptr_t>(&r));
        return r;
    }
};

TEST_F(TabControlTest, MessagesKeepTheTabsAndTheChoice) {
    Hwnd h = make("SysTabControl32", 0, 10, 10, 300, 150);
    std::string title;
    EXPECT_EQ(send_message(h, TCM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(current(h), -1);
    EXPECT_EQ(send_text(h, TCM_INSERTITEM, 0, "One"), 0);
    EXPECT_EQ(current(h), 0) << "the first tab is chosen as it comes";
    EXPECT_EQ(send_text(h, TCM_INSERTITEM, 5, "Three"), 1) << "an index past the end adds";
    EXPECT_EQ(send_text(h, TCM_INSERTITEM, 1, "Two"), 1);
    EXPECT_EQ(send_text(h, TCM_INSERTITEM, uintptr_t(-1), "Nothing"), -1);
    EXPECT_EQ(send_message(h, TCM_GETITEM, 2, reinterpret_cast<intptr_t>(&title)), 1);
    EXPECT_EQ(title, "Three");
    EXPECT_EQ(send_message(h, TCM_GETITEM, 3, reinterpret_cast<intptr_t>(&title)), 0);
    EXPECT_EQ(send_message(h, TCM_SETCURSEL, 2, 0), 0) << "answers the tab chosen before";
    EXPECT_EQ(current(h), 2);
    EXPECT_EQ(send_message(h, TCM_SETCURSEL, 3, 0), -1);
    EXPECT_EQ(current(h), 2);
    EXPECT_EQ(send_message(h, TCM_SETCURFOCUS, 1, 0), 0);
    EXPECT_EQ(send_message(h, TCM_GETCURFOCUS, 0, 0), 1);
    EXPECT_EQ(send_text(h, TCM_INSERTITEM, 0, "Zero"), 0);
    EXPECT_EQ(current(h), 2) << "a tab inserted before the chosen one moves it on";
    EXPECT_EQ(send_text(h, TCM_SETITEM, 0, "Nought"), 1);
    send_message(h, TCM_GETITEM, 0, reinterpret_cast<intptr_t>(&title));
    EXPECT_EQ(title, "Nought");
    EXPECT_EQ(send_message(h, TCM_DELETEITEM, 0, 0), 1);
    EXPECT_EQ(current(h), 1);
    EXPECT_EQ(send_message(h, TCM_DELETEITEM, 1, 0), 1);
    EXPECT_EQ(current(h), -1) << "the chosen tab deleted: none";
    EXPECT_EQ(send_message(h, TCM_DELETEITEM, 5, 0), 0);
    EXPECT_EQ(send_message(h, TCM_GETITEMCOUNT, 0, 0), 2);
    // Where the tabs are, and the pages' area under them inside the frame.
    Rect first = tab_rect(h, 0), second = tab_rect(h, 1);
    EXPECT_EQ(second.left, first.right);
    EXPECT_EQ(send_message(h, TCM_HITTEST, 0, make_lparam(second.left + 3, second.top + 5)), 1);
    EXPECT_EQ(send_message(h, TCM_HITTEST, 0, make_lparam(second.right + 40, 5)), -1);
    Rect area{0, 0, 300, 150};
    send_message(h, TCM_ADJUSTRECT, 0, reinterpret_cast<intptr_t>(&area));
    EXPECT_GE(area.top, first.bottom);
    EXPECT_GT(area.left, 0);
    EXPECT_LT(area.right, 300);
    EXPECT_LT(area.bottom, 150);
    Rect back = area;
    send_message(h, TCM_ADJUSTRECT, 1, reinterpret_cast<intptr_t>(&back));
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.top, 0);
    EXPECT_EQ(back.right, 300);
    EXPECT_EQ(back.bottom, 150);
    // At 100 %, a page placed three pixels left of the area and one above, four wider and three taller (as
    // the GUI places its pages) covers the inside of the frame exactly: the frame's line is one pixel.
    EXPECT_EQ(area.left - 3, 1);
    EXPECT_EQ(area.right + 1, 300 - 1);
    EXPECT_EQ(area.bottom + 2, 150 - 1);
    EXPECT_EQ(send_message(h, TCM_DELETEALLITEMS, 0, 0), 1);
    EXPECT_EQ(send_message(h, TCM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "a choice by message is not told";
}

// A tab is as wide as its title however the titles were replaced: set in place, deleted and inserted at the
// same place (as a changed title of a tab panel's data is), or all deleted and inserted again.
TEST_F(TabControlTest, TabsTakeTheWidthOfTheirNewTitles) {
    struct Case {
        const char* how;
        void (*replace)(Hwnd h);
    };
    const Case cases[] = {
        {"set", [](Hwnd h) { send_text(h, TCM_SETITEM, 0, "Alphabetical"); }},
        {"deleted and inserted",
         [](Hwnd h) {
             send_message(h, TCM_DELETEITEM, 0, 0);
             send_text(h, TCM_INSERTITEM, 0, "Alphabetical");
         }},
        {"all deleted and inserted again",
         [](Hwnd h) {
             send_message(h, TCM_DELETEALLITEMS, 0, 0);
             send_text(h, TCM_INSERTITEM, 0, "Alphabetical");
             send_text(h, TCM_INSERTITEM, 1, "B");
         }},
    };
    Hwnd wide = tabs({"Alphabetical", "B"});
    const int32_t want = tab_rect(wide, 0).width();
    for (const Case& c : cases) {
        Hwnd h = tabs({"A", "B"});
        const int32_t narrow = tab_rect(h, 0).width();
        c.replace(h);
        EXPECT_GT(want, narrow);
        EXPECT_EQ(tab_rect(h, 0).width(), want) << c.how;
        EXPECT_EQ(tab_rect(h, 1).left, tab_rect(h, 0).right) << c.how;
    }
}

TEST_F(TabControlTest, ClicksAndKeysAskThenTell) {
    Hwnd h = tabs({"One", "Two", "Three", "Four"});
    drain();
    Rect third = tab_rect(h, 2);
    click(h, third.left + 5, third.top + 5);
    EXPECT_EQ(current(h), 2);
    EXPECT_EQ(get_focus(), h);
    EXPECT_EQ(heard(), (std::vector<std::string>{kChanging, kChanged}));
    struct Step {
        const char* key;
        int32_t to;
    };
    for (const Step& s : {Step{"left", 1}, Step{"right", 2}, Step{"end", 3}, Step{"home", 0},
                          Step{"down", 1}, Step{"page-down", 2}, Step{"up", 1}, Step{"page-up", 0}}) {
        keys({s.key});
        EXPECT_EQ(current(h), s.to) << s.key;
        EXPECT_EQ(heard(), (std::vector<std::string>{kChanging, kChanged})) << s.key;
    }
    keys({"left"});
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "at the first already";
    // A parent that answers the asking with non-zero keeps the tab.
    g_notify_answer = 1;
    keys({"right"});
    EXPECT_EQ(current(h), 0);
    EXPECT_EQ(heard(), std::vector<std::string>{kChanging});
    Rect second = tab_rect(h, 1);
    click(h, second.left + 5, second.top + 5);
    EXPECT_EQ(current(h), 0);
    heard();
    // Tab moves the focus on.
    g_notify_answer = 0;
    Hwnd other = make("SysTabControl32", 0, 10, 200, 100, 50);
    keys({"tab"});
    EXPECT_EQ(get_focus(), other);
}

TEST_F(TabControlTest, TabsThatDoNotFitScrollWithTheirArrows) {
    Hwnd h = tabs({"First tab", "Second tab", "Third tab", "Fourth tab", "Fifth tab", "Sixth tab"}, 200);
    drain();
    EXPECT_TRUE(tab_rect(h, 5).empty()) << "out of the row";
    // The forward arrow is the last button at the row's end.
    int32_t bottom = tab_rect(h, 0).bottom;
    click(h, 200 - 5, bottom - 5);
    EXPECT_TRUE(tab_rect(h, 0).empty()) << "scrolled one on";
    EXPECT_EQ(current(h), 0) << "scrolling chooses nothing";
    EXPECT_EQ(heard(), std::vector<std::string>{});
    // Choosing a tab brings it into view.
    set_focus(h);
    keys({"end"});
    EXPECT_EQ(current(h), 5);
    Rect last = tab_rect(h, 5);
    EXPECT_FALSE(last.empty());
    EXPECT_LE(last.right, 200 - 2 * 17);
    keys({"home"});
    EXPECT_FALSE(tab_rect(h, 0).empty());
}

class MonthCalendarTest : public ControlTest {
protected:
    Hwnd calendar(uint32_t style = MCS_NOSELCHANGEONNAV) {
        Hwnd h = make("SysMonthCal32", style, 10, 10, 210, 180);
        SystemTime day{2024, 2, 0, 10};
        send_message(h, MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&day));
        return h;
    }
    static std::string chosen(Hwnd h) {
        SystemTime t;
        if (!send_message(h, MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&t))) return "none";
        return std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
               std::to_string(t.day_of_week);
    }
};

TEST_F(MonthCalendarTest, DaysByMessage) {
    Hwnd h = calendar();
    EXPECT_EQ(chosen(h), "2024-2-10 6") << "a Saturday";
    struct Row {
        SystemTime day;
        intptr_t answer;
        const char* then;
    };
    const Row rows[] = {
        {{2024, 2, 0, 29}, 1, "2024-2-29 4"},   // a leap day
        {{2023, 2, 0, 29}, 0, "2024-2-29 4"},   // none that year
        {{2024, 13, 0, 1}, 0, "2024-2-29 4"},
        {{2024, 4, 0, 31}, 0, "2024-2-29 4"},
        {{1600, 12, 0, 31}, 0, "2024-2-29 4"},  // before the first day it has
        {{1601, 1, 0, 1}, 1, "1601-1-1 1"},     // its first: a Monday
        {{9999, 12, 0, 31}, 1, "9999-12-31 5"}, // its last: a Friday
        {{2000, 1, 5, 1}, 1, "2000-1-1 6"},     // the day of the week given is not read
    };
    for (const Row& r : rows) {
        EXPECT_EQ(send_message(h, MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&r.day)), r.answer) << r.then;
        EXPECT_EQ(chosen(h), r.then);
    }
    // A range narrows the days it takes, and brings the choice within it.
    SystemTime limits[2] = {{2000, 3, 0, 1}, {2000, 3, 0, 31}};
    EXPECT_EQ(send_message(h, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<intptr_t>(limits)), 1);
    EXPECT_EQ(chosen(h), "2000-3-1 3");
    SystemTime outside{2000, 4, 0, 1};
    EXPECT_EQ(send_message(h, MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&outside)), 0);
    SystemTime got[2];
    EXPECT_EQ(send_message(h, MCM_GETRANGE, 0, reinterpret_cast<intptr_t>(got)), GDTR_MIN | GDTR_MAX);
    EXPECT_EQ(got[1].day, 31);
    SystemTime backwards[2] = {{2000, 3, 0, 2}, {2000, 3, 0, 1}};
    EXPECT_EQ(send_message(h, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<intptr_t>(backwards)), 0);
    // Colours: the old one answered, an unknown part refused.
    intptr_t theme = send_message(h, MCM_GETCOLOR, MCSC_BACKGROUND, 0);
    EXPECT_EQ(theme, intptr_t(get_sys_color(COLOR_WINDOW)));
    EXPECT_EQ(send_message(h, MCM_SETCOLOR, MCSC_BACKGROUND, 0x123456), theme);
    EXPECT_EQ(send_message(h, MCM_GETCOLOR, MCSC_BACKGROUND, 0), 0x123456);
    EXPECT_EQ(send_message(h, MCM_SETCOLOR, 77, 0), -1);
    // Today: the clock's until set.
    SystemTime today{2024, 3, 0, 14}, read;
    EXPECT_EQ(send_message(h, MCM_SETTODAY, 0, reinterpret_cast<intptr_t>(&today)), 1);
    send_message(h, MCM_GETTODAY, 0, reinterpret_cast<intptr_t>(&read));
    EXPECT_EQ(read.day, 14);
    EXPECT_EQ(heard(), std::vector<std::string>{}) << "a choice by message is not told";
}

TEST_F(MonthCalendarTest, KeysMoveTheChoiceAndTellIt) {
    Hwnd h = calendar();
    set_focus(h);
    drain();
    struct Step {
        const char* key;
        const char* then;
    };
    const Step steps[] = {
        {"right", "2024-2-11 0"},
        {"left", "2024-2-10 6"},
        {"down", "2024-2-17 6"},
        {"down", "2024-2-24 6"},
        {"down", "2024-3-2 6"},     // into the next month
        {"up", "2024-2-24 6"},
        {"end", "2024-2-29 4"},
        {"home", "2024-2-1 4"},
        {"page-up", "2024-1-1 1"},
        {"page-down", "2024-2-1 4"},
        {"ctrl+page-down", "2025-2-1 6"},
        {"ctrl+page-up", "2024-2-1 4"},
    };
    for (const Step& s : steps) {
        keys({s.key});
        EXPECT_EQ(chosen(h), s.then) << s.key;
        EXPECT_EQ(g_told_date, s.then) << s.key;
        EXPECT_EQ(heard(), std::vector<std::string>{kDayChosen}) << s.key;
    }
    // At the first day it has, a step back goes nowhere and tells nothing.
    SystemTime first{1601, 1, 0, 1};
    send_message(h, MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&first));
    keys({"left"});
    EXPECT_EQ(chosen(h), "1601-1-1 1");
    EXPECT_EQ(heard(), std::vector<std::string>{});
}

TEST_F(MonthCalendarTest, ClicksChooseDaysAndTheArrowsTurnTheMonths) {
    for (bool nav_keeps : {true, false}) {
        SCOPED_TRACE(nav_keeps ? "MCS_NOSELCHANGEONNAV" : "the choice goes along");
        Hwnd h = calendar(nav_keeps ? MCS_NOSELCHANGEONNAV : 0);
        drain();
        // The grid has seven columns across the control, its six weeks at the bottom.
        Rect client;
        get_client_rect(h, &client);
        int32_t cell_w = (client.width() - 4) / 7;
        // A click in the top corners turns the month; in the grid it chooses a day.
        click(h, 6, 6);
        if (nav_keeps) {
            EXPECT_EQ(chosen(h), "2024-2-10 6");
            EXPECT_EQ(heard(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(chosen(h), "2024-1-10 3");
            EXPECT_EQ(heard(), std::vector<std::string>{kDayChosen});
        }
        click(h, client.width() - 6, 6);
        heard();
        // February 2024 starts on a Thursday: its grid starts on January 28, and its sixth week is March 3
        // to 9.
        click(h, 2 + cell_w / 2, client.height() - 6);
        EXPECT_EQ(chosen(h), "2024-3-3 0");
        EXPECT_EQ(heard(), std::vector<std::string>{kDayChosen});
        EXPECT_EQ(get_focus(), h);
        // The wheel turns the months: toward the user the next one, away the one before.
        auto wheel = [&](int32_t notches) {
            InputScript s;
            Point at = screen(h, client.width() / 2, client.height() / 2);
            s.move(at.x, at.y);
            s.wheel(notches);
            play(s);
        };
        wheel(-1);
        if (nav_keeps) {
            EXPECT_EQ(chosen(h), "2024-3-3 0");
            EXPECT_EQ(heard(), std::vector<std::string>{});
            // April's grid starts on March 31: its sixth week is May 5 to 11.
            click(h, 2 + cell_w / 2, client.height() - 6);
            EXPECT_EQ(chosen(h), "2024-5-5 0");
            heard();
            wheel(2);
            EXPECT_EQ(chosen(h), "2024-5-5 0");
            EXPECT_EQ(heard(), std::vector<std::string>{});
        } else {
            EXPECT_EQ(chosen(h), "2024-4-3 3");
            EXPECT_EQ(heard(), std::vector<std::string>{kDayChosen});
            wheel(2);
            EXPECT_EQ(chosen(h), "2024-2-3 6");
            EXPECT_EQ(heard(), std::vector<std::string>{kDayChosen});
        }
        destroy_window(h);
    }
}

}  // namespace
}  // namespace zol::window::test_controls
