// Input: the translator from X keysyms to key messages (one for every presenter), pointer routing with
// capture, leave tracking and double clicks, focus and activation, the keys' state, the keyboard tables and
// the timed input of InputScript.
#include <algorithm>
#include <cstdlib>

#include "platform/window/internal.h"
#include "platform/window/menu.h"
#include "platform/window/presenter.h"

namespace zol::window {

using namespace detail;

namespace {

struct KeyRow {
    uint32_t keysym, shifted, vk, scan;
    bool extended;
};
constexpr KeyRow kKeys[] = {
#define ZOL_KEY(keysym, shifted, vk, scan, extended) {keysym, shifted, vk, scan, extended != 0},
#include "platform/window/keys.def"
#undef ZOL_KEY
};

constexpr uint32_t KEYSYM_BACKSPACE = 0xFF08, KEYSYM_TAB = 0xFF09, KEYSYM_LEFT_TAB = 0xFE20, KEYSYM_RETURN = 0xFF0D,
                   KEYSYM_LINEFEED = 0xFF0A, KEYSYM_KP_ENTER = 0xFF8D, KEYSYM_ESCAPE = 0xFF1B, KEYSYM_DELETE = 0xFFFF, KEYSYM_KP_DELETE = 0xFF9F,
                   KEYSYM_SHIFT_L = 0xFFE1, KEYSYM_SHIFT_R = 0xFFE2, KEYSYM_CONTROL_L = 0xFFE3,
                   KEYSYM_CONTROL_R = 0xFFE4, KEYSYM_ALT_L = 0xFFE9, KEYSYM_ALT_R = 0xFFEA;
constexpr uint32_t KEYSYM_UNICODE = 0x01000000;
constexpr uint32_t DOUBLE_CLICK_MS = 500;

const KeyRow* row_of_keysym(uint32_t keysym) {
    for (const KeyRow& r : kKeys) {
        if (r.keysym == keysym) return &r;
    }
    return nullptr;
}

const KeyRow* row_of_vk(uint32_t vk) {
    for (const KeyRow& r : kKeys) {
        if (r.vk == vk) return &r;
    }
    return nullptr;
}

// The character of a keysym that stands for one, else 0.
uint32_t keysym_character(uint32_t keysym) {
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return keysym;
    if (keysym >= KEYSYM_UNICODE && keysym <= KEYSYM_UNICODE + 0x10FFFF) return keysym - KEYSYM_UNICODE;
    if (keysym >= 0xFFB0 && keysym <= 0xFFB9) return '0' + (keysym - 0xFFB0);
    switch (keysym) {
        case 0xFFAA: return '*';
        case 0xFFAB: return '+';
        case 0xFFAD: return '-';
        case 0xFFAE: return '.';
        case 0xFFAF: return '/';
        default: return 0;
    }
}

// The keysym that stands for a character.
uint32_t character_keysym(uint32_t cp) {
    return (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF) ? cp : KEYSYM_UNICODE + cp;
}

bool down(const uint8_t* keys, uint32_t vk) { return keys[vk & 0xFF] & 0x80; }

}  // namespace

namespace detail {

// Where keyboard input goes: the focus window, else the active one.
Hwnd key_target() {
    Layer& L = layer();
    if (find(L.focus)) return L.focus;
    return find(L.active) ? L.active : 0;
}

}  // namespace detail

namespace {

// What a key press types: the control characters of Backspace (127 with Ctrl), Tab, Return (and Linefeed)
// and Escape; Ctrl with a letter its control code 1-26; nothing for Delete (X gives it 127, which reads as
// Ctrl+Backspace), nor for another key with Ctrl; else the character of the keysym with the modifiers.
uint32_t typed_character(uint32_t keysym, uint32_t shifted, bool ctrl, bool alt) {
    switch (keysym) {
        case KEYSYM_BACKSPACE: return ctrl ? 127 : 8;
        case KEYSYM_TAB:
        case KEYSYM_LEFT_TAB: return 9;
        case KEYSYM_RETURN:
        case KEYSYM_LINEFEED:
        case KEYSYM_KP_ENTER: return 13;
        case KEYSYM_ESCAPE: return 27;
        case KEYSYM_DELETE:
        case KEYSYM_KP_DELETE: return NO_CHARACTER;
        default: break;
    }
    uint32_t c = keysym_character(shifted ? shifted : keysym);
    if (ctrl && !alt) {
        uint32_t letter = c | 0x20;
        return letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : NO_CHARACTER;
    }
    return c ? c : NO_CHARACTER;
}

// The left or right key code of a modifier, from its scan code and extended bit.
uint32_t sided_vk(uint32_t vk, uint32_t scan, bool extended) {
    switch (vk) {
        case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
        default: return 0;
    }
}

// A key going down or up in a state table; the generic modifier follows its two sides.
void apply_key(uint8_t* keys, uint32_t vk, uint32_t scan, bool extended, bool is_down) {
    auto set = [keys, is_down](uint32_t k) {
        if (is_down) {
            if (!(keys[k] & 0x80)) keys[k] ^= 0x01;
            keys[k] |= 0x80;
        } else {
            keys[k] &= uint8_t(~0x80);
        }
    };
    set(vk & 0xFF);
    if (uint32_t side = sided_vk(vk, scan, extended)) {
        set(side);
        uint32_t left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        if ((keys[left] | keys[left + 1]) & 0x80) keys[vk] |= 0x80;
    }
}

uint32_t mouse_key_flags(const uint8_t* keys) {
    uint32_t f = 0;
    if (down(keys, VK_LBUTTON)) f |= MK_LBUTTON;
    if (down(keys, VK_RBUTTON)) f |= MK_RBUTTON;
    if (down(keys, VK_MBUTTON)) f |= MK_MBUTTON;
    if (down(keys, VK_XBUTTON1)) f |= MK_XBUTTON1;
    if (down(keys, VK_XBUTTON2)) f |= MK_XBUTTON2;
    if (down(keys, VK_SHIFT)) f |= MK_SHIFT;
    if (down(keys, VK_CONTROL)) f |= MK_CONTROL;
    return f;
}

// The time of the pointer input being routed (its messages carry when it came, not when it was taken).
uint32_t g_routed_time = 0;
bool g_routing = false;

Msg input_message(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return Msg{hwnd, message, wparam, lparam, g_routing ? g_routed_time : now(), layer().cursor, 0};
}

// A message that routing the pointer's input makes (or what a procedure it calls does meanwhile): it goes
// before the input that came after, which a nested look at the display may queue meanwhile.
void emit(const Msg& m) {
    Layer& L = layer();
    if (L.routed) {
        L.routed->push_back(m);
    } else {
        queue_input(m);
    }
}

// The kinds of pointer input queued unrouted (Msg::pointer).
enum PointerInput : uint8_t { POINTER_MOVE = 1, POINTER_BUTTON, POINTER_WHEEL, POINTER_LEAVE };

// Pointer input as it comes: its point, the mouse-key flags with it (the buttons and keys as they were then),
// and for a button which and whether pressed, for the wheel its notches and direction.
Msg pointer_input(PointerInput kind, Point screen, intptr_t a = 0, uint32_t b = 0) {
    Msg m{0, 0, mouse_key_flags(layer().keys_async), a, now(), screen, b};
    m.pointer = kind;
    return m;
}
void queue_pointer(PointerInput kind, Point screen, intptr_t a = 0, uint32_t b = 0) {
    queue_input(pointer_input(kind, screen, a, b));
}

// One character as WM_CHAR, two for one above U+FFFF (a surrogate pair), at the back of the queue or,
// from translate, at its front (so that it comes right after its key).
void queue_character(Hwnd hwnd, uint32_t message, uint32_t cp, intptr_t lparam, bool front) {
    Msg units[2];
    int n = 0;
    if (cp > 0xFFFF) {
        units[n++] = input_message(hwnd, message, 0xD800 + ((cp - 0x10000) >> 10), lparam);
        units[n++] = input_message(hwnd, message, 0xDC00 + ((cp - 0x10000) & 0x3FF), lparam);
    } else {
        units[n++] = input_message(hwnd, message, cp, lparam);
    }
    // A character typed alone (not from translate, which sends it where its key went) follows the focus.
    for (int i = 0; i < n; i++) units[i].to_focus = !front;
    Layer& L = layer();
    std::lock_guard<std::mutex> hold(L.queue_lock);
    if (front) {
        for (int i = n - 1; i >= 0; i--) L.queue.push_front(units[i]);
    } else {
        for (int i = 0; i < n; i++) L.queue.push_back(units[i]);
    }
}

// The window the pointer's input goes to: none over a disabled window, which hears nothing from it.
Hwnd pointer_target() {
    Layer& L = layer();
    if (find(L.capture)) return L.capture;
    Hwnd over = window_from_point(L.cursor);
    return over && is_enabled(over) ? over : 0;
}

// Where the pointer is on a window beside its client area: over its menu bar or one of its own scroll bars
// (HTMENU, HTVSCROLL, HTHSCROLL), where its moves and left button come as the non-client messages with the
// screen point; HTCLIENT elsewhere. A press on an own bar keeps the pointer's input on that bar until the
// button comes up.
int32_t non_client_hit(Hwnd target) {
    Layer& L = layer();
    Window* w = find(target);
    if (!w) return HTCLIENT;
    if (int32_t b = L.capture == target ? pressed_own_bar(w) : -1; b >= 0) return b == SB_VERT ? HTVSCROLL : HTHSCROLL;
    if (find(L.capture) || (w->bar_height <= 0 && !w->bar_shown[SB_HORZ] && !w->bar_shown[SB_VERT])) return HTCLIENT;
    int32_t hit = int32_t(send_message(target, WM_NCHITTEST, 0, make_lparam(L.cursor.x, L.cursor.y)));
    return hit == int32_t(HTMENU) || hit == int32_t(HTVSCROLL) || hit == int32_t(HTHSCROLL) ? hit : int32_t(HTCLIENT);
}

// Whether a window shows the pointer on one of its own bars: the pointer leaving for its client area
// takes that away.
bool own_bar_hovered(Hwnd target) {
    Window* w = find(target);
    return w && ((w->bar_shown[SB_HORZ] && w->own_bar[SB_HORZ].hover != ScrollBar::none) ||
                 (w->bar_shown[SB_VERT] && w->own_bar[SB_VERT].hover != ScrollBar::none));
}

void send_leave_if_left(Hwnd now_over) {
    Layer& L = layer();
    if (L.leave_tracked && L.leave_tracked != now_over) {
        emit(input_message(L.leave_tracked, WM_MOUSELEAVE, 0, 0));
        L.leave_tracked = 0;
    }
    // A window's own bar left for another window or for none: a move beside its bars takes the hover away
    // (a bar that holds a press follows the pointer still).
    if (L.bar_pointed && L.bar_pointed != now_over) {
        if (find(L.bar_pointed)) {
            emit(input_message(L.bar_pointed, WM_NCMOUSEMOVE, HTCLIENT, make_lparam(L.cursor.x, L.cursor.y)));
        }
        L.bar_pointed = 0;
    }
}

intptr_t client_lparam(Hwnd hwnd) {
    Point p = layer().cursor;
    screen_to_client(hwnd, &p);
    return make_lparam(p.x, p.y);
}

void play_action(const InputScript::Action& a) {
    switch (a.kind) {
        case InputScript::Kind::keys:
            for (const KeyEvent& k : a.keys) key_input(k);
            break;
        case InputScript::Kind::move: pointer_move(Point{a.a, a.b}); break;
        case InputScript::Kind::down: pointer_button(Button(a.a), true); break;
        case InputScript::Kind::up: pointer_button(Button(a.a), false); break;
        case InputScript::Kind::wheel: pointer_wheel(a.a); break;
        case InputScript::Kind::menu_item: {
            Point p;
            if (menu_item_point(a.a, a.b, &p)) pointer_move(p);
            break;
        }
        case InputScript::Kind::advance: break;
    }
}

}  // namespace

namespace detail {

void sync_key_state(const Msg& m) {
    Layer& L = layer();
    uint8_t* keys = L.keys_sync;
    uint32_t scan = uint32_t(m.lparam >> 16) & 0xFF;
    bool extended = m.lparam & KF_EXTENDED;
    // Alt pressed alone, its release to open the menu bar: any other key or a button press in between
    // makes it a modifier.
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
        if (m.wparam != VK_MENU) {
            L.alt_alone = false;
        } else if (!(m.lparam & KF_REPEAT)) {
            L.alt_alone = true;
        }
    } else if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
               m.message == WM_XBUTTONDOWN || m.message == WM_NCLBUTTONDOWN) {
        L.alt_alone = false;
    }
    switch (m.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: apply_key(keys, uint32_t(m.wparam), scan, extended, true); break;
        case WM_KEYUP:
        case WM_SYSKEYUP: apply_key(keys, uint32_t(m.wparam), scan, extended, false); break;
        case WM_LBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_LBUTTONDBLCLK: apply_key(keys, VK_LBUTTON, 0, false, true); break;
        case WM_LBUTTONUP:
        case WM_NCLBUTTONUP: apply_key(keys, VK_LBUTTON, 0, false, false); break;
        case WM_RBUTTONDOWN: apply_key(keys, VK_RBUTTON, 0, false, true); break;
        case WM_RBUTTONUP: apply_key(keys, VK_RBUTTON, 0, false, false); break;
        case WM_MBUTTONDOWN: apply_key(keys, VK_MBUTTON, 0, false, true); break;
        case WM_MBUTTONUP: apply_key(keys, VK_MBUTTON, 0, false, false); break;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            apply_key(keys, (m.wparam >> 16) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, 0, false,
                      m.message == WM_XBUTTONDOWN);
            break;
        default: break;
    }
}

