// The window layer: windows, window classes and procedures, the message queue, timers, painting and input,
// shaped as the GUI code above expects a window system to be (its numbers are in constants.def). Windows
// live in this layer's own tree; a presenter shows them (the headless one shows nothing and takes its input
// from InputScript). Everything runs on the GUI thread but post_message, which any thread may call.
//
// Every call is noexcept: a window procedure is called from inside this layer and must not throw.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/geometry.h"

namespace zol::graphics {
class Canvas;
}

namespace zol::window {

// Points, rectangles and pixels are the graphics floor's, which paints the windows.
using graphics::Pixels;
using graphics::Point;
using graphics::Rect;

#define ZOL_MESSAGE(name, value) constexpr uint32_t name = value;
#define ZOL_CONST(name, value) constexpr uint32_t name = uint32_t(value);
#include "platform/window/constants.def"
#undef ZOL_MESSAGE
#undef ZOL_CONST

// What a list box or a combo box answers for an item that is not there, or a request it cannot do.
constexpr intptr_t LB_ERR = -1, CB_ERR = -1;

// The name of a message id ("WM_PAINT"), or null for one this layer does not name.
const char* message_name(uint32_t message) noexcept;

// A window: a 20-bit index and an 11-bit generation (bit 31 stays 0); 0 is no window. A handle whose
// window was destroyed is refused by every call.
using Hwnd = uint32_t;

// Packing of points and sizes into a message's lParam: x (or width) in the low 16 bits, y in the high 16,
// both signed.
inline intptr_t make_lparam(int32_t low, int32_t high) {
    return intptr_t(int32_t((uint32_t(high) << 16) | (uint32_t(low) & 0xFFFF)));
}
inline int32_t low_word_signed(intptr_t v) { return int16_t(uint16_t(uintptr_t(v) & 0xFFFF)); }
inline int32_t high_word_signed(intptr_t v) { return int16_t(uint16_t((uintptr_t(v) >> 16) & 0xFFFF)); }

using WndProc = intptr_t (*)(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept;
using TimerProc = void (*)(Hwnd hwnd, uint32_t message, uintptr_t id, uint32_t time) noexcept;

// A queued message. character is what the key press of a WM_KEYDOWN or WM_SYSKEYDOWN types (translate
// posts it as WM_CHAR): NO_CHARACTER for a key that types nothing, 0 when unknown (a message posted by
// code), where translate works it out from the key and the keyboard state.
constexpr uint32_t NO_CHARACTER = 0xFFFFFFFF;
struct Msg {
    Hwnd hwnd = 0;
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    uint32_t time = 0;
    Point pt;  // the cursor on the screen when the message was made
    uint32_t character = 0;
    // Keyboard input goes to the window that has the focus when it is taken, not when it came: a key typed
    // right after a click reaches the control the click focused.
    bool to_focus = false;
    // Not a message: the display gave the keyboard to hwnd (none: to no window of ours; with leave, hwnd lost
    // it), taken in its turn after the input that came before it: keys typed before it stay with their window.
    bool activation = false;
    bool leave = false;
    // Pointer input as the display gave it, not yet a message (its kind; 0: a message): it is routed when it
    // is taken, to the window that holds the capture then, else to the one under its point, so that a click
    // right after the one that ended a capture goes where it points.
    uint8_t pointer = 0;
};

// --- window classes

struct WindowClass {
    std::string name;
    uint32_t style = 0;        // CS_*
    WndProc proc = nullptr;
    uint32_t background = 0;   // ARGB the default erase paints; 0: none
    uint32_t cursor = IDC_ARROW;
    // The class draws scroll bars of its own inside its client area where WS_HSCROLL and WS_VSCROLL ask
    // (an edit, a list): the window gets none beside it.
    bool own_bars = false;
};
// Class names compare without regard to case. Registering a name that exists fails.
bool register_class(const WindowClass& c) noexcept;
bool class_info(std::string_view name, WindowClass* out) noexcept;
// Fails while a window of the class exists.
bool unregister_class(std::string_view name) noexcept;
// The class name of a window, "" for none.
std::string class_name(Hwnd hwnd) noexcept;

// --- windows

// What WM_NCCREATE and WM_CREATE receive in lParam.
struct CreateStruct {
    void* create_params;
    uintptr_t menu;  // the child id, or for a top-level window its menu (non-zero: a menu bar)
    Hwnd parent;
    int32_t cy, cx, y, x;
    uint32_t style;
    std::string_view name;  // the window's text, whole: it may hold NULs
    const char* class_name;
    uint32_t ex_style;
};
// What WM_GETMINMAXINFO receives in lParam.
struct MinMaxInfo {
    Point reserved, max_size, max_position, min_track_size, max_track_size;
};
// What WM_WINDOWPOSCHANGED receives in lParam.
struct WindowPos {
    Hwnd hwnd;
    Hwnd insert_after;
    int32_t x, y, cx, cy;
    uint32_t flags;
};

// What WM_NOTIFY receives in lParam: the control that notifies, its id and what it says.
struct Nmhdr {
    Hwnd from;
    uintptr_t id;
    int32_t code;
};

// A day as the month calendar takes and gives it (MCM_GETCURSEL, MCM_SETCURSEL...): the day of the week
// (0 Sunday to 6 Saturday) is filled in on the way out and not read on the way in.
struct SystemTime {
    uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
};
// What the month calendar's MCN_SELCHANGE carries in lParam: the day chosen, as first and last of its range.
struct NmSelChange {
    Nmhdr header;
    SystemTime start, end;
};

// A child window (WS_CHILD) sits in its parent's client area, in its co-ordinates; any other window is
// top-level, on the screen, and parent names its owner. Sends WM_GETMINMAXINFO (top-level), WM_NCCREATE,
// WM_CREATE, WM_SIZE and WM_MOVE, and shows the window when the style has WS_VISIBLE. Answers 0 when
// the class is unknown, the parent is not a window or a procedure refused the creation.
Hwnd create_window(uint32_t ex_style, std::string_view class_name, std::string_view text, uint32_t style, int32_t x,
                   int32_t y, int32_t width, int32_t height, Hwnd parent, uintptr_t menu, void* params) noexcept;
// Sends WM_DESTROY down the tree and WM_NCDESTROY back up, then the handles are dead.
bool destroy_window(Hwnd hwnd) noexcept;
bool is_window(Hwnd hwnd) noexcept;

Hwnd get_parent(Hwnd hwnd) noexcept;  // a child's parent, a top-level window's owner
// Moves a child window, with its children, into another window's client area, at the same co-ordinates
// and on top of its new siblings; false when either is not a window, the window is top-level, or the new
// parent lies inside it.
bool set_parent(Hwnd hwnd, Hwnd parent) noexcept;
Hwnd get_ancestor(Hwnd hwnd, uint32_t flags) noexcept;
// Children in z-order, bottom first.
std::vector<Hwnd> children(Hwnd hwnd) noexcept;
// Top-level windows in z-order, bottom first.
std::vector<Hwnd> top_level_windows() noexcept;

uint32_t get_style(Hwnd hwnd) noexcept;
void set_style(Hwnd hwnd, uint32_t style) noexcept;
uint32_t get_ex_style(Hwnd hwnd) noexcept;
void set_ex_style(Hwnd hwnd, uint32_t ex_style) noexcept;
uintptr_t get_id(Hwnd hwnd) noexcept;
// The one pointer a window keeps for the code that made it.
void* get_user_pointer(Hwnd hwnd) noexcept;
void set_user_pointer(Hwnd hwnd, void* pointer) noexcept;
WndProc get_window_proc(Hwnd hwnd) noexcept;
WndProc set_window_proc(Hwnd hwnd, WndProc proc) noexcept;  // returns the previous one
// The window's text through its procedure (WM_GETTEXT, WM_SETTEXT), so that a control that keeps its own
// (an edit) answers with it; the default procedure keeps the text given at creation.
std::string get_window_text(Hwnd hwnd) noexcept;
void set_window_text(Hwnd hwnd, std::string_view text) noexcept;

// Geometry. The window rectangle is in screen co-ordinates; the client rectangle starts at 0,0. The two
// coincide but for a top-level window's menu bar, which sits above the client area.
bool get_window_rect(Hwnd hwnd, Rect* out) noexcept;
bool get_client_rect(Hwnd hwnd, Rect* out) noexcept;
bool client_to_screen(Hwnd hwnd, Point* p) noexcept;
bool screen_to_client(Hwnd hwnd, Point* p) noexcept;
// Maps points from one window's client co-ordinates to another's (0: the screen).
void map_window_points(Hwnd from, Hwnd to, Point* points, size_t count) noexcept;
// The outer rectangle a window of these styles needs around a client rectangle: the menu bar alone.
void adjust_window_rect(Rect* rect, uint32_t style, bool menu, uint32_t ex_style) noexcept;
// What the display draws around a top-level window, outside its window rectangle: each side's width of a
// window manager's frame and title bar (left, top, right, bottom). The window's own once the display said it,
// else the last one said of any window (a window manager frames windows alike); 0 without a window manager,
// and on the headless presenter.
Rect window_decoration(Hwnd hwnd) noexcept;
bool set_window_pos(Hwnd hwnd, Hwnd insert_after, int32_t x, int32_t y, int32_t width, int32_t height,
                    uint32_t flags) noexcept;
bool move_window(Hwnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height) noexcept;
bool bring_window_to_top(Hwnd hwnd) noexcept;
// Returns whether the window was visible before.
bool show_window(Hwnd hwnd, uint32_t command) noexcept;
bool is_visible(Hwnd hwnd) noexcept;  // itself and every ancestor
bool is_enabled(Hwnd hwnd) noexcept;
// Whether a window could have the keys: it and its parents below its top-level window are shown and enabled.
// The focus a window remembers (a top-level window's for its next activation, a window face's selected face)
// may have been hidden or disabled since.
bool takes_keys(Hwnd hwnd) noexcept;
bool enable_window(Hwnd hwnd, bool enable) noexcept;
bool is_iconic(Hwnd hwnd) noexcept;
bool is_zoomed(Hwnd hwnd) noexcept;
// A layered window (WS_EX_LAYERED) is composed over what lies below it with its pixels' alpha times this
// constant alpha.
bool set_layered_alpha(Hwnd hwnd, uint8_t alpha) noexcept;

// The topmost visible window under a screen point that does not answer WM_NCHITTEST with HTTRANSPARENT,
// down to the deepest child; 0 when there is none.
Hwnd window_from_point(Point screen) noexcept;
// The visible, enabled child under a client point (one level), or the window itself; 0 when the point is
// outside it.
Hwnd child_window_from_point(Hwnd parent, Point client) noexcept;

// The scroll bars of a window (SB_HORZ, SB_VERT) keep a range, a page and a position.
struct ScrollInfo {
    uint32_t mask = 0;  // SIF_*
    int32_t min = 0, max = 0;
    uint32_t page = 0;
    int32_t pos = 0, track_pos = 0;
};
// SB_CTL asks a scroll bar control itself (SBM_GETSCROLLINFO, SBM_SETSCROLLINFO).
bool get_scroll_info(Hwnd hwnd, uint32_t bar, ScrollInfo* info) noexcept;
int32_t set_scroll_info(Hwnd hwnd, uint32_t bar, const ScrollInfo& info, bool redraw) noexcept;
// A window's own bars lie beside its client area, the vertical one at its right, the horizontal one below,
// shown from the start where its style has WS_VSCROLL or WS_HSCROLL (unless its class draws its own). A
// press on one asks the window to scroll (WM_VSCROLL, WM_HSCROLL with no control, as a scroll bar control
// asks its parent); the window moves it with set_scroll_info. Showing or hiding one (SB_HORZ, SB_VERT,
// SB_BOTH) resizes the client area, with WM_SIZE.
bool show_scroll_bar(Hwnd hwnd, uint32_t bar, bool show) noexcept;
// Whether a window's own bar is shown.
bool scroll_bar_shown(Hwnd hwnd, uint32_t bar) noexcept;

// The images a button shows (BCM_SETIMAGELIST): one for every state, or one per state in the order normal,
// hot, pressed, disabled, focused; each centred at its own size.
struct ButtonImages {
    std::vector<Pixels> images;
};

// --- messages

intptr_t send_message(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept;
// The one call any thread may make. False for a window that does not exist.
bool post_message(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept;
// WM_QUIT comes once every posted and input message is taken, before paints and timers. Posting it again
// before it is taken changes nothing.
void post_quit_message(int32_t code) noexcept;
// Takes the next message, waiting when there is none: answers 1, 0 for WM_QUIT, -1 when nothing can ever
// arrive (no message, paint, timer or input is coming) or when Ctrl-C (interrupt_pending) ends the wait.
int get_message(Msg* out) noexcept;
// The next message without waiting, in the order get_message takes them; with PM_REMOVE it is taken.
bool peek_message(Msg* out, uint32_t flags) noexcept;
// Waits, at most until the layer's clock reaches `until`, for a message to take (a posted WM_QUIT does not
// count: it belongs to a blocking loop). Answers false once `until` has come, also when a message came with
// it. Ctrl-C ends the wait early (the caller asks interrupt_pending). The virtual clock moves with the wait.
bool wait_message(uint32_t until) noexcept;
// Waits, with no end of time, for a message to take (a posted WM_QUIT does not count) or for the file
// descriptor `fd` to have something to read, whichever comes first: the console's line editor waits so for
// a key while the windows of the lines before stay alive. Answers 0 for a message, 1 when fd is readable or
// a signal ended the wait (Ctrl-C, a resize: the caller looks), -1 at once when nothing can arrive from the
// layer (no display, no timer, nothing posted), so that the caller may simply read.
int wait_message_or_input(int fd) noexcept;
// Whether the descriptor has something to read now (a key typed), without waiting.
bool input_ready(int fd) noexcept;
// For a key press, posts the character it types (WM_CHAR, or WM_SYSCHAR while Alt is held).
bool translate_message(const Msg& msg) noexcept;
// Calls the window's procedure, or for a WM_TIMER with a timer procedure that procedure.
intptr_t dispatch_message(const Msg& msg) noexcept;
intptr_t def_window_proc(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept;
intptr_t call_window_proc(WndProc proc, Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) noexcept;
// The time and cursor point of the message taken last.
uint32_t get_message_time() noexcept;
Point get_message_pos() noexcept;

// --- timers and the clock

// A timer posts one WM_TIMER per (window, id) when its period has passed (several missed periods give
// one); a timer procedure is called by dispatch_message in place of the window's. Setting an id again
// replaces its period. The period is at least 1 ms.
bool set_timer(Hwnd hwnd, uintptr_t id, uint32_t period, TimerProc proc) noexcept;
bool kill_timer(Hwnd hwnd, uintptr_t id) noexcept;
// Milliseconds of the layer's clock: the real one, or a virtual one for tests that stands still until a
// blocking get_message with nothing to take jumps it to the next timer or input, or advance_clock moves it.
uint32_t tick_count() noexcept;
void use_virtual_clock(bool on) noexcept;
void advance_clock(uint32_t ms) noexcept;

// --- painting

struct PaintStruct {
    Rect paint;              // the part of the client area to paint
    bool erase = false;      // WM_ERASEBKGND was not answered: the background is still to be painted
    graphics::Canvas* canvas = nullptr;
};
// Marks a part of the client area (null: all of it) to be painted; erase asks for WM_ERASEBKGND first.
bool invalidate_rect(Hwnd hwnd, const Rect* rect, bool erase) noexcept;
bool validate_rect(Hwnd hwnd, const Rect* rect) noexcept;
bool get_update_rect(Hwnd hwnd, Rect* out) noexcept;
// Paints at once when something is to be painted.
bool update_window(Hwnd hwnd) noexcept;
bool redraw_window(Hwnd hwnd, const Rect* rect, uint32_t flags) noexcept;
// Moves the pixels of a part of the client area (null: all of it) by dx, dy within that part, as a scroll
// does: what the move uncovers, and what was still to be painted where it moved to, is marked to be
// painted; the children stay where they are. The display moves the pixels it shows likewise rather than
// being sent them again.
bool scroll_window(Hwnd hwnd, int32_t dx, int32_t dy, const Rect* part) noexcept;
// Opens the window's surface for painting the part to be painted (and marks it painted); WM_ERASEBKGND
// gets the canvas as its wParam. The canvas lives until end_paint.
graphics::Canvas* begin_paint(Hwnd hwnd, PaintStruct* ps) noexcept;
void end_paint(Hwnd hwnd, PaintStruct* ps) noexcept;

// The window and its visible children composed, children over parents in z-order and layered ones with
// their alpha, over a transparent background. False when the window does not exist or painting is not
// available.
bool snapshot(Hwnd hwnd, Pixels* out) noexcept;
// A top-level window composed whole, as the presenter shows it (its menu bar included).
bool back_buffer(Hwnd top, Pixels* out) noexcept;
// What the screen shows in an area: the visible top-level windows composed whole in their z-order (menus
// included) over black.
bool screen_snapshot(const Rect& area, Pixels* out) noexcept;

// --- menus (menu.cpp): a menu bar in a top-level window's strip above its client area, and popup
// menus (context menus, the bar's drop-downs, submenus) shown in windows of their own that the menu loop
// makes and destroys. While a menu is open its loop takes the input (the display's pointer and keyboard
// grabbed): the pointer highlights and picks; Left and Right go along the bar and in and out of submenus,
// Up and Down along a menu, Enter picks, Escape closes the innermost menu, a mnemonic letter picks its
// item. Alt alone or F10 opens the bar from the keyboard, Alt with a letter the bar's item of that
// mnemonic; an item's accelerator (after a tab in its text) picks it from the keyboard while its window has
// the keys. The owner window hears WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT for each
// item highlighted (its id, or its position for an item that opens a submenu, with MF_* flags in the high
// word; 0xFFFF0000 when the menu closes), WM_ENTERIDLE when the loop waits, WM_EXITMENULOOP, and then a
// posted WM_COMMAND with the id of the item picked, if any. An accelerator sends WM_MENUSELECT and posts
// WM_COMMAND the same way, without the loop.

// A menu: a 20-bit index and an 11-bit generation, as windows' handles are; 0 is no menu. A handle whose
// menu was destroyed is refused by every call.
using Hmenu = uint32_t;

// An item as insert_menu_item takes it and get_menu_item_info gives it; mask (MIIM_*) says which fields count.
struct MenuItemInfo {
    uint32_t mask = 0;
    uint32_t type = MFT_STRING;  // MIIM_FTYPE: MFT_STRING or MFT_SEPARATOR
    uint32_t state = 0;          // MIIM_STATE: MFS_CHECKED, MFS_DISABLED
    uintptr_t id = 0;            // MIIM_ID
    Hmenu submenu = 0;           // MIIM_SUBMENU: the popup menu the item opens
    uintptr_t data = 0;          // MIIM_DATA: the caller's own
    // MIIM_STRING, UTF-8: `&` marks the mnemonic (`&File`, `&&` for a `&`); after a tab, the accelerator
    // shown at the right ("&Open\tCtrl+O"; Ctrl, Shift and Alt with a character, F1-F12 or a key's name).
    std::string text;
};

// An empty menu bar, an empty popup menu; 0 when no more can be made.
Hmenu create_menu() noexcept;
Hmenu create_popup_menu() noexcept;
// Destroys a menu and its submenus; the window whose bar it was loses its bar.
bool destroy_menu(Hmenu menu) noexcept;
bool is_menu(Hmenu menu) noexcept;
// Inserts an item before an item (by_position: before that position; a position past the end appends).
// Refused for a submenu that is a bar or would make a menu its own submenu.
bool insert_menu_item(Hmenu menu, uint32_t item, bool by_position, const MenuItemInfo& info) noexcept;
// Appends an item: flags MF_STRING (with MF_CHECKED, MF_GRAYED or MF_DISABLED), MF_SEPARATOR, or MF_POPUP
// with the submenu in id_or_submenu.
bool append_menu(Hmenu menu, uint32_t flags, uintptr_t id_or_submenu, std::string_view text) noexcept;
// An item by its id (the first found, submenus searched too) or by its position.
bool get_menu_item_info(Hmenu menu, uint32_t item, bool by_position, MenuItemInfo* info) noexcept;
// The number of items, -1 for no menu.
int32_t get_menu_item_count(Hmenu menu) noexcept;
// The submenu an item at a position opens, 0 for none.
Hmenu get_sub_menu(Hmenu menu, int32_t position) noexcept;
// Checks or unchecks (MF_CHECKED, MF_UNCHECKED), enables or greys (MF_ENABLED, MF_GRAYED, MF_DISABLED) an
// item given by id or, with MF_BYPOSITION, position; answers its former state bits, -1 for no such item.
int32_t check_menu_item(Hmenu menu, uint32_t item, uint32_t flags) noexcept;
int32_t enable_menu_item(Hmenu menu, uint32_t item, uint32_t flags) noexcept;
// A top-level window's bar (0 for none). set_menu gives it one (or, with 0, takes it away, undestroyed):
// the client area shrinks or grows below it and the window hears WM_SIZE and WM_MOVE.
Hmenu get_menu(Hwnd hwnd) noexcept;
bool set_menu(Hwnd hwnd, Hmenu menu) noexcept;
// Shows the bar as its items now are.
bool draw_menu_bar(Hwnd hwnd) noexcept;
// Shows a popup menu at a screen point (kept on the screen) and runs the menu loop until it closes. The
// pick is posted to the owner as WM_COMMAND, and the answer is true; with TPM_RETURNCMD nothing is posted
// and the answer is the id picked, 0 for none. TPM_NONOTIFY keeps the owner from hearing of the menu.
// Refused (0) while another menu is open, or for a bar.
intptr_t track_popup_menu(Hmenu menu, uint32_t flags, int32_t x, int32_t y, Hwnd owner) noexcept;
// Closes the menu that is open, as Escape on every level would.
bool end_menu() noexcept;
// Where an item is on the screen: an item of a window's bar, or of a popup menu the menu loop shows.
// False for a menu not shown there.
bool get_menu_item_rect(Hwnd hwnd, Hmenu menu, uint32_t position, Rect* out) noexcept;

// --- input

Hwnd get_focus() noexcept;
// Sends WM_KILLFOCUS and WM_SETFOCUS; the window's top-level window becomes the active one and keeps the
// focus while another is active. Returns the window that had the focus.
Hwnd set_focus(Hwnd hwnd) noexcept;
Hwnd get_active_window() noexcept;
Hwnd set_active_window(Hwnd hwnd) noexcept;
bool set_foreground_window(Hwnd hwnd) noexcept;
Hwnd get_capture() noexcept;
Hwnd set_capture(Hwnd hwnd) noexcept;
bool release_capture() noexcept;
// Asks for one WM_MOUSELEAVE when the pointer leaves the window (at once when it is not over it).
bool track_mouse_leave(Hwnd hwnd) noexcept;
// The keys' state as of the message taken last: bit 15 set while down, bit 0 toggled by each press.
int16_t get_key_state(uint32_t vk) noexcept;
// The state as input arrives, before the messages are taken.
int16_t get_async_key_state(uint32_t vk) noexcept;
Point get_cursor_pos() noexcept;
// The cursor shown over the window area being hovered (an IDC_* id, or one the GUI made).
uint32_t set_cursor(uint32_t cursor) noexcept;
uint32_t get_cursor() noexcept;

// Keyboard tables of the US layout: MAPVK_* translations, and the key and shift state (bit 8 shift, 9 ctrl,
// 10 alt) of a character, -1 when no key types it.
uint32_t map_virtual_key(uint32_t code, uint32_t map_type) noexcept;
int16_t vk_key_scan(char16_t ch) noexcept;

// What a presenter reports of the keyboard, as X reports it: the keysym of the key without modifiers, the
// keysym it gives with the modifiers held, and whether it went down (a key held gives repeated downs).
// The modifiers a display says are held as a key comes (KeyEvent::held).
constexpr uint8_t KEY_HELD_SHIFT = 1, KEY_HELD_CONTROL = 2, KEY_HELD_ALT = 4;
struct KeyEvent {
    uint32_t keysym = 0;
    uint32_t shifted_keysym = 0;
    bool press = true;
    // When known: the modifiers held just before this key, as the display keeps them. A press or release of
    // a modifier that went to another window (the focus came or went while it was held) is taken first.
    bool held_known = false;
    uint8_t held = 0;
    // A modifier found held by a later key's state (its press went elsewhere): its down message says it was
    // down already, so an Alt caught this way and then let go is no Alt pressed alone.
    bool held_before = false;
};
// Turns a key event into key messages for the focus window (or the active window): WM_KEYDOWN, or
// WM_SYSKEYDOWN while Alt is held, with the key code of the unshifted keysym, the scan code, the extended
// bit and every other lParam bit; a keysym with no key code types its character as a WM_CHAR alone.
void key_input(const KeyEvent& event) noexcept;
enum class Button : uint8_t { left, right, middle, x1, x2 };
// Pointer input at a screen point, queued: routed when taken to the capture window, else to the window under
// the point.
void pointer_move(Point screen) noexcept;
void pointer_button(Button button, bool press) noexcept;
// Wheel notches (positive away from the user, or to the right); each notch is WHEEL_DELTA.
void pointer_wheel(int32_t notches, bool horizontal = false) noexcept;
// The pointer left the display's windows: a tracked window hears WM_MOUSELEAVE.
void pointer_leave() noexcept;

// A list of timed input actions for tests, played from the moment play_input is called: each waits for
// the clock to reach its time, which advance moves on.
class InputScript {
public:
    // "a", "ctrl+a", "shift+F5", "alt+x", "delete", "ctrl+backspace", "shift" (a modifier alone); false
    // for a name no key has.
    bool key(std::string_view combo);
    // UTF-8 text typed key by key (US layout; what no key types comes as its character alone).
    void text(std::string_view utf8);
    void move(int32_t x, int32_t y) { actions_.push_back({Kind::move, x, y, {}}); }
    void down(Button b = Button::left) { actions_.push_back({Kind::down, int32_t(b), 0, {}}); }
    void up(Button b = Button::left) { actions_.push_back({Kind::up, int32_t(b), 0, {}}); }
    void wheel(int32_t notches) { actions_.push_back({Kind::wheel, notches, 0, {}}); }
    // The pointer to the middle of an item, where it is when the action is played: of a menu level the
    // menu loop shows (0 the bar or the context menu, 1 the menu opened from it..., -1 the innermost),
    // or, with no menu open, of the active window's bar. Nothing when there is no such item.
    void menu_item(int32_t level, int32_t position) { actions_.push_back({Kind::menu_item, level, position, {}}); }
    void advance(uint32_t ms) { actions_.push_back({Kind::advance, int32_t(ms), 0, {}}); }

    enum class Kind : uint8_t { keys, move, down, up, wheel, advance, menu_item };
    struct Action {
        Kind kind;
        int32_t a, b;
        std::vector<KeyEvent> keys;
    };
    const std::vector<Action>& actions() const { return actions_; }

private:
    std::vector<Action> actions_;
};
void play_input(const InputScript& script) noexcept;

// --- the caret: one, shown in its window as an inverted rectangle that blinks every caret_blink_time ms.
// It is made hidden; each hide_caret needs a show_caret to undo it. Moving or showing it shows it at once.

bool create_caret(Hwnd hwnd, int32_t width, int32_t height) noexcept;
bool destroy_caret() noexcept;
bool set_caret_pos(int32_t x, int32_t y) noexcept;  // in its window's client co-ordinates
bool get_caret_pos(Point* out) noexcept;
bool show_caret(Hwnd hwnd) noexcept;  // 0: whichever window has it
bool hide_caret(Hwnd hwnd) noexcept;
uint32_t caret_blink_time() noexcept;

// --- the clipboard: the display's (X selections, served from a thread of its own, so a paste is answered
// while the GUI thread is busy), or one in memory without a display. Data is typed by MIME type
// ("text/plain;charset=utf-8", "text/uri-list", "image/png"...).

struct ClipboardData {
    std::string type;
    std::string bytes;
};
// Which of the display's selections: the clipboard of copy and paste, or the primary one, which holds the
// text last selected and which a middle click pastes.
enum class Selection { clipboard, primary };
// Takes the clipboard with these offers; none takes it empty.
bool clipboard_write(const std::vector<ClipboardData>& offers, Selection which = Selection::clipboard) noexcept;
// Reads the first of the types (in their order) that the clipboard offers: 1 with it in out, 0 when it offers
// none of them, -1 when it cannot be read (an owner silent for 2 s) or Ctrl-C stopped the wait. Text comes as
// UTF-8 whatever the owner gave; meanwhile the windows stay shown, take their sizes and run their timers,
// and input waits for the loop.
int clipboard_read(const std::vector<std::string>& types, ClipboardData* out,
                   Selection which = Selection::clipboard) noexcept;

// --- the display

// "x11" or "headless": chosen the first time the GUI needs a display: X when a connection opens and
// ZOL_HEADLESS is not set.
const char* presenter_name() noexcept;
// What was painted is put on the display now, not when the message loop next runs dry: for code that paints
// while it keeps the loop from running (a long line of the console printing as it goes).
void present_now() noexcept;
// What the presenter has put on the display since it was chosen (the headless one puts nothing).
struct PresentStats {
    uint64_t presents = 0;  // rectangles put on the display
    uint64_t pixels = 0;    // their pixels
    uint64_t buffers = 0;   // images made to hold a window's pixels (again only when its size changes)
    uint64_t moves = 0;     // moves of pixels the display made itself (a window scrolled)
    bool shared = false;    // the last image made is in memory shared with the display
    Rect last;              // the last rectangle put, in its top-level window's co-ordinates
};
PresentStats present_stats() noexcept;

// --- the controls' look: light or dark for a top-level window and everything in it, or with 0 for every
// window that chose neither; a change repaints what it touches.
void set_dark_theme(Hwnd hwnd, bool dark) noexcept;
bool dark_theme(Hwnd hwnd) noexcept;

// --- screens

struct Monitor {
    Rect area;
    uint32_t dpi;
};
// The display's monitors, the primary first; one DPI for all (the Xft.dpi resource, else 96, ZOL_DPI over
// both).
std::vector<Monitor> monitors() noexcept;
// The monitor nearest to a point (its index in monitors()).
uint32_t monitor_from_point(Point screen) noexcept;
uint32_t dpi_for_window(Hwnd hwnd) noexcept;
int32_t get_system_metrics(uint32_t index) noexcept;
uint32_t get_sys_color(uint32_t index) noexcept;  // 0x00RRGGBB, of the light theme
// A system colour as the window's theme has it (light or dark).
uint32_t sys_color(Hwnd hwnd, uint32_t index) noexcept;

// The colours a control paints with, asked of its parent before it paints (WM_CTLCOLORBTN, WM_CTLCOLOREDIT,
// WM_CTLCOLORLISTBOX, WM_CTLCOLORSTATIC, WM_CTLCOLORSCROLLBAR; wParam points at them, lParam is the
// control): the theme's to start with, which the parent may change, answering non-zero. Colours are
// 0xAARRGGBB; a background of 0 lets the parent's own background show.
struct ControlColors {
    uint32_t text = 0;
    uint32_t background = 0;
};

// Ends every window and timer, empties the queue and puts the clock, input and the active window back as
// at the start (classes stay). For tests, between cases.
void reset() noexcept;

}  // namespace zol::window
