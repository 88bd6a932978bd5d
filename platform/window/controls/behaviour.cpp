// The controls' shared input: pointer tracking and notifications.
#include "platform/window/controls/behaviour.h"

namespace zol::window::controls {

namespace {

// Turns mouse messages into a control's Pointer state and sends its notifications. track_pointer
// asks for a leave message on the first move, takes the capture on a press and releases it on the
// button coming up, then reports whether hover or the pressed look changed. notify_parent packs
// the code into the high word of WM_COMMAND's wparam.
Point point_of(intptr_t lparam) { return Point{low_word_signed(lparam), high_word_signed(lparam)}; }

bool over(Hwnd hwnd, intptr_t lparam) {
    Rect r;
    return get_client_rect(hwnd, &r) && r.contains(point_of(lparam));
}

}  // namespace

bool track_pointer(Hwnd hwnd, Pointer& p, uint32_t message, intptr_t lparam, bool* clicked) {
    Pointer before = p;
    switch (message) {
        case WM_MOUSEMOVE:
            if (!p.hover) {
                p.hover = true;
                track_mouse_leave(hwnd);
            }
            // Inside is followed only during a press; hover alone leaves it.
            if (p.pressed) p.inside = over(hwnd, lparam);
            break;
        case WM_MOUSELEAVE: p.hover = false; break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            p.pressed = p.inside = true;
            p.hover = true;
            set_capture(hwnd);
            break;
        case WM_LBUTTONUP:
            if (p.pressed) {
                bool in = over(hwnd, lparam);
                // Cleared first: releasing the capture tells this window its capture changed.
                p.pressed = p.inside = false;
                if (get_capture() == hwnd) release_capture();
                // Left untouched unless a press was in progress.
                if (clicked) *clicked = in;
            }
            break;
        case WM_CAPTURECHANGED:
            // Another window took the capture: the press is cancelled.
            if (Hwnd(lparam) != hwnd) p.pressed = p.inside = false;
            break;
        default: break;
    }
    return before.hover != p.hover || before.down_look() != p.down_look();
}

void notify_parent(Hwnd control, uint32_t code) {
    Hwnd parent = get_parent(control);
    if (!parent) return;
    // For example, code 5 and id 7 give wparam 0x00050007.
    send_message(parent, WM_COMMAND, (uintptr_t(code & 0xFFFF) << 16) | (get_id(control) & 0xFFFF),
                 intptr_t(control));
}

bool key_types_nothing(uint32_t vk) {
    // A negative key state means Ctrl is held.
    return get_key_state(VK_CONTROL) < 0 || (vk >= VK_F1 && vk <= VK_F24) || vk == VK_ESCAPE || vk == VK_PAUSE ||
           vk == VK_APPS;
}

}  // namespace zol::window::controls