bool deliver_input(uint32_t* next_due) {
    Layer& L = layer();
    uint32_t at = now();
    while (!L.input.empty() && int32_t(at - L.input.front().due) >= 0) {
        InputScript::Action a = L.input.front().action;
        L.input.pop_front();
        play_action(a);
    }
    if (L.input.empty()) return false;
    *next_due = L.input.front().due;
    return true;
}

void input_window_gone(Hwnd hwnd) {
    Layer& L = layer();
    if (L.capture == hwnd) L.capture = 0;
    if (L.focus == hwnd) L.focus = 0;
    if (L.active == hwnd) L.active = 0;
    if (L.leave_tracked == hwnd) L.leave_tracked = 0;
    if (L.moved_over == hwnd) L.moved_over = 0;
    if (L.bar_pointed == hwnd) L.bar_pointed = 0;
    if (L.click_window == hwnd) L.click_window = 0;
}

void set_cursor_for(const Msg& m) {
    if (m.message < WM_MOUSEMOVE || m.message > WM_MOUSEHWHEEL || layer().capture) return;
    Hwnd over = window_from_point(m.pt);
    if (over) send_message(over, WM_SETCURSOR, over, make_lparam(int32_t(HTCLIENT), int32_t(m.message)));
}

}  // namespace detail

