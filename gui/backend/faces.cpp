// Window data and face access.
#include "gui/backend/faces.h"

#include <array>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/exits.h"
#include "runtime/memory.h"
#include "runtime/valuestore.h"

namespace zol::gui {

namespace {

// Indexed by Facet: entry i is the word of Facet(i), so this list must follow the enum's order.
// The assertion below checks only that the counts match, not the order.
constexpr const char* kFacetNames[] = {
    "type",  "offset",  "size",  "text",    "image", "color", "menu", "data",   "enabled?", "visible?", "selected", "flags",
    "options", "parent", "pane", "state", "rate",  "edge",  "para", "font", "actors", "extra", "draw",
};
static_assert(sizeof kFacetNames / sizeof kFacetNames[0] == uint32_t(Facet::count));

// Built from kinds.def with the same macro as FaceKind, so entry i is the type word of
// FaceKind(i).
constexpr const char* kKindWords[] = {
#define ZOL_FACE_KIND(id, word, ...) word,
#include "gui/backend/kinds.def"
#undef ZOL_FACE_KIND
};

struct FlagRow {
    const char* name;
    uint32_t bit;
};
// Each flag word and the bit face_flag_bits ORs in for it. g_flag_symbols[i] holds the symbol of
// kFlags[i].name, so the two arrays must stay parallel.
constexpr FlagRow kFlags[] = {
    {"all-over", FACE_FLAG_ALL_OVER}, {"focusable", FACE_FLAG_FOCUSABLE}, {"tri-state", FLAG_TRI_STATE},
    {"scrollable", FLAG_SCROLLABLE},  {"password", FLAG_PASSWORD},       {"no-sync", 0x00100000},
    {"fullscreen", 0x00200000},       {"popup", FLAG_POPUP},             {"modal", FLAG_MODAL},
    {"resize", FLAG_RESIZE},          {"no-buttons", FLAG_NO_BUTTONS},   {"no-max", FLAG_NO_MAX},
    {"no-min", FLAG_NO_MIN},          {"no-title", FLAG_NO_TITLE},       {"no-border", FLAG_NO_BORDER},
};

constexpr uint32_t FLAG_COUNT = sizeof kFlags / sizeof kFlags[0];
uint32_t g_flag_symbols[FLAG_COUNT];

// The names of the three tables, entered in one pass as start-up's own names are.
constexpr uint32_t FACETS = uint32_t(Facet::count), KINDS = uint32_t(FaceKind::count);
// Facet names first, then kind words, then flag names, all in one array. faces_init slices the
// returned ids in this same order; with 23 facets, the first kind's symbol is ids[23].
constexpr auto kNames = static_names([] {
    std::array<const char*, FACETS + KINDS + FLAG_COUNT> names{};
    uint32_t n = 0;
    for (const char* w : kFacetNames) names[n++] = w;
    for (const char* w : kKindWords) names[n++] = w;
    for (const FlagRow& r : kFlags) names[n++] = r.name;
    return names;
}());

uint32_t g_facet_symbols[uint32_t(Facet::count)];
uint32_t g_kind_symbols[uint32_t(FaceKind::count)];

// Every comparison of a word against these tables goes through symbol_resolve, so two words match
// by their resolved symbol.
uint32_t canonical(const Cell* word) { return symbol_resolve(word_symbol(word)); }

}  // namespace

// Must run before facet, face_kind or any flag lookup, since those compare against the arrays
// filled here.
void faces_init() {
    uint32_t ids[FACETS + KINDS + FLAG_COUNT];
    symbols_make_static(kNames, ids);
    const uint32_t* id = ids;
    for (uint32_t i = 0; i < FACETS; i++) g_facet_symbols[i] = *id++;
    for (uint32_t i = 0; i < KINDS; i++) g_kind_symbols[i] = *id++;
    for (uint32_t i = 0; i < FLAG_COUNT; i++) g_flag_symbols[i] = *id++;
}

WindowData* window_data(Hwnd hwnd) { return static_cast<WindowData*>(window::get_user_pointer(hwnd)); }

// Attaches only when the window has no data yet, so a repeated call keeps the first WindowData.
void window_data_attach(Hwnd hwnd) {
    if (!window_data(hwnd)) window::set_user_pointer(hwnd, new WindowData());
}

// Frees the face's value-store slot and clears the user pointer before deleting. A later
// window_data on this window then returns null instead of the freed data.
void window_data_free(Hwnd hwnd) {
    WindowData* d = window_data(hwnd);
    if (!d) return;
    valuestore_free(d->face);
    window::set_user_pointer(hwnd, nullptr);
    delete d;
}

// Does nothing unless the window has data, holds no face yet and is given an object. After
// valuestore_put the window data is read again, and the slot is stored only if the window still
// has data.
void attach_face(Hwnd hwnd, const Cell* face) {
    WindowData* d = window_data(hwnd);
    if (!d || d->face || !cell_is(face, TYPE_OBJECT)) return;
    uint32_t slot = valuestore_put(face);
    if ((d = window_data(hwnd))) d->face = slot;
}

const Cell* face_of_window(Hwnd hwnd) {
    WindowData* d = window_data(hwnd);
    return d && d->face ? valuestore_get(d->face) : nullptr;
}

// The state facet must be a block whose current position holds a window handle!. Otherwise, and
// also when that handle no longer names a live window, the result is 0.
Hwnd window_of_face(const Cell* face) {
    const Cell* state = facet(face, Facet::state);
    if (!cell_is(state, TYPE_BLOCK) || series_index(state) >= cell_series(state)->used()) return 0;
    const Cell* h = cell_series(state)->cells() + series_index(state);
    if (!cell_is(h, TYPE_HANDLE) || handle_kind(h) != HANDLE_WINDOW) return 0;
    Hwnd hwnd = Hwnd(handle_value(h));
    return window::is_window(hwnd) ? hwnd : 0;
}

// Finds the facet word's symbol in the object's context. It returns the shared none value rather
// than null when the face is no object or lacks the facet.
const Cell* facet(const Cell* face, Facet f) {
    if (!face || !cell_is(face, TYPE_OBJECT)) return &g_none_value;
    uint32_t context = object_context(face);
    int32_t i = context_find_word(context, g_facet_symbols[uint32_t(f)], true);
    return i < 0 ? &g_none_value : context_values_at(context, uint32_t(i));
}

// When the object lacks the facet, nothing is written and nothing is reported.
void set_facet(const Cell* face, Facet f, const Cell* value) {
    if (!face || !cell_is(face, TYPE_OBJECT)) return;
    uint32_t context = object_context(face);
    int32_t i = context_find_word(context, g_facet_symbols[uint32_t(f)], true);
    if (i >= 0) *context_values_at(context, uint32_t(i)) = *value;
}

Cell* field_to_write(const Cell* object, const Cell* word) {
    if (!object || !cell_is(object, TYPE_OBJECT)) return nullptr;
    int32_t i = object_find_index(object, word);
    return i < 0 ? nullptr : context_values_at(object_context(object), uint32_t(i));
}

// Gives 0 when the type facet holds anything but a word of some kind.
uint32_t face_type(const Cell* face) {
    const Cell* t = facet(face, Facet::type);
    return type_in(FAMILY_ANY_WORD, cell_type(t)) ? canonical(t) : 0;
}

// Linear search of the kind symbols. A type that matches no entry runs i up to count, so both no
// type and an unknown type give FaceKind::count.
FaceKind face_kind(const Cell* face) {
    uint32_t t = face_type(face);
    uint32_t i = 0;
    while (i < uint32_t(FaceKind::count) && g_kind_symbols[i] != t) i++;
    return t ? FaceKind(i) : FaceKind::count;
}

uint32_t face_kind_symbol(FaceKind k) { return g_kind_symbols[uint32_t(k)]; }

bool face_is(const Cell* face, FaceKind k) { return face && face_type(face) == g_kind_symbols[uint32_t(k)]; }

// A single word is compared directly. In a block, only word! cells from the block's current index
// on are checked, while face_flag_bits accepts any word type.
bool face_has_flag(const Cell* face, uint32_t flag_symbol) {
    const Cell* flags = facet(face, Facet::flags);
    uint32_t wanted = symbol_resolve(flag_symbol);
    if (type_in(FAMILY_ANY_WORD, cell_type(flags))) return canonical(flags) == wanted;
    if (!cell_is(flags, TYPE_BLOCK)) return false;
    Series* s = cell_series(flags);
    for (uint32_t i = series_index(flags); i < s->used(); i++) {
        const Cell* c = s->cells() + i;
        if (cell_is(c, TYPE_WORD) && canonical(c) == wanted) return true;
    }
    return false;
}

// ORs the bit of each word. For example, [popup modal] gives 0x01000000 | 0x02000000 = 0x03000000.
// Non-word cells in a block are skipped, and an unknown word raises through fire.
uint32_t face_flag_bits(const Cell* flags) {
    auto one = [](const Cell* word) -> uint32_t {
        uint32_t s = canonical(word);
        for (uint32_t i = 0; i < FLAG_COUNT; i++) {
            if (g_flag_symbols[i] == s) return kFlags[i].bit;
        }
        fire(ERR_SCRIPT_INVALID_ARG, word);
    };
    if (type_in(FAMILY_ANY_WORD, cell_type(flags))) return one(flags);
    if (!cell_is(flags, TYPE_BLOCK)) return 0;
    uint32_t bits = 0;
    Series* s = cell_series(flags);
    for (uint32_t i = series_index(flags); i < s->used(); i++) {
        const Cell* c = s->cells() + i;
        if (type_in(FAMILY_ANY_WORD, cell_type(c))) bits |= one(c);
    }
    return bits;
}

bool face_needs_layered(const Cell* face, uint32_t flag_bits) {
    const Cell* color = facet(face, Facet::color);
    bool opaque = cell_is(color, TYPE_TUPLE) &&
                  (tuple_length(color) == 3 || (tuple_length(color) == 4 && tuple_byte(color, 3) == 0));
    if (face_is(face, FaceKind::base) || face_is(face, FaceKind::rich_text)) return !opaque;
    if (face_is(face, FaceKind::window)) {
        return (flag_bits & FLAG_NO_BORDER) && cell_is(color, TYPE_TUPLE) && tuple_length(color) >= 4 &&
               tuple_byte(color, 3) != 0;
    }
    return false;
}

// The outputs are written in every case, so callers may read them even when this returns false.
bool planar(const Cell* v, double* x, double* y) {
    if (cell_is(v, TYPE_PAIR)) {
        *x = pair_x(v);
        *y = pair_y(v);
        return true;
    }
    if (cell_is(v, TYPE_POINT2D)) {
        *x = point_coordinate(v, 0);
        *y = point_coordinate(v, 1);
        return true;
    }
    *x = *y = 0;
    return false;
}

// Only none and a logic false count as unset; any other value, zero included, counts as set.
bool truthy(const Cell* c) { return !cell_is(c, TYPE_NONE) && !(cell_is(c, TYPE_LOGIC) && c->w1 == 0); }

}  // namespace zol::gui
