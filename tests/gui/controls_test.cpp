// The window layer's controls through their messages, as the GUI uses them: tables of messages sent to each
// control with the answer and the notifications its parent gets; input played through the headless
// presenter's scripts (keys and the pointer) and what it did; and golden pictures of each control in its
// states, at 96 and 144 DPI and in the dark theme, compared with PNG files kept in golden/controls/ (each
// channel within 2 and at most 0.1 % of the pixels beyond). A manual run with ZOL_UPDATE_GOLDEN=1 writes the
// pictures anew instead of comparing; look at each before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"
#include "platform/image.h"
#include "platform/window/window.h"
#include "tests/gui/harness.h"

namespace zol::window {
namespace {

// --- the parent: what it was told

// A bar's whole state: its range, page and position.
ScrollInfo bar_info(int32_t min, int32_t max, uint32_t page, int32_t pos) {
    ScrollInfo info;
    info.mask = SIF_ALL;
    info.min = min;
    info.max = max;
    info.page = page;
    info.pos = pos;
    return info;
}

struct Told {
    std::string what;  // "command <code> <id>" or "vscroll <request> <pos>" ...
};
std::vector<std::string> g_told;
ControlColors g_colors;  // when its text is not 0: the parent's answer to WM_CTLCOLOR*
int g_painting_asks = 0;  // the parent's colours and background its children asked for while painting

intptr_t parent_proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_ERASEBKGND || (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC)) g_painting_asks++;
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
    // Takes every message until nothing more can arrive, translating and dispatching each. The pointer's input
    // is routed as it is taken (to the capture as it is then, or the window under it), as a person's is.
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
    if (test::updating_golden()) {
        ASSERT_TRUE(write_png(path, got)) << path;
        return;
    }
    Pixels golden;
    ASSERT_TRUE(read_png(path, &golden)) << "no golden picture " << path;
    int64_t beyond = differing(got, golden);
    ASSERT_GE(beyond, 0) << name << ": " << got.width << "x" << got.height << " against " << golden.width << "x"
                         << golden.height;
    if (beyond > int64_t(got.argb.size()) / 1000) {
        // This run's picture goes to a folder of its own, kept for a person to look at.
        char dir[] = "/tmp/zol-golden-XXXXXX";
        std::string kept = mkdtemp(dir) ? std::string(dir) + "/" + name + ".png" : std::string();
        if (!kept.empty() && !write_png(kept, got)) kept.clear();
        ADD_FAILURE() << name << ": " << beyond << " pixels differ" << (kept.empty() ? "" : " (this run's picture: " + kept + ")");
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
// large_font: a font as tall as the button's frame, whose caption must use the room up to the border.
enum Look { normal, hover, pressed, focused, disabled, checked, long_text, large_font, looks };

Pixels button_sheet(ControlsTest& t, uint32_t dpi) {
    int32_t w = px(120, dpi), h = px(28, dpi);
    const int32_t rows = int32_t(std::size(kButtonRows));
    Sheet sheet(w, h, px(4, dpi), looks, rows, 0xFF000000 | sys_color(t.parent_window(), COLOR_BTNFACE));
    graphics::FontSpec spec{"DejaVu Sans"};
    spec.pixels = px(20, dpi);
    int32_t large = graphics::fonts::make(spec, -int32_t(spec.pixels));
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
                case large_font: send_message(b, WM_SETFONT, uintptr_t(large), 1); break;
                default: break;
            }
            sheet.put(look, r, shot(b));
            destroy_window(b);
        }
    }
    graphics::fonts::release(large);
    return sheet.pixels;
}

// A control whose canvas cannot draw (too wide for any surface) paints nothing and asks its parent nothing:
// no colours, no background, whatever its class.
TEST_F(ControlsTest, NoControlPaintsOnACanvasThatCannotDraw) {
    const struct {
        const char* cls;
        uint32_t style;
        bool asks;  // whether it asks its parent when it can paint
    } kClasses[] = {
        {"BUTTON", BS_PUSHBUTTON, true},         {"BUTTON", BS_AUTOCHECKBOX, true},
        {"BUTTON", BS_GROUPBOX, true},           {"STATIC", 0, true},
        {"EDIT", WS_BORDER, true},               {"EDIT", ES_MULTILINE | WS_VSCROLL, true},
        {"ListBox", WS_BORDER | WS_VSCROLL, true}, {"ComboBox", CBS_DROPDOWNLIST, true},
        {"ComboBox", CBS_DROPDOWN, true},        {"SCROLLBAR", SBS_HORZ, false},
        {"msctls_progress32", 0, true},          {"msctls_trackbar32", 0, true},
        {"SysTabControl32", 0, true},            {"SysMonthCal32", 0, true},
    };
    for (const auto& row : kClasses) {
        Hwnd wide = control(row.cls, "x", row.style, 0, 0, graphics::Canvas::MAX_SIDE + 8000, 40);
        ASSERT_TRUE(wide) << row.cls;
        Hwnd small = control(row.cls, "x", row.style, 0, 50, 120, 40);
        g_painting_asks = 0;
        invalidate_rect(wide, nullptr, true);
        update_window(wide);
        EXPECT_EQ(g_painting_asks, 0) << row.cls << " " << row.style << " asked its parent while painting nothing";
        // The same control at a size it can paint does ask: the count can see a control that asks.
        invalidate_rect(small, nullptr, true);
        update_window(small);
        EXPECT_EQ(g_painting_asks > 0, row.asks) << row.cls << " " << row.style;
        destroy_window(wide);
        destroy_window(small);
    }
}

// A focused area's thicker accent line along its bottom runs under its scroll bars too: the bars were painted
// over its upper row, so the line thinned where they lie.
TEST_F(ControlsTest, AFocusedAreasBottomLineRunsUnderItsScrollBars) {
    std::string lines;
    for (int i = 0; i < 20; i++) lines += "a line of text long enough to scroll sideways in the area\n";
    const int32_t w = 200, h = 80;
    uint32_t accent = 0;
    for (uint32_t bars : {uint32_t(WS_VSCROLL), uint32_t(WS_VSCROLL | WS_HSCROLL | ES_AUTOHSCROLL)}) {
        Hwnd a = create_window(WS_EX_CLIENTEDGE, "EDIT", lines.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | bars, 0, 0,
                               w, h, parent, 7, nullptr);
        set_focus(a);
        Pixels p = shot(a);
        // Below the text, away from the corners: the line's colour, seen where no bar lies.
        if (!accent) accent = p.at(w / 3, h - 2);
        // Under the vertical bar, and under the horizontal one when there is one.
        EXPECT_EQ(p.at(w - 10, h - 2), accent) << "bars " << bars;
        EXPECT_EQ(p.at(w / 3, h - 2), accent) << "bars " << bars;
        destroy_window(a);
    }
}

