// A surface on a window of the X display (cairo-xlib, part of the 2D library), where the X presenter puts a
// top-level window's composed pixels. The display, drawable and visual are Xlib's, passed untyped so that
// this header needs none of X's.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/graphics/geometry.h"

namespace zol::graphics {

class XlibSurface {
public:
    // Whether the 2D library can draw on X windows.
    static bool available();
    // A surface on the drawable (a Display*, a Window, a Visual*) of the given size; null when not available.
    static std::unique_ptr<XlibSurface> make(void* display, unsigned long drawable, void* visual, int32_t width,
                                             int32_t height);
    ~XlibSurface();
    XlibSurface(const XlibSurface&) = delete;
    XlibSurface& operator=(const XlibSurface&) = delete;

    // The drawable's new size.
    void resize(int32_t width, int32_t height);
    // The pixels replace the drawable's from its corner, as opaque colours (their alpha is not used), and are
    // sent at once.
    void put(const Pixels& pixels);

private:
    explicit XlibSurface(void* surface) : surface_(surface) {}
    void* surface_;  // a cairo_surface_t
};

}  // namespace zol::graphics
