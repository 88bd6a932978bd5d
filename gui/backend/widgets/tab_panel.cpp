// The tab panel: a tab control whose titles come from the face's `data` and whose pages are the faces of its
// `pane`, one per tab, each a window of its own placed over the control's page area (a child of the control
// when show makes it). Its tabs follow `data`, the page of the chosen tab is shown and the others hidden, and the
// control's notifications become `select` (which may keep the current tab) and `change` events.
#include <algorithm>
#include <string>

#include "gui/backend/dpi.h"
#include "gui/backend/event.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/tab_panel.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/values/ownership.h"

namespace zol::gui {

using namespace window;

namespace {

// The faces of a pane block from its head; good until the next allocation.
const Cell* pane_faces(const Cell* face, uint32_t* count) {
    const Cell* pane = facet(face, Facet::pane);
    *count = 0;
    if (!cell_is(pane, TYPE_BLOCK)) return nullptr;
    Series* s = cell_series(pane);
    uint32_t from = std::min(series_index(pane), s->used());
    *count = s->used() - from;
    return s->cells() + from;
}

void set_logic_facet(const Cell* face, Facet f, bool on) {
    Cell v;
    set_logic(&v, on);
    set_facet(face, f, &v);
}

Point logical_point(const Cell* v) {
    if (cell_is(v, TYPE_PAIR)) return Point{device(pair_x(v)), device(pair_y(v))};
    if (cell_is(v, TYPE_POINT2D)) return Point{device(point_coordinate(v, 0)), device(point_coordinate(v, 1))};
    return Point{};
}

}  // namespace

void show_widget(Hwnd hwnd, uint32_t command) { show_window(hwnd, command); }

void insert_tab(Hwnd tab, const std::string& title, int32_t position) {
    std::string_view view = title;
    send_message(tab, TCM_INSERTITEM, uintptr_t(position), reinterpret_cast<intptr_t>(&view));
}

// A tab chosen by the program is asked for and told as one the user chose: `select`, which may keep the
// current tab, then `change`.
void select_tab(Hwnd tab, int32_t position) {
    Hwnd parent = get_parent(tab);
    if (!parent) return;
    Nmhdr header{tab, 0, int32_t(TCN_SELCHANGING)};
    if (send_message(parent, WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&header))) return;
    if (!is_window(tab)) return;
    send_message(tab, TCM_SETCURFOCUS, uintptr_t(position), 0);
    header.code = int32_t(TCN_SELCHANGE);
    send_message(parent, WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&header));
}

// A title the face's data holds is the face's own, so that a change inside it (append tp/data/2 "!") retitles
// its tab, whichever way the string came into the data. Allocates.
void own_title(const Cell* face, const Cell* title) {
    GcRoot held(*face), kept(*title), word;
    word_make_at(symbol_make("data"), word.get());
    ownership_unbind(kept.get());
    ownership_bind(kept.get(), held.get(), word.get());
}

void set_tabs(Hwnd tab, const Cell* face) {
    GcRoot held(*face);
    send_message(tab, TCM_DELETEALLITEMS, 0, 0);
    const Cell* data = facet(held.get(), Facet::data);
    int32_t tabs = 0;
    if (cell_is(data, TYPE_BLOCK)) {
        for (uint32_t i = series_index(data);; i++) {
            const Cell* now = facet(held.get(), Facet::data);
            if (!cell_is(now, TYPE_BLOCK) || i >= cell_series(now)->used()) break;
            GcRoot title(cell_series(now)->cells()[i]);
            if (!cell_is(title.get(), TYPE_STRING)) continue;
            insert_tab(tab, string_to_utf8(title.get()), tabs++);
            own_title(held.get(), title.get());
        }
    }
    const Cell* selected = facet(held.get(), Facet::selected);
    Cell chosen;
    if (cell_is(selected, TYPE_INTEGER)) {
        // Without tabs there is nothing to keep the choice within: it stays, for the pages to follow.
        if (tabs == 0) return;
        int32_t index = std::min(std::max(cell_int(selected), 1), tabs);
        set_integer(&chosen, index);
        set_facet(held.get(), Facet::selected, &chosen);
        if (index >= 1) select_tab(tab, index - 1);
    } else {
        set_integer(&chosen, 1);
        set_facet(held.get(), Facet::selected, &chosen);
    }
}

// Shows the page of a tab and hides the others: the one `selected` named, and any other left shown.
void show_page(const Cell* face, int32_t position) {
    GcRoot held(*face);
    uint32_t n;
    const Cell* pages = pane_faces(held.get(), &n);
    if (position >= 0 && uint32_t(position) < n && cell_is(pages + position, TYPE_OBJECT)) {
        GcRoot page(pages[position]);
        if (Hwnd w = window_of_face(page.get())) {
            set_logic_facet(page.get(), Facet::visible_q, true);
            show_widget(w, SW_SHOW);
            bring_window_to_top(w);
        }
    }
    for (uint32_t i = 0; i < n; i++) {
        uint32_t count;
        pages = pane_faces(held.get(), &count);
        if (i >= count || int32_t(i) == position || !cell_is(pages + i, TYPE_OBJECT)) continue;
        GcRoot other(pages[i]);
        Hwnd w = window_of_face(other.get());
        if (!w || !(get_style(w) & WS_VISIBLE)) continue;
        set_logic_facet(other.get(), Facet::visible_q, false);
        show_widget(w, SW_HIDE);
    }
}

