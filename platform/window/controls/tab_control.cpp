// The tab control ("SysTabControl32"): a row of tabs over a framed page area, the GUI's tab-panel face
// (whose pages are windows of their own, placed over that area: TCM_ADJUSTRECT). A tab the user chooses,
// by a click or by the arrows, Page Up, Page Down, Home and End, is asked for with TCN_SELCHANGING (a non-zero answer keeps the
// current tab) and told with TCN_SELCHANGE; one chosen by a message is not. When the tabs do not fit, two
// arrow buttons at the row's end scroll it.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

constexpr int32_t HOT_BACK = -2, HOT_FORWARD = -3;  // the arrow buttons, as `hot` names them

struct TabControl {
    std::vector<std::string> titles;
    int32_t selected = -1;
    int32_t first = 0;       // the first tab in view when they do not all fit
    int32_t hot = -1;        // the tab (or arrow button) under the pointer
    int32_t font = 0;
    bool focused = false;
    // The tabs' widths, for the font and DPI they were measured at.
    std::vector<int32_t> widths;
    int32_t widths_font = 0;
    uint32_t widths_dpi = 0;
};

PerWindow<TabControl> g_tabs;

Point point_of(intptr_t lparam) { return Point{low_word_signed(lparam), high_word_signed(lparam)}; }

int32_t count(const TabControl& tc) { return int32_t(tc.titles.size()); }

int32_t font(Hwnd h, const TabControl& tc) { return font_of(h, tc.font); }

int32_t strip_height(Hwnd h, const TabControl& tc) {
    const Metrics& m = metrics_of(h);
    return line_height(font(h, tc)) + 2 * (m.padding_y + m.border);
}

Rect client_of(Hwnd h) {
    Rect r;
    get_client_rect(h, &r);
    return r;
}

const std::vector<int32_t>& widths(Hwnd h, TabControl& tc) {
    int32_t f = font(h, tc);
    const Metrics& m = metrics_of(h);
    if (tc.widths.size() != tc.titles.size() || tc.widths_font != f || tc.widths_dpi != m.dpi) {
        tc.widths.clear();
        for (const std::string& title : tc.titles) {
            int32_t text = int32_t(std::ceil(measure_text(title, f, TEXT_MNEMONIC).x));
            tc.widths.push_back(text + 2 * (m.padding_x + m.border));
        }
        tc.widths_font = f;
        tc.widths_dpi = m.dpi;
    }
    return tc.widths;
}

bool overflows(Hwnd h, TabControl& tc) {
    int64_t total = 0;
    for (int32_t w : widths(h, tc)) total += w;
    return total > client_of(h).width();
}

// The arrow buttons at the end of the row, shown when the tabs do not fit.
Rect arrow_button(Hwnd h, TabControl& tc, bool forward) {
    Rect c = client_of(h);
    int32_t size = metrics_of(h).scroll_size, bottom = c.top + strip_height(h, tc) - metrics_of(h).border;
    int32_t right = forward ? c.right : c.right - size;
    return Rect{right - size, bottom - size, right, bottom};
}

// Where the tabs may lie: the row, less the arrow buttons.
int32_t row_right(Hwnd h, TabControl& tc) {
    Rect c = client_of(h);
    return overflows(h, tc) ? c.right - 2 * metrics_of(h).scroll_size : c.right;
}

// Whether tabs lie past the row's end (the forward arrow has somewhere to go).
bool more_after(Hwnd h, TabControl& tc) {
    const std::vector<int32_t>& w = widths(h, tc);
    int64_t used = 0;
    for (int32_t i = tc.first; i < count(tc); i++) used += w[size_t(i)];
    return used > row_right(h, tc) - client_of(h).left;
}