// A checked radio button's dot keeps its share of the circle in a button too low for the full circle: a dot
// of the full size in a small circle left a thin ring round a white disc, which reads as not chosen.
TEST_F(ControlsTest, ARadioButtonsDotShrinksWithItsCircle) {
    for (int32_t height : {24, 10, 6}) {
        Hwnd b = control("BUTTON", "", BS_AUTORADIOBUTTON, 0, 0, 40, height);
        send_message(b, BM_SETCHECK, BST_CHECKED, 0);
        Pixels p = shot(b);
        // The circle: the accent's blue pixels and what they enclose; the dot: the light ones inside it.
        int32_t left = p.width, right = -1, top = p.height, bottom = -1;
        auto channel = [](uint32_t c, int shift) { return int32_t((c >> shift) & 0xFF); };
        for (int32_t y = 0; y < p.height; y++)
            for (int32_t x = 0; x < p.width; x++) {
                uint32_t c = p.at(x, y);
                if (channel(c, 0) > channel(c, 16) + 60) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        ASSERT_GE(right, left) << height << ": a circle is drawn";
        int32_t light = 0, all = (right - left + 1) * (bottom - top + 1);
        for (int32_t y = top; y <= bottom; y++)
            for (int32_t x = left; x <= right; x++) {
                uint32_t c = p.at(x, y);
                if (channel(c, 16) > 200 && channel(c, 8) > 200 && channel(c, 0) > 200) light++;
            }
        EXPECT_LT(light * 4, all) << height << ": the dot covers " << light << " of the circle's " << all << " pixels";
        destroy_window(b);
    }
}

// A caption in a font taller than its button is cut at the border, not inside the padding that a caption
// of the usual font keeps from it: the descenders of a push button's or a toggle's "g" reach the border.
TEST_F(ControlsTest, ACaptionTallerThanItsButtonReachesTheBorder) {
    graphics::FontSpec spec{"DejaVu Sans"};
    spec.pixels = 26;
    int32_t tall = graphics::fonts::make(spec, -26);
    const int32_t w = 120, h = 28;
    for (uint32_t style : {uint32_t(BS_PUSHBUTTON), uint32_t(BS_AUTOCHECKBOX | BS_PUSHLIKE)}) {
        Hwnd b = control("BUTTON", "ggg", style, 0, 0, w, h);
        send_message(b, WM_SETFONT, uintptr_t(tall), 1);
        Pixels p = shot(b);
        // The lowest row with the caption's dark ink, away from the frame's sides.
        int32_t lowest = -1;
        for (int32_t y = 0; y < p.height; y++)
            for (int32_t x = 10; x < p.width - 10; x++) {
                uint32_t c = p.at(x, y);
                if (((c >> 16) & 0xFF) < 96 && ((c >> 8) & 0xFF) < 96 && (c & 0xFF) < 96) lowest = y;
            }
        EXPECT_GE(lowest, h - 3) << "style " << style;
        destroy_window(b);
    }
    graphics::fonts::release(tall);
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
            ScrollInfo info = bar_info(0, look == b_nothing ? 9 : 99, 20, 40);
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

// --- a window of controls together

// A form as a program lays it out: labels with fields (one focused with a selection, one a password), a
// group of checks and radios, an area with its bar, a scroll bar, and a row of buttons (the default one, one
// with the pointer over it, one disabled); the controls' picture together, and the figure of the docs.
Pixels form_window(ControlsTest& t, uint32_t dpi) {
    auto d = [dpi](int32_t v) { return px(v, dpi); };
    Hwnd form = t.parent_window();
    set_window_pos(form, 0, 0, 0, d(460), d(330), SWP_NOMOVE | SWP_NOZORDER);
    std::vector<Hwnd> made;
    auto make = [&](const char* cls, const char* text, uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h,
                    uint32_t ex = 0) {
        made.push_back(create_window(ex, cls, text, WS_CHILD | WS_VISIBLE | style, d(x), d(y), d(w), d(h), form, 7, nullptr));
        return made.back();
    };
    make("STATIC", "&Name:", SS_LEFT | SS_CENTERIMAGE, 12, 12, 70, 24);
    Hwnd name = make("EDIT", "Ada Lovelace", WS_TABSTOP | ES_AUTOHSCROLL, 90, 12, 200, 24, WS_EX_CLIENTEDGE);
    make("STATIC", "&Password:", SS_LEFT | SS_CENTERIMAGE, 12, 44, 70, 24);
    make("EDIT", "analytical", WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL, 90, 44, 200, 24, WS_EX_CLIENTEDGE);
    make("STATIC", "&Notes:", SS_LEFT, 12, 80, 70, 24);
    make("EDIT", kPoem, WS_TABSTOP | ES_MULTILINE | WS_VSCROLL, 90, 78, 200, 110, WS_EX_CLIENTEDGE);
    make("BUTTON", "&Options", BS_GROUPBOX, 304, 6, 144, 182);
    Hwnd remember = make("BUTTON", "&Remember me", BS_AUTOCHECKBOX | WS_TABSTOP, 314, 28, 126, 24);
    send_message(remember, BM_SETCHECK, BST_CHECKED, 0);
    make("BUTTON", "&Share data", BS_AUTO3STATE | WS_TABSTOP, 314, 54, 126, 24);
    Hwnd light = make("BUTTON", "&Light", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 314, 86, 126, 24);
    make("BUTTON", "&Dark", BS_AUTORADIOBUTTON, 314, 110, 126, 24);
    send_message(light, BM_SETCHECK, BST_CHECKED, 0);
    Hwnd offline = make("BUTTON", "Work &offline", BS_AUTOCHECKBOX | WS_TABSTOP, 314, 142, 126, 24);
    enable_window(offline, false);
    make("STATIC", "Zoom:", SS_LEFT | SS_CENTERIMAGE, 12, 204, 70, 20);
    Hwnd zoom = make("SCROLLBAR", "", SBS_HORZ, 90, 206, 200, 17);
    ScrollInfo info = bar_info(0, 99, 20, 30);
    set_scroll_info(zoom, SB_CTL, info, true);
    make("STATIC", "Text that is too long for its place is cut with an ellipsis", SS_LEFT | SS_ENDELLIPSIS, 12, 236,
         300, 20);
    make("BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 196, 288, 80, 28);
    Hwnd cancel = make("BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 282, 288, 80, 28);
    Hwnd help = make("BUTTON", "&Help", BS_PUSHBUTTON | WS_TABSTOP, 368, 288, 80, 28);
    enable_window(help, false);
    send_message(cancel, WM_MOUSEMOVE, 0, make_lparam(d(40), d(14)));
    set_focus(name);
    send_message(name, EM_SETSEL, 4, 12);
    update_window(form);
    for (Hwnd c : made) update_window(c);
    return shot(form);
}

TEST_F(ControlsTest, AWindowOfControlsMatchesItsGoldenPictures) {
    expect_golden("window-96", form_window(*this, 96));
    destroy_window(parent);
    use_dpi(144);
    parent = create_window(0, "TestParent", "", WS_VISIBLE, 0, 0, 400, 300, 0, 0, nullptr);
    expect_golden("window-144", form_window(*this, 144));
    destroy_window(parent);
    unsetenv("ZOL_DPI");
    set_dark_theme(0, true);
    parent = create_window(0, "TestParent", "", WS_VISIBLE, 0, 0, 400, 300, 0, 0, nullptr);
    expect_golden("window-dark-96", form_window(*this, 96));
}

// --- edits: messages

std::string sel_of(Hwnd e) {
    uint32_t a = 0, b = 0;
    send_message(e, EM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
    return std::to_string(a) + "-" + std::to_string(b);
}
void set_sel(Hwnd e, intptr_t a, intptr_t b) { send_message(e, EM_SETSEL, uintptr_t(a), b); }
void replace_sel(Hwnd e, std::string_view text, bool undo = true) {
    send_message(e, EM_REPLACESEL, undo, reinterpret_cast<intptr_t>(&text));
}
std::string n(intptr_t v) { return std::to_string(v); }
void update_text(Hwnd e, std::string_view text) { send_message(e, EM_UPDATETEXT, 0, reinterpret_cast<intptr_t>(&text)); }

struct EditCase {
    const char* name;
    uint32_t style;
    const char* text;
    std::function<std::string(Hwnd)> run;
    const char* expected;
};

// Each case makes an edit of a style with a text, sends it messages and says what it saw; the parent's
// notifications follow as "command <code> <id>" (EN_CHANGE 768, EN_MAXTEXT 1281).
// The caret put at the end of a text too wide for the control, which scrolls it; then the control made wide
// enough for it all: whether the text's start was scrolled out, and where it is from the text area's left.
std::string scrolled_then_grown(Hwnd e) {
    intptr_t end = send_message(e, WM_GETTEXTLENGTH, 0, 0);
    set_sel(e, end, end);
    auto start_from_left = [&] {
        Rect r;
        send_message(e, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&r));
        return low_word_signed(send_message(e, EM_POSFROMCHAR, 0, 0)) - r.left;
    };
    int32_t before = start_from_left();
    move_window(e, 10, 10, 900, 60);
    return n(before < 0) + " " + n(start_from_left());
}

TEST_F(ControlsTest, EditMessagesAnswerAsTheirTextIs) {
    const EditCase cases[] = {
        {"the text is counted in characters and set without a change notification", 0, "",
         [](Hwnd e) {
             set_window_text(e, "h\xC3\xA9llo \xF0\x9F\x98\x80");
             return get_window_text(e) + " " + n(send_message(e, WM_GETTEXTLENGTH, 0, 0));
         },
         "h\xC3\xA9llo \xF0\x9F\x98\x80 7"},
        {"a field keeps the first line of what it is given", 0, "",
         [](Hwnd e) {
             set_window_text(e, "one\r\ntwo");
             return get_window_text(e);
         },
         "one"},
        {"an area keeps its lines, with line feeds alone", ES_MULTILINE, "",
         [](Hwnd e) {
             set_window_text(e, "one\r\ntwo\rthree");
             return get_window_text(e) == "one\ntwo\nthree" ? "lf" : get_window_text(e);
         },
         "lf"},
        {"a selection is given back in order and clamped", 0, "abcdef",
         [](Hwnd e) {
             set_sel(e, 2, 5);
             std::string a = sel_of(e);
             set_sel(e, 5, 2);
             std::string b = sel_of(e);
             set_sel(e, 0, -1);
             std::string c = sel_of(e);
             set_sel(e, 3, 100);
             std::string d = sel_of(e);
             set_sel(e, -1, 0);
             return a + " " + b + " " + c + " " + d + " " + sel_of(e);
         },
         "2-5 2-5 0-6 3-6 6-6"},
        {"replacing the selection tells the parent and can be undone and redone", 0, "one two",
         [](Hwnd e) {
             set_sel(e, 4, 7);
             replace_sel(e, "three");
             std::string a = get_window_text(e) + " " + sel_of(e) + " " + n(send_message(e, EM_CANUNDO, 0, 0));
             send_message(e, EM_UNDO, 0, 0);
             std::string b = get_window_text(e) + " " + sel_of(e) + " " + n(send_message(e, EM_CANREDO, 0, 0));
             send_message(e, EM_REDO, 0, 0);
             return a + " | " + b + " | " + get_window_text(e);
         },
         "one three 9-9 1 | one two 4-7 1 | one three | command 768 7 | command 768 7 | command 768 7"},
        {"a replacement that cannot be undone empties the undo", 0, "abc",
         [](Hwnd e) {
             set_sel(e, 0, 1);
             replace_sel(e, "x");
             replace_sel(e, "y", false);
             return n(send_message(e, EM_CANUNDO, 0, 0)) + " " + get_window_text(e);
         },
         "0 xybc | command 768 7 | command 768 7"},
        {"the limit cuts what is typed, not what is set", 0, "",
         [](Hwnd e) {
             std::string a = n(send_message(e, EM_GETLIMITTEXT, 0, 0));
             send_message(e, EM_SETLIMITTEXT, 3, 0);
             set_window_text(e, "abcdef");
             set_sel(e, 6, 6);
             send_message(e, WM_CHAR, 'g', 0);
             set_sel(e, 0, 6);
             send_message(e, WM_CHAR, 'z', 0);
             return a + " " + get_window_text(e);
         },
         "32767 z | command 1281 7 | command 768 7"},
        {"typing past the limit tells the parent", 0, "",
         [](Hwnd e) {
             send_message(e, EM_SETLIMITTEXT, 2, 0);
             for (char c : std::string("abc")) send_message(e, WM_CHAR, uintptr_t(c), 0);
             return get_window_text(e);
         },
         "ab | command 768 7 | command 768 7 | command 1281 7"},
        {"a text updated keeps the selection on the characters it was on", 0, "hello world",
         [](Hwnd e) {
             set_sel(e, 6, 11);
             update_text(e, "oh hello world");
             std::string a = sel_of(e);
             update_text(e, "oh hello wXrld");
             std::string b = sel_of(e);
             update_text(e, "oh hello");
             return a + " " + b + " " + sel_of(e) + " " + get_window_text(e);
         },
         "9-14 9-14 8-8 oh hello"},
        {"an update empties undo and leaves the text unmodified, whether or not it differs", 0, "",
         [](Hwnd e) {
             send_message(e, WM_CHAR, 'a', 0);
             std::string a = n(send_message(e, EM_CANUNDO, 0, 0)) + n(send_message(e, EM_GETMODIFY, 0, 0));
             update_text(e, "a");
             std::string b = n(send_message(e, EM_CANUNDO, 0, 0)) + n(send_message(e, EM_GETMODIFY, 0, 0));
             send_message(e, WM_CHAR, 'b', 0);
             update_text(e, "xab");
             return a + " " + b + " " + n(send_message(e, EM_CANUNDO, 0, 0)) + n(send_message(e, EM_GETMODIFY, 0, 0)) +
                    " " + get_window_text(e);
         },
         "11 00 00 xab | command 768 7 | command 768 7"},
        {"a field updated keeps the first line of what it is given", 0, "one",
         [](Hwnd e) {
             update_text(e, "one\r\ntwo");
             std::string a = get_window_text(e);
             update_text(e, "two\nthree");
             return a + " " + get_window_text(e);
         },
         "one two"},
        {"lines are the text's, counted from 0", ES_MULTILINE, "alpha\nbe\n\ngamma",
         [](Hwnd e) {
             std::string line;
             send_message(e, EM_GETLINE, 3, reinterpret_cast<intptr_t>(&line));
             return n(send_message(e, EM_GETLINECOUNT, 0, 0)) + " " + n(send_message(e, EM_LINEINDEX, 1, 0)) + " " +
                    n(send_message(e, EM_LINEINDEX, 9, 0)) + " " + n(send_message(e, EM_LINELENGTH, 7, 0)) + " " +
                    n(send_message(e, EM_LINEFROMCHAR, 9, 0)) + " " + n(send_message(e, EM_LINEFROMCHAR, 11, 0)) +
                    " " + line;
         },
         "4 6 -1 2 2 3 gamma"},
        {"a password shows bullets and is not copied", ES_PASSWORD, "secret",
         [](Hwnd e) {
             clipboard_write({ClipboardData{"text/plain;charset=utf-8", "before"}});
             set_sel(e, 0, -1);
             send_message(e, WM_COPY, 0, 0);
             send_message(e, WM_CUT, 0, 0);
             ClipboardData got;
             clipboard_read({"text/plain;charset=utf-8"}, &got);
             std::string a = n(send_message(e, EM_GETPASSWORDCHAR, 0, 0));
             send_message(e, EM_SETPASSWORDCHAR, 0, 0);
             return a + " " + got.bytes + " " + get_window_text(e) + " " + n((get_style(e) & ES_PASSWORD) != 0);
         },
         "9679 before secret 0"},
        {"cut, copy and paste go through the clipboard", 0, "one two",
         [](Hwnd e) {
             set_sel(e, 0, 4);
             send_message(e, WM_CUT, 0, 0);
             set_sel(e, 3, 3);
             send_message(e, WM_PASTE, 0, 0);
             set_sel(e, 0, 3);
             send_message(e, WM_COPY, 0, 0);
             ClipboardData got;
             clipboard_read({"text/plain;charset=utf-8"}, &got);
             return get_window_text(e) + " " + got.bytes + " " + sel_of(e);
         },
         "twoone  two 0-3 | command 768 7 | command 768 7"},
        {"a paste into a field takes its first line", 0, "",
         [](Hwnd e) {
             clipboard_write({ClipboardData{"text/plain;charset=utf-8", "first\r\nsecond"}});
             send_message(e, WM_PASTE, 0, 0);
             return get_window_text(e);
         },
         "first | command 768 7"},
        {"a paste that is not UTF-8 reads one replacement character per byte that starts no sequence", ES_MULTILINE, "",
         [](Hwnd e) {
             clipboard_write({ClipboardData{"text/plain;charset=utf-8",
                                            "1\xC3" "A2\xE2\x82Z3\xFF\xFF\xFF\x7F" "4\xED\xA0\x80" "5 \xC0\xAF \xF4\x90\x80\x80 \xE0\x80 \xF0\x9F\x98"}});
             send_message(e, WM_PASTE, 0, 0);
             return get_window_text(e);
         },
         "1\uFFFDA2\uFFFD\uFFFDZ3\uFFFD\uFFFD\uFFFD\x7F" "4\uFFFD\uFFFD\uFFFD" "5 \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD\uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD | command 768 7"},
        {"a read-only edit takes no typing but is copied from", ES_READONLY, "fixed",
         [](Hwnd e) {
             set_sel(e, 0, 2);
             send_message(e, WM_CHAR, 'x', 0);
             send_message(e, WM_CHAR, 8, 0);
             send_message(e, WM_COPY, 0, 0);
             ClipboardData got;
             clipboard_read({"text/plain;charset=utf-8"}, &got);
             send_message(e, EM_SETREADONLY, 0, 0);
             send_message(e, WM_CHAR, 'x', 0);
             return got.bytes + " " + get_window_text(e);
         },
         "fi xxed | command 768 7"},
        {"digits only, and capitals", ES_NUMBER | ES_UPPERCASE, "",
         [](Hwnd e) {
             for (char c : std::string("1a2")) send_message(e, WM_CHAR, uintptr_t(c), 0);
             send_message(e, EM_SETSEL, 0, -1);
             set_style(e, get_style(e) & ~ES_NUMBER);
             for (char c : std::string("ok")) send_message(e, WM_CHAR, uintptr_t(c), 0);
             return get_window_text(e);
         },
         "OK | command 768 7 | command 768 7 | command 768 7 | command 768 7"},
        {"the hint, the modified flag and the tab stops are kept", ES_MULTILINE, "",
         [](Hwnd e) {
             std::string_view cue = "Type here";
             send_message(e, EM_SETCUEBANNER, 1, reinterpret_cast<intptr_t>(&cue));
             std::string back;
             send_message(e, EM_GETCUEBANNER, 0, reinterpret_cast<intptr_t>(&back));
             std::string before = n(send_message(e, EM_GETMODIFY, 0, 0));
             send_message(e, WM_CHAR, 'a', 0);
             std::string after = n(send_message(e, EM_GETMODIFY, 0, 0));
             uint32_t stop = 16;
             return back + " " + before + after + " " + n(send_message(e, EM_SETTABSTOPS, 1, reinterpret_cast<intptr_t>(&stop)));
         },
         "Type here 01 1 | command 768 7"},
        {"an area scrolls by rows, by message", ES_MULTILINE | WS_VSCROLL, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12",
         [](Hwnd e) {
             intptr_t one = send_message(e, EM_SCROLL, SB_LINEDOWN, 0);
             std::string a = n(one & 0xFFFF) + " " + n(send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0));
             send_message(e, EM_LINESCROLL, 0, 2);
             std::string b = n(send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0));
             send_message(e, EM_SCROLL, SB_PAGEUP, 0);
             Rect r;
             send_message(e, EM_GETRECT, 0, reinterpret_cast<intptr_t>(&r));
             return a + " " + b + " " + n(send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0)) + " " + n(!r.empty());
         },
         "1 1 3 0 1"},
        // Grown to hold its whole text, a field or an area shows it from its start: no room past its end.
        {"a field grown to hold its text shows it whole", ES_AUTOHSCROLL,
         "a line of text much too long for the field it is typed into",
         [](Hwnd e) { return scrolled_then_grown(e); }, "1 0"},
        {"an area grown to hold its lines shows them whole", ES_MULTILINE | ES_AUTOHSCROLL | WS_HSCROLL,
         "short\nshort\na line of text much too long for the area it is typed into",
         [](Hwnd e) { return scrolled_then_grown(e); }, "1 0"},
        {"a position and its point agree", ES_MULTILINE, "first line\nsecond",
         [](Hwnd e) {
             intptr_t at = send_message(e, EM_POSFROMCHAR, 14, 0);
             intptr_t back = send_message(e, EM_CHARFROMPOS, 0, at);
             intptr_t below = send_message(e, EM_POSFROMCHAR, 11, 0), above = send_message(e, EM_POSFROMCHAR, 0, 0);
             return n(back) + " " + n(high_word_signed(below) > high_word_signed(above)) + " " +
                    n(send_message(e, EM_POSFROMCHAR, 99, 0));
         },
         "14 1 -1"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", c.text, WS_CHILD | WS_VISIBLE | c.style, 10, 10, 200, 60, parent,
                               7, nullptr);
        told();
        std::string seen = c.run(e);
        for (const std::string& t : told()) seen += " | " + t;
        EXPECT_EQ(seen, c.expected);
        destroy_window(e);
    }
}

// A text is taken with its length: a NUL inside it is a character like any other, kept when the control is
// made with it, typed after and read back.
TEST_F(ControlsTest, ControlsMadeWithATextHoldingANulKeepItWhole) {
    const std::string_view text("a\0b c", 5);
    const struct {
        const char* name;
        const char* cls;
        uint32_t style;
    } cases[] = {
        {"a field", "EDIT", ES_AUTOHSCROLL},
        {"an area", "EDIT", ES_MULTILINE},
        {"an editable drop-down", "COMBOBOX", CBS_DROPDOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd h = create_window(0, c.cls, text, WS_CHILD | WS_VISIBLE | c.style, 10, 10, 200, 60, parent, 7, nullptr);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(get_window_text(h), text);
        Hwnd e = h;
        for (Hwnd child : children(h)) {
            if (class_name(child) == "EDIT") e = child;
        }
        set_sel(e, 5, 5);
        send_message(e, WM_CHAR, 'Z', 0);
        EXPECT_EQ(get_window_text(h), std::string(text) + "Z");
        destroy_window(h);
    }
    Hwnd top = create_window(0, "STATIC", text, WS_OVERLAPPED, 0, 0, 100, 100, 0, 0, nullptr);
    EXPECT_EQ(get_window_text(top), text) << "a window's title";
    destroy_window(top);
}

// --- edits: keys and the pointer

// Where a character of an edit is on the screen: a point inside its left half.
Point char_point(Hwnd e, uint32_t position) {
    intptr_t at = send_message(e, EM_POSFROMCHAR, position, 0);
    Point p{low_word_signed(at) + 2, high_word_signed(at) + 6};
    client_to_screen(e, &p);
    return p;
}

TEST_F(ControlsTest, KeysTypeSelectAndEditAField) {
    Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 24, parent,
                           7, nullptr);
    set_focus(e);
    drain();
    told();
    play([](InputScript& s) { s.text("hello world"); });
    EXPECT_EQ(get_window_text(e), "hello world");
    EXPECT_EQ(told().size(), 11u) << "one EN_CHANGE a character";
    auto keys = [&](std::initializer_list<const char*> names) {
        play([&](InputScript& s) {
            for (const char* k : names) {
                EXPECT_TRUE(s.key(k)) << k;
                s.advance(10);
            }
        });
    };
    keys({"home", "shift+end", "ctrl+c"});
    EXPECT_EQ(sel_of(e), "0-11");
    ClipboardData got;
    clipboard_read({"text/plain;charset=utf-8"}, &got);
    EXPECT_EQ(got.bytes, "hello world");
    keys({"end", "ctrl+left"});
    EXPECT_EQ(sel_of(e), "6-6");
    keys({"ctrl+backspace"});
    EXPECT_EQ(get_window_text(e), "world");
    keys({"ctrl+right", "shift+left", "shift+left"});
    EXPECT_EQ(sel_of(e), "3-5");
    keys({"ctrl+x"});
    EXPECT_EQ(get_window_text(e), "wor");
    clipboard_read({"text/plain;charset=utf-8"}, &got);
    EXPECT_EQ(got.bytes, "ld");
    keys({"ctrl+z"});
    EXPECT_EQ(get_window_text(e), "world");
    EXPECT_EQ(sel_of(e), "3-5");
    keys({"ctrl+y"});
    EXPECT_EQ(get_window_text(e), "wor");
    keys({"home", "ctrl+v", "left", "left", "backspace", "delete"});
    EXPECT_EQ(get_window_text(e), "dwor");
    keys({"ctrl+a", "delete"});
    EXPECT_EQ(get_window_text(e), "");
    // A typed run undoes as a whole, word by word.
    play([](InputScript& s) { s.text("one two"); });
    keys({"ctrl+z"});
    EXPECT_EQ(get_window_text(e), "one");
    keys({"ctrl+z"});
    EXPECT_EQ(get_window_text(e), "");
    // Enter and Tab are not text in a field; characters beyond the keyboard's and above U+FFFF are.
    play([](InputScript& s) { s.text("h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"); });
    EXPECT_EQ(get_window_text(e), "h\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(sel_of(e), "4-4");
}

// The caret moves by what shows as one character: a letter with its combining marks, a flag of two regional
// indicators. Each case sets a text and a caret, presses keys, and gives the selection and the text.
TEST_F(ControlsTest, ArrowsAndDeleteStepOverACharactersCombiningMarks) {
    struct Case {
        uint32_t style;
        const char* text;
        intptr_t caret;
        std::vector<const char*> keys;
        const char* expected;
    };
    const char* accented = "e\xCC\x81x";                    // e, U+0301, x
    const char* flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "a";  // U+1F1EB U+1F1F7 a
    const Case cases[] = {
        {0, accented, 0, {"right"}, "2-2 e\xCC\x81x"},
        {0, accented, 0, {"right", "right"}, "3-3 e\xCC\x81x"},
        {0, accented, 3, {"left", "left"}, "0-0 e\xCC\x81x"},
        {0, accented, 0, {"shift+right"}, "0-2 e\xCC\x81x"},
        {0, accented, 3, {"shift+left", "shift+left"}, "0-3 e\xCC\x81x"},
        // Delete takes the whole character; Backspace its last mark, so that an accent can be typed again
        {0, accented, 0, {"delete"}, "0-0 x"},
        {0, accented, 2, {"backspace"}, "1-1 ex"},
        {0, flag, 0, {"right"}, "2-2 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "a"},
        {0, flag, 3, {"left", "left"}, "0-0 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7" "a"},
        {0, flag, 0, {"delete"}, "0-0 a"},
        // a line's end stops the caret in an area
        {ES_MULTILINE, "e\xCC\x81\ne\xCC\x81", 0, {"right", "right", "right"}, "5-5 e\xCC\x81\ne\xCC\x81"},
        {ES_MULTILINE, "e\xCC\x81\ne\xCC\x81", 5, {"left", "left", "left"}, "0-0 e\xCC\x81\ne\xCC\x81"},
    };
    for (const Case& c : cases) {
        Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", c.text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | c.style, 10, 10,
                               200, 60, parent, 7, nullptr);
        set_focus(e);
        set_sel(e, c.caret, c.caret);
        drain();
        play([&](InputScript& s) {
            for (const char* k : c.keys) {
                EXPECT_TRUE(s.key(k)) << k;
                s.advance(10);
            }
        });
        EXPECT_EQ(sel_of(e) + " " + get_window_text(e), c.expected) << c.text << " from " << c.caret;
        destroy_window(e);
    }
}

// Keys go where the focus is when they are taken: what is typed right after Tab reaches the next field.
TEST_F(ControlsTest, KeysTypedAtOnceFollowTheFocusTheyMove) {
    Hwnd one = control("EDIT", "", WS_TABSTOP, 10, 10, 100, 24, 1);
    Hwnd two = control("EDIT", "", WS_TABSTOP, 10, 40, 100, 24, 2);
    set_focus(one);
    play([](InputScript& s) {
        s.text("a");
        s.key("tab");
        s.text("b");
        s.key("shift+tab");
        s.text("c");
    });
    EXPECT_EQ(get_window_text(two), "b");
    // Back by Shift+Tab, the first field's text was selected whole, and typing replaced it.
    EXPECT_EQ(get_window_text(one), "c");
    send_message(one, EM_UNDO, 0, 0);
    EXPECT_EQ(get_window_text(one), "a");
}

TEST_F(ControlsTest, KeysTypeAndMoveByRowsInAnArea) {
    Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 10, 10, 200,
                           80, parent, 7, nullptr);
    Hwnd next = control("BUTTON", "Next", BS_PUSHBUTTON, 220, 10, 80, 24, 2);
    set_focus(e);
    drain();
    play([](InputScript& s) { s.text("line one\nline two"); });
    EXPECT_EQ(get_window_text(e), "line one\nline two");
    auto keys = [&](std::initializer_list<const char*> names) {
        play([&](InputScript& s) {
            for (const char* k : names) {
                EXPECT_TRUE(s.key(k)) << k;
                s.advance(10);
            }
        });
    };
    keys({"up"});
    EXPECT_EQ(sel_of(e), "8-8") << "up keeps the column";
    keys({"left", "left", "down", "shift+up"});
    EXPECT_EQ(sel_of(e), "6-15");
    keys({"ctrl+end", "tab"});
    EXPECT_EQ(get_window_text(e), "line one\nline two\t");
    keys({"ctrl+tab"});
    EXPECT_EQ(get_focus(), next);
    EXPECT_EQ(get_window_text(e), "line one\nline two\t") << "Ctrl+Tab moves on and types nothing";
    // A long text: Ctrl+End shows its end, Page Up goes back a page, Ctrl+Home its start.
    std::string many;
    for (int i = 0; i < 100; i++) many += "row " + std::to_string(i) + "\n";
    set_window_text(e, many);
    set_focus(e);
    keys({"ctrl+end"});
    intptr_t bottom = send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(bottom, 90);
    keys({"page-up"});
    EXPECT_LT(send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0), bottom);
    EXPECT_LT(send_message(e, EM_LINEFROMCHAR, uintptr_t(-1), 0), 100);
    keys({"ctrl+home"});
    EXPECT_EQ(send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_EQ(sel_of(e), "0-0");
}

TEST_F(ControlsTest, ThePointerPlacesTheCaretAndSelectsByCharacterWordAndLine) {
    Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", "hello brave world\nsecond line", WS_CHILD | WS_VISIBLE | ES_MULTILINE,
                           10, 10, 300, 80, parent, 7, nullptr);
    drain();
    Point a = char_point(e, 6), b = char_point(e, 11);
    play([&](InputScript& s) {
        s.move(a.x, a.y);
        s.down();
        s.up();
    });
    EXPECT_EQ(get_focus(), e);
    EXPECT_EQ(sel_of(e), "6-6");
    play([&](InputScript& s) {
        s.advance(1000);
        s.down();
        s.advance(10);
        s.move(b.x, b.y);
        s.advance(10);
        s.up();
    });
    EXPECT_EQ(sel_of(e), "6-11");
    // Shift+click extends from where the selection began.
    intptr_t c = send_message(e, EM_POSFROMCHAR, 2, 0);
    send_message(e, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, make_lparam(low_word_signed(c) + 2, high_word_signed(c) + 6));
    send_message(e, WM_LBUTTONUP, MK_SHIFT, make_lparam(low_word_signed(c) + 2, high_word_signed(c) + 6));
    EXPECT_EQ(sel_of(e), "2-6");
    Point mid = char_point(e, 8);
    play([&](InputScript& s) {
        s.advance(1000);
        s.move(mid.x, mid.y);
        s.down();
        s.up();
        s.advance(50);
        s.down();
        s.up();
    });
    EXPECT_EQ(sel_of(e), "6-11") << "a double click selects the word";
    play([&](InputScript& s) {
        s.advance(50);
        s.down();
        s.up();
    });
    EXPECT_EQ(sel_of(e), "0-18") << "a third click selects the line with its end";
    Point d = char_point(e, 20);
    play([&](InputScript& s) {
        s.advance(1000);
        s.move(d.x, d.y);
        s.down();
        s.up();
        s.advance(50);
        s.down();
        s.advance(10);
        s.move(a.x, a.y);
        s.advance(10);
        s.up();
    });
    EXPECT_EQ(sel_of(e), "6-24") << "a double click dragged back selects whole words";
}

