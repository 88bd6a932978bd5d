// Painting: each window keeps its own pixels (an ARGB surface of its client size), painted between
// begin_paint and end_paint where it was marked to be painted. Composition puts children over their
// parents in z-order, clipped to their parents' client areas: a window replaces the pixels below it, a
// layered one is blended over them with its pixels' alpha times its constant alpha. The 2D library (Cairo)
// is loaded on first use, as a start that paints nothing need not bind it.
#include <algorithm>
#include <string>

#include "platform/graphics/cairo.h"
#include "platform/graphics/canvas.h"
#include "platform/window/internal.h"
#include "platform/window/presenter.h"

namespace zol::window {

using namespace detail;

namespace detail {

const Cairo& cairo() {
    static const Cairo c = platform::library_table<Cairo>("libcairo.so.2");
    return c;
}

const Pixman& pixman() {
    static const Pixman p = platform::library_table<Pixman>("libpixman-1.so.0");
    return p;
}

void set_rgba(cairo_t* cr, uint32_t argb) {
    cairo().set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                            (argb >> 24) / 255.0);
}

}  // namespace detail

namespace {

// A surface of at least 1x1 pixels (the library refuses none), transparent; null when painting is not
// available.
cairo_surface_t* new_surface(int32_t width, int32_t height) {
    const Cairo& c = cairo();
    if (!c.loaded) return nullptr;
    cairo_surface_t* s = c.image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
    if (c.surface_status(s) != CAIRO_STATUS_SUCCESS) {
        c.surface_destroy(s);
        return nullptr;
    }
    return s;
}

uint32_t premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    auto channel = [a](uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) | channel(argb & 0xFF);
}

uint32_t unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto channel = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    return (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) | channel(p & 0xFF);
}

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return r.empty() ? Rect{} : r;
}

Rect unite(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

void mark_compose(Window* w) {
    while (Window* p = find(w->parent)) w = p;
    w->compose = true;
}

// Puts a window's own pixels at ox, oy (nothing for a window that never painted: what lies below shows).
void paint_own(Window* w, cairo_t* cr, double ox, double oy, cairo_operator_t op) {
    if (!w->surface) return;
    const Cairo& c = cairo();
    c.set_operator(cr, op);
    c.set_source_surface(cr, reinterpret_cast<cairo_surface_t*>(w->surface), ox, oy);
    c.paint(cr);
}

// The visible children of a window over it, each clipped to its own client area.
void compose_children(Window* w, cairo_t* cr, double ox, double oy) {
    const Cairo& c = cairo();
    for (Hwnd h : w->children) {
        Window* child = find(h);
        if (!child || !(child->style & WS_VISIBLE)) continue;
        double cx = ox + child->rect.left, cy = oy + child->rect.top;
        Rect r = client_rect(child);
        c.save(cr);
        c.rectangle(cr, cx, cy, r.width(), r.height());
        c.clip(cr);
        if (child->ex_style & WS_EX_LAYERED) {
            c.push_group(cr);
            paint_own(child, cr, cx, cy, CAIRO_OPERATOR_OVER);
            compose_children(child, cr, cx, cy);
            c.pop_group_to_source(cr);
            c.set_operator(cr, CAIRO_OPERATOR_OVER);
            c.paint_with_alpha(cr, child->alpha / 255.0);
        } else {
            paint_own(child, cr, cx, cy, CAIRO_OPERATOR_SOURCE);
            compose_children(child, cr, cx, cy);
        }
        c.restore(cr);
    }
}

// A window and its subtree composed into pixels of the given size, its client area at (0, top).
bool compose(Window* w, int32_t width, int32_t height, int32_t top, Pixels* out) {
    const Cairo& c = cairo();
    cairo_surface_t* target = new_surface(width, height);
    if (!target) return false;
    cairo_t* cr = c.create(target);
    Rect r = client_rect(w);
    c.rectangle(cr, 0, top, r.width(), r.height());
    c.clip(cr);
    paint_own(w, cr, 0, top, CAIRO_OPERATOR_SOURCE);
    compose_children(w, cr, 0, top);
    c.destroy(cr);
    c.surface_flush(target);
    out->width = width;
    out->height = height;
    out->argb.assign(size_t(width) * size_t(height), 0);
    const unsigned char* data = c.image_surface_get_data(target);
    int stride = c.image_surface_get_stride(target);
    for (int32_t y = 0; y < height; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int32_t x = 0; x < width; x++) out->argb[size_t(y) * size_t(width) + size_t(x)] = unpremultiply(row[x]);
    }
    c.surface_destroy(target);
    caret_draw(w->self, out, top);
    return true;
}

Hwnd first_to_paint(Hwnd hwnd) {
    Window* w = find(hwnd);
    if (!w || !(w->style & WS_VISIBLE)) return 0;
    if (!intersect(w->dirty, client_rect(w)).empty()) return hwnd;
    for (Hwnd c : w->children) {
        if (Hwnd found = first_to_paint(c)) return found;
    }
    return 0;
}

}  // namespace

