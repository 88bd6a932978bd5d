// The list box control ("ListBox"): a list of texts to choose one from, the GUI's text-list face; and, as
// "ComboLBox", the list a combo box drops down (combo_box.cpp). It keeps its items itself and paints only
// the rows in view, so ten thousand items scroll as lightly as ten. Its own scroll bars (scroll_bar.h) move
// them: a vertical one when the items do not fit (WS_VSCROLL), a horizontal one when they are wider than the
// list (WS_HSCROLL with LB_SETHORIZONTALEXTENT). Arrows, Page Up/Down, Home and End move the selection, the
// wheel scrolls, and typing finds the first item that starts with what was typed.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/controls/list_text.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/scroll_bar.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

struct ListBox {
    std::vector<std::string> items;
    int32_t selected = -1;
    int32_t top = 0;         // the first row in view
    int32_t hot = -1;        // the row under the pointer
    int32_t extent = 0;      // the width the items scroll over (LB_SETHORIZONTALEXTENT)
    int32_t scroll_x = 0;    // how far they are scrolled
    int32_t font = 0;        // given by WM_SETFONT
    int32_t wheel = 0;       // wheel turns not yet a whole row
    bool focused = false;
    bool dragging = false;   // the left button is down: the selection follows the pointer
    Point drag_at;           // where the pointer was last while dragging
    ScrollBar vbar{true}, hbar{false};
    bool vbar_shown = false, hbar_shown = false;
    ScrollBar* bar_pressed = nullptr;  // the bar a press holds
    bool bar_releasing = false;        // a bar's press ends, the capture going with it
    TypeAhead typed;
    // The dropped list of a combo box.
    bool dropped_list = false;
    // The row height, for the font and DPI it was measured at.
    mutable int32_t row = 0, row_font = 0;
    mutable uint32_t row_dpi = 0;
};

PerWindow<ListBox> g_lists;

constexpr uint32_t WHEEL_ROWS = 3;  // rows a wheel notch scrolls
constexpr uintptr_t DRAG_SCROLL_TIMER = 0x5C03;
constexpr uint32_t DRAG_SCROLL_MS = 50;  // a row each tick while a drag is held past an edge

Point point_of(intptr_t lparam) { return Point{low_word_signed(lparam), high_word_signed(lparam)}; }

bool notifies(Hwnd h) { return get_style(h) & LBS_NOTIFY; }

int32_t count(const ListBox& lb) { return int32_t(lb.items.size()); }

int32_t font(Hwnd h, const ListBox& lb) { return font_of(h, lb.font); }

int32_t row_height(Hwnd h, const ListBox& lb) {
    int32_t f = font(h, lb);
    const Metrics& m = metrics_of(h);
    if (lb.row == 0 || lb.row_font != f || lb.row_dpi != m.dpi) {
        lb.row = std::max(1, line_height(f) + 2 * m.field_padding_y);
        lb.row_font = f;
        lb.row_dpi = m.dpi;
    }
    return lb.row;
}

bool bordered(Hwnd h) { return (get_ex_style(h) & WS_EX_CLIENTEDGE) || (get_style(h) & WS_BORDER); }

// A list's frame: its border, and room for the focus ring over it (a dropped list takes no focus).
int32_t border_width(Hwnd h) {
    if (!bordered(h)) return 0;
    const Metrics& m = metrics_of(h);
    ListBox* lb = g_lists.find(h);
    return lb && lb->dropped_list ? m.border : std::max(m.border, m.focus_width);
}

// The client area inside the border.
Rect inner(Hwnd h) {
    Rect r;
    get_client_rect(h, &r);
    return inset(r, border_width(h));
}

// Where the rows are: inside the border, less the scroll bars shown.
Rect view(Hwnd h, const ListBox& lb) {
    Rect r = inner(h);
    int32_t size = metrics_of(h).scroll_size;
    if (lb.vbar_shown) r.right = std::max(r.left, r.right - size);
    if (lb.hbar_shown) r.bottom = std::max(r.top, r.bottom - size);
    return r;
}

