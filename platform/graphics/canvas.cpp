// The canvas over Cairo: the transform is kept here and handed to Cairo only when it can be inverted, so a
// singular one never puts the context into its lasting error state; clips and anti-aliasing ride on Cairo's
// own save and restore. Shadows are blurred on an alpha plane of our own; perspective bitmaps go through
// pixman's projective transform.
#include "platform/graphics/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/graphics/cairo.h"
#include "platform/graphics/surface.h"

namespace zol::graphics {

using namespace detail;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int32_t MAX_SIDE = Canvas::MAX_SIDE;

cairo_t* cr_of(void* p) { return static_cast<cairo_t*>(p); }
cairo_surface_t* surface_of(void* p) { return static_cast<cairo_surface_t*>(p); }

cairo_matrix_t to_cairo(const Matrix& m) { return cairo_matrix_t{m.a, m.b, m.c, m.d, m.e, m.f}; }

// A surface over the caller's premultiplied pixels, or null when the library cannot make one.
cairo_surface_t* surface_over(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
    const Cairo& c = cairo();
    // A zero or negative side, or one above MAX_SIDE, gives null before Cairo is called. on_pixels
    // later tells these cases apart from a missing library by checking the same conditions again.
    if (!c.loaded || width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) return nullptr;
    // The surface draws straight into the caller's memory, so the pixels must outlive it. Cairo
    // reports a stride it cannot use through the surface's status, not through a null pointer.
    cairo_surface_t* s = c.image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                         width, height, stride);
    // On failure Cairo still hands back a surface object in an error state, so it is destroyed
    // before null is returned.
    if (c.surface_status(s) == CAIRO_STATUS_SUCCESS) return s;
    c.surface_destroy(s);
    return nullptr;
}

// The whole pixels of a w x h bitmap that a source rectangle touches: a crop is sampled as a picture of its
// own, its edge pixels carried outwards, so that filtering at its edges never reads the pixels cut away.
struct SourcePart {
    // x0 and y0 are the first pixel of the part, and width and height are its size. whole is true
    // when the part is the entire bitmap, so callers can sample the bitmap's own surface directly.
    int32_t x0, y0, width, height;
    bool whole;
};
SourcePart source_part(const Box& source, int32_t w, int32_t h) {
    // The clamps keep the part at least one pixel wide and inside the bitmap. For example, with w
    // = 10 and a source from x 2.5 to 7.2, x0 = 2 and x1 = 8, width 6. A source wholly left of the
    // bitmap, from -5 to -1, gives x0 = 0 and x1 clamped up to 1, width 1.
    auto x0 = int32_t(std::clamp(std::floor(source.x1), 0.0, double(w - 1)));
    auto y0 = int32_t(std::clamp(std::floor(source.y1), 0.0, double(h - 1)));
    auto x1 = int32_t(std::clamp(std::ceil(source.x2), double(x0 + 1), double(w)));
    auto y1 = int32_t(std::clamp(std::ceil(source.y2), double(y0 + 1), double(h)));
    return {x0, y0, x1 - x0, y1 - y0, x0 == 0 && y0 == 0 && x1 == w && y1 == h};
}

// A bitmap mirrored into a 2w x h (or w x 2h) tile, so that repeating it flips every other copy.
cairo_surface_t* mirrored_tile(cairo_surface_t* source, int32_t w, int32_t h, bool in_x) {
    const Cairo& c = cairo();
    // The first paint copies the bitmap to the tile's origin. The second paint, under the flip
    // matrix, writes the mirror image into the other half.
    cairo_surface_t* tile = c.image_surface_create(CAIRO_FORMAT_ARGB32, in_x ? 2 * w : w, in_x ? h : 2 * h);
    cairo_t* cr = c.create(tile);
    c.set_source_surface(cr, source, 0, 0);
    c.paint(cr);
    // In x, the flip maps a source x to 2w - x. Source column 0 lands at 2w and column w at w, so
    // the mirrored copy fills [w, 2w].
    cairo_matrix_t flip = in_x ? cairo_matrix_t{-1, 0, 0, 1, 2.0 * w, 0} : cairo_matrix_t{1, 0, 0, -1, 0, 2.0 * h};
    c.set_matrix(cr, &flip);
    c.set_source_surface(cr, source, 0, 0);
    c.paint(cr);
    // The caller receives the tile's only reference and must destroy it.
    c.destroy(cr);
    return tile;
}

// An arc of the unit circle from a0 to a1 (radians) placed by unit, under the transform current.
void unit_arc(cairo_t* cr, const Matrix& unit, const Matrix& current, double a0, double a1, bool clockwise) {
    const Cairo& c = cairo();
    // unit.then(current) applies the ellipse placement first and the canvas transform after, so
    // Cairo's circle of radius 1 at the origin becomes the requested ellipse in device space.
    cairo_matrix_t m = to_cairo(unit.then(current));
    c.set_matrix(cr, &m);
    if (clockwise) {
        c.arc(cr, 0, 0, 1, a0, a1);
    } else {
        c.arc_negative(cr, 0, 0, 1, a0, a1);
    }
    // Cairo converts path points to device space as they are added, so restoring the canvas
    // transform leaves the arc unchanged while later path calls use the canvas transform again.
    cairo_matrix_t back = to_cairo(current);
    c.set_matrix(cr, &back);
}

