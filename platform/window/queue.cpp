// The message queue, timers and the clock. Messages are taken in this order: posted and input messages as
// they came; then WM_QUIT once posted (so that constant repaints or ticks cannot starve it); then WM_PAINT,
// one per window with something to paint; then WM_TIMER, one per (window, id) whose period has passed.
#include <poll.h>
#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/window/internal.h"
#include "platform/window/presenter.h"
#include "platform/interrupt.h"

namespace zol::window {

using namespace detail;

namespace {

bool g_virtual_clock = false;
uint32_t g_virtual_now = 0;
std::thread::id g_gui_thread;
uint64_t g_timer_order = 0;

uint32_t real_now() {
    static const auto start = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::steady_clock::now() - start;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Whether a clock time has come (times wrap after 49 days; they are compared by their difference).
bool reached(uint32_t due, uint32_t at) { return int32_t(at - due) >= 0; }

bool on_gui_thread() { return g_gui_thread == std::thread::id() || g_gui_thread == std::this_thread::get_id(); }

// The timer whose time has come first, or false.
bool due_timer(Hwnd* hwnd, Timer** timer, uint32_t* next_due, bool* any) {
    uint32_t at = now();
    bool found = false;
    for (auto& slot : layer().slots) {
        if (!slot) continue;
        for (Timer& t : slot->timers) {
            if (!*any || int32_t(t.due - *next_due) < 0) *next_due = t.due;
            *any = true;
            bool sooner = found && (int32_t(t.due - (*timer)->due) < 0 ||
                                    (t.due == (*timer)->due && t.order < (*timer)->order));
            if (reached(t.due, at) && (!found || sooner)) {
                *hwnd = slot->self;
                *timer = &t;
                found = true;
            }
        }
    }
    return found;
}

// The display gave the keyboard to a window: a disabled one that owns an enabled window shown (a dialog over
// it) hands it to that window, as a click on a window under its dialog brings the dialog up; the keyboard
// would reach nothing there.
void activate_from_display(Hwnd hwnd) {
    Window* w = find(hwnd);
    if (w && (w->style & WS_DISABLED)) {
        const auto& tops = layer().top_levels;
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            Window* owned = find(*it);
            if (owned && owned->owner == hwnd && !owned->destroying && (owned->style & WS_VISIBLE) &&
                !(owned->style & WS_DISABLED) && !owned->minimized) {
                activate_from_display(*it);
                return;
            }
        }
    }
    set_active_window(hwnd);
}

// The next message in order; with remove it is taken. next_due receives when the next timer or input is
// due when there is none now.
bool take_next(Msg* out, bool remove, uint32_t* next_due, bool* any_due) {
    Layer& L = layer();
    Presenter* shown = display();
    if (shown) shown->pump();
    *any_due = deliver_input(next_due);
    for (;;) {
        std::unique_lock<std::mutex> hold(L.queue_lock);
        if (L.queue.empty()) break;
        Msg m = L.queue.front();
        if (m.activation) {
            // The keys typed before the display moved the keyboard went where they were typed; it moves now.
            L.queue.pop_front();
            hold.unlock();
            if (m.leave) {
                if (get_active_window() == m.hwnd) set_active_window(0);
            } else if (!m.hwnd || find(m.hwnd)) {
                activate_from_display(m.hwnd);
            }
            continue;
        }
        if (m.pointer) {
            // Routed now, with the capture and the windows as the messages taken before it left them; its
            // messages go first. A procedure that routing calls may wait for input itself (a window activated
            // by a press shows a dialog): the input after is routed for it meanwhile.
            L.queue.pop_front();
            hold.unlock();
            static std::vector<Msg> outermost;  // (kept for its room)
            std::vector<Msg> nested;
            std::vector<Msg>* was = L.routed;
            std::vector<Msg>* made = was ? &nested : &outermost;
            made->clear();
            L.routed = made;
            route_pointer(m);
            L.routed = was;
            hold.lock();
            L.queue.insert(L.queue.begin(), made->begin(), made->end());
            continue;
        }
        if (m.to_focus) {
            // Keyboard input: to the focus as it is now; none to take it, and it is dropped.
            m.hwnd = key_target();
            if (!m.hwnd) {
                L.queue.pop_front();
                continue;
            }
            if (!remove) L.queue.front().hwnd = m.hwnd;
        }
        if (remove || (m.hwnd && !find(m.hwnd))) L.queue.pop_front();
        hold.unlock();
        if (m.hwnd && !find(m.hwnd)) continue;  // its window went away meanwhile
        if (m.time == 0 && m.message != WM_QUIT) m.time = now();
        *out = m;
        if (remove) {
            L.message_time = m.time;
            L.message_pos = m.pt;
            sync_key_state(m);
            set_cursor_for(m);
        }
        return true;
    }
    if (L.quit_posted) {
        *out = Msg{0, WM_QUIT, uintptr_t(uint32_t(L.quit_code)), 0, now(), L.cursor, 0};
        if (remove) L.quit_posted = false;
        return true;
    }
    if (Hwnd p = next_to_paint()) {
        *out = Msg{p, WM_PAINT, 0, 0, now(), L.cursor, 0};
        return true;  // taken or not, it comes again until the window is painted
    }
    // Everything is painted: the display shows it, with the caret as it blinks now.
    if (shown) {
        uint32_t blink;
        caret_tick(&blink);
        shown->present();
    }
    Hwnd hwnd = 0;
    Timer* timer = nullptr;
    if (due_timer(&hwnd, &timer, next_due, any_due)) {
        *out = Msg{hwnd, WM_TIMER, timer->id, reinterpret_cast<intptr_t>(timer->proc), now(), L.cursor, 0};
        if (remove) {
            timer->due = now() + timer->period;
            L.message_time = out->time;
            L.message_pos = out->pt;
        }
        return true;
    }
    return false;
}

}  // namespace

namespace detail {

uint32_t now() { return g_virtual_clock ? g_virtual_now : real_now(); }

void wake() {
    Layer& L = layer();
    if (L.wake_fd < 0) return;
    uint64_t one = 1;
    ssize_t written = ::write(L.wake_fd, &one, sizeof one);
    (void)written;
}

bool gui_waiting() { return layer().waiting.load(); }

void serve_while_waiting() {
    // Not again from inside a timer's code that waits itself.
    static bool serving = false;
    if (serving) return;
    serving = true;
    Layer& L = layer();
    // Each timer due at most once: one that takes longer than its period cannot keep the others waiting.
    std::vector<std::pair<Hwnd, uintptr_t>> ran;
    for (;;) {
        uint32_t next_due = 0;
        bool any_due = false;
        Hwnd hwnd = 0;
        Timer* timer = nullptr;
        if (!due_timer(&hwnd, &timer, &next_due, &any_due)) break;
        if (std::find(ran.begin(), ran.end(), std::make_pair(hwnd, timer->id)) != ran.end()) break;
        ran.emplace_back(hwnd, timer->id);
        Msg m{hwnd, WM_TIMER, timer->id, reinterpret_cast<intptr_t>(timer->proc), now(), L.cursor, 0};
        timer->due = now() + timer->period;
        L.message_time = m.time;
        dispatch_message(m);
    }
    // A window that does not take its paint is not asked again and again.
    for (int i = 0; i < 64; i++) {
        Hwnd p = next_to_paint();
        if (!p) break;
        dispatch_message(Msg{p, WM_PAINT, 0, 0, now(), L.cursor, 0});
    }
    uint32_t blink;
    caret_tick(&blink);
    serving = false;
}

void queue_input(const Msg& m) {
    Layer& L = layer();
    std::lock_guard<std::mutex> hold(L.queue_lock);
    L.queue.push_back(m);
}

void activate_in_turn(Hwnd hwnd, bool leave) {
    Layer& L = layer();
    {
        std::lock_guard<std::mutex> hold(L.queue_lock);
        if (std::any_of(L.queue.begin(), L.queue.end(), [](const Msg& m) { return m.to_focus || m.activation || m.pointer; })) {
            Msg m;
            m.hwnd = hwnd;
            m.activation = true;
            m.leave = leave;
            L.queue.push_back(m);
            return;
        }
    }
    if (!leave) {
        activate_from_display(hwnd);
    } else if (get_active_window() == hwnd) {
        set_active_window(0);
    }
}

bool activation_queued() {
    Layer& L = layer();
    std::lock_guard<std::mutex> hold(L.queue_lock);
    return std::any_of(L.queue.begin(), L.queue.end(), [](const Msg& m) { return m.activation; });
}

void queue_input_next(const Msg& m) {
    Layer& L = layer();
    if (L.routed) {
        L.routed->push_back(m);
        return;
    }
    std::lock_guard<std::mutex> hold(L.queue_lock);
    L.queue.push_front(m);
}

void forget_window_messages(Hwnd hwnd) {
    Layer& L = layer();
    std::lock_guard<std::mutex> hold(L.queue_lock);
    L.queue.erase(std::remove_if(L.queue.begin(), L.queue.end(), [hwnd](const Msg& m) { return m.hwnd == hwnd; }),
                  L.queue.end());
}

}  // namespace detail

intptr_t send_message(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept {
    Window* w = find(hwnd);
    return w ? w->proc(hwnd, message, wparam, lparam) : 0;
}

bool post_message(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept {
    Layer& L = layer();
    Msg m{hwnd, message, wparam, lparam, 0, {}, 0};
    if (on_gui_thread()) {
        if (hwnd && !find(hwnd)) return false;
        m.time = now();
        m.pt = L.cursor;
    }
    {
        std::lock_guard<std::mutex> hold(L.queue_lock);
        if (L.wake_fd < 0) L.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        L.queue.push_back(m);
    }
    if (!on_gui_thread()) wake();
    return true;
}

void post_quit_message(int32_t code) noexcept {
    Layer& L = layer();
    L.quit_posted = true;
    L.quit_code = code;
}

namespace {

// The next due time brought forward to the caret's next blink: a blink wakes a wait, to be drawn, but brings no
// message.
void until_blink(uint32_t* next_due, bool* any_due) {
    uint32_t blink = 0;
    if (caret_tick(&blink) && (!*any_due || int32_t(blink - *next_due) < 0)) {
        *next_due = blink;
        *any_due = true;
    }
}

// Makes the descriptor another thread's post wakes a wait with; true when a message is queued already, so
// there is nothing to wait for.
bool posted(Layer& L) {
    std::lock_guard<std::mutex> hold(L.queue_lock);
    if (L.wake_fd < 0) L.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return !L.queue.empty();
}

// Waits up to wait ms (-1: no end) for another thread's post, the display's descriptor or fd (each left out
// when negative), and takes the post's wake-up; answers what poll does, with *key whether fd is readable.
int poll_layer(Layer& L, int display_fd, int fd, int32_t wait, bool* key = nullptr) {
    pollfd p[3] = {{L.wake_fd, POLLIN, 0}, {display_fd, POLLIN, 0}, {fd, POLLIN, 0}};
    L.waiting = true;
    int ready = ::poll(p, fd >= 0 ? 3 : 2, wait);
    L.waiting = false;
    if (ready > 0 && (p[0].revents & POLLIN)) {
        uint64_t count;
        ssize_t got = ::read(L.wake_fd, &count, sizeof count);
        (void)got;
    }
    if (key) *key = ready > 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR));
    return ready;
}

}  // namespace

int get_message(Msg* out) noexcept {
    Layer& L = layer();
    if (g_gui_thread == std::thread::id()) g_gui_thread = std::this_thread::get_id();
    for (;;) {
        uint32_t next_due = 0;
        bool any_due = false;
        if (take_next(out, true, &next_due, &any_due)) return out->message == WM_QUIT ? 0 : 1;
        // Nothing to take: wait for the next timer or input, from the display or another thread's post.
        // A blinking caret wakes the wait to be shown again but brings no message.
        Presenter* shown = display();
        bool live = shown && shown->live();
        if (!any_due && !live) return -1;
        if (g_virtual_clock && any_due) {
            if (int32_t(next_due - g_virtual_now) > 0) g_virtual_now = next_due;
            continue;
        }
        until_blink(&next_due, &any_due);
        int32_t wait = any_due ? int32_t(next_due - now()) : -1;
        if (any_due && wait <= 0) continue;
        if (posted(L)) continue;
        if (live && shown->queued()) continue;
        // Ctrl-C from the terminal ends the wait: the loop that waits here stops for the line that runs it,
        // rather than when the next message happens to come.
        if (platform::interrupt_pending()) return -1;
        int ready = poll_layer(L, shown ? shown->fd() : -1, -1, wait);
        if (ready < 0 && errno == EINTR && platform::interrupt_pending()) return -1;
    }
}

bool peek_message(Msg* out, uint32_t flags) noexcept {
    if (g_gui_thread == std::thread::id()) g_gui_thread = std::this_thread::get_id();
    uint32_t next_due = 0;
    bool any_due = false;
    return take_next(out, flags & PM_REMOVE, &next_due, &any_due);
}

bool wait_message(uint32_t until) noexcept {
    Layer& L = layer();
    if (g_gui_thread == std::thread::id()) g_gui_thread = std::this_thread::get_id();
    if (reached(until, now())) return false;
    Msg m;
    uint32_t next_due = 0;
    bool any_due = false;
    if (take_next(&m, false, &next_due, &any_due) && m.message != WM_QUIT) return true;
    until_blink(&next_due, &any_due);
    if (!any_due || int32_t(until - next_due) < 0) next_due = until;
    int32_t wait = int32_t(next_due - now());
    if (wait > 0) {
        if (posted(L)) return true;
        Presenter* shown = display();
        bool live = shown && shown->live();
        if (live && shown->queued()) return true;
        uint32_t started = real_now();
        int ready = poll_layer(L, live ? shown->fd() : -1, -1, wait);
        // The virtual clock goes as far as the real one went, and to the next due time when nothing came
        // before it: a wait always ends, however often another thread posts meanwhile.
        if (g_virtual_clock) {
            uint32_t spent = std::min(real_now() - started, uint32_t(wait));
            g_virtual_now += ready == 0 ? uint32_t(wait) : spent;
        }
    }
    return !reached(until, now());
}

int wait_message_or_input(int fd) noexcept {
    Layer& L = layer();
    if (g_gui_thread == std::thread::id()) g_gui_thread = std::this_thread::get_id();
    Msg m;
    uint32_t next_due = 0;
    bool any_due = false;
    if (take_next(&m, false, &next_due, &any_due) && m.message != WM_QUIT) return 0;
    Presenter* shown = display();
    bool live = shown && shown->live();
    if (posted(L)) return 0;
    if (!any_due && !live) return -1;
    if (live && shown->queued()) return 0;
    if (g_virtual_clock && any_due) {
        // The key, when there is one, before the clock jumps to the next timer.
        pollfd key{fd, POLLIN, 0};
        if (::poll(&key, 1, 0) > 0) return 1;
        if (int32_t(next_due - g_virtual_now) > 0) g_virtual_now = next_due;
        return 0;
    }
    until_blink(&next_due, &any_due);
    int32_t wait = any_due ? std::max(int32_t(next_due - now()), 0) : -1;
    bool key = false;
    int ready = poll_layer(L, live ? shown->fd() : -1, fd, wait, &key);
    if (ready < 0) return errno == EINTR ? 1 : 0;
    // The key goes first: it is what the caller waits for, and the messages come again at the next wait.
    return key ? 1 : 0;
}

bool input_ready(int fd) noexcept {
    pollfd key{fd, POLLIN, 0};
    return ::poll(&key, 1, 0) > 0;
}

intptr_t dispatch_message(const Msg& msg) noexcept {
    Window* w = find(msg.hwnd);
    if (!w) return 0;
    if (msg.message == WM_TIMER && msg.lparam) {
        auto proc = reinterpret_cast<TimerProc>(msg.lparam);
        proc(msg.hwnd, WM_TIMER, msg.wparam, msg.time);
        return 0;
    }
    return w->proc(msg.hwnd, msg.message, msg.wparam, msg.lparam);
}

uint32_t get_message_time() noexcept { return layer().message_time; }
Point get_message_pos() noexcept { return layer().message_pos; }

// --- timers and the clock

bool set_timer(Hwnd hwnd, uintptr_t id, uint32_t period, TimerProc proc) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    period = std::max<uint32_t>(period, 1);
    for (Timer& t : w->timers) {
        if (t.id == id) {
            t.period = period;
            t.due = now() + period;
            t.proc = proc;
            t.order = ++g_timer_order;
            return true;
        }
    }
    w->timers.push_back(Timer{id, period, now() + period, proc, ++g_timer_order});
    return true;
}

bool kill_timer(Hwnd hwnd, uintptr_t id) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    auto& timers = w->timers;
    auto at = std::find_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; });
    if (at == timers.end()) return false;
    timers.erase(at);
    return true;
}

uint32_t tick_count() noexcept { return now(); }

void use_virtual_clock(bool on) noexcept {
    if (on && !g_virtual_clock) g_virtual_now = real_now();
    g_virtual_clock = on;
}

void advance_clock(uint32_t ms) noexcept {
    if (g_virtual_clock) g_virtual_now += ms;
}

}  // namespace zol::window
