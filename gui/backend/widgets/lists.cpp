// Lists: the text-list (a list box), the drop-down and drop-list (combo boxes) filled from a face's data and
// kept in step with its changes; with the sub-class body of the drop-downs ("ZolCombo") and what the window
// procedures and the event facets ask of them.
//
// A list's items are the values of the string family in `data` (a block!, hash! or map!); any other value
// takes no list position, so a value's list position is the count of items before it.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/event.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/text/fonts.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/lists.h"
#include "gui/backend/widgets/menus.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/values/ownership.h"

namespace zol::gui {

using namespace window;

namespace {

constexpr int32_t EXTENT_MARGIN = 4;  // pixels past a list's longest item

bool is_item(const Cell* v) { return type_in(FAMILY_ANY_STRING, cell_type(v)); }

// The control's item for a `selected` of integer! (counted from 1): 0 or less, down to the most negative
// integer, is no choice (-1).
int32_t chosen_item(const Cell* selected) { return cell_int(selected) > 0 ? cell_int(selected) - 1 : -1; }

bool holds_items(const Cell* data) {
    return cell_is(data, TYPE_BLOCK) || cell_is(data, TYPE_HASH) || cell_is(data, TYPE_MAP);
}

// The cells of a data value from its head (a map's from its start); good until the next allocation.
const Cell* data_cells(const Cell* data, uint32_t* count) {
    Series* s = cell_series(data);
    uint32_t from = cell_is(data, TYPE_MAP) ? 0 : std::min(series_index(data), s->used());
    *count = s->used() - from;
    return s->cells() + from;
}

size_t characters(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

intptr_t send_text(Hwnd h, uint32_t message, uintptr_t wp, const std::string& text) {
    std::string_view view = text;
    return send_message(h, message, wp, reinterpret_cast<intptr_t>(&view));
}

// A combo box's item at a 0-based position; nothing past its items.
std::optional<std::string> item_text(Hwnd combo, int32_t item) {
    std::string text;
    if (item < 0 || send_message(combo, CB_GETLBTEXT, uintptr_t(item), reinterpret_cast<intptr_t>(&text)) < 0) return {};
    return text;
}

}  // namespace

// --- list boxes and combo boxes

void set_list_extent(Hwnd list, const std::string& text) {
    int32_t font = int32_t(send_message(list, WM_GETFONT, 0, 0));
    graphics::TextFormat format;
    format.font = font > 0 ? font : default_gui_font();
    std::unique_ptr<graphics::TextLayout> layout(graphics::TextLayout::make(text, format, 0, 0));
    int32_t width = layout ? int32_t(layout->size().x + 0.999) : 0;
    send_message(list, LB_SETHORIZONTALEXTENT, uintptr_t(width + EXTENT_MARGIN), 0);
}

void set_list_items(Hwnd list, const Cell* face) {
    GcRoot held(*face);
    send_message(list, LB_RESETCONTENT, 0, 0);
    const Cell* data = facet(held.get(), Facet::data);
    size_t longest = 0;
    std::string longest_text;
    bool any = false;
    if (holds_items(data)) {
        uint32_t n;
        data_cells(data, &n);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t count;
            const Cell* item = data_cells(facet(held.get(), Facet::data), &count) + i;
            if (i >= count || !is_item(item)) continue;
            std::string text = string_to_utf8(item);
            send_text(list, LB_ADDSTRING, 0, text);
            any = true;
            // The first of the longest (by characters) sets the extent.
            if (characters(text) > longest) {
                longest = characters(text);
                longest_text = std::move(text);
            }
        }
    }
    if (any) set_list_extent(list, longest_text);
    if (WindowData* d = window_data(list)) d->longest_item = uint32_t(longest);
    const Cell* selected = facet(held.get(), Facet::selected);
    if (cell_is(selected, TYPE_INTEGER)) {
        int32_t index = cell_int(selected);
        send_message(list, LB_SETCURSEL, uintptr_t(index > 0 ? index - 1 : -1), 0);
    } else {
        Cell none;
        set_integer(&none, -1);
        set_facet(held.get(), Facet::selected, &none);
    }
}

void set_combo_items(Hwnd combo, const Cell* face, bool drop_list) {
    GcRoot held(*face);
    const Cell* data = facet(held.get(), Facet::data);
    if (holds_items(data)) {
        send_message(combo, CB_RESETCONTENT, 0, 0);
        uint32_t n;
        data_cells(data, &n);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t count;
            const Cell* item = data_cells(facet(held.get(), Facet::data), &count) + i;
            if (i < count && is_item(item)) send_text(combo, CB_ADDSTRING, 0, string_to_utf8(item));
        }
    }
    const Cell* text = facet(held.get(), Facet::text);
    const Cell* selected = facet(held.get(), Facet::selected);
    bool choice = cell_is(selected, TYPE_INTEGER);
    // A drop-down's own text is shown as it stands; a text that is only its chosen item's (the face sets its
    // text so when `selected` is given) shows that item chosen.
    if (cell_is(text, TYPE_STRING) && !drop_list &&
        !(choice && string_to_utf8(text) == item_text(combo, chosen_item(selected)))) {
        set_window_text(combo, string_to_utf8(text));
    } else if (choice) {
        send_message(combo, CB_SETCURSEL, uintptr_t(intptr_t(chosen_item(selected))), 0);
    }
}

