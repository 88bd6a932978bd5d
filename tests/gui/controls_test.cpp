// The window layer's controls through their messages, as the GUI uses them: tables of messages sent to each
// control with the answer and the notifications its parent gets; input played through the headless
// presenter's scripts (keys and the pointer) and what it did; and golden pictures of each control in its
// states, at 96 and 144 DPI and in the dark theme, compared with PNG files kept in golden/controls/ (each
// channel within 2 and at most 0.1 % of the pixels beyond). A manual run with ZOL_UPDATE_GOLDEN=1 writes the
// pictures anew instead of comparing; look at each before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/window/window.h"
#include "tests/gui/harness.h"

namespace zol::window {
namespace {

// --- the parent: what it was told

struct Told {
    std::string what;  // "command <code> <id>" or "vscroll <request> <pos>" ...
};
std::vector<std::string> g_told;
ControlColors g_colors;  // when its text is not 0: the parent's answer to WM_CTLCOLOR*

intptr_t parent_proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    switch (message) {
        case WM_COMMAND:
            g_told.push_back("command " + std::to_string((wp >> 16) & 0xFFFF) + " " + std::to_string(wp & 0xFFFF));
            return 0;
        case WM_HSCROLL:
        case WM_VSCROLL:
            g_told.push_back(std::string(message == WM_HSCROLL ? "hscroll " : "vscroll ") + std::to_string(wp & 0xFFFF) +
                             " " + std::to_string(int16_t(wp >> 16)));
            return 0;
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            if (g_colors.text) {
                *reinterpret_cast<ControlColors*>(wp) = g_colors;
                return 1;
            }
            return 0;
        default: return def_window_proc(h, message, wp, lp);
    }
}

class ControlsTest : public test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        static bool registered = false;
        if (!registered) {
            WindowClass c;
            c.name = "TestParent";
            c.proc = parent_proc;
            c.background = 0xFF000000 | get_sys_color(COLOR_BTNFACE);
            register_class(c);
            registered = true;
        }
        g_told.clear();
        g_colors = ControlColors{};
        parent = create_window(0, "TestParent", "", WS_VISIBLE, 0, 0, 400, 300, 0, 0, nullptr);
    }
    void TearDown() override {
        unsetenv("ZOL_DPI");
        set_dark_theme(0, false);
        GuiTest::TearDown();
    }
public:
    Hwnd control(const char* cls, const char* text, uint32_t style, int x = 10, int y = 10, int w = 120, int h = 24,
                 uintptr_t id = 7) {
        return create_window(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, id, nullptr);
    }
    Hwnd parent_window() const { return parent; }

protected:
    // Takes every message until nothing more can arrive, translating and dispatching each. Input that a script
    // plays at one time is routed at once (to the focus, to the capture), so scripts leave time between
    // actions whose routing depends on what the one before does.
    void drain() {
        Msg m;
        while (get_message(&m) > 0) {
            translate_message(m);
            dispatch_message(m);
        }
    }
    std::vector<std::string> told() {
        std::vector<std::string> t = g_told;
        g_told.clear();
        return t;
    }
    void play(const std::function<void(InputScript&)>& fill) {
        InputScript s;
        fill(s);
        play_input(s);
        drain();
    }
    // A control's centre on the screen.
    Point centre(Hwnd h) {
        Rect r;
        get_window_rect(h, &r);
        return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    Hwnd parent = 0;
};

using Strings = std::vector<std::string>;

// --- golden pictures

bool updating() { return std::getenv("ZOL_UPDATE_GOLDEN") && std::string(std::getenv("ZOL_UPDATE_GOLDEN")) == "1"; }

bool write_png(const std::string& path, const Pixels& p) {
    platform::EncodedImage png;
    if (!platform::image_encode(platform::ImageFormat::png, p.argb.data(), uint32_t(p.width), uint32_t(p.height), &png)) {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data), std::streamsize(png.size));
    platform::image_free(&png);
    return bool(out);
}

bool read_png(const std::string& path, Pixels* p) {
    std::string bytes = test::read_whole(path);
    uint32_t w = 0, h = 0;
    platform::ImageReader* r = platform::image_open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h);
    if (!r) return false;
    p->width = int32_t(w);
    p->height = int32_t(h);
    p->argb.assign(size_t(w) * h, 0);
    bool ok = platform::image_read(r, p->argb.data());
    platform::image_close(r);
    return ok;
}

