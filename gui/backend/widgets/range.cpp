// The kinds that show a value along a length: the progress bar, the slider and the scroller, each vertical
// when taller than wide. A slider's or progress bar's position is its data's ratio of its length.
#include "gui/backend/widgets/range.h"

#include <algorithm>
#include <cmath>

#include "gui/backend/widgets/body.h"
#include "gui/backend/widgets/helpers.h"
#include "runtime/datatypes/float.h"

namespace zol::gui {

using namespace window;

namespace {

bool taller(const MakeContext& c) { return c.h > c.w; }

// A slider or progress bar ranges over its length in pixels (the larger of its width and height), its position
// the data's ratio of that length, a vertical slider's counted from its bottom (as its data reads it back).
// With range, the range is set again first and data that is no ratio puts the position at 0; without,
// such data leaves the position where it is.
void set_range_position(Hwnd h, const Cell* face, bool range) {
    Rect r;
    if (!get_window_rect(h, &r)) return;
    int32_t length = std::clamp(std::max(r.width(), r.height()), 0, 0xFFFF);
    bool slider = face_is(face, FaceKind::slider);
    if (range) {
        if (slider) {
            send_message(h, TBM_SETRANGE, 1, make_lparam(0, length));
        } else {
            send_message(h, PBM_SETRANGE32, 0, length);
        }
    }
    double ratio = ratio_of(facet(face, Facet::data));
    if (ratio < 0 && !range) return;
    int32_t pos = int32_t(std::lround(std::max(0.0, ratio) * length));
    if (slider && (get_style(h) & TBS_VERT)) pos = length - pos;
    if (slider) {
        send_message(h, TBM_SETPOS, 1, pos);
    } else {
        send_message(h, PBM_SETPOS, uintptr_t(pos), 0);
    }
}

}  // namespace

void progress_make(MakeContext& c) {
    if (!c.hwnd && taller(c)) c.style |= PBS_VERTICAL;
}

void slider_make(MakeContext& c) {
    if (!c.hwnd && taller(c)) c.style |= TBS_VERT | TBS_DOWNISLEFT;
}

void scroller_make(MakeContext& c) {
    if (!c.hwnd && taller(c)) c.style |= SBS_VERT;
}

// A new size is a new length to range over.
void range_update(Hwnd h, const Cell* face, Facet f, bool made) {
    if (f == Facet::size) set_range_position(h, face, true);
    if (f == Facet::data) set_range_position(h, face, made);
}

// A scroller's range, page and position follow its data, its page its selected.
void scroller_update(Hwnd h, const Cell* face, Facet f, bool made) {
    if (f == Facet::data) set_scroller(h, face, made);
    if (f == Facet::selected) set_scroller_page(h, face);
}

// --- the scroller and the slider as the controls move them

// scroll-event-data: the face's data is the position's place in the range (0.0 to 1.0), its selected the
// page's share of it (a percent).
namespace {

void scroll_event_data(const Cell* face, const ScrollInfo& info) {
    double range = std::max(1, info.max - info.min);
    Cell v;
    set_float(&v, (info.pos - info.min) / range);
    set_facet(face, Facet::data, &v);
    set_float(&v, info.page / range, TYPE_PERCENT);
    set_facet(face, Facet::selected, &v);
}

}  // namespace

// A scroller's bar from its face. Made: a range of 0 to 100, a page of the data's share of it (a tenth at
// least), and the data 0. Afterwards a ratio as data places the thumb, one as selected sizes the page.
void set_scroller(Hwnd scroller, const Cell* face, bool made) {
    ScrollInfo info;
    info.mask = SIF_ALL;
    if (made) {
        info.min = 0;
        info.max = 100;
        info.page = uint32_t(std::lround(100 * std::max(0.1, ratio_of(facet(face, Facet::data)))));
        info.pos = 0;
        set_scroll_info(scroller, SB_CTL, info, true);
        Cell zero;
        set_integer(&zero, 0);
        set_facet(face, Facet::data, &zero);
        return;
    }
    const Cell* data = facet(face, Facet::data);
    if (!cell_is(data, TYPE_FLOAT) && !cell_is(data, TYPE_PERCENT)) return;
    if (!get_scroll_info(scroller, SB_CTL, &info)) return;
    info.mask = SIF_POS;
    info.pos = info.min + int32_t(std::lround(ratio_of(data) * (info.max - info.min)));
    set_scroll_info(scroller, SB_CTL, info, true);
}

void set_scroller_page(Hwnd scroller, const Cell* face) {
    double ratio = ratio_of(facet(face, Facet::selected));
    ScrollInfo info;
    info.mask = SIF_ALL;
    if (ratio < 0 || !get_scroll_info(scroller, SB_CTL, &info)) return;
    info.mask = SIF_PAGE;
    info.page = uint32_t(std::lround(ratio * (info.max - info.min)));
    set_scroll_info(scroller, SB_CTL, info, true);
}

// A scroller's bar moves by a request: a line by the range times its steps option (a tenth without one), a
// page by the range times its selected, the thumb to where it is dragged; its face follows. Answers whether it
// moved: at an end, a step further is no new value.
bool scroller_request(Hwnd scroller, uint32_t request, int32_t track) {
    HeldFace face(scroller);
    if (!face.get()) return false;
    ScrollInfo info;
    info.mask = SIF_ALL;
    if (!get_scroll_info(scroller, SB_CTL, &info)) return false;
    int32_t range = info.max - info.min;
    double step = ratio_of(face_option(facet(face.get(), Facet::options), "steps"));
    double page = ratio_of(facet(face.get(), Facet::selected));
    int32_t line = std::max(1, int32_t(std::lround(range * (step >= 0 ? step : 0.1))));
    int32_t leap = std::max(1, int32_t(std::lround(range * (page >= 0 ? page : 0.1))));
    int32_t pos = info.pos;
    switch (request) {
        case SB_LINEUP: pos -= line; break;
        case SB_LINEDOWN: pos += line; break;
        case SB_PAGEUP: pos -= leap; break;
        case SB_PAGEDOWN: pos += leap; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: pos = track; break;
        case SB_TOP: pos = info.min; break;
        case SB_BOTTOM: pos = info.max; break;
        default: return false;
    }
    int32_t was = info.pos;
    info.mask = SIF_POS;
    info.pos = std::clamp(pos, info.min, info.max);
    set_scroll_info(scroller, SB_CTL, info, true);
    info.mask = SIF_ALL;
    get_scroll_info(scroller, SB_CTL, &info);
    if (info.pos == was) return false;
    scroll_event_data(face.get(), info);
    return true;
}

// The slider's data follows its thumb: the position over the length it ranges over (as make-view sets it, the
// larger of its width and height), a vertical one's counted from its bottom, so that its top is 1.0. The data
// keeps its type when it is a float! or a percent!, else it becomes a percent!. Answers whether the data
// changed: a drag tells the thumb's last place again at its release, which is no new value.
bool slider_follow(Hwnd slider) {
    HeldFace face(slider);
    if (!face.get()) return false;
    int32_t length = int32_t(send_message(slider, TBM_GETRANGEMAX, 0, 0));
    int32_t pos = std::clamp(int32_t(send_message(slider, TBM_GETPOS, 0, 0)), 0, std::max(0, length));
    if (get_style(slider) & TBS_VERT) pos = length - pos;
    const Cell* data = facet(face.get(), Facet::data);
    TypeId type = cell_is(data, TYPE_FLOAT) ? TYPE_FLOAT : TYPE_PERCENT;
    double ratio = length > 0 ? double(pos) / length : 0.0;
    if (cell_is(data, type) && cell_float(data) == ratio) return false;
    Cell v;
    set_float(&v, ratio, type);
    set_facet(face.get(), Facet::data, &v);
    return true;
}

}  // namespace zol::gui
