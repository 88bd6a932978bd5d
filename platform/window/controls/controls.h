// The window layer's controls: one file each in this folder, each answering its own messages. Each gives the
// class the layer registers for it when it starts (the GUI builds its widgets' classes on these names);
// until a control has behaviour of its own, the default procedure answers for it.
#pragma once
#include <vector>

#include "platform/window/window.h"

namespace zol::window::controls {

WindowClass button_class();
WindowClass list_box_class();
WindowClass combo_box_class();
WindowClass static_class();
WindowClass edit_class();
WindowClass scroll_bar_class();
WindowClass progress_class();
WindowClass trackbar_class();
WindowClass tab_control_class();
WindowClass month_calendar_class();
WindowClass menu_popup_class();

// Every control's class, in the order the layer registers them.
inline std::vector<WindowClass> classes() {
    return {button_class(),     list_box_class(), combo_box_class(), static_class(),      edit_class(),
            scroll_bar_class(), progress_class(), trackbar_class(),  tab_control_class(), month_calendar_class(),
            menu_popup_class()};
}

}  // namespace zol::window::controls
