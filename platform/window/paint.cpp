// Painting: each window keeps its own pixels (an ARGB surface of its client size), painted between
// begin_paint and end_paint where it was marked to be painted. Composition puts children over their
// parents in z-order, clipped to their parents' client areas: a window replaces the pixels below it, a
// layered one is blended over them with its pixels' alpha times its constant alpha. The surfaces, canvases
// and composition are the graphics floor's. A top-level window keeps its composed pixels between presents
// and the few rectangles that changed since (its damage: what was painted, where the caret blinked): the
// presenter composes and sends those alone. A scroll moves a window's own pixels, and the display is asked to
// move what it shows too; what the move uncovers is painted, composed and sent. (The composed pixels are
// composed again wherever they are read, so they never move: a scroll copies the window's pixels once at
// most, and a vertical one of all its rows turns the ring they are kept in instead.)
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/graphics/canvas.h"
#include "platform/graphics/surface.h"
#include "platform/window/internal.h"
#include "platform/window/menu.h"
#include "platform/window/parts/scroll_bar.h"
#include "platform/window/parts/theme.h"
#include "platform/window/presenter.h"

namespace zol::window {

using namespace detail;

namespace detail {

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

int64_t area(const Rect& r) { return r.empty() ? 0 : int64_t(r.width()) * r.height(); }

// The pixels the union of two rectangles holds beyond theirs.
int64_t waste(const Rect& a, const Rect& b) {
    return area(unite(a, b)) - area(a) - area(b) + area(intersect(a, b));
}

// Whether two rectangles that overlap or touch are better sent as their union: it adds few pixels.
bool join(const Rect& a, const Rect& b) {
    bool meet = a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
    return meet && waste(a, b) * 4 <= area(unite(a, b));
}

void Region::add(Rect r) {
    if (r.empty()) return;
    for (size_t i = 0; i < rects.size();) {
        if (join(rects[i], r)) {
            r = unite(rects[i], r);
            rects.erase(rects.begin() + ptrdiff_t(i));
            i = 0;  // the union may meet one passed already
        } else {
            i++;
        }
    }
    rects.push_back(r);
    while (rects.size() > REGION_RECTS) {
        size_t best_i = 0, best_j = 1;
        int64_t best = -1;
        for (size_t i = 0; i < rects.size(); i++) {
            for (size_t j = i + 1; j < rects.size(); j++) {
                int64_t w = waste(rects[i], rects[j]);
                if (best < 0 || w < best) {
                    best = w;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        Rect joined = unite(rects[best_i], rects[best_j]);
        rects.erase(rects.begin() + ptrdiff_t(best_j));
        rects.erase(rects.begin() + ptrdiff_t(best_i));
        // Those it now holds go into it.
        for (size_t i = 0; i < rects.size();) {
            if (area(intersect(rects[i], joined)) == area(rects[i])) {
                rects.erase(rects.begin() + ptrdiff_t(i));
            } else {
                i++;
            }
        }
        rects.push_back(joined);
    }
}

}  // namespace detail

namespace {

// Puts a window's own pixels at ox, oy (nothing for a window that never painted: what lies below shows).
void paint_own(Window* w, graphics::Composition& into, double ox, double oy, bool replace) {
    if (w->surface) into.put(*w->surface, ox, oy, replace);
}

// A window's own scroll bars beside its client area (whose corner is at ox, oy), and the corner between
// them when both are shown, painted afresh with the theme.
void paint_own_bars(Window* w, graphics::Composition& into, double ox, double oy) {
    if (!w->bar_shown[SB_HORZ] && !w->bar_shown[SB_VERT]) return;
    const Palette& p = palette(w->self);
    const Metrics& m = metrics_of(w->self);
    bool enabled = !(w->style & WS_DISABLED);
    Rect vertical = own_bar_area(w, SB_VERT), horizontal = own_bar_area(w, SB_HORZ);
    // The vertical bar's strip reaches down over the corner.
    if (!vertical.empty() && !horizontal.empty()) vertical.bottom = horizontal.bottom;
    for (uint32_t b : {uint32_t(SB_HORZ), uint32_t(SB_VERT)}) {
        Rect strip = b == SB_VERT ? vertical : horizontal;
        // (a bar beside the part composed, the band a key changed, is not painted again for it)
        if (strip.empty() || into.clipped_away(ox + strip.left, oy + strip.top, strip.width(), strip.height())) continue;
        // Only the part of the strip the clips let through is painted, in a surface of its own size: a
        // scroll's new position composes the thumb's old and new places alone, not the whole bar (its track
        // filled, its arrows drawn, a surface the window's height made and cleared) again.
        Rect seen{0, 0, strip.width(), strip.height()};
        double x1, y1, x2, y2;
        into.clip_extents(&x1, &y1, &x2, &y2);
        seen = intersect(seen, Rect{int32_t(std::floor(x1 - ox - strip.left)), int32_t(std::floor(y1 - oy - strip.top)),
                                    int32_t(std::ceil(x2 - ox - strip.left)), int32_t(std::ceil(y2 - oy - strip.top))});
        if (seen.empty()) continue;
        auto surface = graphics::Surface::make(seen.width(), seen.height());
        if (!surface) continue;
        Rect all{0, 0, seen.width(), seen.height()};
        auto canvas = graphics::Canvas::on_surface(surface.get(), seen.width(), seen.height(), all);
        canvas->clear(all, p.scroll_track);
        // The bar is painted where it lies, moved so that the part seen falls on the surface.
        Rect area = own_bar_area(w, b);
        Rect local{-seen.left, -seen.top, area.width() - seen.left, area.height() - seen.top};
        scroll_bar_paint(*canvas, own_bar(w, b), local, m, p, enabled);
        canvas.reset();
        surface->flush();
        double sx = ox + strip.left + seen.left, sy = oy + strip.top + seen.top;
        into.push_clip(sx, sy, seen.width(), seen.height());
        into.put(*surface, sx, sy, true);
        into.pop_clip();
    }
}

// The topmost visible child, not layered and with pixels of its own, whose client area holds all that the
// clip lets through (0 when none does): its pixels replace every one there, so the window's own pixels and
// the children below it are not composed under it. A key's band in a window whose face fills it, and the
// caret's place in it, are composed from that face up.
size_t covering_child(Window* w, const graphics::Composition& into, double ox, double oy, bool* covered) {
    *covered = false;
    double x1, y1, x2, y2;
    into.clip_extents(&x1, &y1, &x2, &y2);
    for (size_t k = w->children.size(); k-- > 0;) {
        Window* child = find(w->children[k]);
        if (!child || !(child->style & WS_VISIBLE) || (child->ex_style & WS_EX_LAYERED) || !child->surface) continue;
        double cx = ox + child->rect.left, cy = oy + child->rect.top;
        Rect r = client_rect(child);
        if (cx <= x1 && cy <= y1 && cx + r.width() >= x2 && cy + r.height() >= y2) {
            *covered = true;
            return k;
        }
    }
    return 0;
}

// The visible children of a window over it from the first given on, each clipped to its own client area,
// its own bars beside.
void compose_children(Window* w, graphics::Composition& into, double ox, double oy, size_t from = 0) {
    for (size_t k = from; k < w->children.size(); k++) {
        Window* child = find(w->children[k]);
        if (!child || !(child->style & WS_VISIBLE)) continue;
        double cx = ox + child->rect.left, cy = oy + child->rect.top;
        if (into.clipped_away(cx, cy, child->rect.width(), child->rect.height())) continue;
        Rect r = client_rect(child);
        into.push_clip(cx, cy, r.width(), r.height());
        if (child->ex_style & WS_EX_LAYERED && child->alpha == 255 && child->children.empty()) {
            // (a layered window at full opacity with nothing over its own pixels, a caret most often, is its
            // pixels over what lies below: a group of its own, made and composed again, gives the same pixels)
            paint_own(child, into, cx, cy, false);
        } else if (child->ex_style & WS_EX_LAYERED) {
            into.begin_group();
            paint_own(child, into, cx, cy, false);
            compose_children(child, into, cx, cy);
            into.end_group(child->alpha / 255.0);
        } else {
            paint_own(child, into, cx, cy, true);
            compose_children(child, into, cx, cy);
        }
        into.pop_clip();
        paint_own_bars(child, into, cx, cy);
    }
}

// A top-level window's menu bar painted into its own surface, when it changed.
void paint_bar(Window* w) {
    int32_t width = w->rect.width(), height = w->bar_height;
    // A window made wider or narrower has a bar as wide as it is now.
    if (w->bar_surface && (w->bar_surface->width() != std::max(width, 1) || w->bar_surface->height() != std::max(height, 1))) {
        w->bar_surface.reset();
    }
    if (!w->bar_surface) {
        w->bar_surface = graphics::Surface::make(width, height);
        w->bar_dirty = true;
    }
    if (!w->bar_dirty || !w->bar_surface) return;
    w->bar_dirty = false;
    auto canvas = graphics::Canvas::on_surface(w->bar_surface.get(), width, height, Rect{0, 0, width, height});
    menu_bar_paint(w->self, *canvas);
    canvas.reset();
    w->bar_surface->flush();
}

// A window and its subtree composed into pixels of the given size, its client area at (0, top) and, with
// the bar, its menu bar above.
void compose_layers(Window* w, graphics::Composition& composed, int32_t width, int32_t top, bool bar) {
    if (bar && w->bar_height > 0) {
        paint_bar(w);
        if (w->bar_surface) {
            composed.push_clip(0, 0, width, w->bar_height);
            composed.put(*w->bar_surface, 0, 0, true);
            composed.pop_clip();
        }
    }
    Rect r = client_rect(w);
    composed.push_clip(0, top, r.width(), r.height());
    bool covered;
    size_t from = covering_child(w, composed, 0, top, &covered);
    if (!covered) paint_own(w, composed, 0, top, true);
    compose_children(w, composed, 0, top, from);
    composed.pop_clip();
    paint_own_bars(w, composed, 0, top);
}

bool compose(Window* w, int32_t width, int32_t height, int32_t top, bool bar, Pixels* out) {
    graphics::Composition composed(width, height);
    if (!composed.live()) return false;
    compose_layers(w, composed, width, top, bar);
    composed.read(out);
    caret_draw(w->self, out, top);
    return true;
}

bool same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A part of a rectangle where a window lies over the pixels read for it (owner_of).
struct Over {
    Rect part;
    // The window, when its part is its own pixels blended over those read (blended_alone), else 0: the part
    // is composed.
    Hwnd blended;
    int32_t cx, cy;  // its client corner in the top-level window
};

// Whether a window's part (inside its client area, there at `inside`) is its own pixels blended over what lies
// below, as compose_children puts a layered window at full opacity with nothing over its pixels (a caret
// face): with no bars beside it and pixels of its own for all of its client area.
bool blended_alone(const Window* c, const Rect& part, const Rect& inside) {
    Rect client = client_rect(c);
    return (c->ex_style & WS_EX_LAYERED) && c->alpha == 255 && c->children.empty() && !c->bar_shown[SB_HORZ] &&
           !c->bar_shown[SB_VERT] && c->surface && c->surface->width() >= client.width() &&
           c->surface->height() >= client.height() && same(intersect(part, inside), part);
}

// The window whose own pixels show in r (a rectangle of the top-level window) but where windows lie over
// them, with its client corner there; those windows' parts of r go into `over`. r lies in the window's client
// area and in each ancestor's, and none on the way is blended over what lies below; a later sibling of it or
// of an ancestor that meets r lies over a part of it. Composing r would copy those pixels as they are, so they
// are read straight from the window's own surface, and only the parts over them composed: a scroll's
// uncovered rows or a key's band are the console face's, with at most the caret face over a few of their
// pixels (a band the caret crosses, composed whole, cost a scroll the composition of a row across the view).
// Null when r is any other mix.
Window* owner_of(Window* top, const Rect& r, int32_t* ox, int32_t* oy, std::vector<Over>* over) {
    Window* w = top;
    int32_t x = 0, y = top->bar_height;  // w's client corner in the top-level window
    for (;;) {
        Rect client = client_rect(w);
        if (w->ex_style & WS_EX_LAYERED || !same(intersect(r, shifted(client, x, y)), r)) return nullptr;
        // The topmost visible child whose client area holds r, and the parts of r of the children above it
        // (all of them that meet r when none holds it: then w's pixels show in the rest).
        Window* holder = nullptr;
        for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
            Window* c = find(*it);
            if (!c || !(c->style & WS_VISIBLE)) continue;
            Rect part = intersect(shifted(c->rect, x, y), r);
            if (part.empty()) continue;
            Rect inside = shifted(client_rect(c), x + c->rect.left, y + c->rect.top);
            if (same(intersect(r, inside), r)) {
                holder = c;
                break;
            }
            over->push_back(Over{part, blended_alone(c, part, inside) ? c->self : 0, x + c->rect.left, y + c->rect.top});
        }
        if (!holder) break;
        x += holder->rect.left;
        y += holder->rect.top;
        w = holder;
    }
    // (a window that never painted shows what lies below it)
    if (!w->surface || w->surface->width() < client_rect(w).width() || w->surface->height() < client_rect(w).height()) {
        return nullptr;
    }
    *ox = x;
    *oy = y;
    return w;
}

Hwnd g_paint_root = 0;  // a snapshot is being painted: all that lies inside this window is wanted, in view or not

// The part of a window's client area its ancestors' client areas show, in its own co-ordinates (while a
// snapshot is painted, those up to the window it is of, whose own area is all wanted).
Rect visible_part(const Window* w) {
    Rect r = client_rect(w);
    int32_t ox = 0, oy = 0;  // the window's client corner in the ancestor's client co-ordinates
    for (const Window* at = w; at->self != g_paint_root;) {
        const Window* parent = find(at->parent);
        if (!parent) break;
        ox += at->rect.left;
        oy += at->rect.top;
        r = intersect(r, shifted(client_rect(parent), -ox, -oy));
        at = parent;
    }
    return r;
}

// A window and its subtree painted where they were marked out of view, for a snapshot of their pixels (of
// g_paint_root's: a child's parts outside it stay marked, so that a child far larger than its window costs a
// snapshot of the window no more than what shows of it).
void paint_out_of_view(Hwnd hwnd) {
    Window* w = find(hwnd);
    if (!w) return;
    if (!w->hidden.empty()) {
        w->dirty = unite(w->dirty, w->hidden);
        w->hidden = Rect{};
    }
    if (!intersect(w->dirty, client_rect(w)).empty()) send_message(hwnd, WM_PAINT, 0, 0);
    if (!(w = find(hwnd))) return;
    for (Hwnd c : std::vector<Hwnd>(w->children)) paint_out_of_view(c);
}

// What was marked out of view is marked again once the window shows another part of itself.
void mark_hidden_shown(Window* w) {
    if (w->hidden.empty() || same(visible_part(w), w->seen)) return;
    w->dirty = unite(w->dirty, w->hidden);
    w->hidden = Rect{};
}

Hwnd first_to_paint(Hwnd hwnd) {
    Window* w = find(hwnd);
    if (!w || !(w->style & WS_VISIBLE)) return 0;
    mark_hidden_shown(w);
    if (!intersect(w->dirty, client_rect(w)).empty()) return hwnd;
    for (Hwnd c : w->children) {
        if (Hwnd found = first_to_paint(c)) return found;
    }
    return 0;
}

}  // namespace

namespace detail {

void surface_free(Window* w) { w->surface.reset(); }

void damage_top(Window* top, const Rect& r) {
    top->damage.add(intersect(r, Rect{0, 0, top->rect.width(), top->rect.height()}));
}

void damage_own_bar(Window* w, uint32_t bar, const Rect* part) {
    Rect area = own_bar_area(w, bar);
    if (area.empty()) return;
    Rect vertical = own_bar_area(w, SB_VERT), horizontal = own_bar_area(w, SB_HORZ);
    if (part) {
        area = intersect(shifted(*part, area.left, area.top), area);
        if (area.empty()) return;
    } else if (!vertical.empty() && !horizontal.empty()) {
        area = unite(area, Rect{vertical.left, horizontal.top, vertical.right, horizontal.bottom});
    }
    // The bar lies beside the client area, which starts at the window's corner in its parent's client area.
    if (Window* parent = find(w->parent)) {
        damage_client(parent, shifted(area, w->rect.left, w->rect.top));
    } else {
        damage_top(w, shifted(area, 0, w->bar_height));
    }
}

void damage_client(Window* w, Rect r) {
    r = intersect(r, client_rect(w));
    while (w && !r.empty()) {
        Window* parent = find(w->parent);
        if (!parent) {
            damage_top(w, shifted(r, 0, w->bar_height));
            return;
        }
        // A child's client area starts at its rectangle's corner, in its parent's client co-ordinates.
        r = intersect(Rect{r.left + w->rect.left, r.top + w->rect.top, r.right + w->rect.left, r.bottom + w->rect.top},
                      client_rect(parent));
        w = parent;
    }
}

bool compose_changed(Hwnd top, bool whole, uint32_t* out, size_t stride, Changes* changes) {
    changes->moves.clear();
    changes->rects.clear();
    Window* w = find(top);
    if (!w || w->parent) return false;
    int32_t width = w->rect.width(), height = w->rect.height();
    if (width <= 0 || height <= 0) return false;
    if (!w->composed || w->composed->width() != width || w->composed->height() != height) {
        w->composed = graphics::Surface::make(width, height);
        if (!w->composed) return false;
        whole = true;
    }
    Rect full{0, 0, width, height};
    if (whole || w->compose) {
        changes->rects.push_back(full);
    } else {
        changes->moves = std::move(w->moves);
        for (const Rect& r : w->damage.rects) {
            Rect part = intersect(r, full);
            if (!part.empty()) changes->rects.push_back(part);
        }
    }
    w->compose = false;
    w->damage.clear();
    w->moves.clear();
    if (changes->rects.empty()) return !changes->moves.empty();
    // A rectangle one window's own pixels fill is read from them, but for the parts of other windows over
    // it; those parts and the other rectangles are composed first, and read in turn. (Each rectangle is read
    // whole before the caret is drawn into it: rectangles that overlap would invert the caret twice.) A part
    // that is a caret face's own pixels over those read, and meets no other part, is blended as it is read,
    // without the composition's fixed costs (a clip, a clear, a put of each window on the way).
    struct Source {
        Hwnd owner;  // 0: composed whole
        int32_t ox, oy;
        size_t over_from, over_to;  // its parts in `mixed`
    };
    std::vector<Source> sources;
    std::vector<Over> mixed;
    bool composing = false;
    for (const Rect& r : changes->rects) {
        Source at{0, 0, 0, mixed.size(), 0};
        Window* owner = owner_of(w, r, &at.ox, &at.oy, &mixed);
        if (owner) {
            at.owner = owner->self;
        } else {
            mixed.resize(at.over_from);
            mixed.push_back(Over{r, 0, 0, 0});
        }
        at.over_to = mixed.size();
        for (size_t k = at.over_from; k < at.over_to; k++) {
            for (size_t j = at.over_from; j < at.over_to && mixed[k].blended; j++) {
                if (j != k && !intersect(mixed[k].part, mixed[j].part).empty()) mixed[k].blended = 0;
            }
            composing = composing || !mixed[k].blended;
        }
        sources.push_back(at);
    }
    if (composing) {
        graphics::Composition composed(*w->composed);
        for (const Over& o : mixed) {
            if (o.blended) continue;
            const Rect& r = o.part;
            composed.push_clip(r.left, r.top, r.width(), r.height());
            composed.clear();
            compose_layers(w, composed, width, w->bar_height, true);
            composed.pop_clip();
        }
        composed.finish();
    }
    if (!(w = find(top))) return false;  // a menu bar's paint cannot remove it, but nothing is assumed
    for (size_t i = 0; i < changes->rects.size(); i++) {
        const Rect& r = changes->rects[i];
        const Source& at = sources[i];
        Window* owner = at.owner ? find(at.owner) : nullptr;
        if (owner && owner->surface) owner->surface->read_opaque(shifted(r, -at.ox, -at.oy), out, stride, at.ox, at.oy);
        for (size_t k = at.over_from; k < at.over_to; k++) {
            const Over& o = mixed[k];
            if (!o.blended) {
                w->composed->read_opaque(o.part, out, stride);
            } else if (Window* c = find(o.blended); c && c->surface && owner && owner->surface) {
                c->surface->read_opaque_over(shifted(o.part, -o.cx, -o.cy), *owner->surface, o.cx - at.ox, o.cy - at.oy,
                                             out, stride, o.cx, o.cy);
            }
        }
        caret_draw(top, out, stride, w->bar_height, r);
    }
    return true;
}

void surface_resize(Window* w) {
    if (!w->surface) return;
    Rect r = client_rect(w);
    w->surface = w->surface->resized(r.width(), r.height());
}

Hwnd next_to_paint() {
    const auto& tops = layer().top_levels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (Hwnd found = first_to_paint(*it)) return found;
    }
    return 0;
}

}  // namespace detail

// --- painting

bool invalidate_rect(Hwnd hwnd, const Rect* rect, bool erase) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    Rect area = rect ? intersect(*rect, client_rect(w)) : client_rect(w);
    w->dirty = unite(w->dirty, area);
    if (!area.empty()) w->erase = w->erase || erase;
    return true;
}

bool validate_rect(Hwnd hwnd, const Rect* rect) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    // The part to paint is kept as one rectangle: it shrinks only when what is validated covers a side.
    if (!rect || (rect->left <= w->dirty.left && rect->top <= w->dirty.top && rect->right >= w->dirty.right &&
                  rect->bottom >= w->dirty.bottom)) {
        w->dirty = Rect{};
        w->erase = false;
    }
    return true;
}

