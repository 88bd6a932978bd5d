// The window layer's controls: one file each in this folder, each answering its own messages. Each gives the
// class the layer registers for it when it starts (the GUI builds its widgets' classes on these names);
// the files without a class (behaviour, list_text) hold what the controls share. The controls stand on the
// window core (the folder above) and its parts (theme, drawing, the scroll bar part, navigation); this
// header is all the core includes of them, to register their classes.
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
// The list a combo box drops down: a list box in a popup window owned by its combo box (list_box.cpp).
WindowClass combo_list_class();

// Between a combo box (combo_box.cpp) and its dropped list (list_box.cpp). The combo box opens the list
// with its selection highlighted and in view; while shown, the list holds the capture, highlights the row
// under the pointer and tells its combo box when a row was picked or it was dismissed (a press outside).
void combo_list_open(Hwnd list, int32_t selected);
void combo_list_done(Hwnd combo, bool picked);
// Type-ahead in a closed combo box: the item one more typed unit leads to from `from`, or -1.
int32_t combo_list_type(Hwnd list, int32_t from, uint32_t unit);

// Every control's class, in the order the layer registers them.
inline std::vector<WindowClass> classes() {
    return {button_class(),     list_box_class(), combo_box_class(), static_class(),      edit_class(),
            scroll_bar_class(), progress_class(), trackbar_class(),  tab_control_class(), month_calendar_class(),
            combo_list_class()};
}

}  // namespace zol::window::controls