// --- the keyboard

void key_input(const KeyEvent& e) noexcept {
    Layer& L = layer();
    if (e.held_known) {
        static constexpr struct {
            uint8_t held;
            uint32_t vk, keysym;
        } MODIFIERS[] = {{KEY_HELD_SHIFT, VK_SHIFT, 0xFFE1}, {KEY_HELD_CONTROL, VK_CONTROL, 0xFFE3},
                         {KEY_HELD_ALT, VK_MENU, 0xFFE9}};
        for (const auto& m : MODIFIERS) {
            bool held = e.held & m.held;
            if (held == down(L.keys_async, m.vk)) continue;
            // An Alt let go of elsewhere was no Alt pressed alone: it opens no menu bar.
            if (!held && m.vk == VK_MENU) L.alt_alone = false;
            KeyEvent modifier{m.keysym, m.keysym, held};
            modifier.held_before = held;
            key_input(modifier);
        }
    }
    Hwnd target = key_target();
    const KeyRow* row = row_of_keysym(e.keysym);
    if (!row) {
        // No key code: the character alone.
        uint32_t c = keysym_character(e.shifted_keysym ? e.shifted_keysym : e.keysym);
        if (e.press && c && target) queue_character(target, down(L.keys_async, VK_MENU) ? WM_SYSCHAR : WM_CHAR, c, 1, false);
        return;
    }
    bool was_down = down(L.keys_async, row->vk);
    bool alt_before = down(L.keys_async, VK_MENU);
    apply_key(L.keys_async, row->vk, row->scan, row->extended, e.press);
    bool alt = e.press ? down(L.keys_async, VK_MENU) : alt_before;
    bool ctrl = down(L.keys_async, VK_CONTROL);
    bool system = alt && !ctrl;
    uint32_t lparam = 1 | (row->scan << 16) | (row->extended ? KF_EXTENDED : 0) | (system ? KF_ALTDOWN : 0);
    if (e.press) {
        if (was_down || e.held_before) lparam |= KF_REPEAT;
    } else {
        lparam |= KF_REPEAT | KF_UP;
    }
    if (!target) return;
    uint32_t message = e.press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Msg m = input_message(target, message, row->vk, intptr_t(int32_t(lparam)));
    if (e.press) m.character = typed_character(e.keysym, e.shifted_keysym, ctrl, alt);
    m.to_focus = true;
    queue_input(m);
}