Rect vbar_area(Hwnd h, const ListBox& lb) {
    Rect in = inner(h), v = view(h, lb);
    return Rect{v.right, in.top, in.right, v.bottom};
}

Rect hbar_area(Hwnd h, const ListBox& lb) {
    Rect in = inner(h), v = view(h, lb);
    return Rect{in.left, v.bottom, v.right, in.bottom};
}

Rect bar_area(Hwnd h, const ListBox& lb, const ScrollBar& bar) {
    return &bar == &lb.vbar ? vbar_area(h, lb) : hbar_area(h, lb);
}

ScrollBar* bar_under(Hwnd h, ListBox& lb, Point p) {
    if (lb.vbar_shown && vbar_area(h, lb).contains(p)) return &lb.vbar;
    if (lb.hbar_shown && hbar_area(h, lb).contains(p)) return &lb.hbar;
    return nullptr;
}

// Whole rows in view, at least one.
int32_t page(Hwnd h, const ListBox& lb) { return std::max(1, view(h, lb).height() / row_height(h, lb)); }

int32_t max_top(Hwnd h, const ListBox& lb) { return std::max(0, count(lb) - page(h, lb)); }

int32_t max_scroll_x(Hwnd h, const ListBox& lb) { return std::max(0, lb.extent - view(h, lb).width()); }

Rect row_rect(Hwnd h, const ListBox& lb, int32_t index) {
    Rect v = view(h, lb);
    int32_t rh = row_height(h, lb);
    int32_t y = v.top + (index - lb.top) * rh;
    return Rect{v.left, y, v.right, y + rh};
}

void invalidate_row(Hwnd h, const ListBox& lb, int32_t index) {
    if (index < 0 || index >= count(lb)) return;
    Rect r = row_rect(h, lb, index);
    Rect v = view(h, lb);
    if (r.bottom <= v.top || r.top >= v.bottom) return;
    invalidate_rect(h, &r, false);
}

// The item at a client point, or -1.
int32_t item_at(Hwnd h, const ListBox& lb, Point p) {
    Rect v = view(h, lb);
    if (!v.contains(p)) return -1;
    int32_t index = lb.top + (p.y - v.top) / row_height(h, lb);
    return index < count(lb) ? index : -1;
}

// The bars' ranges, pages and positions follow the items and the view; the list's own bar information (SB_VERT,
// SB_HORZ) says the same.
void update_bars(Hwnd h, ListBox& lb) {
    ScrollInfo v{SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count(lb) - 1), uint32_t(page(h, lb)), lb.top, 0};
    scroll_bar_set(lb.vbar, v);
    set_scroll_info(h, SB_VERT, v, false);
    ScrollInfo x{SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, lb.extent - 1), uint32_t(view(h, lb).width()),
                 lb.scroll_x, 0};
    scroll_bar_set(lb.hbar, x);
    set_scroll_info(h, SB_HORZ, x, false);
    if (lb.vbar_shown) {
        Rect r = vbar_area(h, lb);
        invalidate_rect(h, &r, false);
    }
    if (lb.hbar_shown) {
        Rect r = hbar_area(h, lb);
        invalidate_rect(h, &r, false);
    }
}

