// The input every control shares: a control's own state kept per window, the pointer hovering and pressing
// (with the capture held while a button is down), the keyboard focus moved by Tab and Shift+Tab through a
// top-level window's tab stops, and accelerators (`&File`) fired with Alt.
//
// What other controls use: PerWindow for their state (erased at WM_NCDESTROY), Pointer and track_pointer in
// their mouse messages, navigate for Tab when they do not want it, answering WM_GETDLGCODE so that Tab stops
// at them and Alt finds their accelerators, and notify_parent for WM_COMMAND notifications. The default
// window procedure navigates for top-level windows and fires accelerators for every window.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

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

// The windows Tab stops at in a top-level window, in order: visible and enabled, and with WS_TABSTOP or a
// dialog code (WM_GETDLGCODE) other than DLGC_STATIC; of a group of radio buttons only the checked one (or
// the first when none is).
std::vector<Hwnd> tab_stops(Hwnd top);
// The radio buttons of a radio's group: its siblings that are radio buttons, the run cut by WS_GROUP.
std::vector<Hwnd> radio_group(Hwnd radio);
// Moves the focus from a window to the next tab stop of its top-level window (the previous one with
// backwards), round the end; a control that takes a selection gets all of its text selected. Answers
// whether the focus moved.
bool navigate(Hwnd from, bool backwards);
// Alt with a character: the accelerator of a button or label in the window's top-level window, searched from
// the focus on: a button is focused and clicked, a label focuses the tab stop after it. Answers whether one
// was found.
bool fire_accelerator(Hwnd from, uint32_t character);

}  // namespace zol::window::controls
