// The calendar face ("ZolCalendar", a superclass of the month calendar control): the day it shows is its
// face's data, kept within the control's years (1601 to 9999), and a day chosen on it becomes the data and a
// change event; its background is the face's colour.
#include "gui/backend/widgets/calendar.h"

#include <algorithm>

#include "gui/backend/event.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/widgets/body.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/gc.h"

namespace zol::gui {

using namespace window;

namespace {

constexpr int32_t CALENDAR_FIRST_YEAR = 1601, CALENDAR_LAST_YEAR = 9999;  // the control's years

// The years the calendar control has.
int32_t calendar_year(int32_t year) { return std::clamp(year, CALENDAR_FIRST_YEAR, CALENDAR_LAST_YEAR); }

}  // namespace

void set_calendar_date(Hwnd calendar, const Cell* date) {
    int32_t y, m, d;
    date_from_days(date_days(date), &y, &m, &d);
    SystemTime day;
    day.year = uint16_t(calendar_year(y));
    day.month = uint16_t(m);
    day.day = uint16_t(d);
    send_message(calendar, MCM_SETCURSEL, 0, reinterpret_cast<intptr_t>(&day));
}

void calendar_date_to_face(Hwnd calendar, const Cell* face) {
    SystemTime day;
    if (!send_message(calendar, MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&day))) return;
    Cell date;
    date_make_at(&date, calendar_year(day.year), day.month, day.day, 0, 0, false);
    set_facet(face, Facet::data, &date);
}

void get_calendar_date(Hwnd calendar) {
    SystemTime day;
    if (!send_message(calendar, MCM_GETCURSEL, 0, reinterpret_cast<intptr_t>(&day))) return;
    if (g_loop.current) const_cast<Msg*>(g_loop.current)->hwnd = calendar;
    HeldFace face(calendar);
    if (!face.get()) return;
    calendar_date_to_face(calendar, face.get());
}

void sync_calendar(Hwnd calendar, const Cell* value) {
    if (cell_is(value, TYPE_DATE)) {
        set_calendar_date(calendar, value);
    } else {
        get_calendar_date(calendar);
    }
}

void set_calendar_color(Hwnd calendar, const Cell* colour) {
    uint32_t rgb;
    if (cell_is(colour, TYPE_TUPLE) && tuple_length(colour) >= 3) {
        rgb = uint32_t(tuple_byte(colour, 0)) << 16 | uint32_t(tuple_byte(colour, 1)) << 8 | tuple_byte(colour, 2);
    } else if (cell_is(colour, TYPE_NONE)) {
        rgb = sys_color(calendar, COLOR_BTNFACE);
    } else {
        return;
    }
    send_message(calendar, MCM_SETCOLOR, MCSC_BACKGROUND, intptr_t(rgb));
}

intptr_t calendar_notify(Hwnd, const Nmhdr* header) {
    if (header->code != int32_t(MCN_SELCHANGE)) return 0;
    get_calendar_date(header->from);
    send_event(header->from, EVT_CHANGE, 0);
    return 0;
}

intptr_t calendar_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == WM_LBUTTONDOWN) set_focus(h);
    return forward(h, msg, wp, lp);
}

// --- the calendar kind

void calendar_update(Hwnd h, const Cell* face, Facet f, bool made) {
    if (f == Facet::data) {
        const Cell* data = facet(face, Facet::data);
        if (cell_is(data, TYPE_DATE)) {
            set_calendar_date(h, data);
        } else if (made) {
            // Made without a date it shows today: its data says so, or the day shown would read as none and
            // choosing it again would tell nothing.
            calendar_date_to_face(h, face);
        }
    } else if (f == Facet::color) {
        GcRoot colour(*facet(face, Facet::color));
        set_calendar_color(h, colour.get());
    }
}

}  // namespace zol::gui