bool translate_message(const Msg& msg) noexcept {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
    uint32_t c = msg.character;
    if (c == 0) {
        // Posted by code: the character of the key in the layout, with the keys held as of this message.
        const KeyRow* row = row_of_vk(uint32_t(msg.wparam));
        const uint8_t* keys = layer().keys_sync;
        if (!row) return false;
        c = typed_character(row->keysym, down(keys, VK_SHIFT) ? row->shifted : row->keysym, down(keys, VK_CONTROL),
                            down(keys, VK_MENU));
    }
    if (c == NO_CHARACTER || !find(msg.hwnd)) return false;
    queue_character(msg.hwnd, msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, c, msg.lparam, true);
    return true;
}

int16_t get_key_state(uint32_t vk) noexcept {
    uint8_t k = layer().keys_sync[vk & 0xFF];
    return int16_t((k & 0x80 ? 0x8000 : 0) | (k & 0x01));
}

int16_t get_async_key_state(uint32_t vk) noexcept {
    uint8_t k = layer().keys_async[vk & 0xFF];
    return int16_t((k & 0x80 ? 0x8000 : 0) | (k & 0x01));
}

uint32_t map_virtual_key(uint32_t code, uint32_t map_type) noexcept {
    switch (map_type) {
        case MAPVK_VK_TO_VSC: {
            switch (code) {
                case VK_LSHIFT: return 0x2A;
                case VK_RSHIFT: return 0x36;
                case VK_LCONTROL:
                case VK_RCONTROL: return 0x1D;
                case VK_LMENU:
                case VK_RMENU: return 0x38;
                default: break;
            }
            const KeyRow* r = row_of_vk(code);
            return r ? r->scan : 0;
        }
        case MAPVK_VSC_TO_VK:
        case MAPVK_VSC_TO_VK_EX: {
            bool extended = (code & 0xFF00) == 0xE000;
            uint32_t scan = code & 0xFF;
            for (const KeyRow& r : kKeys) {
                if (r.scan != scan || r.extended != extended) continue;
                if (map_type == MAPVK_VSC_TO_VK_EX) {
                    if (uint32_t side = sided_vk(r.vk, r.scan, r.extended)) return side;
                }
                return r.vk;
            }
            return 0;
        }
        case MAPVK_VK_TO_CHAR: {
            const KeyRow* r = row_of_vk(code);
            if (!r) return 0;
            switch (r->keysym) {
                case KEYSYM_BACKSPACE: return 8;
                case KEYSYM_TAB: return 9;
                case KEYSYM_RETURN: return 13;
                case KEYSYM_ESCAPE: return 27;
                default: break;
            }
            uint32_t c = keysym_character(r->keysym);
            return c >= 'a' && c <= 'z' ? c - 0x20 : c;  // letters as their capitals
        }
        default: return 0;
    }
}