std::string selection_text(Selection which) {
    ClipboardData got;
    return clipboard_read({"text/plain;charset=utf-8"}, &got, which) == 1 ? got.bytes : "<none>";
}

// What a selection offers as the primary selection and what a middle click pastes, in fields and areas: each
// case makes an edit, acts on it with the pointer or messages, and shows its text with [ ] around what is
// selected, then the primary selection and the clipboard (which neither ever changes).
TEST_F(ControlsTest, ASelectionIsThePrimaryOneAndAMiddleClickPastesItAtThePoint) {
    struct Case {
        const char* name;
        uint32_t style;
        const char* text;
        const char* primary_before;  // null: left as the case before left it
        std::function<void(Hwnd)> act;
        const char* expected;
    };
    auto drag = [this](Hwnd e, uint32_t from, uint32_t to) {
        Point a = char_point(e, from), b = char_point(e, to);
        play([&](InputScript& s) {
            s.advance(1000);
            s.move(a.x, a.y);
            s.down();
            s.advance(10);
            s.move(b.x, b.y);
            s.advance(10);
            s.up();
        });
    };
    // A middle click after a pause (or soon after the one before, as a person clicks twice).
    auto middle = [this](Hwnd e, uint32_t at, uint32_t pause = 1000) {
        Point p = char_point(e, at);
        play([&](InputScript& s) {
            s.advance(pause);
            s.move(p.x, p.y);
            s.down(Button::middle);
            s.up(Button::middle);
        });
    };
    const Case cases[] = {
        {"a drag offers what it selected", 0, "hello brave world", "old",
         [&](Hwnd e) { drag(e, 6, 11); }, "hello [brave] world | brave | clip"},
        {"keys that select offer it too", 0, "hello brave world", "old",
         [&](Hwnd e) {
             set_focus(e);
             set_sel(e, 12, 12);
             play([](InputScript& s) { s.key("shift+end"); });
         },
         "hello brave [world] | world | clip"},
        {"a caret alone keeps what was offered", 0, "hello", "kept",
         [&](Hwnd e) { set_sel(e, 2, 2); }, "hello | kept | clip"},
        {"a middle click pastes at the point, not over the selection", 0, "one two", nullptr,
         [&](Hwnd e) {
             set_sel(e, 0, 3);
             clipboard_write({ClipboardData{"text/plain;charset=utf-8", "XY"}}, Selection::primary);
             middle(e, 4);
         },
         "one XYtwo | XY | clip"},
        {"a middle click pastes what this field selected", 0, "ab cd", nullptr,
         [&](Hwnd e) { drag(e, 0, 2); middle(e, 5); }, "ab cdab | ab | clip"},
        {"a quick second middle click pastes again", 0, "ab", "XY",
         [&](Hwnd e) { middle(e, 2); middle(e, 2, 100); }, "abXYXY | XY | clip"},
        {"in an area the pasted lines stay lines", ES_MULTILINE, "first\nsecond", "a\nb",
         [&](Hwnd e) { middle(e, 6); }, "first\na\nbsecond | a\nb | clip"},
        {"a read-only field takes nothing", ES_READONLY, "fixed", "XY",
         [&](Hwnd e) { middle(e, 2); }, "fixed | XY | clip"},
        {"a password is never offered", ES_PASSWORD, "secret", "old",
         [&](Hwnd e) { set_sel(e, 0, 6); }, "[secret] | old | clip"},
        {"nothing offered: a middle click changes nothing", 0, "abc", "",
         [&](Hwnd e) { clipboard_write({}, Selection::primary); middle(e, 1); }, "abc | <none> | clip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard_write({ClipboardData{"text/plain;charset=utf-8", "clip"}});
        if (c.primary_before) clipboard_write({ClipboardData{"text/plain;charset=utf-8", c.primary_before}}, Selection::primary);
        Hwnd e = control("EDIT", c.text, c.style, 10, 10, 300, c.style & ES_MULTILINE ? 80 : 24);
        drain();
        c.act(e);
        drain();
        std::string text = get_window_text(e);
        uint32_t a = 0, b = 0;
        send_message(e, EM_GETSEL, reinterpret_cast<uintptr_t>(&a), reinterpret_cast<intptr_t>(&b));
        if (a != b) text = text.substr(0, a) + "[" + text.substr(a, b - a) + "]" + text.substr(b);
        EXPECT_EQ(text + " | " + selection_text(Selection::primary) + " | " + selection_text(Selection::clipboard),
                  c.expected);
        destroy_window(e);
    }
}

TEST_F(ControlsTest, ADraggedSelectionScrollsAndTheWheelAndBarsScrollAnArea) {
    std::string many;
    for (int i = 0; i < 60; i++) many += "row " + std::to_string(i) + "\n";
    Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", many.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 10,
                           10, 200, 80, parent, 7, nullptr);
    drain();
    Point start = char_point(e, 0);
    Rect r;
    get_window_rect(e, &r);
    // Held below the area, the selection runs on as the view scrolls.
    play([&](InputScript& s) {
        s.move(start.x, start.y);
        s.down();
        s.advance(10);
        s.move(start.x, r.bottom + 20);
        s.advance(500);
        s.up();
    });
    intptr_t top = send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GE(top, 5);
    uint32_t from = 9, to = 0;
    send_message(e, EM_GETSEL, reinterpret_cast<uintptr_t>(&from), reinterpret_cast<intptr_t>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_GT(send_message(e, EM_LINEFROMCHAR, to, 0), top);
    // The wheel: three rows a notch.
    set_sel(e, 0, 0);
    send_message(e, EM_SCROLLCARET, 0, 0);
    drain();
    Point inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    play([&](InputScript& s) {
        s.move(inside.x, inside.y);
        s.wheel(-2);
    });
    EXPECT_EQ(send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0), 6);
    // The bar's lower arrow: a row a click, and the area says it scrolled.
    ScrollInfo info;
    info.mask = SIF_ALL;
    ASSERT_TRUE(get_scroll_info(e, SB_VERT, &info));
    EXPECT_EQ(info.pos, 6);
    EXPECT_EQ(info.max, 60);
    told();
    play([&](InputScript& s) {
        s.move(r.right - 5, r.bottom - 5);
        s.down();
        s.up();
    });
    EXPECT_EQ(send_message(e, EM_GETFIRSTVISIBLELINE, 0, 0), 7);
    EXPECT_EQ(told(), (Strings{"command 1538 7"}));
}