// A page's offset and size: the tab control's page area in the control's co-ordinates, in logical units. At
// 100 % the page reaches three pixels left of the area and one above, and is four wider and three taller,
// which the control's page margins leave room for.
void fit_page(const Cell* page, Hwnd tab) {
    GcRoot held(*page);
    if (!face_is(facet(held.get(), Facet::parent), FaceKind::tab_panel)) return;
    Rect client, area;
    get_client_rect(tab, &client);
    area = client;
    send_message(tab, TCM_ADJUSTRECT, 0, reinterpret_cast<intptr_t>(&area));
    double x, y, w, h;
    if (g_dpi_factor == 1.0) {
        x = area.left - client.left - 3;
        y = area.top - client.top - 1;
        w = area.width() + 4;
        h = area.height() + 3;
    } else {
        x = (area.left - client.left) / g_dpi_factor;
        y = (area.top - client.top) / g_dpi_factor;
        w = area.width() / g_dpi_factor;
        h = area.height() / g_dpi_factor;
    }
    Cell v;
    point2d_make_at(&v, float(x), float(y));
    set_facet(held.get(), Facet::offset, &v);
    if (cell_is(facet(held.get(), Facet::size), TYPE_PAIR)) {
        pair_make_at(&v, int32_t(w), int32_t(h));
    } else {
        point2d_make_at(&v, float(w), float(h));
    }
    set_facet(held.get(), Facet::size, &v);
}

