// A canvas: a drawing surface with a state stack, a transform of its own, paths, paints, strokes, clips,
// bitmaps, layers and shadows. The window layer paints a window on one made over the window's surface and
// clipped to the part being painted; drawing on an image makes one over the image's premultiplied pixels,
// drawn in place. Colours are 0xAARRGGBB words, not premultiplied. Painting needs the
// 2D library, loaded on first use; where it cannot be loaded a canvas paints nothing.
//
// The canvas never lets its drawing context fall into a state that refuses everything after: a transform
// that cannot be inverted is kept here, not handed on, and draws nothing while it is in force; a dash pattern
// that cannot be drawn strokes a solid line.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/geometry.h"

namespace zol::graphics {

class Surface;

struct GradientStop {
    double offset;  // 0.0 to 1.0
    uint32_t argb;
};
enum class Extend : uint8_t { pad, repeat, reflect };
enum class Tile : uint8_t { tile, flip_x, flip_y, flip_xy, clamp };
enum class Join : uint8_t { miter, round, bevel };
enum class Cap : uint8_t { flat, square, round };

// Premultiplied ARGB pixels a canvas can paint from: owned, or borrowed from a caller's buffer.
class Bitmap {
public:
    // A copy of width x height premultiplied pixels, rows stride bytes apart; null when no bitmap can be made.
    static std::shared_ptr<Bitmap> copy(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
    // The caller's pixels, without a copy: they must outlive the bitmap and stay where they are.
    static std::shared_ptr<Bitmap> borrow(uint32_t* pixels, int32_t width, int32_t height, int32_t stride);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    friend class Canvas;
    Bitmap(void* surface, int32_t width, int32_t height) : surface_(surface), width_(width), height_(height) {}
    void* surface_;
    int32_t width_, height_;
};
using BitmapRef = std::shared_ptr<Bitmap>;

// What fills or strokes: nothing, a colour, a gradient or a bitmap tiled over the plane. Points are in the
// paint's own space, which its transform maps onto the drawing's.
struct Paint {
    enum Kind : uint8_t { none, solid, linear, radial, bitmap };
    Kind kind = none;
    uint32_t argb = 0xFF000000;               // solid
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;    // linear: start, end; radial: centre, focal point
    double radius = 0;                        // radial
    std::vector<GradientStop> stops;          // gradients
    Extend extend = Extend::pad;              // gradients
    BitmapRef image;                          // bitmap: the tile
    Tile tile = Tile::tile;                   // bitmap
    Matrix transform;
};

// A paint of one colour, the kind most drawing asks for.
inline Paint solid_paint(uint32_t argb) {
    Paint p;
    p.kind = Paint::solid;
    p.argb = argb;
    return p;
}

struct Stroke {
    double width = 1;
    Join join = Join::miter;  // miters bevel past a limit of 10
    Cap cap = Cap::flat;
    std::vector<double> dashes;  // dash and gap lengths in multiples of the width; empty: solid
};

struct Shadow {
    double dx = 0, dy = 0, blur = 0, spread = 0;
    uint32_t argb = 0xFF000000;
};

class Canvas {
public:
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    ~Canvas();

    // Why no canvas could be made: the 2D library is not there, a side is past the largest it takes, or it
    // had no memory.
    enum class Failure : uint8_t { none, no_library, too_large, no_memory };
    // The largest side a canvas (and any surface of the 2D library) takes.
    static constexpr int32_t MAX_SIDE = 32767;
    // A canvas over width x height premultiplied pixels (rows stride bytes apart), drawn in place; null when
    // the 2D library cannot make one, with the reason in *why when it is given.
    static std::unique_ptr<Canvas> on_pixels(uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                                             Failure* why = nullptr);
    // A canvas of width x height over a surface, drawing only within clip; one that paints nothing when there
    // is no surface.
    static std::unique_ptr<Canvas> on_surface(Surface* surface, int32_t width, int32_t height, const Rect& clip);

    // The size in pixels, and the part being painted.
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const Rect& clip() const { return clip_; }
    // Whether painting works (false: every call does nothing).
    bool live() const { return cairo_ != nullptr; }

