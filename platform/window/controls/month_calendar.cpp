// The month calendar control ("SysMonthCal32"): a month's days to pick one from, the GUI's calendar face.
// A title with the month and year between two arrow buttons, the days of the week, and six weeks from the
// Sunday on or before the month's first day (the days of the months around it greyed). Its days run from
// 1601-01-01 to 9999-12-31, narrowed by MCM_SETRANGE. Today is ringed (the clock's day, or MCM_SETTODAY's).
//
// A click picks a day; the arrows, or the wheel, turn the months (the choice moves with them unless
// MCS_NOSELCHANGEONNAV); the arrow keys move the choice by a day or a week, Page Up/Down by a month (with
// Ctrl a year), Home and End to the month's first and last days. Each choice the user makes is told to the
// parent as WM_NOTIFY with MCN_SELCHANGE (an NmSelChange).
#include <algorithm>
#include <ctime>
#include <string>

#include "platform/window/controls/behaviour.h"
#include "platform/window/controls/controls.h"
#include "platform/window/parts/drawing.h"
#include "platform/window/parts/theme.h"

namespace zol::window::controls {

namespace {

constexpr int32_t FIRST_YEAR = 1601, LAST_YEAR = 9999;
constexpr int32_t WEEKS = 6;
constexpr int32_t HOT_BACK = -2, HOT_FORWARD = -3;  // the arrow buttons, as `hot` names them

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A day as a count: year, month and day in one number that orders as the days do.
struct Day {
    int32_t year = 0, month = 0, day = 0;
    int32_t key() const { return (year * 16 + month) * 32 + day; }
};

bool leap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t days_in(int32_t y, int32_t m) {
    static const int32_t kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kLength[m - 1];
}

// 0 Sunday to 6 Saturday, in the Gregorian calendar.
int32_t weekday(const Day& d) {
    static const int32_t kOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    int32_t y = d.month < 3 ? d.year - 1 : d.year;
    return (y + y / 4 - y / 100 + y / 400 + kOffset[d.month - 1] + d.day) % 7;
}

bool valid(const SystemTime& t) {
    return t.year >= FIRST_YEAR && t.year <= LAST_YEAR && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= days_in(t.year, t.month);
}

Day day_of(const SystemTime& t) { return Day{t.year, t.month, t.day}; }

SystemTime time_of(const Day& d) {
    SystemTime t;
    t.year = uint16_t(d.year);
    t.month = uint16_t(d.month);
    t.day = uint16_t(d.day);
    t.day_of_week = uint16_t(weekday(d));
    return t;
}

// A day moved by a number of days.
Day add_days(Day d, int32_t n) {
    while (n > 0) {
        int32_t left = days_in(d.year, d.month) - d.day;
        if (n <= left) {
            d.day += n;
            break;
        }
        n -= left + 1;
        d.day = 1;
        if (++d.month > 12) {
            d.month = 1;
            d.year++;
        }
    }
    while (n < 0) {
        if (-n < d.day) {
            d.day += n;
            break;
        }
        n += d.day;
        if (--d.month < 1) {
            d.month = 12;
            d.year--;
        }
        d.day = days_in(d.year, d.month);
    }
    return d;
}

// A day moved by months, kept within its new month.
Day add_months(Day d, int32_t n) {
    int32_t months = d.year * 12 + (d.month - 1) + n;
    d.year = months / 12;
    d.month = months % 12 + 1;
    d.day = std::min(d.day, days_in(d.year, d.month));
    return d;
}

Day clock_today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Day{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

struct Calendar {
    Day selected;
    int32_t view_year = 0, view_month = 0;  // the month shown
    Day low{FIRST_YEAR, 1, 1}, high{LAST_YEAR, 12, 31};
    uint32_t limits = 0;                    // GDTR_ bits of the range set
    bool today_set = false;
    Day today;
    uint32_t background = 0, text = 0;      // 0x00RRGGBB when set (MCM_SETCOLOR), else the theme's
    bool background_set = false, text_set = false;
    int32_t font = 0;
    bool focused = false;
    int32_t hot = -1;                       // the cell (0 to 41) or arrow button under the pointer
    int32_t wheel = 0;
};

PerWindow<Calendar> g_calendars;

Point point_of(intptr_t lparam) { return Point{low_word_signed(lparam), high_word_signed(lparam)}; }

// Whether a colour is light (its luma above the middle).
bool light(uint32_t argb) {
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return 299 * r + 587 * g + 114 * b > 1000 * 128;
}

Day today_of(const Calendar& c) { return c.today_set ? c.today : clock_today(); }

bool in_range(const Calendar& c, const Day& d) { return d.key() >= c.low.key() && d.key() <= c.high.key(); }

Day clamp_to_range(const Calendar& c, const Day& d) {
    return d.key() < c.low.key() ? c.low : d.key() > c.high.key() ? c.high : d;
}

// The first day of the grid: the Sunday on or before the shown month's first day.
Day grid_start(const Calendar& c) {
    Day first{c.view_year, c.view_month, 1};
    if (first.year == FIRST_YEAR && first.month == 1) return first;  // no days before the first one
    return add_days(first, -weekday(first));
}

struct Layout {
    Rect title, back, forward, names, grid;
    int32_t cell_w = 0, cell_h = 0;
};

Layout layout_of(Hwnd h, const Calendar& c) {
    const Metrics& m = metrics_of(h);
    Rect r;
    get_client_rect(h, &r);
    r = inset(r, std::max(m.border, m.focus_width));
    int32_t font = font_of(h, c.font);
    int32_t line = line_height(font);
    Layout l;
    int32_t title_h = line + 2 * m.padding_y;
    l.title = Rect{r.left, r.top, r.right, r.top + title_h};
    l.back = Rect{r.left, r.top, r.left + title_h, r.top + title_h};
    l.forward = Rect{r.right - title_h, r.top, r.right, r.top + title_h};
    l.names = Rect{r.left, l.title.bottom, r.right, l.title.bottom + line + m.padding_y};
    // A cell is never smaller than its day's number with a gap that keeps it apart from the next: a font too
    // large for the control makes the weeks run past its edges, where they are cut, rather than cutting every
    // number or running the numbers together.
    int32_t widest = int32_t(measure_text("28", font, 0).x + 0.5) + m.scale(4);
    int32_t tallest = line + 2 * m.border;
    l.cell_w = std::max(widest, r.width() / 7);
    l.cell_h = std::max(tallest, (r.bottom - l.names.bottom) / WEEKS);
    int32_t left = r.left + std::max(0, r.width() - 7 * l.cell_w) / 2;
    l.grid = Rect{left, l.names.bottom, left + 7 * l.cell_w, l.names.bottom + WEEKS * l.cell_h};
    return l;
}

Rect cell_rect(const Layout& l, int32_t cell) {
    int32_t x = l.grid.left + (cell % 7) * l.cell_w, y = l.grid.top + (cell / 7) * l.cell_h;
    return Rect{x, y, x + l.cell_w, y + l.cell_h};
}

int32_t hit(Hwnd h, const Calendar& c, Point p) {
    Layout l = layout_of(h, c);
    if (l.back.contains(p)) return HOT_BACK;
    if (l.forward.contains(p)) return HOT_FORWARD;
    if (!l.grid.contains(p)) return -1;
    return (p.y - l.grid.top) / l.cell_h * 7 + (p.x - l.grid.left) / l.cell_w;
}

void show_month(Hwnd h, Calendar& c, int32_t year, int32_t month) {
    int32_t months = std::clamp(year * 12 + month - 1, c.low.year * 12 + c.low.month - 1, c.high.year * 12 + c.high.month - 1);
    if (months / 12 == c.view_year && months % 12 + 1 == c.view_month) return;
    c.view_year = months / 12;
    c.view_month = months % 12 + 1;
    invalidate_rect(h, nullptr, false);
}

void set_selected(Hwnd h, Calendar& c, const Day& d) {
    c.selected = d;
    show_month(h, c, d.year, d.month);
    invalidate_rect(h, nullptr, false);
}

// A day the user chose (kept within the range): the parent hears of it.
void user_select(Hwnd h, Calendar& c, Day d) {
    d = clamp_to_range(c, d);
    if (d.key() == c.selected.key()) {
        show_month(h, c, d.year, d.month);
        return;
    }
    set_selected(h, c, d);
    Hwnd parent = get_parent(h);
    if (!parent) return;
    NmSelChange change{Nmhdr{h, get_id(h), int32_t(MCN_SELCHANGE)}, time_of(d), time_of(d)};
    send_message(parent, WM_NOTIFY, get_id(h), reinterpret_cast<intptr_t>(&change));
}

// The arrows and the wheel turn the months; the choice goes along unless the style keeps it.
void turn(Hwnd h, Calendar& c, int32_t months) {
    if (get_style(h) & MCS_NOSELCHANGEONNAV) {
        Day first = add_months(Day{c.view_year, c.view_month, 1}, months);
        show_month(h, c, first.year, first.month);
    } else {
        user_select(h, c, add_months(c.selected, months));
    }
}

void paint(Hwnd h) {
    PaintScope ps(h);
    Calendar* c = g_calendars.find(h);
    if (!ps.ready() || !c) return;
    graphics::Canvas* canvas = &ps.canvas();
    const Palette& p = ps.palette;
    const Metrics& m = ps.metrics;
    bool enabled = is_enabled(h);
    const Rect& client = ps.client;
    uint32_t back = !enabled ? p.disabled_face : c->background_set ? 0xFF000000u | c->background : p.window;
    // On a background of its own the text is the theme's that reads on it: dark on light, light on dark.
    const Palette& readable = !c->background_set ? p : light(back) ? light_palette() : dark_palette();
    uint32_t ink = !enabled ? p.disabled_text : c->text_set ? 0xFF000000u | c->text : readable.window_text;
    uint32_t faint = enabled ? readable.hint_text : p.disabled_text;
    parent_background(h, *canvas);
    border_box(*canvas, inset(client, std::max(m.border, m.focus_width) - m.border), m.border, m.radius, back,
               enabled ? p.border : p.disabled_border);
    Layout l = layout_of(h, *c);
    int32_t f = font_of(h, c->font);
    uint32_t centred = graphics::TEXT_CENTER | graphics::TEXT_MIDDLE;
    // What runs past the border (a font too large for the control) is cut at it.
    Rect inside = inset(client, std::max(m.border, m.focus_width));
    canvas->push();
    canvas->clip_rectangle(inside.left, inside.top, inside.width(), inside.height());
    // The title and its arrows.
    std::string title = std::string(kMonths[c->view_month - 1]) + " " + std::to_string(c->view_year);
    // Between the arrows, which would otherwise be drawn over a title cut with an ellipsis.
    draw_text(*canvas, title, Rect{l.back.right, l.title.top, l.forward.left, l.title.bottom}, f, ink,
              centred | graphics::TEXT_ELLIPSIS);
    bool can_back = c->view_year * 12 + c->view_month > c->low.year * 12 + c->low.month;
    bool can_forward = c->view_year * 12 + c->view_month < c->high.year * 12 + c->high.month;
    for (bool forward : {false, true}) {
        Rect b = forward ? l.forward : l.back;
        bool can = forward ? can_forward : can_back;
        if (enabled && can && c->hot == (forward ? HOT_FORWARD : HOT_BACK)) fill_rounded(*canvas, inset(b, m.border), m.radius, p.control_hover);
        arrow(*canvas, b, forward ? Arrow::right : Arrow::left, m.arrow, can ? ink : faint);
    }
    // The days of the week, and a line under them.
    // The names are their first three letters, or two with the short style; names too wide for their cells
    // are shortened, to two letters and then to one, rather than each cut to an ellipsis that names no day.
    int32_t letters = get_style(h) & MCS_SHORTDAYSOFWEEK ? 2 : 3;
    auto fits = [&](int32_t n) {
        for (const char* name : kDays)
            if (measure_text(std::string_view(name, size_t(n)), f, 0).x > l.cell_w) return false;
        return true;
    };
    while (letters > 1 && !fits(letters)) letters--;
    for (int32_t i = 0; i < 7; i++) {
        Rect r{l.grid.left + i * l.cell_w, l.names.top, l.grid.left + (i + 1) * l.cell_w, l.names.bottom};
        draw_text(*canvas, std::string_view(kDays[i], size_t(letters)), r, f, faint, centred | graphics::TEXT_ELLIPSIS);
    }
    canvas->fill(Rect{l.grid.left, l.names.bottom - m.border, l.grid.right, l.names.bottom}, p.separator);
    // The weeks.
    Day d = grid_start(*c), today = today_of(*c);
    for (int32_t cell = 0; cell < 7 * WEEKS; cell++, d = add_days(d, 1)) {
        if (d.year > LAST_YEAR) break;
        Rect r = cell_rect(l, cell);
        Rect mark = inset(r, m.border);
        bool shown_month = d.month == c->view_month && d.year == c->view_year;
        bool usable = in_range(*c, d);
        uint32_t colour = shown_month && usable ? ink : faint;
        if (d.key() == c->selected.key()) {
            fill_rounded(*canvas, mark, m.radius, enabled ? (c->focused ? p.accent : p.selection_inactive) : p.disabled_border);
            colour = enabled ? (c->focused ? p.on_accent : p.selection_inactive_text) : p.disabled_text;
        } else if (enabled && usable && cell == c->hot) {
            fill_rounded(*canvas, mark, m.radius, p.control_hover);
        }
        if (d.key() == today.key() && !(get_style(h) & MCS_NOTODAYCIRCLE)) {
            focus_ring(*canvas, mark, m, m.radius, enabled ? p.accent : p.disabled_border);
        }
        draw_text(*canvas, std::to_string(d.day), r, f, colour, centred);
    }
    canvas->pop();
    if (c->focused && enabled) focus_ring(*canvas, client, m, m.radius, p.focus_ring);
}

intptr_t proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_NCCREATE) {
        Calendar& c = g_calendars.make(h);
        Day today = clock_today();
        c.selected = Day{std::clamp(today.year, FIRST_YEAR, LAST_YEAR), today.month, today.day};
        c.view_year = c.selected.year;
        c.view_month = c.selected.month;
        return def_window_proc(h, message, wp, lp);
    }
    Calendar* c = g_calendars.find(h);
    if (!c) return def_window_proc(h, message, wp, lp);
    auto date_arg = [&]() -> const SystemTime* { return reinterpret_cast<const SystemTime*>(lp); };
    switch (message) {
        case WM_NCDESTROY:
            g_calendars.erase(h);
            return def_window_proc(h, message, wp, lp);
        case WM_PAINT: paint(h); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_SIZE:
        case WM_ENABLE: invalidate_rect(h, nullptr, false); return 0;
        case WM_SETFONT:
            c->font = int32_t(wp);
            if (lp) invalidate_rect(h, nullptr, false);
            return 0;
        case WM_GETFONT: return c->font;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            c->focused = message == WM_SETFOCUS;
            invalidate_rect(h, nullptr, false);
            return 0;

        case MCM_GETCURSEL:
            if (!lp) return 0;
            *reinterpret_cast<SystemTime*>(lp) = time_of(c->selected);
            return 1;
        case MCM_SETCURSEL: {
            if (!date_arg() || !valid(*date_arg()) || !in_range(*c, day_of(*date_arg()))) return 0;
            set_selected(h, *c, day_of(*date_arg()));
            return 1;
        }
        case MCM_SETTODAY:
            if (date_arg() && valid(*date_arg())) {
                c->today = day_of(*date_arg());
                c->today_set = true;
            } else if (!date_arg()) {
                c->today_set = false;
            } else {
                return 0;
            }
            invalidate_rect(h, nullptr, false);
            return 1;
        case MCM_GETTODAY:
            if (!lp) return 0;
            *reinterpret_cast<SystemTime*>(lp) = time_of(today_of(*c));
            return 1;
        case MCM_SETCOLOR:
        case MCM_GETCOLOR: {
            if (wp != MCSC_BACKGROUND && wp != MCSC_TEXT) return -1;
            const Palette& p = palette(h);
            bool background = wp == MCSC_BACKGROUND;
            uint32_t& colour = background ? c->background : c->text;
            bool& set = background ? c->background_set : c->text_set;
            intptr_t old = set ? colour : (background ? p.window : p.window_text) & 0x00FFFFFF;
            if (message == MCM_SETCOLOR) {
                colour = uint32_t(lp) & 0x00FFFFFF;
                set = true;
                invalidate_rect(h, nullptr, false);
            }
            return old;
        }
        case MCM_SETRANGE: {
            const SystemTime* limits = date_arg();
            if (!limits) return 0;
            Day low{FIRST_YEAR, 1, 1}, high{LAST_YEAR, 12, 31};
            if ((wp & GDTR_MIN) && !valid(limits[0])) return 0;
            if ((wp & GDTR_MAX) && !valid(limits[1])) return 0;
            if (wp & GDTR_MIN) low = day_of(limits[0]);
            if (wp & GDTR_MAX) high = day_of(limits[1]);
            if (low.key() > high.key()) return 0;
            c->low = low;
            c->high = high;
            c->limits = uint32_t(wp) & (GDTR_MIN | GDTR_MAX);
            set_selected(h, *c, clamp_to_range(*c, c->selected));
            return 1;
        }
        case MCM_GETRANGE:
            if (lp) {
                auto* limits = reinterpret_cast<SystemTime*>(lp);
                if (c->limits & GDTR_MIN) limits[0] = time_of(c->low);
                if (c->limits & GDTR_MAX) limits[1] = time_of(c->high);
            }
            return c->limits;

        case WM_KEYDOWN: {
            bool ctrl = get_key_state(VK_CONTROL) < 0;
            Day d = c->selected;
            switch (wp) {
                case VK_TAB: navigate(h, get_key_state(VK_SHIFT) < 0); return 0;
                case VK_LEFT: d = add_days(d, -1); break;
                case VK_RIGHT: d = add_days(d, 1); break;
                case VK_UP: d = add_days(d, -7); break;
                case VK_DOWN: d = add_days(d, 7); break;
                case VK_PRIOR: d = add_months(d, ctrl ? -12 : -1); break;
                case VK_NEXT: d = add_months(d, ctrl ? 12 : 1); break;
                case VK_HOME: d.day = 1; break;
                case VK_END: d.day = days_in(d.year, d.month); break;
                default: return def_window_proc(h, message, wp, lp);
            }
            if (d.year < FIRST_YEAR || d.year > LAST_YEAR) return 0;
            user_select(h, *c, d);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            c->wheel += int16_t(uint16_t(wp >> 16));
            int32_t notches = c->wheel / int32_t(WHEEL_DELTA);
            c->wheel -= notches * int32_t(WHEEL_DELTA);
            // Away from the user: back to earlier months.
            if (notches) turn(h, *c, -notches);
            return 0;
        }
        case WM_MOUSEMOVE: {
            int32_t now = hit(h, *c, point_of(lp));
            if (now != c->hot) {
                if (c->hot == -1) track_mouse_leave(h);
                c->hot = now;
                invalidate_rect(h, nullptr, false);
            }
            return 0;
        }
        case WM_MOUSELEAVE:
            if (c->hot != -1) {
                c->hot = -1;
                invalidate_rect(h, nullptr, false);
            }
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            set_focus(h);
            if (!(c = g_calendars.find(h))) return 0;
            int32_t at = hit(h, *c, point_of(lp));
            if (at == HOT_BACK || at == HOT_FORWARD) {
                turn(h, *c, at == HOT_BACK ? -1 : 1);
            } else if (at >= 0) {
                Day d = add_days(grid_start(*c), at);
                if (d.year <= LAST_YEAR && in_range(*c, d)) user_select(h, *c, d);
            }
            return 0;
        }
        default: return def_window_proc(h, message, wp, lp);
    }
}

}  // namespace

WindowClass month_calendar_class() { return WindowClass{"SysMonthCal32", CS_DBLCLKS, proc, 0, IDC_ARROW}; }

}  // namespace zol::window::controls
