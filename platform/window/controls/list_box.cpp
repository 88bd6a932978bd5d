// The list box control ("ListBox"): a list of texts to choose one from, the GUI's text-list face; and, as
// "ComboLBox", the list a combo box drops down (combo_box.cpp). It keeps its items itself and paints only
// the rows in view, so ten thousand items scroll as lightly as ten. Child scroll bars move them: a vertical
// one when the items do not fit (WS_VSCROLL), a horizontal one when they are wider than the list
// (WS_HSCROLL with LB_SETHORIZONTALEXTENT). Arrows, Page Up/Down, Home and End move the selection, the
// wheel scrolls, and typing finds the first item that starts with what was typed.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/controls/drawing.h"
#include "platform/window/controls/list_text.h"
#include "platform/window/controls/theme.h"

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
    Hwnd vbar = 0, hbar = 0;
    TypeAhead typed;
    // The dropped list of a combo box.
    bool dropped_list = false;
    // The row height, for the font and DPI it was measured at.
    mutable int32_t row = 0, row_font = 0;
    mutable uint32_t row_dpi = 0;
};

PerWindow<ListBox> g_lists;

constexpr uint32_t WHEEL_ROWS = 3;  // rows a wheel notch scrolls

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

bool bar_shown(Hwnd bar) { return bar && (get_style(bar) & WS_VISIBLE); }

