// Faces to windows: make-view, update-view, destroy-view and the smaller platform routines beside them.
#include "gui/backend/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "gui/backend/dpi.h"
#include "gui/backend/draw/draw.h"
#include "gui/backend/loop.h"
#include "gui/backend/procedures.h"
#include "gui/backend/text/fonts.h"
#include "gui/backend/text/para.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/lists.h"
#include "gui/backend/widgets/menus.h"
#include "gui/backend/widgets/kinds.h"
#include "gui/backend/widgets/tab_panel.h"
#include "gui/backend/widgets/window.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/ownership.h"
#include "runtime/values/services.h"

namespace zol::gui {

using namespace window;

namespace {

// --- the words make-view reads

uint32_t g_sym_cursor = 0;
struct CursorRow {
    const char* name;
    uint32_t cursor;
    uint32_t symbol;
};
CursorRow g_cursors[] = {{"I-beam", IDC_IBEAM, 0},     {"hand", IDC_HAND, 0},         {"cross", IDC_CROSS, 0},
                         {"resize-ns", IDC_SIZENS, 0}, {"resize-ew", IDC_SIZEWE, 0}, {"resize-we", IDC_SIZEWE, 0}};

uint32_t canonical(const Cell* word) { return symbol_resolve(word_symbol(word)); }

// The words are made the first time a face needs them, not by every program's start.
void words_ready() {
    if (g_sym_cursor) return;
    for (CursorRow& r : g_cursors) r.symbol = symbol_resolve(symbol_make(r.name));
    g_sym_cursor = symbol_resolve(symbol_make("cursor"));
}

// The row of a face's kind when make-view makes a window of it.
const KindRow* window_row(const Cell* face) {
    const KindRow* row = kind_row(face);
    return row && row->window_class ? row : nullptr;
}

// --- facets

// The window layer holds a place from -32768 to 32767 pixels and a side from 0 to 32767 (its messages carry
// 16 bits, and no canvas is larger): a face asking for more (or for a place or side that is not a number)
// gets the nearest a window holds, and the facet reads what the face got. A top-level window's side is kept
// by its own procedure, frame included.
constexpr int32_t PLACE_MIN = -32768, PLACE_MAX = 32767, SIDE_MAX = 32767;
void hold_in_window(const Cell* face, Facet f, int32_t* dx, int32_t* dy) {
    bool size = f == Facet::size;
    auto fit = [size](int32_t v) { return size ? std::clamp(v, 0, SIDE_MAX) : std::clamp(v, PLACE_MIN, PLACE_MAX); };
    int32_t x = fit(*dx), y = fit(*dy);
    const Cell* value = facet(face, f);
    double lx, ly;
    planar(value, &lx, &ly);
    bool fit_x = x == *dx && !std::isnan(lx), fit_y = y == *dy && !std::isnan(ly);
    if (fit_x && fit_y) return;
    if (!fit_x) lx = logical(x);
    if (!fit_y) ly = logical(y);
    Cell held;
    if (cell_is(value, TYPE_PAIR)) {
        pair_make_at(&held, int32_t(lx), int32_t(ly));
    } else {
        point2d_make_at(&held, float(lx), float(ly));
    }
    set_facet(face, f, &held);
    *dx = x;
    *dy = y;
}

// An offset given as a pair! is kept as a point2D! from now on.
void offset_to_point(const Cell* face) {
    const Cell* offset = facet(face, Facet::offset);
    if (!cell_is(offset, TYPE_PAIR)) return;
    Cell p;
    point2d_make_at(&p, float(pair_x(offset)), float(pair_y(offset)));
    set_facet(face, Facet::offset, &p);
}

// The cells of a face's state block from its head, and their count (0 for no block).
Series* state_series(const Cell* face, uint32_t* head) {
    const Cell* state = facet(face, Facet::state);
    if (!cell_is(state, TYPE_BLOCK)) return nullptr;
    *head = series_index(state);
    return cell_series(state);
}

uint32_t changed_bits(const Cell* face) {
    uint32_t head;
    Series* s = state_series(face, &head);
    if (!s || s->used() < head + 2) return 0;
    const Cell* bits = s->cells() + head + 1;
    return cell_is(bits, TYPE_INTEGER) ? uint32_t(cell_int(bits)) : 0;
}

void set_changed_bits(const Cell* face, uint32_t bits) {
    uint32_t head;
    Series* s = state_series(face, &head);
    if (!s || s->used() < head + 2) return;
    set_integer(series_cells_to_write(s) + head + 1, int32_t(bits));
}

// The frame a top-level window keeps around its client area (its menu bar). A window too small for its bar
// has no client area left, so the frame is measured to where the client area begins, too.
// The cursor option of a face's options: a word names a system cursor (any other word the arrow); none
// when the options say nothing of a cursor.
void apply_cursor_option(Hwnd h, const Cell* face) {
    WindowData* d = window_data(h);
    if (!d) return;
    words_ready();
    d->cursor = 0;
    const Cell* options = facet(face, Facet::options);
    if (!cell_is(options, TYPE_BLOCK)) return;
    Series* s = cell_series(options);
    uint32_t head = series_index(options), n = s->used() > head ? s->used() - head : 0;
    if (n % 2) return;
    for (uint32_t i = head; i + 1 < s->used(); i += 2) {
        const Cell* key = s->cells() + i;
        const Cell* value = key + 1;
        if (!type_in(FAMILY_ANY_WORD, cell_type(key)) || canonical(key) != g_sym_cursor) continue;
        if (!type_in(FAMILY_ANY_WORD, cell_type(value))) continue;
        d->cursor = IDC_ARROW;
        for (const CursorRow& r : g_cursors) {
            if (r.symbol == canonical(value)) d->cursor = r.cursor;
        }
    }
}

// The window a face's children are made in: a layered base face's internal window, which takes no input
// of its own, else the face's window itself.
Hwnd children_window(Hwnd parent) {
    WindowData* d = parent ? window_data(parent) : nullptr;
    return d && d->layered_internal ? d->layered_internal : parent;
}

// --- make-view (face, parent handle): the new window as a handle!

void make_view_routine(const Cell*) {
    GcRoot face(*arg_object(0));
    Hwnd parent = 0;
    if (cell_is(arg(1), TYPE_HANDLE)) parent = Hwnd(handle_value(arg(1)));
    const KindRow* row = window_row(face.get());
    const ClassEntry* entry = row ? nullptr : class_entry(face_type(face.get()));
    if (!row && !entry) fire(ERR_SCRIPT_FACE_TYPE, facet(face.get(), Facet::type));
    MakeContext c;
    c.face = face.get();
    c.parent = parent;
    c.flags = face_flag_bits(facet(face.get(), Facet::flags));
    offset_to_point(face.get());
    planar(facet(face.get(), Facet::offset), &c.x, &c.y);
    c.has_size = planar(facet(face.get(), Facet::size), &c.w, &c.h);
    bool pair = cell_is(facet(face.get(), Facet::size), TYPE_PAIR);
    bool visible = truthy(facet(face.get(), Facet::visible_q));
    bool is_window = row && row->role == KindRole::top;

    c.style = WS_CHILD | WS_CLIPSIBLINGS;
    if (visible && !is_window) c.style |= WS_VISIBLE;
    if (!truthy(facet(face.get(), Facet::enabled_q))) c.style |= WS_DISABLED;
    if (c.flags & FLAG_SCROLLABLE) c.style |= WS_HSCROLL | WS_VSCROLL;
    const Cell* para = facet(face.get(), Facet::para);
    if (row && cell_is(para, TYPE_OBJECT) && row->role != KindRole::canvas) {
        c.style |= para_flags(face_kind_symbol(row->kind), para);
    }
    const Cell* t = facet(face.get(), Facet::text);
    if (cell_is(t, TYPE_STRING)) c.text = string_to_utf8(t);
    std::string cls = row ? row->window_class : entry->class_name;
    uintptr_t menu = 0;
    if (entry) {
        c.style |= entry->style;
        c.ex_style |= entry->ex_style;
        menu = entry->menu;
    } else {
        c.style |= row->base_style;
        if (row->make) row->make(c);
    }
    if (!is_window) parent = children_window(parent);
    c.parent = parent;
    uint32_t style = c.style, ex_style = c.ex_style;
    double x = c.x, y = c.y, w = c.w, hgt = c.h;
    bool has_size = c.has_size;
    const std::string& text = c.text;
    int32_t dx = device(x), dy = device(y), dw = device(w), dh = device(hgt);
    hold_in_window(face.get(), Facet::offset, &dx, &dy);
    if (!is_window && has_size) hold_in_window(face.get(), Facet::size, &dw, &dh);
    // A window face's menu bar, above its client area of the face's size.
    if (is_window && !menu) menu = uintptr_t(menu_bar_make(face.get()));
    int32_t client_w = dw, client_h = dh;
    if (is_window) {
        Rect outer{0, 0, dw, dh};
        adjust_window_rect(&outer, style, menu != 0, ex_style);
        dw = outer.width();
        dh = outer.height();
    }
    // The window's first WM_SIZE reports its size before the face asked for pairs: the size stays as given.
    GcRoot given_size(*facet(face.get(), Facet::size));
    register_window_classes();
    // A modal window belongs to the window that was active: it stays above it, goes with it, and hands the
    // keyboard back to it when it closes (not to whichever window is newest).
    Hwnd owner = is_window ? ((c.flags & FLAG_MODAL) ? get_active_window() : 0) : parent;
    Hwnd h = create_window(ex_style, cls, text, style, dx, dy, dw, dh, owner, menu, face.get());
    // A window made part way goes with a failure: its face never held it, and shown again makes another. It
    // is ended once the error is caught, not while it unwinds (ending it sends messages that run handlers).
    GcRoot error;
    bool failed = false;
    Cell* base = g_args.base;
    Cell* top = g_args.top;
    CallFrame* frames = g_frames.top;
    stack_mark_try(&g_word[W_TRY]);
    try {
        callback_raise_parked();
        if (!h) fire(ERR_ACCESS_NO_CREATE, facet(face.get(), Facet::type));
        if (has_size) set_facet(face.get(), Facet::size, given_size.get());
        // Its first report of its place, made then too, spoke in pairs for a face sized in pairs: the offset is a
        // point from its making on all the same.
        offset_to_point(face.get());
        if (WindowData* d = window_data(h)) {
            if (pair) d->backend_bits |= BACKEND_PAIR;
            d->face_flags = c.flags;
        }
        // A window being made is kept to the screen by the window layer, which knows not yet whose it is: now
        // that it does, the window takes the size asked (no larger than the screens together), and the face's
        // size reads what the window got.
        if (is_window) {
            Rect r;
            if (get_window_rect(h, &r) && (r.width() != dw || r.height() != dh)) {
                set_window_pos(h, 0, 0, 0, dw, dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            // A menu bar wider than the window takes more than the one row the frame was reckoned with.
            Rect c;
            if (menu && get_client_rect(h, &c) && c.height() != client_h) size_top_window(h, client_w, client_h);
            // A window held smaller than it asked (larger than the screen) was placed for the size it asked:
            // centred, it would lie far to the left of the screen. It comes onto the screen nearest the middle
            // of what it asked, as much of it as the screen holds.
            if (get_window_rect(h, &r) && (r.width() < dw || r.height() < dh)) {
                double mx = x + (has_size ? w : 0) / 2, my = y + (has_size ? hgt : 0) / 2;
                Point middle{std::isfinite(mx) ? device(mx) : 0, std::isfinite(my) ? device(my) : 0};
                Rect screen = monitors()[monitor_from_point(middle)].area;
                int32_t nx = r.width() < dw ? std::clamp(r.left, screen.left, std::max(screen.left, screen.right - r.width())) : r.left;
                int32_t ny = r.height() < dh ? std::clamp(r.top, screen.top, std::max(screen.top, screen.bottom - r.height())) : r.top;
                if (nx != r.left || ny != r.top) {
                    set_window_pos(h, 0, nx, ny, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                    offset_to_point(face.get());
                }
            }
            // Its size reads what it got.
            if (has_size && get_client_rect(h, &c) && (c.width() != client_w || c.height() != client_h)) {
                send_message(h, WM_SIZE, SIZE_RESTORED, make_lparam(c.width(), c.height()));
            }
        }
        bring_window_to_top(h);
        set_widget_font(h, face.get());
        attach_face(h, face.get());
        apply_cursor_option(h, face.get());
        // The kind finishes its window, and fills it from the face's data and image.
        if (row) {
            c.hwnd = h;
            if (row->make) row->make(c);
            if (row->update) {
                row->update(h, face.get(), Facet::data, true);
                row->update(h, face.get(), Facet::image, true);
            }
            callback_raise_parked();
        }
        const Cell* rate = facet(face.get(), Facet::rate);
        if (!cell_is(rate, TYPE_NONE)) {
            GcRoot r(*rate);
            face_set_rate(h, r.get());
        }
        unwind_frame_drop();
    } catch (const ErrorUnwind&) {
        *error = *stack_top();
        failed = true;
    } catch (const PendingUnwind&) {
        g_frames.top = frames;
        throw;
    }
    if (failed) {
        g_system.pending = UNWIND_NONE;
        g_args.base = base;
        g_args.top = top;
        g_frames.top = frames;
        if (h) {
            if (WindowData* d = window_data(h)) d->closing = true;
            destroy_window(h);
        }
        error_rethrow(error.get());
    }
    handle_make_at(arg(0), int32_t(h), HANDLE_WINDOW);
}
// --- update-view

constexpr uint32_t bit(Facet f) { return 1u << uint32_t(f); }

// The layered update of a face drawn by the back-end: its window paints again.
void repaint(Hwnd h, bool erase) { invalidate_rect(h, nullptr, erase); }

void update_face(const Cell* face_cell, uint32_t keep) {
    GcRoot face(*face_cell);
    Hwnd h = window_of_face(face.get());
    if (!h) return;
    uint32_t saved = changed_bits(face.get());
    uint32_t bits = saved & ~keep;
    set_changed_bits(face.get(), saved & keep);
    const KindRow* row = window_row(face.get());
    KindRole role = row ? row->role : KindRole::control;
    // The back-end draws a canvas, a container and a window itself; a control paints its own background.
    bool drawn = role == KindRole::canvas || role == KindRole::container || role == KindRole::top;
    // A window or panel paints its colour when its background is erased (its paint draws only a draw block),
    // and the faces without a colour of their own in it show it: a new colour, image or draw of one is painted
    // with its background erased, and its children again.
    bool container = role == KindRole::container || role == KindRole::top;
    bool top = role == KindRole::top;
    // The facets whose change was taken up: one that raises an error is not tried again by every later update
    // (a flag word no window knows would refuse each change to come), those after it are.
    uint32_t taken = 0;
    auto on = [&](Facet f) {
        taken |= bit(f);
        return (bits & bit(f)) != 0;
    };
    // What the face's kind does with a changed facet, after what every window does with it.
    auto kind_part = [&](Facet f) {
        if (row && row->update) row->update(h, face.get(), f, false);
    };
    try {
        if (on(Facet::offset)) {
            offset_to_point(face.get());
            double x, y;
            planar(facet(face.get(), Facet::offset), &x, &y);
            int32_t dx = device(x), dy = device(y);
            hold_in_window(face.get(), Facet::offset, &dx, &dy);
            set_window_pos(h, 0, dx, dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            kind_part(Facet::offset);
        }
        if (on(Facet::size)) {
            const Cell* size = facet(face.get(), Facet::size);
            if (WindowData* d = window_data(h)) {
                d->backend_bits = cell_is(size, TYPE_PAIR) ? d->backend_bits | BACKEND_PAIR : d->backend_bits & ~BACKEND_PAIR;
            }
            double w, hgt;
            if (planar(size, &w, &hgt)) {
                int32_t dw = device(w), dh = device(hgt);
                if (top) {
                    size_top_window(h, dw, dh);
                } else {
                    hold_in_window(face.get(), Facet::size, &dw, &dh);
                    set_window_pos(h, 0, 0, 0, dw, dh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
            }
            kind_part(Facet::size);
        }
        if (on(Facet::text)) {
            if (role == KindRole::canvas) {
                repaint(h, false);
            } else {
                const Cell* t = facet(face.get(), Facet::text);
                set_window_text(h, cell_is(t, TYPE_STRING) ? string_to_utf8(t) : std::string());
            }
            kind_part(Facet::text);
        }
        if (on(Facet::data)) kind_part(Facet::data);
        if (on(Facet::enabled_q)) {
            enable_window(h, truthy(facet(face.get(), Facet::enabled_q)));
            kind_part(Facet::enabled_q);
        }
        if (on(Facet::visible_q)) {
            // (a canvas shown is not activated: it takes the keyboard only when clicked)
            bool shown = truthy(facet(face.get(), Facet::visible_q));
            show_window(h, !shown ? SW_HIDE : role == KindRole::canvas ? SW_SHOWNA : SW_SHOW);
            kind_part(Facet::visible_q);
        }
        if (on(Facet::selected)) kind_part(Facet::selected);
        if (on(Facet::flags)) {
            uint32_t flags = face_flag_bits(facet(face.get(), Facet::flags));
            if (WindowData* d = window_data(h)) d->face_flags = flags;
            kind_part(Facet::flags);
        }
        if (on(Facet::color)) kind_part(Facet::color);
        if (on(Facet::image)) kind_part(Facet::image);
        // A para put in place of another aligns the text as a change of one of its fields does.
        if (on(Facet::para) && row) {
            para_style_apply(h, face.get());
            kind_part(Facet::para);
        }
        if (bits & (bit(Facet::draw) | bit(Facet::color) | bit(Facet::image) | bit(Facet::para))) {
            if (container) {
                redraw_window(h, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            } else {
                repaint(h, !drawn);
            }
        }
        // The faces of a pane are stacked in its order; a tab panel's are its pages, shown one at a time.
        if (on(Facet::pane) && role != KindRole::pages) {
            const Cell* pane = facet(face.get(), Facet::pane);
            if (cell_is(pane, TYPE_BLOCK)) {
                GcRoot keep_pane(*pane);
                Series* s = cell_series(keep_pane.get());
                for (uint32_t i = series_index(keep_pane.get()); i < s->used(); i++) {
                    if (Hwnd child = window_of_face(s->cells() + i)) {
                        set_window_pos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
                    }
                }
            }
        }
        if (on(Facet::rate)) {
            GcRoot rate(*facet(face.get(), Facet::rate));
            face_set_rate(h, rate.get());
        }
        if (on(Facet::font)) {
            set_widget_font(h, face.get());
            repaint(h, !drawn);
        }
        if (on(Facet::options)) {
            apply_cursor_option(h, face.get());
            kind_part(Facet::options);
        }
        if (on(Facet::menu)) kind_part(Facet::menu);
        callback_raise_parked();
    } catch (...) {
        // What was not applied waits for the next update.
        set_changed_bits(face.get(), changed_bits(face.get()) | (bits & ~taken));
        throw;
    }
}

void update_view_routine(const Cell*) {
    GcRoot target(*arg(0));
    if (cell_is(target.get(), TYPE_BLOCK)) {
        Series* s = cell_series(target.get());
        for (uint32_t i = series_index(target.get()); i < s->used(); i++) {
            if (!cell_is(s->cells() + i, TYPE_OBJECT)) fire_with_type(ERR_SCRIPT_INVALID_TYPE, cell_type(s->cells() + i));
        }
        for (uint32_t i = series_index(target.get()); i < cell_series(target.get())->used(); i++) {
            Cell face = cell_series(target.get())->cells()[i];
            if (!face_is(&face, FaceKind::screen)) update_face(&face, 0);
        }
    } else if (cell_is(target.get(), TYPE_OBJECT)) {
        if (!face_is(target.get(), FaceKind::screen)) update_face(target.get(), 0);
    } else {
        fire_with_type(ERR_SCRIPT_INVALID_TYPE, cell_type(target.get()));
    }
    set_none(arg(0));
}

// --- destroy-view (face, release): the face's window and those of its children end, their states with
// them; with release, the event loop the window's view opened ends.

void forget_windows(const Cell* face, int depth) {
    if (!cell_is(face, TYPE_OBJECT) || depth > 64) return;
    GcRoot keep(*face);
    set_facet(keep.get(), Facet::state, &g_none_value);
    // (a closed window has no focused face left to give the keyboard to when it is shown again)
    if (face_is(keep.get(), FaceKind::window)) set_facet(keep.get(), Facet::selected, &g_none_value);
    const Cell* pane = facet(keep.get(), Facet::pane);
    if (!cell_is(pane, TYPE_BLOCK)) return;
    GcRoot p(*pane);
    for (uint32_t i = series_index(p.get()); i < cell_series(p.get())->used(); i++) {
        Cell child = cell_series(p.get())->cells()[i];
        forget_windows(&child, depth + 1);
    }
}

void destroy_view_routine(const Cell*) {
    GcRoot face(*arg_object(0));
    bool release = truthy(arg(1));
    if (Hwnd h = window_of_face(face.get())) {
        if (WindowData* d = window_data(h)) d->closing = true;
        destroy_window(h);
        view_loop_release(h, release);
    }
    forget_windows(face.get(), 0);
    callback_raise_parked();
    set_none(arg(0));
}

// --- the smaller routines

Hwnd handle_window(const Cell* c) {
    if (!cell_is(c, TYPE_HANDLE)) return 0;
    Hwnd h = Hwnd(handle_value(c));
    return h && window::is_window(h) ? h : 0;
}

void make_null_handle_routine(const Cell*) { handle_make_at(arg(0), 0, HANDLE_NULL); }

// show-window: a window shown the first time, painted, brought forward, and its selected face focused. A
// window already shown is left where it is: `show` calls this after every change, and a window a timer
// changes would take the keys typed into another.
void show_window_routine(const Cell*) {
    Hwnd h = handle_window(arg(0));
    WindowData* data = h ? window_data(h) : nullptr;
    if (h && !(data && data->shown && window::is_visible(h))) {
        if (data) data->shown = true;
        show_window(h, SW_SHOWDEFAULT);
        update_window(h);
        set_foreground_window(h);
        if (const Cell* face = face_of_window(h); face && cell_is(facet(face, Facet::selected), TYPE_OBJECT)) {
            focus_selected_face(h);
        }
        callback_raise_parked();
    }
    set_none(arg(0));
}

void refresh_window_routine(const Cell*) {
    if (Hwnd h = handle_window(arg(0))) update_window(h);
    callback_raise_parked();
    set_none(arg(0));
}

// redraw face /part offset size: the face's window painted again now, all of it or, with /part, the
// rectangle at offset of size (logical units, widened to whole pixels) alone: the rest keeps its pixels, and
// the display is sent that rectangle only.
void redraw_routine(const Cell*) {
    if (Hwnd h = window_of_face(arg(0))) {
        double x, y, w, hgt;
        if (truthy(arg(1)) && planar(arg(2), &x, &y) && planar(arg(3), &w, &hgt)) {
            if (w <= 0 || hgt <= 0) {
                set_none(arg(0));
                return;
            }
            Rect r{whole_pixels(std::floor(x * g_dpi_factor)), whole_pixels(std::floor(y * g_dpi_factor)),
                   whole_pixels(std::ceil((x + w) * g_dpi_factor)), whole_pixels(std::ceil((y + hgt) * g_dpi_factor))};
            invalidate_rect(h, &r, false);
        } else {
            invalidate_rect(h, nullptr, false);
        }
        // What else of its window waits to be painted (the caret face moved over it, a scroll bar's new place)
        // is painted with it, so that the display is sent one change rather than a second one a moment later.
        redraw_window(get_ancestor(h, GA_ROOT), nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        // (now on the display too: the code that asked may keep the event loop from running a while)
        window::present_now();
        callback_raise_parked();
    }
    set_none(arg(0));
}

// scroll-face face by: the pixels the face's window shows moved by an offset (logical units), as a scroll
// moves them: what the move uncovers is to be painted (a redraw/part of it paints it now), the rest keeps its
// pixels, and the display moves what it shows rather than being sent it again. True when the pixels moved;
// false when the offset is no whole number of device pixels, and all of the face is to be painted instead.
void scroll_face_routine(const Cell*) {
    bool moved = false;
    double x, y;
    if (Hwnd h = window_of_face(arg(0)); h && planar(arg(1), &x, &y)) {
        double dx = x * g_dpi_factor, dy = y * g_dpi_factor;
        if (dx == std::floor(dx) && dy == std::floor(dy) && std::abs(dx) < 65536 && std::abs(dy) < 65536) {
            moved = scroll_window(h, int32_t(dx), int32_t(dy), nullptr);
        } else {
            invalidate_rect(h, nullptr, false);
        }
    }
    set_logic(arg(0), moved);
}

// draw-face (face, commands): the commands drawn on the face's window now, over its background.
void draw_face_routine(const Cell*) {
    GcRoot face(*arg_object(0)), commands(*arg_block(1));
    if (Hwnd h = window_of_face(face.get())) draw_on_window(h, face.get(), commands.get());
    callback_raise_parked();
    set_none(arg(0));
}

// detach-image: the image no longer tells a face of its changes.
void detach_image_routine(const Cell*) {
    ownership_unbind(arg_of(0, TYPE_IMAGE));
    set_none(arg(0));
}

// A change inside the data of a text-list, of a drop-down or drop-list (when it names how many values
// changed) or of a tab panel, mirrored item by item in its control (the arguments as on-change-facet has
// them); false for any other, and for a list's data reordered or replaced in place, which updates the face
// as a whole.
bool change_in_data(const Cell* face) {
    FaceKind kind = face_kind(face);
    Hwnd h = window_of_face(face);
    if (!h) return false;
    const Cell* action = arg(3);
    uint32_t a = type_in(FAMILY_ANY_WORD, cell_type(action)) ? canonical(action) : 0;
    bool part_given = cell_is(arg(6), TYPE_INTEGER);
    GcRoot target(*arg(2));
    const Cell* brought = cell_is(arg(4), TYPE_NONE) || cell_is(arg(4), TYPE_UNSET) ? nullptr : arg(4);
    int32_t index = cell_is(arg(5), TYPE_INTEGER) ? cell_int(arg(5)) : 0;
    int32_t part = part_given ? cell_int(arg(6)) : 0;
    bool list = kind == FaceKind::text_list || kind == FaceKind::drop_down || kind == FaceKind::drop_list;
    // Values moved in from another series arrive as insertions do, item by item, the choice going with its item.
    bool arrived = brought && type_in(FAMILY_SERIES, cell_type(brought)) && brought->w2 != target->w2 &&
                   (word_is(a, "move") || word_is(a, "moved"));
    if (list && cell_is(target.get(), TYPE_BLOCK) && !arrived) {
        Reorder r = reordering(a);
        if (r == Reorder::after) {
            own_list_items(face);
            return false;
        }
        if (r == Reorder::before) return true;
    }
    switch (kind) {
        case FaceKind::text_list:
            update_list(face, target.get(), a, brought, index, part, false);
            break;
        case FaceKind::drop_down:
        case FaceKind::drop_list:
            if (part_given) update_list(face, target.get(), a, brought, index, part, true);
            break;
        case FaceKind::tab_panel: update_tabs(face, target.get(), a, brought, index, part); break;
        default: return false;
    }
    callback_raise_parked();
    return true;
}

// on-change-facet (face facet target action new index part): a change inside a pane reaches the windows
// (faces taken out are hidden and detached, faces put in are attached and stacked); a change inside a list's
// or tab panel's data reaches its items; any other change updates the face as a whole.
void on_change_facet_routine(const Cell*) {
    GcRoot face(*arg_object(0));
    const Cell* word = arg(1);
    bool is_word = type_in(FAMILY_ANY_WORD, cell_type(word));
    bool pane = is_word && canonical(word) == symbol_resolve(symbol_make("pane"));
    bool data = is_word && canonical(word) == symbol_resolve(symbol_make("data"));
    if (data && change_in_data(face.get())) {
        set_none(arg(0));
        return;
    }
    if (!pane) {
        update_face(face.get(), 0);
        set_none(arg(0));
        return;
    }
    Hwnd parent = window_of_face(face.get());
    const Cell* action = arg(3);
    uint32_t a = type_in(FAMILY_ANY_WORD, cell_type(action)) ? canonical(action) : 0;
    auto is = [&](const char* name) { return a == symbol_resolve(symbol_make(name)); };
    GcRoot target(*arg(2));
    if (cell_is(target.get(), TYPE_BLOCK)) {
        int32_t index = cell_is(arg(5), TYPE_INTEGER) ? cell_int(arg(5)) : 0;
        int32_t part = cell_is(arg(6), TYPE_INTEGER) ? cell_int(arg(6)) : 0;
        bool removing = is("take") || is("clear") || is("remove") || is("change");
        bool tabs = face_kind(face.get()) == FaceKind::tab_panel;
        // A pane put in another order (or swapped with another) restacks its faces and shows none that is hidden.
        bool reordered = is("reversed") || is("sorted") || is("randomized") || is("swaped");
        uint32_t from = series_index(target.get()) + uint32_t(index < 0 ? 0 : index);
        for (uint32_t i = from; i < from + uint32_t(part < 0 ? 0 : part) && i < cell_series(target.get())->used(); i++) {
            Cell child = cell_series(target.get())->cells()[i];
            Hwnd h = window_of_face(&child);
            if (!h) continue;
            if (removing) {
                set_facet(&child, Facet::visible_q, &g_false_value);
                show_window(h, SW_HIDE);
            } else if (tabs) {
                // A tab panel's page put in stays in the window it was made in, and is shown only as the
                // chosen page (below): the pages after it have moved, the chosen one may be another now.
                set_facet(&child, Facet::visible_q, &g_false_value);
                show_window(h, SW_HIDE);
            } else if (parent) {
                // A face moved in from another pane brings its window from another parent.
                Hwnd home = children_window(parent);
                if (get_parent(h) != home && (get_style(h) & WS_CHILD)) set_parent(h, home);
                if (!reordered) set_facet(&child, Facet::visible_q, &g_true_value);
                set_window_pos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
                if (!reordered) show_window(h, SW_SHOWNA);
            }
        }
        // The page `selected` names is the one shown, the others hidden, while the tab panel is shown.
        if (tabs && !removing && parent && is_visible(parent)) {
            const Cell* selected = facet(face.get(), Facet::selected);
            show_page(face.get(), cell_is(selected, TYPE_INTEGER) ? cell_int(selected) - 1 : -1);
        }
    }
    callback_raise_parked();
    set_none(arg(0));
}

// window-frame face: what a window face's window takes around its client area, as a pair of logical units
// (rounded up, so that a window fitted by it stays within): its menu bar and the window manager's frame and
// title bar. A face not shown yet is reckoned with the one row of the menu bar it would be made with; once
// shown, with the rows its bar takes at the window's width.
void window_frame_routine(const Cell*) {
    const Cell* face = arg_object(0);
    if (!face_is(face, FaceKind::window)) {
        pair_make_at(arg(0), 0, 0);
        return;
    }
    Hwnd h = window_of_face(face);
    Point around{0, 0};
    if (h) {
        around = frame_of(h);
    } else {
        Rect outer{0, 0, 0, 0};
        adjust_window_rect(&outer, 0, menu_bar_block_q(facet(face, Facet::menu), face_type(face)), 0);
        around = Point{outer.width(), outer.height()};
    }
    Rect decoration = window_decoration(h);
    around.x += decoration.left + decoration.right;
    around.y += decoration.top + decoration.bottom;
    pair_make_at(arg(0), int32_t(std::ceil(logical(around.x))), int32_t(std::ceil(logical(around.y))));
}

// toggle-GPU: drawing has one device here, which nothing switches.
void toggle_gpu_routine(const Cell*) { logic_set_result(false); }

// A screen face as an image! of its size in pixels: the top-level windows on it, bottom first, over black.
void screen_to_image(const Cell* face, Cell* out) {
    double x, y, w, hgt;
    planar(facet(face, Facet::offset), &x, &y);
    planar(facet(face, Facet::size), &w, &hgt);
    Pixels screen;
    screen.width = device(w);
    screen.height = device(hgt);
    if (screen.width <= 0 || screen.height <= 0) {
        set_none(out);
        return;
    }
    screen.argb.assign(size_t(screen.width) * size_t(screen.height), 0xFF000000);
    for (Hwnd top : top_level_windows()) {
        Rect r;
        Pixels pixels;
        if (!is_visible(top) || !get_window_rect(top, &r)) continue;
        redraw_window(top, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (!back_buffer(top, &pixels)) continue;
        for (int32_t row = 0; row < pixels.height; row++) {
            int32_t sy = r.top - whole_pixels(y) + row;
            if (sy < 0 || sy >= screen.height) continue;
            for (int32_t col = 0; col < pixels.width; col++) {
                int32_t sx = r.left - whole_pixels(x) + col;
                if (sx >= 0 && sx < screen.width) screen.argb[size_t(sy) * size_t(screen.width) + size_t(sx)] = pixels.at(col, row) | 0xFF000000;
            }
        }
    }
    image_make_at(out, image_from_memory(uint32_t(screen.width), uint32_t(screen.height), 0, screen.argb.data()));
}

// A face as an image!: the pixels its window shows, its children composed over it; none without a window.
// A screen gives what is on it.
bool face_to_image(const Cell* face, Cell* out) {
    if (face_is(face, FaceKind::screen)) {
        screen_to_image(face, out);
        return true;
    }
    Hwnd h = window_of_face(face);
    if (!h) {
        set_none(out);
        return true;
    }
    redraw_window(h, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Pixels pixels;
    if (!snapshot(h, &pixels)) {
        set_none(out);
        return true;
    }
    uint32_t record = image_from_memory(uint32_t(pixels.width), uint32_t(pixels.height), 0, pixels.argb.data());
    image_make_at(out, record);
    return true;
}

// active-window: the window face whose window is active, the one a modal window opened now belongs to.
void active_window_routine(const Cell*) {
    Hwnd h = get_active_window();
    const Cell* face = h ? face_of_window(h) : nullptr;
    if (face && face_is(face, FaceKind::window)) {
        *arg(0) = *face;
    } else {
        set_none(arg(0));
    }
}

const RoutineRow kRoutines[] = {
    {"make-null-handle", make_null_handle_routine, 0},
    {"make-view", make_view_routine, 2},
    {"update-view", update_view_routine, 1},
    {"destroy-view", destroy_view_routine, 2},
    {"show-window", show_window_routine, 1},
    {"refresh-window", refresh_window_routine, 1},
    {"redraw", redraw_routine, 3},
    {"draw-face", draw_face_routine, 2},
    {"scroll-face", scroll_face_routine, 2},
    {"detach-image", detach_image_routine, 1},
    {"on-change-facet", on_change_facet_routine, 7},
    {"toggle-GPU", toggle_gpu_routine, 0},
    {"window-frame", window_frame_routine, 1},
    {"active-window", active_window_routine, 0},
};
}  // namespace

const RoutineTable g_view_routines = kRoutines;

void view_init() { g_io.face_to_image = face_to_image; }

}  // namespace zol::gui