bool get_update_rect(Hwnd hwnd, Rect* out) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    *out = intersect(w->dirty, client_rect(w));
    return !out->empty();
}

bool update_window(Hwnd hwnd) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    if (is_visible(hwnd) && !intersect(w->dirty, client_rect(w)).empty()) send_message(hwnd, WM_PAINT, 0, 0);
    return true;
}

bool redraw_window(Hwnd hwnd, const Rect* rect, uint32_t flags) noexcept {
    if (!find(hwnd)) return false;
    if (flags & RDW_INVALIDATE) invalidate_rect(hwnd, rect, flags & RDW_ERASE);
    if (flags & RDW_ALLCHILDREN) {
        for (Hwnd c : children(hwnd)) redraw_window(c, nullptr, flags & ~RDW_UPDATENOW);
    }
    if (flags & RDW_UPDATENOW) {
        std::vector<Hwnd> order{hwnd};
        for (size_t i = 0; i < order.size(); i++) {
            update_window(order[i]);
            if (flags & RDW_ALLCHILDREN) {
                for (Hwnd c : children(order[i])) order.push_back(c);
            }
        }
    }
    return true;
}

namespace {

constexpr size_t MOVES_KEPT = 16;

// The display's pixels of a window's part r (client co-ordinates) to be moved by dx, dy as its own pixels
// were, where they show it alone; the rest of that part is damaged. Answers false when the display's
// pixels cannot follow (none sent yet, all out of date, a translucent window on the way). The composed
// pixels are left where they are: compose_changed composes every rectangle it reads afresh.
bool move_composed(Window* w, Rect r, int32_t dx, int32_t dy) {
    if (!is_visible(w->self)) return true;  // its pixels are not among the composed ones
    // The part as it shows in the top-level window: clipped by each ancestor's client area.
    Window* top = w;
    int32_t ox = 0, oy = 0;  // the window's client corner in its top-level's client area
    for (Window* at = w; at;) {
        if (at->ex_style & WS_EX_LAYERED) return false;
        Window* parent = find(at->parent);
        if (!parent) {
            top = at;
            break;
        }
        ox += at->rect.left;
        oy += at->rect.top;
        r = intersect(shifted(r, at->rect.left, at->rect.top), client_rect(parent));
        at = parent;
    }
    if (!top->composed || top->compose || top->minimized || !(top->style & WS_VISIBLE)) return false;
    int32_t bar = top->bar_height;
    Rect moved = intersect(shifted(r, 0, bar), Rect{0, 0, top->composed->width(), top->composed->height()});
    if (moved.empty()) return true;
    // Damage that waited moves with the pixels, and stays damaged where it was.
    std::vector<Rect> damaged = top->damage.rects;
    for (const Rect& d : damaged) damage_top(top, intersect(shifted(intersect(d, moved), dx, dy), moved));
    // What the move uncovers.
    Rect kept = intersect(shifted(moved, dx, dy), moved);
    if (dy > 0) damage_top(top, Rect{moved.left, moved.top, moved.right, kept.top});
    if (dy < 0) damage_top(top, Rect{moved.left, kept.bottom, moved.right, moved.bottom});
    if (dx > 0) damage_top(top, Rect{moved.left, moved.top, kept.left, moved.bottom});
    if (dx < 0) damage_top(top, Rect{kept.right, moved.top, moved.right, moved.bottom});
    // What lies over the window moved with it in the composed pixels, though it stayed: it is composed
    // again where it is and where its pixels went. Those are its children, the windows above it and above
    // each ancestor, and the caret.
    auto over = [&](const Rect& c) {
        Rect part = intersect(c, moved);
        if (part.empty()) return;
        damage_top(top, part);
        damage_top(top, intersect(shifted(part, dx, dy), moved));
    };
    for (Hwnd h : w->children) {
        Window* c = find(h);
        if (c && (c->style & WS_VISIBLE)) over(shifted(c->rect, ox, oy + bar));
    }
    int32_t ax = ox, ay = oy;  // the corner of the level's children's co-ordinates (its parent's client area)
    for (Window* at = w; find(at->parent);) {
        Window* parent = find(at->parent);
        ax -= at->rect.left;
        ay -= at->rect.top;
        bool above = false;
        for (Hwnd h : parent->children) {
            if (h == at->self) {
                above = true;
                continue;
            }
            Window* c = find(h);
            if (above && c && (c->style & WS_VISIBLE)) over(shifted(c->rect, ax, ay + bar));
        }
        at = parent;
    }
    Rect caret;
    if (caret_area(top, &caret)) over(caret);
    top->moves.push_back(Move{moved, dx, dy});
    // A window that is not shown gathers no moves without end: the display is sent their pixels instead.
    if (top->moves.size() > MOVES_KEPT) {
        for (const Move& m : top->moves) damage_top(top, m.rect);
        top->moves.clear();
    }
    return true;
}

}  // namespace