namespace detail {

struct Surface;  // a cairo_surface_t, under the layer's own name

void surface_free(Window* w) {
    if (w->surface) cairo().surface_destroy(reinterpret_cast<cairo_surface_t*>(w->surface));
    w->surface = nullptr;
}

void surface_resize(Window* w) {
    if (!w->surface) return;
    const Cairo& c = cairo();
    Rect r = client_rect(w);
    cairo_surface_t* fresh = new_surface(r.width(), r.height());
    if (fresh) {
        cairo_t* cr = c.create(fresh);
        c.set_operator(cr, CAIRO_OPERATOR_SOURCE);
        c.set_source_surface(cr, reinterpret_cast<cairo_surface_t*>(w->surface), 0, 0);
        c.paint(cr);
        c.destroy(cr);
    }
    surface_free(w);
    w->surface = reinterpret_cast<Surface*>(fresh);
}

Hwnd next_to_paint() {
    const auto& tops = layer().top_levels;
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        if (Hwnd found = first_to_paint(*it)) return found;
    }
    return 0;
}

}  // namespace detail

// --- the canvas

namespace {

// A colour over a rectangle of the canvas's drawing context, replacing the pixels or blended over them.
void paint_rect(void* context, const Rect& r, uint32_t argb, cairo_operator_t op) {
    if (!context) return;
    const Cairo& c = cairo();
    auto* cr = static_cast<cairo_t*>(context);
    c.save(cr);
    c.identity_matrix(cr);
    c.set_operator(cr, op);
    set_rgba(cr, argb);
    c.rectangle(cr, r.left, r.top, r.width(), r.height());
    c.fill(cr);
    c.restore(cr);
}

}  // namespace

void Canvas::clear(const Rect& r, uint32_t argb) { paint_rect(cairo_, r, argb, CAIRO_OPERATOR_SOURCE); }

void Canvas::fill(const Rect& r, uint32_t argb) { paint_rect(cairo_, r, argb, CAIRO_OPERATOR_OVER); }

void Canvas::draw_pixels(int32_t x, int32_t y, const Pixels& image) {
    if (!cairo_ || image.width <= 0 || image.height <= 0) return;
    const Cairo& c = cairo();
    std::vector<uint32_t> premultiplied(image.argb.size());
    std::transform(image.argb.begin(), image.argb.end(), premultiplied.begin(), premultiply);
    cairo_surface_t* source =
        c.image_surface_create_for_data(reinterpret_cast<unsigned char*>(premultiplied.data()), CAIRO_FORMAT_ARGB32,
                                        image.width, image.height, image.width * 4);
    auto* cr = static_cast<cairo_t*>(cairo_);
    c.save(cr);
    c.identity_matrix(cr);
    c.set_operator(cr, CAIRO_OPERATOR_OVER);
    c.set_source_surface(cr, source, x, y);
    c.rectangle(cr, x, y, image.width, image.height);
    c.fill(cr);
    c.restore(cr);
    c.surface_destroy(source);
}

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

Canvas* begin_paint(Hwnd hwnd, PaintStruct* ps) noexcept {
    *ps = PaintStruct{};
    Window* w = find(hwnd);
    if (!w) return nullptr;
    Rect client = client_rect(w);
    Rect area = intersect(w->dirty, client);
    bool erase = w->erase;
    w->dirty = Rect{};
    w->erase = false;
    if (!w->surface) w->surface = reinterpret_cast<Surface*>(new_surface(client.width(), client.height()));
    cairo_t* cr = nullptr;
    if (w->surface) {
        const Cairo& c = cairo();
        cr = c.create(reinterpret_cast<cairo_surface_t*>(w->surface));
        c.rectangle(cr, area.left, area.top, area.width(), area.height());
        c.clip(cr);
    }
    auto* canvas = new Canvas(cr, client.width(), client.height(), area);
    ps->paint = area;
    ps->canvas = canvas;
    if (erase && !send_message(hwnd, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(canvas), 0)) ps->erase = true;
    return canvas;
}

void end_paint(Hwnd hwnd, PaintStruct* ps) noexcept {
    delete ps->canvas;
    ps->canvas = nullptr;
    if (Window* w = find(hwnd)) {
        if (w->surface) cairo().surface_flush(reinterpret_cast<cairo_surface_t*>(w->surface));
        mark_compose(w);
    }
}

bool snapshot(Hwnd hwnd, Pixels* out) noexcept {
    Window* w = find(hwnd);
    if (!w) return false;
    Rect r = client_rect(w);
    return compose(w, r.width(), r.height(), 0, out);
}

bool back_buffer(Hwnd top, Pixels* out) noexcept {
    Window* w = find(top);
    if (!w || w->parent) return false;
    w->compose = false;
    return compose(w, w->rect.width(), w->rect.height(), w->rect.height() - client_rect(w).height(), out);
}

}  // namespace zol::window