// A megabyte in an area: typing a character lays out and repaints its own row, not the text.
TEST_F(ControlsTest, TypingIntoAMegabyteRepaintsTheChangedRowOnly) {
    std::string big;
    while (big.size() < (1u << 20)) big += "A line of text, one of very many in a big area to type in.\n";
    for (uint32_t style : {uint32_t(ES_AUTOHSCROLL), uint32_t(0)}) {
        SCOPED_TRACE(style ? "unwrapped" : "wrapped");
        Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", big.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL | style,
                               10, 10, 300, 200, parent, 7, nullptr);
        set_focus(e);
        update_window(e);
        int32_t row = high_word_signed(send_message(e, EM_POSFROMCHAR, uintptr_t(send_message(e, EM_LINEINDEX, 1, 0)), 0)) -
                      high_word_signed(send_message(e, EM_POSFROMCHAR, 0, 0));
        ASSERT_GT(row, 0);
        uintptr_t at = uintptr_t(send_message(e, EM_LINEINDEX, 3, 0)) + 5;
        set_sel(e, intptr_t(at), intptr_t(at));
        update_window(e);
        Rect dirty;
        EXPECT_FALSE(get_update_rect(e, &dirty));
        send_message(e, WM_CHAR, 'x', 0);
        ASSERT_TRUE(get_update_rect(e, &dirty));
        EXPECT_EQ(dirty.height(), row) << "one row";
        EXPECT_EQ(send_message(e, WM_GETTEXTLENGTH, 0, 0), intptr_t(big.size()) + 1);
        update_window(e);
        // A new line moves every row below it.
        send_message(e, WM_CHAR, '\r', 0);
        ASSERT_TRUE(get_update_rect(e, &dirty));
        EXPECT_GT(dirty.height(), 3 * row);
        destroy_window(e);
    }
}