int16_t vk_key_scan(char16_t ch) noexcept {
    switch (ch) {
        case 8: return VK_BACK;
        case 9: return VK_TAB;
        case 13: return VK_RETURN;
        case 27: return VK_ESCAPE;
        default: break;
    }
    for (const KeyRow& r : kKeys) {
        if (r.keysym >= 0xFF00) break;  // the printing keys come first
        if (keysym_character(r.keysym) == ch) return int16_t(r.vk);
        if (keysym_character(r.shifted) == ch) return int16_t(r.vk | 0x100);
    }
    if (ch >= 1 && ch <= 26) return int16_t(('A' + ch - 1) | 0x200);
    return -1;
}

// --- the pointer

namespace {

void route_move(Point screen, uintptr_t flags) {
    Layer& L = layer();
    L.cursor = screen;
    Hwnd over = window_from_point(screen);
    send_leave_if_left(over);
    Hwnd target = pointer_target();
    if (!target) return;
    if (int32_t hit = non_client_hit(target); hit != int32_t(HTCLIENT)) {
        emit(input_message(target, WM_NCMOUSEMOVE, uintptr_t(hit), make_lparam(screen.x, screen.y)));
        if (hit != int32_t(HTMENU)) L.bar_pointed = target;
        return;
    }
    if (own_bar_hovered(target)) emit(input_message(target, WM_NCMOUSEMOVE, HTCLIENT, make_lparam(screen.x, screen.y)));
    if (find(target)) {
        emit(input_message(target, WM_MOUSEMOVE, flags, client_lparam(target)));
        L.moved_over = target;
    }
}

void route_button(Button button, bool press, uintptr_t flags) {
    Layer& L = layer();
    Hwnd target = pointer_target();
    static const uint32_t downs[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN, WM_XBUTTONDOWN, WM_XBUTTONDOWN};
    uint32_t b = uint32_t(button);
    if (!target) return;
    if (press) {
        // A press in an inactive window activates it, unless it answers otherwise.
        Hwnd top = get_ancestor(target, GA_ROOT);
        if (top != L.active) {
            intptr_t answer = send_message(target, WM_MOUSEACTIVATE, top, make_lparam(int32_t(HTCLIENT), int32_t(downs[b])));
            if (answer != intptr_t(MA_NOACTIVATE) && find(top)) set_active_window(top);
            if (!find(target)) return;
        }
    }
    if (int32_t hit = button == Button::left ? non_client_hit(target) : int32_t(HTCLIENT); hit != int32_t(HTCLIENT)) {
        emit(input_message(target, press ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP, uintptr_t(hit),
                                  make_lparam(L.cursor.x, L.cursor.y)));
        if (hit != int32_t(HTMENU)) L.bar_pointed = target;
        L.click_window = 0;
        return;
    }
    if (!find(target)) return;
    uint32_t message = downs[b] + (press ? 0 : 1);
    uintptr_t wparam = flags;
    if (button == Button::x1 || button == Button::x2) wparam |= uintptr_t(button == Button::x1 ? XBUTTON1 : XBUTTON2) << 16;
    if (press && button != Button::left) {
        // Only the left button has double clicks: a quick second middle click is a press that pastes again,
        // not a message no window reads. Another button pressed between two left presses parts them.
        L.click_window = 0;
    } else if (press) {
        // A second press on the same spot soon after the first is a double click, for a class that asks for
        // them; the press after that starts again.
        Point p = L.cursor;
        bool doubled = L.click_window == target &&
                       L.click_message == message && uint32_t(g_routed_time - L.click_time) <= DOUBLE_CLICK_MS &&
                       std::abs(p.x - L.click_point.x) <= get_system_metrics(SM_CXDOUBLECLK) / 2 &&
                       std::abs(p.y - L.click_point.y) <= get_system_metrics(SM_CYDOUBLECLK) / 2;
        Window* w = find(target);
        if (doubled && (class_of(w)->style & CS_DBLCLKS)) {
            message += 2;
            L.click_window = 0;
        } else {
            L.click_window = target;
            L.click_message = message;
            L.click_time = g_routed_time;
            L.click_point = p;
        }
    }
    emit(input_message(target, message, wparam, client_lparam(target)));
}

void route_wheel(int32_t notches, bool horizontal, uintptr_t flags) {
    Layer& L = layer();
    Hwnd target = pointer_target();
    if (!target) return;
    uintptr_t wparam = (uintptr_t(uint16_t(int16_t(notches * int32_t(WHEEL_DELTA)))) << 16) | flags;
    emit(input_message(target, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wparam, make_lparam(L.cursor.x, L.cursor.y)));
}

}  // namespace