bool scroll_window(Hwnd hwnd, int32_t dx, int32_t dy, const Rect* part) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    Rect client = client_rect(w);
    Rect r = part ? intersect(*part, client) : client;
    if (r.empty() || (dx == 0 && dy == 0)) return true;
    // A window painted where it shows alone has pixels out of view that were never painted: moved into view
    // they would show, so the part is painted afresh instead (where it shows, which is all it costs).
    Rect seen = visible_part(w);
    if (!w->surface || std::abs(dx) >= r.width() || std::abs(dy) >= r.height() || !same(intersect(r, seen), r)) {
        invalidate_rect(hwnd, &r, false);
        return true;
    }
    w->surface->move(r, dx, dy);
    // What was still to be painted is painted where it went too; the rest of the part keeps its pixels.
    Rect pending = intersect(w->dirty, r);
    if (!pending.empty()) {
        Rect went = intersect(shifted(pending, dx, dy), r);
        invalidate_rect(hwnd, &went, false);
    }
    Rect kept = intersect(shifted(r, dx, dy), r);
    Rect strips[4] = {Rect{r.left, r.top, r.right, dy > 0 ? kept.top : r.top},
                      Rect{r.left, dy < 0 ? kept.bottom : r.bottom, r.right, r.bottom},
                      Rect{r.left, r.top, dx > 0 ? kept.left : r.left, r.bottom},
                      Rect{dx < 0 ? kept.right : r.right, r.top, r.right, r.bottom}};
    for (const Rect& s : strips) {
        if (!s.empty()) invalidate_rect(hwnd, &s, false);
    }
    if (!move_composed(w, r, dx, dy)) damage_client(w, r);
    return true;
}