// Pixels with a channel more than 2 away from the other picture's; -1 when the sizes differ.
int64_t differing(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int64_t n = 0;
    for (size_t i = 0; i < a.argb.size(); i++) {
        for (int shift = 0; shift < 32; shift += 8) {
            int d = int((a.argb[i] >> shift) & 0xFF) - int((b.argb[i] >> shift) & 0xFF);
            if (d > 2 || d < -2) {
                n++;
                break;
            }
        }
    }
    return n;
}

void expect_golden(const std::string& name, const Pixels& got) {
    std::string path = std::string(ZOL_TEST_DIR) + "/golden/controls/" + name + ".png";
    if (updating()) {
        ASSERT_TRUE(write_png(path, got)) << path;
        return;
    }
    Pixels golden;
    ASSERT_TRUE(read_png(path, &golden)) << "no golden picture " << path;
    int64_t beyond = differing(got, golden);
    ASSERT_GE(beyond, 0) << name << ": " << got.width << "x" << got.height << " against " << golden.width << "x"
                         << golden.height;
    if (beyond > int64_t(got.argb.size()) / 1000) {
        write_png(path + ".failed.png", got);
        ADD_FAILURE() << name << ": " << beyond << " pixels differ (this run's picture is beside it, .failed.png)";
    }
}

// A picture made of cells, each a control's snapshot, laid out in rows on the panel's colour.
struct Sheet {
    int32_t cell_w, cell_h, gap, columns;
    Pixels pixels;
    uint32_t background;
    Sheet(int32_t w, int32_t h, int32_t gap, int32_t columns, int32_t rows, uint32_t background)
        : cell_w(w), cell_h(h), gap(gap), columns(columns), background(background) {
        pixels.width = columns * (w + gap) + gap;
        pixels.height = rows * (h + gap) + gap;
        pixels.argb.assign(size_t(pixels.width) * size_t(pixels.height), background);
    }
    void put(int32_t column, int32_t row, const Pixels& p) {
        int32_t x0 = gap + column * (cell_w + gap), y0 = gap + row * (cell_h + gap);
        for (int32_t y = 0; y < std::min(p.height, cell_h); y++) {
            for (int32_t x = 0; x < std::min(p.width, cell_w); x++) {
                pixels.argb[size_t(y0 + y) * size_t(pixels.width) + size_t(x0 + x)] = p.at(x, y);
            }
        }
    }
};

Pixels shot(Hwnd h) {
    Pixels p;
    update_window(h);
    snapshot(h, &p);
    return p;
}

// Logical sizes in pixels at a DPI.
int32_t px(double logical, uint32_t dpi) { return int32_t(logical * dpi / 96.0 + 0.5); }

void use_dpi(uint32_t dpi) { setenv("ZOL_DPI", std::to_string(dpi).c_str(), 1); }

// --- buttons

struct ButtonRow {
    const char* name;
    uint32_t style;
    const char* text;
};
const ButtonRow kButtonRows[] = {
    {"push", BS_PUSHBUTTON, "&Push"},
    {"default", BS_DEFPUSHBUTTON, "&Default"},
    {"check", BS_AUTOCHECKBOX, "&Check"},
    {"three-state", BS_AUTO3STATE, "&Three states"},
    {"radio", BS_AUTORADIOBUTTON, "&Radio"},
    {"toggle", BS_AUTOCHECKBOX | BS_PUSHLIKE, "&Toggle"},
    {"group", BS_GROUPBOX, "&Group"},
};
enum Look { normal, hover, pressed, focused, disabled, checked, long_text, looks };

Pixels button_sheet(ControlsTest& t, uint32_t dpi) {
    int32_t w = px(120, dpi), h = px(28, dpi);
    const int32_t rows = int32_t(std::size(kButtonRows));
    Sheet sheet(w, h, px(4, dpi), looks, rows, 0xFF000000 | sys_color(t.parent_window(), COLOR_BTNFACE));
    for (int32_t r = 0; r < rows; r++) {
        const ButtonRow& row = kButtonRows[r];
        for (int32_t look = 0; look < looks; look++) {
            bool group = (row.style & BS_TYPEMASK) == BS_GROUPBOX;
            int32_t height = group ? h : h;
            Hwnd b = t.control("BUTTON", look == long_text ? "A label much too long for its button" : row.text,
                               row.style | WS_TABSTOP, 0, 0, w, height);
            switch (look) {
                case hover: send_message(b, WM_MOUSEMOVE, 0, make_lparam(w / 2, h / 2)); break;
                case pressed: send_message(b, BM_SETSTATE, 1, 0); break;
                case focused: set_focus(b); break;
                case disabled:
                    send_message(b, BM_SETCHECK, BST_CHECKED, 0);
                    enable_window(b, false);
                    break;
                case checked:
                    send_message(b, BM_SETCHECK, (row.style & BS_TYPEMASK) == BS_AUTO3STATE ? BST_INDETERMINATE : BST_CHECKED, 0);
                    break;
                default: break;
            }
            sheet.put(look, r, shot(b));
            destroy_window(b);
        }
    }
    return sheet.pixels;
}

