// Golden pictures of the list box, combo box, trackbar, progress bar, tab control and month calendar: each
// control in its states (normal, hovered, pressed, focused, disabled, with a choice made, with a long text),
// shot one by one and tiled into one sheet per control, at 96 and at 144 DPI and in the dark theme.
// ZOL_UPDATE_GOLDEN=1 writes the sheets anew (tests/gui/golden/controls/<control>[-dark]-<dpi>.png), to be
// looked at before they are kept.
#include <functional>
#include <string>
#include <vector>

#include "tests/gui/control_test.h"

namespace zol::window::test_controls {
namespace {

// Golden-picture tests for choice controls, built from lists of States. Each State has a factory
// that makes the control as a child of the fixture's parent at a scale, and an optional action run
// once the control is shown. shoot sets the DPI through ZOL_DPI and the theme, then makes the
// parent again. For each state it makes the control, drains messages, runs the action, snapshots
// the control into a Sheet, then undoes input and focus and destroys the control. shoot_all runs
// every list three times, so factories and actions must work from scratch each time; the
// dropped-list and every-control tests take their own shots outside shoot.
const char* const kFruit[] = {"Apple", "Banana", "Cherry", "Date", "Elderberry", "Fig", "Grape", "Kiwi",
                              "Lemon", "Mango", "Nectarine", "Orange", "Papaya"};
// Used by the long-text states of the list box, both combo kinds and the tab control.
const char kLong[] = "A rather long text that does not fit in the control at all";

// A state: how to make the control in it (at the given scale), and what to do once it is shown.
struct State {
    // Passed to SCOPED_TRACE, so a failed assertion names the state it happened in.
    const char* name;
    // Called once per state in each shoot call with scale dpi/96, so it must build a new control
    // each time and return a nonzero handle.
    std::function<Hwnd(ControlTest&, double)> make;
    // May be empty; shoot checks before calling it, after a drain so the control is already shown.
    std::function<void(Hwnd)> then;
};

class ChoicePicturesTest : public ControlTest {
protected:
    // Shoots every state, in a fresh control each, at a DPI (and in the dark theme), and compares the sheet.
    void shoot(const std::string& name, const std::vector<State>& states, uint32_t dpi, bool dark = false) {
        // Set before the parent is made again below, so that window and its children are created
        // at the new DPI.
        setenv("ZOL_DPI", std::to_string(dpi).c_str(), 1);
        set_dark_theme(0, dark);
        // 1.0 at 96 DPI and 1.5 at 144; the factories scale sizes with it and the sheet gap
        // becomes 8 or 12 pixels.
        double scale = dpi / 96.0;
        // The parent, made again at this DPI.
        destroy_window(parent);
        // The parent itself keeps an unscaled 700 by 500 size at every DPI.
        parent = create_window(0, "TestHearing", "", WS_VISIBLE, 100, 100, 700, 500, 0, 0, nullptr);
        Sheet sheet;
        for (const State& s : states) {
            SCOPED_TRACE(s.name);
            Hwnd h = s.make(*this, scale);
            ASSERT_NE(h, 0u);
            // The control is shown and its creation messages handled before the action touches it.
            drain();
            if (s.then) s.then(h);
            // Lets the pointer move, press or focus change reach the control before the shot.
            drain();
            Pixels shot;
            // Paints anything still pending so the snapshot holds the state's final look.
            update_window(h);
            ASSERT_TRUE(snapshot(h, &shot));
            // Shots are tiled in state order, so reordering a list changes the golden sheet.
            sheet.add(shot, int32_t(8 * scale));
            // Whatever the state left: the button up, the pointer away, the focus back to the parent.
            InputScript reset;
            // Sent even when the state pressed nothing, so a press from one state never carries
            // into the next.
            reset.up();
            // Screen origin lies outside the control, which sits at least 110 pixels in from it,
            // so no hover lingers.
            reset.move(0, 0);
            play_input(reset);
            drain();
            // Focus goes back before destroying, so the next control starts unfocused.
            set_focus(parent);
            destroy_window(h);
            drain();
        }
        // For example "list-box-144" or "trackbar-dark-96".
        expect_golden(sheet.pixels, name + (dark ? "-dark-" : "-") + std::to_string(dpi));
        // Leaves the theme light for the next shoot call or test.
        set_dark_theme(0, false);
    }
    // The sheets of a control: at 96 and 144 DPI, and dark at 96.
    void shoot_all(const std::string& name, const std::vector<State>& states) {
        // Three sheets per control: 96 and 144 light, then 96 dark; ZOL_DPI is left at 96
        // afterwards.
        shoot(name, states, 96);
        shoot(name, states, 144);
        shoot(name, states, 96, true);
    }

