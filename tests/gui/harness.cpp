// The gui tests' harness: the test routines and the reset before each table and test.
#include "tests/gui/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "gui/backend/loop.h"
#include "gui/backend/procedures.h"
#include "gui/backend/startup.h"
#include "gui/backend/text/fonts.h"
#include "gui/backend/text/para.h"
#include "gui/backend/widgets/button.h"
#include "gui/backend/widgets/calendar.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/lists.h"
#include "gui/backend/widgets/menus.h"
#include "gui/backend/widgets/tab_panel.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "platform/video/video.h"
#include "platform/window/presenter.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/mold.h"
#include "runtime/values/routines.h"
#include "tests/cases/runner.h"

// The font configuration and the text layout library keep caches made once for the life of the process,
// which the leak checker of the sanitizer build would report at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libpango\n"; }

namespace zol::test {

using namespace window;
using gui::Facet;

namespace {

// A pair! or point2D! in pixels (0 for anything else).
Point device_point(const Cell* v) {
    if (cell_is(v, TYPE_PAIR)) return Point{gui::device(pair_x(v)), gui::device(pair_y(v))};
    if (cell_is(v, TYPE_POINT2D)) return Point{gui::device(point_coordinate(v, 0)), gui::device(point_coordinate(v, 1))};
    return Point{};
}

uint32_t symbol_of(const Cell* word) { return symbol_resolve(word_symbol(word)); }
bool is_word(const Cell* c, const char* name) {
    return is_any_word(c) && symbol_of(c) == symbol_resolve(symbol_make(name));
}

// The class and styles make-view gives a control's face: buttons, toggles, checks and radios, fields and
// areas, texts, scrollers, text-lists, drop-downs and drop-lists, sliders, progress bars, tab panels and
// calendars; false for any other type.
bool control_class(const Cell* face, Point size, const char** cls, uint32_t* style, uint32_t* ex_style) {
    using gui::FaceKind;
    auto is = [&](FaceKind t) { return gui::face_is(face, t); };
    bool tri = gui::face_has_flag(face, symbol_make("tri-state"));
    if (is(FaceKind::button)) {
        *cls = "ZolButton";
        *style = BS_MULTILINE;
    } else if (is(FaceKind::toggle)) {
        *cls = "ZolButton";
        *style = BS_AUTOCHECKBOX | BS_PUSHLIKE;
    } else if (is(FaceKind::check)) {
        *cls = "ZolButton";
        *style = WS_TABSTOP | (tri ? BS_AUTO3STATE : BS_AUTOCHECKBOX);
    } else if (is(FaceKind::radio)) {
        *cls = "ZolButton";
        *style = WS_TABSTOP | BS_RADIOBUTTON;
    } else if (is(FaceKind::field)) {
        *cls = "ZolField";
        *style = WS_TABSTOP | ES_AUTOHSCROLL | (gui::face_has_flag(face, symbol_make("password")) ? ES_PASSWORD : 0);
        *ex_style = WS_EX_CLIENTEDGE;
    } else if (is(FaceKind::area)) {
        *cls = "ZolArea";
        *style = WS_VSCROLL | WS_TABSTOP | ES_AUTOVSCROLL | ES_MULTILINE | WS_HSCROLL | ES_AUTOHSCROLL;
        *ex_style = WS_EX_CLIENTEDGE;
    } else if (is(FaceKind::scroller)) {
        *cls = "ZolScroller";
        *style = size.y > size.x ? SBS_VERT : SBS_HORZ;
    } else if (gui::face_type(face) == symbol_resolve(symbol_make("text"))) {
        *cls = "ZolFace";
    } else if (is(FaceKind::text_list)) {
        *cls = "ZolListBox";
        *style = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL;
        *ex_style = WS_EX_CLIENTEDGE;
    } else if (is(FaceKind::drop_down)) {
        *cls = "ZolCombo";
        *style = CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS;
    } else if (is(FaceKind::drop_list)) {
        *cls = "ZolCombo";
        *style = CBS_DROPDOWNLIST | CBS_HASSTRINGS;
    } else if (is(FaceKind::slider)) {
        *cls = "ZolSlider";
        *style = size.y > size.x ? TBS_VERT | TBS_DOWNISLEFT : 0;
    } else if (gui::face_type(face) == symbol_resolve(symbol_make("progress"))) {
        *cls = "ZolProgress";
        *style = size.y > size.x ? PBS_VERTICAL : 0;
    } else if (is(FaceKind::tab_panel)) {
        *cls = "ZolTabpanel";
    } else if (gui::face_type(face) == symbol_resolve(symbol_make("calendar"))) {
        *cls = "ZolCalendar";
        *style = MCS_NOTODAY | MCS_SHORTDAYSOFWEEK | MCS_NOSELCHANGEONNAV;
    } else {
        return false;
    }
    return true;
}

// test-view face: a window for the face, as make-view would make it, at its offset and of its size: a
// top-level "ZolWindow" for a window face (with its menu bar when its menu makes one), else a child of its
// parent face's window ("ZolBase" for base, "ZolCamera" for camera, a control's class for a control (its
// text, check and scroll range as make-view gives them), "ZolPanel" for anything else; with layered among
// its flags, a layered one; all-over as make-view keeps it). The face's state becomes [handle 0 none false];
// a size given as a pair! asks for pairs; a rate starts its timer.
void test_view(const Cell*) {
    GcRoot face(*arg(0));
    bool top = gui::face_is(face.get(), gui::FaceKind::window);
    const char* cls = top                                                             ? "ZolWindow"
                      : gui::face_is(face.get(), gui::FaceKind::base)                 ? "ZolBase"
                      : gui::face_type(face.get()) == symbol_resolve(symbol_make("camera")) ? "ZolCamera"
                                                                                      : "ZolPanel";
    Hwnd parent = top ? 0 : gui::window_of_face(gui::facet(face.get(), Facet::parent));
    Point at = device_point(gui::facet(face.get(), Facet::offset));
    Point size = device_point(gui::facet(face.get(), Facet::size));
    bool pair = cell_is(gui::facet(face.get(), Facet::size), TYPE_PAIR);
    uint32_t style = (top ? WS_CAPTION : WS_CHILD | WS_CLIPSIBLINGS) | WS_VISIBLE;
    uint32_t ex_style = gui::face_has_flag(face.get(), symbol_make("layered")) ? WS_EX_LAYERED : 0;
    uint32_t control_style = 0;
    bool control = !top && control_class(face.get(), size, &cls, &control_style, &ex_style);
    style |= control_style;
    const Cell* text_facet = gui::facet(face.get(), Facet::text);
    std::string text = control && cell_is(text_facet, TYPE_STRING) ? string_to_utf8(text_facet) : "";
    // A window face's menu bar, above its client area of the face's size.
    window::Hmenu bar = top ? gui::menu_bar_make(face.get()) : 0;
    Rect outer{0, 0, size.x, size.y};
    adjust_window_rect(&outer, style, bar != 0, ex_style);
    gui::register_window_classes();  // as make-view does before its first window
    Hwnd hwnd = create_window(ex_style, cls, text, style, at.x, at.y, outer.width(), outer.height(), parent, bar, face.get());
    if (hwnd && control) {
        using gui::FaceKind;
        if (gui::face_is(face.get(), FaceKind::check) || gui::face_is(face.get(), FaceKind::radio) ||
            gui::face_is(face.get(), FaceKind::toggle)) {
            gui::set_check(hwnd, gui::facet(face.get(), Facet::data), gui::face_has_flag(face.get(), symbol_make("tri-state")));
        }
        // The lists fill their items, a tab panel builds its tabs, a calendar takes its date; a slider and a
        // progress bar range over their length, their position from their data (a vertical slider's counted
        // from its bottom).
        const Cell* data = gui::facet(face.get(), Facet::data);
        if (gui::face_is(face.get(), FaceKind::text_list)) gui::set_list_items(hwnd, face.get());
        if (gui::face_is(face.get(), FaceKind::drop_down) || gui::face_is(face.get(), FaceKind::drop_list)) {
            gui::set_combo_items(hwnd, face.get(), gui::face_is(face.get(), FaceKind::drop_list));
        }
        if (gui::face_is(face.get(), FaceKind::tab_panel)) gui::set_tabs(hwnd, face.get());
        if (std::string_view(cls) == "ZolCalendar" && cell_is(data, TYPE_DATE)) gui::set_calendar_date(hwnd, data);
        bool slider = gui::face_is(face.get(), FaceKind::slider);
        if (slider || std::string_view(cls) == "ZolProgress") {
            int32_t length = std::max(size.x, size.y);
            double ratio = std::max(0.0, gui::ratio_of(data));
            int32_t pos = int32_t(std::lround(ratio * length));
            if (slider && size.y > size.x) pos = length - pos;
            if (slider) {
                send_message(hwnd, TBM_SETRANGE, 1, make_lparam(0, length));
                send_message(hwnd, TBM_SETPOS, 1, pos);
            } else {
                send_message(hwnd, PBM_SETRANGE32, 0, length);
                send_message(hwnd, PBM_SETPOS, uintptr_t(pos), 0);
            }
        }
        if (gui::face_is(face.get(), FaceKind::scroller)) {
            ScrollInfo info;
            info.mask = SIF_ALL;
            info.max = 100;
            info.page = 10;
            set_scroll_info(hwnd, SB_CTL, info, true);
        }
    }
    if (!hwnd) fire(ERR_SCRIPT_INVALID_ARG, face.get());
    if (pair) gui::window_data(hwnd)->backend_bits |= gui::BACKEND_PAIR;
    if (gui::face_has_flag(face.get(), symbol_make("all-over"))) gui::window_data(hwnd)->face_flags |= gui::FACE_FLAG_ALL_OVER;
    GcRoot state;
    block_make_at(state.get(), 4);
    Cell h, zero, none, no;
    handle_make_at(&h, int32_t(hwnd), HANDLE_WINDOW);
    set_integer(&zero, 0);
    set_none(&none);
    set_logic(&no, false);
    for (Cell* c : {&h, &zero, &none, &no}) block_rs_append(state.get(), c);
    gui::set_facet(face.get(), Facet::state, state.get());
    const Cell* rate = gui::facet(face.get(), Facet::rate);
    if (!cell_is(rate, TYPE_NONE)) gui::face_set_rate(hwnd, rate);
    handle_make_at(arg(0), int32_t(hwnd), HANDLE_WINDOW);
}

// test-window face action arg: close (posts WM_CLOSE), move and size (to a pair of logical units),
// minimize, maximize, restore, display-change (sends WM_DISPLAYCHANGE; post-display-change posts it),
// destroy, release (destroys the window and releases a view loop, as destroy-view does), menu (its bar made
// again from its menu, as update-view does).
void test_window(const Cell*) {
    Hwnd hwnd = gui::window_of_face(arg(0));
    const Cell* action = arg(1);
    if (!hwnd) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    Point p = device_point(arg(2));
    if (is_word(action, "close")) {
        post_message(hwnd, WM_CLOSE, 0, 0);
    } else if (is_word(action, "move")) {
        set_window_pos(hwnd, 0, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    } else if (is_word(action, "size")) {
        set_window_pos(hwnd, 0, 0, 0, p.x, p.y, SWP_NOMOVE | SWP_NOZORDER);
    } else if (is_word(action, "minimize")) {
        show_window(hwnd, SW_MINIMIZE);
    } else if (is_word(action, "maximize")) {
        show_window(hwnd, SW_SHOWMAXIMIZED);
    } else if (is_word(action, "restore")) {
        show_window(hwnd, SW_RESTORE);
    } else if (is_word(action, "display-change")) {
        send_message(hwnd, WM_DISPLAYCHANGE, 32, make_lparam(1920, 1080));
    } else if (is_word(action, "post-display-change")) {
        post_message(hwnd, WM_DISPLAYCHANGE, 32, make_lparam(1920, 1080));
    } else if (is_word(action, "destroy")) {
        destroy_window(hwnd);
    } else if (is_word(action, "menu")) {
        gui::menu_bar_update(hwnd, arg(0));
    } else if (is_word(action, "release")) {
        destroy_window(hwnd);
        gui::view_loop_release(hwnd, true);
    } else {
        fire(ERR_SCRIPT_INVALID_ARG, action);
    }
    callback_raise_parked();
    set_none(arg(0));
}

// test-input [key "ctrl+a" text "hé" move 10x20 down up alt-down alt-up mid-down mid-up aux-down aux-up
// wheel 1 advance 100 menu-item 1x2]: played from now (points in pixels on the screen; menu-item LxP moves to
// item P of menu level L, -1 the innermost, a millisecond after what came before).
void test_input(const Cell*) {
    InputScript script;
    Series* s = cell_series(arg(0));
    for (uint32_t i = series_index(arg(0)); i < s->used(); i++) {
        const Cell* a = s->cells() + i;
        const Cell* next = i + 1 < s->used() ? s->cells() + i + 1 : &g_none_value;
        if (is_word(a, "key") && cell_is(next, TYPE_STRING)) {
            if (!script.key(string_to_utf8(next))) fire(ERR_SCRIPT_INVALID_ARG, next);
            i++;
        } else if (is_word(a, "text") && cell_is(next, TYPE_STRING)) {
            script.text(string_to_utf8(next));
            i++;
        } else if (is_word(a, "move") && cell_is(next, TYPE_PAIR)) {
            script.move(pair_x(next), pair_y(next));
            i++;
        } else if (is_word(a, "menu-item") && cell_is(next, TYPE_PAIR)) {
            script.advance(1);  // the menu as it is shown once what came before was taken
            script.menu_item(pair_x(next), pair_y(next));
            i++;
        } else if (is_word(a, "wheel") && cell_is(next, TYPE_INTEGER)) {
            script.wheel(cell_int(next));
            i++;
        } else if (is_word(a, "advance") && cell_is(next, TYPE_INTEGER)) {
            script.advance(uint32_t(cell_int(next)));
            i++;
        } else if (is_word(a, "down") || is_word(a, "up")) {
            is_word(a, "down") ? script.down() : script.up();
        } else if (is_word(a, "alt-down") || is_word(a, "alt-up")) {
            is_word(a, "alt-down") ? script.down(Button::right) : script.up(Button::right);
        } else if (is_word(a, "mid-down") || is_word(a, "mid-up")) {
            is_word(a, "mid-down") ? script.down(Button::middle) : script.up(Button::middle);
        } else if (is_word(a, "aux-down") || is_word(a, "aux-up")) {
            is_word(a, "aux-down") ? script.down(Button::x1) : script.up(Button::x1);
        } else {
            fire(ERR_SCRIPT_INVALID_ARG, a);
        }
    }
    play_input(script);
    set_none(arg(0));
}

// test-hold "ctrl" true: presses a key at once (false lets it go), outside any script: a modifier held over
// the pointer actions a script plays after it.
void test_hold(const Cell*) {
    InputScript script;
    if (!script.key(string_to_utf8(arg(0))) || script.actions().empty()) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    const std::vector<KeyEvent>& keys = script.actions().front().keys;
    for (const KeyEvent& k : keys) {
        if (k.press == arg_logic(1)) {
            key_input(k);
            break;
        }
    }
    set_none(arg(0));
}

void test_rate(const Cell*) {
    Hwnd hwnd = gui::window_of_face(arg(0));
    if (!hwnd) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    gui::face_set_rate(hwnd, arg(1));
    set_none(arg(0));
}

void test_clock(const Cell*) { set_integer(arg(0), int32_t(tick_count())); }

// test-key-wait: the terminal console's wait for a key (on a pipe of its own), step after step as long as each
// answers that it handled messages; the answer that ended it. A handler run meanwhile may call test-key-press
// to type a key into the pipe.
int g_key_pipe[2] = {-1, -1};

void test_key_press(const Cell*) {
    if (g_key_pipe[1] < 0 || write(g_key_pipe[1], "k", 1) != 1) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    set_none(arg(0));
}

void test_key_wait(const Cell*) {
    if (pipe(g_key_pipe) != 0) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    int answer = 0;
    while (answer == 0) answer = gui::wait_events_for_input(g_key_pipe[0]);
    close(g_key_pipe[0]);
    close(g_key_pipe[1]);
    g_key_pipe[0] = g_key_pipe[1] = -1;
    set_integer(arg(0), answer);
}

// test-advance ms: the virtual clock moves on, as for a handler that works that long.
void test_advance(const Cell*) {
    if (cell_int(arg(0)) < 0) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    advance_clock(uint32_t(cell_int(arg(0))));
    set_none(arg(0));
}

// test-pixels face: the client size of the face's window in pixels, a pair!.
void test_pixels(const Cell*) {
    Rect r;
    if (!get_client_rect(gui::window_of_face(arg(0)), &r)) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    pair_make_at(arg(0), r.width(), r.height());
}

// test-font-family name: the family a font of that name is drawn with.
void test_font_family(const Cell*) {
    std::string family = graphics::fonts::resolved_family(string_to_utf8(arg(0)));
    string_load(reinterpret_cast<const uint8_t*>(family.data()), uint32_t(family.size()), arg(0), STRING_UTF8);
}

// test-para-flags type para: the para's flags for a face type.
void test_para_flags(const Cell*) { set_integer(arg(0), int32_t(gui::para_flags(symbol_of(arg(0)), arg(1)))); }

// test-font-record font slot: [height pixels family bold italic underline strike] of the record in a slot of
// the font's state block, none when the slot holds none.
void test_font_record(const Cell*) {
    int32_t id = gui::font_state_handle(arg(0), uint32_t(arg(1)->w2));
    const graphics::FontSpec* spec = graphics::fonts::spec(id);
    if (!spec) {
        set_none(arg(0));
        return;
    }
    Cell* out = block_push_new(7);
    set_integer(block_alloc_tail(out), graphics::fonts::height(id));
    set_float(block_alloc_tail(out), spec->pixels);
    string_load_in(out, reinterpret_cast<const uint8_t*>(spec->family.data()), uint32_t(spec->family.size()), STRING_UTF8);
    for (bool b : {spec->bold, spec->italic, spec->underline, spec->strike}) set_logic(block_alloc_tail(out), b);
    *arg(0) = *out;
}

// The font chooser of the tests: it answers what test-font-answer gave (none: cancel) and keeps what it was
// asked, which test-font-asked gives as [name tenths weight italic fixed].
gui::FontChoice g_font_answer, g_font_asked;
bool g_font_cancel = true, g_font_fixed = false;
bool test_chooser(const gui::FontChoice& initial, bool fixed, gui::FontChoice* answer) {
    g_font_asked = initial;
    g_font_fixed = fixed;
    if (g_font_cancel) return false;
    *answer = g_font_answer;
    return true;
}

void test_font_answer(const Cell*) {
    g_font_cancel = !cell_is(arg(0), TYPE_BLOCK);
    if (!g_font_cancel) {
        const Cell* c = cell_series(arg(0))->cells() + series_index(arg(0));
        g_font_answer = gui::FontChoice{string_to_utf8(c), int32_t(c[1].w2), int32_t(c[2].w2), is_word(c + 3, "true")};
    }
    gui::set_font_chooser(test_chooser);
    set_none(arg(0));
}

void test_font_asked(const Cell*) {
    Cell* out = block_push_new(5);
    string_load_in(out, reinterpret_cast<const uint8_t*>(g_font_asked.name.data()), uint32_t(g_font_asked.name.size()),
                   STRING_UTF8);
    set_integer(block_alloc_tail(out), g_font_asked.point_size_tenths);
    set_integer(block_alloc_tail(out), g_font_asked.weight);
    set_logic(block_alloc_tail(out), g_font_asked.italic);
    set_logic(block_alloc_tail(out), g_font_fixed);
    *arg(0) = *out;
}

// test-snapshot face: the face's window painted where it needs to be, then its pixels as an image!.
void test_snapshot(const Cell*) {
    Hwnd hwnd = gui::window_of_face(arg(0));
    window::Pixels pixels;
    window::update_window(hwnd);
    if (!window::snapshot(hwnd, &pixels)) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    uint32_t record = image_from_memory(uint32_t(pixels.width), uint32_t(pixels.height), 0, pixels.argb.data());
    image_make_at(arg(0), record);
}

// The changes of a face's top-level window since they were last taken, as the display would be given them.
bool take_changes(const Cell* face, window::detail::Changes* changes) {
    Hwnd top = window::get_ancestor(gui::window_of_face(face), GA_ROOT);
    Rect whole;
    if (!top || !window::get_window_rect(top, &whole)) fire(ERR_SCRIPT_INVALID_ARG, face);
    window::update_window(gui::window_of_face(face));
    std::vector<uint32_t> pixels(size_t(std::max(1, whole.width())) * size_t(std::max(1, whole.height())));
    return window::detail::compose_changed(top, false, pixels.data(), size_t(std::max(1, whole.width())), changes);
}

// test-damage face: what of the face's top-level window changed since the last call, as the display would be
// sent it: [offset size] in device pixels of the window (its menu bar's strip at the top) of the rectangle
// holding every part sent, or none. The headless presenter sends nothing, so the damage waits here.
void test_damage(const Cell*) {
    window::detail::Changes changes;
    Rect r;
    if (take_changes(arg(0), &changes)) {
        for (const Rect& part : changes.rects) r = window::detail::unite(r, part);
    }
    if (r.empty()) {
        set_none(arg(0));
        return;
    }
    GcRoot out;
    block_make_at(out.get(), 2);
    pair_make_at(block_alloc_tail(out.get()), r.left, r.top);
    pair_make_at(block_alloc_tail(out.get()), r.width(), r.height());
    *arg(0) = *out;
}

// test-changes face: the same changes in full, [moves rects]: each move as its rectangle's offset and size and
// the offset it moves by, each rectangle sent as its offset and size; none when nothing changed.
void test_changes(const Cell*) {
    window::detail::Changes changes;
    if (!take_changes(arg(0), &changes)) {
        set_none(arg(0));
        return;
    }
    GcRoot out, moves, rects;
    block_make_at(moves.get(), 3 * changes.moves.size());
    for (const window::detail::Move& m : changes.moves) {
        pair_make_at(block_alloc_tail(moves.get()), m.rect.left, m.rect.top);
        pair_make_at(block_alloc_tail(moves.get()), m.rect.width(), m.rect.height());
        pair_make_at(block_alloc_tail(moves.get()), m.dx, m.dy);
    }
    block_make_at(rects.get(), 2 * changes.rects.size());
    for (const Rect& r : changes.rects) {
        pair_make_at(block_alloc_tail(rects.get()), r.left, r.top);
        pair_make_at(block_alloc_tail(rects.get()), r.width(), r.height());
    }
    block_make_at(out.get(), 2);
    *block_alloc_tail(out.get()) = *moves;
    *block_alloc_tail(out.get()) = *rects;
    *arg(0) = *out;
}

// test-unplug n unplugged?: the synthetic camera of the n-th entry of ZOL_CAMERA_SYNTHETIC unplugged (its
// stream is lost, it is listed no more) or plugged back.
void test_unplug(const Cell*) {
    platform::video::synthetic_unplug(size_t(arg_integer(0) - 1), arg_logic(1));
    set_none(arg(0));
}

// test-widget face: what the face's window holds now, as [text style visible? enabled? focused?]: its
// window text, its style bits, whether it and its ancestors are shown, whether it takes input and whether
// it has the keyboard focus; none for a face without a window.
void test_widget(const Cell*) {
    Hwnd hwnd = gui::window_of_face(arg(0));
    if (!hwnd) {
        set_none(arg(0));
        return;
    }
    std::string text = get_window_text(hwnd);
    Cell* out = block_push_new(5);
    string_load_in(out, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), STRING_UTF8);
    set_integer(block_alloc_tail(out), int32_t(get_style(hwnd)));
    set_logic(block_alloc_tail(out), is_visible(hwnd));
    set_logic(block_alloc_tail(out), is_enabled(hwnd));
    set_logic(block_alloc_tail(out), get_focus() == hwnd);
    *arg(0) = *out;
}

// test-tabs face: a tab panel's tabs as its control holds them, [[titles] chosen], chosen counted from 1 (0
// for none); none for a face without a window.
void test_tabs(const Cell*) {
    Hwnd hwnd = gui::window_of_face(arg(0));
    if (!hwnd) {
        set_none(arg(0));
        return;
    }
    int32_t n = int32_t(send_message(hwnd, TCM_GETITEMCOUNT, 0, 0));
    GcRoot titles, out;
    block_make_at(titles.get(), uint32_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; i++) {
        std::string title;
        send_message(hwnd, TCM_GETITEM, uintptr_t(i), reinterpret_cast<intptr_t>(&title));
        string_load_in(titles.get(), reinterpret_cast<const uint8_t*>(title.data()), uint32_t(title.size()),
                       STRING_UTF8);
    }
    block_make_at(out.get(), 2);
    *block_alloc_tail(out.get()) = *titles;
    set_integer(block_alloc_tail(out.get()), int32_t(send_message(hwnd, TCM_GETCURSEL, 0, 0)) + 1);
    *arg(0) = *out;
}

// test-screen offset size: what the screen shows there (every top-level window, menus included), an image!.
void test_screen(const Cell*) {
    Point at{pair_x(arg(0)), pair_y(arg(0))};
    Rect area{at.x, at.y, at.x + pair_x(arg(1)), at.y + pair_y(arg(1))};
    window::Pixels pixels;
    if (!window::screen_snapshot(area, &pixels)) fire(ERR_SCRIPT_INVALID_ARG, arg(1));
    uint32_t record = image_from_memory(uint32_t(pixels.width), uint32_t(pixels.height), 0, pixels.argb.data());
    image_make_at(arg(0), record);
}

// A menu of the window layer as text to load: each item [label id word] (none for no word), a submenu's
// [label id none [items]], a separator the word ---.
std::string describe_menu(window::Hmenu menu, int depth = 0) {
    std::string out = "[";
    int32_t n = window::get_menu_item_count(menu);
    for (int32_t i = 0; i < n; i++) {
        window::MenuItemInfo info;
        info.mask = MIIM_FTYPE | MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_SUBMENU;
        window::get_menu_item_info(menu, uint32_t(i), true, &info);
        if (i) out += " ";
        if (info.type & MFT_SEPARATOR) {
            out += "---";
            continue;
        }
        std::string label;
        for (char c : info.text) {
            label += c == '^' ? std::string("^^") : c == '"' ? std::string("^\"") : c == '\t' ? std::string("^-") : std::string(1, c);
        }
        out += "[\"" + label + "\" " + std::to_string(info.id) + " ";
        out += uint32_t(info.data) == 0xFFFFFFFF ? std::string("none") : symbol_c_string(uint32_t(info.data));
        if (info.submenu && depth < 64) out += " " + describe_menu(info.submenu, depth + 1);
        out += "]";
    }
    return out + "]";
}

// test-menu face-or-block: the menu bar of a window face's window (none without one), or the menu a block
// builds, as text to load (describe_menu).
void test_menu(const Cell*) {
    window::Hmenu menu = 0;
    bool built = cell_is(arg(0), TYPE_BLOCK);
    if (built) {
        menu = gui::build_menu(arg(0), window::create_popup_menu());
    } else {
        menu = window::get_menu(gui::window_of_face(arg(0)));
    }
    if (!menu) {
        set_none(arg(0));
        return;
    }
    std::string text = describe_menu(menu);
    if (built) window::destroy_menu(menu);
    *arg(0) = *string_load(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), nullptr, STRING_UTF8);
}

// test-control face: what the face's control holds, asked by its own messages: a list box [items current], a
// combo box [items current text], a tab control [titles current] (current 0-based, -1 for none); a slider or
// a progress bar [min max position]; a scroller [min max page position]; a calendar its day as a date!; a button [check slots size] (its image
// slots and the first one's size) or, without images, [check none]; a field or an area [text start end]
// (its selection's ends, 0-based). Anything else gives none.
void test_control(const Cell*) {
    Hwnd hwnd = gui::window_of_face(arg(0));
    if (!hwnd) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
    std::string cls = class_name(hwnd);
    std::transform(cls.begin(), cls.end(), cls.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    GcRoot out;
    block_make_at(out.get(), 4);
    auto integer = [&](intptr_t v) {
        Cell c;
        set_integer(&c, int32_t(v));
        block_rs_append(out.get(), &c);
    };
    auto texts = [&](uint32_t count_message, uint32_t text_message) {
        GcRoot items;
        block_make_at(items.get(), 4);
        int32_t n = int32_t(send_message(hwnd, count_message, 0, 0));
        for (int32_t i = 0; i < n; i++) {
            std::string text;
            send_message(hwnd, text_message, uintptr_t(i), reinterpret_cast<intptr_t>(&text));
            string_load_in(items.get(), reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), STRING_UTF8);
        }
        block_rs_append(out.get(), items.get());
    };
    if (cls == "zollistbox") {
        texts(LB_GETCOUNT, LB_GETTEXT);
        integer(send_message(hwnd, LB_GETCURSEL, 0, 0));
    } else if (cls == "zolcombo") {
        texts(CB_GETCOUNT, CB_GETLBTEXT);
        integer(send_message(hwnd, CB_GETCURSEL, 0, 0));
        std::string text = get_window_text(hwnd);
        string_load_in(out.get(), reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), STRING_UTF8);
    } else if (cls == "zolfield" || cls == "zolarea") {
        std::string text = get_window_text(hwnd);
        string_load_in(out.get(), reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), STRING_UTF8);
        uint32_t from = 0, to = 0;
        send_message(hwnd, EM_GETSEL, reinterpret_cast<uintptr_t>(&from), reinterpret_cast<intptr_t>(&to));
        integer(from);
        integer(to);
    } else if (cls == "zoltabpanel") {
        texts(TCM_GETITEMCOUNT, TCM_GETITEM);
        integer(send_message(hwnd, TCM_GETCURSEL, 0, 0));
    } else if (cls == "zolslider") {
        for (uint32_t m : {TBM_GETRANGEMIN, TBM_GETRANGEMAX, TBM_GETPOS}) integer(send_message(hwnd, m, 0, 0));
    } else if (cls == "zolscroller") {
        ScrollInfo info;
        info.mask = SIF_ALL;
        if (!get_scroll_info(hwnd, SB_CTL, &info)) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
        for (int32_t v : {info.min, info.max, int32_t(info.page), info.pos}) integer(v);
    } else if (cls == "zolprogress") {
        integer(send_message(hwnd, PBM_GETRANGE, 1, 0));
        integer(send_message(hwnd, PBM_GETRANGE, 0, 0));
        integer(send_message(hwnd, PBM_GETPOS, 0, 0));
    } else if (cls == "zolcalendar") {
        SystemTime day;
        if (!send_message(hwnd, MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&day))) fire(ERR_SCRIPT_INVALID_ARG, arg(0));
        date_make_at(arg(0), day.year, day.month, day.day, 0, 0, false);
        return;
    } else if (cls == "zolbutton") {
        integer(send_message(hwnd, BM_GETCHECK, 0, 0));
        ButtonImages images;
        send_message(hwnd, BCM_GETIMAGELIST, 0, reinterpret_cast<intptr_t>(&images));
        if (images.images.empty()) {
            block_rs_append(out.get(), &g_none_value);
        } else {
            integer(intptr_t(images.images.size()));
            Cell size;
            pair_make_at(&size, images.images[0].width, images.images[0].height);
            block_rs_append(out.get(), &size);
        }
    } else {
        set_none(arg(0));
        return;
    }
    *arg(0) = *out;
}