// One word of twenty thousand characters wrapped in an area: typing into it hands Pango pieces of a few
// lines, never the word at once (its time grows with the square of what one layout holds), and each of
// the word's characters about once per piece it falls in.
TEST_F(ControlsTest, TypingIntoALongWrappedWordLaysItOutInPieces) {
    std::string word(20000, 'x');
    Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", word.c_str(), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL,
                           10, 10, 80, 100, parent, 7, nullptr);
    set_focus(e);
    update_window(e);
    set_sel(e, 10000, 10000);
    update_window(e);
    graphics::TextLayout::reset_largest_handed();
    uint64_t before = graphics::TextLayout::handed();
    send_message(e, WM_CHAR, 'y', 0);
    update_window(e);
    EXPECT_EQ(send_message(e, WM_GETTEXTLENGTH, 0, 0), 20001);
    EXPECT_GT(graphics::TextLayout::handed(), before);
    EXPECT_LE(graphics::TextLayout::largest_handed(), 4096u);
    EXPECT_LE(graphics::TextLayout::handed() - before, 4u * 20001u);
    // The word's rows, each as many characters as the area holds: the k-th character starts a row, and
    // character 9000 is 9000 / k rows below the first.
    auto y_of = [&](uintptr_t at) { return high_word_signed(send_message(e, EM_POSFROMCHAR, at, 0)); };
    int32_t top = y_of(0);
    uintptr_t k = 1;
    while (k < 100 && y_of(k) == top) k++;
    ASSERT_LT(k, 100u);
    int32_t row = y_of(k) - top;
    EXPECT_EQ(y_of(2 * k), top + 2 * row);
    EXPECT_EQ(y_of(9000), top + int32_t(9000 / k) * row);
    destroy_window(e);
}

