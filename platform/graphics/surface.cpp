// Surfaces and their composition over Cairo image surfaces of premultiplied ARGB; a scrolled surface's image
// lies over a ring of rows that the system maps twice in a row.
#include "platform/graphics/surface.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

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

// A surface's rows in a ring: memory mapped twice, the second mapping right after the first, so that the
// rows from any origin on lie one after another (those past the ring's end being its first ones again). The
// surface's image is an ordinary one over the rows from the origin, and a vertical scroll moves the origin.
struct Surface::Ring {
    unsigned char* base = nullptr;  // the ring's bytes, then the same bytes again
    size_t bytes = 0;               // rows * stride: whole pages, as the mappings take them
    size_t stride = 0;
    int32_t rows = 0;    // at least the surface's height: those beyond it are not shown
    int32_t origin = 0;  // the ring's row that is the surface's first, below rows

    Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    ~Ring() {
        if (base) munmap(base, 2 * bytes);
    }
    // The surface's row y (below rows).
    unsigned char* row(int32_t y) const { return base + size_t(origin + y) * stride; }

    // A ring for width x height pixels, transparent; null when the system maps none.
    static std::unique_ptr<Ring> make(int32_t width, int32_t height) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // The mappings take whole pages and the ring whole rows: a row a little longer than its pixels (an
        // eighth at most) lets both meet with few rows to spare.
        size_t least = size_t(std::max(width, 1)) * 4, stride = 0, rows = 0;
        for (size_t s = least; s <= least + least / 8 + 4; s += 4) {
            size_t per = page / std::gcd(s, page);  // the rows that make whole pages
            size_t n = (size_t(std::max(height, 1)) + per - 1) / per * per;
            if (!rows || n * s < rows * stride) {
                stride = s;
                rows = n;
            }
        }
        size_t bytes = rows * stride;
        int fd = memfd_create("zol-surface", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        void* area = MAP_FAILED;
        if (ftruncate(fd, off_t(bytes)) == 0) area = mmap(nullptr, 2 * bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bool mapped = area != MAP_FAILED;
        for (size_t half = 0; mapped && half < 2; half++) {
            void* at = static_cast<unsigned char*>(area) + half * bytes;
            mapped = mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == at;
        }
        close(fd);  // the mappings keep the memory
        if (!mapped) {
            if (area != MAP_FAILED) munmap(area, 2 * bytes);
            return nullptr;
        }
        auto ring = std::make_unique<Ring>();
        ring->base = static_cast<unsigned char*>(area);
        ring->bytes = bytes;
        ring->stride = stride;
        ring->rows = int32_t(rows);
        return ring;
    }

    // The library's image of width x height pixels over the rows from the origin; null if it refuses it.
    cairo_surface_t* image(int32_t width, int32_t height) const {
        const Cairo& c = cairo();
        cairo_surface_t* s = c.image_surface_create_for_data(row(0), CAIRO_FORMAT_ARGB32, std::max(width, 1),
                                                             std::max(height, 1), int(stride));
        if (c.surface_status(s) != CAIRO_STATUS_SUCCESS) {
            c.surface_destroy(s);
            return nullptr;
        }
        return s;
    }
};

Surface::Surface(void* surface) : surface_(surface) {}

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

void Surface::read_opaque(const Rect& r, uint32_t* out, size_t stride, int32_t to_x, int32_t to_y) const {
    const Cairo& c = cairo();
    auto* s = surface_of(surface_);
    const unsigned char* data = c.image_surface_get_data(s);
    size_t from = size_t(c.image_surface_get_stride(s));
    auto opaque = [](uint32_t p) { return (p >> 24 == 255 ? p : unpremultiply(p)) & 0x00FFFFFF; };
    // Most rows of a window are opaque throughout: their pixels go four at a time with their alphas gathered
    // on the way and tested once at the row's end, and a row that holds another alpha is read again pixel by
    // pixel (a test for each four cost as much again as the copy).
    typedef uint32_t Four __attribute__((vector_size(16)));
    const int32_t left = r.left, right = r.right;
    for (int32_t y = r.top; y < r.bottom; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * from);
        uint32_t* to = out + (ptrdiff_t(y + to_y) * ptrdiff_t(stride) + to_x);
        Four alpha = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
        int32_t x = left;
        for (; x + 4 <= right; x += 4) {
            Four v;
            std::memcpy(&v, row + x, sizeof v);
            alpha &= v;
            Four rgb = v & 0x00FFFFFFu;
            std::memcpy(to + x, &rgb, sizeof rgb);
        }
        uint32_t rest = 0xFF000000u;
        for (; x < right; x++) {
            rest &= row[x];
            to[x] = row[x] & 0x00FFFFFF;
        }
        if ((alpha[0] & alpha[1] & alpha[2] & alpha[3] & rest) != 0xFF000000u) {
            for (x = left; x < right; x++) to[x] = opaque(row[x]);
        }
    }
}