    // Points are logical: scaled as the control was.
    static int px(double v, double scale) { return int(v * scale + 0.5); }
    // Converts a client point of h to screen coordinates and moves the pointer there with no
    // button down.
    void hover(Hwnd h, int x, int y) {
        InputScript s;
        Point p = screen(h, x, y);
        s.move(p.x, p.y);
        play(s);
    }
    // Leaves the button held down; shoot's reset releases it after the shot.
    void press(Hwnd h, int x, int y) {
        InputScript s;
        Point p = screen(h, x, y);
        s.move(p.x, p.y);
        s.down();
        play(s);
    }
};

// Sizes are logical and rounded: 120 by 110 becomes 180 by 165 at a scale of 1.5. An empty items
// list gives an empty list box.
Hwnd list_of(ControlTest& t, double k, std::initializer_list<const char*> items, int w = 120, int h = 110) {
    Hwnd list = create_window(WS_EX_CLIENTEDGE, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL,
                              10, 10, int(w * k + 0.5), int(h * k + 0.5), t.parent_window(), 7, nullptr);
    for (const char* item : items) {
        std::string_view text = item;
        // The message gets the address of a std::string_view that lives only for this call.
        send_message(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&text));
    }
    return list;
}

TEST_F(ChoicePicturesTest, ListBoxes) {
    auto five = [](ControlTest& t, double k) { return list_of(t, k, {"Apple", "Banana", "Cherry", "Date", "Elderberry"}); };
    // hover aims at the middle of the third row (2.5 item heights) and press at the middle of the
    // second (1.5): with 16-pixel items, y is 40 and 24.
    std::vector<State> states = {
        {"normal", five, nullptr},
        {"hover", five, [&](Hwnd h) { hover(h, 30, int(send_message(h, LB_GETITEMHEIGHT, 0, 0) * 2.5)); }},
        {"pressed", five, [&](Hwnd h) { press(h, 30, int(send_message(h, LB_GETITEMHEIGHT, 0, 0) * 1.5)); }},
        {"focused", five,
         [&](Hwnd h) {
             // Cherry is chosen before the focus arrives, so the focus is drawn on a selected row.
             send_message(h, LB_SETCURSEL, 2, 0);
             set_focus(h);
         }},
        {"selected", five, [&](Hwnd h) { send_message(h, LB_SETCURSEL, 3, 0); }},
        {"disabled", five,
         [&](Hwnd h) {
             // Banana is chosen first so the sheet shows a selection in its disabled look.
             send_message(h, LB_SETCURSEL, 1, 0);
             enable_window(h, false);
         }},
        {"long text",
         [](ControlTest& t, double k) {
             Hwnd h = list_of(t, k, {"Short", kLong, "Another"});
             // 360 logical pixels, 540 at 144 DPI, truncated rather than rounded; wider than the
             // list so the long row can be scrolled sideways.
             send_message(h, LB_SETHORIZONTALEXTENT, uintptr_t(360 * k), 0);
             return h;
         },
         nullptr},
        {"many items",
         [](ControlTest& t, double k) {
             // Starts empty, then takes all thirteen fruits.
             Hwnd h = list_of(t, k, {});
             for (const char* f : kFruit) {
                 std::string_view text = f;
                 send_message(h, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&text));
             }
             // Index 8 is Lemon.
             send_message(h, LB_SETCURSEL, 8, 0);
             return h;
         },
         nullptr},
    };
    shoot_all("list-box", states);
}