graphics::Canvas* begin_paint(Hwnd hwnd, PaintStruct* ps) noexcept {
    *ps = PaintStruct{};
    Window* w = find(hwnd);
    if (!w) return nullptr;
    Rect client = client_rect(w);
    Rect area = intersect(w->dirty, client);
    Rect seen = visible_part(w);
    if (!same(intersect(area, seen), area)) {
        w->hidden = unite(w->hidden, area);
        w->seen = seen;
        area = intersect(area, seen);
    }
    bool erase = w->erase;
    w->dirty = Rect{};
    w->erase = false;
    if (!w->surface) w->surface = graphics::Surface::make(client.width(), client.height());
    graphics::Canvas* canvas = graphics::Canvas::on_surface(w->surface.get(), client.width(), client.height(), area).release();
    ps->paint = area;
    ps->canvas = canvas;
    if (erase && !send_message(hwnd, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(canvas), 0)) ps->erase = true;
    return canvas;
}

void end_paint(Hwnd hwnd, PaintStruct* ps) noexcept {
    delete ps->canvas;
    ps->canvas = nullptr;
    if (Window* w = find(hwnd)) {
        if (w->surface) w->surface->flush();
        damage_client(w, ps->paint);
    }
}

bool snapshot(Hwnd hwnd, Pixels* out) noexcept {
    Hwnd was = g_paint_root;
    g_paint_root = hwnd;
    paint_out_of_view(hwnd);
    g_paint_root = was;
    Window* w = find(hwnd);
    if (!w) return false;
    Rect r = client_rect(w);
    return compose(w, r.width(), r.height(), 0, false, out);
}