const RoutineRow kRoutines[] = {
    {"test-view", test_view, 1},
    {"test-control", test_control, 1},
    {"test-unplug", test_unplug, 2},
    {"test-widget", test_widget, 1},
    {"test-tabs", test_tabs, 1},
    {"test-window", test_window, 3},
    {"test-input", test_input, 1},
    {"test-rate", test_rate, 2},
    {"test-hold", test_hold, 2},
    {"test-clock", test_clock, 0},
    {"test-advance", test_advance, 1},
    {"test-key-wait", test_key_wait, 0},
    {"test-key-press", test_key_press, 0},
    {"test-pixels", test_pixels, 1},
    {"test-font-family", test_font_family, 1},
    {"test-para-flags", test_para_flags, 2},
    {"test-font-record", test_font_record, 2},
    {"test-font-answer", test_font_answer, 1},
    {"test-font-asked", test_font_asked, 0},
    {"test-snapshot", test_snapshot, 1},
    {"test-damage", test_damage, 1},
    {"test-changes", test_changes, 1},
    {"test-screen", test_screen, 2},
    {"test-menu", test_menu, 1},
};

const char kPrelude[] = R"(
test-view: make routine! [[face [object!]] [test-view]]
test-control: make routine! [[face [object!]] [test-control]]
test-window: make routine! [[face [object!] action [word!] arg [any-type!]] [test-window]]
test-input: make routine! [[actions [block!]] [test-input]]
test-rate: make routine! [[face [object!] rate [any-type!]] [test-rate]]
test-hold: make routine! [[key [string!] down? [logic!]] [test-hold]]
test-clock: make routine! [[return: [integer!]] [test-clock]]
test-advance: make routine! [[ms [integer!]] [test-advance]]
test-key-wait: make routine! [[return: [integer!]] [test-key-wait]]
test-key-press: make routine! [[] [test-key-press]]
test-pixels: make routine! [[face [object!] return: [pair!]] [test-pixels]]
test-font-family: make routine! [[name [string!] return: [string!]] [test-font-family]]
test-para-flags: make routine! [[type [word!] para [any-type!] return: [integer!]] [test-para-flags]]
test-font-record: make routine! [[font [object!] slot [integer!]] [test-font-record]]
test-font-answer: make routine! [[answer [block! none!]] [test-font-answer]]
test-font-asked: make routine! [[return: [block!]] [test-font-asked]]
test-snapshot: make routine! [[face [object!] return: [image!]] [test-snapshot]]
test-damage: make routine! [[face [object!]] [test-damage]]
test-changes: make routine! [[face [object!]] [test-changes]]
test-unplug: make routine! [[n [integer!] unplugged? [logic!]] [test-unplug]]
test-widget: make routine! [[face [object!]] [test-widget]]
test-tabs: make routine! [[face [object!]] [test-tabs]]
test-screen: make routine! [[offset [pair!] size [pair!] return: [image!]] [test-screen]]
test-menu: make routine! [[menu [object! block!] return: [string! none!]] [test-menu]]
; the toolkit's view object, for the tables of faces
if all [object? system/view not value? 'toolkit-view] [toolkit-view: system/view]
; and its face!, which tests of the back-end alone replace with a bare object of their own
either value? 'toolkit-face! [face!: :toolkit-face!] [toolkit-face!: :face!]
system/view: none
)";