// Shows the scroll bars that are needed and keeps the rows' scroll within its range.
void layout(Hwnd h) {
    ListBox* lb = g_lists.find(h);
    if (!lb) return;
    Rect in = inner(h);
    int32_t rh = row_height(h, *lb), size = metrics_of(h).scroll_size;
    bool was_v = lb->vbar_shown, was_h = lb->hbar_shown;
    bool want_v = false, want_h = false;
    // Each bar takes room from the other's direction: settle both in two passes.
    for (int pass = 0; pass < 2; pass++) {
        int32_t width = in.width() - (want_v ? size : 0);
        int32_t height = in.height() - (want_h ? size : 0);
        want_v = (get_style(h) & WS_VSCROLL) && int64_t(count(*lb)) * rh > height;
        want_h = (get_style(h) & WS_HSCROLL) && lb->extent > width;
    }
    lb->vbar_shown = want_v;
    lb->hbar_shown = want_h;
    lb->top = std::clamp(lb->top, 0, max_top(h, *lb));
    lb->scroll_x = std::clamp(lb->scroll_x, 0, max_scroll_x(h, *lb));
    if (was_v != want_v || was_h != want_h) invalidate_rect(h, nullptr, false);
    update_bars(h, *lb);
}

void set_top(Hwnd h, ListBox& lb, int32_t top) {
    top = std::clamp(top, 0, max_top(h, lb));
    if (top == lb.top) return;
    // The pointer has not moved: the item it hovers is the one scrolled into the row under it.
    if (lb.hot >= 0) {
        int32_t under = lb.hot + (top - lb.top);
        lb.hot = under < count(lb) ? under : -1;
    }
    lb.top = top;
    Rect v = view(h, lb);
    invalidate_rect(h, &v, false);
    update_bars(h, lb);
}

void set_scroll_x(Hwnd h, ListBox& lb, int32_t x) {
    x = std::clamp(x, 0, max_scroll_x(h, lb));
    if (x == lb.scroll_x) return;
    lb.scroll_x = x;
    Rect v = view(h, lb);
    invalidate_rect(h, &v, false);
    update_bars(h, lb);
}

void ensure_visible(Hwnd h, ListBox& lb, int32_t index) {
    if (index < 0) return;
    if (index < lb.top) {
        set_top(h, lb, index);
    } else if (index >= lb.top + page(h, lb)) {
        set_top(h, lb, index - page(h, lb) + 1);
    }
}

// Selects an item (-1: none) and brings it into view; answers whether the selection changed.
bool select(Hwnd h, ListBox& lb, int32_t index) {
    if (index >= count(lb)) index = count(lb) - 1;
    if (index < -1) index = -1;
    ensure_visible(h, lb, index);
    if (index == lb.selected) return false;
    invalidate_row(h, lb, lb.selected);
    lb.selected = index;
    invalidate_row(h, lb, index);
    return true;
}

// A selection the user made: the parent hears of it (the dropped list's combo box waits for the choice).
void user_select(Hwnd h, ListBox& lb, int32_t index) {
    if (select(h, lb, index) && !lb.dropped_list && notifies(h)) notify_parent(h, LBN_SELCHANGE);
}

// The selection dragged to a point: the row under it, or past the top or bottom edge the row beyond the view,
// which a timer steps on while the pointer stays there.
void drag_select(Hwnd h, ListBox& lb, Point at) {
    lb.drag_at = at;
    Rect v = view(h, lb);
    int32_t index = item_at(h, lb, Point{v.left, std::clamp(at.y, v.top, v.bottom - 1)});
    bool past = at.y < v.top || at.y >= v.bottom;
    if (at.y < v.top) index = std::max(0, lb.top - 1);
    if (at.y >= v.bottom) index = std::min(count(lb) - 1, lb.top + page(h, lb));
    if (past) {
        set_timer(h, DRAG_SCROLL_TIMER, DRAG_SCROLL_MS, nullptr);
    } else {
        kill_timer(h, DRAG_SCROLL_TIMER);
    }
    if (index >= 0) user_select(h, lb, index);
}

void set_hot(Hwnd h, ListBox& lb, int32_t index) {
    if (index == lb.hot) return;
    invalidate_row(h, lb, lb.hot);
    lb.hot = index;
    invalidate_row(h, lb, index);
}

