// Surfaces: pixels their owner keeps between paints (a window's own), painted through a canvas made over them
// (Canvas::on_surface) and put together with others by a composition, into plain pixels or over a surface
// kept between compositions (a window's composed pixels, composed again only where they changed). Both
// need the 2D library; where it cannot be loaded no surface is made and a composition is not live. A surface
// scrolled up or down keeps its rows in a ring from then on, so that a scroll turns the ring rather than
// copying the rows.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/graphics/geometry.h"

namespace zol::graphics {

class Surface {
public:
    // width x height transparent pixels (a side of 0 makes 1: the library takes no empty surface); null when
    // painting is not available or the library refuses the size.
    static std::unique_ptr<Surface> make(int32_t width, int32_t height);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // A surface of another size that holds what fits of this one's pixels; null as for make.
    std::unique_ptr<Surface> resized(int32_t width, int32_t height) const;
    // Finishes what was drawn, before the pixels are composed.
    void flush();
    int32_t width() const;
    int32_t height() const;
    // The pixels of a rectangle (inside the surface), not premultiplied and with their alpha dropped, as an
    // opaque display shows them (0x00RRGGBB), written at the rectangle's own place moved by (to_x, to_y) in
    // rows of `stride` words.
    void read_opaque(const Rect& r, uint32_t* out, size_t stride, int32_t to_x = 0, int32_t to_y = 0) const;
    // The same of this surface's pixels of r put over those of `below` (a composition's put that blends),
    // below's rectangle being r moved by (below_x, below_y); the pixels equal a composition's to the bit, and
    // a small part costs no composition's fixed costs. Both rectangles lie inside their surfaces.
    void read_opaque_over(const Rect& r, const Surface& below, int32_t below_x, int32_t below_y, uint32_t* out,
                          size_t stride, int32_t to_x, int32_t to_y) const;
    // The pixels of a rectangle moved by dx, dy within it (a scroll): what would leave it is lost, and what
    // the move uncovers keeps the pixels it had. A vertical move of rows as wide as the surface turns its ring
    // and copies back only the rows that stay (those outside the rectangle and those uncovered), when they
    // are fewer than the rows that move and nothing (a canvas, a composition) holds the surface meanwhile.
    void move(const Rect& r, int32_t dx, int32_t dy);
    // The pixels every surface's moves have copied since the process began: a scroll's work, which tests
    // bound (a scroll of a window copies its area once at most; of a whole surface already in a ring, twice
    // the rows uncovered).
    static uint64_t pixels_moved();

private:
    friend class Canvas;
    friend class Composition;
    struct Ring;
    explicit Surface(void* surface);
    // The rows `to` of the surface take the pixels dy rows above them (below when dy < 0) by turning the
    // ring; false when that is not worth it or cannot be done (the rows are then copied as usual).
    bool turn(const Rect& to, int32_t dy);
    void* surface_;  // a cairo_surface_t: once there is a ring, over its rows from the origin on
    std::unique_ptr<Ring> ring_;
};

// Surfaces put together: each put over what lies below it, within the clips pushed; what is put between
// begin_group and end_group is laid down at once with an alpha of its own.
class Composition {
public:
    // Over width x height transparent pixels.
    Composition(int32_t width, int32_t height);
    // Over a surface kept by its owner, whose pixels stay where nothing is put; finish() hands them back.
    explicit Composition(Surface& onto);
    ~Composition();
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;
    // Whether anything can be composed (false: painting is not available).
    bool live() const { return cairo_ != nullptr; }

    // What the puts that follow may reach narrows to a rectangle, until the matching pop.
    void push_clip(double x, double y, double width, double height);
    void pop_clip();
    // Whether a rectangle lies wholly outside what the clips let through (nothing put there would show).
    bool clipped_away(double x, double y, double width, double height) const;
    // The box that holds what the clips let through (nothing at all: an empty box).
    void clip_extents(double* x1, double* y1, double* x2, double* y2) const;
    // The surface's pixels with their upper-left corner at x, y, replacing what lies below or blended over it.
    void put(const Surface& surface, double x, double y, bool replace);
    void begin_group();
    // The group blended over what lies below, its alpha times opacity (0 to 1).
    void end_group(double opacity);

    // Makes what lies within the clips transparent again.
    void clear();

    // The pixels composed, not premultiplied; the composition takes nothing more after.
    void read(Pixels* out);
    // The kept surface's pixels are finished (for a composition over one); it takes nothing more after.
    void finish();

private:
    int32_t width_, height_;
    void* target_ = nullptr;  // a cairo_surface_t, at least 1 x 1
    bool borrowed_ = false;   // the target is a kept surface's, not the composition's own
    void* cairo_ = nullptr;   // its cairo_t
};

}  // namespace zol::graphics
