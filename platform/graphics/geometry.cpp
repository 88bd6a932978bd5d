// Affine transforms: made from angles and scales about a centre, chained and inverted.
#include "platform/graphics/geometry.h"

#include <cmath>

namespace zol::graphics {

namespace {

constexpr double PI = 3.14159265358979323846;

}  // namespace

Matrix Matrix::rotation(double degrees, double cx, double cy) {
    double t = degrees * PI / 180, s = std::sin(t), c = std::cos(t);
    // The offsets keep the centre fixed: 90 degrees about (1, 0) gives e = 1, f = -1, so apply
    // takes (2, 0) to (1, 1).
    return {c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy};
}

Matrix Matrix::scaling(double sx, double sy, double cx, double cy) {
    // The offsets make sx * cx + e equal cx, so the centre maps to itself.
    return {sx, 0, 0, sy, cx - sx * cx, cy - sy * cy};
}

Matrix Matrix::skewing(double x_degrees, double y_degrees, double cx, double cy) {
    double tx = std::tan(x_degrees * PI / 180), ty = std::tan(y_degrees * PI / 180);
    // Each axis is shifted by its tangent times the distance from the centre's other coordinate.
    return {1, ty, tx, 1, -cy * tx, -cx * ty};
}

Matrix Matrix::then(const Matrix& m) const {
    // The product with this on the left: a point goes through this first, then m.
    return {a * m.a + b * m.c, a * m.b + b * m.d, c * m.a + d * m.c, c * m.b + d * m.d, e * m.a + f * m.c + m.e,
            e * m.b + f * m.d + m.f};
}

bool Matrix::invertible() const {
    double det = determinant();
    // A nonzero but tiny determinant can still overflow 1 / det to infinity.
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f) && std::isfinite(det) && det != 0 && std::isfinite(1 / det);
}

Matrix Matrix::inverse() const {
    if (!invertible()) return {};
    double det = determinant();
    // The offsets are minus the inverted linear part applied to (e, f).
    return {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

void Matrix::apply(double& x, double& y) const {
    // The new x waits in nx because y's formula still needs the old x.
    double nx = a * x + c * y + e;
    y = b * x + d * y + f;
    x = nx;
}

}  // namespace zol::graphics
