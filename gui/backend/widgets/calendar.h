// The calendar (calendar.cpp): a month calendar whose chosen day is its face's data (a date!) and whose
// background is its face's colour; its sub-class body ("ZolCalendar") and its kind's hook (kinds.def).
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"

namespace zol::gui {

// WM_NOTIFY of a calendar: its selection changed.
intptr_t calendar_notify(Hwnd hwnd, const window::Nmhdr* header);
// A calendar's chosen day from a date! (its year kept within 1601 to 9999), and back into the face's data.
void set_calendar_date(Hwnd calendar, const Cell* date);
void get_calendar_date(Hwnd calendar);
void sync_calendar(Hwnd calendar, const Cell* value);
// The day a calendar shows, put into its face's data (a face made without a date reads the day it shows).
void calendar_date_to_face(Hwnd calendar, const Cell* face);
// A tuple!'s colour, or the button face's (of the window's theme) for none, as the calendar's background.
void set_calendar_color(Hwnd calendar, const Cell* colour);
intptr_t calendar_body(Hwnd h, uint32_t msg, uintptr_t wp, intptr_t lp);
void calendar_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
