// Window data and face access.
#include "gui/backend/faces.h"

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/memory.h"
#include "runtime/valuestore.h"

namespace zol::gui {

namespace {

const char* const kFacetNames[] = {
    "type",  "offset",  "size",  "text",    "image", "color", "menu", "data",   "enabled?", "visible?", "selected", "flags",
    "options", "parent", "pane", "state", "rate",  "edge",  "para", "font", "actors", "extra", "draw",
};
static_assert(sizeof kFacetNames / sizeof kFacetNames[0] == uint32_t(Facet::count));

const char* const kTypeNames[] = {
    "window", "base", "rich-text", "button", "toggle", "check", "radio", "field", "area", "text-list",
    "drop-down", "drop-list", "slider", "scroller", "tab-panel", "panel", "group-box", "screen",
};
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == uint32_t(FaceType::count));

uint32_t g_facet_symbols[uint32_t(Facet::count)];
uint32_t g_type_symbols[uint32_t(FaceType::count)];

uint32_t canonical(const Cell* word) { return symbol_resolve(word_symbol(word)); }

}  // namespace

void faces_init() {
    for (uint32_t i = 0; i < uint32_t(Facet::count); i++) g_facet_symbols[i] = symbol_make(kFacetNames[i]);
    for (uint32_t i = 0; i < uint32_t(FaceType::count); i++) g_type_symbols[i] = symbol_resolve(symbol_make(kTypeNames[i]));
}

WindowData* window_data(Hwnd hwnd) { return static_cast<WindowData*>(window::get_user_pointer(hwnd)); }

void window_data_attach(Hwnd hwnd) {
    if (!window_data(hwnd)) window::set_user_pointer(hwnd, new WindowData());
}

void window_data_free(Hwnd hwnd) {
    WindowData* d = window_data(hwnd);
    if (!d) return;
    valuestore_free(d->face);
    window::set_user_pointer(hwnd, nullptr);
    delete d;
}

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

Hwnd window_of_face(const Cell* face) {
    const Cell* state = facet(face, Facet::state);
    if (!cell_is(state, TYPE_BLOCK) || series_index(state) >= cell_series(state)->used()) return 0;
    const Cell* h = cell_series(state)->cells() + series_index(state);
    if (!cell_is(h, TYPE_HANDLE) || handle_kind(h) != HANDLE_WINDOW) return 0;
    Hwnd hwnd = Hwnd(handle_value(h));
    return window::is_window(hwnd) ? hwnd : 0;
}

const Cell* facet(const Cell* face, Facet f) {
    if (!face || !cell_is(face, TYPE_OBJECT)) return &g_none_value;
    uint32_t context = object_context(face);
    int32_t i = context_find_word(context, g_facet_symbols[uint32_t(f)], true);
    return i < 0 ? &g_none_value : context_values_at(context, uint32_t(i));
}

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

uint32_t face_type(const Cell* face) {
    const Cell* t = facet(face, Facet::type);
    return type_in(FAMILY_ANY_WORD, cell_type(t)) ? canonical(t) : 0;
}

uint32_t face_type_symbol(FaceType t) { return g_type_symbols[uint32_t(t)]; }

bool face_is(const Cell* face, FaceType t) { return face && face_type(face) == g_type_symbols[uint32_t(t)]; }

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

}  // namespace zol::gui