void Surface::read_opaque_over(const Rect& r, const Surface& below, int32_t below_x, int32_t below_y, uint32_t* out,
                               size_t stride, int32_t to_x, int32_t to_y) const {
    const Cairo& c = cairo();
    auto* s = surface_of(surface_);
    auto* b = surface_of(below.surface_);
    const unsigned char* data = c.image_surface_get_data(s);
    const unsigned char* under = c.image_surface_get_data(b);
    size_t from = size_t(c.image_surface_get_stride(s)), from_below = size_t(c.image_surface_get_stride(b));
    // The library's blend of premultiplied pixels: each channel of what lies below times the source's
    // transparency, divided by 255 rounded as it rounds, plus the source's channel (at most 255), two
    // channels a word.
    auto over = [](uint32_t src, uint32_t dst) -> uint32_t {
        uint32_t clear = 255 - (src >> 24);
        if (clear == 0) return src;
        if (src == 0) return dst;
        auto pair = [clear](uint32_t d, uint32_t s) {
            uint32_t t = d * clear + 0x00800080u;
            t = (((t >> 8) & 0x00FF00FFu) + t) >> 8 & 0x00FF00FFu;
            t += s;
            t |= 0x01000100u - ((t >> 8) & 0x00FF00FFu);
            return t & 0x00FF00FFu;
        };
        return pair(dst & 0x00FF00FFu, src & 0x00FF00FFu) | pair((dst >> 8) & 0x00FF00FFu, (src >> 8) & 0x00FF00FFu) << 8;
    };
    for (int32_t y = r.top; y < r.bottom; y++) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * from);
        const auto* row_below = reinterpret_cast<const uint32_t*>(under + size_t(y + below_y) * from_below) + below_x;
        uint32_t* to = out + (ptrdiff_t(y + to_y) * ptrdiff_t(stride) + to_x);
        for (int32_t x = r.left; x < r.right; x++) {
            uint32_t p = over(row[x], row_below[x]);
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
    if (dx == 0 && within.left == 0 && within.right == width() && turn(to, dy)) return;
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

bool Surface::turn(const Rect& to, int32_t dy) {
    const Cairo& c = cairo();
    auto* s = surface_of(surface_);
    int32_t width = this->width(), height = this->height();
    int32_t stay = height - to.height();  // the rows above and below `to`, which keep their pixels
    // (A canvas or a composition that holds the image would go on painting or reading it where it was.)
    if (2 * int64_t(stay) >= to.height() || c.surface_get_reference_count(s) != 1) return false;
    size_t bytes = size_t(width) * 4;
    if (!ring_) {
        // The first turn puts the rows into a ring, each where the move takes it: a copy as a move makes.
        std::unique_ptr<Ring> ring = Ring::make(width, height);
        cairo_surface_t* image = ring ? ring->image(width, height) : nullptr;
        if (!image) return false;
        const unsigned char* data = c.image_surface_get_data(s);
        size_t stride = size_t(c.image_surface_get_stride(s));
        for (int32_t y = 0; y < height; y++) {
            int32_t from = y >= to.top && y < to.bottom ? y - dy : y;
            std::memcpy(ring->row(y), data + size_t(from) * stride, bytes);
        }
        g_pixels_moved += uint64_t(width) * uint64_t(height);
        c.surface_destroy(s);
        surface_ = image;
        ring_ = std::move(ring);
        return true;
    }
    // The rows that stay are put aside, the origin moves up or down, and they come back where they were.
    // (left uninitialised: every byte is written before it is read, and a scroll's strip is a window wide)
    std::unique_ptr<unsigned char[]> kept(new unsigned char[size_t(stay) * bytes]);
    auto aside = [&](bool back) {
        unsigned char* at = kept.get();
        for (int32_t y = 0; y < height; y++) {
            if (y >= to.top && y < to.bottom) continue;
            if (back) {
                std::memcpy(ring_->row(y), at, bytes);
            } else {
                std::memcpy(at, ring_->row(y), bytes);
            }
            at += bytes;
        }
    };
    aside(false);
    int32_t was = ring_->origin;
    ring_->origin = ((was - dy) % ring_->rows + ring_->rows) % ring_->rows;
    cairo_surface_t* image = ring_->image(width, height);
    if (!image) {
        ring_->origin = was;
        return false;
    }
    c.surface_destroy(s);
    surface_ = image;
    aside(true);
    g_pixels_moved += 2 * uint64_t(width) * uint64_t(stay);
    return true;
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

void Composition::clip_extents(double* x1, double* y1, double* x2, double* y2) const {
    *x1 = *y1 = *x2 = *y2 = 0;
    if (cairo_) cairo().clip_extents(cr_of(cairo_), x1, y1, x2, y2);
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