// Moves a page window over the tab control to (x, y), logical units in the control: a page made by show is
// the control's child; a sibling of the control goes to the tab panel's offset plus (x, y).
void place_page(Hwnd page, Hwnd tab, double x, double y) {
    const Cell* face = face_of_window(tab);
    if (!face_is(face, FaceKind::tab_panel)) return;
    Point at = get_parent(page) == tab ? Point{} : logical_point(facet(face, Facet::offset));
    set_window_pos(page, 0, at.x + device(x), at.y + device(y), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

Hwnd selected_page_window(Hwnd tab) {
    const Cell* face = face_of_window(tab);
    if (!face) return 0;
    const Cell* selected = facet(face, Facet::selected);
    uint32_t n;
    const Cell* pages = pane_faces(face, &n);
    if (!cell_is(selected, TYPE_INTEGER) || cell_int(selected) < 1 || uint32_t(cell_int(selected)) > n) return 0;
    return window_of_face(pages + cell_int(selected) - 1);
}

void tab_panel_facet_changed(Hwnd tab, Facet changed) {
    HeldFace face(tab);
    if (!face.get()) return;
    if (changed == Facet::offset || changed == Facet::size) {
        uint32_t n;
        pane_faces(face.get(), &n);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t count;
            const Cell* pages = pane_faces(face.get(), &count);
            if (i >= count || !cell_is(pages + i, TYPE_OBJECT)) continue;
            GcRoot page(pages[i]);
            fit_page(page.get(), tab);
            Hwnd w = window_of_face(page.get());
            const Cell* offset = facet(page.get(), Facet::offset);
            if (w && cell_is(offset, TYPE_POINT2D)) {
                place_page(w, tab, point_coordinate(offset, 0), point_coordinate(offset, 1));
            }
            if (w) {
                Point size = logical_point(facet(page.get(), Facet::size));
                set_window_pos(w, 0, 0, 0, size.x, size.y, SWP_NOMOVE | SWP_NOZORDER);
            }
        }
    } else if (changed == Facet::visible_q) {
        if (Hwnd page = selected_page_window(tab)) show_widget(page, is_visible(tab) ? SW_SHOW : SW_HIDE);
    }
}

namespace {

// The strings among a block's cells from..to (from its head): the titles that have tabs.
int32_t strings_in(const Cell* block, uint32_t from, uint32_t to) {
    const Series* s = cell_series(block);
    int32_t n = 0;
    for (uint32_t i = from; i < to && i < s->used(); i++) {
        if (cell_is(&s->cells()[i], TYPE_STRING)) n++;
    }
    return n;
}

// After tabs were put in or taken out: the chosen tab moved along with them stays chosen, `selected` and the
// page shown following it; when the chosen tab itself went, the tab that takes its place (or the last) is.
void follow_choice(const Cell* face, Hwnd tab) {
    const Cell* selected = facet(face, Facet::selected);
    if (!cell_is(selected, TYPE_INTEGER)) return;
    int32_t tabs = int32_t(send_message(tab, TCM_GETITEMCOUNT, 0, 0));
    int32_t current = int32_t(send_message(tab, TCM_GETCURSEL, 0, 0));
    if (tabs <= 0) return;
    if (current < 0) {
        current = std::clamp(cell_int(selected), 1, tabs) - 1;
        send_message(tab, TCM_SETCURSEL, uintptr_t(current), 0);
    }
    if (cell_int(selected) == current + 1 && current >= 0) return;
    Cell chosen;
    set_integer(&chosen, current + 1);
    set_facet(face, Facet::selected, &chosen);
    if (is_visible(tab)) show_page(face, current);
}

}  // namespace

void update_tabs(const Cell* face, const Cell* data, uint32_t action, const Cell* value, int32_t position,
                 int32_t count) {
    GcRoot held(*face), changed(*data), brought(value ? *value : g_none_value);
    Hwnd tab = window_of_face(held.get());
    if (!tab) return;
    count = std::max(0, count);
    position = std::max(0, position);
    if (cell_is(changed.get(), TYPE_STRING)) {
        set_tabs(tab, held.get());
        return;
    }
    if (!cell_is(changed.get(), TYPE_BLOCK)) return;
    if (word_is(action, "remove") || word_is(action, "take") || word_is(action, "clear")) {
        ownership_unbind_range(changed.get(), uint32_t(position), uint32_t(count));
        // Tabs are those of the strings: the first to go is after the strings before the position.
        int32_t at = strings_in(changed.get(), 0, uint32_t(position));
        int32_t titles = strings_in(changed.get(), uint32_t(position), uint32_t(position + count));
        for (int32_t i = 0; i < titles; i++) send_message(tab, TCM_DELETEITEM, uintptr_t(at), 0);
        follow_choice(held.get(), tab);
        return;
    }
    bool replace = word_is(action, "poke") || word_is(action, "put");
    bool added = word_is(action, "inserted") || word_is(action, "appended");
    if (!replace && !added) {
        // Titles replaced or reordered in place (poked, changed, sorted ...): the tabs are made again from
        // the data as it now reads, keeping the chosen tab.
        if (reordering(action) == Reorder::after) set_tabs(tab, held.get());
        return;
    }
    // A title put in takes the tab after those of the strings before it (other values have no tab). The
    // position counts from the data's head, wherever the change was made.
    int32_t at = position;
    if (added) at = strings_in(changed.get(), 0, uint32_t(position));
    for (int32_t i = 0; i < count; i++, at += replace ? 1 : 0) {
        GcRoot title;
        if (value && !type_in(FAMILY_ANY_BLOCK, cell_type(brought.get()))) {
            *title = *brought;
        } else {
            Series* s = cell_series(changed.get());
            uint32_t index = uint32_t(position + i);
            if (index >= s->used()) break;
            *title = s->cells()[index];
        }
        if (replace) send_message(tab, TCM_DELETEITEM, uintptr_t(at), 0);
        if (cell_is(title.get(), TYPE_STRING)) {
            insert_tab(tab, string_to_utf8(title.get()), at);
            own_title(held.get(), title.get());
            if (!replace) at++;
        }
    }
    if (added) follow_choice(held.get(), tab);
}

// TCN_SELCHANGING: `select` with the tab chosen so far (1-based); an actor that stops it keeps that tab.
// TCN_SELCHANGE: the chosen tab's page is shown, `change` sent with it, and `selected` follows.
intptr_t tab_panel_notify(Hwnd, const Nmhdr* header) {
    Hwnd tab = header->from;
    int32_t current = int32_t(send_message(tab, TCM_GETCURSEL, 0, 0));
    if (header->code == int32_t(TCN_SELCHANGING)) return send_event(tab, EVT_SELECT, uint32_t(current)) ? 0 : 1;
    if (header->code != int32_t(TCN_SELCHANGE)) return 0;
    if (g_loop.current) const_cast<Msg*>(g_loop.current)->hwnd = tab;
    HeldFace face(tab);
    if (!face.get()) return 0;
    show_page(face.get(), current);
    send_event(tab, EVT_CHANGE, uint32_t(current + 1));
    if (!face.get() || !is_window(tab)) return 0;
    Cell index;
    set_integer(&index, current + 1);
    set_facet(face.get(), Facet::selected, &index);
    return 0;
}

// --- the tab-panel kind

// Its pages keep to its page area; its tabs follow `data`; its tab follows an integer `selected`, kept within
// its tabs.
void tab_panel_update(Hwnd h, const Cell* face, Facet f, bool) {
    if (f == Facet::size) {
        tab_panel_facet_changed(h, Facet::size);
    } else if (f == Facet::data) {
        set_tabs(h, face);
    } else if (f == Facet::selected) {
        const Cell* selected = facet(face, Facet::selected);
        if (!cell_is(selected, TYPE_INTEGER)) return;
        int32_t index = cell_int(selected);
        int32_t tabs = int32_t(send_message(h, TCM_GETITEMCOUNT, 0, 0));
        if (tabs <= 0) return;
        int32_t kept = std::clamp(index, 1, tabs);
        if (kept != index) {
            Cell c;
            set_integer(&c, kept);
            set_facet(face, Facet::selected, &c);
        }
        if (int32_t(send_message(h, TCM_GETCURSEL, 0, 0)) != kept - 1) select_tab(h, kept - 1);
    }
}

}  // namespace zol::gui
