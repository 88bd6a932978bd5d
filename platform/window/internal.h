// The window layer's own state, shared by its units (windows.cpp: the tree and classes; queue.cpp: messages,
// timers and the clock; paint.cpp: surfaces and composition; input.cpp: keyboard and pointer). Nothing
// outside platform/window/ includes this.
#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/graphics/surface.h"
#include "platform/window/parts/scroll_bar.h"
#include "platform/window/window.h"

namespace zol::window::detail {

struct Timer {
    uintptr_t id;
    uint32_t period;
    uint32_t due;
    TimerProc proc;
    uint64_t order;  // when it was set, among all timers: timers due together come in this order
};

// A part of a top-level window as a few rectangles, which may overlap: a rectangle added joins one it meets
// when their union adds few pixels, and past REGION_RECTS the two whose union adds the fewest join, so that
// a row changed at the top and a scroll bar at the side are two small rectangles, not the window they span.
constexpr size_t REGION_RECTS = 8;
struct Region {
    std::vector<Rect> rects;
    void add(Rect r);
    bool empty() const { return rects.empty(); }
    void clear() { rects.clear(); }
};

// Pixels of a top-level window moved within a rectangle by dx, dy (a scroll), which the display is to move
// as well, in its turn among the changes.
struct Move {
    Rect rect;
    int32_t dx = 0, dy = 0;
};
// The rectangle r moved by dx, dy.
inline Rect shifted(const Rect& r, int32_t dx, int32_t dy) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

struct Window {
    Hwnd self = 0;
    uint32_t class_index = 0;
    WndProc proc = nullptr;
    uint32_t style = 0, ex_style = 0;
    Hwnd parent = 0;  // a child's parent
    Hwnd owner = 0;   // a top-level window's owner
    std::vector<Hwnd> children;  // bottom first
    Rect rect;                   // a child's in its parent's client co-ordinates, a top-level's on the screen
    // A top-level window's menu bar: the menu, and the strip it takes above the client area (0 without one),
    // painted into a surface of its own when it changed.
    Hmenu menu = 0;
    int32_t bar_height = 0;
    std::unique_ptr<graphics::Surface> bar_surface;
    bool bar_dirty = false;
    uintptr_t id = 0;
    std::string text;
    void* user = nullptr;
    // Painting: the part of the client area still to paint, and whether it is to be erased first.
    Rect dirty;
    bool erase = false;
    // A window wider or taller than what shows it (a long field) is painted where it shows alone: the part
    // marked that lay out of view waits in hidden, and is marked again once the part in view is no longer seen.
    Rect hidden;
    Rect seen;
    std::unique_ptr<graphics::Surface> surface;  // null until first painted
    uint8_t alpha = 255;
    bool compose = false;  // a top-level window whose composed pixels are all out of date
    // Else the part of a top-level window out of date on the display, in its own co-ordinates (the menu
    // bar's strip at the top), and the moves (a window scrolled) the display is still to make, in order,
    // before it shows the damage. The composed pixels are kept between presents for their room alone:
    // only the rectangles composed afresh are read.
    Region damage;
    std::vector<Move> moves;
    std::unique_ptr<graphics::Surface> composed;
    bool minimized = false, maximized = false;
    Rect restored;  // the rectangle a minimised or maximised window goes back to
    Hwnd focus = 0;  // a top-level window's focused descendant, kept while another one is active
    ScrollInfo scroll[2];
    // Its own bars beside the client area (SB_HORZ, SB_VERT): shown or not, and the pointer on them.
    bool bar_shown[2] = {false, false};
    ScrollBar own_bar[2];
    std::vector<Timer> timers;
    bool destroying = false;
    int8_t dark = -1;  // a top-level window's theme: 1 dark, 0 light, -1 the default
};

struct Layer {
    std::vector<WindowClass> classes;
    std::vector<std::unique_ptr<Window>> slots;  // index 0 unused
    std::vector<uint16_t> generations;           // per slot, the generation of its next window
    std::deque<uint32_t> free_slots;
    std::vector<Hwnd> top_levels;  // bottom first

    // The queue: posted and input messages in order. post_message may come from any thread.
    std::mutex queue_lock;
    std::deque<Msg> queue;
    // While pointer input taken from the queue is routed: where the messages it makes are gathered, to go
    // first in the queue, in their order.
    std::vector<Msg>* routed = nullptr;
    int wake_fd = -1;  // an eventfd that a post from another thread signals
    // Set while the GUI thread waits for input in get_message (read by a thread that watches the display).
    std::atomic<bool> waiting{false};
    bool quit_posted = false;
    int32_t quit_code = 0;

    uint32_t message_time = 0;
    Point message_pos;
    bool dark_default = false;  // the controls' theme of windows that chose none