// The item a key moves the selection to, or -2 for a key that does not move it.
int32_t key_target(Hwnd h, const ListBox& lb, uint32_t vk) {
    int32_t n = count(lb), at = lb.selected, step = std::max(1, page(h, lb) - 1);
    if (n == 0) return -2;
    switch (vk) {
        case VK_UP: return at < 0 ? lb.top : std::max(0, at - 1);
        case VK_DOWN: return at < 0 ? lb.top : std::min(n - 1, at + 1);
        case VK_PRIOR: return at < 0 ? lb.top : std::max(0, at - step);
        case VK_NEXT: return at < 0 ? lb.top : std::min(n - 1, at + step);
        case VK_HOME: return 0;
        case VK_END: return n - 1;
        default: return -2;
    }
}

// A scroll request (SB_LINEUP ... SB_BOTTOM, or a thumb's at `track`), as its bar or a WM_VSCROLL asks.
void scroll_request(Hwnd h, ListBox& lb, bool vertical, int32_t request, int32_t track) {
    if (request < 0) return;
    if (vertical) {
        int32_t to = scroll_bar_apply(lb.vbar, uint32_t(request), 1, track);
        set_top(h, lb, request == int32_t(SB_THUMBTRACK) ? track : to);
    } else {
        set_scroll_x(h, lb, scroll_bar_apply(lb.hbar, uint32_t(request), row_height(h, lb), track));
    }
}

// Pointer input to one of the list's bars: the request it makes carried out.
void bar_input(Hwnd h, ListBox& lb, ScrollBar& bar, uint32_t message, Point p) {
    Rect area = bar_area(h, lb, bar);
    lb.bar_releasing = message == WM_LBUTTONUP;
    ScrollInput in = scroll_bar_pointer(h, bar, area, metrics_of(h), message, p);
    ListBox* again = g_lists.find(h);
    if (!again) return;
    again->bar_releasing = false;
    if (in.changed) invalidate_rect(h, &area, false);
    scroll_request(h, *again, &bar == &again->vbar, in.request, in.track);
    if (in.end) again->bar_pressed = nullptr;
    // The dropped list keeps the capture its bar let go of, to hear the press that closes it.
    if (in.end && again->dropped_list && is_visible(h) && !get_capture()) set_capture(h);
}

void paint(Hwnd h) {
    PaintScope ps(h);
    ListBox* lb = g_lists.find(h);
    if (!ps.ready() || !lb) return;
    const Palette& p = ps.palette;
    const Metrics& m = ps.metrics;
    bool enabled = is_enabled(h);
    const Rect& client = ps.client;
    int32_t bw = border_width(h);
    // Its colours are the theme's, or its parent's answer (a face's colour and its font's). A dropped list
    // asks its combo box, which asks its own parent.
    ControlColors colors;
    if (!ps.ask(WM_CTLCOLORLISTBOX, ControlColors{p.window_text, p.window}, &colors)) return;
    if (!(lb = g_lists.find(h))) return;
    graphics::Canvas* canvas = &ps.canvas();
    uint32_t fill = !enabled ? p.disabled_face : colors.background >> 24 ? colors.background : p.window;
    uint32_t border = enabled ? p.border : p.disabled_border;
    if (bw > 0) {
        // The corners outside the rounded border show what lies behind.
        parent_background(h, *canvas);
        border_box(*canvas, client, m.border, lb->dropped_list ? 0 : m.radius, fill, border);
    } else {
        canvas->clear(client, fill);
    }
    // The rows in the part being painted, and no others.
    Rect v = view(h, *lb);
    int32_t rh = row_height(h, *lb);
    Rect area{std::max(v.left, ps.area().left), std::max(v.top, ps.area().top), std::min(v.right, ps.area().right),
              std::min(v.bottom, ps.area().bottom)};
    if (!area.empty()) {
        int32_t first = lb->top + (area.top - v.top) / rh;
        int32_t last = std::min(count(*lb) - 1, lb->top + (area.bottom - 1 - v.top) / rh);
        int32_t f = font(h, *lb);
        canvas->push();
        canvas->clip_rectangle(v.left, v.top, v.width(), v.height());
        for (int32_t i = first; i <= last; i++) {
            Rect row = row_rect(h, *lb, i);
            uint32_t text = enabled ? colors.text : p.disabled_text;
            if (i == lb->selected) {
                bool active = lb->focused || lb->dropped_list;
                canvas->fill(row, !enabled ? p.disabled_border : active ? p.selection : p.selection_inactive);
                text = !enabled ? p.disabled_text : active ? p.selection_text : p.selection_inactive_text;
            } else if (i == lb->hot && enabled) {
                canvas->fill(row, p.control_hover);
            }
            Rect label{row.left + m.field_padding_x - lb->scroll_x, row.top, row.right, row.bottom};
            label.right = std::max(label.right, label.left + lb->extent);
            draw_text(*canvas, lb->items[size_t(i)], label, f, text, graphics::TEXT_MIDDLE);
        }
        canvas->pop();
    }
    // The bars, and the corner between them.
    if (lb->vbar_shown) scroll_bar_paint(*canvas, lb->vbar, vbar_area(h, *lb), m, p, enabled);
    if (lb->hbar_shown) scroll_bar_paint(*canvas, lb->hbar, hbar_area(h, *lb), m, p, enabled);
    if (lb->vbar_shown && lb->hbar_shown) {
        Rect in = inner(h);
        canvas->fill(Rect{v.right, v.bottom, in.right, in.bottom}, p.scroll_track);
    }
    if (lb->focused && !lb->dropped_list && enabled) focus_ring(*canvas, client, m, m.radius, p.focus_ring);
}

