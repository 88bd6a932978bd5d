// The plain values the graphics floor and the floors above it share: points and rectangles of whole pixels,
// affine transforms and boxes of user space, and grids of pixels as plain colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zol::graphics {

struct Point {
    int32_t x = 0, y = 0;
};
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// An affine transform: x' = a x + c y + e, y' = b x + d y + f (in the order m11 m12 m21 m22 dx dy).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    static Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // Angles in degrees; each about the centre (cx, cy).
    static Matrix rotation(double degrees, double cx, double cy);
    static Matrix scaling(double sx, double sy, double cx, double cy);
    static Matrix skewing(double x_degrees, double y_degrees, double cx, double cy);
    // This transform, then m.
    Matrix then(const Matrix& m) const;
    double determinant() const { return a * d - b * c; }
    bool invertible() const;
    // The inverse; an identity for a transform that has none.
    Matrix inverse() const;
    void apply(double& x, double& y) const;
};

struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width() const { return x2 - x1; }
    double height() const { return y2 - y1; }
};

// Pixels as 0xAARRGGBB words, not premultiplied, rows top to bottom.
struct Pixels {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int32_t x, int32_t y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

}  // namespace zol::graphics