namespace detail {

void route_pointer(const Msg& raw) {
    // (routing nests when a procedure it calls waits for input)
    bool was_routing = g_routing;
    uint32_t was_time = g_routed_time;
    g_routing = true;
    g_routed_time = raw.time;
    layer().cursor = raw.pt;
    switch (raw.pointer) {
        case POINTER_MOVE: route_move(raw.pt, raw.wparam); break;
        case POINTER_BUTTON: route_button(Button(raw.lparam & 0xFF), raw.character != 0, raw.wparam); break;
        case POINTER_WHEEL: route_wheel(int32_t(raw.lparam), raw.character != 0, raw.wparam); break;
        case POINTER_LEAVE: send_leave_if_left(0); break;
        default: break;
    }
    g_routing = was_routing;
    g_routed_time = was_time;
}

}  // namespace detail

void pointer_move(Point screen) noexcept {
    layer().pointed = screen;
    queue_pointer(POINTER_MOVE, screen);
}

void pointer_button(Button button, bool press) noexcept {
    static const uint32_t vks[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};
    Layer& L = layer();
    // The keys' state now says so at once; the message, when taken, says it as it was then.
    apply_key(L.keys_async, vks[uint32_t(button)], 0, false, press);
    queue_pointer(POINTER_BUTTON, layer().pointed, intptr_t(button), press);
}

void pointer_wheel(int32_t notches, bool horizontal) noexcept {
    queue_pointer(POINTER_WHEEL, layer().pointed, notches, horizontal);
}

void pointer_leave() noexcept { queue_pointer(POINTER_LEAVE, layer().pointed); }

bool track_mouse_leave(Hwnd hwnd) noexcept {
    Layer& L = layer();
    if (!find(hwnd)) return false;
    if (window_from_point(L.cursor) != hwnd && L.capture != hwnd) {
        queue_input(input_message(hwnd, WM_MOUSELEAVE, 0, 0));
        return true;
    }
    L.leave_tracked = hwnd;
    return true;
}

Point get_cursor_pos() noexcept {
    Presenter* shown = display();
    return shown ? shown->pointer() : layer().cursor;
}

uint32_t set_cursor(uint32_t cursor) noexcept {
    uint32_t old = layer().cursor_shape;
    layer().cursor_shape = cursor;
    return old;
}

uint32_t get_cursor() noexcept { return layer().cursor_shape; }

// --- focus, activation and capture

Hwnd get_focus() noexcept { return find(layer().focus) ? layer().focus : 0; }

Hwnd set_focus(Hwnd hwnd) noexcept {
    Layer& L = layer();
    Hwnd old = get_focus();
    if (hwnd && !find(hwnd)) return old;
    if (hwnd == old) return old;
    if (hwnd) {
        Hwnd top = get_ancestor(hwnd, GA_ROOT);
        if (top != L.active) set_active_window(top);
        if (!find(hwnd)) return old;
        old = get_focus();
        if (Window* t = find(top)) t->focus = hwnd;
    }
    L.focus = hwnd;
    if (old && old != hwnd) send_message(old, WM_KILLFOCUS, hwnd, 0);
    if (hwnd && find(hwnd) && L.focus == hwnd) send_message(hwnd, WM_SETFOCUS, old, 0);
    return old;
}