// 140 by 24 logical pixels with four fruits; long_item, when given, becomes index 4.
Hwnd combo_of(ControlTest& t, double k, uint32_t kind, int selected, const char* long_item = nullptr) {
    Hwnd combo = create_window(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | kind | CBS_HASSTRINGS, 10, 10, int(140 * k + 0.5),
                               int(24 * k + 0.5), t.parent_window(), 7, nullptr);
    for (const char* item : {"Apple", "Banana", "Cherry", "Date"}) {
        std::string_view text = item;
        send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&text));
    }
    if (long_item) {
        std::string_view text = long_item;
        send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&text));
    }
    // -1 becomes the all-ones value, used by the nothing-chosen state; index 4 is only passed
    // together with a long_item.
    send_message(combo, CB_SETCURSEL, uintptr_t(selected), 0);
    return combo;
}

TEST_F(ChoicePicturesTest, DropLists) {
    auto plain = [](ControlTest& t, double k) { return combo_of(t, k, CBS_DROPDOWNLIST, 1); };
    // The hover point (20, 10) is in client pixels, not scaled, and lies inside the field at both
    // DPIs.
    std::vector<State> states = {
        {"normal", plain, nullptr},
        {"hover", plain, [&](Hwnd h) { hover(h, 20, 10); }},
        {"focused", plain, [&](Hwnd h) { set_focus(h); }},
        {"disabled", plain, [&](Hwnd h) { enable_window(h, false); }},
        {"nothing chosen", [](ControlTest& t, double k) { return combo_of(t, k, CBS_DROPDOWNLIST, -1); }, nullptr},
        {"long text", [](ControlTest& t, double k) { return combo_of(t, k, CBS_DROPDOWNLIST, 4, kLong); }, nullptr},
    };
    shoot_all("drop-list", states);
}

// A drop-down: its field (an edit control) and the arrow beside it.
TEST_F(ChoicePicturesTest, DropDowns) {
    auto plain = [](ControlTest& t, double k) { return combo_of(t, k, CBS_DROPDOWN | CBS_AUTOHSCROLL, 1); };
    // The own-text state writes a word that is not among the items.
    std::vector<State> states = {
        {"normal", plain, nullptr},
        {"hover on the arrow", plain,
         [&](Hwnd h) {
             Rect r;
             get_client_rect(h, &r);
             // Six pixels in from the right edge at half height: (134, 12) for a 140 by 24 client
             // area.
             hover(h, r.right - 6, r.height() / 2);
         }},
        {"focused", plain, [&](Hwnd h) { set_focus(h); }},
        {"disabled", plain, [&](Hwnd h) { enable_window(h, false); }},
        {"a text of its own", plain, [&](Hwnd h) { set_window_text(h, "Blackcurrant"); }},
        {"long text", [](ControlTest& t, double k) { return combo_of(t, k, CBS_DROPDOWN | CBS_AUTOHSCROLL, 4, kLong); }, nullptr},
    };
    shoot_all("drop-down", states);
}

