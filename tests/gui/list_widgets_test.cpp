// The back-end's half of the text-list, drop-down, drop-list, calendar and tab panel: their widgets filled
// from a face's facets and kept in step with its changes, and their notifications made events. Each widget
// is made here as make-view would make it (its class, the face as its creation parameter and a state block
// naming it) in a window face's window.
#include <string>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/widgets/button.h"
#include "gui/backend/widgets/calendar.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/lists.h"
#include "gui/backend/widgets/tab_panel.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/gc.h"
#include "tests/gui/control_test.h"

namespace zol::test {
namespace {

using namespace window;
using gui::Facet;

const char kFaces[] =
    "face!: make object! [type: 'window offset: (0, 0) size: (400, 300) text: none image: none color: none "
    "data: none flags: none parent: none pane: none state: none rate: none selected: none draw: none "
    "visible?: true font: none] "
    "answer: none log: [] system/view: make object! [awake: func [e] [append/only log reduce [e/type e/picked] answer]] "
    "w: make face! [] test-view w ";

class ListWidgetsTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_EQ(zol(std::string(kFaces) + "0"), "0");
        // What the window face's window told of itself as it came.
        zol("clear log");
    }
    // The value of a global word.
    static Cell value_of(const char* word) { return *context_global_value_cell(symbol_make(word)); }
    // A widget of a class for the face a word holds, in the window face's window, its state naming it.
    static Hwnd widget(const char* word, const char* cls, uint32_t style, int w = 150, int h = 100) {
        GcRoot face(value_of(word));
        Hwnd parent = gui::window_of_face(context_global_value_cell(symbol_make("w")));
        Hwnd hwnd = create_window(0, cls, "", WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent, 0, face.get());
        GcRoot state;
        block_make_at(state.get(), 4);
        Cell handle;
        handle_make_at(&handle, int32_t(hwnd), HANDLE_WINDOW);
        block_rs_append(state.get(), &handle);
        gui::set_facet(face.get(), Facet::state, state.get());
        return hwnd;
    }
    static std::vector<std::string> items(Hwnd h, bool combo = false) {
        std::vector<std::string> out;
        intptr_t n = send_message(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
        for (intptr_t i = 0; i < n; i++) {
            std::string text;
            send_message(h, combo ? CB_GETLBTEXT : LB_GETTEXT, uintptr_t(i), reinterpret_cast<intptr_t>(&text));
            out.push_back(text);
        }
        return out;
    }
    static uint32_t word(const char* name) { return symbol_resolve(symbol_make(name)); }
};

using Items = std::vector<std::string>;

TEST_F(ListWidgetsTest, ATextListShowsTheStringsOfItsDataAndItsSelection) {
    // Only string-family values are items: "three" is the second item though the third value.
    zol("f: make face! [type: 'text-list data: [\"one\" 2 %three <four>] selected: 2]");
    Hwnd h = widget("f", "ZolListBox", LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL);
    GcRoot f(value_of("f"));
    gui::set_list_items(h, f.get());
    EXPECT_EQ(items(h), (Items{"one", "three", "four"}));
    EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), 1);
    intptr_t extent = send_message(h, LB_GETHORIZONTALEXTENT, 0, 0);
    EXPECT_GT(extent, 20);
    // selected 0 or less chooses none; anything but an integer becomes -1 and leaves the selection alone.
    for (const char* sel : {"0", "-3"}) {
        zol(std::string("f/selected: ") + sel);
        send_message(h, LB_SETCURSEL, 0, 0);
        gui::set_list_items(h, f.get());
        EXPECT_EQ(send_message(h, LB_GETCURSEL, 0, 0), -1) << sel;
    }
    zol("f/selected: none");
    gui::set_list_items(h, f.get());
    EXPECT_EQ(zol("f/selected"), "-1");
    // A hash! or a map! gives its strings too; anything else no items.
    zol("f/data: make hash! [\"x\" 1 \"y\"]");
    gui::set_list_items(h, f.get());
    EXPECT_EQ(items(h), (Items{"x", "y"}));
    zol("f/data: 42");
    gui::set_list_items(h, f.get());
    EXPECT_EQ(items(h), Items{});
    // The item under a point: a text-list's, and none for a window of another face.
    zol("f/data: [\"a\" \"b\"] f/selected: 1");
    gui::set_list_items(h, f.get());
    Rect row;
    send_message(h, LB_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&row));
    Point p{row.left + 3, row.top + 3};
    client_to_screen(h, &p);
    EXPECT_EQ(gui::list_item_at(h, p), 1);
    EXPECT_EQ(gui::list_item_at(gui::window_of_face(context_global_value_cell(symbol_make("w"))), p), -1);
    EXPECT_EQ(zol("log"), "[]") << "filling a list sends no event";
}

