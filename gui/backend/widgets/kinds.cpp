// The table of face kinds, one row each from kinds.def.
#include "gui/backend/widgets/kinds.h"

#include <algorithm>
#include <cctype>

#include "gui/backend/widgets/base.h"
#include "gui/backend/widgets/button.h"
#include "gui/backend/widgets/calendar.h"
#include "gui/backend/widgets/camera.h"
#include "gui/backend/widgets/edit.h"
#include "gui/backend/widgets/lists.h"
#include "gui/backend/widgets/range.h"
#include "gui/backend/widgets/tab_panel.h"
#include "gui/backend/widgets/text.h"
#include "gui/backend/widgets/window.h"

namespace zol::gui {

using namespace window;

namespace {

// Each ZOL_FACE_KIND line of kinds.def expands to one row, in file order; kind_row indexes the
// table by FaceKind value, so that order must match the enum's.
const KindRow kKinds[] = {
#define ZOL_FACE_KIND(id, word, window_class, role, base_style, make, update, body) \
    {FaceKind::id, window_class, KindRole::role, base_style, make, update, body},
#include "gui/backend/kinds.def"
#undef ZOL_FACE_KIND
};
// A row added to or removed from kinds.def without the same change to FaceKind stops the build
// here.
static_assert(sizeof kKinds / sizeof kKinds[0] == uint32_t(FaceKind::count));

}  // namespace

const KindRow* kind_row(const Cell* face) {
    FaceKind k = face_kind(face);
    // face_kind gives FaceKind::count for a face of no known kind, which has no row.
    return k == FaceKind::count ? nullptr : &kKinds[uint32_t(k)];
}

ProcedureBody kind_class_body(std::string_view window_class) {
    // Lengths must match first; bytes then compare case-insensitively, cast to uint8_t so tolower
    // never sees a negative char.
    auto same = [window_class](std::string_view name) {
        return name.size() == window_class.size() &&
               std::equal(name.begin(), name.end(), window_class.begin(),
                          [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
    };
    for (const KindRow& row : kKinds) {
        // Rows without a window class are skipped, and the first matching row wins, so kinds
        // sharing a class share its body.
        if (row.window_class && same(row.window_class)) return row.body;
    }
    return nullptr;
}

}  // namespace zol::gui
