// The X display's surfaces over cairo-xlib, whose two entries are looked up in the 2D library the floor
// has opened already.
#include "platform/graphics/xlib_surface.h"

#include <cairo/cairo-xlib.h>

#include "platform/graphics/cairo.h"

namespace zol::graphics {

using namespace detail;

namespace {

#define ZOL_CAIRO_XLIB_ENTRIES(X)                                                                               \
    X(surface_create, cairo_xlib_surface_create) X(surface_set_size, cairo_xlib_surface_set_size)

struct CairoXlib {
    ZOL_LIBRARY_TABLE(ZOL_CAIRO_XLIB_ENTRIES)
};

const CairoXlib& cairo_xlib() {
    static const CairoXlib x = platform::library_table<CairoXlib>(cairo_library());
    return x;
}

cairo_surface_t* surface_of(void* p) { return static_cast<cairo_surface_t*>(p); }

}  // namespace

bool XlibSurface::available() { return cairo().loaded && cairo_xlib().loaded; }

std::unique_ptr<XlibSurface> XlibSurface::make(void* display, unsigned long drawable, void* visual, int32_t width,
                                               int32_t height) {
    if (!available()) return nullptr;
    cairo_surface_t* s = cairo_xlib().surface_create(static_cast<Display*>(display), Drawable(drawable),
                                                     static_cast<Visual*>(visual), width, height);
    return std::unique_ptr<XlibSurface>(new XlibSurface(s));
}

XlibSurface::~XlibSurface() { cairo().surface_destroy(surface_of(surface_)); }

void XlibSurface::resize(int32_t width, int32_t height) { cairo_xlib().surface_set_size(surface_of(surface_), width, height); }

void XlibSurface::put(const Pixels& pixels) {
    const Cairo& c = cairo();
    // Read only: the library takes a writable pointer for a surface it is only a source here.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels.argb.data()));
    cairo_surface_t* source =
        c.image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, pixels.width, pixels.height, pixels.width * 4);
    cairo_t* cr = c.create(surface_of(surface_));
    c.set_operator(cr, CAIRO_OPERATOR_SOURCE);
    c.set_source_surface(cr, source, 0, 0);
    c.paint(cr);
    c.destroy(cr);
    c.surface_destroy(source);
    c.surface_flush(surface_of(surface_));
}

}  // namespace zol::graphics