// A tab's rectangle (empty for one scrolled out of the row), the selected one its full height.
Rect tab_rect(Hwnd h, TabControl& tc, int32_t index) {
    if (index < tc.first || index >= count(tc)) return Rect{};
    const std::vector<int32_t>& w = widths(h, tc);
    Rect c = client_of(h);
    int32_t x = c.left, limit = row_right(h, tc);
    for (int32_t i = tc.first; i < index; i++) x += w[size_t(i)];
    if (x >= limit) return Rect{};
    int32_t drop = index == tc.selected ? 0 : metrics_of(h).scale(2);
    return Rect{x, c.top + drop, std::min(limit, x + w[size_t(index)]), c.top + strip_height(h, tc)};
}

// The page area: inside the frame under the row, less the page margins.
Rect page_area(Hwnd h, TabControl& tc, const Rect& window) {
    const Metrics& m = metrics_of(h);
    return Rect{window.left + m.border + m.tab_page_left, window.top + strip_height(h, tc) + m.border + m.tab_page_top,
                window.right - m.border - m.tab_page_right, window.bottom - m.border - m.tab_page_bottom};
}

int32_t tab_at(Hwnd h, TabControl& tc, Point p) {
    for (int32_t i = tc.first; i < count(tc); i++) {
        Rect r = tab_rect(h, tc, i);
        if (r.empty()) break;
        if (r.contains(p)) return i;
    }
    return -1;
}

// Scrolls the row so that a tab is in view, whole when it can be.
void scroll_into_view(Hwnd h, TabControl& tc, int32_t index) {
    if (index < 0 || index >= count(tc)) return;
    if (index < tc.first) tc.first = index;
    const std::vector<int32_t>& w = widths(h, tc);
    int32_t room = row_right(h, tc) - client_of(h).left;
    for (;;) {
        int32_t used = 0;
        for (int32_t i = tc.first; i <= index; i++) used += w[size_t(i)];
        if (used <= room || tc.first >= index) break;
        tc.first++;
    }
}

void select(Hwnd h, TabControl& tc, int32_t index) {
    tc.selected = index;
    scroll_into_view(h, tc, index);
    invalidate_rect(h, nullptr, false);
}

intptr_t tell(Hwnd h, int32_t code) {
    Hwnd parent = get_parent(h);
    if (!parent) return 0;
    Nmhdr header{h, get_id(h), code};
    return send_message(parent, WM_NOTIFY, get_id(h), reinterpret_cast<intptr_t>(&header));
}

// A tab the user chose: asked for, then told.
void user_select(Hwnd h, int32_t index) {
    TabControl* tc = g_tabs.find(h);
    if (!tc || index < 0 || index >= count(*tc) || index == tc->selected) return;
    if (tell(h, TCN_SELCHANGING)) return;
    if (!(tc = g_tabs.find(h)) || index >= count(*tc)) return;
    select(h, *tc, index);
    tell(h, TCN_SELCHANGE);
}

void set_hot(Hwnd h, TabControl& tc, int32_t hot) {
    if (hot == tc.hot) return;
    if (tc.hot == -1) track_mouse_leave(h);
    tc.hot = hot;
    Rect strip = client_of(h);
    strip.bottom = strip.top + strip_height(h, tc);
    invalidate_rect(h, &strip, false);
}