TEST_F(ControlsTest, ButtonsInTheirStatesMatchTheirGoldenPictures) {
    expect_golden("buttons-96", button_sheet(*this, 96));
    use_dpi(144);
    expect_golden("buttons-144", button_sheet(*this, 144));
    unsetenv("ZOL_DPI");
    set_dark_theme(0, true);
    expect_golden("buttons-dark-96", button_sheet(*this, 96));
}

// --- fields and areas

struct EditRow {
    const char* name;
    uint32_t style;
    const char* text;
};
const EditRow kFieldRows[] = {
    {"field", ES_AUTOHSCROLL, "Hello, world"},
    {"password", ES_AUTOHSCROLL | ES_PASSWORD, "secret"},
    {"hint", ES_AUTOHSCROLL, ""},
    {"right", ES_AUTOHSCROLL | ES_RIGHT, "42"},
    {"read-only", ES_AUTOHSCROLL | ES_READONLY, "Read only"},
};
const char kLong[] = "A line of text much longer than the field that shows it";
enum EditLook { e_normal, e_hover, e_focused, e_selected, e_disabled, e_long, edit_looks };

// A field or an area with its text in a look; the caret shown is the layer's (the clock stands still).
void edit_look(Hwnd e, int look, int32_t w, int32_t h) {
    std::string_view cue = "Search";
    send_message(e, EM_SETCUEBANNER, 0, reinterpret_cast<intptr_t>(&cue));
    switch (look) {
        case e_hover: send_message(e, WM_MOUSEMOVE, 0, make_lparam(w / 2, h / 2)); break;
        case e_focused:
            set_focus(e);
            send_message(e, EM_SETSEL, 0, 0);
            break;
        case e_selected:
            set_focus(e);
            send_message(e, EM_SETSEL, 2, 7);
            break;
        case e_disabled: enable_window(e, false); break;
        case e_long:
            set_focus(e);
            send_message(e, EM_SETSEL, uintptr_t(-1), -1);
            send_message(e, EM_SETSEL, 1000000, 1000000);
            break;
        default: break;
    }
}

Pixels field_sheet(ControlsTest& t, uint32_t dpi) {
    int32_t w = px(140, dpi), h = px(24, dpi);
    const int32_t rows = int32_t(std::size(kFieldRows));
    Sheet sheet(w, h, px(4, dpi), edit_looks, rows, 0xFF000000 | sys_color(t.parent_window(), COLOR_BTNFACE));
    for (int32_t r = 0; r < rows; r++) {
        for (int32_t look = 0; look < edit_looks; look++) {
            const char* text = look == e_long && *kFieldRows[r].text ? kLong : kFieldRows[r].text;
            Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", text, WS_CHILD | WS_VISIBLE | kFieldRows[r].style, 0, 0, w,
                                   h, t.parent_window(), 7, nullptr);
            edit_look(e, look, w, h);
            sheet.put(look, r, shot(e));
            destroy_window(e);
        }
    }
    return sheet.pixels;
}

const char kPoem[] = "Shall I compare thee to a summer's day?\nThou art more lovely and more temperate:\n"
                     "Rough winds do shake the darling buds of May,\nAnd summer's lease hath all too short a date;\n"
                     "Sometime too hot the eye of heaven shines,\nAnd often is his gold complexion dimm'd";
const EditRow kAreaRows[] = {
    {"wrapped", ES_MULTILINE | WS_VSCROLL, kPoem},
    {"unwrapped", ES_MULTILINE | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL, kPoem},
    {"short", ES_MULTILINE | WS_VSCROLL, "Two\nlines"},
};

