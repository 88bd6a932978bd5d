// The GUI's set-up from the display (and the hook that delays it until system/view is first read), the
// screens, dark mode, the clipboard hook and the primary selection's text for the console window.
#include "gui/backend/os.h"

#include <algorithm>
#include <cstring>

#include "gui/backend/dpi.h"
#include "gui/backend/faces.h"
#include "runtime/values/routines.h"
#include "io/clipboard.h"
#include "io/natives/process.h"
#include "platform/process.h"
#include "platform/window/window.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"

namespace zol::gui {

OsState g_os;

namespace {

void append_tuple(const Cell* block, uint32_t rgb) {
    uint8_t bytes[3] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    Cell t;
    tuple_make_at(&t, bytes, 3);
    block_rs_append(block, &t);
}

// gui-os-setup: the flags and the version of the system, the DPI of the monitor under the pointer, and
// what gui-os-init writes into system/view, as a block: version build product dpi scroller text-colour
// window-colour panel-colour font-name font-size.
void gui_os_setup(const Cell*) {
    int numbers[4];
    platform::kernel_release_numbers(platform::describe_system().release, numbers);
    g_os = OsState{};
    g_os.version[0] = uint8_t(std::min(numbers[0], 255));
    g_os.version[1] = uint8_t(std::min(numbers[1], 255));
    g_os.build = numbers[2];
    dpi_init();
    GcRoot out;
    block_make_at(out.get(), 10);
    Cell c;
    tuple_make_at(&c, g_os.version, 3);
    block_rs_append(out.get(), &c);
    set_integer(&c, g_os.build);
    block_rs_append(out.get(), &c);
    set_integer(&c, g_os.product);
    block_rs_append(out.get(), &c);
    set_integer(&c, int32_t(g_dpi));
    block_rs_append(out.get(), &c);
    pair_make_at(&c, device(window::get_system_metrics(window::SM_CXVSCROLL)),
                 device(window::get_system_metrics(window::SM_CYVSCROLL)));
    block_rs_append(out.get(), &c);
    append_tuple(out.get(), window::get_sys_color(window::COLOR_WINDOWTEXT));
    append_tuple(out.get(), window::get_sys_color(window::COLOR_WINDOW));
    append_tuple(out.get(), window::get_sys_color(window::COLOR_BTNFACE));
    GcRoot name;
    string_make(name.get(), uint32_t(g_os.font_name.size()));
    string_append_utf8(name.get(), reinterpret_cast<const uint8_t*>(g_os.font_name.data()), g_os.font_name.size());
    block_rs_append(out.get(), name.get());
    set_integer(&c, g_os.font_points);
    block_rs_append(out.get(), &c);
    *arg(0) = *out.get();
}

// fetch-all-screens: [offset size factor handle] per monitor, in the display's order (pixels).
void fetch_all_screens(const Cell*) {
    auto monitors = window::monitors();
    GcRoot out, screen;
    block_make_at(out.get(), int64_t(monitors.size()));
    for (size_t i = 0; i < monitors.size(); i++) {
        const window::Monitor& m = monitors[i];
        block_make_at(screen.get(), 4);
        Cell c;
        pair_make_at(&c, m.area.left, m.area.top);
        block_rs_append(screen.get(), &c);
        pair_make_at(&c, m.area.width(), m.area.height());
        block_rs_append(screen.get(), &c);
        float_make_at(&c, m.dpi / 96.0);
        block_rs_append(screen.get(), &c);
        handle_make_at(&c, int32_t(i + 1), HANDLE_MONITOR);
        block_rs_append(screen.get(), &c);
        block_rs_append(out.get(), screen.get());
    }
    *arg(0) = *out.get();
}

// get-current-screen: the handle of the monitor under the pointer.
void get_current_screen(const Cell*) {
    uint32_t index = window::monitor_from_point(window::get_cursor_pos());
    handle_make_at(arg(0), int32_t(index + 1), HANDLE_MONITOR);
}

// get-screen-size: the primary monitor's size in logical units.
void get_screen_size(const Cell*) {
    window::Rect r = window::monitors()[0].area;
    pair_make_at(arg(0), int32_t(int64_t(r.width()) * 96 / g_dpi), int32_t(int64_t(r.height()) * 96 / g_dpi));
}

// set-dark-mode face on?: the face's top-level window, and everything in it, takes the controls' dark (or
// light) theme; for a screen, every window that chose none, those opened later too (a program's dialogs).
void set_dark_mode(const Cell*) {
    if (face_is(arg_object(0), FaceKind::screen)) {
        window::set_dark_theme(0, arg_logic(1));
    } else if (window::Hwnd hwnd = window_of_face(arg_object(0))) {
        window::set_dark_theme(hwnd, arg_logic(1));
    }
    set_none(arg(0));
}
void support_dark_mode_q(const Cell*) { logic_set_result(true); }

// display-shown?: whether windows reach a display, not the headless presenter (chosen now when it was not).
void display_shown_q(const Cell*) { logic_set_result(std::strcmp(window::presenter_name(), "headless") != 0); }

// gui-on-first-use object word: the object waits for its first use, then calls the word's function.
void on_first_use(const Cell*) {
    object_wait_for_first_use(arg_object(0), arg(1));
    set_none(arg(0));
}

bool clipboard_write(const std::vector<MimeBytes>& offers) {
    std::vector<window::ClipboardData> data;
    for (const MimeBytes& o : offers) data.push_back({o.type, o.bytes});
    return window::clipboard_write(data);
}

int clipboard_read(const std::vector<std::string>& types, MimeBytes* out) {
    window::ClipboardData got;
    int found = window::clipboard_read(types, &got);
    if (found > 0) *out = MimeBytes{std::move(got.type), std::move(got.bytes)};
    return found;
}

constexpr const char* TEXT_TYPE = "text/plain;charset=utf-8";

// gui-primary-text: the text of the primary selection (what was last selected anywhere on the display),
// none when there is none or it cannot be read. It is read as read-clipboard reads text.
void primary_text(const Cell*) {
    window::ClipboardData got;
    if (window::clipboard_read({TEXT_TYPE}, &got, window::Selection::primary) != 1) {
        set_none(arg(0));
        return;
    }
    std::string text = io::normalize_line_ends(got.bytes);
    Cell* out = arg(0);
    string_make(out, uint32_t(text.size()));
    string_append_utf8(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// gui-offer-primary: the text becomes the primary selection, as a selection made in a field does.
void offer_primary(const Cell*) {
    std::string text = string_to_output_bytes(arg(0));
    logic_set_result(window::clipboard_write({{TEXT_TYPE, text}}, window::Selection::primary));
}

const RoutineRow kRoutines[] = {
    {"gui-os-setup", gui_os_setup, 0},
    {"fetch-all-screens", fetch_all_screens, 0},
    {"get-current-screen", get_current_screen, 0},
    {"get-screen-size", get_screen_size, 0},
    {"set-dark-mode", set_dark_mode, 2},
    {"support-dark-mode?", support_dark_mode_q, 0},
    {"display-shown?", display_shown_q, 0},
    {"gui-on-first-use", on_first_use, 2},
    {"gui-primary-text", primary_text, 0},
    {"gui-offer-primary", offer_primary, 1},
};

}  // namespace

const RoutineTable g_os_routines = kRoutines;

void os_init() {
    g_io.clipboard = ClipboardServices{clipboard_write, clipboard_read};
}

}  // namespace zol::gui
