// Window messages to events: make-event, the input pre-filter and send-event-os.
#include "gui/backend/messages.h"

#include "gui/backend/dpi.h"
#include "gui/backend/event.h"
#include "interpreter/eval.h"
#include "interpreter/interrupt.h"
#include "platform/interrupt.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/hash.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/compare.h"
#include "runtime/values/system_object.h"

#include <vector>

namespace zol::gui {

using namespace window;

int64_t g_saved_modifiers = -1;

namespace {

LoopState g_unattached;
LoopState* g_state = &g_unattached;
InputHooks g_hooks;

uint32_t g_pending_surrogate = 0;  // a high surrogate waiting for its low one
bool g_ime_composing = false;
intptr_t g_last_mouse = -1;        // lParam of the last mouse move handled, -1 when none
Point g_last_mouse_screen;         // where the pointer was on the screen then
Hwnd g_last_mouse_window = 0;      // and the window it was over
Hwnd g_hover = 0;                  // the window that got the last over event
Hwnd g_pressed = 0, g_released = 0;

// The key codes whose key-down carries a character, not a key word.
bool character_key(uint32_t vk) {
    return vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B || vk == 0x20 || (vk >= 0x30 && vk <= 0x39) ||
           (vk >= 0x41 && vk <= 0x5A) || (vk >= 0x60 && vk <= 0x6B) || (vk >= 0x6D && vk <= 0x6F) ||
           (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDF) || (vk >= 0xE2 && vk <= 0xE4) ||
           (vk >= 0xE9 && vk <= 0xF5);
}

// A modifier's left or right key code, by its scan code and extended bit.
int32_t translated_key(uint32_t vk, intptr_t lparam) {
    bool extended = lparam & KF_EXTENDED;
    switch (vk) {
        case VK_SHIFT: return int32_t(map_virtual_key((uint32_t(lparam) >> 16) & 0xFF, MAPVK_VSC_TO_VK_EX));
        case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
        default: return int32_t(vk);
    }
}

// A modifier's key (Shift, Control, or the left or right Shift, Control or Alt): its key-down makes no key
// event of its own. Alt alone comes as a system key and never asks.
bool modifier_key(int32_t vk) {
    return vk == int32_t(VK_SHIFT) || vk == int32_t(VK_CONTROL) || (vk >= int32_t(VK_LSHIFT) && vk <= int32_t(VK_RMENU));
}

uint32_t mouse_key_flags(uintptr_t wparam) {
    uint32_t f = 0;
    if (wparam & MK_LBUTTON) f |= EVF_DOWN;
    if (wparam & MK_RBUTTON) f |= EVF_ALT_DOWN;
    if (wparam & MK_SHIFT) f |= EVF_SHIFT;
    if (wparam & MK_CONTROL) f |= EVF_CONTROL;
    if (wparam & MK_MBUTTON) f |= EVF_MID_DOWN;
    if (wparam & (MK_XBUTTON1 | MK_XBUTTON2)) f |= EVF_AUX_DOWN;
    return f;
}

Cell g_word_view, g_word_awake;
uint32_t g_sym_stop = 0, g_sym_no_sync = 0;

// A Ctrl-C a handler passed on to the line that waits for events (interrupt-after-event), and the handlers
// running: raised inside one, the interrupt would halt that handler only, its halt kept from going further.
bool g_interrupt_after = false;
uint32_t g_handlers = 0;

// A field of an object by name, -1 when it has none: the place where it was found the last time (*hint) is
// looked at first, so that the same object, or another made alike, costs no look-up (any hint is safe).
int32_t field_index(const Cell* object, const Cell* name, uint32_t* hint) {
    Cell word = *name;
    set_word(&word, TYPE_WORD, 0, word_symbol(name));  // (unbound: the entry at the hint is compared)
    int32_t i = context_bind_word_hinted(object_context(object), &word, *hint);
    if (i >= 0) *hint = uint32_t(i);
    return i;
}
const Cell* field(const Cell* object, const Cell* name, uint32_t* hint) {
    int32_t i = field_index(object, name, hint);
    return i < 0 ? &g_none_value : context_values_at(object_context(object), uint32_t(i));
}

// system/view when it is an object (the words the back-end looks it up by made on first need).
const Cell* view_object() {
    if (!g_sym_stop) {
        g_word_view = word_load("view");
        g_word_awake = word_load("awake");
        g_sym_stop = symbol_resolve(symbol_make("stop"));
    }
    const Cell* system = system_object();
    if (!system) return nullptr;
    static uint32_t hint = 0;
    const Cell* view = field(system, &g_word_view, &hint);
    return cell_is(view, TYPE_OBJECT) ? view : nullptr;
}

// system/view/awake when it is a function, looked up at each event (tests and the toolkit set it).
const Cell* awake_function() {
    const Cell* view = view_object();
    if (!view) return nullptr;
    static uint32_t hint = 0;
    const Cell* awake = field(view, &g_word_awake, &hint);
    return type_in(FAMILY_ANY_FUNCTION, cell_type(awake)) ? awake : nullptr;
}

// Who can hear an event, as the toolkit last said (event-takers): the dispatch function it said it for, the
// handlers block and types map it worked that out from, the types some global handler looks at, and the
// actor word of each type. An event that the dispatch would offer no one (no handler looks at its type, no
// face from its own up to its window has an actor for it, nothing is captured or traced) is not made into a
// call at all: a key's release, most often, which nothing in a window hears.
struct Takers {
    bool known = false;
    Cell awake, handlers, types;
    uint64_t heard = 0;    // the types some global handler looks at
    uint64_t actored = 0;  // the types whose actor word the toolkit named
    Cell actors[EVT_COUNT + 1];
    // The types each handler looks at, by its place in the handlers block (a pair each), when the toolkit
    // said them: offer-handlers then walks the block itself.
    bool looks_known = false;
    std::vector<uint64_t> looks;
    Cell do_actor;  // the toolkit's own do-actor, which dispatched may do the work of itself
};
Takers g_takers;
Cell g_word_handlers, g_word_handler_types, g_word_debug, g_word_capturing;

bool rooted_series(const Cell* now, const Cell* known) {
    return cell_type(now) == cell_type(known) && type_in(SERIES_PAYLOAD, cell_type(now)) && now->w2 == known->w2;
}

// Whether the toolkit's dispatch would offer an event of the message to no one: then it costs no call. Anything
// the toolkit has not vouched for (another dispatch function, another handlers block or map, tracing or the
// capture phase on, a close, which takes its window off the screen) is offered as ever.
bool unheard(const Msg& m, uint32_t type, const Cell* awake) {
    if (!g_takers.known || type < 1 || type > EVT_COUNT || type == EVT_CLOSE) return false;
    uint64_t bit = uint64_t(1) << type;
    if ((g_takers.heard & bit) || !(g_takers.actored & bit)) return false;
    if (!compare_values(awake, &g_takers.awake, CMP_SAME)) return false;
    static uint32_t hints[4] = {};
    const Cell* view = view_object();
    if (!view) return false;
    if (!rooted_series(field(view, &g_word_handlers, &hints[0]), &g_takers.handlers)) return false;
    if (!rooted_series(field(view, &g_word_handler_types, &hints[1]), &g_takers.types)) return false;
    if (truthy(field(view, &g_word_debug, &hints[2])) || truthy(field(view, &g_word_capturing, &hints[3]))) return false;
    const Cell* face = message_face(m);
    // (the parents are walked as the dispatch bubbles, a loop of them cut short: past that, offered as ever)
    for (uint32_t depth = 0; face && cell_is(face, TYPE_OBJECT); depth++) {
        if (depth > 256) return false;
        const Cell* actors = facet(face, Facet::actors);
        if (cell_is(actors, TYPE_OBJECT) && truthy(object_find_value(actors, &g_takers.actors[type]))) return false;
        face = facet(face, Facet::parent);
    }
    return true;
}

// The face's key datum for make-event's key types, and the last key code they leave.
uint32_t key_datum(const Msg& m, uint32_t type) {
    uint32_t v = uint32_t(m.wparam & 0xFFFF);
    if ((type == EVT_KEY_DOWN && g_ime_composing) || character_key(v)) {
        g_last_key = -1;
    } else {
        g_last_key = translated_key(v, m.lparam);
    }
    if (g_last_key == -1) {
        if (uint32_t c = map_virtual_key(v, MAPVK_VK_TO_CHAR)) v = c & 0xFFFF;
    }
    return key_modifiers(false) | v;
}

}  // namespace

uint32_t key_modifiers(bool with_buttons) {
    if (g_saved_modifiers != -1) return uint32_t(g_saved_modifiers);
    auto held = [](uint32_t vk) { return get_key_state(vk) < 0; };
    uint32_t f = 0;
    if (held(VK_CONTROL)) f |= EVF_CONTROL;
    if (held(VK_SHIFT)) f |= EVF_SHIFT;
    if (held(VK_MENU)) f |= EVF_ALT;
    if (with_buttons) {
        if (held(VK_LBUTTON)) f |= EVF_DOWN;
        if (held(VK_RBUTTON)) f |= EVF_ALT_DOWN;
        if (held(VK_MBUTTON)) f |= EVF_MID_DOWN;
        if (held(VK_XBUTTON1)) f |= EVF_AUX_DOWN;
    }
    return f;
}

int32_t make_event(const Msg& msg, uint32_t datum, uint32_t type) {
    uint32_t flags = 0;
    switch (type) {
        case EVT_OVER: flags = datum; break;
        case EVT_KEY_DOWN:
            if ((msg.wparam & 0xFFFF) == VK_PROCESSKEY) {  // the input method is working on it
                g_last_key = -1;
                return 1;
            }
            flags = key_datum(msg, type);
            break;
        case EVT_KEY_UP: flags = key_datum(msg, type); break;
        case EVT_KEY: {
            uint32_t c = uint32_t(msg.wparam);
            uint32_t modifiers = key_modifiers(false);
            if (c >= 0xD800 && c <= 0xDBFF) {
                g_pending_surrogate = c;
                return 1;
            }
            if (c >= 0xDC00 && c <= 0xDFFF) {
                c = ((g_pending_surrogate & 0x3FF) << 10) + 0x10000 + (c & 0x3FF);
                g_pending_surrogate = c;
                modifiers = 0;
            } else {
                g_pending_surrogate = 0;
            }
            if ((g_ime_composing && (modifiers & EVF_SHIFT)) || g_last_key == VK_LMENU || g_last_key == VK_RMENU) g_last_key = -1;
            flags = c | modifiers;
            break;
        }
        case EVT_SELECT: {
            const Cell* face = face_of_window(msg.hwnd);
            if (face && g_hooks.item_chosen) g_hooks.item_chosen(msg.hwnd, face, int32_t(datum));
            flags = (datum + 1) & 0xFFFF;
            break;
        }
        case EVT_CHANGE: {
            const Cell* face = face_of_window(msg.hwnd);
            if (face_is(face, FaceKind::tab_panel)) {
                flags = datum & 0xFFFF;
            } else if (datum && face) {
                if (!g_sym_no_sync) g_sym_no_sync = symbol_make("no-sync");
                if (!face_has_flag(face, g_sym_no_sync) && g_hooks.text_changed) g_hooks.text_changed(msg.hwnd, face);
            }
            break;
        }
        case EVT_WHEEL:
        case EVT_DBL_CLICK:
        case EVT_DOWN:
        case EVT_UP:
        case EVT_MID_DOWN:
        case EVT_MID_UP:
        case EVT_ALT_DOWN:
        case EVT_ALT_UP:
        case EVT_AUX_DOWN:
        case EVT_AUX_UP: flags = datum | key_modifiers(true); break;
        case EVT_CLICK: flags = key_modifiers(false); break;
        case EVT_MENU: flags = datum & 0xFFFF; break;
        default: break;
    }
    Cell* ev = event_cell();
    ev->header = TYPE_EVENT;
    ev->w1 = type;
    ev->w3 = flags;
    ev->w2 = handled_push(msg);
    uint32_t depth = g_state->depth;
    int32_t result = 1;
    const Cell* awake = awake_function();
    if (awake && !unheard(msg, type, awake)) {
        GcRoot fn(*awake), event(*ev), error;
        uint32_t halts = g_interrupt_halts;
        g_handlers++;
        platform::g_handling++;
        bool ended = stop_everything(&g_word_awake, [&] {
            interp_call(fn.get(), event.get(), 1, &g_word_awake, 0);
            const Cell* answer = stack_top();
            if (!unwind_pending() && cell_is(answer, TYPE_WORD) && symbol_resolve(word_symbol(answer)) == g_sym_stop) {
                result = 0;
            }
        }, error.get());
        g_handlers--;
        platform::g_handling--;
        if (!ended) result = 1;  // an error or an exit is the handler's answer, and is ignored
        // Ctrl-C halted the handler (one kept busy, stopped by the watch of a busy line): the halt stops the
        // line the console runs too, not the handler alone, which the toolkit's actors catch and end there.
        if (g_interrupt_halts != halts && platform::interrupts_caught() && platform::g_evaluating) {
            g_interrupt_after = true;
        }
        if (g_handlers == 0 && g_interrupt_after) {
            g_interrupt_after = false;
            platform::interrupt_raise();
        }
    }
    handled_pop();
    // The handler released a view loop: the loop that belongs to it ends.
    if (g_state->depth < depth) post_quit_message(0);
    return result;
}

bool stop_everything(const Cell* word, void (*body)(void*), void* data, Cell* error) {
    Cell* base = g_args.base;
    Cell* top = g_args.top;
    CallFrame* frames = g_frames.top;
    stack_mark_try_all(word);
    bool ended = false;
    try {
        body(data);
        ended = !unwind_pending();
    } catch (const ErrorUnwind&) {
        *error = *stack_top();  // the frame is gone and the error stands as the newest cell
    } catch (const PendingUnwind&) {
    }
    g_system.pending = UNWIND_NONE;
    g_args.base = base;
    g_args.top = top;
    g_frames.top = frames;
    return ended;
}

namespace {

// The message an event sent outside any message is made of: the one being handled, else one of its own.
// A paint's or a tick's event never reads where the pointer is, so it does not ask the display (a round trip
// to the server, paid before the pixels of a paint can be sent).
Msg message_for(Hwnd hwnd, uint32_t type) {
    bool pointer_free = type == EVT_DRAWING || type == EVT_TIME;
    Msg m = g_state->current ? *g_state->current
                             : Msg{0, WM_NULL, 0, 0, tick_count(), pointer_free ? Point{} : get_cursor_pos(), 0};
    m.hwnd = hwnd;
    return m;
}

}  // namespace

int32_t send_event(Hwnd hwnd, uint32_t type, uint32_t datum) { return make_event(message_for(hwnd, type), datum, type); }

int32_t send_event(Hwnd hwnd, uint32_t type, uint32_t datum, intptr_t lparam) {
    Msg m = message_for(hwnd, type);
    m.lparam = lparam;
    return make_event(m, datum, type);
}

namespace {

// A handler of a press that waited for more input (ask, a dialog, a nested loop) may have taken the release
// already: the press is over.
bool press_over() { return !(get_key_state(VK_LBUTTON) & 0x8000); }

// A press whose release a handler took: its window still hears it (a field places its caret and takes the
// keyboard), but the capture it took for a drag is let go at once, lest nothing release it and it keep every
// later click. Answers 0: the message is handled.
int32_t pass_ended_press(const Msg& m) {
    const Msg* previous = g_state->current;
    g_state->current = &m;
    dispatch_message(m);
    g_state->current = previous;
    if (get_capture() == m.hwnd) release_capture();
    return 0;
}

// The combo box whose list is dropped and has the keys, or 0: a drop-list, or the drop-down whose field
// (a child of the combo box) has the focus.
Hwnd dropped_combo(Hwnd w) {
    for (Hwnd h : {w, get_parent(w)}) {
        const Cell* face = face_of_window(h);
        if (!face_is(face, FaceKind::drop_list) && !face_is(face, FaceKind::drop_down)) continue;
        return send_message(h, CB_GETDROPPEDSTATE, 0, 0) ? h : 0;
    }
    return 0;
}

// The window whose dropped list took the key-down of Escape or Enter, and that key's character: the
// character that follows is the list's too.
Hwnd g_list_key = 0;
uint32_t g_list_char = 0;

}  // namespace

int32_t input_prefilter(const Msg& m) {
    Hwnd w = m.hwnd;
    uint32_t f = mouse_key_flags(m.wparam) | key_modifiers(false);
    switch (m.message) {
        case WM_KEYDOWN: {
            g_list_key = 0;
            // A Tab takes the row highlighted in an open list before its event goes out, as Enter would: the
            // toolkit moves the focus on the Tab's key-down before the control sees the key, and a list losing
            // the focus closes unchosen (as it does for a press elsewhere).
            if (m.wparam == VK_TAB) {
                if (Hwnd c = dropped_combo(w)) send_message(c, CB_PICKDROPPED, 0, 0);
            }
            // Escape or Enter on an open list closes the list alone (Enter choosing the row highlighted):
            // neither its face (a drop-down's enter actor) nor its window (a dialog that closes on Escape)
            // hears the key.
            if ((m.wparam == VK_ESCAPE || m.wparam == VK_RETURN) && dropped_combo(w)) {
                g_list_key = w;
                g_list_char = m.wparam == VK_ESCAPE ? 0x1B : 0x0D;
                return 1;
            }
            int32_t r = make_event(m, 0, EVT_KEY_DOWN);
            if (r && g_last_key != -1 && !modifier_key(g_last_key)) r = make_event(m, 0, EVT_KEY);
            return r;
        }
        case WM_SYSKEYDOWN: return make_event(m, 0, EVT_KEY_DOWN);
        case WM_KEYUP:
        case WM_SYSKEYUP: return make_event(m, 0, EVT_KEY_UP);
        case WM_CHAR:
            g_last_key = -1;
            if (g_list_key && w == g_list_key && m.wparam == g_list_char) {
                g_list_key = 0;
                return 1;
            }
            return make_event(m, 0, EVT_KEY);
        case WM_MOUSEMOVE: {
            // A repeat is the same place on the same window with the pointer still: a face dragged along keeps
            // the pointer at one place of its own while the pointer moves, and each such move counts.
            if (m.lparam == g_last_mouse && w == g_last_mouse_window && m.pt.x == g_last_mouse_screen.x &&
                m.pt.y == g_last_mouse_screen.y)
                return 0;
            g_last_mouse = m.lparam;
            g_last_mouse_window = w;
            g_last_mouse_screen = m.pt;
            WindowData* d = window_data(w);
            if (is_enabled(w) && (w != g_hover || (d && (d->face_flags & FACE_FLAG_ALL_OVER)))) {
                if (w != g_hover) track_mouse_leave(w);
                make_event(m, f, EVT_OVER);
            }
            g_hover = w;
            return 1;
        }
        case WM_MOUSELEAVE:
            g_last_mouse = -1;
            make_event(m, f | EVF_AWAY, EVT_OVER);
            if (g_hover == w) g_hover = 0;
            return 1;
        case WM_LBUTTONDOWN: {
            if (g_hooks.pressed) g_hooks.pressed();
            g_pressed = w;
            int32_t r = make_event(m, f, EVT_DOWN);
            g_pressed = 0;
            return r > 0 && press_over() ? pass_ended_press(m) : r;
        }
        case WM_LBUTTONUP: {
            g_released = w;
            if (get_capture() == w && face_is(face_of_window(w), FaceKind::base)) release_capture();
            int32_t r = make_event(m, f, EVT_UP);
            g_released = 0;
            return r;
        }
        case WM_LBUTTONDBLCLK:
            if (g_hooks.pressed) g_hooks.pressed();
            make_event(m, 0, EVT_DOWN);
            make_event(m, f, EVT_DBL_CLICK);
            return press_over() ? pass_ended_press(m) : 1;
        case WM_RBUTTONDOWN: {
            if (get_capture()) return 1;
            Point p{low_word_signed(m.lparam), high_word_signed(m.lparam)};
            client_to_screen(w, &p);
            g_menu_position = p;
            if (g_hooks.pressed) g_hooks.pressed();
            int32_t r = make_event(m, f, EVT_ALT_DOWN);
            if (const Cell* face = face_of_window(w); face && g_hooks.context_menu && g_hooks.context_menu(w, face, p)) r = 0;
            return r;
        }
        case WM_RBUTTONUP: return make_event(m, f, EVT_ALT_UP);
        case WM_MBUTTONDOWN: return make_event(m, f, EVT_MID_DOWN);
        case WM_MBUTTONUP: return make_event(m, f, EVT_MID_UP);
        case WM_XBUTTONDOWN: return make_event(m, f, EVT_AUX_DOWN);
        case WM_XBUTTONUP: return make_event(m, f, EVT_AUX_UP);
        case WM_MOUSEWHEEL: return make_event(m, mouse_key_flags(m.wparam), EVT_WHEEL);
        default: return 1;
    }
}

void messages_attach(LoopState* loop, const InputHooks& hooks) {
    g_state = loop;
    g_hooks = hooks;
}

void messages_reset() {
    g_takers.known = false;
    g_takers.looks_known = false;
    g_pending_surrogate = 0;
    g_ime_composing = false;
    g_last_mouse = -1;
    g_hover = g_pressed = g_released = 0;
    g_saved_modifiers = -1;
    g_last_key = -1;
}

namespace {

// send-event-os event post: the made event's face must have a window; its type picks the message, its
// flags the buttons and keys, its offset the point (device pixels; the screen for a wheel). Posted, or
// given to the pre-filter at once.
void send_event_os(const Cell*) {
    Cell* ev = arg(0);
    bool post = arg_logic(1);
    auto answer = [ev](int32_t v) { set_integer(ev, v); };
    if (!cell_is(ev, TYPE_EVENT) || !(ev->header & HDR_MADE_EVENT) || !ev->w2) return answer(0);
    const Cell* cells = node_series(ev->w2)->cells();
    Hwnd hwnd = window_of_face(&cells[0]);
    if (!hwnd) return answer(0);
    uint32_t flags = ev->w3;
    uint32_t type = ev->w1;
    uint32_t message = 0;
    uintptr_t own = 0;  // the button of the message itself
    switch (type) {
        case EVT_DOWN: message = WM_LBUTTONDOWN; own = MK_LBUTTON; break;
        case EVT_UP: message = WM_LBUTTONUP; break;
        case EVT_MID_DOWN: message = WM_MBUTTONDOWN; own = MK_MBUTTON; break;
        case EVT_MID_UP: message = WM_MBUTTONUP; break;
        case EVT_ALT_DOWN: message = WM_RBUTTONDOWN; own = MK_RBUTTON; break;
        case EVT_ALT_UP: message = WM_RBUTTONUP; break;
        case EVT_AUX_DOWN: message = WM_XBUTTONDOWN; own = uintptr_t(XBUTTON1) << 16 | MK_XBUTTON1; break;
        case EVT_AUX_UP: message = WM_XBUTTONUP; own = uintptr_t(XBUTTON1) << 16; break;
        case EVT_DBL_CLICK: message = WM_LBUTTONDBLCLK; own = MK_LBUTTON; break;
        case EVT_WHEEL: message = WM_MOUSEWHEEL; break;
        case EVT_OVER: message = flags & EVF_AWAY ? WM_MOUSELEAVE : WM_MOUSEMOVE; break;
        case EVT_KEY: message = WM_CHAR; break;
        case EVT_KEY_DOWN: message = WM_KEYDOWN; break;
        case EVT_KEY_UP: message = WM_KEYUP; break;
        default: return answer(0);
    }
    bool key = message == WM_CHAR || message == WM_KEYDOWN || message == WM_KEYUP;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    Point pt = get_cursor_pos();
    uintptr_t high_surrogate = 0;  // a character above U+FFFF comes as two, as typed ones do
    if (key) {
        uint32_t c = flags & KEY_CHAR_BITS;
        if (message == WM_CHAR && c > 0xFFFF) {
            high_surrogate = 0xD800 + ((c - 0x10000) >> 10);
            c = 0xDC00 + ((c - 0x10000) & 0x3FF);
        }
        wparam = message == WM_CHAR ? c : uintptr_t(vk_key_scan(char16_t(c)) & 0xFF);
    } else {
        wparam = own;
        if (flags & EVF_CONTROL) wparam |= MK_CONTROL;
        if (flags & EVF_SHIFT) wparam |= MK_SHIFT;
        if (flags & EVF_DOWN) wparam |= MK_LBUTTON;
        if (flags & EVF_ALT_DOWN) wparam |= MK_RBUTTON;
        if (flags & EVF_MID_DOWN) wparam |= MK_MBUTTON;
        if (flags & EVF_AUX_DOWN) wparam |= MK_XBUTTON1;
        if (message == WM_MOUSEWHEEL && cell_is(&cells[3], TYPE_INTEGER)) {
            wparam |= uintptr_t(uint16_t(int16_t(cell_int(&cells[3]) * int32_t(WHEEL_DELTA)))) << 16;
        }
        const Cell* offset = &cells[2];
        double x = 0, y = 0;
        if (cell_is(offset, TYPE_PAIR)) {
            x = pair_x(offset);
            y = pair_y(offset);
        } else if (cell_is(offset, TYPE_POINT2D)) {
            x = point_coordinate(offset, 0);
            y = point_coordinate(offset, 1);
        }
        Point p{device(x), device(y)};
        if (message == WM_MOUSEWHEEL || message == WM_MOUSELEAVE) {
            client_to_screen(hwnd, &p);
            pt = p;
        }
        lparam = make_lparam(p.x, p.y);
        if (message == WM_MOUSEMOVE) g_last_mouse = -1;  // never dropped as a repeat
    }
    if (post) {
        if (high_surrogate) post_message(hwnd, message, high_surrogate, lparam);
        post_message(hwnd, message, wparam, lparam);
        return answer(1);
    }
    Msg m{hwnd, message, wparam, lparam, 0, pt, 0};
    // A key message reads the event's modifiers and buttons, not the keyboard's, while it runs.
    struct Modifiers {
        int64_t saved = g_saved_modifiers;
        ~Modifiers() { g_saved_modifiers = saved; }
    } modifiers;
    if (key) g_saved_modifiers = flags & EVF_HELD;
    if (high_surrogate) {
        Msg first = m;
        first.wparam = high_surrogate;
        input_prefilter(first);
    }
    input_prefilter(m);
    answer(1);
}

// interrupt-after-event: Ctrl-C for the line the console runs, heard as a key by a window of the program
// (which reads its events while the line waits): the line halts once the event is handled, as a busy one
// does. Nothing when no line runs.
void interrupt_after_event(const Cell*) {
    if (platform::interrupts_caught() && platform::g_evaluating) {
        if (g_handlers > 0) {
            g_interrupt_after = true;
        } else {
            platform::interrupt_raise();
        }
    }
    set_unset(arg(0));
}

// event-takers spec: the toolkit says who can hear events, [awake handlers handler-types evt-names types]: its
// dispatch function, the handlers block and types map, the table of actor words, and the event types some
// handler looks at (none: every type); none says nothing is known, and every event is offered.
void event_takers(const Cell*) {
    const Cell* spec = arg(0);
    static bool rooted = false;
    if (!rooted) {
        rooted = true;
        gc_register_root(&g_takers.awake);
        gc_register_root(&g_takers.handlers);
        gc_register_root(&g_takers.types);
        gc_register_root(&g_takers.do_actor);
        g_word_handlers = word_load("handlers");
        g_word_handler_types = word_load("handler-types");
        g_word_debug = word_load("debug?");
        g_word_capturing = word_load("capturing?");
    }
    g_takers.known = false;
    g_takers.looks_known = false;
    set_none(&g_takers.awake);
    set_none(&g_takers.handlers);
    set_none(&g_takers.types);
    if (cell_is(spec, TYPE_BLOCK)) {
        Series* s = cell_series(spec);
        uint32_t at = series_index(spec);
        if (at + 5 > s->used()) fire(ERR_SCRIPT_INVALID_ARG, spec);
        const Cell* c = s->cells() + at;
        if (!type_in(FAMILY_ANY_FUNCTION, cell_type(&c[0])) || !cell_is(&c[1], TYPE_BLOCK) || !cell_is(&c[2], TYPE_MAP) ||
            !type_in(FAMILY_ANY_BLOCK, cell_type(&c[3])) || !(cell_is(&c[4], TYPE_BLOCK) || cell_is(&c[4], TYPE_NONE))) {
            fire(ERR_SCRIPT_INVALID_ARG, spec);
        }
        uint64_t heard = 0, actored = 0;
        if (cell_is(&c[4], TYPE_BLOCK)) {
            Series* t = cell_series(&c[4]);
            for (uint32_t i = series_index(&c[4]); i < t->used(); i++) {
                const Cell* w = t->cells() + i;
                // (a handler's types block holding anything but type words is heard at every type)
                uint32_t code = type_in(FAMILY_ANY_WORD, cell_type(w)) ? event_type_of_word(w) : 0;
                heard |= code ? uint64_t(1) << code : ~uint64_t(0);
            }
        } else {
            heard = ~uint64_t(0);
        }
        Series* names = cell_series(&c[3]);
        for (uint32_t i = series_index(&c[3]); i + 1 < names->used(); i += 2) {
            const Cell* w = names->cells() + i;
            const Cell* actor = w + 1;
            uint32_t code = cell_is(w, TYPE_WORD) ? event_type_of_word(w) : 0;
            if (!code || !cell_is(actor, TYPE_WORD) || (actored & uint64_t(1) << code)) continue;
            // (kept unbound, by its symbol alone: it is looked up in each face's actors)
            set_word(&g_takers.actors[code], TYPE_WORD, 0, word_symbol(actor));
            actored |= uint64_t(1) << code;
        }
        // (the types each handler looks at, when given and said with plain type words alone: a handler's
        // types are matched as find matches them, which the back-end vouches for no further)
        std::vector<uint64_t> looks;
        bool looks_known = at + 6 <= s->used() && cell_is(&c[5], TYPE_BLOCK);
        if (looks_known) {
            Series* l = cell_series(&c[5]);
            for (uint32_t i = series_index(&c[5]); i < l->used() && looks_known; i++) {
                const Cell* entry = l->cells() + i;
                if (cell_is(entry, TYPE_NONE)) {
                    looks.push_back(~uint64_t(0));
                    continue;
                }
                if (!cell_is(entry, TYPE_BLOCK)) {
                    looks_known = false;
                    break;
                }
                uint64_t bits = 0;
                Series* t = cell_series(entry);
                for (uint32_t k = series_index(entry); k < t->used(); k++) {
                    const Cell* w = t->cells() + k;
                    if (cell_is(w, TYPE_WORD)) {
                        if (uint32_t code = event_type_of_word(w)) bits |= uint64_t(1) << code;
                    } else if (type_in(FAMILY_ANY_WORD, cell_type(w))) {
                        looks_known = false;
                    }
                }
                looks.push_back(bits);
            }
        }
        g_takers.looks_known = looks_known;
        g_takers.looks = looks_known ? std::move(looks) : std::vector<uint64_t>();
        if (at + 7 <= s->used() && type_in(FAMILY_ANY_FUNCTION, cell_type(&c[6]))) {
            g_takers.do_actor = c[6];
        } else {
            set_none(&g_takers.do_actor);
        }
        g_takers.awake = c[0];
        g_takers.handlers = c[1];
        g_takers.types = c[2];
        g_takers.heard = heard;
        g_takers.actored = actored;
        g_takers.known = true;
    }
    set_unset(arg(0));
}

// do-safe's work for the toolkit's guard about an actor or a handler, as its Zol form was, without its steps:
// the code runs under a try/all/keep frame and, inside it, a catch of the console's throws; out (which may be
// the code's own cell) gets its value when it completes, else unset, and then the toolkit's safe-fault is told
// of the error or of the console's throw.
// (The try frame takes do-safe's own word, so that an error's stack names it where the function stood, and the
// catch frame the word do, which an error raised by the code itself names where it happened, as it did.)
void guarded_eval(const Cell* block, Cell* out) {
    static Cell word_do_safe, word_do, console, fault;
    if (!cell_is(&console, TYPE_WORD)) {
        word_do_safe = word_load_static("do-safe");
        word_do = word_load_static("do");
        fault = word_load_static("safe-fault");
        console = word_load_static("console");
    }
    GcRoot code(*block), value, error, thrown;
    Cell* base = g_args.base;
    Cell* top = g_args.top;
    CallFrame* frames = g_frames.top;
    bool completed = false, caught = false;
    stack_mark_try_all(&word_do_safe);
    stack_top_frame()->header |= FRAME_KEEP_TRACE;
    try {
        Cell* names = stack_push(&console);
        stack_mark_catch(&word_do, names);
        CallFrame* own = stack_top_frame();
        eval_block(code.get(), true);
        if (!unwind_pending()) {
            *value.get() = *g_args.base;
            completed = true;
        } else if (g_system.pending == UNWIND_THROW && g_frames.top == own + 1 && cell_is(&g_args.base[1], TYPE_WORD) &&
                   symbol_resolve(word_symbol(&g_args.base[1])) == symbol_resolve(word_symbol(&console))) {
            // (a throw of another name goes no further than the try frame, which makes it an error)
            *thrown.get() = g_args.base[0];
            catch_received();
            caught = true;
        }
    } catch (const ErrorUnwind&) {
        try_set_error_result();
        g_system.pending = UNWIND_NONE;
        error_fill_stack(g_args.base);
        *error.get() = *g_args.base;
    }
    g_system.pending = UNWIND_NONE;
    g_args.base = base;
    g_args.top = top;
    g_frames.top = frames;
    if (completed) {
        *out = *value.get();
        return;
    }
    if (caught || cell_is(error.get(), TYPE_ERROR)) {
        const Cell* handler = word_value_cell(&fault);
        if (handler && type_in(FAMILY_ANY_FUNCTION, cell_type(handler))) {
            GcRoot fn(*handler);
            Cell args[2] = {*error.get(), *thrown.get()};
            if (!caught) set_none(&args[1]);
            interp_call(fn.get(), args, 2, &fault, 0);
            g_args.base = base;
            g_args.top = top;
            g_frames.top = frames;
        }
    }
    set_unset(out);
}

// guarded-do code: the guard about a block of code.
void guarded_do(const Cell*) { guarded_eval(arg(0), arg(0)); }

// The blocks actors are called through, [actor face event] for each actor word (with its binding) and the
// words of the caller's arguments: made once, so that each call runs a block already decoded, not one made
// for the call. Kept in a rooted block, the oldest given up first once it is full.
Cell g_actor_calls;
uint32_t g_actor_calls_next = 0;
constexpr uint32_t kActorCalls = 64;

bool same_word(const Cell* a, const Cell* b) {
    return cell_type(a) == cell_type(b) && a->w1 == b->w1 && a->w2 == b->w2 && a->w3 == b->w3;
}

// The block [actor word ...] for an actor word and the argument words that follow it (count cells of args
// from its index), the one kept when there is one.
void actor_call_block(const Cell* actor, const Cell* args, uint32_t count, Cell* out) {
    if (!cell_is(&g_actor_calls, TYPE_BLOCK)) {
        block_make_at(&g_actor_calls, kActorCalls);
        gc_register_root(&g_actor_calls);
    }
    Series* given = cell_series(args);
    uint32_t from = series_index(args);
    Series* calls = cell_series(&g_actor_calls);
    for (uint32_t i = 0; i < calls->used(); i++) {
        const Cell* call = calls->cells() + i;
        Series* c = cell_series(call);
        if (c->used() != count + 1 || !same_word(c->cells(), actor)) continue;
        bool same = true;
        for (uint32_t k = 0; k < count && same; k++) same = same_word(c->cells() + 1 + k, given->cells() + from + k);
        if (same) {
            *out = *call;
            return;
        }
    }
    GcRoot made, word(*actor), words(*args);
    block_make_at(made.get(), count + 1);
    block_rs_append(made.get(), word.get());
    for (uint32_t k = 0; k < count; k++) block_rs_append(made.get(), cell_series(words.get())->cells() + from + k);
    if (cell_series(&g_actor_calls)->used() < kActorCalls) {
        block_rs_append(&g_actor_calls, made.get());
    } else {
        series_cells_to_write(cell_series(&g_actor_calls))[g_actor_calls_next] = *made.get();
        g_actor_calls_next = (g_actor_calls_next + 1) % kActorCalls;
    }
    *out = *made.get();
}

// guarded-call actor args: the guard about a call of the actor's word with the words of args (a block of
// words, evaluated as they stand after it): the same as guarded-do of a block made of them, its error naming
// the actor where it was called and the call as the code near it.
void guarded_call(const Cell*) {
    Series* given = cell_series(arg(1));
    uint32_t from = series_index(arg(1));
    uint32_t count = from < given->used() ? given->used() - from : 0;
    GcRoot code;
    actor_call_block(arg(0), arg(1), count, code.get());
    guarded_eval(code.get(), arg(0));
}

// The word of a face's actor for an event type, bound to its actors object, as do-actor's
// all [object? act: face/actors act: in act select system/view/evt-names type get act] finds it: 1 with the
// word, 0 when the face has no actors object or no actor set for the type, -1 when the back-end leaves it to
// that all (an error it would raise, words it does not compare).
int find_actor(const Cell* face, const Cell* type, Cell* word) {
    static Cell word_actors, word_evt_names;
    if (!cell_is(&word_actors, TYPE_WORD)) {
        word_actors = word_load_static("actors");
        word_evt_names = word_load_static("evt-names");
    }
    if (!cell_is(face, TYPE_OBJECT) || !cell_is(type, TYPE_WORD)) return -1;
    static uint32_t hints[2] = {}, actor_hints[16] = {};  // (an actor's place by its name's symbol)
    int32_t at = field_index(face, &word_actors, &hints[0]);
    if (at < 0) return -1;  // (the path raises)
    const Cell* actors = context_values_at(object_context(face), uint32_t(at));
    if (!cell_is(actors, TYPE_OBJECT)) return 0;
    const Cell* view = view_object();
    if (!view) return -1;
    at = field_index(view, &word_evt_names, &hints[1]);
    if (at < 0) return -1;
    const Cell* names = context_values_at(object_context(view), uint32_t(at));
    // (select's look-up: a hash!'s through its index, else a scan)
    const Cell* name = &g_none_value;
    if (cell_is(names, TYPE_HASH) && names->w3) {
        int32_t p = hash_find_position(names, type, CMP_FIND, series_index(names), false);
        if (p >= 0 && uint32_t(p) + 1 < cell_series(names)->used()) name = cell_series(names)->cells() + p + 1;
    } else if (cell_is(names, TYPE_BLOCK)) {
        name = block_select_after(names, type);
    } else {
        return -1;
    }
    if (!cell_is(name, TYPE_WORD)) return -1;  // (none: in raises; another kind of word: left to in)
    int32_t slot = field_index(actors, name, &actor_hints[word_symbol(name) % 16]);
    if (slot < 0) return 0;
    set_word(word, TYPE_WORD, object_context(actors), word_symbol(name), uint32_t(slot));
    const Cell* value = word_slot(word);
    if (!value || cell_is(value, TYPE_UNSET)) return -1;
    return truthy(value) ? 1 : 0;
}

// Whether the count cells of code from its index are all words, which these routines read and set by name: a
// block of other values is no dispatch's code (a script may call them with anything), and the work is left to
// the toolkit's own.
bool words_ahead(const Cell* code, uint32_t count) {
    Series* s = cell_series(code);
    uint32_t at = series_index(code);
    if (at > s->used() || s->used() - at < count) return false;
    for (uint32_t i = 0; i < count; i++) {
        if (!type_in(FAMILY_ALL_WORD, cell_type(s->cells() + at + i))) return false;
    }
    return true;
}

// call-actor code type: do-actor's work, code being its [result face event]: the face's actor for the type,
// found as find_actor finds it, called through the block guarded-call keeps for it, its value (none when
// there is no actor) put in result. True when done; false, with nothing done, when it is left to do-actor's
// own code: while debugging (which names each actor called), and when find_actor leaves it.
void call_actor(const Cell*) {
    static Cell word_debug;
    if (!cell_is(&word_debug, TYPE_WORD)) word_debug = word_load_static("debug?");
    GcRoot code(*arg(0)), type(*arg(1)), actor;
    Series* words = cell_series(code.get());
    uint32_t at = series_index(code.get());
    set_logic(arg(0), false);
    if (!words_ahead(code.get(), 3)) return;
    Cell result_word = words->cells()[at];
    const Cell* face = word_slot(&words->cells()[at + 1]);
    const Cell* view = view_object();
    static uint32_t hint = 0;
    if (!face || !view || truthy(field(view, &word_debug, &hint))) return;
    int found = find_actor(face, type.get(), actor.get());
    if (found < 0) return;
    GcRoot value;
    set_none(value.get());
    if (found > 0) {
        GcRoot call, args(*code.get());
        args->w1 = at + 1;
        actor_call_block(actor.get(), args.get(), 2, call.get());
        guarded_eval(call.get(), value.get());
    }
    Cell* slot = word_slot(&result_word);
    if (!slot) fire(ERR_SCRIPT_INVALID_ARG, code.get());
    *slot = *value.get();
    set_logic(arg(0), true);
}

// The event offered to the global handlers that look at its type, as the toolkit's typed-handlers/offer would
// offer it, the back-end walking the handlers block with the types it was told each looks at (event-takers).
// Code is the dispatch's [handler face event]: its first word is set to each handler in turn and the block run
// under the guard; its last names the event, which a handler that answers an event replaces. 0 when all were
// offered (answer: the event), 1 with the first answer that is none of none, false and an event; -1, with
// nothing done, when the back-end cannot vouch for the handlers (the toolkit then offers it itself).
int offer_walk(const Cell* view, const Cell* block, Cell* answer) {
    static Cell rest;
    if (!cell_is(&rest, TYPE_WORD)) rest = word_load_static("offer-rest");
    GcRoot code(*block);
    Series* words = cell_series(code.get());
    uint32_t at = series_index(code.get());
    if (!g_takers.known || !g_takers.looks_known || !words_ahead(code.get(), 3)) return -1;
    static uint32_t hints[2] = {};
    const Cell* handlers = field(view, &g_word_handlers, &hints[0]);
    if (!rooted_series(handlers, &g_takers.handlers) || handlers->w1 != g_takers.handlers.w1) return -1;
    if (!rooted_series(field(view, &g_word_handler_types, &hints[1]), &g_takers.types)) return -1;
    Cell handler_word = words->cells()[at];
    Cell face_word = words->cells()[at + 1];
    Cell event_word = words->cells()[at + 2];
    Cell* event = word_slot(&event_word);
    Cell* handler = word_slot(&handler_word);
    if (!event || !handler || !cell_is(event, TYPE_EVENT)) return -1;
    uint32_t type = event->w1;
    if (type < 1 || type > EVT_COUNT) return -1;
    // The handlers that look at the type, as they are now: a handler may change the block while it runs.
    Series* list = cell_series(handlers);
    uint32_t from = series_index(handlers);
    uint32_t pairs = from < list->used() ? (list->used() - from) / 2 : 0;
    if (pairs != g_takers.looks.size()) return -1;
    Cell* picked = g_args.top;
    uint32_t count = 0;
    for (uint32_t i = 0; i < pairs; i++) {
        if (g_takers.looks[i] & uint64_t(1) << type) {
            stack_push(list->cells() + from + 2 * i + 1);
            count++;
        }
    }
    for (uint32_t i = 0; i < count; i++) {
        // (each slot is found again: a handler may have called the dispatch again)
        handler = word_slot(&handler_word);
        if (!handler) fire(ERR_SCRIPT_INVALID_ARG, code.get());
        *handler = picked[i];
        GcRoot result;
        guarded_eval(code.get(), result.get());
        event = word_slot(&event_word);
        if (!event) fire(ERR_SCRIPT_INVALID_ARG, code.get());
        if (cell_is(result.get(), TYPE_EVENT)) {
            *event = *result.get();
        } else if (truthy(result.get())) {
            *answer = *result.get();
            return 1;
        }
        if (!cell_is(event, TYPE_EVENT) || event->w1 != type) {
            // A handler gave the event another type: the handlers after it are offered it as offer-event
            // offers it, each asked whether it looks at the new type.
            const Cell* fn = word_value_cell(&rest);
            GcRoot call(*fn);
            Cell* face = word_slot(&face_word);
            if (!face) fire(ERR_SCRIPT_INVALID_ARG, code.get());
            Cell args[3] = {picked[i], *face, *event};
            Cell* base = g_args.base;
            Cell* top = g_args.top;
            interp_call(call.get(), args, 3, &rest, 0);
            if (unwind_pending()) return 1;
            GcRoot got(*stack_top());
            g_args.base = base;
            g_args.top = top;
            *answer = *got.get();
            // (offer-event gives the event when all were offered, else the answer that ends the dispatch)
            if (cell_is(answer, TYPE_EVENT)) {
                *word_slot(&event_word) = *answer;
                return 0;
            }
            return 1;
        }
    }
    *answer = *event;
    return 0;
}

// offer-handlers code: offer_walk as a routine, code being the dispatch's [handler face event]: the event when
// all were offered, else the answer that ends the dispatch; none when the toolkit is to offer it itself.
void offer_handlers(const Cell*) {
    GcRoot code(*arg(0)), answer;
    const Cell* view = view_object();
    set_none(arg(0));
    if (!view) return;
    int offered = offer_walk(view, code.get(), answer.get());
    if (offered >= 0) *arg(0) = *answer.get();
}

// dispatched code actor done: the first call of awake for an event, whose code is its words
// [with handler face event type result], run by the back-end as awake's own code runs it, down to the actor
// (actor: its [do-actor face event type]): the face read from the event, the handlers offered the event
// (offer_walk), type set to the event's type and result to the actor's value. True then, for awake's code to
// go on from there. When the dispatch ends there, it evaluates done (awake's [return :result]): at a handler's
// answer, or after the actor when awake's code would neither pass the event to a face above nor close a
// window. False, with nothing done, when awake's own code is to do it all: a call with /with, tracing or the
// capture phase on, an event without a face, a close, handlers the back-end cannot vouch for.
void dispatched(const Cell*) {
    static Cell word_debug, word_capturing, word_parent;
    if (!cell_is(&word_debug, TYPE_WORD)) {
        word_debug = word_load_static("debug?");
        word_capturing = word_load_static("capturing?");
        word_parent = word_load_static("parent");
    }
    static uint32_t hints[3] = {};
    GcRoot code(*arg(0)), actor(*arg(1)), done(*arg(2));
    set_logic(arg(0), false);
    Series* words = cell_series(code.get());
    uint32_t at = series_index(code.get());
    if (!words_ahead(code.get(), 6)) return;
    Cell w[6];
    for (uint32_t i = 0; i < 6; i++) w[i] = words->cells()[at + i];
    enum { WITH, HANDLER, FACE, EVENT, TYPE, RESULT };
    const Cell* with = word_slot(&w[WITH]);
    if (!with || truthy(with)) return;
    const Cell* view = view_object();
    if (!view || truthy(field(view, &word_debug, &hints[0])) || truthy(field(view, &word_capturing, &hints[1]))) return;
    Cell* event = word_slot(&w[EVENT]);
    if (!event || !cell_is(event, TYPE_EVENT) || event->w1 == EVT_CLOSE) return;
    GcRoot face;
    event_facet(event, 2, face.get());
    if (!cell_is(face.get(), TYPE_OBJECT) || !word_slot(&w[FACE]) || !word_slot(&w[TYPE]) || !word_slot(&w[RESULT])) return;
    GcRoot offer, answer;
    {
        GcRoot args(*code.get());
        args->w1 = at + FACE;
        actor_call_block(&w[HANDLER], args.get(), 2, offer.get());
    }
    *word_slot(&w[FACE]) = *face.get();
    int offered = offer_walk(view, offer.get(), answer.get());
    if (offered < 0) {
        // (nothing was offered: awake's code does it all, reading the face again)
        return;
    }
    if (unwind_pending()) return;
    if (offered > 0) {
        *word_slot(&w[RESULT]) = *answer.get();
        eval_block(done.get(), true);
        return;
    }
    GcRoot type;
    event_facet(word_slot(&w[EVENT]), 1, type.get());
    *word_slot(&w[TYPE]) = *type.get();
    GcRoot value;
    set_none(value.get());
    // do-actor's work done here when the actor code calls the toolkit's own (as call-actor does it)
    int found = -1;
    Series* call = cell_series(actor.get());
    uint32_t call_at = series_index(actor.get());
    if (cell_is(&g_takers.do_actor, TYPE_NONE) || call_at >= call->used() || !cell_is(call->cells() + call_at, TYPE_WORD)) {
        found = -1;
    } else if (const Cell* fn = word_slot(call->cells() + call_at); fn && compare_values(fn, &g_takers.do_actor, CMP_SAME)) {
        GcRoot word;
        found = find_actor(face.get(), type.get(), word.get());
        if (found > 0) {
            GcRoot block, args(*code.get());
            args->w1 = at + FACE;
            actor_call_block(word.get(), args.get(), 2, block.get());
            guarded_eval(block.get(), value.get());
        }
    }
    if (found < 0) {
        Cell* base = g_args.base;
        Cell* top = g_args.top;
        eval_block(actor.get(), true);
        if (unwind_pending()) return;
        *value.get() = *g_args.base;
        g_args.base = base;
        g_args.top = top;
    }
    *word_slot(&w[RESULT]) = *value.get();
    set_logic(arg(0), true);
    // Whether awake's code would go on: a face above is offered the event unless the actor answered done or
    // continue (words the back-end compares: another kind of word is left to the code), a close closes.
    if (cell_is(type.get(), TYPE_WORD) && event_type_of_word(type.get()) == EVT_CLOSE) return;
    const Cell* now = word_slot(&w[FACE]);
    int32_t p = now && cell_is(now, TYPE_OBJECT) ? field_index(now, &word_parent, &hints[2]) : -1;
    if (p < 0) return;  // (the path raises)
    if (cell_is(context_values_at(object_context(now), uint32_t(p)), TYPE_OBJECT)) {
        static uint32_t sym_done = 0, sym_continue = 0;
        if (!sym_done) {
            sym_done = symbol_resolve(symbol_make("done"));
            sym_continue = symbol_resolve(symbol_make("continue"));
        }
        if (!cell_is(value.get(), TYPE_WORD)) return;
        uint32_t sym = symbol_resolve(word_symbol(value.get()));
        if (sym != sym_done && sym != sym_continue) return;
    }
    eval_block(done.get(), true);
}

const RoutineRow kRoutines[] = {
    {"send-event-os", send_event_os, 2},
    {"event-takers", event_takers, 1},
    {"guarded-do", guarded_do, 1},
    {"guarded-call", guarded_call, 2},
    {"call-actor", call_actor, 2},
    {"offer-handlers", offer_handlers, 1},
    {"dispatched", dispatched, 3},
    {"interrupt-after-event", interrupt_after_event, 0},
};

}  // namespace

const RoutineTable g_message_routines = kRoutines;

}  // namespace zol::gui