// The dropped list: a popup of its own under the combo box, the row under the pointer highlighted.
TEST_F(ChoicePicturesTest, DroppedLists) {
    // Light theme only; each DPI gives one sheet of the combo box and its popup.
    for (uint32_t dpi : {96u, 144u}) {
        setenv("ZOL_DPI", std::to_string(dpi).c_str(), 1);
        double k = dpi / 96.0;
        // Cherry, index 2, is the choice.
        Hwnd combo = combo_of(*this, k, CBS_DROPDOWNLIST, 2);
        drain();
        // The click opens the list; the assertion below checks it is open before the list is
        // measured.
        click(combo, 10, 10);
        Rect dropped;
        // The rect is in screen coordinates, as its use below shows.
        send_message(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<intptr_t>(&dropped));
        ASSERT_EQ(send_message(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
        // Over the fourth row (Date), the third (Cherry) being the choice.
        int32_t row = int32_t(send_message(combo, CB_GETITEMHEIGHT, 0, 0));
        // dropped.top less the combo's screen top gives the list's top in combo-client y; one
        // pixel of edge plus 3.5 rows reaches the middle of the fourth row, e.g. 1 + 63 with
        // 18-pixel rows.
        hover(combo, 20, dropped.top - screen(combo, 0, 0).y + 1 + row * 7 / 2);
        // The popup is taken to be the newest top-level window.
        Hwnd popup = top_level_windows().back();
        Sheet sheet;
        Pixels shot;
        update_window(combo);
        update_window(popup);
        ASSERT_TRUE(snapshot(combo, &shot));
        // The combo box goes first with no gap, then the popup 8 or 12 pixels on.
        sheet.add(shot, 0);
        ASSERT_TRUE(snapshot(popup, &shot));
        sheet.add(shot, int32_t(8 * k));
        expect_golden(sheet.pixels, "dropped-list-" + std::to_string(dpi));
        // Destroyed and drained so the next DPI starts with no combo box or popup left.
        destroy_window(combo);
        drain();
    }
}

// 150 by 30 across or 30 by 110 upright, range 0 to 100, with the thumb at pos.
Hwnd trackbar_of(ControlTest& t, double k, bool vertical, int pos) {
    int w = vertical ? 30 : 150, h = vertical ? 110 : 30;
    Hwnd bar = create_window(0, "msctls_trackbar32", "", WS_CHILD | WS_VISIBLE | (vertical ? TBS_VERT | TBS_DOWNISLEFT : 0), 10,
                             10, int(w * k + 0.5), int(h * k + 0.5), t.parent_window(), 7, nullptr);
    send_message(bar, TBM_SETRANGE, 0, make_lparam(0, 100));
    send_message(bar, TBM_SETPOS, 1, pos);
    return bar;
}

TEST_F(ChoicePicturesTest, Trackbars) {
    auto across = [](ControlTest& t, double k) { return trackbar_of(t, k, false, 30); };
    // Despite its name, returns the whole client rect.
    auto thumb_x = [](Hwnd h) {
        Rect r;
        get_client_rect(h, &r);
        return r;
    };
    // The hover and press point takes the thumb's travel to be the width less one height, starting
    // half a height in; at position 30 in a 150 by 30 client area that is x = 0.3 × 120 + 15 = 51,
    // y = 15.
    std::vector<State> states = {
        {"normal", across, nullptr},
        {"hover", across,
         [&](Hwnd h) {
             Rect r = thumb_x(h);
             hover(h, int(0.3 * (r.width() - r.height())) + r.height() / 2, r.height() / 2);
         }},
        {"pressed", across,
         [&](Hwnd h) {
             Rect r = thumb_x(h);
             press(h, int(0.3 * (r.width() - r.height())) + r.height() / 2, r.height() / 2);
         }},
        {"focused", across, [&](Hwnd h) { set_focus(h); }},
        {"disabled", across, [&](Hwnd h) { enable_window(h, false); }},
        {"at the ends", [](ControlTest& t, double k) { return trackbar_of(t, k, false, 100); }, nullptr},
        {"vertical", [](ControlTest& t, double k) { return trackbar_of(t, k, true, 25); }, nullptr},
    };
    shoot_all("trackbar", states);
}

// 150 by 20 across or 20 by 100 upright; only the position is set, no range.
Hwnd progress_of(ControlTest& t, double k, bool vertical, int pos) {
    int w = vertical ? 20 : 150, h = vertical ? 100 : 20;
    Hwnd bar = create_window(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE | (vertical ? PBS_VERTICAL : 0), 10, 10,
                             int(w * k + 0.5), int(h * k + 0.5), t.parent_window(), 7, nullptr);
    send_message(bar, PBM_SETPOS, uintptr_t(pos), 0);
    return bar;
}

TEST_F(ChoicePicturesTest, ProgressBars) {
    // The disabled bar is made half full so its fill shows in the disabled look.
    std::vector<State> states = {
        {"empty", [](ControlTest& t, double k) { return progress_of(t, k, false, 0); }, nullptr},
        {"a third", [](ControlTest& t, double k) { return progress_of(t, k, false, 33); }, nullptr},
        {"full", [](ControlTest& t, double k) { return progress_of(t, k, false, 100); }, nullptr},
        {"disabled", [](ControlTest& t, double k) { return progress_of(t, k, false, 50); },
         [](Hwnd h) { enable_window(h, false); }},
        {"vertical", [](ControlTest& t, double k) { return progress_of(t, k, true, 70); }, nullptr},
    };
    shoot_all("progress", states);
}

// Titles are inserted in order at indexes 0, 1, 2 and so on, each as the address of a
// std::string_view.
Hwnd tabs_of(ControlTest& t, double k, std::initializer_list<const char*> titles, int w = 220) {
    Hwnd tabs = create_window(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE, 10, 10, int(w * k + 0.5), int(90 * k + 0.5),
                              t.parent_window(), 7, nullptr);
    int i = 0;
    for (const char* title : titles) {
        std::string_view text = title;
        send_message(tabs, TCM_INSERTITEM, uintptr_t(i++), reinterpret_cast<intptr_t>(&text));
    }
    return tabs;
}

// The too-many state squeezes five tabs into 200 logical pixels.
TEST_F(ChoicePicturesTest, TabControls) {
    auto three = [](ControlTest& t, double k) { return tabs_of(t, k, {"&General", "View", "Advanced"}); };
    std::vector<State> states = {
        {"normal", three, nullptr},
        {"hover", three,
         [&](Hwnd h) {
             Rect r;
             // The rect of tab 1, View; the pointer goes 5 pixels in from its top-left corner.
             send_message(h, TCM_GETITEMRECT, 1, reinterpret_cast<intptr_t>(&r));
             hover(h, r.left + 5, r.top + 5);
         }},
        {"focused", three,
         [&](Hwnd h) {
             // View is chosen before the focus is given.
             send_message(h, TCM_SETCURSEL, 1, 0);
             set_focus(h);
         }},
        {"disabled", three, [&](Hwnd h) { enable_window(h, false); }},
        {"long text", [](ControlTest& t, double k) { return tabs_of(t, k, {"One", kLong}); }, nullptr},
        {"too many", [](ControlTest& t, double k) { return tabs_of(t, k, {"First", "Second", "Third", "Fourth", "Fifth"}, 200); },
         nullptr},
    };
    shoot_all("tab-control", states);
}

// Today is set explicitly, and the choice is day 21 of the given month, so the narrow state
// chooses in month 9 while the others share today's month.
Hwnd calendar_of(ControlTest& t, double k, uint32_t style = MCS_SHORTDAYSOFWEEK, int w = 200, int month = 3) {
    Hwnd cal = create_window(0, "SysMonthCal32", "", WS_CHILD | WS_VISIBLE | style, 10, 10, int(w * k + 0.5),
                             int(170 * k + 0.5), t.parent_window(), 7, nullptr);
    SystemTime today{2024, 3, 0, 14}, chosen{2024, uint16_t(month), 0, 21};
    send_message(cal, MCM_SETTODAY, 0, reinterpret_cast<intptr_t>(&today));
    send_message(cal, MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&chosen));
    return cal;
}

// Style 0 in the long-day-names and narrow states drops MCS_SHORTDAYSOFWEEK.
TEST_F(ChoicePicturesTest, MonthCalendars) {
    int32_t large = 0;  // the large font of the latest shot, released once its control is gone
    auto plain = [](ControlTest& t, double k) { return calendar_of(t, k); };
    std::vector<State> states = {
        {"normal", plain, nullptr},
        {"hover", plain, [&](Hwnd h) {
             Rect r;
             get_client_rect(h, &r);
             hover(h, r.width() / 2, r.height() * 3 / 4);
         }},
        {"focused", plain, [&](Hwnd h) { set_focus(h); }},
        {"disabled", plain, [&](Hwnd h) { enable_window(h, false); }},
        {"coloured", plain, [&](Hwnd h) { send_message(h, MCM_SETCOLOR, MCSC_BACKGROUND, 0xF0F0F0); }},
        {"long day names", [](ControlTest& t, double k) { return calendar_of(t, k, 0); }, nullptr},
        // A font too large for the control: whole numbers in cells of their size, cut at the control's edge,
        // the names shortened to fit, the title between its arrows.
        {"large font", plain,
         [&](Hwnd h) {
             graphics::FontSpec spec{"DejaVu Sans"};
             // 24 logical pixels at the window's DPI: 24 at 96 and 36 at 144.
             spec.pixels = 24 * dpi_for_window(h) / 96.0;
             // The action runs once per shoot call, three times in all, so the previous font is
             // released before a new one is made.
             if (large) graphics::fonts::release(large);
             // The negated rounded size, -24 or -36, is passed.
             large = graphics::fonts::make(spec, -int32_t(spec.pixels + 0.5));
             send_message(h, WM_SETFONT, uintptr_t(large), 1);
         }},
        // A narrow one: the long month's title cut before the arrows, the names to one letter.
        {"narrow", [](ControlTest& t, double k) { return calendar_of(t, k, 0, 140, 9); }, nullptr},
    };
    shoot_all("month-calendar", states);
    // Releases the font made by the last of the three runs.
    graphics::fonts::release(large);
}

// One window holding every control, each in a state it is often seen in: the focus in the field, a list
// scrolled with a choice, a checked box and radio button, a slider moved, a bar part full, a tab chosen, a day
// chosen. Its light sheet is the picture of the controls in docs/controls.png.
Pixels every_control(uint32_t dpi, bool dark) {
    // Set before any window below is made, so all are created at this DPI.
    setenv("ZOL_DPI", std::to_string(dpi).c_str(), 1);
    // Logical to pixels, rounded: d(640) is 960 at 144 DPI.
    auto d = [dpi](int v) { return int(v * dpi / 96.0 + 0.5); };
    // A free function has no fixture, so it drains the queue itself.
    auto drain = [] {
        Msg m;
        while (peek_message(&m, PM_REMOVE)) {
            translate_message(m);
            dispatch_message(m);
        }
    };
    set_dark_theme(0, dark);
    Hwnd window = create_window(0, "TestHearing", "", WS_VISIBLE, 100, 100, d(640), d(352), 0, 0, nullptr);
    // The dark theme is set globally and on the window as well.
    if (dark) set_dark_theme(window, true);
    // Every child goes at scaled coordinates in window, all with id 7.
    auto make = [&](const char* cls, uint32_t style, int x, int y, int w, int h, const char* text = "",
                    uint32_t ex = 0) {
        return create_window(ex, cls, text, WS_CHILD | WS_VISIBLE | style, d(x), d(y), d(w), d(h), window, 7,
                             nullptr);
    };
    auto add = [](Hwnd h, uint32_t message, const char* item) {
        std::string_view text = item;
        send_message(h, message, 0, reinterpret_cast<intptr_t>(&text));
    };
    // The buttons.
    make("BUTTON", BS_GROUPBOX, 12, 6, 196, 150, "Buttons");
    make("BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, 24, 28, 80, 26, "&OK");
    make("BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 114, 28, 80, 26, "Cancel");
    Hwnd check = make("BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 24, 64, 170, 20, "&Check box");
    send_message(check, BM_SETCHECK, BST_CHECKED, 0);
    // WS_GROUP starts the group the two radio buttons share; the first is checked.
    Hwnd radio = make("BUTTON", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 24, 88, 170, 20, "Radio &one");
    send_message(radio, BM_SETCHECK, BST_CHECKED, 0);
    make("BUTTON", BS_AUTORADIOBUTTON, 24, 112, 170, 20, "Radio two");
    // The texts.
    make("STATIC", 0, 12, 164, 196, 18, "A &label over a field:");
    Hwnd field = make("EDIT", ES_AUTOHSCROLL | WS_TABSTOP, 12, 184, 196, 24, "Some text", WS_EX_CLIENTEDGE);
    make("EDIT", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, 12, 216, 196, 84,
         "An area wraps its lines and scrolls them: one, two, three, four, five, six, seven, eight, nine, ten, "
         "eleven, twelve, thirteen, fourteen, fifteen, sixteen, seventeen.",
         WS_EX_CLIENTEDGE);
    Hwnd bar = make("SCROLLBAR", SBS_HORZ, 12, 310, 196, 17);
    ScrollInfo range{SIF_ALL, 0, 99, 20, 30, 0};
    set_scroll_info(bar, SB_CTL, range, true);
    // The lists.
    Hwnd list = make("ListBox", LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 220, 12, 190, 112, "", WS_EX_CLIENTEDGE);
    for (const char* f : kFruit) add(list, LB_ADDSTRING, f);
    send_message(list, LB_SETCURSEL, 2, 0);
    Hwnd down = make("ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS | WS_TABSTOP, 220, 134, 190, 24);
    Hwnd pick = make("ComboBox", CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_TABSTOP, 220, 166, 190, 24);
    // Both combo boxes get the same thirteen items; down shows Banana and pick shows Elderberry.
    for (Hwnd combo : {down, pick}) {
        for (const char* f : kFruit) add(combo, CB_ADDSTRING, f);
    }
    send_message(down, CB_SETCURSEL, 1, 0);
    send_message(pick, CB_SETCURSEL, 4, 0);
    // The ranges.
    Hwnd slider = make("msctls_trackbar32", WS_TABSTOP, 220, 198, 190, 30);
    send_message(slider, TBM_SETRANGE, 1, make_lparam(0, 100));
    send_message(slider, TBM_SETPOS, 1, 40);
    Hwnd progress = make("msctls_progress32", 0, 220, 236, 190, 16);
    // Unlike progress_of, the range is set here, so 60 fills 60 of 100.
    send_message(progress, PBM_SETRANGE, 0, make_lparam(0, 100));
    send_message(progress, PBM_SETPOS, 60, 0);
    // The tab control and the calendar.
    Hwnd tabs = make("SysTabControl32", WS_TABSTOP, 220, 262, 190, 66);
    int i = 0;
    for (const char* title : {"&General", "View", "Advanced"}) {
        std::string_view text = title;
        send_message(tabs, TCM_INSERTITEM, uintptr_t(i++), reinterpret_cast<intptr_t>(&text));
    }
    // View is the chosen tab.
    send_message(tabs, TCM_SETCURSEL, 1, 0);
    Hwnd calendar = make("SysMonthCal32", MCS_SHORTDAYSOFWEEK | WS_TABSTOP, 422, 12, 206, 176);
    SystemTime today{2024, 3, 0, 14}, chosen{2024, 3, 0, 21};
    send_message(calendar, MCM_SETTODAY, 0, reinterpret_cast<intptr_t>(&today));
    send_message(calendar, MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&chosen));
    Hwnd disabled = make("BUTTON", BS_PUSHBUTTON, 422, 200, 206, 26, "A disabled button");
    enable_window(disabled, false);
    make("STATIC", SS_LEFT, 422, 236, 206, 60,
         "A label wraps its words within its width, and a long one is cut where it ends.");
    // Given after every control exists, so the focus ends up in the field.
    set_focus(field);
    drain();
    update_window(window);
    Pixels shot;
    // EXPECT rather than ASSERT: gtest's ASSERT macros cannot return from a function that returns
    // a value.
    EXPECT_TRUE(snapshot(window, &shot));
    destroy_window(window);
    // Restored before returning, so the next call or test starts light.
    set_dark_theme(0, false);
    drain();
    return shot;
}

TEST_F(ChoicePicturesTest, EveryControlInOneWindow) {
    Pixels light = every_control(96, false);
    // The 96 DPI light picture must be exactly the window's 640-pixel width, so a size mismatch
    // fails before any pixel comparison.
    ASSERT_EQ(light.width, 640);
    expect_golden(light, "every-control-96");
    expect_golden(every_control(144, false), "every-control-144");
    expect_golden(every_control(96, true), "every-control-dark-96");
}

}  // namespace
}  // namespace zol::window::test_controls
