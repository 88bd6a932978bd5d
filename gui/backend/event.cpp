// event!: its actions (make, form, mold, eval-path, compare, pick), the facets read from the message or
// from a made event's block, and the stack of messages being handled.
#include "gui/backend/event.h"

#include <array>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/support.h"

namespace zol::gui {

using namespace window;

// The key code of the key message being handled, or -1 when there is none; read_key then takes the
// character from the event's own bits instead. event_init resets it.
int32_t g_last_key = -1;
// The menu's point in pixels, which read_offset scales into the offset of a menu event.
Point g_menu_position;
// Hook giving the 0-based list item at a screen point, or a negative number for none; while it is
// null, read_picked finds no item.
int32_t (*g_list_item_at)(Hwnd hwnd, Point screen) = nullptr;

namespace {

// Facet numbers are 1-based and follow the order of kFacetWords, which is also the order pick
// takes integers in, so FACET_COUNT is 15.
enum EventFacet : uint32_t {
    FACET_TYPE = 1, FACET_FACE, FACET_WINDOW, FACET_OFFSET, FACET_KEY, FACET_PICKED, FACET_FLAGS, FACET_AWAY_Q,
    FACET_DOWN_Q, FACET_MID_DOWN_Q, FACET_ALT_DOWN_Q, FACET_AUX_DOWN_Q, FACET_CTRL_Q, FACET_SHIFT_Q,
    FACET_ORIENTATION, FACET_COUNT = FACET_ORIENTATION
};

// The names are taken in this order for types 1 through EVT_COUNT, so the order must match the EVT
// enumeration.
constexpr const char* kTypeWords[EVT_COUNT] = {
    "down",   "up",      "mid-down", "mid-up", "alt-down", "alt-up",    "aux-down", "aux-up",   "click",
    "dbl-click", "wheel", "over",    "key",    "key-down", "key-up",    "ime",      "focus",    "unfocus",
    "enter",  "zoom",    "pan",      "rotate", "two-tap",  "press-tap", "select",   "change",   "menu",
    "close",  "move",    "resize",   "moving", "resizing", "time",      "drawing",  "scroll",
};
constexpr const char* kFacetWords[FACET_COUNT] = {
    "type", "face", "window", "offset", "key", "picked", "flags", "away?", "down?", "mid-down?", "alt-down?",
    "aux-down?", "ctrl?", "shift?", "orientation",
};
// The flag words in the order the flags facet lists them, with their bits (command is never listed).
struct FlagWord {
    const char* word;
    uint32_t bit;
};
// Positions here match g_flag_symbols; flag_bit searches all of them, so make can set command even
// though the flags facet never lists it.
constexpr FlagWord kFlagWords[] = {
    {"away", EVF_AWAY}, {"down", EVF_DOWN},       {"mid-down", EVF_MID_DOWN}, {"alt-down", EVF_ALT_DOWN},
    {"aux-down", EVF_AUX_DOWN}, {"control", EVF_CONTROL}, {"shift", EVF_SHIFT}, {"alt", EVF_ALT},
    {"command", EVF_COMMAND},
};
// read_flags stops at this count, which leaves out only the ninth entry.
constexpr uint32_t LISTED_FLAGS = 8;
// Key words by key code.
struct KeyWord {
    uint32_t vk;
    const char* word;
};
// Every code here is below 256, which is what lets g_key_symbols be indexed by the code.
constexpr KeyWord kKeyWords[] = {
    {0x21, "page-up"},     {0x22, "page-down"},    {0x23, "end"},          {0x24, "home"},         {0x25, "left"},
    {0x26, "up"},          {0x27, "right"},        {0x28, "down"},         {0x2D, "insert"},       {0x2E, "delete"},
    {0x70, "F1"},          {0x71, "F2"},           {0x72, "F3"},           {0x73, "F4"},           {0x74, "F5"},
    {0x75, "F6"},          {0x76, "F7"},           {0x77, "F8"},           {0x78, "F9"},           {0x79, "F10"},
    {0x7A, "F11"},         {0x7B, "F12"},          {0xA0, "left-shift"},   {0xA1, "right-shift"},  {0xA2, "left-control"},
    {0xA3, "right-control"}, {0x14, "caps-lock"}, {0x90, "num-lock"},     {0xA4, "left-alt"},     {0xA5, "right-alt"},
    {0x5B, "left-command"}, {0x5C, "right-command"}, {0x91, "scroll-lock"}, {0x13, "pause"},
};
// Indexed by the scroll code from the message's wparam; index 4 has no word, so read_key answers
// it with end.
constexpr const char* kScrollVertical[] = {"up", "down", "page-up", "page-down", nullptr, "track"};
constexpr const char* kScrollHorizontal[] = {"left", "right", "page-left", "page-right", nullptr, "track"};

// Every name of the tables, entered in one pass as start-up's own names are (most are the boot image's
// already): the ids go back to their tables in the order the names are gathered, a scroll code without a
// word keeping its place unentered.
constexpr size_t FLAGS = sizeof kFlagWords / sizeof kFlagWords[0], KEYS = sizeof kKeyWords / sizeof kKeyWords[0];
// Each table has one null among its 6 entries, so this is 5 + 5 = 10.
constexpr size_t SCROLL_WORDS = [] {
    size_t n = 0;
    for (uint32_t i = 0; i < 6; i++) n += (kScrollVertical[i] != nullptr) + (kScrollHorizontal[i] != nullptr);
    return n;
}();
// The 3 extra names are end, vertical and horizontal, appended last by the builder below.
constexpr size_t NAMES = size_t(EVT_COUNT) + size_t(FACET_COUNT) + FLAGS + KEYS + SCROLL_WORDS + 3;
// event_init hands out the ids in exactly this order, so any reordering or addition here needs the
// same change there, or symbols land on the wrong table slots.
constexpr auto kNames = static_names([] {
    std::array<const char*, NAMES> names{};
    size_t n = 0;
    for (const char* w : kTypeWords) names[n++] = w;
    for (const char* w : kFacetWords) names[n++] = w;
    for (const FlagWord& f : kFlagWords) names[n++] = f.word;
    for (const KeyWord& k : kKeyWords) names[n++] = k.word;
    for (uint32_t i = 0; i < 6; i++) {
        if (kScrollVertical[i]) names[n++] = kScrollVertical[i];
        if (kScrollHorizontal[i]) names[n++] = kScrollHorizontal[i];
    }
    for (const char* w : {"end", "vertical", "horizontal"}) names[n++] = w;
    return names;
}());

// Sized one past the count because types and facets are 1-based; slot 0 stays 0 as a static.
uint32_t g_type_symbols[EVT_COUNT + 1];
uint32_t g_facet_symbols[FACET_COUNT + 1];
uint32_t g_flag_symbols[sizeof kFlagWords / sizeof kFlagWords[0]];
// A 0 entry means the key code has no word.
uint32_t g_key_symbols[256];
// Row 0 is vertical and row 1 horizontal; a 0 marks a code without a word.
uint32_t g_scroll_symbols[2][6];
uint32_t g_sym_wheel, g_sym_end, g_sym_vertical, g_sym_horizontal;

// The shared event cell, kept as a GC root by event_init; its w2 of 0 carries no valid serial, so
// event_message gives null for it.
Cell g_event;

// A copy of the message being handled, with the serial handed out when it was pushed.
struct Handled {
    Msg msg;
    uint32_t serial;
};
// Nested handlers push and pop in stack order, so a record's index is its depth.
std::vector<Handled> g_handled;
uint32_t g_serial = 0;
// A reference is the record's index (low 10 bits) and a serial (above), so that a record pushed later at
// the same index is not taken for the one an old event names.
constexpr uint32_t INDEX_BITS = 10;

// Comparing resolved symbols makes two words that resolve to the same symbol match.
uint32_t canonical(const Cell* word) { return symbol_resolve(word_symbol(word)); }

void make_word(Cell* out, uint32_t symbol) { word_make_at(symbol, out); }

// Errors report the whole path when there is one, else just the value.
const Cell* path_of(const PathStep& step, const Cell* value) { return step.path ? step.path : value; }

// Rests on the EVT enumeration keeping down through over, and move through resizing, as contiguous
// runs.
bool is_mouse_type(uint32_t t) { return (t >= EVT_DOWN && t <= EVT_OVER) || (t >= EVT_MOVE && t <= EVT_RESIZING); }
bool is_key_type(uint32_t t) { return t == EVT_KEY || t == EVT_KEY_DOWN || t == EVT_KEY_UP; }

// A point of pixels as the facets give it: a point2D! of logical units.
void scaled_point(Cell* out, double x, double y) { point2d_make_at(out, float(logical(x)), float(logical(y))); }

// The face window of a message: its window when it holds a face; else its parent when that does; else the
// window under its cursor point when that does; else the window that one names as carrying its face.
Hwnd face_window_of(const Msg& m) {
    if (face_of_window(m.hwnd)) return m.hwnd;
    Hwnd parent = get_ancestor(m.hwnd, GA_PARENT);
    if (parent && face_of_window(parent)) return parent;
    Hwnd under = window_from_point(m.pt);
    if (under && face_of_window(under)) return under;
    WindowData* d = window_data(under);
    if (d && d->face_window && face_of_window(d->face_window)) return d->face_window;
    return 0;
}

// With root set, which the window facet uses, the face window is replaced by its root owner, and
// the answer is that window's face or none.
void read_face(const Msg* m, bool root, Cell* out) {
    set_none(out);
    if (!m) return;
    Hwnd w = face_window_of(*m);
    if (w && root) w = get_ancestor(w, GA_ROOTOWNER);
    if (const Cell* face = face_of_window(w)) *out = *face;
}

// A wheel message's lparam point is converted from screen to client coordinates; an away mouse
// event uses the message's cursor point rather than lparam, because lparam describes the window's
// own area.
void read_offset(const Cell* ev, const Msg* m, Cell* out) {
    uint32_t type = ev->w1;
    set_none(out);
    if (!m) return;
    if (type == EVT_WHEEL) {
        Point p{low_word_signed(m->lparam), high_word_signed(m->lparam)};
        screen_to_client(m->hwnd, &p);
        scaled_point(out, p.x, p.y);
    } else if (is_mouse_type(type)) {
        Point p;
        if (ev->w3 & EVF_AWAY) {
            p = m->pt;
            screen_to_client(m->hwnd, &p);
        } else {
            p = Point{low_word_signed(m->lparam), high_word_signed(m->lparam)};
        }
        WindowData* d = window_data(m->hwnd);
        // A resize or resizing event gives an integer pair instead of a point when the window's
        // backend bits ask for pairs.
        if ((type == EVT_RESIZE || type == EVT_RESIZING) && d && (d->backend_bits & BACKEND_PAIR)) {
            pair_make_at(out, int32_t(logical(p.x)), int32_t(logical(p.y)));
        } else {
            scaled_point(out, p.x, p.y);
        }
    } else if (is_key_type(type)) {
        Point p = m->pt;
        screen_to_client(m->hwnd, &p);
        scaled_point(out, p.x, p.y);
    } else if (type == EVT_MENU) {
        scaled_point(out, g_menu_position.x, g_menu_position.y);
    }
}

// Whether a scroll message came from a vertical bar.
bool vertical_scroll(const Msg& m) { return m.message == WM_VSCROLL; }

// With no key code recorded, the character comes from w3: for a key event with any of the 0x1F0000
// bits set, the KEY_CHAR_BITS part, else the low 16 bits.
void read_key(const Cell* ev, const Msg* m, Cell* out) {
    uint32_t type = ev->w1;
    set_none(out);
    if (is_key_type(type)) {
        if (g_last_key == -1) {
            uint32_t cp = type == EVT_KEY && (ev->w3 & 0x1F0000) ? ev->w3 & KEY_CHAR_BITS : ev->w3 & 0xFFFF;
            set_char(out, cp);
        } else if (uint32_t symbol = g_key_symbols[uint32_t(g_last_key) & 0xFF]; symbol && g_last_key < 256) {
            make_word(out, symbol);
        } else if (type != EVT_KEY) {
            set_char(out, ev->w3 & 0xFFFF);
        }
    } else if (type == EVT_WHEEL) {
        make_word(out, g_sym_wheel);
    } else if (type == EVT_SCROLL && m) {
        // Codes 0 to 5 map through g_scroll_symbols; code 4, and any code of 6 or more, gives end,
        // so code 5 on a vertical bar gives track and code 8 gives end.
        uint32_t code = uint32_t(m->wparam & 0xFFFF);
        uint32_t symbol = code < 6 ? g_scroll_symbols[vertical_scroll(*m) ? 0 : 1][code] : 0;
        make_word(out, symbol ? symbol : g_sym_end);
    }
}

// picked depends on the type; a down or double-click event reads the list item under its client
// point, converted to the screen point the hook takes, and makes it 1-based.
void read_picked(const Cell* ev, const Msg* m, Cell* out) {
    uint32_t type = ev->w1;
    set_none(out);
    switch (type) {
        case EVT_DOWN:
        case EVT_MID_DOWN:
        case EVT_ALT_DOWN:
        case EVT_AUX_DOWN:
        case EVT_DBL_CLICK: {
            if (!m) return;
            Point p{low_word_signed(m->lparam), high_word_signed(m->lparam)};
            client_to_screen(m->hwnd, &p);
            int32_t item = g_list_item_at ? g_list_item_at(m->hwnd, p) : -1;
            if (item >= 0) set_integer(out, item + 1);
            return;
        }
        case EVT_WHEEL: {
            if (!m) return;
            // The signed high word of wparam is folded back into range and then divided by 120;
            // for example 240 gives 2.0, and 25000 becomes 25000 - 30720 = -5720, which gives
            // about -47.67.
            int32_t d = high_word_signed(intptr_t(m->wparam));
            if (d < -24000) d += 30720;
            if (d > 24000) d -= 30720;
            set_float(out, d / 120.0);
            return;
        }
        case EVT_ZOOM:
        case EVT_PAN:
        case EVT_ROTATE:
        case EVT_TWO_TAP:
        case EVT_PRESS_TAP:
            return;  // no gesture comes through this layer
        case EVT_MENU: {
            // While its handler runs, the whole symbol from the command's message; after, the datum's 16 bits.
            uint32_t id = m && m->message == WM_COMMAND ? uint32_t(m->wparam) : ev->w3 & 0xFFFF;
            // Only ids from 1 to the symbol count become words; the two all-ones values and
            // anything else give none.
            if (id != 0xFFFF && id != 0xFFFFFFFF && id >= 1 && id <= symbol_count()) make_word(out, id);
            return;
        }
        case EVT_SCROLL: {
            if (!m) return;
            ScrollInfo info;
            info.mask = SIF_POS | SIF_TRACKPOS;
            // When the scroll-info query fails, picked stays none.
            if (get_scroll_info(m->hwnd, vertical_scroll(*m) ? SB_VERT : SB_HORZ, &info)) set_integer(out, info.track_pos);
            return;
        }
        // The low 16 bits are read as signed, so 0xFFFF gives -1.
        default: set_integer(out, int16_t(ev->w3 & 0xFFFF)); return;
    }
}

// The block is held in a GcRoot because each word made and appended can allocate; for example
// EVF_DOWN with EVF_SHIFT gives [down shift].
void read_flags(uint32_t flags, Cell* out) {
    GcRoot block;
    block_make_at(block.get(), 8);
    for (uint32_t i = 0; i < LISTED_FLAGS; i++) {
        if (!(flags & kFlagWords[i].bit)) continue;
        Cell w;
        make_word(&w, g_flag_symbols[i]);
        block_rs_append(block.get(), &w);
    }
    *out = *block;
}

// Facet `index` (1-15) of an event, into out (which may be the event's own cell).
void read_facet(const Cell* event, uint32_t index, Cell* out) {
    // The event is copied first because out may be the event's own cell, which the switch
    // overwrites before it has finished reading.
    GcRoot ev(*event);
    bool made = ev->header & HDR_MADE_EVENT;
    // A made event has no message; a live one finds its message only while its record is still on
    // the handled stack, and once it is gone the message-based facets read as none.
    const Msg* m = made ? nullptr : event_message(ev.get());
    // A made event's block: face, window, offset, picked.
    const Cell* cells = made && ev->w2 ? node_series(ev->w2)->cells() : nullptr;
    uint32_t flags = ev->w3;
    switch (index) {
        case FACET_TYPE:
            if (ev->w1 >= 1 && ev->w1 <= EVT_COUNT) {
                make_word(out, g_type_symbols[ev->w1]);
            } else {
                set_none(out);
            }
            return;
        case FACET_FACE:
        case FACET_WINDOW:
            // Without a block, a made event's face and window are none, its offset 0x0 and its
            // picked 0.
            if (made) {
                *out = cells ? cells[index == FACET_FACE ? 0 : 1] : g_none_value;
            } else {
                read_face(m, index == FACET_WINDOW, out);
            }
            return;
        case FACET_OFFSET:
            if (made) {
                if (cells) {
                    *out = cells[2];
                } else {
                    pair_make_at(out, 0, 0);
                }
            } else {
                read_offset(ev.get(), m, out);
            }
            return;
        case FACET_KEY:
            if (made) {
                if (flags & KEY_CHAR_BITS) {
                    set_char(out, flags & KEY_CHAR_BITS);
                } else {
                    set_none(out);
                }
            } else {
                read_key(ev.get(), m, out);
            }
            return;
        case FACET_PICKED:
            if (made) {
                if (cells) {
                    *out = cells[3];
                } else {
                    set_integer(out, 0);
                }
            } else {
                read_picked(ev.get(), m, out);
            }
            return;
        case FACET_FLAGS: read_flags(flags, out); return;
        case FACET_AWAY_Q: set_logic(out, flags & EVF_AWAY); return;
        case FACET_DOWN_Q: set_logic(out, flags & EVF_DOWN); return;
        case FACET_MID_DOWN_Q: set_logic(out, flags & EVF_MID_DOWN); return;
        case FACET_ALT_DOWN_Q: set_logic(out, flags & EVF_ALT_DOWN); return;
        case FACET_AUX_DOWN_Q: set_logic(out, flags & EVF_AUX_DOWN); return;
        case FACET_CTRL_Q: set_logic(out, flags & EVF_CONTROL); return;
        case FACET_SHIFT_Q: set_logic(out, flags & EVF_SHIFT); return;
        case FACET_ORIENTATION:
            // Orientation exists only for a live scroll event.
            if (!made && m && ev->w1 == EVT_SCROLL) {
                make_word(out, vertical_scroll(*m) ? g_sym_vertical : g_sym_horizontal);
            } else {
                set_none(out);
            }
            return;
        default: set_none(out); return;
    }
}

// An unknown word gives 0, so it adds no bit.
uint32_t flag_bit(const Cell* word) {
    uint32_t s = canonical(word);
    for (size_t i = 0; i < sizeof kFlagWords / sizeof kFlagWords[0]; i++) {
        if (g_flag_symbols[i] == s) return kFlagWords[i].bit;
    }
    return 0;
}

// --- actions

// make event! [type: down offset: 10x20 ...]: anything but a block gives an empty made event.
const Cell* event_make(Cell* proto, Cell* spec, TypeId) {
    // The spec is read as set-word and value pairs; names that are not set-words, values of other
    // types and a trailing unpaired item are skipped without error, while a type word that names
    // no type fires.
    uint32_t type = 0, flags = 0;
    bool with_block = false;
    Cell values[4];
    set_none(&values[0]);
    set_none(&values[1]);
    pair_make_at(&values[2], 0, 0);
    set_integer(&values[3], 0);
    if (cell_is(spec, TYPE_BLOCK)) {
        Series* s = cell_series(spec);
        // The i + 1 bound keeps every name paired with a value.
        for (uint32_t i = series_index(spec); i + 1 < s->used(); i += 2) {
            const Cell* name = s->cells() + i;
            Cell v = s->cells()[i + 1];
            if (!cell_is(name, TYPE_SET_WORD)) continue;
            // A bound word or get-word stands for its value.
            if (cell_is(&v, TYPE_WORD) || cell_is(&v, TYPE_GET_WORD)) {
                const Cell* slot = word_slot(&v);
                if (slot && !cell_is(slot, TYPE_UNSET)) v = *slot;
            }
            uint32_t f = event_facet_index(name);
            if (f == FACET_TYPE && (cell_is(&v, TYPE_WORD) || cell_is(&v, TYPE_LIT_WORD))) {
                type = event_type_of_word(&v);
                if (!type) fire(ERR_SCRIPT_NOT_EVENT_TYPE, &v);
            } else if (f == FACET_KEY && cell_is(&v, TYPE_CHAR)) {
                flags |= cell_char(&v) & KEY_CHAR_BITS;
            } else if (f == FACET_FLAGS && cell_is(&v, TYPE_BLOCK)) {
                Series* b = cell_series(&v);
                for (uint32_t k = series_index(&v); k < b->used(); k++) {
                    if (cell_is(b->cells() + k, TYPE_WORD)) flags |= flag_bit(b->cells() + k);
                }
            } else if ((f == FACET_FACE || f == FACET_WINDOW) && cell_is(&v, TYPE_OBJECT)) {
                values[f == FACET_FACE ? 0 : 1] = v;
                // The block is made only when face, window, offset or picked is given; otherwise
                // w2 stays 0 and reading those facets gives the defaults.
                with_block = true;
            } else if (f == FACET_OFFSET && (cell_is(&v, TYPE_PAIR) || cell_is(&v, TYPE_POINT2D))) {
                values[2] = v;
                with_block = true;
            } else if (f == FACET_PICKED && cell_is(&v, TYPE_INTEGER)) {
                values[3] = v;
                with_block = true;
            }
        }
    }
    uint32_t node = 0;
    if (with_block) {
        // The face and window cells are rooted while the block is allocated and filled.
        GcRoot a(values[0]), b(values[1]), block;
        block_make_at(block.get(), 4);
        block_rs_append(block.get(), a.get());
        block_rs_append(block.get(), b.get());
        block_rs_append(block.get(), &values[2]);
        block_rs_append(block.get(), &values[3]);
        node = series_node(block.get());
    }
    // The proto cell is overwritten: the made bit tells read_facet that w2 is a block node and not
    // a handled-stack reference.
    proto->header = TYPE_EVENT | HDR_MADE_EVENT;
    proto->w1 = type;
    proto->w2 = node;
    proto->w3 = flags;
    return proto;
}

// Serves both form and mold; it writes event and charges its 5 characters to the budget.
int event_form(const Cell*, Cell* out, const MoldArgs&, int budget) {
    string_append_ascii(out, "event", 5);
    return budget - 5;
}

const Cell* event_eval_path(Cell* value, const PathStep& step) {
    const Cell* e = step.element;
    // An element that is not a word gives 0 and so fires an error.
    uint32_t f = cell_is(e, TYPE_WORD) ? event_facet_index(e) : 0;
    if (!step.set_value) {
        if (!f) fire(ERR_SCRIPT_INVALID_PATH, path_of(step, value), e);
        // Reading replaces the value in place with the facet.
        read_facet(value, f, value);
        return value;
    }
    // Only the type can be set, to a word.
    if (f != FACET_TYPE || !cell_is(step.set_value, TYPE_WORD)) fire(ERR_SCRIPT_BAD_PATH_SET, path_of(step, value), e);
    uint32_t type = event_type_of_word(step.set_value);
    if (!type) fire(ERR_SCRIPT_NOT_EVENT_TYPE, step.set_value);
    // Only w1 changes, and the changed cell is written back through the path, so ev/type: 'up
    // makes the event an up event.
    value->w1 = type;
    return path_store_back(step, value);
}

// Every event equals every other under the equalities, sameness, the sort orders and find; nothing else
// compares.
int event_compare(const Cell*, const Cell* other, CompareOp op) {
    return cell_is(other, TYPE_EVENT) && compare_op_equality_or_sort(op) ? 0 : COMPARE_INCOMPARABLE;
}

// Takes a facet word, or an integer from 1 to 15 (pick ev 2 gives the face); anything else fires,
// and the result overwrites the event cell.
const Cell* event_pick(Cell* event, int, Cell* index_cell) {
    uint32_t f = 0;
    if (cell_is(index_cell, TYPE_WORD)) {
        f = event_facet_index(index_cell);
        if (!f) {
            Cell type;
            set_datatype(&type, TYPE_EVENT);
            fire(ERR_SCRIPT_CANNOT_USE, index_cell, &type);
        }
    } else if (cell_is(index_cell, TYPE_INTEGER) && cell_int(index_cell) >= 1 && cell_int(index_cell) <= int32_t(FACET_COUNT)) {
        f = uint32_t(cell_int(index_cell));
    } else {
        fire(ERR_SCRIPT_OUT_OF_RANGE, index_cell);
    }
    read_facet(event, f, event);
    return event;
}

}  // namespace

void event_facet(const Cell* event, uint32_t index, Cell* out) { read_facet(event, index, out); }

// The ids come back in kNames order and are consumed in that same order; the wheel word reuses the
// type symbol, and the handled stack and last key start empty.
void event_init() {
    uint32_t ids[NAMES];
    symbols_make_static(kNames, ids);
    const uint32_t* id = ids;
    for (uint32_t t = 1; t <= EVT_COUNT; t++) g_type_symbols[t] = *id++;
    for (uint32_t f = 1; f <= FACET_COUNT; f++) g_facet_symbols[f] = *id++;
    for (size_t i = 0; i < FLAGS; i++) g_flag_symbols[i] = *id++;
    for (const KeyWord& k : kKeyWords) g_key_symbols[k.vk] = *id++;
    for (uint32_t i = 0; i < 6; i++) {
        g_scroll_symbols[0][i] = kScrollVertical[i] ? *id++ : 0;
        g_scroll_symbols[1][i] = kScrollHorizontal[i] ? *id++ : 0;
    }
    g_sym_wheel = g_type_symbols[EVT_WHEEL];
    g_sym_end = *id++;
    g_sym_vertical = *id++;
    g_sym_horizontal = *id++;

    Registration r(TYPE_EVENT);
    r.own<ACT_MAKE>(event_make).own<ACT_FORM>(event_form).own<ACT_MOLD>(event_form);
    r.own<ACT_EVAL_PATH>(event_eval_path).own<ACT_COMPARE>(event_compare).own<ACT_PICK>(event_pick);
    g_types.register_datatype(r);  // its name's word names it already: its actions come now

    g_event.header = TYPE_EVENT;
    g_event.w1 = g_event.w2 = g_event.w3 = 0;
    gc_register_root(&g_event);
    g_handled.clear();
    g_last_key = -1;
}

Cell* event_cell() { return &g_event; }

// The serial is kept to 22 bits and skips 0, which event_message treats as invalid; the index
// keeps only the low 10 bits of the depth, so the first push on an empty stack gives serial 1,
// index 0 and the reference 1024.
uint32_t handled_push(const Msg& m) {
    g_serial = (g_serial + 1) & ((1u << (32 - INDEX_BITS)) - 1);
    if (g_serial == 0) g_serial = 1;
    uint32_t index = uint32_t(g_handled.size()) & ((1u << INDEX_BITS) - 1);
    g_handled.push_back(Handled{m, g_serial});
    return g_serial << INDEX_BITS | index;
}

// Must pair with handled_push; popping an empty stack does nothing.
void handled_pop() {
    if (!g_handled.empty()) g_handled.pop_back();
}

// Null for a made event, a non-event, serial 0, an index past the stack, or a record since
// replaced by one with another serial; the pointer refers into g_handled and lasts only until it
// next grows.
const Msg* event_message(const Cell* event) {
    if (!cell_is(event, TYPE_EVENT) || (event->header & HDR_MADE_EVENT)) return nullptr;
    uint32_t index = event->w2 & ((1u << INDEX_BITS) - 1);
    uint32_t serial = event->w2 >> INDEX_BITS;
    if (serial == 0 || index >= g_handled.size() || g_handled[index].serial != serial) return nullptr;
    return &g_handled[index].msg;
}

const Cell* message_face(const Msg& m) {
    Hwnd w = face_window_of(m);
    return w ? face_of_window(w) : nullptr;
}

// Gives 0 outside 1 to EVT_COUNT.
uint32_t event_type_symbol(uint32_t type) { return type >= 1 && type <= EVT_COUNT ? g_type_symbols[type] : 0; }

// A linear search over the resolved type symbols, giving 0 when nothing matches.
uint32_t event_type_of_word(const Cell* word) {
    uint32_t s = canonical(word);
    for (uint32_t t = 1; t <= EVT_COUNT; t++) {
        if (symbol_resolve(g_type_symbols[t]) == s) return t;
    }
    return 0;
}

// The same linear search over the facet symbols, giving 0 for a word that names no facet.
uint32_t event_facet_index(const Cell* word) {
    uint32_t s = canonical(word);
    for (uint32_t f = 1; f <= FACET_COUNT; f++) {
        if (symbol_resolve(g_facet_symbols[f]) == s) return f;
    }
    return 0;
}

namespace {

// find-flag? flags flag: the word itself, or a block holding it as a word or lit-word.
void find_flag_q(const Cell*) {
    Cell* flags = arg(0);
    uint32_t wanted = canonical(arg_in(1, FAMILY_ANY_WORD));
    bool found = false;
    if (cell_is(flags, TYPE_WORD)) {
        found = canonical(flags) == wanted;
    } else if (cell_is(flags, TYPE_BLOCK)) {
        Series* s = cell_series(flags);
        for (uint32_t i = series_index(flags); i < s->used() && !found; i++) {
            const Cell* c = s->cells() + i;
            found = (cell_is(c, TYPE_WORD) || cell_is(c, TYPE_LIT_WORD)) && canonical(c) == wanted;
        }
    }
    set_logic(flags, found);
}

// find-flag? takes 2 arguments.
const RoutineRow kRoutines[] = {
    {"find-flag?", find_flag_q, 2},
};

}  // namespace

// The routine table that exposes find-flag?.
const RoutineTable g_event_routines = kRoutines;

}  // namespace zol::gui
