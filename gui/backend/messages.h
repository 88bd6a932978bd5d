// Window messages to events: make-event, which fills the event cell and calls system/view/awake; the input
// pre-filter, which turns keyboard and mouse messages into events before they are translated and
// dispatched; and send-event-os, which plays a made event as a message.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "platform/window/window.h"
#include "runtime/cell.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// Fills the event for a message (type code, a datum) and hands it to system/view/awake, looked up on each
// call, inside a frame that stops every error and exit. Answers 0 when the handler answered the word stop
// (the message gets no default processing), else 1; 1 without a call when there is no awake function, or
// when the toolkit's dispatch would offer the event to no one (event-takers).
int32_t make_event(const window::Msg& msg, uint32_t datum, uint32_t type);
// make-event for a window, with the message being dispatched (or, without one, a message made at the
// cursor) pointed at the window: what the window procedures send. lparam, when given, replaces the
// message's.
int32_t send_event(Hwnd hwnd, uint32_t type, uint32_t datum = 0);
int32_t send_event(Hwnd hwnd, uint32_t type, uint32_t datum, intptr_t lparam);

// The input pre-filter the event loop runs on every message before translating and dispatching it: 0 or
// less means do not.
int32_t input_prefilter(const window::Msg& msg);

// The modifier bits of the flags word (Ctrl, Shift, Alt, and with buttons the mouse buttons), from the
// keys' state or from the saved modifiers while those are not -1.
uint32_t key_modifiers(bool with_buttons);
extern int64_t g_saved_modifiers;

// Runs language code in a frame named by the word that stops every error and exit: nothing it raises or
// leaves pending goes further, and the stacks are as they were afterwards. Answers whether it ran to its end
// with nothing pending; the error that stopped it, if one did, goes to error (which must stay reachable).
bool stop_everything(const Cell* word, void (*body)(void*), void* data, Cell* error);
template <typename Body>
bool stop_everything(const Cell* word, Body&& body, Cell* error) {
    return stop_everything(word, [](void* b) { (*static_cast<Body*>(b))(); }, &body, error);
}

// The back-end's state of the pre-filter, reset with the GUI (tests).
void messages_reset();

// The event loop's state that events are made with, kept by the loop (loop.h) and passed in at start-up.
struct LoopState {
    uint32_t depth = 0;                    // blocking loops entered and not yet released
    uint32_t pending_quits = 0;            // WM_QUIT messages that still have to end an outer loop
    const window::Msg* current = nullptr;  // the message being dispatched, null when none
};
// What the widgets do as input becomes events, filled in at start-up by the floor above (a null entry:
// nothing).
struct InputHooks {
    void (*pressed)() = nullptr;  // a button pressed (an open menu's state ends)
    // A right click on a face's window at a screen point: true when it showed the face's context menu.
    bool (*context_menu)(Hwnd hwnd, const Cell* face, window::Point screen) = nullptr;
    // An item (0-based) chosen in a face's list, before the select event.
    void (*item_chosen)(Hwnd hwnd, const Cell* face, int32_t item) = nullptr;
    // A widget's text changed, before the change event: the face's text follows it.
    void (*text_changed)(Hwnd hwnd, const Cell* face) = nullptr;
};
void messages_attach(LoopState* loop, const InputHooks& hooks);

// The routine send-event-os (made event, post flag).
extern const RoutineTable g_message_routines;

}  // namespace zol::gui
