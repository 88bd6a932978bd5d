// Surfaces and their composition over Cairo image surfaces of premultiplied ARGB.
#include "platform/graphics/surface.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/cairo.h"

namespace zol::graphics {

using namespace detail;

namespace {

cairo_t* cr_of(void* p) { return static_cast<cairo_t*>(p); }
cairo_surface_t* surface_of(void* p) { return static_cast<cairo_surface_t*>(p); }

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

uint32_t unpremultiply(uint32_t p) {
    uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    auto channel = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
    return (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) | channel(p & 0xFF);
}

}  // namespace

// --- surfaces

std::unique_ptr<Surface> Surface::make(int32_t width, int32_t height) {
    cairo_surface_t* s = new_surface(width, height);
    return s ? std::unique_ptr<Surface>(new Surface(s)) : nullptr;
}

Surface::~Surface() { cairo().surface_destroy(surface_of(surface_)); }

std::unique_ptr<Surface> Surface::resized(int32_t width, int32_t height) const {
    std::unique_ptr<Surface> fresh = make(width, height);
    if (fresh) {
        const Cairo& c = cairo();
        cairo_t* cr = c.create(surface_of(fresh->surface_));
        c.set_operator(cr, CAIRO_OPERATOR_SOURCE);
        c.set_source_surface(cr, surface_of(surface_), 0, 0);
        c.paint(cr);
        c.destroy(cr);
    }
    return fresh;
}

void Surface::flush() { cairo().surface_flush(surface_of(surface_)); }

int32_t Surface::width() const { return cairo().image_surface_get_width(surface_of(surface_)); }

int32_t Surface::height() const { return cairo().image_surface_get_height(surface_of(surface_)); }

void Surface::read_opaque(const Rect& r, uint32_t* out, size_t stride) const {
    const Cairo& c = cairo();
    auto* s = surface_of(surface_);
    const unsigned char* data = c.image_surface_get_data(s);
    size_t from = size_t(c.image_surface_get_stride(s));
    for (int32_t y = r.top; y < r.bottom; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * from);
        uint32_t* to = out + size_t(y) * stride;
        for (int32_t x = r.left; x < r.right; x++) {
            uint32_t p = row[x];
            // Most pixels of a window are opaque: they need no division.
            to[x] = (p >> 24 == 255 ? p : unpremultiply(p)) & 0x00FFFFFF;
        }
    }
}

namespace {
uint64_t g_pixels_moved = 0;
}

uint64_t Surface::pixels_moved() { return g_pixels_moved; }

void Surface::move(const Rect& r, int32_t dx, int32_t dy) {
    const Cairo& c = cairo();
    auto* s = surface_of(surface_);
    auto meet = [](const Rect& a, const Rect& b) {
        return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    };
    Rect within = meet(r, Rect{0, 0, width(), height()});
    // The rectangle the pixels come to: of it, the part whose source lies inside too.
    Rect to = meet(Rect{within.left + dx, within.top + dy, within.right + dx, within.bottom + dy}, within);
    if (to.empty()) return;
    c.surface_flush(s);
    unsigned char* data = c.image_surface_get_data(s);
    size_t stride = size_t(c.image_surface_get_stride(s));
    size_t bytes = size_t(to.width()) * 4;
    g_pixels_moved += uint64_t(to.width()) * uint64_t(to.height());
    auto row = [&](int32_t y) { return data + size_t(y) * stride + size_t(to.left) * 4; };
    // Rows go in the order that never overwrites one still to be read.
    if (dy > 0) {
        for (int32_t y = to.bottom - 1; y >= to.top; y--) std::memmove(row(y), row(y - dy) - ptrdiff_t(dx) * 4, bytes);
    } else {
        for (int32_t y = to.top; y < to.bottom; y++) std::memmove(row(y), row(y - dy) - ptrdiff_t(dx) * 4, bytes);
    }
    c.surface_mark_dirty(s);
}

// --- composition

Composition::Composition(int32_t width, int32_t height)
    : width_(width), height_(height), target_(new_surface(width, height)) {
    if (target_) cairo_ = cairo().create(surface_of(target_));
}

Composition::Composition(Surface& onto)
    : width_(onto.width()), height_(onto.height()), target_(onto.surface_), borrowed_(true) {
    cairo_ = cairo().create(surface_of(target_));
}

Composition::~Composition() {
    if (cairo_) cairo().destroy(cr_of(cairo_));
    if (target_ && !borrowed_) cairo().surface_destroy(surface_of(target_));
}

void Composition::push_clip(double x, double y, double width, double height) {
    if (!cairo_) return;
    const Cairo& c = cairo();
    c.save(cr_of(cairo_));
    c.rectangle(cr_of(cairo_), x, y, width, height);
    c.clip(cr_of(cairo_));
}

void Composition::pop_clip() {
    if (cairo_) cairo().restore(cr_of(cairo_));
}

bool Composition::clipped_away(double x, double y, double width, double height) const {
    if (!cairo_) return true;
    double x1, y1, x2, y2;
    cairo().clip_extents(cr_of(cairo_), &x1, &y1, &x2, &y2);
    return x + width <= x1 || x >= x2 || y + height <= y1 || y >= y2 || width <= 0 || height <= 0;
}

void Composition::put(const Surface& surface, double x, double y, bool replace) {
    if (!cairo_) return;
    const Cairo& c = cairo();
    c.set_operator(cr_of(cairo_), replace ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    c.set_source_surface(cr_of(cairo_), surface_of(surface.surface_), x, y);
    c.paint(cr_of(cairo_));
}

void Composition::begin_group() {
    if (cairo_) cairo().push_group(cr_of(cairo_));
}

void Composition::end_group(double opacity) {
    if (!cairo_) return;
    const Cairo& c = cairo();
    c.pop_group_to_source(cr_of(cairo_));
    c.set_operator(cr_of(cairo_), CAIRO_OPERATOR_OVER);
    c.paint_with_alpha(cr_of(cairo_), opacity);
}

void Composition::clear() {
    if (!cairo_) return;
    const Cairo& c = cairo();
    c.set_operator(cr_of(cairo_), CAIRO_OPERATOR_CLEAR);
    c.paint(cr_of(cairo_));
}

void Composition::finish() {
    if (!cairo_) return;
    cairo().destroy(cr_of(cairo_));
    cairo_ = nullptr;
    cairo().surface_flush(surface_of(target_));
}

void Composition::read(Pixels* out) {
    if (!cairo_) return;
    const Cairo& c = cairo();
    c.destroy(cr_of(cairo_));
    cairo_ = nullptr;
    auto* target = surface_of(target_);
    c.surface_flush(target);
    int32_t width = width_, height = height_;
    out->width = width;
    out->height = height;
    out->argb.assign(size_t(width) * size_t(height), 0);
    const unsigned char* data = c.image_surface_get_data(target);
    int stride = c.image_surface_get_stride(target);
    for (int32_t y = 0; y < height; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int32_t x = 0; x < width; x++) out->argb[size_t(y) * size_t(width) + size_t(x)] = unpremultiply(row[x]);
    }
}

}  // namespace zol::graphics
