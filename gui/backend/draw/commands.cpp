// The Draw commands: each turns one parsed command into a path on the canvas, filled then stroked by the
// frame; boxes and ellipses drawn while shadows are on go through a layer that puts the shadows under them.
#include <algorithm>
#include <cmath>

#include "gui/backend/draw/context.h"
#include "runtime/datatypes/image.h"
#include "runtime/memory.h"

namespace zol::gui {

namespace {

constexpr double PI = 3.14159265358979323846;

// Runs a shape's drawing inside a shadow layer when shadows are on.
template <typename Draw>
void with_shadows(DrawCtx& ctx, Draw draw) {
    if (!ctx.s.shadow_on || ctx.shadows.empty()) return draw();
    ctx.canvas->begin_layer();
    draw();
    ctx.canvas->end_layer_with_shadows(ctx.shadows);
}

}  // namespace

void draw_box(DrawCtx& ctx, double x1, double y1, double x2, double y2, double radius) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    with_shadows(ctx, [&] {
        ctx.canvas->begin_path();
        ctx.canvas->rounded_rectangle(x1, y1, x2 - x1, y2 - y1, radius);
        graphics::Box box{x1, y1, x2, y2};
        draw_geometry(ctx, true, false, &box);
    });
}

void draw_ellipse(DrawCtx& ctx, double x, double y, double w, double h) {
    with_shadows(ctx, [&] {
        ctx.canvas->begin_path();
        ctx.canvas->ellipse(x + w / 2, y + h / 2, w / 2, h / 2);
        graphics::Box box{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
        draw_geometry(ctx, true, false, &box);
    });
}

bool device_box(const DrawCtx& ctx, double x1, double y1, double x2, double y2, graphics::Box* out) {
    const graphics::Matrix& m = ctx.canvas->matrix();
    // Without a turn or a skew (a terminal's paint, most drawings) x and y scale and move apart: two products
    // each, not eight and the corners' extremes.
    if (m.b == 0 && m.c == 0) {
        double ax = m.a * x1 + m.e, bx = m.a * x2 + m.e, ay = m.d * y1 + m.f, by = m.d * y2 + m.f;
        *out = graphics::Box{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
        return std::isfinite(ax) && std::isfinite(bx) && std::isfinite(ay) && std::isfinite(by);
    }
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (double x : {x1, x2}) {
        for (double y : {y1, y2}) {
            double px = m.a * x + m.c * y + m.e, py = m.b * x + m.d * y + m.f;
            left = std::min(left, px), right = std::max(right, px);
            top = std::min(top, py), bottom = std::max(bottom, py);
        }
    }
    *out = graphics::Box{left, top, right, bottom};
    return std::isfinite(left) && std::isfinite(top) && std::isfinite(right) && std::isfinite(bottom);
}

bool polyline_outside(const DrawCtx& ctx, const double* xy, size_t count, bool closed) {
    const graphics::Rect& part = ctx.canvas->clip();
    if (part.empty()) return false;
    double x1 = xy[0], y1 = xy[1], x2 = x1, y2 = y1;
    for (size_t i = 2; i + 1 < count; i += 2) {
        x1 = std::min(x1, xy[i]), x2 = std::max(x2, xy[i]);
        y1 = std::min(y1, xy[i + 1]), y2 = std::max(y2, xy[i + 1]);
    }
    // (half the stroke's width at an end, up to the miter limit of 10 times that at a join)
    double reach = ctx.s.pen_kind == PAINT_NONE ? 0 : std::abs(ctx.s.stroke.width) * (closed || count > 4 ? 5 : 0.75);
    x1 -= reach, y1 -= reach, x2 += reach, y2 += reach;
    graphics::Box box;
    if (!device_box(ctx, x1, y1, x2, y2, &box)) return false;
    // (and a pixel for anti-aliasing)
    return box.x2 + 1 <= part.left || box.x1 - 1 >= part.right || box.y2 + 1 <= part.top || box.y1 - 1 >= part.bottom;
}

void draw_polyline(DrawCtx& ctx, const std::vector<double>& xy, bool closed) {
    if (polyline_outside(ctx, xy.data(), xy.size(), closed)) return;
    graphics::Canvas& c = *ctx.canvas;
    c.begin_path();
    c.move_to(xy[0], xy[1]);
    for (size_t i = 2; i + 1 < xy.size(); i += 2) c.line_to(xy[i], xy[i + 1]);
    if (closed) c.close_path();
    // One straight line is stroked only.
    draw_geometry(ctx, closed || xy.size() > 4);
}

void draw_arc(DrawCtx& ctx, double cx, double cy, double rx, double ry, double start, double sweep, bool closed) {
    if (sweep >= 359.999 || sweep <= -359.999) {
        ctx.canvas->begin_path();
        ctx.canvas->ellipse(cx, cy, rx, ry);
        return draw_geometry(ctx, true);
    }
    // A start of many turns is the same angle within one: the library turns a long way round otherwise.
    start = std::fmod(start, 360);
    double a0 = start * PI / 180, a1 = (start + sweep) * PI / 180;
    if (rx != ry) {
        // Angles on the ellipse are parametric.
        double t0 = std::atan2(rx * std::sin(a0), ry * std::cos(a0));
        double t1 = std::atan2(rx * std::sin(a1), ry * std::cos(a1));
        if (sweep >= 0 && t1 < t0) t1 += 2 * PI;
        if (sweep < 0 && t1 > t0) t1 -= 2 * PI;
        a0 = t0, a1 = t1;
    }
    graphics::Canvas& c = *ctx.canvas;
    c.begin_path();
    if (closed) c.move_to(cx, cy);
    c.arc(cx, cy, rx, ry, a0, a1, sweep >= 0);
    if (closed) c.close_path();
    draw_geometry(ctx, closed);
}

void draw_curve(DrawCtx& ctx, const std::vector<double>& p) {
    graphics::Canvas& c = *ctx.canvas;
    c.begin_path();
    c.move_to(p[0], p[1]);
    if (p.size() == 6) {
        // A quadratic curve raised to a cubic one.
        c.curve_to((p[0] + 2 * p[2]) / 3, (p[1] + 2 * p[3]) / 3, (p[4] + 2 * p[2]) / 3, (p[5] + 2 * p[3]) / 3, p[4],
                   p[5]);
    } else {
        c.curve_to(p[2], p[3], p[4], p[5], p[6], p[7]);
    }
    draw_geometry(ctx, false);
}

void draw_spline(DrawCtx& ctx, const std::vector<double>& xy, bool closed) {
    size_t n = xy.size() / 2;
    if (n == 2) return draw_polyline(ctx, xy, false);
    auto pt = [&](size_t i) { return std::pair{xy[2 * i], xy[2 * i + 1]}; };
    graphics::Canvas& c = *ctx.canvas;
    c.begin_path();
    c.move_to(xy[0], xy[1]);
    // Catmull-Rom through P1 to P2, in 25 straight steps.
    auto span = [&](size_t i0, size_t i1, size_t i2, size_t i3) {
        auto [x0, y0] = pt(i0);
        auto [x1, y1] = pt(i1);
        auto [x2, y2] = pt(i2);
        auto [x3, y3] = pt(i3);
        for (int k = 1; k <= 25; k++) {
            double t = k * 0.04, t2 = t * t, t3 = t2 * t;
            auto at = [&](double a, double b, double c2, double d) {
                return 0.5 * (2 * b + (c2 - a) * t + (2 * a - 5 * b + 4 * c2 - d) * t2 + (3 * (b - c2) + d - a) * t3);
            };
            c.line_to(at(x0, x1, x2, x3), at(y0, y1, y2, y3));
        }
    };
    if (closed) {
        span(n - 1, 0, 1, 2);
    } else {
        span(0, 0, 1, 2);
    }
    for (size_t i = 0; i + 3 <= n - 1; i++) span(i, i + 1, i + 2, i + 3);
    if (closed) {
        span(n - 3, n - 2, n - 1, 0);
        span(n - 2, n - 1, 0, 1);
        c.close_path();
    } else {
        span(n - 3, n - 2, n - 1, n - 1);
    }
    draw_geometry(ctx, true);
}

bool draw_image(DrawCtx& ctx, const Cell* image, const std::vector<double>& points, const double* crop) {
    int32_t w = int32_t(image_width(image)), h = int32_t(image_height(image));
    uint32_t node = image_get_drawing(image, true);  // may collect: nothing held across it
    if (!node) return true;
    auto* pixels = reinterpret_cast<uint32_t*>(node_series(node)->head_ptr());
    // The image being drawn on is read from a copy.
    graphics::BitmapRef bitmap = node == ctx.image_node ? graphics::Bitmap::copy(pixels, w, h, w * 4)
                                                      : graphics::Bitmap::borrow(pixels, w, h, w * 4);
    if (!bitmap) return false;
    double px = points.size() >= 2 ? points[0] : 0, py = points.size() >= 2 ? points[1] : 0;
    graphics::Box source{0, 0, double(w), double(h)};
    if (crop) {
        double x1 = crop[0], y1 = crop[1], x2 = crop[0] + crop[2], y2 = crop[1] + crop[3];
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        if (x2 <= 0 || y2 <= 0) return true;
        if (x1 < 0) px -= x1, x1 = 0;
        if (y1 < 0) py -= y1, y1 = 0;
        source = {x1, y1, std::min(x2, double(w)), std::min(y2, double(h))};
        if (source.width() <= 0 || source.height() <= 0) return true;
    }
    size_t n = points.size() / 2;
    bool best = ctx.image_target;
    if (n <= 1) {
        ctx.canvas->draw_bitmap(*bitmap, source, {px, py, px + source.width(), py + source.height()}, best);
    } else if (n == 2) {
        ctx.canvas->draw_bitmap(*bitmap, source, {px, py, points[2], points[3]}, best);
    } else {
        double quad[8] = {points[0], points[1], points[2], points[3], points[4], points[5], points[0], points[5]};
        if (n >= 4) quad[6] = points[6], quad[7] = points[7];
        ctx.canvas->draw_bitmap_quad(*bitmap, source, quad);
    }
    return true;
}

}  // namespace zol::gui
