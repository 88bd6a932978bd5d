// What the back-end keeps per window and how it reads faces: the window data behind each window's user
// pointer (one named field per meaning), the face held there through a value-store slot, and the facets of
// a face object read and written by name.
#pragma once
#include <cstdint>

#include "platform/window/window.h"
#include "runtime/cell.h"

namespace zol::gui {

using window::Hwnd;

// The facets of a face, in the face object's order.
enum class Facet : uint32_t {
    type, offset, size, text, image, color, menu, data, enabled_q, visible_q, selected, flags, options, parent,
    pane, state, rate, edge, para, font, actors, extra, draw,
    count
};

// What a class of the back-end does with a message; it runs inside the callback guard, so it may raise.
using ProcedureBody = intptr_t (*)(Hwnd hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The back-end's own data of a window made by one of its classes.
struct WindowData {
    uint32_t face = 0;                 // value-store slot of the face object; 0: the window holds no face
    Hwnd face_window = 0;              // a control made of two windows: the one that carries the face
    uint32_t cursor_icon = 0;          // the icon made from an image cursor
    uint32_t draw_context = 0;         // the draw context of the last drawing event
    uint32_t render_target = 0;        // the window's render target
    int32_t press_count = 0;           // base faces: left-button presses that hold the capture
    uint32_t window_font = 0;          // window faces: the window's own default font
    uint32_t cursor = 0;               // the face's cursor, 0 for none
    bool cursor_in_client = false;     // the pointer is over the client area
    uint32_t sizing_event = 0;         // window faces: 31 (moving) or 32 (resizing), the last sizing event
    Hwnd caret_window = 0;             // base faces: the window of the caret face
    Hwnd layered_internal = 0;         // base faces: the layered internal window
    bool frame_known = false;          // window faces: the frame border, from the window and client rectangles
    window::Point frame;
    Hwnd base_parent = 0;              // base faces: the parent window
    uint32_t backend_bits = 0;         // 0x10 report offsets and sizes as pair!; 0x08, 0x04 rich-text
    intptr_t client_origin = 0;        // window faces: the client position last moved to (as WM_MOVE gives it)
    intptr_t base_position = 0;        // base faces: the position in the parent, packed
    Hwnd group_frame = 0;              // group-box faces: the inner frame window
    uint32_t longest_item = 0;         // text-list faces: the characters of the longest item
    uint32_t back_buffer = 0;          // layered windows: the back buffer
    bool closing = false;              // the back-end itself is closing the window
    bool shown = false;                // window faces: shown once (brought forward, focus given)
    uint32_t face_flags = 0;           // the face's flags as bits; bit 0 (all-over): over for every move
    ProcedureBody body = nullptr;         // the window's class's procedure (null: the base class's alone)
    window::WndProc base_proc = nullptr;  // a superclass's window: the procedure of the class it builds on
};
constexpr uint32_t BACKEND_PAIR = 0x10;
constexpr uint32_t FACE_FLAG_ALL_OVER = 0x1;
constexpr uint32_t FACE_FLAG_FOCUSABLE = 0x2;
constexpr uint32_t CURSOR_IN_CLIENT = 0x80000000;
// The flag bits of the words a face's flags facet may hold (face_flag_bits).
constexpr uint32_t FLAG_TRI_STATE = 0x00020000, FLAG_SCROLLABLE = 0x00040000, FLAG_PASSWORD = 0x00080000,
                   FLAG_POPUP = 0x01000000, FLAG_MODAL = 0x02000000, FLAG_RESIZE = 0x04000000, FLAG_NO_BUTTONS = 0x08000000,
                   FLAG_NO_MAX = 0x10000000, FLAG_NO_MIN = 0x20000000, FLAG_NO_TITLE = 0x40000000,
                   FLAG_NO_BORDER = 0x80000000;

// Start-up: the facet names.
void faces_init();

// The window data of a window, null for a window that has none (made by a class of the layer's own).
WindowData* window_data(Hwnd hwnd);
// Gives a window its data (once, from WM_NCCREATE) and frees it (WM_NCDESTROY), the face's slot with it.
void window_data_attach(Hwnd hwnd);
void window_data_free(Hwnd hwnd);
// Stores the face in the window unless it holds one already. Allocates.
void attach_face(Hwnd hwnd, const Cell* face);

// The face object a window holds, or null. The cell is good until the value store next grows.
const Cell* face_of_window(Hwnd hwnd);
// The window of a face: the handle! that starts its state block, 0 when there is none.
Hwnd window_of_face(const Cell* face);
// A facet of a face object (none when the face is no object or lacks it). The cell lives in the object.
const Cell* facet(const Cell* face, Facet f);
// Writes a facet without telling the face (no change handler runs).
void set_facet(const Cell* face, Facet f, const Cell* value);
// The cell of an object's field, to write without telling the object (null when it lacks the field): it comes
// through the values' door, so the collector's barrier has seen what the field held. Good until anything
// allocates or runs code; ask again after that.
Cell* field_to_write(const Cell* object, const Cell* word);
// The canonical symbol of a face's type word, 0 when it has none.
uint32_t face_type(const Cell* face);
// The face kinds (kinds.def), by their type words.
enum class FaceKind : uint32_t {
#define ZOL_FACE_KIND(id, word, ...) id,
#include "gui/backend/kinds.def"
#undef ZOL_FACE_KIND
    count
};
// The kind of a face, FaceKind::count for a face of no kind the back-end knows.
FaceKind face_kind(const Cell* face);
uint32_t face_kind_symbol(FaceKind k);
bool face_is(const Cell* face, FaceKind k);
// Whether the face's flags facet (a word or a block of words) names a flag.
bool face_has_flag(const Cell* face, uint32_t flag_symbol);
// The flag bits of a face's flags facet (a word or a block of words); a word outside the table raises
// invalid-arg with it.
uint32_t face_flag_bits(const Cell* flags);
// Whether a base, rich-text or window face is drawn with per-pixel alpha: a colour that is not opaque.
bool face_needs_layered(const Cell* face, uint32_t flag_bits);
// A planar facet in logical units; false (and 0, 0) for a value that is none of pair! and point2D!.
bool planar(const Cell* v, double* x, double* y);
// Whether a facet's value counts as set: anything but none and false.
bool truthy(const Cell* c);

}  // namespace zol::gui