// Where the rows are: inside the border, less the scroll bars shown.
Rect view(Hwnd h, const ListBox& lb) {
    Rect r = inner(h);
    int32_t size = metrics_of(h).scroll_size;
    if (bar_shown(lb.vbar)) r.right = std::max(r.left, r.right - size);
    if (bar_shown(lb.hbar)) r.bottom = std::max(r.top, r.bottom - size);
    return r;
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

void update_bars(Hwnd h, ListBox& lb) {
    if (lb.vbar) {
        ScrollInfo info{SIF_ALL, 0, std::max(0, count(lb) - 1), uint32_t(page(h, lb)), lb.top, 0};
        set_scroll_info(lb.vbar, SB_CTL, info, true);
        set_scroll_info(h, SB_VERT, info, false);
    }
    if (lb.hbar) {
        ScrollInfo info{SIF_ALL, 0, std::max(0, lb.extent - 1), uint32_t(view(h, lb).width()), lb.scroll_x, 0};
        set_scroll_info(lb.hbar, SB_CTL, info, true);
        set_scroll_info(h, SB_HORZ, info, false);
    }
}

// Shows the scroll bars that are needed, places them and keeps the rows' scroll within its range.
void layout(Hwnd h) {
    ListBox* lb = g_lists.find(h);
    if (!lb) return;
    const Metrics& m = metrics_of(h);
    Rect in = inner(h);
    int32_t rh = row_height(h, *lb);
    bool want_v = false, want_h = false;
    // Each bar takes room from the other's direction: settle both in two passes.
    for (int pass = 0; pass < 2; pass++) {
        int32_t width = in.width() - (want_v ? m.scroll_size : 0);
        int32_t height = in.height() - (want_h ? m.scroll_size : 0);
        want_v = (get_style(h) & WS_VSCROLL) && int64_t(count(*lb)) * rh > height;
        want_h = (get_style(h) & WS_HSCROLL) && lb->extent > width;
    }
    auto place = [&](Hwnd* bar, bool want, uint32_t style, const Rect& r) {
        if (want && !*bar) {
            *bar = create_window(0, "SCROLLBAR", "", WS_CHILD | style, r.left, r.top, r.width(), r.height(), h, 0,
                                 nullptr);
            if (!(lb = g_lists.find(h))) return;
        }
        if (!*bar) return;
        if (want) {
            move_window(*bar, r.left, r.top, r.width(), r.height());
            show_window(*bar, SW_SHOWNA);
        } else {
            show_window(*bar, SW_HIDE);
        }
    };
    int32_t bottom = in.bottom - (want_h ? m.scroll_size : 0);
    int32_t right = in.right - (want_v ? m.scroll_size : 0);
    place(&lb->vbar, want_v, SBS_VERT, Rect{right, in.top, in.right, bottom});
    if (!lb) return;
    place(&lb->hbar, want_h, SBS_HORZ, Rect{in.left, bottom, right, in.bottom});
    if (!(lb = g_lists.find(h))) return;
    lb->top = std::clamp(lb->top, 0, max_top(h, *lb));
    lb->scroll_x = std::clamp(lb->scroll_x, 0, max_scroll_x(h, *lb));
    update_bars(h, *lb);
}

void set_top(Hwnd h, ListBox& lb, int32_t top) {
    top = std::clamp(top, 0, max_top(h, lb));
    if (top == lb.top) return;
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

void scroll_request(Hwnd h, ListBox& lb, uint32_t message, uint32_t request, Hwnd bar) {
    bool vertical = message == WM_VSCROLL;
    int32_t at = vertical ? lb.top : lb.scroll_x;
    int32_t line = vertical ? 1 : row_height(h, lb);
    int32_t full = vertical ? page(h, lb) : std::max(1, view(h, lb).width());
    int32_t to = at;
    switch (request) {
        case SB_LINEUP: to = at - line; break;
        case SB_LINEDOWN: to = at + line; break;
        case SB_PAGEUP: to = at - full; break;
        case SB_PAGEDOWN: to = at + full; break;
        case SB_TOP: to = 0; break;
        case SB_BOTTOM: to = vertical ? max_top(h, lb) : max_scroll_x(h, lb); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            ScrollInfo info;
            info.mask = SIF_TRACKPOS;
            if (bar && get_scroll_info(bar, SB_CTL, &info)) to = info.track_pos;
            break;
        }
        default: return;
    }
    vertical ? set_top(h, lb, to) : set_scroll_x(h, lb, to);
}

void paint(Hwnd h) {
    PaintStruct ps;
    graphics::Canvas* canvas = begin_paint(h, &ps);
    ListBox* lb = g_lists.find(h);
    if (!canvas || !lb) {
        end_paint(h, &ps);
        return;
    }
    const Palette& p = palette(h);
    const Metrics& m = metrics_of(h);
    bool enabled = is_enabled(h);
    Rect client;
    get_client_rect(h, &client);
    int32_t bw = border_width(h);
    uint32_t fill = enabled ? p.window : p.disabled_face;
    uint32_t border = enabled ? p.border : p.disabled_border;
    if (bw > 0) {
        // The corners outside the rounded border show the panel's colour.
        canvas->clear(client, p.face);
        border_box(*canvas, client, m.border, lb->dropped_list ? 0 : m.radius, fill, border);
    } else {
        canvas->clear(client, fill);
    }
    // The rows in the part being painted, and no others.
    Rect v = view(h, *lb);
    int32_t rh = row_height(h, *lb);
    Rect area{std::max(v.left, ps.paint.left), std::max(v.top, ps.paint.top), std::min(v.right, ps.paint.right),
              std::min(v.bottom, ps.paint.bottom)};
    if (!area.empty()) {
        int32_t first = lb->top + (area.top - v.top) / rh;
        int32_t last = std::min(count(*lb) - 1, lb->top + (area.bottom - 1 - v.top) / rh);
        int32_t f = font(h, *lb);
        canvas->push();
        canvas->clip_rectangle(v.left, v.top, v.width(), v.height());
        for (int32_t i = first; i <= last; i++) {
            Rect row = row_rect(h, *lb, i);
            uint32_t text = enabled ? p.window_text : p.disabled_text;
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
    // The corner between two scroll bars.
    if (bar_shown(lb->vbar) && bar_shown(lb->hbar)) {
        Rect in = inner(h);
        canvas->fill(Rect{v.right, v.bottom, in.right, in.bottom}, p.scroll_track);
    }
    if (lb->focused && !lb->dropped_list && enabled) focus_ring(*canvas, client, m, m.radius, p.focus_ring);
    end_paint(h, &ps);
}

// The dropped list of a combo box: the pointer highlights, a release on a row picks it, a press outside
// closes it; the capture it holds brings it every press.
intptr_t dropped_mouse(Hwnd h, ListBox& lb, uint32_t message, uintptr_t wp, intptr_t lp) {
    Hwnd combo = get_parent(h);
    Point at = point_of(lp);
    Rect client;
    get_client_rect(h, &client);
    auto forward_to_bar = [&](Hwnd bar) {
        Point p = at;
        map_window_points(h, bar, &p, 1);
        send_message(bar, message, wp, make_lparam(p.x, p.y));
    };
    // Its scroll bars get what happens over them.
    for (Hwnd bar : {lb.vbar, lb.hbar}) {
        Rect r;
        Point screen = at;
        client_to_screen(h, &screen);
        if (bar_shown(bar) && get_window_rect(bar, &r) && r.contains(screen)) {
            forward_to_bar(bar);
            return 0;
        }
    }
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
        case LB_INSERTSTRING: {
            int32_t at = message == LB_ADDSTRING ? count(*lb) : int32_t(intptr_t(wp));
            if (at == -1) at = count(*lb);
            if (at < 0 || at > count(*lb)) return LB_ERR;
            lb->items.insert(lb->items.begin() + at, std::string(text_arg()));
            if (lb->selected >= at) lb->selected++;
            if (lb->hot >= at) lb->hot = -1;
            layout(h);
            if ((lb = g_lists.find(h))) {
                Rect v = view(h, *lb), r = row_rect(h, *lb, at);
                r.bottom = v.bottom;
                invalidate_rect(h, &r, false);
            }
            return at;
        }
        case LB_DELETESTRING: {
            int32_t at = int32_t(intptr_t(wp));
            if (at < 0 || at >= count(*lb)) return LB_ERR;
            lb->items.erase(lb->items.begin() + at);
            if (lb->selected == at) {
                lb->selected = -1;
            } else if (lb->selected > at) {
                lb->selected--;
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
            scroll_request(h, *lb, message, uint32_t(wp & 0xFFFF), Hwnd(lp));
            // After a drag on its bar the dropped list takes the capture back, to hear the press that closes it.
            if ((lb = g_lists.find(h)) && lb->dropped_list && is_visible(h) && !get_capture()) set_capture(h);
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
            return 0;
        }
        case WM_CHAR: {
            int32_t to = lb->typed.find(lb->items, lb->selected, uint32_t(wp), tick_count());
            if (to >= 0) user_select(h, *lb, to);
            return 0;
        }

        // --- the pointer
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_LBUTTONUP:
            if (lb->dropped_list) return dropped_mouse(h, *lb, message, wp, lp);
            if (message == WM_MOUSEMOVE) {
                Point at = point_of(lp);
                if (lb->hot < 0) track_mouse_leave(h);
                set_hot(h, *lb, item_at(h, *lb, at));
                if (lb->dragging) {
                    // Dragged past an edge, the list scrolls a row at a time.
                    Rect v = view(h, *lb);
                    int32_t index = item_at(h, *lb, Point{v.left, std::clamp(at.y, v.top, v.bottom - 1)});
                    if (at.y < v.top) index = std::max(0, lb->top - 1);
                    if (at.y >= v.bottom) index = std::min(count(*lb) - 1, lb->top + page(h, *lb));
                    if (index >= 0) user_select(h, *lb, index);
                }
                return 0;
            }
            if (message == WM_LBUTTONUP) {
                if (lb->dragging) {
                    lb->dragging = false;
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
            if (Hwnd(lp) != h) {
                lb->dragging = false;
                // Another window took the capture from the dropped list (not its own scroll bar): it closes.
                if (lb->dropped_list && is_visible(h) && Hwnd(lp) != lb->vbar && Hwnd(lp) != lb->hbar) {
                    combo_list_done(get_parent(h), false);
                }
            }
            return 0;
        case WM_MOUSELEAVE: set_hot(h, *lb, -1); return 0;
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

WindowClass list_box_class() { return WindowClass{"ListBox", CS_DBLCLKS, proc, 0, IDC_ARROW}; }

WindowClass combo_list_class() { return WindowClass{"ComboLBox", 0, proc, 0, IDC_ARROW}; }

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