TEST_F(ListWidgetsTest, ChangesOfDataAreMirroredItemByItem) {
    zol("f: make face! [type: 'text-list data: [\"apple\" 1 \"banana\"] selected: 1]");
    Hwnd h = widget("f", "ZolListBox", LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL);
    GcRoot f(value_of("f"));
    gui::set_list_items(h, f.get());
    intptr_t extent = send_message(h, LB_GETHORIZONTALEXTENT, 0, 0);
    GcRoot data(*gui::facet(f.get(), Facet::data));
    // Appended: a longer item widens the extent.
    zol("append f/data \"a much longer item than the others\"");
    gui::update_list(f.get(), data.get(), word("appended"), nullptr, 3, 1, false);
    EXPECT_EQ(items(h), (Items{"apple", "banana", "a much longer item than the others"}));
    EXPECT_GT(send_message(h, LB_GETHORIZONTALEXTENT, 0, 0), extent);
    extent = send_message(h, LB_GETHORIZONTALEXTENT, 0, 0);
    // Inserted after the integer: its list position counts the items before it, not the values.
    zol("insert at f/data 3 \"blackberry\"");
    gui::update_list(f.get(), data.get(), word("inserted"), nullptr, 2, 1, false);
    EXPECT_EQ(items(h), (Items{"apple", "blackberry", "banana", "a much longer item than the others"}));
    // Removed (told before the removal): the long item goes, the extent stays.
    gui::update_list(f.get(), data.get(), word("remove"), nullptr, 4, 1, false);
    zol("remove at f/data 5");
    EXPECT_EQ(items(h), (Items{"apple", "blackberry", "banana"}));
    EXPECT_EQ(send_message(h, LB_GETHORIZONTALEXTENT, 0, 0), extent);
    // One string changed in place: that item alone is replaced.
    zol("uppercase f/data/1");
    GcRoot first(*cell_series(data.get())->cells());
    gui::update_list(f.get(), first.get(), word("uppercase"), nullptr, 0, 1, false);
    EXPECT_EQ(items(h), (Items{"APPLE", "blackberry", "banana"}));
    zol("change f/data/4 \"B\"");
    GcRoot fourth(cell_series(data.get())->cells()[3]);
    gui::update_list(f.get(), fourth.get(), word("changed"), nullptr, 2, 1, false);
    EXPECT_EQ(items(h), (Items{"APPLE", "blackberry", "Banana"}));
    // An action that changes no items leaves them.
    gui::update_list(f.get(), data.get(), word("sort"), nullptr, 0, 4, false);
    EXPECT_EQ(items(h), (Items{"APPLE", "blackberry", "Banana"}));
    // Cleared from further on: item by item; cleared from the head: emptied at once.
    gui::update_list(f.get(), data.get(), word("clear"), nullptr, 3, 1, false);
    EXPECT_EQ(items(h), (Items{"APPLE", "blackberry"}));
    gui::update_list(f.get(), data.get(), word("clear"), nullptr, 0, 4, false);
    EXPECT_EQ(items(h), Items{});
}

// The item messages a list's control was sent, counted by a procedure put in front of its own.
WndProc g_list_proc = nullptr;
int g_item_messages = 0;
intptr_t counting_proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    switch (message) {
        case LB_ADDSTRING: case LB_INSERTSTRING: case LB_INSERTSTRINGS: case LB_DELETESTRING: case LB_DELETERANGE:
        case CB_ADDSTRING: case CB_INSERTSTRING: case CB_INSERTSTRINGS: case CB_DELETESTRING: case CB_DELETERANGE:
            g_item_messages++;
            break;
        default: break;
    }
    return call_window_proc(g_list_proc, h, message, wp, lp);
}