void insert_list_item(Hwnd h, const Cell* value, int32_t position, bool combo) {
    if (!is_item(value)) return;
    int32_t count = int32_t(send_message(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
    position = std::clamp(position, 0, std::max(0, count));
    std::string text = string_to_utf8(value);
    send_text(h, combo ? CB_INSERTSTRING : LB_INSERTSTRING, uintptr_t(position), text);
    if (combo) return;
    // A longer item than any so far widens the horizontal extent; a shorter list never narrows it.
    WindowData* d = window_data(h);
    if (d && characters(text) > d->longest_item) {
        d->longest_item = uint32_t(characters(text));
        set_list_extent(h, text);
    }
}

void delete_list_item(Hwnd h, int32_t position, bool combo) {
    send_message(h, combo ? CB_DELETESTRING : LB_DELETESTRING, uintptr_t(position), 0);
}

// The items of a run of values stand together in the list: they leave in one message, so a long run costs
// one move of the items after it, not one for each item.
void delete_list_items(Hwnd h, int32_t position, const Cell* values, uint32_t count, bool combo) {
    int32_t items = 0;
    for (uint32_t i = 0; i < count; i++) items += is_item(values + i);
    int32_t listed = int32_t(send_message(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
    items = std::min(items, listed - position);
    if (items > 0) send_message(h, combo ? CB_DELETERANGE : LB_DELETERANGE, uintptr_t(position), intptr_t(items));
}

// Texts that come together go in together, for the same reason; the longest widens the horizontal extent.
void insert_list_items(Hwnd h, const std::vector<std::string>& texts, int32_t position, bool combo) {
    if (texts.empty()) return;
    int32_t count = int32_t(send_message(h, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0));
    position = std::clamp(position, 0, std::max(0, count));
    send_message(h, combo ? CB_INSERTSTRINGS : LB_INSERTSTRINGS, uintptr_t(position),
                 reinterpret_cast<intptr_t>(&texts));
    if (combo) return;
    WindowData* d = window_data(h);
    if (!d) return;
    const std::string* longest = nullptr;
    for (const std::string& text : texts) {
        if (characters(text) > d->longest_item) {
            d->longest_item = uint32_t(characters(text));
            longest = &text;
        }
    }
    if (longest) set_list_extent(h, *longest);
}

void own_list_items(const Cell* face) {
    GcRoot held(*face), word;
    word_make_at(symbol_make("data"), word.get());
    uint32_t n;
    if (!holds_items(facet(held.get(), Facet::data))) return;
    data_cells(facet(held.get(), Facet::data), &n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t count;
        const Cell* cells = data_cells(facet(held.get(), Facet::data), &count);
        if (i >= count) break;
        GcRoot kept(cells[i]);
        if (!is_item(kept.get())) continue;
        ownership_unbind(kept.get());
        ownership_bind(kept.get(), held.get(), word.get());
    }
}

// Items that left or came before a list's choice moved it, and the chosen item's leaving took it: the face's
// selected follows the control (-1 for no choice, as a realised list tells it). The text of a text-list or
// drop-list names the chosen item and goes with it; a drop-down's is its own and is shown again.
void follow_list_choice(Hwnd h, const Cell* face, bool combo) {
    GcRoot held(*face);
    int32_t index = int32_t(send_message(h, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
    const Cell* selected = facet(held.get(), Facet::selected);
    bool chose = cell_is(selected, TYPE_INTEGER) && cell_int(selected) > 0;
    if (index < 0 ? !chose : chose && cell_int(selected) == index + 1) return;
    Cell choice;
    set_integer(&choice, index < 0 ? -1 : index + 1);
    set_facet(held.get(), Facet::selected, &choice);
    if (index >= 0) return;
    if (face_is(held.get(), FaceKind::drop_down)) {
        const Cell* text = facet(held.get(), Facet::text);
        if (type_in(FAMILY_ANY_STRING, cell_type(text))) set_window_text(h, string_to_utf8(text));
    } else {
        set_facet(held.get(), Facet::text, &g_none_value);
    }
}

void update_list(const Cell* face, const Cell* series, uint32_t action, const Cell* value, int32_t position,
                 int32_t count, bool combo) {
    GcRoot held(*face), changed(*series), brought(value ? *value : g_none_value);
    Hwnd h = window_of_face(held.get());
    const Cell* data = facet(held.get(), Facet::data);
    if (!h || !holds_items(data)) return;
    count = std::max(0, count);
    position = std::max(0, position);
    if (cell_is(changed.get(), cell_type(data)) && changed->w2 == data->w2) {
        // The data block itself: where its changed run lies in the list, then what left and what came.
        uint32_t n;
        const Cell* cells = data_cells(data, &n);
        uint32_t at = std::min(uint32_t(position), n);
        int32_t list_position = 0;
        for (uint32_t i = 0; i < at; i++) list_position += is_item(cells + i);
        bool moved_elsewhere = word_is(action, "move") && type_in(FAMILY_SERIES, cell_type(brought.get())) &&
                               brought->w2 != data->w2;
        if (!moved_elsewhere && (word_is(action, "remove") || word_is(action, "take") || word_is(action, "clear") ||
                                 word_is(action, "reverse") || word_is(action, "put") || word_is(action, "poke") ||
                                 word_is(action, "move"))) {
            uint32_t run = std::min(uint32_t(count), n - at);
            ownership_unbind_range(data, series_index(data) + at, run);
            if (word_is(action, "clear") && at == 0) {
                send_message(h, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
            } else {
                cells = data_cells(facet(held.get(), Facet::data), &n);
                delete_list_items(h, list_position, cells + at, run, combo);
            }
        }
        if (word_is(action, "inserted") || word_is(action, "appended") || word_is(action, "poked") ||
            word_is(action, "put-ed") || word_is(action, "reversed") || word_is(action, "moved")) {
            GcRoot word;
            word_make_at(symbol_make("data"), word.get());
            std::vector<std::string> texts;
            auto take_one = [&](const Cell* item) {
                GcRoot kept(*item);
                ownership_unbind(kept.get());
                if (!is_item(kept.get())) return;
                texts.push_back(string_to_utf8(kept.get()));
                ownership_bind(kept.get(), held.get(), word.get());
            };
            if (value && !type_in(FAMILY_ANY_BLOCK, cell_type(brought.get()))) {
                take_one(brought.get());
            } else {
                for (int32_t i = 0; i < count; i++) {
                    cells = data_cells(facet(held.get(), Facet::data), &n);
                    if (at + uint32_t(i) >= n) break;
                    take_one(cells + at + i);
                }
            }
            insert_list_items(h, texts, list_position, combo);
        }
        follow_list_choice(h, held.get(), combo);
        return;
    }
    // One item changed in place: it is deleted and inserted again as it now reads.
    if (!is_item(changed.get())) return;
    int32_t list_position = position;
    if (word_is(action, "uppercase") || word_is(action, "lowercase")) {
        const Cell* selected = facet(held.get(), Facet::selected);
        list_position = cell_is(selected, TYPE_INTEGER) ? chosen_item(selected) : -1;
    }
    if (list_position < 0) return;
    // The item is the same value, only its text changed: when it was the choice it stays so, as its face says.
    bool chosen = send_message(h, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0) == list_position;
    delete_list_item(h, list_position, combo);
    insert_list_item(h, changed.get(), list_position, combo);
    if (chosen) send_message(h, combo ? CB_SETCURSEL : LB_SETCURSEL, uintptr_t(list_position), 0);
}

int32_t list_item_at(Hwnd hwnd, Point screen) {
    const Cell* face = face_of_window(hwnd);
    if (!face_is(face, FaceKind::text_list)) return -1;
    screen_to_client(hwnd, &screen);
    return int32_t(send_message(hwnd, LB_ITEMFROMPOINT, 0, make_lparam(screen.x, screen.y)));
}

// A drop-down's text follows one of its items, as update-text makes it follow the whole text: a text that
// is no string becomes one, the string is changed in place and the face made its owner, so that later
// changes to it are reported. An item that is not there changes nothing.
void drop_down_text(Hwnd hwnd, const Cell* face, int32_t item) {
    if (!face || !cell_is(face, TYPE_OBJECT) || item < 0) return;
    std::string text;
    if (send_message(hwnd, CB_GETLBTEXT, uintptr_t(item), reinterpret_cast<intptr_t>(&text)) < 0) return;
    GcRoot held(*face), str;
    if (type_in(FAMILY_ANY_STRING, cell_type(facet(held.get(), Facet::text)))) {
        *str = *facet(held.get(), Facet::text);
    } else {
        string_make_unit(str.get(), uint32_t(text.size()), 2);
        set_facet(held.get(), Facet::text, str.get());
    }
    string_truncate(str.get(), 0);
    string_append_utf8(str.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    GcRoot word;
    word_make_at(symbol_make("text"), word.get());
    ownership_bind(str.get(), held.get(), word.get());
}

intptr_t combo_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_COMMAND && lp == 0 && (wp & 0xFFFF) <= 999 && menu_command(h, wp)) return 0;
    if (msg == WM_MENUSELECT) {
        if (wp != 0xFFFF0000) menu_remember(wp, lp);
        return 0;
    }
    return forward(h, msg, wp, lp);
}

// --- the text-list, drop-down and drop-list kinds

// A text-list has a sunken edge unless no-border.
void text_list_make(MakeContext& c) {
    if (!c.hwnd && !(c.flags & FLAG_NO_BORDER)) c.ex_style |= WS_EX_CLIENTEDGE;
}

// A list's items follow its data; its choice follows an integer `selected` (anything else is left alone): 0
// or less chooses nothing, an index past its items is refused by the control.
void list_update(Hwnd h, const Cell* face, Facet f, bool) {
    bool list = face_is(face, FaceKind::text_list);
    if (f == Facet::data) {
        if (list) {
            set_list_items(h, face);
        } else {
            set_combo_items(h, face, face_is(face, FaceKind::drop_list));
        }
    } else if (f == Facet::selected) {
        const Cell* selected = facet(face, Facet::selected);
        if (!cell_is(selected, TYPE_INTEGER)) return;
        int32_t index = cell_int(selected);
        send_message(h, list ? LB_SETCURSEL : CB_SETCURSEL, uintptr_t(intptr_t(index > 0 ? index - 1 : -1)), 0);
    }
}

}  // namespace zol::gui
