// The kinds that show a value along a length (range.cpp): progress, slider and scroller; their hooks
// (kinds.def).
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "gui/backend/widgets/kinds.h"

namespace zol::gui {

// A slider's data follows its thumb; answers whether it changed.
bool slider_follow(Hwnd slider);
// A scroller's bar moves by a scroll request (line, page, thumb track to a position) and its face follows;
// answers whether it moved.
bool scroller_request(Hwnd scroller, uint32_t request, int32_t track);
// A scroller's range, page and position from its face's data (made: as it starts), its page from selected.
void set_scroller(Hwnd scroller, const Cell* face, bool made);
void set_scroller_page(Hwnd scroller, const Cell* face);
void progress_make(MakeContext& c);
void slider_make(MakeContext& c);
void scroller_make(MakeContext& c);
void range_update(Hwnd h, const Cell* face, Facet f, bool made);
void scroller_update(Hwnd h, const Cell* face, Facet f, bool made);

}  // namespace zol::gui