    // Input.
    uint8_t keys_async[256] = {};  // bit 0x80 down, bit 0x01 toggled
    uint8_t keys_sync[256] = {};
    Point cursor;   // where the pointer is as of the input routed so far
    Point pointed;  // where the pointer input that came last put it (routed or not)
    Hwnd capture = 0, focus = 0, active = 0;
    // The window that holds the display's pointer and keyboard while a menu is open (0: none).
    Hwnd grab = 0;
    // Alt went down and no other key or button since: its release opens the menu bar.
    bool alt_alone = false;
    Hwnd leave_tracked = 0;  // the window that asked for WM_MOUSELEAVE
    // The window the pointer's last move went to: the one that knows where it is (while a capture is held,
    // its holder, wherever the pointer is).
    Hwnd moved_over = 0;
    Hwnd bar_pointed = 0;    // the window whose own scroll bar the pointer was last over
    uint32_t cursor_shape = IDC_ARROW;
    // The last button press, for double clicks.
    Hwnd click_window = 0;
    uint32_t click_message = 0, click_time = 0;
    Point click_point;
    // Timed input actions waiting for the clock.
    struct Pending {
        uint32_t due;
        InputScript::Action action;
    };
    std::deque<Pending> input;
};

Layer& layer();
// The window of a handle, or null when the handle is stale or 0.
Window* find(Hwnd hwnd);
const WindowClass* class_of(const Window* w);
// Where the window's client area is on the screen.
Point client_origin(const Window* w);
Rect client_rect(const Window* w);
// Where a window's own bar (SB_HORZ, SB_VERT) lies, in client co-ordinates (beside the client area); empty
// when it is not shown.
Rect own_bar_area(const Window* w, uint32_t bar);
// A window's own bar with its range, page and position, as it is painted and pressed.
ScrollBar& own_bar(Window* w, uint32_t bar);
// The own bar whose press a window's capture holds (SB_HORZ, SB_VERT), or -1.
int32_t pressed_own_bar(const Window* w);

// queue.cpp
uint32_t now();
// Puts an input message in the queue (pointer or key input; the GUI thread only).
void queue_input(const Msg& m);
// Puts an input message before every other: what the input just taken brings about.
void queue_input_next(const Msg& m);
// Removes the messages posted to a window that is going away.
void forget_window_messages(Hwnd hwnd);
// The display gave the keyboard to a window (0: to none of ours), or took it from one (leave): at once, or
// after the keys still queued, which were typed before it (the GUI thread only).
void activate_in_turn(Hwnd hwnd, bool leave);
// Whether such a change waits in the queue.
bool activation_queued();
void wake();
// Whether the GUI thread is waiting for input now (from any thread).
bool gui_waiting();
// While the GUI thread waits for something other than its messages (a clipboard read): the timers that are
// due run and the windows are painted, as the loop would; input stays queued.
void serve_while_waiting();

// paint.cpp
// The rectangle both cover (empty when they do not meet), and the smallest one holding both.
Rect intersect(const Rect& a, const Rect& b);
Rect unite(const Rect& a, const Rect& b);
void surface_free(Window* w);
// A part of a top-level window (in its own co-ordinates) is to be shown again.
void damage_top(Window* top, const Rect& r);
// A window's own bar (SB_HORZ, SB_VERT) is to be shown again, with the corner beside it; nothing when it is
// not shown. With a part (in the bar's own co-ordinates, its area's corner at 0, 0), that part alone.
void damage_own_bar(Window* w, uint32_t bar, const Rect* part = nullptr);
// Part of a window's client area changed: its top-level window shows that part again (clipped by the
// ancestors' client areas).
void damage_client(Window* w, Rect r);
// The first window that has something to paint, parents before children, top-level windows from the top.
Hwnd next_to_paint();
// The caret's rectangle is to be shown again, where it is now (its window moved, or one below it).
void caret_damage();
// Where the caret is (shown or not) in a top-level window's co-ordinates, when its window is in that one.
bool caret_area(const Window* top, Rect* out);
// A window's client size changed: its pixels keep what fits.
void surface_resize(Window* w);

// input.cpp
// Where keyboard input goes now: the focus window, else the active one (0: none).
Hwnd key_target();
// Keeps the synchronous key state in step with a message being taken.
void sync_key_state(const Msg& m);
// The input actions whose time has come become messages; answers the time of the next one (or false).
bool deliver_input(uint32_t* next_due);
void input_window_gone(Hwnd hwnd);
// Sends WM_SETCURSOR for a mouse message being taken.
void set_cursor_for(const Msg& m);
// Pointer input taken from the queue (Msg::pointer set) made into the messages of the windows it goes to,
// gathered in Layer::routed, which the taker puts first.
void route_pointer(const Msg& raw);

}  // namespace zol::window::detail