Hwnd get_active_window() noexcept { return find(layer().active) ? layer().active : 0; }

Hwnd set_active_window(Hwnd hwnd) noexcept {
    Layer& L = layer();
    if (hwnd) hwnd = get_ancestor(hwnd, GA_ROOT);
    Hwnd old = get_active_window();
    if (hwnd == old) return old;
    L.active = hwnd;
    if (old) {
        Hwnd focus = get_focus();
        if (focus && get_ancestor(focus, GA_ROOT) == old) {
            find(old)->focus = focus;
            L.focus = 0;
            send_message(focus, WM_KILLFOCUS, hwnd, 0);
        }
        send_message(old, WM_ACTIVATE, WA_INACTIVE, intptr_t(hwnd));
    }
    if (hwnd && find(hwnd) && L.active == hwnd) {
        send_message(hwnd, WM_ACTIVATE, WA_ACTIVE, intptr_t(old));
        Window* w = find(hwnd);
        if (w && L.active == hwnd && !get_focus() && find(w->focus) && get_ancestor(w->focus, GA_ROOT) == hwnd &&
            takes_keys(w->focus)) {
            set_focus(w->focus);
        }
    }
    return old;
}

bool set_foreground_window(Hwnd hwnd) noexcept {
    if (!find(hwnd)) return false;
    set_active_window(hwnd);
    return true;
}

Hwnd get_capture() noexcept { return find(layer().capture) ? layer().capture : 0; }

Hwnd set_capture(Hwnd hwnd) noexcept {
    Layer& L = layer();
    Hwnd old = get_capture();
    if (!find(hwnd)) return old;
    L.capture = hwnd;
    if (old && old != hwnd) send_message(old, WM_CAPTURECHANGED, 0, intptr_t(hwnd));
    return old;
}

bool release_capture() noexcept {
    Layer& L = layer();
    Hwnd old = get_capture();
    L.capture = 0;
    if (old) send_message(old, WM_CAPTURECHANGED, 0, 0);
    // A window that held the pointer while it moved away hears now that it left, not at the next move, and
    // the one it is over, which has not heard of the pointer since (the capture took the moves, or the
    // holder lay over it and went: a dropped list closing), hears it come as a move there would tell it. The
    // move is routed next, before input that came after.
    Hwnd over = window_from_point(L.cursor);
    send_leave_if_left(over);
    if (old && over && L.moved_over && over != L.moved_over) queue_input_next(pointer_input(POINTER_MOVE, L.cursor));
    return true;
}

// --- scripted input

