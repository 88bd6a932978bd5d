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
#include "gui/backend/widgets/widgets.h"
#include "interpreter/routines.h"
#include "interpreter/wait.h"

namespace zol::gui {

void gui_start() {
    faces_init();
    event_init();
    // The display is asked for its DPI once the GUI is set up (gui-os-init), not by every program.
    dpi_set(0);
    register_window_classes();
    os_init();
    routine_register("do-event-loop", do_event_loop_routine);
    routine_register("exit-event-loop", exit_event_loop_routine);
    routine_register("send-event-os", send_event_os);
    routine_register("find-flag?", find_flag_q);
    routine_register("draw-image", draw_image_routine);
    fonts_init();
    text_box_init();
    routine_register("update-font", update_font_routine);
    routine_register("update-para", update_para_routine);
    routine_register("request-font", request_font_routine);
    g_wait_events = wait_events;
}

void gui_reset() {
    window::reset();
    loop_reset();
    messages_reset();
    procedures_reset();
    menus_reset();
    dpi_init();
}

}  // namespace zol::gui