void paint(Hwnd h) {
    PaintScope ps(h);
    TabControl* tc = g_tabs.find(h);
    if (!ps.ready() || !tc) return;
    graphics::Canvas* canvas = &ps.canvas();
    const Palette& p = ps.palette;
    const Metrics& m = ps.metrics;
    bool enabled = is_enabled(h);
    Rect c = client_of(h);
    int32_t strip = c.top + strip_height(h, *tc);
    parent_background(h, *canvas);
    // The frame of the page area, its top line under the row.
    Rect frame{c.left, strip - m.border, c.right, c.bottom};
    border_box(*canvas, frame, m.border, 0, enabled ? p.window : p.disabled_face, enabled ? p.border : p.disabled_border);
    int32_t f = font(h, *tc);
    uint32_t flags = graphics::TEXT_CENTER | graphics::TEXT_MIDDLE | graphics::TEXT_ELLIPSIS | TEXT_MNEMONIC;
    for (int32_t i = tc->first; i < count(*tc); i++) {
        Rect r = tab_rect(h, *tc, i);
        if (r.empty()) break;
        const std::string& title = tc->titles[size_t(i)];
        if (i == tc->selected) {
            // The chosen tab opens into the page: its border round the top, its fill over the frame's line.
            canvas->push();
            canvas->clip_rectangle(r.left, r.top, r.width(), strip - r.top);
            border_box(*canvas, Rect{r.left, r.top, r.right, strip + m.radius + m.border}, m.border, m.radius,
                       enabled ? p.window : p.disabled_face, enabled ? p.border : p.disabled_border);
            canvas->pop();
            Rect text = inset(r, m.border);
            draw_text(*canvas, title, text, f, enabled ? p.window_text : p.disabled_text, flags);
            if (tc->focused && enabled) focus_ring(*canvas, inset(Rect{r.left, r.top, r.right, strip}, m.border), m, m.radius, p.focus_ring);
        } else {
            Rect fill{r.left + m.border, r.top, r.right - m.border, strip - m.border};
            if (enabled && i == tc->hot) fill_rounded(*canvas, fill, m.radius, p.control_hover);
            draw_text(*canvas, title, inset(r, m.border), f, enabled ? p.text : p.disabled_text, flags);
        }
    }
    if (overflows(h, *tc)) {
        for (bool forward : {false, true}) {
            Rect b = arrow_button(h, *tc, forward);
            bool can = forward ? more_after(h, *tc) : tc->first > 0;
            if (enabled && can && tc->hot == (forward ? HOT_FORWARD : HOT_BACK)) fill_rounded(*canvas, b, m.radius, p.control_hover);
            arrow(*canvas, b, forward ? Arrow::right : Arrow::left, m.arrow, enabled && can ? p.text : p.disabled_text);
        }
    }
}