Pixels area_sheet(ControlsTest& t, uint32_t dpi) {
    int32_t w = px(150, dpi), h = px(72, dpi);
    const int32_t rows = int32_t(std::size(kAreaRows));
    Sheet sheet(w, h, px(4, dpi), edit_looks, rows, 0xFF000000 | sys_color(t.parent_window(), COLOR_BTNFACE));
    for (int32_t r = 0; r < rows; r++) {
        for (int32_t look = 0; look < edit_looks; look++) {
            Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", kAreaRows[r].text, WS_CHILD | WS_VISIBLE | kAreaRows[r].style,
                                   0, 0, w, h, t.parent_window(), 7, nullptr);
            edit_look(e, look, w, h);
            sheet.put(look, r, shot(e));
            destroy_window(e);
        }
    }
    return sheet.pixels;
}

TEST_F(ControlsTest, FieldsAndAreasInTheirStatesMatchTheirGoldenPictures) {
    expect_golden("fields-96", field_sheet(*this, 96));
    expect_golden("areas-96", area_sheet(*this, 96));
    use_dpi(144);
    expect_golden("fields-144", field_sheet(*this, 144));
    expect_golden("areas-144", area_sheet(*this, 144));
    unsetenv("ZOL_DPI");
    set_dark_theme(0, true);
    expect_golden("fields-dark-96", field_sheet(*this, 96));
    expect_golden("areas-dark-96", area_sheet(*this, 96));
}

// --- labels and scroll bars

const ButtonRow kStaticRows[] = {
    {"left", SS_LEFT, "&Name:"},
    {"centre", SS_CENTER | SS_CENTERIMAGE, "Centred"},
    {"right", SS_RIGHT | SS_CENTERIMAGE, "Tom & Jerry"},
    {"wrapped", SS_LEFT, "A label that wraps onto a second line"},
    {"cut", SS_LEFT | SS_ENDELLIPSIS, "A label that is cut with an ellipsis"},
};
enum StaticLook { s_normal, s_disabled, s_coloured, s_dark_text, static_looks };

Pixels static_sheet(ControlsTest& t, uint32_t dpi) {
    int32_t w = px(130, dpi), h = px(32, dpi);
    const int32_t rows = int32_t(std::size(kStaticRows));
    Sheet sheet(w, h, px(4, dpi), static_looks, rows, 0xFF000000 | sys_color(t.parent_window(), COLOR_BTNFACE));
    for (int32_t r = 0; r < rows; r++) {
        for (int32_t look = 0; look < static_looks; look++) {
            g_colors = look == s_coloured    ? ControlColors{0xFF000080, 0xFFFFE080}
                       : look == s_dark_text ? ControlColors{0xFFC00000, 0}
                                             : ControlColors{};
            Hwnd l = t.control("STATIC", kStaticRows[r].text, kStaticRows[r].style, 0, 0, w, h);
            if (look == s_disabled) enable_window(l, false);
            sheet.put(look, r, shot(l));
            destroy_window(l);
        }
    }
    g_colors = ControlColors{};
    return sheet.pixels;
}

// Scroll bars: across and upright, in the middle, with the pointer over the thumb, dragging it, with nothing
// to scroll, disabled, focused.
enum BarLook { b_normal, b_hover, b_dragged, b_nothing, b_disabled, b_focused, bar_looks };

Pixels bar_sheet(ControlsTest& t, uint32_t dpi) {
    int32_t w = px(120, dpi), h = px(17, dpi), tall = px(80, dpi);
    Sheet sheet(w, tall, px(4, dpi), bar_looks, 2, 0xFF000000 | sys_color(t.parent_window(), COLOR_BTNFACE));
    for (int32_t r = 0; r < 2; r++) {
        bool vertical = r == 1;
        for (int32_t look = 0; look < bar_looks; look++) {
            Hwnd b = t.control("SCROLLBAR", "", (vertical ? SBS_VERT : SBS_HORZ) | (look == b_focused ? WS_TABSTOP : 0), 0, 0, vertical ? h : w,
                               vertical ? tall : h);
            ScrollInfo info;
            info.mask = SIF_ALL;
            info.min = 0;
            info.max = look == b_nothing ? 9 : 99;
            info.page = 20;
            info.pos = 40;
            set_scroll_info(b, SB_CTL, info, true);
            Rect thumb;
            get_client_rect(b, &thumb);
            // The thumb sits at 40 % of the track: its middle is near the bar's middle.
            Point mid{thumb.width() / 2, thumb.height() / 2};
            if (look == b_hover) send_message(b, WM_MOUSEMOVE, 0, make_lparam(mid.x, mid.y));
            if (look == b_dragged) send_message(b, WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(mid.x, mid.y));
            if (look == b_disabled) enable_window(b, false);
            if (look == b_focused) set_focus(b);
            sheet.put(look, r, shot(b));
            destroy_window(b);
        }
    }
    return sheet.pixels;
}

