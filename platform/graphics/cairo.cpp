// The 2D library's tables, each filled the first time it is asked for, and what every drawing unit of the
// floor needs of it.
#include "platform/graphics/cairo.h"

namespace zol::graphics::detail {

const platform::SharedLibrary& cairo_library() {
    static const platform::SharedLibrary library("libcairo.so.2");
    return library;
}

const Cairo& cairo() {
    static const Cairo c = platform::library_table<Cairo>(cairo_library());
    return c;
}

const Pixman& pixman() { return platform::library_once<Pixman>("libpixman-1.so.0"); }

void set_rgba(cairo_t* cr, uint32_t argb) {
    cairo().set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                            (argb >> 24) / 255.0);
}

}  // namespace zol::graphics::detail