void before_table() { gui_test_reset(); }

struct Install {
    Install() { g_before_table = before_table; }
} g_install;

}  // namespace

void gui_test_reset() {
    static bool registered = false;
    if (!registered) {
        routines_register(kRoutines);
        registered = true;
    }
    gui::gui_reset();
    gui::set_font_chooser(nullptr);
    for (size_t i = 0; i < platform::video::MAX_DEVICES; i++) platform::video::synthetic_unplug(i, false);
    use_virtual_clock(true);
    BuiltinScope builtin;
    GcRoot code;
    load_global(reinterpret_cast<const uint8_t*>(kPrelude), sizeof kPrelude - 1, code.get());
    eval_block(code.get(), false);
    stack_reset();
}

bool updating_golden() {
    const char* update = std::getenv("ZOL_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

int shot_pixels_beyond_golden() {
    return std::stoi(zol("n: 0 repeat i length? shot [d: (shot/:i - golden/:i) + (golden/:i - shot/:i) "
                         "if 2 < max max d/1 d/2 max d/3 any [d/4 0] [n: n + 1]] n"));
}

void expect_shot_like_golden(const std::string& path) {
    if (updating_golden()) {
        ASSERT_EQ(zol("save %" + path + " shot 0"), "0");
        return;
    }
    ASSERT_EQ(zol("golden: load %" + path + " golden/size = shot/size"), "true") << path;
    int beyond = shot_pixels_beyond_golden();
    EXPECT_LE(beyond, std::stoi(zol("shot/size/x * shot/size/y")) / 1000) << path << ": " << beyond
                                                                         << " pixels differ";
}

namespace {

// Loads and runs code in the global context with the n-th allocation from now failing (none when n is 0),
// the failure disarmed before the outcome is molded: the molded result, or "!! <type> <id>" for an error.
std::string zol_outcome(const std::string& code, uint64_t n) {
    stack_reset();
    GcRoot block, result, error;
    if (n) memory_fail_allocation(n);
    ErrorId id = catch_error(
        [&] {
            load_global(reinterpret_cast<const uint8_t*>(code.data()), code.size(), block.get());
            eval_block(block.get(), false);
            *result = *stack_top();
        },
        error.get());
    if (n) memory_fail_allocation(0);
    g_system.pending = UNWIND_NONE;
    if (id != ERR_COUNT) {
        return "!! " + mold_text(error_field(error.get(), ERROR_FIELD_TYPE)) + " " +
               mold_text(error_field(error.get(), ERROR_FIELD_ID));
    }
    return mold_text(result.get());
}

}  // namespace

std::string zol(const std::string& code) { return zol_outcome(code, 0); }

std::string zol_failing(const std::string& code, uint64_t n, bool* failed) {
    uint64_t injected = memory_injected_failures();
    std::string outcome = zol_outcome(code, n);
    *failed = memory_injected_failures() != injected;
    return outcome;
}

}  // namespace zol::test