// Three box blurs in a row come within a few percent of a Gaussian of deviation sigma.
void box_sizes(double sigma, int32_t sizes[3]) {
    // Worked example for sigma = 2: ideal = sqrt(17) ≈ 4.12 and lower = 4, made odd to 3, so upper
    // = 5. Then m = (48 - 27 - 36 - 9) / -16 = 1.5, which rounds to 2. sizes become {3, 3, 5}: the
    // first `small` passes use the lower size.
    double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int32_t lower = int32_t(std::floor(ideal));
    // An odd size has a centre pixel, so the radius (size - 1) / 2 used by the callers is a whole
    // number.
    if (lower % 2 == 0) lower--;
    int32_t upper = lower + 2;
    double m = (12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4);
    int32_t small = int32_t(std::lround(m));
    for (int32_t i = 0; i < 3; i++) sizes[i] = i < small ? lower : upper;
}

// One box pass of radius r along rows (step 1) or columns (step stride) of an area of an alpha plane;
// outside the area counts as 0.
void box_pass(uint8_t* plane, int32_t stride, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t r, bool rows,
              std::vector<uint8_t>& line) {
    int32_t count = rows ? w : h, lines = rows ? h : w;
    int32_t step = rows ? 1 : stride;
    int32_t window = 2 * r + 1;
    line.resize(size_t(count));
    for (int32_t l = 0; l < lines; l++) {
        // For columns, line l starts at column x0 + l of row y0 and steps down by stride.
        uint8_t* p = rows ? plane + size_t(y0 + l) * stride + x0 : plane + size_t(y0) * stride + x0 + l;
        // The line is copied out first because results are written back in place while the running
        // sum still needs the original values.
        for (int32_t i = 0; i < count; i++) line[size_t(i)] = p[size_t(i) * step];
        int32_t sum = 0;
        // The starting sum covers the window centred on index 0. Its left half lies outside the
        // area and counts as zero.
        for (int32_t i = 0; i <= std::min(r, count - 1); i++) sum += line[size_t(i)];
        for (int32_t i = 0; i < count; i++) {
            // The sum is always divided by the full window, even near the ends, so the edges fade
            // as if zeros lay beyond them. With r = 1, the values 0, 255, 0 give (0 + 255 + 1) / 3
            // = 85 for the first pixel.
            p[size_t(i) * step] = uint8_t((sum + window / 2) / window);
            // The window slides by adding the value that enters on the right and dropping the one
            // that leaves on the left.
            if (i + r + 1 < count) sum += line[size_t(i + r + 1)];
            if (i - r >= 0) sum -= line[size_t(i - r)];
        }
    }
}

// The bounds of the non-zero pixels of an alpha plane; false when there are none.
bool coverage_bounds(const uint8_t* plane, int32_t stride, int32_t w, int32_t h, Rect* out) {
    // The bounds start inverted: left = w, top = h, right = 0, bottom = 0. With no non-zero pixel
    // they stay empty and the result is false.
    Rect r{w, h, 0, 0};
    for (int32_t y = 0; y < h; y++) {
        const uint8_t* row = plane + size_t(y) * stride;
        for (int32_t x = 0; x < w; x++) {
            if (!row[x]) continue;
            r.left = std::min(r.left, x);
            // right and bottom are exclusive, one past the last covered pixel.
            r.right = std::max(r.right, x + 1);
            r.top = std::min(r.top, y);
            r.bottom = std::max(r.bottom, y + 1);
        }
    }
    *out = r;
    return !r.empty();
}

// The projective map taking the unit square's corners (0,0) (1,0) (1,1) (0,1) onto q[0..3], as a 3x3 matrix
// acting on column vectors; false when the quadrilateral is degenerate.
bool square_to_quad(const double q[8], double m[3][3]) {
    double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3], x2 = q[4], y2 = q[5], x3 = q[6], y3 = q[7];
    // When sx and sy are both zero the quadrilateral is a parallelogram and the map stays affine
    // (g = h = 0). For the unit square onto itself, (0,0 1,0 1,1 0,1), both sums are 0 and the
    // rows below reduce to the identity.
    double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
    double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    double g = 0, h = 0;
    if (sx != 0 || sy != 0) {
        double det = dx1 * dy2 - dx2 * dy1;
        // A near-zero determinant means the quadrilateral is folded or collapsed, so the caller
        // draws nothing.
        if (std::fabs(det) < 1e-12) return false;
        g = (sx * dy2 - dx2 * sy) / det;
        h = (dx1 * sy - sx * dy1) / det;
    }
    // g and h fill the bottom row, which supplies the projective divide. Each image point is
    // (row0·v, row1·v) / (row2·v).
    double rows[3][3] = {{x1 - x0 + g * x1, x3 - x0 + h * x3, x0}, {y1 - y0 + g * y1, y3 - y0 + h * y3, y0}, {g, h, 1}};
    std::memcpy(m, rows, sizeof rows);
    return true;
}

