// The event loop, its nesting, and the face timers.
#include "gui/backend/loop.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/backend/event.h"
#include "gui/backend/messages.h"
#include "platform/platform.h"
#include "interpreter/interrupt.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/output.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"

namespace zol::gui {

using namespace window;

LoopState g_loop;

namespace {

bool g_processing = false;  // process_pending_events is running
// exit-event-loop was called and the innermost blocking loop has not ended for it yet. Unlike a posted quit,
// which comes only once every message before it is handled, it ends the loop as soon as the handler that
// asked returns: the messages after it wait for whoever reads next (a console line's Return leaves the keys
// typed after it to the next line).
bool g_exit_asked = false;
constexpr uintptr_t FACE_TIMER = 1;

// Keeps the loop's state of the level around it as it was, however the level ends.
struct LevelScope {
    int64_t saved_modifiers = g_saved_modifiers;
    const Msg* current = g_loop.current;
    LevelScope() { g_saved_modifiers = -1; }
    ~LevelScope() {
        g_saved_modifiers = saved_modifiers;
        g_loop.current = current;
    }
};

// How many blocking loops are running, one inside the other's handlers.
int g_blocking_loops = 0;

// The windows whose time event is being handled, each with the number of blocking loops running when it began.
std::vector<std::pair<Hwnd, int>> g_ticking;

// The timer procedure: a time event for the window. A handler that keeps its windows alive while it works
// (wait, do-events/no-wait) is not started again by its own timer: each tick would run it once more inside
// itself, one level deeper every period until the stack gives out. Those ticks are dropped. A blocking loop
// the handler runs (do-events, view) still gets them: it lasts until something, often a tick, ends it.
void face_timer(Hwnd hwnd, uint32_t, uintptr_t, uint32_t) noexcept {
    for (const auto& [window, loops] : g_ticking) {
        if (window == hwnd && g_blocking_loops == loops) return;
    }
    g_ticking.emplace_back(hwnd, g_blocking_loops);
    struct Done {
        ~Done() { g_ticking.pop_back(); }
    } done;
    callback_guard([hwnd] { send_event(hwnd, EVT_TIME); });
}

}  // namespace

void report_parked() {
    if (!callback_has_parked()) return;
    GcRoot error;
    Cell word = word_load("do-events");
    // An exit that left a window procedure has nowhere to go: it ends there.
    stop_everything(&word, [] { callback_raise_parked(); }, error.get());
    if (!cell_is(error.get(), TYPE_ERROR)) return;
    error_drop_frame_mark(error.get());  // the frames of its raise are gone
    std::string text = error_form_text(error.get());
    GcRoot line;
    string_make(line.get(), uint32_t(text.size()));
    string_append_utf8(line.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    output_hooks_fire_print(line.get(), true);
}

// How long the collector may work when the event loop finds no event waiting: short enough that an event that
// comes meanwhile is not held up noticeably.
constexpr uint64_t IDLE_NANOSECONDS = 2000000;

bool gui_event_loop(bool no_wait) {
    LevelScope level;
    bool taken = false;
    bool halted = false;
    if (!no_wait) g_loop.depth++;
    struct Blocking {
        bool on;
        explicit Blocking(bool on) : on(on) { g_blocking_loops += on; }
        ~Blocking() { g_blocking_loops -= on; }
    } blocking(!no_wait);
    Msg m;
    for (;;) {
        if (no_wait) {
            if (!peek_message(&m, PM_REMOVE)) break;
            // A quit belongs to a blocking loop: it waits for that one.
            if (m.message == WM_QUIT) {
                post_quit_message(int32_t(m.wparam));
                break;
            }
        } else {
            if (g_exit_asked) {
                g_exit_asked = false;
                break;
            }
            // Ctrl-C for the line that waits here (a handler passed it on, or the watch of a busy line raised
            // it): the loop ends so that the line halts, rather than the next handler being halted instead.
            if (platform::interrupt_pending()) {
                halted = true;
                break;
            }
            // Before the loop waits for the next event, the collection under way (if any) takes some of that
            // idle time, so its steps need not wait for the program's next allocations.
            if (!peek_message(&m, 0)) gc_idle(IDLE_NANOSECONDS);
            int got = get_message(&m);
            if (got < 0 && platform::interrupt_pending()) halted = true;
            if (got <= 0) break;
        }
        taken = true;
        if (input_prefilter(m) > 0) {
            const Msg* previous = g_loop.current;
            g_loop.current = &m;
            translate_message(m);
            dispatch_message(m);
            g_loop.current = previous;
        }
        report_parked();
        if (no_wait) return taken;
        if (g_exit_asked) {
            g_exit_asked = false;
            break;
        }
    }
    if (!no_wait && !halted && g_loop.pending_quits > 0) {
        // One pending quit is this loop's; the next outer one ends too while more are pending.
        g_loop.pending_quits--;
        if (g_loop.pending_quits > 0) post_quit_message(0);
    }
    return taken;
}

bool process_pending_events() {
    if (g_processing) return true;
    g_processing = true;
    struct Clear {
        ~Clear() { g_processing = false; }
    } clear;
    while (gui_event_loop(true)) {
    }
    return true;
}

void view_loop_release(Hwnd, bool release) {
    if (!release) return;
    g_loop.pending_quits++;
    if (g_loop.depth > 0) g_loop.depth--;
}

void face_set_rate(Hwnd hwnd, const Cell* rate) {
    if (cell_is(rate, TYPE_NONE)) {
        kill_timer(hwnd, FACE_TIMER);
        return;
    }
    uint32_t period = 0;
    if (cell_is(rate, TYPE_INTEGER) && cell_int(rate) >= 1) {
        period = uint32_t(1000 / cell_int(rate));
    } else if (cell_is(rate, TYPE_TIME) && cell_float(rate) > 0.0) {
        double ms = cell_float(rate) * 1000.0;
        period = ms >= 2147483647.0 ? 2147483647u : uint32_t(ms);
    } else {
        fire(ERR_SCRIPT_INVALID_FACET_TYPE, rate);
    }
    set_timer(hwnd, FACE_TIMER, period, face_timer);
}

void loop_reset() {
    g_loop.depth = 0;
    g_loop.pending_quits = 0;
    g_loop.current = nullptr;
    g_processing = false;
    g_exit_asked = false;
}

void wait_events(double seconds) {
    // Never further than the clock can compare (24 days); a longer wait is a series of these.
    constexpr uint32_t LONGEST = 0x7FFFFFFF;
    double left = double(platform::sleep_milliseconds(seconds));
    do {
        uint32_t step = uint32_t(std::min(left, double(LONGEST)));
        left -= step;
        uint32_t until = tick_count() + step;
        // The messages are handled until the wait is over, not until none is left: a timer whose handler
        // takes longer than its period is due again each time, and would hold the wait forever.
        for (;;) {
            while (!platform::interrupt_pending() && int32_t(tick_count() - until) < 0 && gui_event_loop(true)) {
            }
            if (platform::interrupt_pending()) return;
            if (!wait_message(until)) break;
        }
    } while (left > 0);
    // What came with the end of the wait is handled too, the timers apart: their ticks were served while the
    // wait lasted, and one that is always due would keep it from ending.
    Msg next;
    while (!platform::interrupt_pending() && peek_message(&next, 0) && next.message != WM_TIMER &&
           gui_event_loop(true)) {
    }
}

int wait_events_for_input(int fd) {
    bool handled = false;
    // A key typed goes first: a timer whose handler takes longer than its period is due again each time,
    // and handling messages until none is left would never let the key be read.
    while (!platform::interrupt_pending() && !input_ready(fd) && gui_event_loop(true)) handled = true;
    if (platform::interrupt_pending() || input_ready(fd)) return 1;
    return handled ? 0 : wait_message_or_input(fd);
}

namespace {

void do_event_loop_routine(const Cell*) {
    bool taken = gui_event_loop(arg_logic(0));
    if (interrupt_poll()) return;  // the line that waited halts
    set_logic(arg(0), taken);
}

void exit_event_loop_routine(const Cell*) {
    g_exit_asked = true;
    set_none(arg(0));
}

const RoutineRow kRoutines[] = {
    {"do-event-loop", do_event_loop_routine, 1},
    {"exit-event-loop", exit_event_loop_routine, 0},
};

}  // namespace

const RoutineTable g_loop_routines = kRoutines;

}  // namespace zol::gui