    // Replaces the pixels of a rectangle with a colour (its alpha included), or paints one over them; device
    // pixels, whatever the transform.
    void clear(const Rect& r, uint32_t argb);
    void fill(const Rect& r, uint32_t argb);
    // Paints an image over the canvas with its top-left corner at x, y, blended by its alpha.
    void draw_pixels(int32_t x, int32_t y, const Pixels& image);

    // --- state: the transform, anti-aliasing and the clips, saved and restored together
    void push();
    void pop();  // nothing when nothing was pushed
    int32_t depth() const { return int32_t(saved_.size()); }

    // --- transform (user space to pixels)
    const Matrix& matrix() const { return matrix_; }
    void set_matrix(const Matrix& m);
    // m applies first, then the current transform.
    void transform(const Matrix& m) { set_matrix(m.then(matrix_)); }
    void set_antialias(bool on);

    // --- paths, in user space
    void begin_path();
    void move_to(double x, double y);
    void line_to(double x, double y);
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
    // An arc of the ellipse centred at cx, cy from angle a0 to a1 (radians, parametric): with a line from the
    // current point to its start when there is one.
    void arc(double cx, double cy, double rx, double ry, double a0, double a1, bool clockwise);
    // An elliptical arc from the current point to x, y, the ellipse rotated by degrees.
    void arc_to(double x, double y, double rx, double ry, double degrees, bool large, bool clockwise);
    void close_path();
    void rectangle(double x, double y, double w, double h);
    void rounded_rectangle(double x, double y, double w, double h, double radius);
    void ellipse(double cx, double cy, double rx, double ry);
    bool current_point(double* x, double* y) const;
    // The path's bounds in user space: of its fill, or of its stroke when one is given.
    Box path_bounds(const Stroke* stroke) const;
    // The path stays for another fill or stroke until the next begin_path.
    void fill_path(const Paint& paint, bool even_odd);
    void stroke_path(const Paint& paint, const Stroke& stroke);

    // --- clips: each narrows the current one until the state that was pushed before it is popped
    void clip_rectangle(double x, double y, double w, double h);
    // The path, filled with the winding rule; the path is used up.
    void clip_path();

    // --- bitmaps
    // The source area (in the bitmap's pixels) into the destination box (user space), smoothly.
    void draw_bitmap(const Bitmap& image, const Box& source, const Box& destination, bool best);
    // The source area onto a quadrilateral (upper-left, upper-right, lower-right, lower-left), in perspective.
    void draw_bitmap_quad(const Bitmap& image, const Box& source, const double quad[8]);
    // A copy of the canvas's own pixels, for drawing a canvas into itself.
    BitmapRef snapshot() const;

    // --- layers: what is drawn between begin_layer and end_layer is put down at once, with an opacity or
    // over its shadows (each a blurred, spread and offset copy of its coverage in a colour).
    void begin_layer();
    void end_layer(double opacity);
    void end_layer_with_shadows(const std::vector<Shadow>& shadows);

    // The drawing context (a cairo_t) set to the canvas's transform, for drawing laid-out text; null when
    // painting is not available or the transform draws nothing.
    void* native();

private:
    Canvas(void* cairo, int32_t width, int32_t height, const Rect& clip, void* surface = nullptr)
        : cairo_(cairo), surface_(surface), width_(width), height_(height), clip_(clip) {}
    bool drawable() const { return cairo_ && !singular_; }
    bool set_source(const Paint& paint);

    struct Saved {
        Matrix matrix;
        bool singular, antialias;
    };
    void* cairo_;    // the drawing context
    void* surface_;  // the surface the canvas made for itself, or null
    int32_t width_, height_;
    Rect clip_;
    Matrix matrix_;
    bool singular_ = false;   // the transform cannot be inverted: nothing is drawn
    bool antialias_ = true;
    bool path_ = false;       // a path is being built under a drawable transform
    std::vector<Saved> saved_;
};

}  // namespace zol::graphics