// out = a·b, so b acts first on a column vector. The product is built in a local array and copied
// out, so out may be the same array as a or b.
void multiply3(const double a[3][3], const double b[3][3], double out[3][3]) {
    double r[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    std::memcpy(out, r, sizeof r);
}

bool invert3(const double m[3][3], double out[3][3]) {
    // The inverse is the adjugate divided by the determinant.
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // A non-finite or vanishing determinant is refused so the divisions below cannot yield
    // infinities or NaN.
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return false;
    double r[3][3] = {{(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
                       (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
                      {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
                       (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
                      {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
                       (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det}};
    std::memcpy(out, r, sizeof r);
    return true;
}

}  // namespace

// --- bitmaps

std::shared_ptr<Bitmap> Bitmap::copy(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
    const Cairo& c = cairo();
    // The same limits as surface_over apply, so a copy never makes a surface the canvas would
    // refuse.
    if (!c.loaded || width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE) return nullptr;
    cairo_surface_t* s = c.image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (c.surface_status(s) != CAIRO_STATUS_SUCCESS) {
        c.surface_destroy(s);
        return nullptr;
    }
    // The flush before writing through the data pointer and the mark_dirty after are the brackets
    // Cairo requires around direct pixel access.
    c.surface_flush(s);
    unsigned char* data = c.image_surface_get_data(s);
    int32_t own = c.image_surface_get_stride(s);
    // Each row is copied separately because the caller's stride and Cairo's own stride may differ.
    // Only width * 4 bytes are taken from each source row.
    for (int32_t y = 0; y < height; y++) {
        std::memcpy(data + size_t(y) * own, reinterpret_cast<const unsigned char*>(pixels) + size_t(y) * stride,
                    size_t(width) * 4);
    }
    c.surface_mark_dirty(s);
    return std::shared_ptr<Bitmap>(new Bitmap(s, width, height));
}

// Nothing is copied: the bitmap samples the caller's memory directly, so those pixels must stay
// valid for the bitmap's whole life.
std::shared_ptr<Bitmap> Bitmap::borrow(uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
    cairo_surface_t* s = surface_over(pixels, width, height, stride);
    return s ? std::shared_ptr<Bitmap>(new Bitmap(s, width, height)) : nullptr;
}

Bitmap::~Bitmap() {
    if (surface_) cairo().surface_destroy(surface_of(surface_));
}

// --- the canvas

std::unique_ptr<Canvas> Canvas::on_pixels(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                          Failure* why) {
    cairo_surface_t* s = surface_over(pixels, width, height, stride);
    if (!s) {
        // Only a missing library and an oversized side get their own reason. Every other refusal,
        // including a zero side or a stride Cairo rejects, is reported as no_memory.
        if (why) {
            *why = !cairo().loaded ? Failure::no_library
                   : width > MAX_SIDE || height > MAX_SIDE ? Failure::too_large
                                                            : Failure::no_memory;
        }
        return nullptr;
    }
    // The canvas keeps the surface it created; its destructor flushes and releases it. The initial
    // clip is the whole canvas.
    return std::unique_ptr<Canvas>(new Canvas(cairo().create(s), width, height, Rect{0, 0, width, height}, s));
}

std::unique_ptr<Canvas> Canvas::on_surface(Surface* surface, int32_t width, int32_t height, const Rect& clip) {
    cairo_t* cr = nullptr;
    // With a null surface the canvas has no context, and each drawing call then returns at once.
    if (surface) {
        const Cairo& c = cairo();
        cr = c.create(surface_of(surface->surface_));
        // The clip is set while the context still has the identity transform, so the rectangle is
        // in device pixels. It bounds everything drawn later.
        c.rectangle(cr, clip.left, clip.top, clip.width(), clip.height());
        c.clip(cr);
    }
    return std::unique_ptr<Canvas>(new Canvas(cr, width, height, clip));
}

Canvas::~Canvas() {
    // A canvas without a context owns nothing.
    if (!cairo_) return;
    const Cairo& c = cairo();
    // The context is destroyed first. Then the owned surface is flushed, so the caller's pixel
    // memory holds every finished drawing, before the canvas's reference is dropped.
    c.destroy(cr_of(cairo_));
    if (surface_) {
        c.surface_flush(surface_of(surface_));
        c.surface_destroy(surface_of(surface_));
    }
}

void Canvas::push() {
    // The canvas's own state and Cairo's save stack are pushed together, one for one. The singular
    // flag exists only here, and matrix_ may differ from Cairo's matrix while it is set.
    saved_.push_back(Saved{matrix_, singular_, antialias_});
    if (cairo_) cairo().save(cr_of(cairo_));
}

void Canvas::pop() {
    // A pop without a matching push does nothing, so Cairo's restore is never called more often
    // than its save.
    if (saved_.empty()) return;
    Saved s = saved_.back();
    saved_.pop_back();
    // Cairo's restore brings back its own last invertible matrix and the clip; the canvas-side
    // fields are then restored to match.
    if (cairo_) cairo().restore(cr_of(cairo_));
    matrix_ = s.matrix;
    singular_ = s.singular;
    antialias_ = s.antialias;
}

void Canvas::set_matrix(const Matrix& m) {
    matrix_ = m;
    // A singular matrix is only recorded. Cairo keeps the last invertible one, and singular_ tells
    // the rest of the canvas that drawing must be skipped.
    singular_ = !m.invertible();
    if (cairo_ && !singular_) {
        cairo_matrix_t cm = to_cairo(m);
        cairo().set_matrix(cr_of(cairo_), &cm);
    }
}

void Canvas::set_antialias(bool on) {
    antialias_ = on;
    if (cairo_) cairo().set_antialias(cr_of(cairo_), on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Outside code receives the context only while drawable() holds, and null otherwise.
void* Canvas::native() { return drawable() ? cairo_ : nullptr; }

// --- plain colours and pixels

namespace {

// Channels are rounded to the nearest value. For example, 0x80FF0000 has a = 128 and red (255 *
// 128 + 127) / 255 = 128, giving 0x80800000. Fully opaque colours pass through unchanged.
uint32_t premultiply(uint32_t argb) {
    uint32_t a = argb >> 24;
    if (a == 255) return argb;
    auto channel = [a](uint32_t v) { return (v * a + 127) / 255; };
    return (a << 24) | (channel((argb >> 16) & 0xFF) << 16) | (channel((argb >> 8) & 0xFF) << 8) | channel(argb & 0xFF);
}

// A colour over a rectangle of the canvas's drawing context, replacing the pixels or blended over them.
void paint_rect(void* context, const Rect& r, uint32_t argb, cairo_operator_t op) {
    if (!context) return;
    const Cairo& c = cairo();
    auto* cr = static_cast<cairo_t*>(context);
    // save and restore bracket the identity matrix, operator and source, so the rectangle is in
    // device pixels and the canvas's own state survives. The clip still applies.
    c.save(cr);
    c.identity_matrix(cr);
    // SOURCE replaces the pixels, alpha included, which is what clear needs. OVER blends, which is
    // what fill needs.
    c.set_operator(cr, op);
    set_rgba(cr, argb);
    // Only the rectangle: a path left after fill_path or stroke_path (which keep theirs) would be filled too.
    c.new_path(cr);
    c.rectangle(cr, r.left, r.top, r.width(), r.height());
    c.fill(cr);
    c.restore(cr);
}

}  // namespace

// r is in device pixels and ignores the canvas transform; the colour, alpha included, replaces
// what is there.
void Canvas::clear(const Rect& r, uint32_t argb) { paint_rect(cairo_, r, argb, CAIRO_OPERATOR_SOURCE); }

void Canvas::fill(const Rect& r, uint32_t argb) { paint_rect(cairo_, r, argb, CAIRO_OPERATOR_OVER); }

void Canvas::draw_pixels(int32_t x, int32_t y, const Pixels& image) {
    // draw_pixels takes colours that are not premultiplied and places them at device pixel (x, y),
    // ignoring the canvas transform.
    if (!cairo_ || image.width <= 0 || image.height <= 0) return;
    const Cairo& c = cairo();
    // The premultiplied copy backs the temporary surface, which is destroyed before this vector
    // goes out of scope. The surface's stride is image.width * 4, matching the packed copy.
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

// --- paths

void Canvas::begin_path() {
    // path_ gates every path call until the next begin_path. It is false on a canvas without a
    // context or one that cannot draw, and clip_path and the bitmap calls clear it.
    path_ = drawable();
    if (cairo_) cairo().new_path(cr_of(cairo_));
}

void Canvas::move_to(double x, double y) {
    if (path_) cairo().move_to(cr_of(cairo_), x, y);
}

void Canvas::line_to(double x, double y) {
    if (path_) cairo().line_to(cr_of(cairo_), x, y);
}

void Canvas::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (path_) cairo().curve_to(cr_of(cairo_), x1, y1, x2, y2, x3, y3);
}

void Canvas::close_path() {
    if (path_) cairo().close_path(cr_of(cairo_));
}

void Canvas::arc(double cx, double cy, double rx, double ry, double a0, double a1, bool clockwise) {
    if (!path_) return;
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    // The negated test also sends NaN radii down the flat branch.
    if (!(std::fabs(rx) > 1e-9 && std::fabs(ry) > 1e-9)) {
        // A flat ellipse is the line between its ends.
        double sx = cx + rx * std::cos(a0), sy = cy + ry * std::sin(a0);
        // The line joins an existing current point; otherwise the segment starts a new one.
        if (c.has_current_point(cr)) {
            c.line_to(cr, sx, sy);
        } else {
            c.move_to(cr, sx, sy);
        }
        c.line_to(cr, cx + rx * std::cos(a1), cy + ry * std::sin(a1));
        return;
    }
    // The canvas transform is handed down so the unit circle is mapped through it as well;
    // unit_arc puts it back afterwards.
    unit_arc(cr, Matrix{rx, 0, 0, ry, cx, cy}, matrix_, a0, a1, clockwise);
}

void Canvas::arc_to(double x, double y, double rx, double ry, double degrees, bool large, bool clockwise) {
    if (!path_) return;
    double x0 = 0, y0 = 0;
    // Without a current point the arc starts at the origin, since current_point zeroes its
    // outputs.
    if (!current_point(&x0, &y0)) move_to(x0, y0);
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // A zero radius, or an end point equal to the start, gives a straight line, and a zero-length
    // one in the latter case.
    if (rx < 1e-9 || ry < 1e-9 || (x == x0 && y == y0)) {
        line_to(x, y);
        return;
    }
    // From the end points to the centre, the radii grown when they cannot reach.
    double phi = degrees * PI / 180, cp = std::cos(phi), sp = std::sin(phi);
    double hx = (x0 - x) / 2, hy = (y0 - y) / 2;
    // Half the chord, rotated by -phi into the ellipse's own axes, so the centre can be found as
    // if the ellipse were unrotated.
    double x1 = cp * hx + sp * hy, y1 = -sp * hx + cp * hy;
    // grow > 1 means the radii are too small to span the chord. Both radii are scaled by its
    // square root so the ends sit exactly on a half ellipse. From (0,0) to (4,0) with rx = ry = 1:
    // x1 = -2 and grow = 4, so rx = ry = 2, num = 0, k = 0, and the centre is the midpoint (2, 0).
    double grow = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (grow > 1) {
        rx *= std::sqrt(grow);
        ry *= std::sqrt(grow);
    }
    double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // Two centres fit the ends. The sign picks one from the large and clockwise flags, and the
    // max(0, …) absorbs a slightly negative ratio left by rounding after growth.
    double k = std::sqrt(std::max(0.0, num / den)) * (large == clockwise ? -1 : 1);
    double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
    double cx = cp * cx1 - sp * cy1 + (x0 + x) / 2, cy = sp * cx1 + cp * cy1 + (y0 + y) / 2;
    // t0 and t1 are the angles of the start point (x1, y1) and the end point (-x1, -y1) seen from
    // the centre, measured on the unit circle before the radii scale it.
    double t0 = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    double t1 = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
    cairo_t* cr = cr_of(cairo_);
    // The placement scales by the radii, rotates by phi and moves to the centre.
    unit_arc(cr, Matrix{rx, 0, 0, ry, 0, 0}.then(Matrix{cp, sp, -sp, cp, cx, cy}), matrix_, t0, t1, clockwise);
    line_to(x, y);  // lands exactly on the end point
}

void Canvas::rectangle(double x, double y, double w, double h) {
    if (path_) cairo().rectangle(cr_of(cairo_), x, y, w, h);
}

void Canvas::rounded_rectangle(double x, double y, double w, double h, double radius) {
    // The radius is clamped to half of each side so opposite corners never overlap; w = 10, h = 4
    // and radius 5 gives 2. A zero, negative or NaN radius falls back to a plain rectangle.
    radius = std::min({radius, std::fabs(w) / 2, std::fabs(h) / 2});
    if (!(radius > 0)) return rectangle(x, y, w, h);
    if (!path_) return;
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    // A new sub-path keeps the first corner from being joined to the previous current point by a
    // stray line.
    c.new_sub_path(cr);
    // The corners go top-right, bottom-right, bottom-left, then top-left, each a quarter turn of
    // increasing angle, in Cairo's current user space.
    c.arc(cr, x + w - radius, y + radius, radius, -PI / 2, 0);
    c.arc(cr, x + w - radius, y + h - radius, radius, 0, PI / 2);
    c.arc(cr, x + radius, y + h - radius, radius, PI / 2, PI);
    c.arc(cr, x + radius, y + radius, radius, PI, 3 * PI / 2);
    c.close_path(cr);
}

void Canvas::ellipse(double cx, double cy, double rx, double ry) {
    if (!path_) return;
    // The new sub-path stops the full turn from being joined to an earlier point.
    cairo().new_sub_path(cr_of(cairo_));
    arc(cx, cy, rx, ry, 0, 2 * PI, true);
    close_path();
}

bool Canvas::current_point(double* x, double* y) const {
    *x = *y = 0;
    if (!path_ || !cairo().has_current_point(cr_of(cairo_))) return false;
    // The point comes back in user space under Cairo's current matrix.
    cairo().get_current_point(cr_of(cairo_), x, y);
    return true;
}

namespace {

void apply_stroke(cairo_t* cr, const Stroke& s) {
    const Cairo& c = cairo();
    c.set_line_width(cr, s.width);
    c.set_line_join(cr, s.join == Join::round   ? CAIRO_LINE_JOIN_ROUND
                        : s.join == Join::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                : CAIRO_LINE_JOIN_MITER);
    c.set_line_cap(cr, s.cap == Cap::round ? CAIRO_LINE_CAP_ROUND : s.cap == Cap::square ? CAIRO_LINE_CAP_SQUARE
                                                                                         : CAIRO_LINE_CAP_BUTT);
    // The miter limit is fixed at 10 whatever the Stroke holds.
    c.set_miter_limit(cr, 10);
    // A pattern with a negative length or no length at all would stop the context for good: solid instead.
    bool usable = !s.dashes.empty();
    double total = 0;
    for (double d : s.dashes) {
        if (!(d >= 0) || !std::isfinite(d)) usable = false;
        total += d;
    }
    if (usable && total > 0) {
        std::vector<double> lengths(s.dashes.size());
        // Dash lengths are given in multiples of the line width: width 2 with {3, 1} gives 6 on
        // and 2 off.
        for (size_t i = 0; i < lengths.size(); i++) lengths[i] = s.dashes[i] * s.width;
        c.set_dash(cr, lengths.data(), int(lengths.size()), 0);
    } else {
        c.set_dash(cr, nullptr, 0, 0);
    }
}

}  // namespace

Box Canvas::path_bounds(const Stroke* stroke) const {
    Box b;
    // With no path allowed, the default Box is returned.
    if (!path_) return b;
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    if (stroke && stroke->width > 0) {
        // save and restore keep the stroke settings and the finer tolerance to this measurement
        // alone. The extents come back in user space.
        c.save(cr);
        apply_stroke(cr, *stroke);
        c.set_tolerance(cr, 0.25);
        c.stroke_extents(cr, &b.x1, &b.y1, &b.x2, &b.y2);
        c.restore(cr);
    } else {
        c.fill_extents(cr, &b.x1, &b.y1, &b.x2, &b.y2);
    }
    return b;
}

bool Canvas::set_source(const Paint& p) {
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    // The return value tells the caller whether anything may be drawn; false skips the fill or
    // stroke.
    if (p.kind == Paint::none) return false;
    if (p.kind == Paint::solid) {
        set_rgba(cr, p.argb);
        return true;
    }
    // A paint whose transform cannot be inverted draws nothing while it is in force.
    if (!p.transform.invertible()) return false;
    cairo_pattern_t* pattern = nullptr;
    if (p.kind == Paint::linear || p.kind == Paint::radial) {
        pattern = p.kind == Paint::linear ? c.pattern_create_linear(p.x1, p.y1, p.x2, p.y2)
                                          : c.pattern_create_radial(p.x2, p.y2, 0, p.x1, p.y1, std::max(p.radius, 0.0));
        for (const GradientStop& s : p.stops) {
            uint32_t v = s.argb;
            // Stop offsets are clamped into 0..1. Colours are handed over unpremultiplied as
            // 0xAARRGGBB channels, the form Cairo takes for stops.
            c.pattern_add_color_stop_rgba(pattern, std::clamp(s.offset, 0.0, 1.0), ((v >> 16) & 0xFF) / 255.0,
                                          ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, (v >> 24) / 255.0);
        }
        c.pattern_set_extend(pattern, p.extend == Extend::repeat    ? CAIRO_EXTEND_REPEAT
                                      : p.extend == Extend::reflect ? CAIRO_EXTEND_REFLECT
                                                                    : CAIRO_EXTEND_PAD);
    } else {
        if (!p.image) return false;
        cairo_surface_t* tile = surface_of(p.image->surface_);
        bool flip_x = p.tile == Tile::flip_x, flip_y = p.tile == Tile::flip_y;
        if (flip_x || flip_y) {
            tile = mirrored_tile(tile, p.image->width(), p.image->height(), flip_x);
            // The pattern takes its own reference to the tile, so the reference from mirrored_tile
            // is dropped straight away.
            pattern = c.pattern_create_for_surface(tile);
            c.surface_destroy(tile);
        } else {
            pattern = c.pattern_create_for_surface(tile);
        }
        // flip_x and flip_y fall to REPEAT over the doubled tile, which mirrors every other copy.
        // flip_xy uses Cairo's REFLECT and clamp uses PAD.
        c.pattern_set_extend(pattern, p.tile == Tile::clamp     ? CAIRO_EXTEND_PAD
                                      : p.tile == Tile::flip_xy ? CAIRO_EXTEND_REFLECT
                                                                : CAIRO_EXTEND_REPEAT);
        c.pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    }
    // A Cairo pattern matrix maps user space to pattern space, so it is given the inverse of the
    // paint's transform, which runs from pattern to user space.
    cairo_matrix_t m = to_cairo(p.transform.inverse());
    c.pattern_set_matrix(pattern, &m);
    c.set_source(cr, pattern);
    // The context holds the pattern as its source, so only this function's reference is dropped.
    c.pattern_destroy(pattern);
    return true;
}

void Canvas::fill_path(const Paint& paint, bool even_odd) {
    if (!path_ || !set_source(paint)) return;
    const Cairo& c = cairo();
    c.set_fill_rule(cr_of(cairo_), even_odd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // fill_preserve keeps the path, so a stroke_path may follow on the same outline.
    c.fill_preserve(cr_of(cairo_));
}

void Canvas::stroke_path(const Paint& paint, const Stroke& stroke) {
    // A zero, negative or NaN width draws nothing.
    if (!path_ || !(stroke.width > 0) || !set_source(paint)) return;
    apply_stroke(cr_of(cairo_), stroke);
    cairo().stroke_preserve(cr_of(cairo_));
}

// --- clips

void Canvas::clip_rectangle(double x, double y, double w, double h) {
    // Any path under construction is discarded and replaced by the rectangle.
    begin_path();
    rectangle(x, y, w, h);
    clip_path();
}

void Canvas::clip_path() {
    if (!cairo_) return;
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    if (!path_) {
        // Under a transform that draws nothing the area is empty: so is the clip.
        c.new_path(cr);
        // Only the matrix is brought back by restore; the zero-area rectangle stays as the path to
        // clip by.
        c.save(cr);
        c.identity_matrix(cr);
        c.rectangle(cr, 0, 0, 0, 0);
        c.restore(cr);
    }
    c.set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // cairo_clip consumes the path, so path_ is cleared and further path calls wait for
    // begin_path.
    c.clip(cr);
    path_ = false;
}

// --- bitmaps

void Canvas::draw_bitmap(const Bitmap& image, const Box& source, const Box& destination, bool best) {
    // The source must have a positive size. A negative destination width or height is allowed and
    // mirrors the image; only zero is refused.
    if (!drawable() || source.width() <= 0 || source.height() <= 0 || destination.width() == 0 ||
        destination.height() == 0) {
        return;
    }
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    cairo_surface_t* from = surface_of(image.surface_);
    SourcePart part = source_part(source, image.width(), image.height());
    if (!part.whole) {
        // For a crop, a second surface views the same memory from the part's first pixel with the
        // bitmap's stride. PAD extends the crop's own edges instead of reading the neighbouring
        // pixels. The flush makes the memory current before it is read.
        c.surface_flush(from);
        int32_t stride = c.image_surface_get_stride(from);
        from = c.image_surface_create_for_data(c.image_surface_get_data(from) + size_t(part.y0) * stride + part.x0 * 4,
                                               CAIRO_FORMAT_ARGB32, part.width, part.height, stride);
    } else {
        // The extra reference lets one surface_destroy below serve both branches.
        c.surface_reference(from);
    }
    cairo_pattern_t* pattern = c.pattern_create_for_surface(from);
    c.surface_destroy(from);
    double sx = source.width() / destination.width(), sy = source.height() / destination.height();
    // The matrix maps destination user space to part pixels. With source 2.5..6.5, part.x0 = 2 and
    // destination 10..18: sx = 0.5 and the offset is 2.5 - 2 - 5 = -4.5, so x = 10 gives 0.5 and x
    // = 18 gives 4.5, which are source 2.5 and 6.5 measured from the part's origin.
    cairo_matrix_t m{sx, 0, 0, sy, source.x1 - part.x0 - destination.x1 * sx, source.y1 - part.y0 - destination.y1 * sy};
    c.pattern_set_matrix(pattern, &m);
    c.pattern_set_filter(pattern, best ? CAIRO_FILTER_BEST : CAIRO_FILTER_GOOD);
    c.pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Any path under construction is dropped so only the destination rectangle is filled.
    c.new_path(cr);
    c.rectangle(cr, destination.x1, destination.y1, destination.width(), destination.height());
    c.set_source(cr, pattern);
    c.pattern_destroy(pattern);
    c.set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    c.fill(cr);
    path_ = false;
}

void Canvas::draw_bitmap_quad(const Bitmap& image, const Box& source, const double quad[8]) {
    const Pixman& px = pixman();
    if (!drawable() || !px.loaded || source.width() <= 0 || source.height() <= 0) return;
    // Source pixels to user space to device pixels, then inverted: pixman asks where each pixel comes from.
    double device[8];
    // The quad corners, given in user space in the order top-left, top-right, bottom-right,
    // bottom-left of the source, are moved into device pixels. From here on the canvas transform
    // is not used.
    for (int i = 0; i < 4; i++) {
        device[2 * i] = quad[2 * i];
        device[2 * i + 1] = quad[2 * i + 1];
        matrix_.apply(device[2 * i], device[2 * i + 1]);
    }
    double unit[3][3], forward[3][3], back[3][3];
    if (!square_to_quad(device, unit)) return;
    SourcePart part = source_part(source, image.width(), image.height());
    // normalise maps part pixels onto the unit square, with u = (px - (source.x1 - part.x0)) /
    // source.width(). forward therefore takes part pixels to device pixels, and back takes device
    // pixels to part pixels.
    double normalise[3][3] = {{1 / source.width(), 0, -(source.x1 - part.x0) / source.width()},
                              {0, 1 / source.height(), -(source.y1 - part.y0) / source.height()},
                              {0, 0, 1}};
    multiply3(unit, normalise, forward);
    if (!invert3(forward, back)) return;
    double left = device[0], right = device[0], top = device[1], bottom = device[1];
    for (int i = 1; i < 4; i++) {
        left = std::min(left, device[2 * i]);
        right = std::max(right, device[2 * i]);
        top = std::min(top, device[2 * i + 1]);
        bottom = std::max(bottom, device[2 * i + 1]);
    }
    // The quad's bounding box is rounded outwards and cut to the canvas; an empty result draws
    // nothing.
    int32_t x0 = std::max(0, int32_t(std::floor(left))), y0 = std::max(0, int32_t(std::floor(top)));
    int32_t x1 = std::min(width_, int32_t(std::ceil(right))), y1 = std::min(height_, int32_t(std::ceil(bottom)));
    if (x1 <= x0 || y1 <= y0) return;

    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    cairo_surface_t* from = surface_of(image.surface_);
    c.surface_flush(from);
    cairo_surface_t* scratch = c.image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
    if (c.surface_status(scratch) != CAIRO_STATUS_SUCCESS) {
        c.surface_destroy(scratch);
        return;
    }
    c.surface_flush(scratch);
    int32_t stride = c.image_surface_get_stride(from);
    // src wraps the bitmap's own memory at the part's origin without copying it.
    pixman_image_t* src = px.image_create_bits(
        PIXMAN_a8r8g8b8, part.width, part.height,
        reinterpret_cast<uint32_t*>(c.image_surface_get_data(from) + size_t(part.y0) * stride + part.x0 * 4), stride);
    pixman_image_t* dst =
        px.image_create_bits(PIXMAN_a8r8g8b8, x1 - x0, y1 - y0,
                             reinterpret_cast<uint32_t*>(c.image_surface_get_data(scratch)),
                             c.image_surface_get_stride(scratch));
    if (src && dst) {
        // The scratch surface starts at x0, y0 of the device.
        double shift[3][3] = {{1, 0, double(x0)}, {0, 1, double(y0)}, {0, 0, 1}};
        pixman_f_transform f;
        multiply3(back, shift, f.m);
        pixman_transform_t t;
        // If the conversion to pixman's fixed-point transform fails, the scratch surface is left
        // as Cairo created it, all transparent.
        if (px.transform_from_pixman_f_transform(&t, &f)) {
            px.image_set_transform(src, &t);
            px.image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
            // Edges carry on outwards instead of fading to nothing: the clip to the quadrilateral cuts them.
            px.image_set_repeat(src, PIXMAN_REPEAT_PAD);
            // SRC writes every scratch pixel rather than blending into the scratch.
            px.image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, x1 - x0, y1 - y0);
        }
    }
    if (src) px.image_unref(src);
    if (dst) px.image_unref(dst);
    // pixman wrote directly into the scratch memory, so Cairo must be told before it reads the
    // surface.
    c.surface_mark_dirty(scratch);
    // The projective sampling strays past the edges: only the quadrilateral itself is painted.
    c.save(cr);
    c.identity_matrix(cr);
    c.new_path(cr);
    c.move_to(cr, device[0], device[1]);
    for (int i = 1; i < 4; i++) c.line_to(cr, device[2 * i], device[2 * i + 1]);
    c.close_path(cr);
    c.clip(cr);
    // The scratch surface goes back to its place at x0, y0 of the device, inside the
    // quadrilateral's clip.
    c.set_source_surface(cr, scratch, x0, y0);
    c.paint(cr);
    c.restore(cr);
    c.surface_destroy(scratch);
    path_ = false;
}

BitmapRef Canvas::snapshot() const {
    if (!cairo_) return nullptr;
    const Cairo& c = cairo();
    // The target's pixels are copied, so the snapshot does not change with later drawing;
    // Bitmap::copy applies its usual size limits.
    cairo_surface_t* target = c.get_target(cr_of(cairo_));
    c.surface_flush(target);
    return Bitmap::copy(reinterpret_cast<const uint32_t*>(c.image_surface_get_data(target)),
                        c.image_surface_get_width(target), c.image_surface_get_height(target),
                        c.image_surface_get_stride(target));
}

// --- layers

void Canvas::begin_layer() {
    // push_group sends later drawing into an intermediate surface and also saves the context, so
    // the matching end_layer call restores it.
    if (cairo_) cairo().push_group(cr_of(cairo_));
}

void Canvas::end_layer(double opacity) {
    if (!cairo_) return;
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    c.pop_group_to_source(cr);
    // opacity is clamped into 0..1 before the layer is painted back.
    c.paint_with_alpha(cr, std::clamp(opacity, 0.0, 1.0));
}

void Canvas::end_layer_with_shadows(const std::vector<Shadow>& shadows) {
    if (!cairo_) return;
    const Cairo& c = cairo();
    cairo_t* cr = cr_of(cairo_);
    cairo_pattern_t* layer = c.pop_group(cr);
    cairo_matrix_t identity{1, 0, 0, 1, 0, 0};
    // With the identity on both the pattern and the context, a layer pixel at device (x, y) lands
    // back at (x, y) and lines up with the device-sized alpha planes.
    c.pattern_set_matrix(layer, &identity);
    c.save(cr);
    c.identity_matrix(cr);
    // The layer's coverage, in device pixels.
    cairo_surface_t* plane = c.image_surface_create(CAIRO_FORMAT_A8, width_, height_);
    cairo_t* pc = c.create(plane);
    c.set_source(pc, layer);
    c.paint(pc);
    c.destroy(pc);
    c.surface_flush(plane);
    int32_t stride = c.image_surface_get_stride(plane);
    Rect covered;
    // If the plane cannot be made or holds no coverage, no shadow is drawn, but the layer itself
    // is still painted.
    bool any = c.surface_status(plane) == CAIRO_STATUS_SUCCESS &&
               coverage_bounds(c.image_surface_get_data(plane), stride, width_, height_, &covered);
    std::vector<uint8_t> line;
    for (const Shadow& s : shadows) {
        if (!any) break;
        cairo_surface_t* shadow = c.image_surface_create(CAIRO_FORMAT_A8, width_, height_);
        cairo_t* sc = c.create(shadow);
        // Spread grows the coverage by scaling it about its own box, spread pixels further on each side.
        double w = covered.width(), h = covered.height();
        // Spread scales the coverage about its box. A box 100 wide with spread 10 gives sx = 1.2,
        // mapping left to left - 10 and right to right + 10. A negative spread at or beyond half
        // the box makes the scale non-positive, and that shadow's plane stays empty.
        double sx = (w + 2 * s.spread) / w, sy = (h + 2 * s.spread) / h;
        if (sx > 0 && sy > 0) {
            cairo_matrix_t grow{sx, 0, 0, sy, covered.left - s.spread - covered.left * sx,
                                covered.top - s.spread - covered.top * sy};
            c.set_matrix(sc, &grow);
            c.set_source_surface(sc, plane, 0, 0);
            c.paint(sc);
        }
        c.destroy(sc);
        c.surface_flush(shadow);
        uint8_t* data = c.image_surface_get_data(shadow);
        // At sigma 0.2 or below no blur runs, and the shadow keeps the hard edges of the spread
        // coverage.
        double sigma = s.blur / 1.8799711;
        if (sigma > 0.2 && data) {
            int32_t sizes[3];
            box_sizes(sigma, sizes);
            // The blur reaches three deviations past the spread coverage.
            int32_t pad = int32_t(std::ceil(3 * sigma)) + int32_t(std::ceil(std::fabs(s.spread))) + 1;
            // Blurring is limited to the covered box grown by the pad and cut to the canvas;
            // pixels outside it stay zero.
            int32_t ax = std::max(0, covered.left - pad), ay = std::max(0, covered.top - pad);
            int32_t bx = std::min(width_, covered.right + pad), by = std::min(height_, covered.bottom + pad);
            for (int32_t size : sizes) {
                // Each of the three box sizes runs along rows, then along columns.
                box_pass(data, c.image_surface_get_stride(shadow), ax, ay, bx - ax, by - ay, (size - 1) / 2, true, line);
                box_pass(data, c.image_surface_get_stride(shadow), ax, ay, bx - ax, by - ay, (size - 1) / 2, false, line);
            }
        }
        c.surface_mark_dirty(shadow);
        // Only the linear part of the canvas transform turns the offset into device pixels, since
        // an offset is a direction and must not be moved by the translation.
        double ox = matrix_.a * s.dx + matrix_.c * s.dy, oy = matrix_.b * s.dx + matrix_.d * s.dy;
        set_rgba(cr, s.argb);
        // Shadows are painted in list order, each over the previous one, and all of them before
        // the layer so they lie beneath it.
        c.mask_surface(cr, shadow, ox, oy);
        c.surface_destroy(shadow);
    }
    c.surface_destroy(plane);
    // The layer is painted last, over its shadows, and the restore brings back the canvas matrix.
    c.set_source(cr, layer);
    c.paint(cr);
    c.pattern_destroy(layer);
    c.restore(cr);
}

}  // namespace zol::graphics