bool InputScript::key(std::string_view combo) {
    struct Name {
        const char* name;
        uint32_t keysym;
    };
    static const Name kNames[] = {
        {"ctrl", KEYSYM_CONTROL_L}, {"control", KEYSYM_CONTROL_L}, {"shift", KEYSYM_SHIFT_L}, {"alt", KEYSYM_ALT_L},
        {"right-ctrl", KEYSYM_CONTROL_R}, {"right-shift", KEYSYM_SHIFT_R}, {"right-alt", KEYSYM_ALT_R},
        {"backspace", KEYSYM_BACKSPACE}, {"tab", KEYSYM_TAB}, {"enter", KEYSYM_RETURN}, {"return", KEYSYM_RETURN},
        {"kp-enter", KEYSYM_KP_ENTER}, {"escape", KEYSYM_ESCAPE}, {"esc", KEYSYM_ESCAPE}, {"space", 0x20},
        {"delete", KEYSYM_DELETE}, {"kp-delete", KEYSYM_KP_DELETE}, {"insert", 0xFF63}, {"home", 0xFF50},
        {"end", 0xFF57}, {"page-up", 0xFF55}, {"page-down", 0xFF56}, {"left", 0xFF51}, {"up", 0xFF52},
        {"right", 0xFF53}, {"down", 0xFF54}, {"caps-lock", 0xFFE5}, {"pause", 0xFF13}, {"menu", 0xFF67},
        // the keypad's keys with Num Lock off, and its digits
        {"kp-insert", 0xFF9E}, {"kp-home", 0xFF95}, {"kp-end", 0xFF9C}, {"kp-page-up", 0xFF9A},
        {"kp-page-down", 0xFF9B}, {"kp-left", 0xFF96}, {"kp-up", 0xFF97}, {"kp-right", 0xFF98}, {"kp-down", 0xFF99},
        {"kp-0", 0xFFB0}, {"kp-1", 0xFFB1}, {"kp-2", 0xFFB2}, {"kp-3", 0xFFB3}, {"kp-4", 0xFFB4}, {"kp-5", 0xFFB5},
        {"kp-6", 0xFFB6}, {"kp-7", 0xFFB7}, {"kp-8", 0xFFB8}, {"kp-9", 0xFFB9},
    };
    auto lookup = [&](std::string_view name, uint32_t* keysym, bool* needs_shift) {
        *needs_shift = false;
        for (const Name& n : kNames) {
            if (name == n.name) {
                *keysym = n.keysym;
                return true;
            }
        }
        // F1 to F12, the number whole: "f1x" names no key rather than F1
        if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'f' || name[0] == 'F') &&
            std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            int number = std::atoi(std::string(name.substr(1)).c_str());
            if (number >= 1 && number <= 12) {
                *keysym = 0xFFBE + uint32_t(number - 1);
                return true;
            }
        }
        if (name.size() == 1) {
            for (const KeyRow& r : kKeys) {
                if (r.keysym == uint8_t(name[0])) {
                    *keysym = r.keysym;
                    return true;
                }
                if (r.shifted == uint8_t(name[0]) && r.keysym < 0xFF00) {
                    *keysym = r.keysym;
                    *needs_shift = true;
                    return true;
                }
            }
        }
        return false;
    };
    std::vector<uint32_t> held;
    std::string_view rest = combo;
    for (;;) {
        size_t plus = rest.find('+', 1);
        if (plus == std::string_view::npos) break;
        uint32_t keysym;
        bool shift;
        if (!lookup(rest.substr(0, plus), &keysym, &shift)) return false;
        held.push_back(keysym);
        rest = rest.substr(plus + 1);
    }
    uint32_t keysym;
    bool shift;
    if (!lookup(rest, &keysym, &shift)) return false;
    if (shift && std::find(held.begin(), held.end(), KEYSYM_SHIFT_L) == held.end()) held.push_back(KEYSYM_SHIFT_L);
    bool shifted = std::find(held.begin(), held.end(), KEYSYM_SHIFT_L) != held.end() ||
                   std::find(held.begin(), held.end(), KEYSYM_SHIFT_R) != held.end();
    const KeyRow* row = row_of_keysym(keysym);
    uint32_t with_modifiers = shifted && row ? row->shifted : keysym;
    Action a{Kind::keys, 0, 0, {}};
    for (uint32_t k : held) a.keys.push_back(KeyEvent{k, k, true});
    a.keys.push_back(KeyEvent{keysym, with_modifiers, true});
    a.keys.push_back(KeyEvent{keysym, with_modifiers, false});
    for (auto it = held.rbegin(); it != held.rend(); ++it) a.keys.push_back(KeyEvent{*it, *it, false});
    actions_.push_back(std::move(a));
    return true;
}

void InputScript::text(std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size()) {
        uint8_t b = uint8_t(utf8[i]);
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); k++) cp = (cp << 6) | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        if (cp == '\n') cp = 0xFF0D;
        if (cp == '\t') cp = KEYSYM_TAB;
        Action a{Kind::keys, 0, 0, {}};
        const KeyRow* plain = nullptr;
        const KeyRow* shifted = nullptr;
        for (const KeyRow& r : kKeys) {
            if (cp >= 0xFF00 ? r.keysym == cp : (r.keysym < 0xFF00 && keysym_character(r.keysym) == cp)) {
                plain = &r;
                break;
            }
            if (cp < 0xFF00 && r.keysym < 0xFF00 && keysym_character(r.shifted) == cp) shifted = &r;
        }
        if (plain) {
            a.keys = {KeyEvent{plain->keysym, plain->keysym, true}, KeyEvent{plain->keysym, plain->keysym, false}};
        } else if (shifted) {
            a.keys = {KeyEvent{KEYSYM_SHIFT_L, KEYSYM_SHIFT_L, true}, KeyEvent{shifted->keysym, shifted->shifted, true},
                      KeyEvent{shifted->keysym, shifted->shifted, false}, KeyEvent{KEYSYM_SHIFT_L, KEYSYM_SHIFT_L, false}};
        } else {
            uint32_t k = character_keysym(cp);
            a.keys = {KeyEvent{k, k, true}, KeyEvent{k, k, false}};
        }
        actions_.push_back(std::move(a));
    }
}

void play_input(const InputScript& script) noexcept {
    Layer& L = layer();
    uint32_t at = now();
    for (const InputScript::Action& a : script.actions()) {
        if (a.kind == InputScript::Kind::advance) {
            at += uint32_t(a.a);
            continue;
        }
        L.input.push_back(Layer::Pending{at, a});
    }
}

}  // namespace zol::window
