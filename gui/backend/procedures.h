// The window classes of the back-end and their procedures: main ("ZolWindow", "ZolPanel"), base ("ZolBase"),
// base-internal ("ZolBaseInternal"), the camera's, and the superclasses of the layer's controls with their
// sub-class procedures. Each turns window notifications into events and does the window-side work faces
// need; keyboard and mouse input is the pre-filter's (messages.h).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/backend/faces.h"
#include "platform/window/window.h"

namespace zol::gui {

// Registers the classes, the first time it is called: before the first window of a face is made or a class is
// built on one (a program that makes no window never pays for them).
void register_window_classes();

// The class registry (register-class): a face type a later make-view does not know is looked up here.
struct ClassEntry {
    uint32_t type_symbol;  // canonical
    std::string class_name;
    uint32_t ex_style, style;
    uintptr_t menu;
    window::WndProc subclass, kept, hook;
};
// Builds on a class of the layer: with a new name, a superclass of it whose procedure is the sub-class
// procedure (null: the base class's own), which reaches the base procedure returned (call_window_proc).
// The entry is kept for its face type; a hook procedure sees every message the main procedure leaves to
// its default.
window::WndProc register_class_entry(std::string_view system_class, std::string_view new_name, uint32_t type_symbol,
                                     uint32_t ex_style, uint32_t style, uintptr_t menu, window::WndProc subclass,
                                     window::WndProc hook);
const ClassEntry* class_entry(uint32_t type_symbol);

// Every procedure state back as at start-up (tests).
void procedures_reset();

}  // namespace zol::gui
