// The input every control shares: a control's own state kept per window, the pointer hovering and pressing
// (with the capture held while a button is down), and keyboard navigation (parts/navigation.h, below the
// controls because the default window procedure uses it too).
//
// What other controls use: PerWindow for their state (erased at WM_NCDESTROY), Pointer and track_pointer in
// their mouse messages, navigate for Tab when they do not want it, answering WM_GETDLGCODE so that Tab stops
// at them and Alt finds their accelerators, and notify_parent for WM_COMMAND notifications.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/window/parts/navigation.h"
#include "platform/window/window.h"

namespace zol::window::controls {

// A control's state for each of its windows. Made once and kept for the life of the process (windows may
// outlive static destruction), so it is never destroyed.
template <typename T>
class PerWindow {
public:
    T* find(Hwnd hwnd) const {
        auto at = map_->find(hwnd);
        return at == map_->end() ? nullptr : at->second.get();
    }
    T& make(Hwnd hwnd) {
        auto& slot = (*map_)[hwnd];
        if (!slot) slot = std::make_unique<T>();
        return *slot;
    }
    void erase(Hwnd hwnd) { map_->erase(hwnd); }

private:
    std::unordered_map<Hwnd, std::unique_ptr<T>>* map_ = new std::unordered_map<Hwnd, std::unique_ptr<T>>();
};

// The pointer over a control: hovering, and a left press held by the capture until the button comes up.
struct Pointer {
    bool hover = false;
    bool pressed = false;  // the left button went down on the control and is still down
    bool inside = false;   // while pressed: the pointer is over the control
    bool down_look() const { return pressed && inside; }
};
// Feeds a message to a control's pointer state (WM_MOUSEMOVE, WM_MOUSELEAVE, WM_LBUTTONDOWN,
// WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_CAPTURECHANGED; others are ignored): answers whether its look changed.
// *clicked (when given) is set on the release inside the control of a press that started there.
bool track_pointer(Hwnd hwnd, Pointer& pointer, uint32_t message, intptr_t lparam, bool* clicked = nullptr);

// WM_COMMAND to a control's parent with its id and a notification code.
void notify_parent(Hwnd control, uint32_t code);

// Whether a key going down types nothing (a function key, Escape, Pause, the menu key), or is held with Ctrl:
// a key a control that takes characters has no use for unless it edits with it, and leaves to its window's
// default procedure (a menu's accelerator).
bool key_types_nothing(uint32_t vk);

}  // namespace zol::window::controls