// The dropped list of a combo box: the pointer highlights, a release on a row picks it, a press outside
// closes it; the capture it holds brings it every press.
intptr_t dropped_mouse(Hwnd h, ListBox& lb, uint32_t message, uintptr_t wp, intptr_t lp) {
    Hwnd combo = get_parent(h);
    Point at = point_of(lp);
    Rect client;
    get_client_rect(h, &client);
    (void)wp;
    switch (message) {
        case WM_MOUSEMOVE: {
            int32_t index = item_at(h, lb, at);
            if (index >= 0) select(h, lb, index);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (!client.contains(at)) combo_list_done(combo, false);
            return 0;
        case WM_LBUTTONUP: {
            // The release of the press that opened the list picks only a row it was dragged to.
            int32_t index = item_at(h, lb, at);
            if (index >= 0) {
                select(h, lb, index);
                combo_list_done(combo, true);
            }
            return 0;
        }
        default: return 0;
    }
}

intptr_t proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_NCCREATE) {
        ListBox& made = g_lists.make(h);
        made.dropped_list = class_name(h) == "ComboLBox";
        return def_window_proc(h, message, wp, lp);
    }
    ListBox* lb = g_lists.find(h);
    if (!lb) return def_window_proc(h, message, wp, lp);
    auto text_arg = [&]() -> std::string_view {
        return lp ? *reinterpret_cast<const std::string_view*>(lp) : std::string_view();
    };
    switch (message) {
        case WM_NCDESTROY:
            g_lists.erase(h);
            return def_window_proc(h, message, wp, lp);
        case WM_CREATE:
            layout(h);
            return 0;
        case WM_SIZE:
            layout(h);
            if ((lb = g_lists.find(h))) invalidate_rect(h, nullptr, false);
            return 0;
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_ENABLE: invalidate_rect(h, nullptr, false); return 0;
        case WM_SETFONT:
            lb->font = int32_t(wp);
            layout(h);
            if (lp) invalidate_rect(h, nullptr, false);
            return 0;
        case WM_GETFONT: return lb->font;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            lb->focused = true;
            invalidate_rect(h, nullptr, false);
            notify_parent(h, LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            lb->focused = false;
            invalidate_rect(h, nullptr, false);
            notify_parent(h, LBN_KILLFOCUS);
            return 0;
        case WM_MOUSEACTIVATE:
            if (lb->dropped_list) return MA_NOACTIVATE;
            return def_window_proc(h, message, wp, lp);

        // --- items
        case LB_ADDSTRING:
        case LB_INSERTSTRING:
        case LB_INSERTSTRINGS: {
            // A run of items goes in at once: one at a time, each would move every item after it again.
            int32_t at = message == LB_ADDSTRING ? count(*lb) : int32_t(intptr_t(wp));
            if (at == -1) at = count(*lb);
            if (at < 0 || at > count(*lb)) return LB_ERR;
            int32_t added = 1;
            if (message == LB_INSERTSTRINGS) {
                const auto* texts = reinterpret_cast<const std::vector<std::string>*>(lp);
                if (!texts) return LB_ERR;
                added = int32_t(texts->size());
                lb->items.insert(lb->items.begin() + at, texts->begin(), texts->end());
            } else {
                lb->items.insert(lb->items.begin() + at, std::string(text_arg()));
            }
            if (lb->selected >= at) lb->selected += added;
            if (lb->hot >= at) lb->hot = -1;
            layout(h);
            if ((lb = g_lists.find(h))) {
                Rect v = view(h, *lb), r = row_rect(h, *lb, at);
                r.bottom = v.bottom;
                invalidate_rect(h, &r, false);
            }
            return at;
        }
        case LB_DELETESTRING:
        case LB_DELETERANGE: {
            // A run of items leaves at once, for the reason a run comes in at once.
            int32_t at = int32_t(intptr_t(wp));
            int32_t gone = message == LB_DELETERANGE ? int32_t(lp) : 1;
            if (at < 0 || gone < 0 || at > count(*lb) || gone > count(*lb) - at) return LB_ERR;
            if (gone == 0) return count(*lb);
            lb->items.erase(lb->items.begin() + at, lb->items.begin() + at + gone);
            if (lb->selected >= at + gone) {
                lb->selected -= gone;
            } else if (lb->selected >= at) {
                lb->selected = -1;
            }
            lb->hot = -1;
            Rect v = view(h, *lb), r = row_rect(h, *lb, at);
            r.top = std::max(r.top, v.top);
            r.bottom = v.bottom;
            invalidate_rect(h, &r, false);
            layout(h);
            lb = g_lists.find(h);
            return lb ? count(*lb) : LB_ERR;
        }
        case LB_RESETCONTENT:
            lb->items.clear();
            lb->selected = lb->hot = -1;
            lb->top = 0;
            lb->scroll_x = 0;
            layout(h);
            invalidate_rect(h, nullptr, false);
            return 0;
        case LB_GETCOUNT: return count(*lb);
        case LB_GETTEXT:
        case LB_GETTEXTLEN: {
            int32_t at = int32_t(intptr_t(wp));
            if (at < 0 || at >= count(*lb)) return LB_ERR;
            const std::string& item = lb->items[size_t(at)];
            if (message == LB_GETTEXT && lp) *reinterpret_cast<std::string*>(lp) = item;
            return intptr_t(utf8_characters(item));
        }
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            return find_item(lb->items, int32_t(intptr_t(wp)), text_arg(), message == LB_FINDSTRINGEXACT);

        // --- selection and scrolling
        case LB_SETCURSEL: {
            int32_t at = int32_t(intptr_t(wp));
            if (at < -1 || at >= count(*lb)) return LB_ERR;
            select(h, *lb, at);
            return at < 0 ? LB_ERR : at;
        }
        case LB_GETCURSEL: return lb->selected;
        case LB_GETTOPINDEX: return lb->top;
        case LB_SETTOPINDEX: {
            int32_t at = int32_t(intptr_t(wp));
            if (at < 0 || (at >= count(*lb) && at != 0)) return LB_ERR;
            set_top(h, *lb, at);
            return 0;
        }
        case LB_GETHORIZONTALEXTENT: return lb->extent;
        case LB_SETHORIZONTALEXTENT:
            lb->extent = std::max(0, int32_t(intptr_t(wp)));
            layout(h);
            invalidate_rect(h, nullptr, false);
            return 0;
        case LB_GETITEMHEIGHT: return row_height(h, *lb);
        case LB_GETITEMRECT: {
            int32_t at = int32_t(intptr_t(wp));
            if (at < 0 || at >= count(*lb) || !lp) return LB_ERR;
            *reinterpret_cast<Rect*>(lp) = row_rect(h, *lb, at);
            return 0;
        }
        case LB_ITEMFROMPOINT: {
            int32_t at = item_at(h, *lb, point_of(lp));
            return at < 0 ? LB_ERR : at;
        }
        case WM_VSCROLL:
        case WM_HSCROLL:
            // Asked from outside: a thumb's position comes in the high word.
            scroll_request(h, *lb, message == WM_VSCROLL, int32_t(wp & 0xFFFF), int32_t((wp >> 16) & 0xFFFF));
            return 0;

        // --- the keyboard
        case WM_KEYDOWN: {
            if (wp == VK_TAB && !lb->dropped_list) {
                navigate(h, get_key_state(VK_SHIFT) < 0);
                return 0;
            }
            if (wp == VK_LEFT || wp == VK_RIGHT) {
                set_scroll_x(h, *lb, lb->scroll_x + (wp == VK_LEFT ? -1 : 1) * row_height(h, *lb));
                return 0;
            }
            int32_t to = key_target(h, *lb, uint32_t(wp));
            if (to >= -1) user_select(h, *lb, to);
            // (a key that neither moves the selection nor types a character to search by is the window's)
            if (to < -1 && key_types_nothing(uint32_t(wp))) return def_window_proc(h, message, wp, lp);
            return 0;
        }
        case WM_CHAR: {
            int32_t to = lb->typed.find(lb->items, lb->selected, uint32_t(wp), tick_count());
            if (to >= 0) user_select(h, *lb, to);
            return 0;
        }

        // --- the pointer: the bars first, then the rows
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP: {
            Point at = point_of(lp);
            if (lb->bar_pressed) {
                bar_input(h, *lb, *lb->bar_pressed, message, at);
                return 0;
            }
            ScrollBar* bar = bar_under(h, *lb, at);
            if (message == WM_MOUSEMOVE) {
                // A bar under the pointer shows its hover, and one it left shows it no more.
                for (ScrollBar* b : {&lb->vbar, &lb->hbar}) {
                    bool shown = b == &lb->vbar ? lb->vbar_shown : lb->hbar_shown;
                    if (!shown) continue;
                    Rect area = bar_area(h, *lb, *b);
                    if (scroll_bar_pointer(h, *b, area, metrics_of(h), message, at).changed) {
                        invalidate_rect(h, &area, false);
                        track_mouse_leave(h);
                    }
                }
                if (bar && !lb->dragging) {
                    set_hot(h, *lb, -1);
                    return 0;
                }
            } else if (bar && message != WM_LBUTTONUP) {
                if (!lb->dropped_list) set_focus(h);
                if (!(lb = g_lists.find(h))) return 0;
                lb->bar_pressed = bar;
                bar_input(h, *lb, *bar, message, at);
                return 0;
            }
        }
            if (lb->dropped_list) return dropped_mouse(h, *lb, message, wp, lp);
            if (message == WM_MOUSEMOVE) {
                Point at = point_of(lp);
                if (lb->hot < 0) track_mouse_leave(h);
                set_hot(h, *lb, item_at(h, *lb, at));
                if (lb->dragging) drag_select(h, *lb, at);
                return 0;
            }
            if (message == WM_LBUTTONUP) {
                if (lb->dragging) {
                    lb->dragging = false;
                    kill_timer(h, DRAG_SCROLL_TIMER);
                    if (get_capture() == h) release_capture();
                }
                return 0;
            }
            set_focus(h);
            if (!(lb = g_lists.find(h))) return 0;
            {
                int32_t index = item_at(h, *lb, point_of(lp));
                lb->dragging = true;
                set_capture(h);
                if (index >= 0) user_select(h, *lb, index);
                if (message == WM_LBUTTONDBLCLK && index >= 0 && (lb = g_lists.find(h)) && notifies(h)) {
                    notify_parent(h, LBN_DBLCLK);
                }
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (Hwnd(lp) == h || lb->bar_releasing) return 0;
            lb->dragging = false;
            kill_timer(h, DRAG_SCROLL_TIMER);
            if (lb->bar_pressed) {
                bar_input(h, *lb, *lb->bar_pressed, message, Point{});
                if (!(lb = g_lists.find(h))) return 0;
            }
            // Another window took the capture from the dropped list: it closes.
            if (lb->dropped_list && is_visible(h)) combo_list_done(get_parent(h), false);
            return 0;
        case WM_TIMER:
            if (wp == DRAG_SCROLL_TIMER) {
                if (lb->dragging && !lb->dropped_list) {
                    drag_select(h, *lb, lb->drag_at);
                } else {
                    kill_timer(h, DRAG_SCROLL_TIMER);
                }
                return 0;
            }
            if (wp == SCROLL_REPEAT_TIMER) {
                if (lb->bar_pressed) {
                    ScrollBar& bar = *lb->bar_pressed;
                    ScrollInput in = scroll_bar_timer(h, bar, bar_area(h, *lb, bar), metrics_of(h));
                    scroll_request(h, *lb, &bar == &lb->vbar, in.request, in.track);
                } else {
                    kill_timer(h, SCROLL_REPEAT_TIMER);
                }
                return 0;
            }
            return def_window_proc(h, message, wp, lp);
        case WM_MOUSELEAVE:
            set_hot(h, *lb, -1);
            for (ScrollBar* b : {&lb->vbar, &lb->hbar}) {
                Rect area = bar_area(h, *lb, *b);
                if (scroll_bar_pointer(h, *b, area, metrics_of(h), message, Point{}).changed) invalidate_rect(h, &area, false);
            }
            return 0;
        case WM_MOUSEWHEEL: {
            lb->wheel += int16_t(uint16_t(wp >> 16));
            int32_t notches = lb->wheel / int32_t(WHEEL_DELTA);
            lb->wheel -= notches * int32_t(WHEEL_DELTA);
            set_top(h, *lb, lb->top - notches * int32_t(WHEEL_ROWS));
            return 0;
        }
        default: return def_window_proc(h, message, wp, lp);
    }
}

}  // namespace

WindowClass list_box_class() { return WindowClass{"ListBox", CS_DBLCLKS, proc, 0, IDC_ARROW, true}; }

WindowClass combo_list_class() { return WindowClass{"ComboLBox", 0, proc, 0, IDC_ARROW, true}; }

void combo_list_open(Hwnd list, int32_t selected) {
    ListBox* lb = g_lists.find(list);
    if (!lb) return;
    lb->hot = -1;
    lb->wheel = 0;
    layout(list);
    if (!(lb = g_lists.find(list))) return;
    lb->top = std::clamp(selected < 0 ? 0 : selected - page(list, *lb) / 2, 0, max_top(list, *lb));
    select(list, *lb, selected);
    update_bars(list, *lb);
    invalidate_rect(list, nullptr, false);
}

int32_t combo_list_type(Hwnd list, int32_t from, uint32_t unit) {
    ListBox* lb = g_lists.find(list);
    return lb ? lb->typed.find(lb->items, from, unit, tick_count()) : -1;
}

}  // namespace zol::window::controls
