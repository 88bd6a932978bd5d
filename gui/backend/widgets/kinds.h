// One row per face kind (kinds.def): the window class, role and base styles of the kind's windows, its two
// hooks, each kept in the kind's own file in this folder, and the procedure body of its class. make-view and update-view do what every window
// needs and ask the kind's row for the rest.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/backend/faces.h"

namespace zol::gui {

// What a face's window is made of. The make hook is called twice: before the window is made (hwnd 0), to
// add the kind's styles to those every window gets, and once the window is made and holds its face, to
// finish it (hwnd set, parent the window it was made in).
struct MakeContext {
    const Cell* face = nullptr;
    Hwnd parent = 0;         // the parent given; once made, the window it is in (a layered base's inner one)
    Hwnd hwnd = 0;           // the new window, 0 while its styles are chosen
    uint32_t flags = 0;      // the face's flag bits
    uint32_t style = 0, ex_style = 0;
    double x = 0, y = 0, w = 0, h = 0;  // the offset and size asked, in logical units
    bool has_size = false;
    std::string text;        // the window's text as it is made
};
using MakeHook = void (*)(MakeContext& c);

// A facet of a made face changed (after what every window does with it), or, with made, a facet the window
// takes its contents from (data, image) once it is made.
using UpdateHook = void (*)(Hwnd h, const Cell* face, Facet f, bool made);

enum class KindRole : uint8_t { control, pages, canvas, container, top };

struct KindRow {
    FaceKind kind;
    const char* window_class;  // null: the kind has no window
    KindRole role;
    uint32_t base_style;
    MakeHook make;
    UpdateHook update;
    ProcedureBody body;  // null: the class's base procedure alone
};

// The row of a face's kind, null for a face of no kind the back-end knows.
const KindRow* kind_row(const Cell* face);
// The procedure body of the kinds shown in a window class (named in any case), null for none.
ProcedureBody kind_class_body(std::string_view window_class);

}  // namespace zol::gui