intptr_t proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_NCCREATE) {
        g_tabs.make(h);
        return def_window_proc(h, message, wp, lp);
    }
    TabControl* tc = g_tabs.find(h);
    if (!tc) return def_window_proc(h, message, wp, lp);
    int32_t index = int32_t(intptr_t(wp));
    switch (message) {
        case WM_NCDESTROY:
            g_tabs.erase(h);
            return def_window_proc(h, message, wp, lp);
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
            scroll_into_view(h, *tc, tc->selected);
            invalidate_rect(h, nullptr, false);
            return 0;
        case WM_ENABLE: invalidate_rect(h, nullptr, false); return 0;
        case WM_SETFONT:
            tc->font = int32_t(wp);
            if (lp) invalidate_rect(h, nullptr, false);
            return 0;
        case WM_GETFONT: return tc->font;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            tc->focused = message == WM_SETFOCUS;
            invalidate_rect(h, nullptr, false);
            return 0;

        case TCM_GETITEMCOUNT: return count(*tc);
        case TCM_INSERTITEM: {
            if (index < 0 || !lp) return -1;
            index = std::min(index, count(*tc));
            tc->titles.insert(tc->titles.begin() + index, std::string(*reinterpret_cast<const std::string_view*>(lp)));
            tc->widths.clear();  // measured again: a delete and an insert leave the count as it was
            // The first tab is chosen as it comes; a later one before the chosen tab moves it on.
            if (tc->selected < 0 && count(*tc) == 1) {
                tc->selected = 0;
            } else if (tc->selected >= index) {
                tc->selected++;
            }
            invalidate_rect(h, nullptr, false);
            return index;
        }
        case TCM_DELETEITEM:
            if (index < 0 || index >= count(*tc)) return 0;
            tc->titles.erase(tc->titles.begin() + index);
            tc->widths.clear();
            if (tc->selected == index) {
                tc->selected = -1;
            } else if (tc->selected > index) {
                tc->selected--;
            }
            tc->first = std::clamp(tc->first, 0, std::max(0, count(*tc) - 1));
            tc->hot = -1;
            invalidate_rect(h, nullptr, false);
            return 1;
        case TCM_DELETEALLITEMS:
            tc->titles.clear();
            tc->widths.clear();
            tc->selected = tc->hot = -1;
            tc->first = 0;
            invalidate_rect(h, nullptr, false);
            return 1;
        case TCM_GETITEM:
        case TCM_SETITEM:
            if (index < 0 || index >= count(*tc) || !lp) return 0;
            if (message == TCM_GETITEM) {
                *reinterpret_cast<std::string*>(lp) = tc->titles[size_t(index)];
            } else {
                tc->titles[size_t(index)] = std::string(*reinterpret_cast<const std::string_view*>(lp));
                tc->widths.clear();
                invalidate_rect(h, nullptr, false);
            }
            return 1;
        case TCM_GETCURSEL:
        case TCM_GETCURFOCUS: return tc->selected;
        case TCM_SETCURSEL:
        case TCM_SETCURFOCUS: {
            if (index < 0 || index >= count(*tc)) return -1;
            int32_t old = tc->selected;
            select(h, *tc, index);
            return message == TCM_SETCURSEL ? old : 0;
        }
        case TCM_GETITEMRECT: {
            if (index < 0 || index >= count(*tc) || !lp) return 0;
            *reinterpret_cast<Rect*>(lp) = tab_rect(h, *tc, index);
            return 1;
        }
        case TCM_HITTEST: return tab_at(h, *tc, point_of(lp));
        case TCM_ADJUSTRECT: {
            if (!lp) return 0;
            Rect& r = *reinterpret_cast<Rect*>(lp);
            Rect area = page_area(h, *tc, Rect{0, 0, 0, 0});
            // The area's distance from each side of the control, to take off or (wParam true) add back.
            int32_t sign = wp ? -1 : 1;
            r = Rect{r.left + sign * area.left, r.top + sign * area.top, r.right + sign * area.right,
                     r.bottom + sign * area.bottom};
            return 0;
        }

        case WM_KEYDOWN:
            switch (wp) {
                case VK_TAB: navigate(h, get_key_state(VK_SHIFT) < 0); return 0;
                // Up and Page Up go back a tab as Left does; Down and Page Down on, as Right.
                case VK_LEFT:
                case VK_UP:
                case VK_PRIOR: user_select(h, std::max(0, tc->selected - 1)); return 0;
                case VK_RIGHT:
                case VK_DOWN:
                case VK_NEXT: user_select(h, std::min(count(*tc) - 1, tc->selected + 1)); return 0;
                case VK_HOME: user_select(h, 0); return 0;
                case VK_END: user_select(h, count(*tc) - 1); return 0;
                default: return def_window_proc(h, message, wp, lp);
            }
        case WM_MOUSEMOVE: {
            Point at = point_of(lp);
            int32_t hot = tab_at(h, *tc, at);
            if (overflows(h, *tc)) {
                if (arrow_button(h, *tc, false).contains(at)) hot = HOT_BACK;
                if (arrow_button(h, *tc, true).contains(at)) hot = HOT_FORWARD;
            }
            set_hot(h, *tc, hot);
            return 0;
        }
        case WM_MOUSELEAVE: set_hot(h, *tc, -1); return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            Point at = point_of(lp);
            if (overflows(h, *tc)) {
                for (bool forward : {false, true}) {
                    if (!arrow_button(h, *tc, forward).contains(at)) continue;
                    if (forward && more_after(h, *tc)) tc->first++;
                    if (!forward && tc->first > 0) tc->first--;
                    invalidate_rect(h, nullptr, false);
                    return 0;
                }
            }
            int32_t tab = tab_at(h, *tc, at);
            if (tab < 0) return 0;
            set_focus(h);
            user_select(h, tab);
            return 0;
        }
        default: return def_window_proc(h, message, wp, lp);
    }
}

}  // namespace

WindowClass tab_control_class() { return WindowClass{"SysTabControl32", CS_DBLCLKS, proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