// A line far wider than the font engine can measure in one piece (its widths overflow past about two million
// pixels): the caret put anywhere on it is scrolled into view, and the point it shows at gives it back.
TEST_F(ControlsTest, ACaretAnywhereOnALineOfMillionsOfPixelsIsShownWhereItIs) {
    std::string line;
    while (line.size() < 420000) line += "word" + std::to_string(line.size() % 97) + " ";
    for (uint32_t style : {uint32_t(ES_AUTOHSCROLL), uint32_t(ES_MULTILINE | ES_AUTOHSCROLL | WS_HSCROLL)}) {
        Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", line.c_str(), WS_CHILD | WS_VISIBLE | style, 10, 10, 300, 60,
                               parent, 7, nullptr);
        set_focus(e);
        Rect client;
        get_client_rect(e, &client);
        int32_t last_x = 0;
        for (uint32_t at : {1000u, 150000u, 300000u, 419990u, uint32_t(line.size())}) {
            set_sel(e, at, at);
            send_message(e, EM_SCROLLCARET, 0, 0);
            intptr_t p = send_message(e, EM_POSFROMCHAR, at, 0);
            int32_t x = low_word_signed(p), y = high_word_signed(p);
            EXPECT_TRUE(x >= client.left && x <= client.right) << style << " at " << at << ": x " << x;
            EXPECT_EQ(uint32_t(send_message(e, EM_CHARFROMPOS, 0, make_lparam(x + 1, y + 4))), at) << style << " at " << at;
            // one character on, the caret is further right
            if (at < line.size()) {
                intptr_t q = send_message(e, EM_POSFROMCHAR, at + 1, 0);
                EXPECT_GT(low_word_signed(q), x) << style << " at " << at;
            }
            last_x = x;
        }
        (void)last_x;
        destroy_window(e);
    }
    // A long line without a plain character to cut at: its pieces are cut between clusters all the same, so
    // the caret steps over each letter with its mark across them.
    std::string marked;
    for (int i = 0; i < 20000; i++) marked += "\xC3\xA9\xCC\x81";  // U+00E9 U+0301
    Hwnd e = create_window(WS_EX_CLIENTEDGE, "EDIT", marked.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10,
                           300, 24, parent, 7, nullptr);
    set_focus(e);
    for (uint32_t at = 8186; at < 8200; at += 2) {
        set_sel(e, at, at);
        send_message(e, WM_KEYDOWN, VK_RIGHT, 0);
        EXPECT_EQ(sel_of(e), n(at + 2) + "-" + n(at + 2));
        intptr_t p = send_message(e, EM_POSFROMCHAR, at, 0);
        EXPECT_EQ(uint32_t(send_message(e, EM_CHARFROMPOS, 0, make_lparam(low_word_signed(p) + 1, high_word_signed(p) + 4))), at);
    }
    destroy_window(e);
}

// A label of forty thousand lines: its first paint lays out the lines it shows, and a paint again (an
// expose) lays out nothing; a new text or size is laid out anew.
TEST_F(ControlsTest, ALongLabelIsLaidOutOnceAndPaintsTheLinesItShows) {
    std::string text;
    for (int i = 0; i < 40000; i++) text += "line " + std::to_string(i) + "\n";
    Hwnd l = control("STATIC", text.c_str(), SS_LEFT, 10, 10, 200, 100);
    uint64_t before = graphics::TextLayout::handed();
    update_window(l);
    EXPECT_GT(graphics::TextLayout::handed(), before);
    EXPECT_LE(graphics::TextLayout::handed() - before, 4096u) << "the lines shown, not the text";
    for (int again = 0; again < 2; again++) {
        uint64_t made = graphics::TextLayout::made(), handed = graphics::TextLayout::handed();
        invalidate_rect(l, nullptr, false);
        update_window(l);
        EXPECT_EQ(graphics::TextLayout::made(), made) << "kept";
        EXPECT_EQ(graphics::TextLayout::handed(), handed) << "kept";
    }
    uint64_t made = graphics::TextLayout::made();
    set_window_text(l, "other");
    update_window(l);
    EXPECT_EQ(graphics::TextLayout::made(), made + 1);
    move_window(l, 10, 10, 150, 100);
    update_window(l);
    EXPECT_EQ(graphics::TextLayout::made(), made + 2);
}

// --- scroll bars and labels: messages and input

