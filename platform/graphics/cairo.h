// The entries of the 2D library (Cairo) and of its pixel library (pixman), loaded on first use: a start that
// paints nothing need not bind them. Only the graphics floor includes this.
#pragma once
#include <cairo/cairo.h>
#include <cstdint>
#include <pixman.h>

#include "platform/library.h"

namespace zol::graphics::detail {

// Each entry X(name) is the library's cairo_<name>, reached as cairo().name.
#define ZOL_CAIRO_ENTRIES(X)                                                                                     \
    X(image_surface_create) X(image_surface_create_for_data) X(image_surface_get_data)                           \
    X(image_surface_get_stride) X(image_surface_get_width) X(image_surface_get_height) X(surface_status)         \
    X(surface_flush) X(surface_mark_dirty) X(surface_destroy) X(surface_reference) X(create) X(destroy)          \
    X(surface_get_reference_count) X(status) X(save) X(restore) X(set_operator) X(set_source_rgba)               \
    X(set_source_surface) X(set_source) X(rectangle) X(fill) X(fill_preserve) X(clip) X(paint)                   \
    X(paint_with_alpha) X(push_group) X(pop_group_to_source) X(pop_group) X(mask) X(mask_surface) X(stroke)      \
    X(stroke_preserve) X(new_path) X(new_sub_path) X(move_to) X(line_to) X(curve_to) X(arc) X(arc_negative)      \
    X(close_path) X(get_current_point) X(has_current_point) X(set_matrix) X(identity_matrix) X(set_line_width)   \
    X(set_line_join) X(set_line_cap) X(set_miter_limit) X(set_dash) X(set_fill_rule) X(set_antialias)            \
    X(fill_extents) X(stroke_extents) X(reset_clip) X(pattern_create_linear) X(pattern_create_radial)            \
    X(pattern_create_for_surface) X(pattern_add_color_stop_rgba) X(pattern_set_extend) X(pattern_set_filter)     \
    X(pattern_set_matrix) X(pattern_destroy) X(pattern_get_surface) X(pattern_status) X(matrix_invert)           \
    X(matrix_multiply) X(surface_create_similar_image) X(get_target) X(set_tolerance) X(clip_extents)

#define ZOL_PIXMAN_ENTRIES(X)                                                                                    \
    X(image_create_bits) X(image_unref) X(image_set_transform) X(image_set_filter) X(image_composite32)        \
    X(transform_from_pixman_f_transform) X(image_set_repeat)

// The rows as the shared loader takes them: the field is the name without the library's prefix.
#define ZOL_CAIRO_ROWS(X) ZOL_CAIRO_ENTRIES(X##_CAIRO)
#define ZOL_PIXMAN_ROWS(X) ZOL_PIXMAN_ENTRIES(X##_PIXMAN)
#define ZOL_LIBRARY_FIELD_CAIRO(name) ZOL_LIBRARY_FIELD(name, cairo_##name)
#define ZOL_LIBRARY_FIND_CAIRO(name) ZOL_LIBRARY_FIND(name, cairo_##name)
#define ZOL_LIBRARY_FIELD_PIXMAN(name) ZOL_LIBRARY_FIELD(name, pixman_##name)
#define ZOL_LIBRARY_FIND_PIXMAN(name) ZOL_LIBRARY_FIND(name, pixman_##name)

struct Cairo {
    ZOL_LIBRARY_TABLE(ZOL_CAIRO_ROWS)
};

struct Pixman {
    ZOL_LIBRARY_TABLE(ZOL_PIXMAN_ROWS)
};

// The 2D library itself, opened once, for the tables of its entries.
const platform::SharedLibrary& cairo_library();
// All entries found, or loaded is false and none may be called.
const Cairo& cairo();
const Pixman& pixman();

// Sets the source to a colour given as 0xAARRGGBB, not premultiplied.
void set_rgba(cairo_t* cr, uint32_t argb);

}  // namespace zol::graphics::detail