// A long run of items that leaves or comes with one change of data is one message to the control, not one
// for each item: the control moves the items after the run once (a text-list of 40,000 items losing half of
// them took seconds, moving the rest 20,000 times).
TEST_F(ListWidgetsTest, ARunOfItemsLeavesAndComesInOneMessage) {
    for (bool combo : {false, true}) {
        const char* type = combo ? "drop-list" : "text-list";
        zol(std::string("f: make face! [type: '") + type +
            " data: collect [repeat i 1000 [keep either i = 200 [i] [form i]]] selected: 600]");
        Hwnd h = combo ? widget("f", "ZolCombo", CBS_DROPDOWNLIST | CBS_HASSTRINGS)
                       : widget("f", "ZolListBox", LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL);
        GcRoot f(value_of("f"));
        if (combo) {
            gui::set_combo_items(h, f.get(), true);
        } else {
            gui::set_list_items(h, f.get());
        }
        GcRoot data(*gui::facet(f.get(), Facet::data));
        g_list_proc = set_window_proc(h, counting_proc);
        g_item_messages = 0;
        // Told before the removal: values 101 to 500 go (the number 200 among them is no item).
        gui::update_list(f.get(), data.get(), word("remove"), nullptr, 100, 400, combo);
        zol("remove/part at f/data 101 400");
        EXPECT_EQ(g_item_messages, 1) << type;
        Items left = items(h, combo);
        ASSERT_EQ(left.size(), 600u) << type;
        EXPECT_EQ(left[99], "100") << type;
        EXPECT_EQ(left[100], "501") << type;
        EXPECT_EQ(send_message(h, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0), 200) << type << ": the choice moves back";
        // Inserted: 300 strings after the first.
        g_item_messages = 0;
        zol("insert at f/data 2 collect [repeat i 300 [keep rejoin [\"new \" i]]]");
        gui::update_list(f.get(), data.get(), word("inserted"), nullptr, 1, 300, combo);
        EXPECT_EQ(g_item_messages, 1) << type;
        left = items(h, combo);
        ASSERT_EQ(left.size(), 900u) << type;
        EXPECT_EQ(left[0], "1") << type;
        EXPECT_EQ(left[1], "new 1") << type;
        EXPECT_EQ(left[300], "new 300") << type;
        EXPECT_EQ(left[301], "2") << type;
        EXPECT_EQ(send_message(h, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0), 500) << type;
        set_window_proc(h, g_list_proc);
        destroy_window(h);
    }
}