bool back_buffer(Hwnd top, Pixels* out) noexcept {
    Window* w = find(top);
    if (!w || w->parent) return false;
    return compose(w, w->rect.width(), w->rect.height(), w->bar_height, true, out);
}

bool screen_snapshot(const Rect& area, Pixels* out) noexcept {
    if (area.empty()) return false;
    out->width = area.width();
    out->height = area.height();
    out->argb.assign(size_t(out->width) * size_t(out->height), 0xFF000000);
    // Top-level windows are opaque on a display: each covers what lies below it, bottom first.
    for (Hwnd top : std::vector<Hwnd>(layer().top_levels)) {
        Window* w = find(top);
        if (!w || !(w->style & WS_VISIBLE) || w->minimized) continue;
        Pixels pixels;
        if (!back_buffer(top, &pixels) || !(w = find(top))) continue;
        Rect r = intersect(Rect{w->rect.left, w->rect.top, w->rect.left + pixels.width, w->rect.top + pixels.height}, area);
        for (int32_t y = r.top; y < r.bottom; y++) {
            for (int32_t x = r.left; x < r.right; x++) {
                out->argb[size_t(y - area.top) * size_t(out->width) + size_t(x - area.left)] =
                    pixels.at(x - w->rect.left, y - w->rect.top) | 0xFF000000;
            }
        }
    }
    return true;
}

}  // namespace zol::window
