// Keyboard navigation in a top-level window: Tab through its tab stops, and Alt with a character to the button
// or label that has it as its accelerator.
#include "platform/window/parts/navigation.h"

#include <algorithm>

#include "platform/window/parts/drawing.h"

namespace zol::window {

namespace {

bool usable(Hwnd hwnd) { return is_visible(hwnd) && is_enabled(hwnd); }

uint32_t dialog_code(Hwnd hwnd) { return uint32_t(send_message(hwnd, WM_GETDLGCODE, 0, 0)); }

bool is_radio(Hwnd hwnd) { return dialog_code(hwnd) & DLGC_RADIOBUTTON; }

// Every window of a top-level window's tree in order (each before its children), skipping hidden and
// disabled subtrees.
void walk(Hwnd hwnd, std::vector<Hwnd>* out) {
    for (Hwnd c : children(hwnd)) {
        if (!usable(c)) continue;
        out->push_back(c);
        walk(c, out);
    }
}

bool tab_stop(Hwnd hwnd) {
    uint32_t code = dialog_code(hwnd);
    return (get_style(hwnd) & WS_TABSTOP) || (code && !(code & DLGC_STATIC));
}

}  // namespace

std::vector<Hwnd> radio_group(Hwnd radio) {
    std::vector<Hwnd> group;
    Hwnd parent = get_parent(radio);
    if (!parent || !is_radio(radio)) return group;
    bool mine = false;
    for (Hwnd c : children(parent)) {
        if (!is_radio(c)) continue;
        if (get_style(c) & WS_GROUP) {
            if (mine) break;
            group.clear();
        }
        group.push_back(c);
        if (c == radio) mine = true;
    }
    return group;
}

std::vector<Hwnd> tab_stops(Hwnd top) {
    std::vector<Hwnd> all, stops;
    walk(top, &all);
    for (Hwnd h : all) {
        if (!tab_stop(h)) continue;
        if (is_radio(h)) {
            // One stop per group: its checked radio, else its first usable one.
            std::vector<Hwnd> group = radio_group(h);
            Hwnd chosen = 0;
            for (Hwnd g : group) {
                if (usable(g) && send_message(g, BM_GETCHECK, 0, 0) == BST_CHECKED) {
                    chosen = g;
                    break;
                }
            }
            if (!chosen) {
                for (Hwnd g : group) {
                    if (usable(g)) {
                        chosen = g;
                        break;
                    }
                }
            }
            if (chosen != h) continue;
        }
        stops.push_back(h);
    }
    return stops;
}

bool navigate(Hwnd from, bool backwards) {
    Hwnd top = get_ancestor(from, GA_ROOT);
    std::vector<Hwnd> stops = tab_stops(top);
    if (stops.empty()) return false;
    // From a radio, its group's stop stands for it.
    if (is_radio(from)) {
        for (Hwnd g : radio_group(from)) {
            if (std::find(stops.begin(), stops.end(), g) != stops.end()) from = g;
        }
    }
    auto at = std::find(stops.begin(), stops.end(), from);
    size_t n = stops.size(), next;
    if (at == stops.end()) {
        next = backwards ? n - 1 : 0;
    } else {
        size_t i = size_t(at - stops.begin());
        next = backwards ? (i + n - 1) % n : (i + 1) % n;
    }
    Hwnd target = stops[next];
    if (target == get_focus()) return false;
    set_focus(target);
    if (dialog_code(target) & DLGC_HASSETSEL) send_message(target, EM_SETSEL, 0, -1);
    return true;
}

bool fire_accelerator(Hwnd from, uint32_t character) {
    if (character >= 'A' && character <= 'Z') character += 32;
    Hwnd top = get_ancestor(from, GA_ROOT);
    std::vector<Hwnd> all;
    walk(top, &all);
    if (all.empty()) return false;
    // From the window after the focus, round the end, so that labels sharing a letter take turns.
    size_t start = 0;
    auto focused = std::find(all.begin(), all.end(), get_focus());
    if (focused != all.end()) start = size_t(focused - all.begin()) + 1;
    for (size_t k = 0; k < all.size(); k++) {
        Hwnd h = all[(start + k) % all.size()];
        uint32_t code = dialog_code(h);
        if (!(code & (DLGC_BUTTON | DLGC_STATIC | DLGC_RADIOBUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
        if (code & DLGC_NOPREFIX) continue;
        if (parse_mnemonic(get_window_text(h)).key != character) continue;
        if (code & DLGC_STATIC) {
            // A label (or a group box) hands the focus to the control that follows it.
            std::vector<Hwnd> stops = tab_stops(top);
            auto position = std::find(all.begin(), all.end(), h);
            for (auto it = position + 1; it != all.end(); ++it) {
                if (std::find(stops.begin(), stops.end(), *it) != stops.end()) {
                    set_focus(*it);
                    if (dialog_code(*it) & DLGC_HASSETSEL) send_message(*it, EM_SETSEL, 0, -1);
                    return true;
                }
            }
            return true;
        }
        set_focus(h);
        send_message(h, BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

}  // namespace zol::window