TEST_F(ListWidgetsTest, DropDownsShowTheirTextAndDropListsTheirSelection) {
    zol("d: make face! [type: 'drop-down data: [\"red\" 3 \"green\" \"blue\"] text: \"teal\" selected: 2]");
    Hwnd dd = widget("d", "ZolCombo", CBS_DROPDOWN | CBS_HASSTRINGS, 140, 24);
    GcRoot d(value_of("d"));
    gui::set_combo_items(dd, d.get(), false);
    EXPECT_EQ(items(dd, true), (Items{"red", "green", "blue"}));
    EXPECT_EQ(get_window_text(dd), "teal") << "its text, and not the selection";
    EXPECT_EQ(send_message(dd, CB_GETCURSEL, 0, 0), -1);
    zol("l: make face! [type: 'drop-list data: [\"red\" 3 \"green\" \"blue\"] text: \"teal\" selected: 2]");
    Hwnd dl = widget("l", "ZolCombo", CBS_DROPDOWNLIST | CBS_HASSTRINGS, 140, 24);
    GcRoot l(value_of("l"));
    gui::set_combo_items(dl, l.get(), true);
    EXPECT_EQ(send_message(dl, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(get_window_text(dl), "green");
    // The drop-down's text follows one of its items, or its field's text.
    gui::drop_down_text(dd, d.get(), 2);
    EXPECT_EQ(zol("d/text"), "\"blue\"");
    set_window_text(dd, "navy");
    gui::update_text(dd, d.get());
    EXPECT_EQ(zol("d/text"), "\"navy\"");
    gui::drop_down_text(dd, d.get(), 9);
    EXPECT_EQ(zol("d/text"), "\"navy\"") << "no such item: nothing changes";
    // A changed item of a combo box: its items follow as a list's do.
    GcRoot data(*gui::facet(l.get(), Facet::data));
    zol("append l/data \"black\"");
    gui::update_list(l.get(), data.get(), word("appended"), nullptr, 4, 1, true);
    EXPECT_EQ(items(dl, true), (Items{"red", "green", "blue", "black"}));
}

// A face's colour and its font's colour paint its list, its drop-list and the list that drops from it.
TEST_F(ListWidgetsTest, AListsFaceColoursItsWidget) {
    zol("f: make face! [type: 'text-list data: [\"one\"] color: 200.0.0 font: make object! [color: 0.0.200]] "
        "d: make face! [type: 'drop-list data: [\"one\" \"two\"] color: 0.150.0 selected: 1]");
    Hwnd list = widget("f", "ZolListBox", LBS_NOTIFY);
    Hwnd combo = widget("d", "ZolCombo", CBS_DROPDOWNLIST | CBS_HASSTRINGS, 140, 24);
    GcRoot f(value_of("f")), d(value_of("d"));
    gui::set_list_items(list, f.get());
    gui::set_combo_items(combo, d.get(), true);
    Pixels shot;
    update_window(list);
    ASSERT_TRUE(snapshot(list, &shot));
    EXPECT_EQ(shot.at(shot.width - 10, shot.height - 10), 0xFFC80000u) << "the face's colour behind the rows";
    uint32_t text_pixels = 0;
    for (uint32_t pixel : shot.argb) text_pixels += (pixel & 0xFF) > 120 && ((pixel >> 16) & 0xFF) < 120;
    EXPECT_GT(text_pixels, 0u) << "the font's colour in the item's text";
    update_window(combo);
    ASSERT_TRUE(snapshot(combo, &shot));
    EXPECT_EQ(shot.at(shot.width / 2, shot.height - 4), 0xFF009600u);
    send_message(combo, CB_SHOWDROPDOWN, 1, 0);
    Hwnd popup = top_level_windows().back();
    update_window(popup);
    ASSERT_TRUE(snapshot(popup, &shot));
    EXPECT_EQ(shot.at(shot.width - 5, shot.height - 5), 0xFF009600u) << "the dropped list asks through its combo box";
    send_message(combo, CB_SHOWDROPDOWN, 0, 0);
}

TEST_F(ListWidgetsTest, ACalendarsDateAndColour) {
    zol("c: make face! [type: 'calendar data: 14-Mar-2024]");
    Hwnd h = widget("c", "ZolCalendar", MCS_NOSELCHANGEONNAV, 220, 180);
    GcRoot c(value_of("c"));
    SystemTime got;
    auto shown = [&] {
        send_message(h, MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&got));
        return std::to_string(got.year) + "-" + std::to_string(got.month) + "-" + std::to_string(got.day);
    };
    gui::sync_calendar(h, gui::facet(c.get(), Facet::data));
    EXPECT_EQ(shown(), "2024-3-14");
    // Years outside the control's are brought within them; reading back stores what it shows.
    zol("c/data: 1-Jun-1500");
    gui::set_calendar_date(h, gui::facet(c.get(), Facet::data));
    EXPECT_EQ(shown(), "1601-6-1");
    gui::sync_calendar(h, &g_none_value);
    EXPECT_EQ(zol("c/data"), "1-Jun-1601");
    zol("c/data: 31-Dec-12000");
    gui::set_calendar_date(h, gui::facet(c.get(), Facet::data));
    EXPECT_EQ(shown(), "9999-12-31");
    // A tuple colours its background; none gives the button face's colour; anything else is ignored.
    zol("c/color: 10.20.30");
    gui::set_calendar_color(h, gui::facet(c.get(), Facet::color));
    EXPECT_EQ(send_message(h, MCM_GETCOLOR, MCSC_BACKGROUND, 0), 0x0A141E);
    gui::set_calendar_color(h, &g_none_value);
    EXPECT_EQ(send_message(h, MCM_GETCOLOR, MCSC_BACKGROUND, 0), intptr_t(get_sys_color(COLOR_BTNFACE)));
    Cell number;
    set_integer(&number, 7);
    gui::set_calendar_color(h, &number);
    EXPECT_EQ(send_message(h, MCM_GETCOLOR, MCSC_BACKGROUND, 0), intptr_t(get_sys_color(COLOR_BTNFACE)));
    // In a dark window the button face is the dark theme's.
    set_dark_theme(h, true);
    gui::set_calendar_color(h, &g_none_value);
    EXPECT_EQ(send_message(h, MCM_GETCOLOR, MCSC_BACKGROUND, 0), intptr_t(sys_color(h, COLOR_BTNFACE)));
    EXPECT_NE(sys_color(h, COLOR_BTNFACE), get_sys_color(COLOR_BTNFACE));
    set_dark_theme(h, false);
    // A day the user chooses is the face's data, and a change event.
    set_focus(h);
    InputScript s;
    s.key("left");
    play_input(s);
    Msg m;
    while (peek_message(&m, PM_REMOVE)) dispatch_message(m);
    EXPECT_EQ(zol("c/data"), "30-Dec-9999");
    EXPECT_EQ(zol("log"), "[[change 0]]");
}

// A button's images: one image! at its own size; a block of them, one per state, at the face's size (the
// first standing in for the states past the block's end); an image and a pair! at that pair. Without images
// the button shows its text again.
TEST_F(ListWidgetsTest, AButtonsImagesComeFromItsFace) {
    zol("red: make image! [2x2 255.0.0] blue: make image! [1x1 0.0.255] "
        "b: make face! [type: 'button text: \"OK\" size: 40x30 image: red]");
    Hwnd h = widget("b", "ZolButton", BS_PUSHBUTTON, 40, 30);
    GcRoot b(value_of("b"));
    struct Case {
        const char* image;
        size_t count;
        int32_t width, height;
        std::vector<uint32_t> colours;  // each image's top-left pixel, its alpha left out
    };
    const Case cases[] = {
        {"red", 1, 2, 2, {0xFF0000}},
        {"reduce [red blue]", 6, 40, 30, {0xFF0000, 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},
        {"reduce [blue 5x7]", 1, 5, 7, {0x0000FF}},
        {"reduce [5x7]", 0, 0, 0, {}},
        {"none", 0, 0, 0, {}},
        {"\"not an image\"", 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        zol(std::string("b/image: ") + c.image);
        gui::set_button_images(h, b.get());
        ButtonImages got;
        EXPECT_EQ(send_message(h, BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&got)), c.count > 0) << c.image;
        ASSERT_EQ(got.images.size(), c.count) << c.image;
        for (size_t i = 0; i < c.count; i++) {
            EXPECT_EQ(got.images[i].width, c.width) << c.image;
            EXPECT_EQ(got.images[i].height, c.height) << c.image;
            EXPECT_EQ(got.images[i].argb.at(0) & 0xFFFFFF, c.colours[i]) << c.image << " " << i;
        }
        EXPECT_EQ((get_style(h) & BS_BITMAP) != 0, c.count > 0) << c.image << ": the images in place of the text";
    }
}

TEST_F(ListWidgetsTest, ATabPanelsTabsPagesAndChoice) {
    zol("p1: make face! [type: 'panel] p2: make face! [type: 'panel] p3: make face! [type: 'panel] "
        "t: make face! [type: 'tab-panel data: [\"One\" \"Two\" 3 \"Three\"] selected: 7 pane: reduce [p1 p2 p3]] "
        "p1/parent: p2/parent: p3/parent: t");
    Hwnd h = widget("t", "ZolTabpanel", 0, 300, 200);
    Hwnd pages[3];
    const char* names[] = {"p1", "p2", "p3"};
    for (int i = 0; i < 3; i++) pages[i] = widget(names[i], "ZolPanel", 0, 50, 50);
    GcRoot t(value_of("t"));
    // Three strings, three tabs; 7 chosen is the last, as the user would choose it.
    gui::set_tabs(h, t.get());
    EXPECT_EQ(send_message(h, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(send_message(h, TCM_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(zol("t/selected"), "3");
    EXPECT_EQ(zol("log"), "[[select 1] [change 3]]");
    EXPECT_EQ(zol("reduce [p1/visible? p2/visible? p3/visible?]"), "[false false true]") << "the chosen page alone";
    // 0 becomes 1 (the tabs made again have their first chosen so far); none becomes 1 and chooses nothing.
    zol("clear log t/selected: 0");
    gui::set_tabs(h, t.get());
    EXPECT_EQ(zol("t/selected"), "1");
    EXPECT_EQ(send_message(h, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(zol("reduce [p1/visible? p2/visible? p3/visible? log]"), "[true false false [[select 1] [change 1]]]");
    EXPECT_FALSE(is_visible(pages[2]));
    zol("clear log t/selected: none");
    gui::set_tabs(h, t.get());
    EXPECT_EQ(zol("reduce [t/selected log]"), "[1 []]");
    // Chosen by the program: a select actor that stops it keeps the old tab.
    zol("answer: 'stop");
    gui::select_tab(h, 1);
    EXPECT_EQ(send_message(h, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(zol("reduce [t/selected log]"), "[1 [[select 1]]]");
    zol("answer: none clear log");
    gui::select_tab(h, 1);
    EXPECT_EQ(zol("reduce [t/selected p1/visible? p2/visible? log]"), "[2 false true [[select 1] [change 2]]]");
    EXPECT_TRUE(is_visible(pages[1]));
    EXPECT_FALSE(is_visible(pages[0]));
    EXPECT_EQ(gui::selected_page_window(h), pages[1]);
    // Hiding the tab panel hides its page; showing it shows the page again.
    show_window(h, SW_HIDE);
    gui::tab_panel_facet_changed(h, Facet::visible_q);
    EXPECT_FALSE(is_visible(pages[1]));
    show_window(h, SW_SHOW);
    gui::tab_panel_facet_changed(h, Facet::visible_q);
    EXPECT_TRUE(is_visible(pages[1]));
    // Changes of data: a tab removed, one inserted, one replaced; a string data makes them all again.
    GcRoot data(*gui::facet(t.get(), Facet::data));
    gui::update_tabs(t.get(), data.get(), word("remove"), nullptr, 0, 1);
    EXPECT_EQ(send_message(h, TCM_GETITEMCOUNT, 0, 0), 2);
    zol("insert t/data \"Zero\"");
    gui::update_tabs(t.get(), data.get(), word("inserted"), nullptr, 0, 1);
    std::string title;
    send_message(h, TCM_GETITEM, 0, reinterpret_cast<intptr_t>(&title));
    EXPECT_EQ(title, "Zero");
    zol("poke t/data 2 \"Uno\"");
    gui::update_tabs(t.get(), data.get(), word("poke"), nullptr, 1, 1);
    send_message(h, TCM_GETITEM, 1, reinterpret_cast<intptr_t>(&title));
    EXPECT_EQ(title, "Uno");
    EXPECT_EQ(send_message(h, TCM_GETITEMCOUNT, 0, 0), 3);
}

// At 100 % a page reaches three pixels left of the page area and one above, and is four wider and three
// taller: it covers the inside of the control's frame.
TEST_F(ListWidgetsTest, PagesFitTheTabPanelsPageArea) {
    ASSERT_EQ(gui::g_dpi_factor, 1.0);
    zol("p: make face! [type: 'panel size: 10x10] t: make face! [type: 'tab-panel data: [\"A\"] pane: reduce [p]] "
        "p/parent: t");
    Hwnd h = widget("t", "ZolTabpanel", 0, 300, 200);
    GcRoot p(value_of("p"));
    gui::fit_page(p.get(), h);
    Rect area{0, 0, 300, 200};
    send_message(h, TCM_ADJUSTRECT, 0, reinterpret_cast<intptr_t>(&area));
    char expected[64];
    std::snprintf(expected, sizeof expected, "[(%d, %d) %dx%d]", area.left - 3, area.top - 1, area.width() + 4,
                  area.height() + 3);
    EXPECT_EQ(zol("reduce [p/offset p/size]"), expected) << "a pair! size stays a pair!";
    EXPECT_EQ(area.left - 3, 1) << "inside the frame's one pixel";
    // A page of another face is left as it is.
    zol("q: make face! [type: 'panel offset: (5, 5)]");
    GcRoot q(value_of("q"));
    gui::fit_page(q.get(), h);
    EXPECT_EQ(zol("q/offset"), "(5, 5)");
}

}  // namespace
}  // namespace zol::test
