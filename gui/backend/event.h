// event!: the value through which the back-end hands one window message to the language. There is one
// live event cell; make-event refills it for every message and the language reads its facets (type, face,
// offset, key ...), which are worked out from the message only when read. Word 1 is the type code, word 3
// the flags (modifier and button bits above, a 16-bit datum or key code below). Word 2 of an event of a
// message names the message's record on the stack of messages being handled (an event kept after its
// handler returned finds its record gone, and the facets that need the message answer none); a made event
// (its header bit HDR_MADE_EVENT, which event!'s row of the datatype table gives the collector) keeps there the
// node of its block [face window offset picked], or 0.
#pragma once
#include <cstdint>

#include "platform/window/window.h"
#include "runtime/cell.h"
#include "runtime/values/routines.h"

namespace zol::gui {

enum EventType : uint32_t {
    EVT_NONE = 0,
    EVT_DOWN, EVT_UP, EVT_MID_DOWN, EVT_MID_UP, EVT_ALT_DOWN, EVT_ALT_UP, EVT_AUX_DOWN, EVT_AUX_UP, EVT_CLICK,
    EVT_DBL_CLICK, EVT_WHEEL, EVT_OVER, EVT_KEY, EVT_KEY_DOWN, EVT_KEY_UP, EVT_IME, EVT_FOCUS, EVT_UNFOCUS,
    EVT_ENTER, EVT_ZOOM, EVT_PAN, EVT_ROTATE, EVT_TWO_TAP, EVT_PRESS_TAP, EVT_SELECT, EVT_CHANGE, EVT_MENU,
    EVT_CLOSE, EVT_MOVE, EVT_RESIZE, EVT_MOVING, EVT_RESIZING, EVT_TIME, EVT_DRAWING, EVT_SCROLL,
    EVT_COUNT = EVT_SCROLL
};

enum EventFlag : uint32_t {
    EVF_AUX_DOWN = 0x00400000,
    EVF_ALT_DOWN = 0x00800000,
    EVF_MID_DOWN = 0x01000000,
    EVF_DOWN = 0x02000000,
    EVF_AWAY = 0x04000000,
    EVF_CONTROL = 0x10000000,
    EVF_SHIFT = 0x20000000,
    EVF_ALT = 0x40000000,
    EVF_COMMAND = 0x80000000,
};
// A key's character: one above U+FFFF fills bits 16-20 too, which no flag uses.
constexpr uint32_t KEY_CHAR_BITS = 0x1FFFFF;
// What a made key event holds as pressed while its message runs: the modifier keys and the buttons.
constexpr uint32_t EVF_HELD = EVF_CONTROL | EVF_SHIFT | EVF_ALT | EVF_DOWN | EVF_MID_DOWN | EVF_ALT_DOWN | EVF_AUX_DOWN;
constexpr uint32_t HDR_MADE_EVENT = type_mark_flag(TYPE_EVENT);
static_assert(HDR_MADE_EVENT != 0, "event!'s row in types.def names the header bit of a made event");

// Start-up: registers event! and gives its name's word the datatype.
void event_init();

// The one event cell of the back-end (a root).
Cell* event_cell();

// The stack of messages being handled: make-event pushes a copy of its message and pops it once the
// handler returned. The reference goes into the event's word 2.
uint32_t handled_push(const window::Msg& m);
void handled_pop();
// The message of an event of a message while its record lives, else null.
const window::Msg* event_message(const Cell* event);

// The face an event of the message reads as its face (null when it has none).
const Cell* message_face(const window::Msg& m);

// The word of an event type code (none for 0), and the type code of a word (0 when it names none).
uint32_t event_type_symbol(uint32_t type);
uint32_t event_type_of_word(const Cell* word);

// Which facet a facet word names (1-15), 0 for none.
uint32_t event_facet_index(const Cell* word);
// Facet `index` (1-15: 1 type, 2 face ...) of an event, into out, as a path reads it.
void event_facet(const Cell* event, uint32_t index, Cell* out);

// The back-end's state the facets read: the key code of the last special key (-1: a character key) and
// where the last context menu opened (screen pixels).
extern int32_t g_last_key;
extern window::Point g_menu_position;

// The 0-based item of a list under a screen point (-1 for none, and for a window that is no list), which
// picked reads of a press: filled in at start-up by the widgets (null: none).
extern int32_t (*g_list_item_at)(window::Hwnd hwnd, window::Point screen);

// The routines event? needs none of; find-flag? is here, a routine of the back-end.
extern const RoutineTable g_event_routines;

}  // namespace zol::gui
