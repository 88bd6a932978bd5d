// Widget helpers: what make-view, update-view, the window procedures and the platform routines read and
// write of the controls' state through their messages: selections, texts, the face options `hint` and
// `tabs`, the colours a control asks its parent for, text measurement (size-text), the scroll bars of
// scroller objects (update-scroller). Face backgrounds are painted here.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "gui/backend/dpi.h"
#include "gui/backend/text/fonts.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/helpers.h"
#include "platform/graphics/text_layout.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/ownership.h"

namespace zol::gui {

using namespace window;

namespace {

// A colour tuple as 0xAARRGGBB (its fourth byte a transparency); 0 for anything else.
uint32_t argb_of(const Cell* color) {
    if (!cell_is(color, TYPE_TUPLE) || tuple_length(color) < 3) return 0;
    uint32_t alpha = 255 - (tuple_length(color) >= 4 ? tuple_byte(color, 3) : 0);
    return alpha << 24 | uint32_t(tuple_byte(color, 0)) << 16 | uint32_t(tuple_byte(color, 1)) << 8 | tuple_byte(color, 2);
}

const Cell* font_field(const Cell* face, const char* name) {
    const Cell* font = facet(face, Facet::font);
    if (!cell_is(font, TYPE_OBJECT)) return &g_none_value;
    Cell word = word_load(name);
    const Cell* v = object_find_value(font, &word);
    return v ? v : &g_none_value;
}

}  // namespace

bool word_is(uint32_t action, const char* name) {
    return action && symbol_resolve(action) == symbol_resolve(symbol_make(name));
}

Reorder reordering(uint32_t action) {
    static const char* const before[] = {"sort", "swap", "random", "change", "trim"};
    static const char* const after[] = {"sorted", "swaped", "randomized", "changed", "trimmed",
                                        "poked",  "put-ed", "reversed",   "moved"};
    for (const char* name : before)
        if (word_is(action, name)) return Reorder::before;
    for (const char* name : after)
        if (word_is(action, name)) return Reorder::after;
    return Reorder::none;
}

void face_cleanup(Hwnd) {}

// A colour tuple (r.g.b, or r.g.b.t with t the transparency) fills the client area with its alpha; without
// one a child window is left alone and a top-level window gets the panel's colour of its theme.
bool paint_face_background(Hwnd hwnd, graphics::Canvas* canvas, const Cell* face) {
    if (!canvas) return false;
    window::Rect all{0, 0, canvas->width(), canvas->height()};
    if (uint32_t argb = argb_of(facet(face, Facet::color))) {
        canvas->clear(all, argb);
        return true;
    }
    if (window::get_style(hwnd) & window::WS_CHILD) return false;
    canvas->clear(all, 0xFF000000 | window::sys_color(hwnd, window::COLOR_BTNFACE));
    return true;
}

bool control_colors(Hwnd control, window::ControlColors* colors) {
    const Cell* face = face_of_window(control);
    if (!face || !colors) return false;
    bool changed = false;
    if (uint32_t text = argb_of(font_field(face, "color"))) {
        colors->text = text | 0xFF000000;
        changed = true;
    }
    if (uint32_t background = argb_of(facet(face, Facet::color))) {
        colors->background = background;
        changed = true;
    }
    return changed;
}

// A value of an options block of set-word/value pairs (none when absent or the block is odd).
const Cell* face_option(const Cell* options, const char* name) {
    if (!cell_is(options, TYPE_BLOCK)) return &g_none_value;
    Series* s = cell_series(options);
    uint32_t at = series_index(options);
    if ((s->used() - at) % 2) return &g_none_value;
    uint32_t wanted = symbol_resolve(symbol_make(name));
    for (uint32_t i = at; i + 1 < s->used(); i += 2) {
        const Cell* key = s->cells() + i;
        if (type_in(FAMILY_ANY_WORD, cell_type(key)) && symbol_resolve(word_symbol(key)) == wanted) return key + 1;
    }
    return &g_none_value;
}

// --- fields and areas

// edit-selection: the face's selected is none for an empty selection, else the pair (start + 1, end).
void edit_selection_follow(Hwnd edit) {
    HeldFace face(edit);
    if (!face.get()) return;
    uint32_t from = 0, to = 0;
    send_message(edit, EM_GETSEL, reinterpret_cast<uintptr_t>(&from), reinterpret_cast<intptr_t>(&to));
    Cell v;
    if (from == to) {
        set_none(&v);
    } else {
        pair_make_at(&v, int32_t(from) + 1, int32_t(to));
    }
    set_facet(face.get(), Facet::selected, &v);
}

// The widget's selection follows a pair! in the face's selected (start, end in either order; start counts
// from 1); anything else leaves it as it is.
void edit_selection_set(Hwnd edit) {
    const Cell* face = face_of_window(edit);
    const Cell* selected = facet(face, Facet::selected);
    if (!cell_is(selected, TYPE_PAIR)) return;
    int32_t a = pair_x(selected), b = pair_y(selected);
    if (a > b) std::swap(a, b);
    send_message(edit, EM_SETSEL, uintptr_t(std::max(a - 1, 0)), std::max(b, 0));
}

// update-text: the face's text follows its widget's: made an empty string when it is none, emptied for an
// empty widget, else filled anew, the face made its owner so that later changes to it are reported.
void update_text(Hwnd hwnd, const Cell* face_value) {
    GcRoot face(*face_value);
    if (!cell_is(face.get(), TYPE_OBJECT) || !is_window(hwnd)) return;
    intptr_t length = send_message(hwnd, WM_GETTEXTLENGTH, 0, 0);
    if (length < 0) return;
    std::string utf8;
    if (length > 0) send_message(hwnd, WM_GETTEXT, 0, reinterpret_cast<intptr_t>(&utf8));
    GcRoot text(*facet(face.get(), Facet::text));
    if (!type_in(FAMILY_ANY_STRING, cell_type(text.get()))) {
        string_make_unit(text.get(), uint32_t(std::min<size_t>(utf8.size(), 0x7FFFFFF0)), 2);
        set_facet(face.get(), Facet::text, text.get());
    } else {
        string_truncate(text.get(), 0);
    }
    if (!utf8.empty()) string_append_utf8(text.get(), reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
    Cell word = word_load("text");
    ownership_bind(text.get(), face.get(), &word);
}

void text_from_face_window(Hwnd hwnd) {
    if (const Cell* face = face_of_window(hwnd)) update_text(hwnd, face);
}

// The hint option: a string shown while the field is empty and not focused; options without one take it away.
void set_hint(Hwnd edit, const Cell* options) {
    const Cell* hint = face_option(options, "hint");
    std::string text = type_in(FAMILY_ANY_STRING, cell_type(hint)) ? string_to_utf8(hint) : std::string();
    std::string_view view = text;
    send_message(edit, EM_SETCUEBANNER, 0, reinterpret_cast<intptr_t>(&view));
}

// The tabs option: one tab stop every n characters (4 dialog units each), else every four characters.
void set_tab_stops(Hwnd edit, const Cell* options) {
    const Cell* tabs = face_option(options, "tabs");
    uint32_t stop = cell_is(tabs, TYPE_INTEGER) && cell_int(tabs) > 0 ? uint32_t(cell_int(tabs)) * 4 : 16;
    send_message(edit, EM_SETTABSTOPS, 1, reinterpret_cast<intptr_t>(&stop));
}

uint32_t accelerated_ex_style(const Cell* options) {
    const Cell* on = face_option(options, "accelerated");
    return cell_is(on, TYPE_LOGIC) && logic_get(on) ? WS_EX_LAYERED : 0;
}

double ratio_of(const Cell* value) {
    if (cell_is(value, TYPE_INTEGER)) return std::clamp(double(cell_int(value)), 0.0, 1.0);
    if (cell_is(value, TYPE_FLOAT) || cell_is(value, TYPE_PERCENT)) return std::clamp(cell_float(value), 0.0, 1.0);
    return -1.0;
}

// --- the caret

// create-caret: the caret of a caret face on the window that shows it, of the face's size and at its offset
// (logical units to pixels); hidden, as every new caret is.
bool create_caret_of(Hwnd hwnd, const Cell* caret_face) {
    auto point = [](const Cell* v, double* x, double* y) {
        if (cell_is(v, TYPE_PAIR)) {
            *x = pair_x(v);
            *y = pair_y(v);
        } else if (cell_is(v, TYPE_POINT2D)) {
            *x = point_coordinate(v, 0);
            *y = point_coordinate(v, 1);
        } else {
            return false;
        }
        return true;
    };
    double w, h, x = 0, y = 0;
    if (!is_window(hwnd) || !point(facet(caret_face, Facet::size), &w, &h)) return false;
    point(facet(caret_face, Facet::offset), &x, &y);
    if (!create_caret(hwnd, std::max(1, device(w)), std::max(1, device(h)))) return false;
    return set_caret_pos(device(x), device(y));
}

// --- routines

namespace {

// size-text face text: the extent of the text (a string, or the face's own text for none) in the face's
// font, a point of logical units; none when there is no string. A base face's is 2 % narrower.
void size_text_routine(const Cell*) {
    Cell* face = arg_object(0);
    const Cell* given = arg(1);
    if (!cell_is(given, TYPE_NONE) && !type_in(FAMILY_ANY_STRING, cell_type(given))) {
        fire_with_type(ERR_SCRIPT_INVALID_TYPE, cell_type(given));
    }
    const Cell* text = cell_is(given, TYPE_NONE) ? facet(face, Facet::text) : given;
    if (!type_in(FAMILY_ANY_STRING, cell_type(text))) {
        set_none(face);
        return;
    }
    std::string utf8 = string_to_utf8(text);
    const Cell* font = facet(face, Facet::font);
    int32_t id = cell_is(font, TYPE_OBJECT) ? get_font_handle(face, font) : default_gui_font();
    graphics::TextFormat format;
    format.font = id;
    std::unique_ptr<graphics::TextLayout> layout(graphics::TextLayout::make(utf8, format, 0, 0));
    double w = 0, h = 0;
    if (layout) {
        graphics::TextPoint size = layout->size();
        w = size.x;
        h = size.y;
    }
    if (face_is(face, FaceKind::base) || face_is(face, FaceKind::rich_text) || face_is(face, FaceKind::window) ||
        face_is(face, FaceKind::panel)) {
        w *= 0.98;
    }
    point2d_make_at(face, float(logical(w)), float(logical(h)));
}

// update-text face: the face's text follows its widget's.
void update_text_routine(const Cell*) {
    Cell* face = arg_object(0);
    if (Hwnd hwnd = window_of_face(face)) update_text(hwnd, face);
    set_none(face);
}

// update-scroller scroller index: the bar of the scroller's parent face follows a changed field: visible?
// shows or hides it, position moves it, page-size and max-size set its page and range (1 to max-size).
void update_scroller_routine(const Cell*) {
    Cell* scroller = arg_object(0);
    const Cell* index = arg_of(1, TYPE_INTEGER);
    auto field = [&](const char* name) {
        Cell word = word_load(name);
        const Cell* v = object_find_value(scroller, &word);
        return v ? v : &g_none_value;
    };
    Hwnd hwnd = cell_is(scroller, TYPE_OBJECT) ? window_of_face(field("parent")) : 0;
    if (hwnd && cell_is(index, TYPE_INTEGER)) {
        uint32_t bar = cell_true(field("vertical?")) ? SB_VERT : SB_HORZ;
        auto number = [&](const char* name) {
            const Cell* v = field(name);
            return cell_is(v, TYPE_INTEGER) ? cell_int(v) : cell_is(v, TYPE_FLOAT) ? whole_pixels(cell_float(v)) : 0;
        };
        ScrollInfo info;
        switch (cell_int(index)) {
            case 0:
                info.mask = SIF_POS | SIF_DISABLENOSCROLL;
                info.pos = number("position");
                set_scroll_info(hwnd, bar, info, true);
                break;
            case 1:
            case 3:
                info.mask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
                info.min = 1;
                info.max = number("max-size");
                info.page = uint32_t(std::max(0, number("page-size")));
                set_scroll_info(hwnd, bar, info, true);
                break;
            case 4: show_scroll_bar(hwnd, bar, cell_true(field("visible?"))); break;
            default: break;
        }
    }
    set_none(scroller);
}

// get-caret-blink-time: the milliseconds a caret stays on (and off) as it blinks.
void get_caret_blink_time_routine(const Cell*) { set_integer(arg(0), int32_t(caret_blink_time())); }

const RoutineRow kRoutines[] = {
    {"get-caret-blink-time", get_caret_blink_time_routine, 0},
    {"size-text", size_text_routine, 2},
    {"update-text", update_text_routine, 1},
    {"update-scroller", update_scroller_routine, 2},
};

}  // namespace

const RoutineTable g_widget_routines = kRoutines;

}  // namespace zol::gui