// A window's own bars (WS_VSCROLL, WS_HSCROLL) lie beside its client area and ask the window itself to
// scroll, with no control; hidden, they give their room back with WM_SIZE. An edit draws its bars inside.
TEST_F(ControlsTest, AWindowsOwnBarsLieBesideItsClientAreaAndAskItToScroll) {
    Hwnd w = create_window(0, "TestParent", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 20, 20, 200, 150, parent,
                           9, nullptr);
    const int32_t b = 17;  // a bar's breadth at 96 DPI
    Rect c;
    get_client_rect(w, &c);
    EXPECT_EQ(c.width(), 200 - b);
    EXPECT_EQ(c.height(), 150 - b);
    EXPECT_TRUE(scroll_bar_shown(w, SB_VERT) && scroll_bar_shown(w, SB_HORZ));
    Hwnd e = control("EDIT", "", ES_MULTILINE | WS_VSCROLL | WS_HSCROLL, 250, 20, 100, 80);
    Rect ec;
    get_client_rect(e, &ec);
    EXPECT_EQ(ec.width(), 100);
    EXPECT_FALSE(scroll_bar_shown(e, SB_VERT));
    ScrollInfo info;
    info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.min = 1;
    info.max = 100;
    info.page = 10;
    info.pos = 1;
    set_scroll_info(w, SB_VERT, info, true);
    // Painted beside the client area: the bar's track is not the window's background.
    Pixels before;
    update_window(parent);
    update_window(w);
    ASSERT_TRUE(snapshot(parent, &before));
    EXPECT_NE(before.at(20 + c.right + b / 2, 20 + c.bottom - 3 * b), before.at(20 + 10, 20 + 10));
    drain();
    told();
    Point at{c.right + b / 2, c.bottom - b / 2};  // the lower arrow
    client_to_screen(w, &at);
    play([&](InputScript& s) {
        s.move(at.x, at.y);
        s.down();
        s.up();
        s.advance(10);
        s.move(at.x, at.y - 3 * b);  // the track below the thumb
        s.down();
        s.up();
    });
    EXPECT_EQ(told(), (Strings{"vscroll 1 0", "vscroll 8 0", "vscroll 3 0", "vscroll 8 0"}));
    // The thumb dragged: its track positions, then where it was dropped.
    Point thumb{c.right + b / 2, b + 3};
    client_to_screen(w, &thumb);
    play([&](InputScript& s) {
        s.move(thumb.x, thumb.y);
        s.down();
        s.advance(10);
        s.move(thumb.x, thumb.y + 40);
        s.advance(10);
        s.up();
    });
    Strings dragged = told();
    ASSERT_EQ(dragged.size(), 3u);
    EXPECT_EQ(dragged[0].rfind("vscroll 5 ", 0), 0u);
    EXPECT_EQ(dragged[1], "vscroll 4 " + dragged[0].substr(10));
    EXPECT_EQ(dragged[2], "vscroll 8 0");
    EXPECT_NE(dragged[0], "vscroll 5 1");
    // The horizontal bar hidden: the client area takes its room, and what was the bar is the client's.
    EXPECT_TRUE(show_scroll_bar(w, SB_HORZ, false));
    get_client_rect(w, &c);
    EXPECT_EQ(c.height(), 150);
    EXPECT_EQ(c.width(), 200 - b);
    EXPECT_FALSE(scroll_bar_shown(w, SB_HORZ));
    Point below{40, 150 - b / 2};
    client_to_screen(w, &below);
    EXPECT_EQ(window_from_point(below), w);
    EXPECT_EQ(send_message(w, WM_NCHITTEST, 0, make_lparam(below.x, below.y)), intptr_t(HTCLIENT));
    EXPECT_TRUE(show_scroll_bar(w, SB_BOTH, false));
    get_client_rect(w, &c);
    EXPECT_EQ(c.width(), 200);
    EXPECT_TRUE(show_scroll_bar(w, SB_VERT, true));
    get_client_rect(w, &c);
    EXPECT_EQ(c.width(), 200 - b);
    destroy_window(w);

    // A window that ends when its horizontal bar asks it to scroll: the press ends there, the vertical bar
    // beside it untouched.
    static bool ending_registered = false;
    if (!ending_registered) {
        WindowClass ending;
        ending.name = "TestEndsOnScroll";
        ending.proc = [](Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept -> intptr_t {
            if (message == WM_HSCROLL) {
                destroy_window(h);
                return 0;
            }
            return def_window_proc(h, message, wp, lp);
        };
        ending_registered = register_class(ending);
    }
    Hwnd ends = create_window(0, "TestEndsOnScroll", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL, 20, 20, 200, 150,
                              parent, 10, nullptr);
    ASSERT_TRUE(ends);
    ScrollInfo wide;
    wide.mask = SIF_RANGE | SIF_PAGE;
    wide.min = 1;
    wide.max = 100;
    wide.page = 10;
    set_scroll_info(ends, SB_HORZ, wide, true);
    get_client_rect(ends, &c);
    Point right_arrow{c.right - b / 2, c.bottom + b / 2};
    client_to_screen(ends, &right_arrow);
    play([&](InputScript& s) {
        s.move(right_arrow.x, right_arrow.y);
        s.down();
        s.up();
    });
    EXPECT_FALSE(is_window(ends));
}

// A bar's hover goes when the pointer leaves the window, as it goes when the pointer moves off the bar: a
// scroll bar control (also after a press dragged out of the window and back), a window's own bar, an area's
// bar and a list box's bar. The window is the same picture again once the pointer has left.
TEST_F(ControlsTest, AScrollBarsHoverGoesWhenThePointerLeavesTheWindow) {
    const int32_t b = 17;
    ScrollInfo info = bar_info(0, 99, 20, 0);
    Hwnd bar = control("SCROLLBAR", "", SBS_VERT, 10, 10, b, 120);
    set_scroll_info(bar, SB_CTL, info, true);
    Hwnd own = create_window(0, "TestParent", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 40, 10, 100, 120, parent, 9, nullptr);
    set_scroll_info(own, SB_VERT, info, true);
    Hwnd area = control("EDIT", kPoem, ES_MULTILINE | WS_VSCROLL, 150, 10, 100, 60);
    Hwnd list = control("LISTBOX", "", WS_VSCROLL, 260, 10, 100, 60);
    for (int i = 0; i < 30; i++) {
        std::string item = "row " + std::to_string(i);
        std::string_view text = item;
        send_message(list, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(&text));
    }
    drain();
    // Where each thumb is: just under the upper arrow, at the right edge of each window.
    auto thumb = [&](Hwnd h) {
        Rect r;
        get_window_rect(h, &r);
        return Point{r.right - b / 2 - (h == area || h == list ? 2 : 0), r.top + b + 4 + (h == area || h == list ? 2 : 0)};
    };
    auto pixels = [&] { return shot(parent).argb; };
    auto away = [&] {
        Rect r;
        get_window_rect(parent, &r);
        play([&](InputScript& s) { s.move(r.left + 5, r.bottom - 5); });
        pointer_leave();
        drain();
    };
    away();
    const std::vector<uint32_t> plain = pixels();
    for (Hwnd h : {bar, own, area, list}) {
        SCOPED_TRACE(h == bar ? "scroll bar" : h == own ? "own bar" : h == area ? "area" : "list box");
        Point at = thumb(h);
        play([&](InputScript& s) { s.move(at.x, at.y); });
        EXPECT_TRUE(pixels() != plain) << "the thumb under the pointer shows it";
        pointer_leave();
        drain();
        EXPECT_TRUE(pixels() == plain) << "the pointer gone, the thumb is as it was";
        away();
    }
    // A press on the thumb dragged out of the window and back: the bar hears the pointer leave afterwards.
    Rect r;
    get_window_rect(parent, &r);
    Point at = thumb(bar);
    play([&](InputScript& s) {
        s.move(at.x, at.y);
        s.down();
        s.advance(10);
        s.move(r.right + 50, at.y);
        s.advance(10);
        s.move(at.x, at.y);
        s.advance(10);
        s.up();
    });
    EXPECT_TRUE(pixels() != plain) << "back over the thumb";
    pointer_leave();
    drain();
    EXPECT_TRUE(pixels() == plain) << "the pointer gone after the drag";
}

TEST_F(ControlsTest, AScrollBarKeepsItsRangeAndAsksItsParentToScroll) {
    Hwnd b = control("SCROLLBAR", "", SBS_VERT | WS_TABSTOP, 300, 10, 17, 120, 5);
    ScrollInfo info = bar_info(0, 99, 20, 95);
    EXPECT_EQ(set_scroll_info(b, SB_CTL, info, true), 80) << "the last page stays full";
    EXPECT_EQ(send_message(b, SBM_SETPOS, 10, 1), 80);
    EXPECT_EQ(send_message(b, SBM_GETPOS, 0, 0), 10);
    send_message(b, SBM_SETRANGE, 0, 49);
    int32_t lo = -1, hi = -1;
    send_message(b, SBM_GETRANGE, reinterpret_cast<uintptr_t>(&lo), reinterpret_cast<intptr_t>(&hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 49);
    ScrollInfo back;
    back.mask = SIF_ALL;
    ASSERT_TRUE(get_scroll_info(b, SB_CTL, &back));
    EXPECT_EQ(back.page, 20u);
    EXPECT_EQ(back.pos, 10);
    drain();
    told();
    Rect r;
    get_window_rect(b, &r);
    // The lower arrow, the track below the thumb, and an arrow held: it repeats.
    play([&](InputScript& s) {
        s.move(r.left + 8, r.bottom - 4);
        s.down();
        s.up();
        s.advance(10);
        s.move(r.left + 8, r.bottom - 25);
        s.down();
        s.up();
    });
    EXPECT_EQ(told(), (Strings{"vscroll 1 0", "vscroll 8 0", "vscroll 3 0", "vscroll 8 0"}));
    play([&](InputScript& s) {
        s.move(r.left + 8, r.top + 4);
        s.down();
        s.advance(400 + 3 * 50);
        s.up();
    });
    Strings held = told();
    EXPECT_GE(held.size(), 4u);
    EXPECT_EQ(held.front(), "vscroll 0 0");
    EXPECT_EQ(held.back(), "vscroll 8 0");
    // The thumb dragged: its track position, then where it was dropped.
    ScrollInfo thumb_info;
    thumb_info.mask = SIF_POS;
    thumb_info.pos = 0;
    set_scroll_info(b, SB_CTL, thumb_info, true);
    play([&](InputScript& s) {
        s.move(r.left + 8, r.top + 17 + 5);
        s.down();
        s.advance(10);
        s.move(r.left + 8, r.top + 17 + 45);
        s.advance(10);
        s.up();
    });
    Strings dragged = told();
    ASSERT_EQ(dragged.size(), 3u);
    EXPECT_EQ(dragged[0].substr(0, 10), "vscroll 5 ");
    EXPECT_GT(std::stoi(dragged[0].substr(10)), 10);
    EXPECT_EQ(dragged[1], "vscroll 4 " + dragged[0].substr(10));
    EXPECT_EQ(dragged[2], "vscroll 8 0");
    // Arrows switched off: a press on one asks for nothing.
    send_message(b, SBM_ENABLE_ARROWS, ESB_DISABLE_BOTH, 0);
    play([&](InputScript& s) {
        s.move(r.left + 8, r.bottom - 4);
        s.down();
        s.up();
    });
    EXPECT_EQ(told(), Strings{});
    send_message(b, SBM_ENABLE_ARROWS, ESB_ENABLE_BOTH, 0);
    // Keys, with the focus.
    set_focus(b);
    play([](InputScript& s) {
        s.key("down");
        s.advance(10);
        s.key("end");
    });
    EXPECT_EQ(told(), (Strings{"vscroll 1 0", "vscroll 8 0", "vscroll 7 0", "vscroll 8 0"}));
    // The wheel over it: a line a notch, back for a notch away; nothing once it is disabled.
    play([&](InputScript& s) {
        s.move(r.left + 8, r.top + 60);
        s.wheel(1);
        s.advance(10);
        s.wheel(-2);
    });
    EXPECT_EQ(told(), (Strings{"vscroll 0 0", "vscroll 8 0", "vscroll 1 0", "vscroll 1 0", "vscroll 8 0"}));
    enable_window(b, false);
    play([](InputScript& s) { s.wheel(-1); });
    EXPECT_EQ(told(), Strings{});
}

TEST_F(ControlsTest, ALabelIsPassedThroughUnlessItAsksForThePointer) {
    Hwnd plain = control("STATIC", "&Name", SS_LEFT, 10, 10, 80, 20);
    Hwnd notify = control("STATIC", "&Name", SS_NOTIFY, 10, 40, 80, 20);
    Hwnd verbatim = control("STATIC", "a & b", SS_NOPREFIX, 10, 70, 80, 20);
    Rect r;
    get_window_rect(plain, &r);
    EXPECT_EQ(int32_t(send_message(plain, WM_NCHITTEST, 0, make_lparam(r.left + 1, r.top + 1))), int32_t(HTTRANSPARENT));
    get_window_rect(notify, &r);
    EXPECT_EQ(send_message(notify, WM_NCHITTEST, 0, make_lparam(r.left + 1, r.top + 1)), intptr_t(HTCLIENT));
    // Clicked and double-clicked, it tells its parent; so does it of being disabled and enabled.
    drain();
    told();
    play([&](InputScript& s) {
        s.move(r.left + 5, r.top + 5);
        s.down();
        s.up();
        s.advance(10);
        s.down();
        s.up();
    });
    enable_window(notify, false);
    enable_window(notify, true);
    EXPECT_EQ(told(), (Strings{"command 0 7", "command 1 7", "command 3 7", "command 2 7"}));
    get_window_rect(plain, &r);
    play([&](InputScript& s) {
        s.move(r.left + 5, r.top + 5);
        s.advance(500);
        s.down();
        s.up();
    });
    EXPECT_EQ(told(), Strings{});
    EXPECT_EQ(send_message(plain, WM_GETDLGCODE, 0, 0), intptr_t(DLGC_STATIC));
    EXPECT_EQ(send_message(verbatim, WM_GETDLGCODE, 0, 0), intptr_t(DLGC_STATIC | DLGC_NOPREFIX));
    set_window_text(plain, "Other");
    send_message(plain, WM_SETFONT, 3, 1);
    EXPECT_EQ(get_window_text(plain), "Other");
    EXPECT_EQ(send_message(plain, WM_GETFONT, 0, 0), 3);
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

// A press on a control dragged off it and released there leaves the control as the pointer's next move would:
// the window that held the capture hears the pointer gone when the button comes up, not at the next move.
TEST_F(ControlsTest, AControlPressedAndReleasedAwayShowsNoHoverAfterwards) {
    struct Case {
        const char* name;
        const char* cls;
        uint32_t style;
        int w, h;
    };
    const Case cases[] = {
        {"push button", "BUTTON", BS_PUSHBUTTON, 120, 24},
        {"check box", "BUTTON", BS_AUTOCHECKBOX, 120, 24},
        {"scroll bar", "SCROLLBAR", SBS_HORZ, 120, 17},
        {"trackbar", "msctls_trackbar32", 0, 120, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd h = control(c.cls, "Press", c.style, 10, 10, c.w, c.h);
        if (c.cls == std::string("SCROLLBAR")) {
            ScrollInfo info;
            info.mask = SIF_ALL;
            info.max = 99;
            info.page = 20;
            set_scroll_info(h, SB_CTL, info, true);
        }
        drain();
        // (the scroll bar's thumb and the trackbar's thumb lie at the left end)
        Rect r;
        get_window_rect(h, &r);
        Point at = c.cls == std::string("BUTTON") ? centre(h) : Point{r.left + 24, (r.top + r.bottom) / 2};
        Rect p;
        get_window_rect(parent, &p);
        Point away{p.left + 200, p.top + 200};
        play([&](InputScript& s) {
            s.move(at.x, at.y);
            s.advance(10);
            s.down();
            s.advance(10);
            s.move(away.x, away.y);
            s.advance(10);
            s.up();
        });
        EXPECT_EQ(get_capture(), 0u);
        if (c.cls == std::string("BUTTON")) {
            EXPECT_FALSE(send_message(h, BM_GETSTATE, 0, 0) & BST_HOT);
        }
        const std::vector<uint32_t> released = shot(parent).argb;
        // What it shows is what it paints from its state, and a move away changes neither.
        redraw_window(parent, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
        EXPECT_TRUE(shot(parent).argb == released) << "the control was not painted again as its look changed";
        play([&](InputScript& s) { s.move(away.x + 1, away.y); });
        EXPECT_TRUE(shot(parent).argb == released) << "a move away from the control changed its picture";
        destroy_window(h);
        drain();
    }
}

// A press on one control let go over another: the second shows its hover at once, as after a move over it
// (the capture kept the pointer's moves from it while the first held the press), and the first none.
TEST_F(ControlsTest, AControlReleasedOverAfterAPressOnAnotherShowsItsHover) {
    struct Case {
        const char* name;
        const char* cls;
        uint32_t style;
        int w, h;
    };
    const Case cases[] = {
        {"push button", "BUTTON", BS_PUSHBUTTON, 120, 24},
        {"check box", "BUTTON", BS_AUTOCHECKBOX, 120, 24},
        {"scroll bar", "SCROLLBAR", SBS_HORZ, 120, 17},
        {"trackbar", "msctls_trackbar32", 0, 120, 30},
    };
    Hwnd other = control("BUTTON", "Other", BS_PUSHBUTTON, 10, 200, 120, 24, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd h = control(c.cls, "Press", c.style, 10, 10, c.w, c.h);
        drain();
        Rect r;
        get_window_rect(h, &r);
        Point at = c.cls == std::string("BUTTON") ? centre(h) : Point{r.left + 24, (r.top + r.bottom) / 2};
        Point to = centre(other);
        play([&](InputScript& s) {
            s.move(at.x, at.y);
            s.advance(10);
            s.down();
            s.advance(10);
            s.move(to.x, to.y);
            s.advance(10);
            s.up();
        });
        EXPECT_EQ(get_capture(), 0u);
        EXPECT_TRUE(send_message(other, BM_GETSTATE, 0, 0) & BST_HOT) << "the control under the pointer";
        if (c.cls == std::string("BUTTON")) {
            EXPECT_FALSE(send_message(h, BM_GETSTATE, 0, 0) & BST_HOT) << "the control pressed";
        }
        Strings heard = told();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "command 0 8"), 0) << "the other control was not clicked";
        const std::vector<uint32_t> released = shot(parent).argb;
        play([&](InputScript& s) { s.move(to.x + 1, to.y); });
        EXPECT_TRUE(shot(parent).argb == released) << "a move over the control changed its picture";
        EXPECT_TRUE(send_message(other, BM_GETSTATE, 0, 0) & BST_HOT);
        // Away, for the next case.
        play([&](InputScript& s) { s.move(to.x + 200, to.y + 60); });
        destroy_window(h);
        drain();
    }
}

// A drag the program reads whole before it takes any of it (a quick hand on a busy program): the moves and
// the release after the press go to the control the press captured, however far outside they are, and the
// capture ends with the release.
TEST_F(ControlsTest, ADragReadWholeAtOnceStaysWithTheControlPressed) {
    // What each tells of its position at the far end: a scroll bar asks its parent to put its thumb there
    // (SB_THUMBPOSITION), a trackbar moves its own.
    struct Case {
        const char* name;
        const char* cls;
        uint32_t style;
        int h;
        int press;  // from the left edge: on the thumb, which lies at the left end
        std::function<bool(Hwnd)> at_end;
    };
    const Case cases[] = {
        {"scroll bar", "SCROLLBAR", SBS_HORZ, 17, 24,
         [this](Hwnd) {
             Strings t = told();
             return std::find(t.begin(), t.end(), "hscroll 4 80") != t.end();
         }},
        {"trackbar", "msctls_trackbar32", 0, 30, 10, [](Hwnd h) { return send_message(h, TBM_GETPOS, 0, 0) == 100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hwnd h = control(c.cls, "", c.style, 10, 10, 160, c.h);
        if (c.cls == std::string("SCROLLBAR")) set_scroll_info(h, SB_CTL, bar_info(0, 99, 20, 0), true);
        drain();
        told();
        Rect r;
        get_window_rect(h, &r);
        Point at{r.left + c.press, (r.top + r.bottom) / 2};
        play([&](InputScript& s) {
            s.move(at.x, at.y);
            s.down();
            s.move(r.right + 400, at.y);
            s.up();
        });
        EXPECT_EQ(get_capture(), 0u);
        EXPECT_TRUE(c.at_end(h));
        destroy_window(h);
        drain();
    }
}

// The keyboard: Space (on its release) presses the focused button, Enter does not (its window decides); Tab and Shift+Tab go round the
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
    EXPECT_EQ(told(), Strings{});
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
