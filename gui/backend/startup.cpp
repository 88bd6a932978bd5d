// The GUI back-end's start-up step.
#include "gui/backend/startup.h"

#include "gui/backend/dpi.h"
#include "gui/backend/draw/draw.h"
#include "gui/backend/draw/text_box.h"
#include "gui/backend/event.h"
#include "gui/backend/faces.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/os.h"
#include "gui/backend/procedures.h"
#include "gui/backend/text/fonts.h"
#include "gui/backend/text/para.h"
#include "gui/backend/view.h"
#include "gui/backend/widgets/camera.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/lists.h"
#include "gui/backend/widgets/menus.h"
#include "runtime/values/routines.h"
#include "runtime/values/services.h"

namespace zol::gui {

namespace {

// What the widgets do as input becomes events.
InputHooks input_hooks() {
    InputHooks hooks;
    hooks.pressed = menu_clear;
    hooks.context_menu = menu_show_context;
    // A drop-down's text follows the item chosen in its list.
    hooks.item_chosen = [](Hwnd hwnd, const Cell* face, int32_t item) {
        if (face_is(face, FaceKind::drop_down)) drop_down_text(hwnd, face, item);
    };
    hooks.text_changed = update_text;
    return hooks;
}

}  // namespace

void gui_start() {
    faces_init();
    event_init();
    // The display is asked for its DPI once the GUI is set up (gui-os-init), not by every program.
    dpi_set(0);
    os_init();
    fonts_init();
    text_box_init();
    view_init();
    messages_attach(&g_loop, input_hooks());
    g_list_item_at = list_item_at;
    for (RoutineTable table : {g_os_routines, g_loop_routines, g_message_routines, g_event_routines, g_draw_routines,
                               g_text_box_routines, g_font_routines, g_para_routines, g_view_routines,
                               g_widget_routines, g_camera_routines}) {
        routines_register(table);
    }
    g_io.wait_events = wait_events;
    g_io.wait_events_for_input = wait_events_for_input;
}

void gui_reset() {
    camera_reset();
    window::reset();
    loop_reset();
    messages_reset();
    procedures_reset();
    menus_reset();
    dpi_init();
}

}  // namespace zol::gui
