// Para and text alignment: a para! object's align, v-align and wrap? turned into the style bits of the widget
// that shows the text (buttons, edits, static texts) or into the text-layout flags of drawn faces (base and
// rich-text), and a changed para applied to a live widget. Buttons draw their text themselves.
#include "gui/backend/text/fonts.h"
#include "gui/backend/text/para.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"

namespace zol::gui {

namespace {

// One row per group of face types: the flags of left, center, right, top, middle, bottom, the defaults, and
// the extra flag with the wrapping that gives it.
struct ParaRow {
    uint32_t horizontal[3], vertical[3];
    uint32_t default_h, default_v;
    uint32_t extra;
    enum { none, when_wrapping, when_not_wrapping } extra_on;
    uint32_t style_mask;  // the window style bits the para owns
};

constexpr ParaRow ROW_BASE{{0, 1, 2}, {0, 4, 8}, 1, 4, 0x10, ParaRow::when_wrapping, 0x2F};
constexpr ParaRow ROW_RICH_TEXT{{0, 1, 2}, {0, 4, 8}, 0, 0, 0x10, ParaRow::when_wrapping, 0x2F};
constexpr ParaRow ROW_BUTTON{{0x100, 0x300, 0x200}, {0x400, 0xC00, 0x800}, 0x300, 0xC00, 0, ParaRow::none, 0xF00};
constexpr ParaRow ROW_CHECK{{0x100, 0x300, 0x200}, {0x400, 0xC00, 0x800}, 0x100, 0xC00, 0, ParaRow::none, 0xF00};
constexpr ParaRow ROW_EDIT{{0, 1, 2}, {0, 0x200, 0}, 0, 0, 0xC0, ParaRow::when_not_wrapping, 0x40C3};
constexpr ParaRow ROW_TEXT{{0, 1, 2}, {0, 0x200, 0}, 0, 0, 0x4000, ParaRow::when_not_wrapping, 0x40C3};

struct ParaWords {
    Cell align, v_align, wrap_q;
    uint32_t left, center, right, top, middle, bottom, text;
};

const ParaWords& words() {
    static const ParaWords w = [] {
        auto sym = [](const char* n) { return symbol_resolve(symbol_make(n)); };
        return ParaWords{word_load("align"), word_load("v-align"), word_load("wrap?"), sym("left"), sym("center"),
                         sym("right"),       sym("top"),           sym("middle"),      sym("bottom"), sym("text")};
    }();
    return w;
}

const ParaRow* para_row(uint32_t type) {
    if (type == face_kind_symbol(FaceKind::base)) return &ROW_BASE;
    if (type == face_kind_symbol(FaceKind::rich_text)) return &ROW_RICH_TEXT;
    if (type == face_kind_symbol(FaceKind::button) || type == face_kind_symbol(FaceKind::toggle)) return &ROW_BUTTON;
    if (type == face_kind_symbol(FaceKind::check) || type == face_kind_symbol(FaceKind::radio)) return &ROW_CHECK;
    if (type == face_kind_symbol(FaceKind::field) || type == face_kind_symbol(FaceKind::area)) return &ROW_EDIT;
    if (type == words().text) return &ROW_TEXT;
    return nullptr;
}

// The index of a word among three (0..2), or -1.
int32_t word_index(const Cell* value, uint32_t a, uint32_t b, uint32_t c) {
    if (!cell_is(value, TYPE_WORD) && !cell_is(value, TYPE_LIT_WORD)) return -1;
    uint32_t s = symbol_resolve(word_symbol(value));
    return s == a ? 0 : s == b ? 1 : s == c ? 2 : -1;
}

}  // namespace

uint32_t para_flags(uint32_t type, const Cell* para) {
    if (!cell_is(para, TYPE_OBJECT)) return 0;
    const ParaRow* row = para_row(type);
    if (!row) return 0;
    const ParaWords& w = words();
    int32_t h = word_index(object_find_value(para, &w.align), w.left, w.center, w.right);
    int32_t v = word_index(object_find_value(para, &w.v_align), w.top, w.middle, w.bottom);
    const Cell* wrap = object_find_value(para, &w.wrap_q);
    bool wrapping = cell_is(wrap, TYPE_NONE) || (cell_is(wrap, TYPE_LOGIC) && logic_get(wrap));
    uint32_t flags = (h < 0 ? row->default_h : row->horizontal[h]) | (v < 0 ? row->default_v : row->vertical[v]);
    if ((row->extra_on == ParaRow::when_wrapping && wrapping) || (row->extra_on == ParaRow::when_not_wrapping && !wrapping))
        flags |= row->extra;
    return flags;
}

void para_style_apply(Hwnd hwnd, const Cell* face) {
    uint32_t type = face_type(face);
    const ParaRow* row = type ? para_row(type) : nullptr;
    if (row && hwnd)
        window::set_style(hwnd, (window::get_style(hwnd) & ~row->style_mask) | para_flags(type, facet(face, Facet::para)));
}

namespace {

// update-para face: the widget's style bits follow its para, and the face notes the change.
void update_para_routine(const Cell*) {
    Cell* face = arg_object(0);
    const Cell* state = facet(face, Facet::state);
    uint32_t type = face_type(face);
    if (cell_is(state, TYPE_BLOCK) && type) {
        // An area's scrolling styles are fixed at creation: its widget is made again by make-view, which
        // keeps the new styles; until make-view is built the styles are rewritten like a field's.
        para_style_apply(window_of_face(face), face);
        Series* s = cell_series(state);
        uint32_t at = series_index(state) + 1;
        if (at < s->used() && cell_is(s->cells() + at, TYPE_INTEGER)) {
            Cell* pending = series_cells_to_write(s) + at;
            set_integer(pending, int32_t(pending->w2 | 0x40000));
        }
    }
    set_none(face);
}

const RoutineRow kRoutines[] = {
    {"update-para", update_para_routine, 1},
};

}  // namespace

const RoutineTable g_para_routines = kRoutines;

intptr_t button_custom_draw(Hwnd, const window::Nmhdr*) { return 0; }

}  // namespace zol::gui