TEST_F(ControlsTest, LabelsAndScrollBarsMatchTheirGoldenPictures) {
    expect_golden("labels-96", static_sheet(*this, 96));
    expect_golden("scroll-bars-96", bar_sheet(*this, 96));
    use_dpi(144);
    expect_golden("labels-144", static_sheet(*this, 144));
    expect_golden("scroll-bars-144", bar_sheet(*this, 144));
    unsetenv("ZOL_DPI");
    set_dark_theme(0, true);
    expect_golden("labels-dark-96", static_sheet(*this, 96));
    expect_golden("scroll-bars-dark-96", bar_sheet(*this, 96));
}

// Each case sends its messages to a new button of a style and says what it saw; the parent's notifications
// are told as "command <code> <id>".
struct ButtonCase {
    const char* name;
    uint32_t style;
    std::function<std::string(Hwnd)> run;
    const char* expected;
};

std::string check_of(Hwnd b) { return std::to_string(send_message(b, BM_GETCHECK, 0, 0)); }

TEST_F(ControlsTest, ButtonMessagesAnswerAndTellTheParent) {
    const ButtonCase cases[] = {
        {"a push button clicks and has no check", BS_PUSHBUTTON,
         [](Hwnd b) {
             send_message(b, BM_SETCHECK, BST_CHECKED, 0);
             send_message(b, BM_CLICK, 0, 0);
             return check_of(b);
         },
         "0 | command 0 7"},
        {"a pushed look is a state, not a click", BS_PUSHBUTTON,
         [](Hwnd b) {
             send_message(b, BM_SETSTATE, 1, 0);
             intptr_t pushed = send_message(b, BM_GETSTATE, 0, 0) & BST_PUSHED;
             send_message(b, BM_SETSTATE, 0, 0);
             return std::to_string(pushed) + " " + std::to_string(send_message(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
         },
         "4 0"},
        {"a check set by message tells no one", BS_AUTOCHECKBOX,
         [](Hwnd b) {
             send_message(b, BM_SETCHECK, BST_CHECKED, 0);
             return check_of(b);
         },
         "1"},
        {"a two-state check takes no third state", BS_AUTOCHECKBOX,
         [](Hwnd b) {
             send_message(b, BM_SETCHECK, BST_INDETERMINATE, 0);
             return check_of(b);
         },
         "1"},
        {"an automatic check turns before its parent hears the click", BS_AUTOCHECKBOX,
         [](Hwnd b) {
             send_message(b, BM_CLICK, 0, 0);
             std::string first = check_of(b);
             send_message(b, BM_CLICK, 0, 0);
             return first + " " + check_of(b);
         },
         "1 0 | command 0 7 | command 0 7"},
        {"three states go round: checked, indeterminate, unchecked", BS_AUTO3STATE,
         [](Hwnd b) {
             std::string seen;
             for (int i = 0; i < 3; i++) {
                 send_message(b, BM_CLICK, 0, 0);
                 seen += check_of(b);
             }
             return seen;
         },
         "120 | command 0 7 | command 0 7 | command 0 7"},
        {"a check that is not automatic leaves its state to its parent", BS_CHECKBOX,
         [](Hwnd b) {
             send_message(b, BM_CLICK, 0, 0);
             return check_of(b);
         },
         "0 | command 0 7"},
        {"a disabled button does not click", BS_PUSHBUTTON,
         [](Hwnd b) {
             enable_window(b, false);
             send_message(b, BM_CLICK, 0, 0);
             return std::string("-");
         },
         "-"},
        {"a group box is a label: it neither clicks nor takes the pointer", BS_GROUPBOX,
         [](Hwnd b) {
             send_message(b, BM_CLICK, 0, 0);
             Rect r;
             get_window_rect(b, &r);
             return std::to_string(send_message(b, WM_GETDLGCODE, 0, 0) == intptr_t(DLGC_STATIC)) + " " +
                    std::to_string(int32_t(send_message(b, WM_NCHITTEST, 0, make_lparam(r.left + 2, r.top + 2))));
         },
         "1 -1"},
        {"the text and the font are kept", BS_PUSHBUTTON,
         [](Hwnd b) {
             set_window_text(b, "&Save");
             send_message(b, WM_SETFONT, 5, 0);
             return get_window_text(b) + " " + std::to_string(send_message(b, WM_GETFONT, 0, 0));
         },
         "&Save 5"},
        {"the style changes by message", BS_PUSHBUTTON,
         [](Hwnd b) {
             send_message(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
             return std::to_string(get_style(b) & BS_TYPEMASK) + " " +
                    std::to_string((send_message(b, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0) + " " +
                    std::to_string((get_style(b) & WS_CHILD) != 0);
         },
         "1 1 1"},
        {"images are kept and given back", BS_PUSHBUTTON,
         [](Hwnd b) {
             ButtonImages images;
             Pixels p;
             p.width = p.height = 2;
             p.argb.assign(4, 0xFFFF0000);
             images.images = {p, p};
             ButtonImages none, back;
             intptr_t empty = send_message(b, BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&none));
             send_message(b, BCM_SETIMAGELIST, 0, reinterpret_cast<intptr_t>(&images));
             intptr_t has = send_message(b, BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&back));
             return std::to_string(empty) + " " + std::to_string(has) + " " + std::to_string(back.images.size());
         },
         "0 1 2"},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd b = control("BUTTON", "B", c.style);
        told();
        std::string seen = c.run(b);
        for (const std::string& t : told()) seen += " | " + t;
        EXPECT_EQ(seen, c.expected);
        destroy_window(b);
    }
}

// Radio buttons of one parent are one group, cut where a radio has WS_GROUP: a click checks one and unchecks
// the others, which say BN_UNPUSHED; a click on the checked one says nothing.
TEST_F(ControlsTest, RadioButtonsExcludeEachOtherWithinTheirGroup) {
    Hwnd a = control("BUTTON", "a", BS_AUTORADIOBUTTON, 0, 0, 50, 20, 1);
    Hwnd b = control("BUTTON", "b", BS_RADIOBUTTON, 0, 20, 50, 20, 2);
    Hwnd c = control("BUTTON", "c", BS_AUTORADIOBUTTON, 0, 40, 50, 20, 3);
    Hwnd d = control("BUTTON", "d", BS_AUTORADIOBUTTON | WS_GROUP, 0, 60, 50, 20, 4);
    auto checks = [&] { return check_of(a) + check_of(b) + check_of(c) + check_of(d); };
    send_message(a, BM_CLICK, 0, 0);
    send_message(d, BM_CLICK, 0, 0);
    EXPECT_EQ(checks(), "1001");
    EXPECT_EQ(told(), (Strings{"command 0 1", "command 0 4"}));
    send_message(b, BM_CLICK, 0, 0);
    EXPECT_EQ(checks(), "0101");
    EXPECT_EQ(told(), (Strings{"command 3 1", "command 0 2"}));
    send_message(b, BM_CLICK, 0, 0);
    EXPECT_EQ(told(), Strings{});
    // Setting a check by message leaves the others as they are.
    send_message(c, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(checks(), "0111");
    EXPECT_EQ(told(), Strings{});
}

// The pointer: a press takes the focus and the capture, and clicks only when released over the button.
TEST_F(ControlsTest, ThePointerClicksAButtonWhenReleasedOverIt) {
    Hwnd other = control("BUTTON", "other", BS_PUSHBUTTON, 200, 10, 80, 24, 2);
    Hwnd b = control("BUTTON", "&Push", BS_PUSHBUTTON, 10, 10, 120, 24, 1);
    Hwnd c = control("BUTTON", "&Check", BS_AUTOCHECKBOX, 10, 50, 120, 24, 3);
    set_focus(other);
    drain();
    Point at = centre(b);
    play([&](InputScript& s) {
        s.move(at.x, at.y);
        s.down();
    });
    EXPECT_EQ(get_focus(), b);
    EXPECT_EQ(get_capture(), b);
    EXPECT_TRUE(send_message(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    play([&](InputScript& s) { s.up(); });
    EXPECT_EQ(told(), (Strings{"command 0 1"}));
    EXPECT_EQ(get_capture(), 0u);
    // Dragged off before the release: no click, and the pressed look goes while the pointer is away.
    play([&](InputScript& s) {
        s.down();
        s.advance(10);
        s.move(300, 200);
    });
    EXPECT_FALSE(send_message(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    play([&](InputScript& s) { s.up(); });
    EXPECT_EQ(told(), Strings{});
    // A check box turns with each click, a double click being two.
    Point cc = centre(c);
    play([&](InputScript& s) {
        s.move(cc.x, cc.y);
        s.down();
        s.up();
        s.advance(100);
        s.down();
        s.up();
    });
    EXPECT_EQ(check_of(c), "0");
    EXPECT_EQ(told(), (Strings{"command 0 3", "command 0 3"}));
}

// The keyboard: Space (on its release) and Enter press the focused button; Tab and Shift+Tab go round the
// tab stops (enabled, shown, one per radio group); arrows move in a radio group, checking; Alt with an
// accelerator clicks a button or focuses what follows a label.
TEST_F(ControlsTest, KeysPressButtonsMoveTheFocusAndFireAccelerators) {
    Hwnd push = control("BUTTON", "&Push", BS_PUSHBUTTON, 10, 10, 80, 24, 1);
    Hwnd check = control("BUTTON", "C&heck", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 40, 80, 24, 2);
    Hwnd r1 = control("BUTTON", "One", BS_AUTORADIOBUTTON | WS_TABSTOP, 10, 70, 80, 24, 3);
    Hwnd r2 = control("BUTTON", "Two", BS_AUTORADIOBUTTON, 10, 100, 80, 24, 4);
    Hwnd label = control("STATIC", "&Name", 0, 10, 130, 80, 24, 5);
    Hwnd field = control("EDIT", "text", WS_TABSTOP, 100, 130, 80, 24, 6);
    Hwnd off = control("BUTTON", "Off", BS_PUSHBUTTON | WS_DISABLED, 10, 160, 80, 24, 8);
    Hwnd hidden = control("BUTTON", "Hidden", BS_PUSHBUTTON, 10, 190, 80, 24, 9);
    show_window(hidden, SW_HIDE);
    (void)label;
    (void)off;
    set_focus(push);
    drain();
    told();
    play([](InputScript& s) { s.key("space"); });
    EXPECT_EQ(told(), (Strings{"command 0 1"}));
    play([](InputScript& s) { s.key("enter"); });
    EXPECT_EQ(told(), (Strings{"command 0 1"}));
    play([](InputScript& s) { s.key("tab"); });
    EXPECT_EQ(get_focus(), check);
    play([](InputScript& s) { s.key("space"); });
    EXPECT_EQ(check_of(check), "1");
    play([](InputScript& s) { s.key("tab"); });
    EXPECT_EQ(get_focus(), r1);
    told();
    play([](InputScript& s) { s.key("down"); });
    EXPECT_EQ(get_focus(), r2);
    EXPECT_EQ(check_of(r2), "1");
    EXPECT_EQ(told(), (Strings{"command 0 4"}));
    play([](InputScript& s) { s.key("tab"); });
    EXPECT_EQ(get_focus(), field);
    // The field got all its text selected.
    uint32_t from = 9, to = 9;
    send_message(field, EM_GETSEL, reinterpret_cast<uintptr_t>(&from), reinterpret_cast<intptr_t>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 4u);
    play([](InputScript& s) { s.key("shift+tab"); });
    EXPECT_EQ(get_focus(), r2) << "the group's stop is its checked radio";
    play([](InputScript& s) {
        s.key("tab");
        s.advance(10);
        s.key("tab");
    });
    EXPECT_EQ(get_focus(), push) << "round the end, past the disabled and the hidden";
    // Accelerators.
    told();
    play([](InputScript& s) { s.key("alt+h"); });
    EXPECT_EQ(get_focus(), check);
    EXPECT_EQ(check_of(check), "0");
    play([](InputScript& s) { s.key("alt+n"); });
    EXPECT_EQ(get_focus(), field);
    play([](InputScript& s) { s.key("alt+p"); });
    EXPECT_EQ(get_focus(), push);
    EXPECT_EQ(told(), (Strings{"command 0 2", "command 256 6", "command 512 6", "command 0 1"}))
        << "the field says when it gets and loses the focus";
}

}  // namespace
}  // namespace zol::window
