// Fonts: a font! object's records (a Pango description and its integer height) cached in the object's state
// block [screen-DPI font, text format, 96-DPI font], each a handle! of kind 4 holding the record's id and its
// external-resource slot, so that the collector frees what nothing references. Also the font chooser.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "gui/backend/dpi.h"
#include "gui/backend/text/fonts.h"
#include "platform/graphics/text_layout.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/externals.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/system_object.h"

namespace zol::gui {

namespace {

uint32_t g_font_type = 0;  // external-resource type "font"

struct FontWords {
    Cell name, size, style, angle, color, anti_alias, state, parent, view, fonts, system;
    uint32_t bold, italic, underline, strike;
};

const FontWords& words() {
    static const FontWords w = [] {
        auto sym = [](const char* n) { return symbol_resolve(symbol_make(n)); };
        return FontWords{word_load("name"),  word_load("size"),   word_load("style"), word_load("angle"),
                         word_load("color"), word_load("anti-alias?"), word_load("state"), word_load("parent"),
                         word_load("view"),  word_load("fonts"),  word_load("system"), sym("bold"),
                         sym("italic"),      sym("underline"),    sym("strike")};
    }();
    return w;
}

// A field of system/view/fonts, none without one.
const Cell* view_font_field(const Cell* word) {
    const Cell* system = system_object();
    if (!system) return &g_none_value;
    const Cell* view = object_find_value(system, &words().view);
    if (!cell_is(view, TYPE_OBJECT)) return &g_none_value;
    const Cell* fonts = object_find_value(view, &words().fonts);
    return cell_is(fonts, TYPE_OBJECT) ? object_find_value(fonts, word) : &g_none_value;
}

uint32_t canonical_of(const Cell* word) { return symbol_resolve(word_symbol(word)); }

// The style words of a font: a word or a block of words; other values and other words count for nothing.
void read_style(const Cell* style, graphics::FontSpec* spec) {
    auto apply = [&](const Cell* w) {
        if (!cell_is(w, TYPE_WORD) && !cell_is(w, TYPE_LIT_WORD)) return;
        uint32_t s = canonical_of(w);
        if (s == words().bold) spec->bold = true;
        if (s == words().italic) spec->italic = true;
        if (s == words().underline) spec->underline = true;
        if (s == words().strike) spec->strike = true;
    };
    if (cell_is(style, TYPE_BLOCK)) {
        Series* s = cell_series(style);
        for (uint32_t i = series_index(style); i < s->used(); i++) apply(s->cells() + i);
    } else {
        apply(style);
    }
}

// The font object (by its context) each live record was made for. A copy of a font (make, copy) carries the
// state block, and so its handles, along: those records stay the original's, and the copy makes its own
// before it uses or frees any, so restyling one never frees what the other still names. Never destroyed: a
// record may be released while the program ends.
std::unordered_map<int32_t, uint32_t>& g_owners = *new std::unordered_map<int32_t, uint32_t>;

void release_record(int32_t id) {
    g_owners.erase(id);
    graphics::fonts::release(id);
}

void release_font(void* resource) { release_record(int32_t(reinterpret_cast<intptr_t>(resource))); }

// A record made for a font; its id (0 when none could be made).
int32_t make_record(const Cell* font, const graphics::FontSpec& spec, int32_t height) {
    int32_t id = graphics::fonts::make(spec, height);
    if (id > 0) g_owners[id] = object_context(font);
    return id;
}

// Whether a state cell names nothing or a record of this font's own.
bool own_cell(const Cell* font, const Cell* c) {
    if (!cell_is(c, TYPE_HANDLE) || handle_value(c) <= 0) return true;
    auto it = g_owners.find(handle_value(c));
    return it != g_owners.end() && it->second == object_context(font);
}

// The font's state block when it is one of three cells or more holding only the font's own records.
Cell* own_state(const Cell* font) {
    Cell* state = field_to_write(font, &words().state);
    if (!state || !cell_is(state, TYPE_BLOCK) || cell_series(state)->used() - series_index(state) < 3) return nullptr;
    const Cell* cells = cell_series(state)->cells() + series_index(state);
    for (int i = 0; i < 3; i++) {
        if (!own_cell(font, cells + i)) return nullptr;
    }
    return state;
}

// A font copied from one with records: its parent block (copied, or the very block) lists the faces of the
// original; it keeps only those that use this font. Allocates.
void own_parent(const Cell* font) {
    const Cell* parent = object_find_value(font, &words().parent);
    if (!cell_is(parent, TYPE_BLOCK)) return;
    GcRoot old(*parent);
    uint32_t n = cell_series(old.get())->used() - series_index(old.get());
    Cell* block = block_push_new(n);
    for (uint32_t i = 0; i < n; i++) {
        const Cell* face = cell_series(old.get())->cells() + series_index(old.get()) + i;
        const Cell* used = facet(face, Facet::font);
        if (cell_is(used, TYPE_OBJECT) && object_context(used) == object_context(font)) *block_alloc_tail(block) = *face;
    }
    if (Cell* slot = field_to_write(font, &words().parent)) *slot = *block;
    stack_pop(1);
}

// A handle! of a record, registered as a "font" resource (a record of id 0 is not registered).
void font_handle_at(Cell* cell, int32_t id) {
    handle_make_at(cell, id, HANDLE_FONT);
    if (id > 0) cell->w3 = externals_store(reinterpret_cast<void*>(intptr_t(id)), g_font_type);
}

// Makes sure the font's state is a block of three cells; returns false when the font has no state field.
// Allocates.
bool ensure_state(const Cell* font) {
    if (own_state(font)) return true;
    if (object_find_index(font, &words().state) < 0) return false;
    // Another font's state, carried along by a copy: left to that font.
    if (cell_is(object_find_value(font, &words().state), TYPE_BLOCK)) own_parent(font);
    Cell* block = block_push_new(3);
    for (int i = 0; i < 3; i++) set_none(block_alloc_tail(block));
    Cell* slot = field_to_write(font, &words().state);
    if (slot) *slot = *block;
    stack_pop(1);
    return slot != nullptr;
}

Cell* state_cell(const Cell* font, uint32_t slot) {
    Cell* state = own_state(font);
    if (!state) return nullptr;
    return series_cells_to_write(cell_series(state)) + series_index(state) + slot;
}

// Step 9 of make-font: the face joins the font's parent block once.
void link_face(const Cell* face, const Cell* font) {
    if (!face || !cell_is(face, TYPE_OBJECT) || !cell_is(font, TYPE_OBJECT)) return;
    Cell* parent = field_to_write(font, &words().parent);
    if (!parent) return;
    if (!cell_is(parent, TYPE_BLOCK)) {
        Cell* block = block_push_new(4);
        if ((parent = field_to_write(font, &words().parent))) *parent = *block;
        stack_pop(1);
        if (!parent) return;
    }
    Series* s = cell_series(parent);
    for (uint32_t i = series_index(parent); i < s->used(); i++) {
        const Cell* c = s->cells() + i;
        if (cell_is(c, TYPE_OBJECT) && object_context(c) == object_context(face)) return;
    }
    Cell face_copy = *face;
    Cell parent_copy = *parent;
    *block_alloc_tail(&parent_copy) = face_copy;
}

}  // namespace

void fonts_init() {
    if (!g_font_type) g_font_type = externals_register_type("font", release_font);
}

int32_t default_font_points() {
    const Cell* size = view_font_field(&words().size);
    return cell_is(size, TYPE_INTEGER) && size->w2 > 0 ? int32_t(size->w2) : 9;
}

std::string default_font_name() {
    const Cell* name = view_font_field(&words().system);
    return cell_is(name, TYPE_STRING) ? string_to_utf8(name) : "DejaVu Sans";
}

graphics::FontSpec font_spec(const Cell* font, double* points) {
    graphics::FontSpec spec;
    const Cell* name = cell_is(font, TYPE_OBJECT) ? object_find_value(font, &words().name) : &g_none_value;
    if (cell_is(name, TYPE_STRING)) {
        // A face name holds 31 characters at most.
        std::string all = string_to_utf8(name);
        size_t at = 0;
        for (int n = 0; n < 31 && at < all.size(); n++) {
            at++;
            while (at < all.size() && (static_cast<unsigned char>(all[at]) & 0xC0) == 0x80) at++;
        }
        spec.family = all.substr(0, at);
    } else {
        spec.family = default_font_name();
    }
    const Cell* size = cell_is(font, TYPE_OBJECT) ? object_find_value(font, &words().size) : &g_none_value;
    *points = cell_is(size, TYPE_INTEGER) && int32_t(size->w2) > 0 ? int32_t(size->w2) : default_font_points();
    if (cell_is(font, TYPE_OBJECT)) read_style(object_find_value(font, &words().style), &spec);
    // The angle of the text, an integer of degrees (anything else: none), within one turn.
    const Cell* angle = cell_is(font, TYPE_OBJECT) ? object_find_value(font, &words().angle) : &g_none_value;
    if (cell_is(angle, TYPE_INTEGER)) spec.angle = int32_t(angle->w2) % 360;
    return spec;
}

// The tallest font asked for, in pixels: the largest side of a canvas.
constexpr int64_t MAX_FONT_PIXELS = int64_t(graphics::LARGEST_FONT_PIXELS);

int32_t make_font_at(const Cell* face, const Cell* font, bool screen_dpi) {
    if (!cell_is(font, TYPE_OBJECT)) return 0;
    double points;
    graphics::FontSpec spec = font_spec(font, &points);
    // Integer arithmetic, negative: the height of the characters, as the font is asked for it. No glyph is
    // taller than the largest canvas side, so an absurd size is that height.
    int64_t dpi = screen_dpi ? int64_t(g_dpi) : 96;
    int32_t height = int32_t(std::max<int64_t>(int64_t(points) * dpi / -72, -MAX_FONT_PIXELS));
    spec.pixels = -height;
    bool had_state = ensure_state(font);
    if (had_state && screen_dpi) make_font_at(face, font, false);
    int32_t id = make_record(font, spec, height);
    if (Cell* slot = state_cell(font, screen_dpi ? 0 : 2)) {
        if (cell_is(slot, TYPE_HANDLE) && int32_t(slot->w3) >= 0) slot->w3 = externals_remove(slot->w3, true);
        font_handle_at(slot, id);
    } else {
        release_record(id);
        id = 0;
    }
    link_face(face, font);
    return id;
}

int32_t make_font(const Cell* face, const Cell* font) { return make_font_at(face, font, true); }

const Cell* font_state_slot(const Cell* font, uint32_t slot) {
    if (!cell_is(font, TYPE_OBJECT) || slot > 2) return nullptr;
    const Cell* c = state_cell(font, slot);
    return c && cell_is(c, TYPE_HANDLE) ? c : nullptr;
}

int32_t font_state_handle(const Cell* font, uint32_t slot) {
    const Cell* c = font_state_slot(font, slot);
    return c ? handle_value(c) : 0;
}

int32_t get_font_handle(const Cell* face, const Cell* font) {
    if (!cell_is(font, TYPE_OBJECT)) return 0;
    int32_t id = font_state_handle(font, 0);
    if (!id) id = make_font(face, font);
    link_face(face, font);
    return id;
}

int32_t font_format(const Cell* font) {
    if (!cell_is(font, TYPE_OBJECT)) return 0;
    if (int32_t id = font_state_handle(font, 1)) return id;
    if (!font_state_slot(font, 0)) make_font(nullptr, font);
    double points;
    graphics::FontSpec spec = font_spec(font, &points);
    spec.pixels = graphics::font_pixels_within_range(points * 96.0 / 72.0);
    int32_t id = make_record(font, spec, 0);
    if (Cell* slot = state_cell(font, 1)) {
        font_handle_at(slot, id);
        return id;
    }
    release_record(id);
    return 0;
}

bool free_font(const Cell* font) {
    if (!cell_is(font, TYPE_OBJECT)) return false;
    bool freed = false;
    // A state carried along from the font this one was copied from is only let go.
    if (!own_state(font) && cell_is(object_find_value(font, &words().state), TYPE_BLOCK)) {
        set_none(field_to_write(font, &words().state));
        own_parent(font);
        return false;
    }
    for (uint32_t i : {1u, 0u, 2u}) {
        Cell* slot = state_cell(font, i);
        if (!slot || !cell_is(slot, TYPE_HANDLE)) continue;
        if (int32_t(slot->w3) >= 0) {
            slot->w3 = externals_remove(slot->w3, true);
        } else {
            release_record(handle_value(slot));
        }
        freed = true;
    }
    if (freed) set_none(field_to_write(font, &words().state));
    return freed;
}

void set_widget_font(Hwnd hwnd, const Cell* face) {
    const Cell* font = facet(face, Facet::font);
    int32_t id = 0;
    if (cell_is(font, TYPE_OBJECT)) {
        id = font_state_handle(font, 0);
        if (!id) id = make_font(face, font);
        link_face(face, font);
    } else {
        id = default_gui_font();
    }
    window::send_message(hwnd, window::WM_SETFONT, uintptr_t(id), 0);
}

int32_t default_gui_font() {
    static int32_t id = 0;
    if (!graphics::fonts::spec(id)) {
        graphics::FontSpec spec{default_font_name()};
        int32_t height = default_font_points() * int32_t(g_dpi) / -72;
        spec.pixels = -height;
        id = graphics::fonts::make(spec, height);
    }
    return id;
}

// --- the font chooser

namespace {
FontChooser g_chooser = nullptr;
}

void set_font_chooser(FontChooser chooser) { g_chooser = chooser; }

namespace {

// update-font font index: a change of name, size, style, angle or anti-alias? makes the records again.
void update_font_routine(const Cell*) {
    Cell* font = arg_object(0);
    int32_t i = arg_integer(1);
    if (i == 0 || i == 1 || i == 2 || i == 3 || i == 5) {
        free_font(font);
        make_font(nullptr, font);
    }
    set_none(font);
}

// request-font font initial fixed?: the chooser's answer written into the font, none when cancelled, false
// when no chooser is set (the toolkit's font dialog asks then).
void request_font_routine(const Cell*) {
    Cell* font = arg_object(0);
    const Cell* initial = arg(1);
    bool fixed = arg_logic(2);
    FontChoice start;
    if (cell_is(initial, TYPE_OBJECT)) {
        get_font_handle(nullptr, initial);
        double points;
        graphics::FontSpec spec = font_spec(initial, &points);
        start = FontChoice{spec.family, int32_t(points * 10), spec.bold ? 700 : 400, spec.italic};
    } else {
        start = FontChoice{"Monospace", 110, 400, false};  // the generic name every desktop resolves
    }
    FontChoice answer;
    if (!g_chooser) {
        set_logic(font, false);
        return;
    }
    if (!g_chooser(start, fixed, &answer)) {
        set_none(font);
        return;
    }
    GcRoot keep(*font);
    Cell* name = string_load_push(reinterpret_cast<const uint8_t*>(answer.name.data()), uint32_t(answer.name.size()),
                                  STRING_UTF8);
    if (Cell* f = field_to_write(keep.get(), &words().name)) *f = *name;
    stack_pop(1);
    if (Cell* f = field_to_write(keep.get(), &words().size)) set_integer(f, answer.point_size_tenths / 10);
    bool bold = answer.weight == 700;
    if (answer.italic && bold) {
        Cell* style = block_push_new(2);
        word_make_at(words().bold, block_alloc_tail(style));
        word_make_at(words().italic, block_alloc_tail(style));
        if (Cell* f = field_to_write(keep.get(), &words().style)) *f = *style;
        stack_pop(1);
    } else if (bold || answer.italic) {
        if (Cell* f = field_to_write(keep.get(), &words().style)) word_make_at(bold ? words().bold : words().italic, f);
    }
    *font = *keep.get();
}

// font-families mono?: the names of the families the font configuration knows, sorted; with mono? only the
// monospaced ones. The font dialog lists them.
void font_families_routine(const Cell*) {
    bool mono = arg_logic(0);
    std::vector<graphics::fonts::Family> all = graphics::fonts::families();
    Cell* out = block_push_new(uint32_t(all.size()));
    for (const graphics::fonts::Family& f : all) {
        if (mono && !f.monospace) continue;
        string_load_in(out, reinterpret_cast<const uint8_t*>(f.name.data()), uint32_t(f.name.size()), STRING_UTF8);
    }
    *arg(0) = *out;
    stack_pop(1);
}

const RoutineRow kRoutines[] = {
    {"update-font", update_font_routine, 2},
    {"request-font", request_font_routine, 3},
    {"font-families", font_families_routine, 1},
};

}  // namespace

const RoutineTable g_font_routines = kRoutines;

}  // namespace zol::gui
