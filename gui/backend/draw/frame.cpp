// The Draw back-end frame: one whole drawing (defaults, the dialect's run, its errors), the state a push
// block saves, paints, the stroke width, transforms of the drawing and of paints, and the fill-then-stroke
// of a path with gradients fitted to its bounds.
#include <cmath>

#include "gui/backend/draw/context.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/values/system_object.h"

namespace zol::gui {

using graphics::Matrix;
using graphics::Paint;

namespace {

// system/view/silent? when system/view is an object: dialect errors then end the drawing unreported.
bool silent() {
    const Cell* system = system_object();
    if (!system) return false;
    Cell view_word = word_load("view"), silent_word = word_load("silent?");
    const Cell* view = object_find_value(system, &view_word);
    if (!view || !cell_is(view, TYPE_OBJECT)) return false;
    const Cell* s = object_find_value(view, &silent_word);
    return s && cell_is(s, TYPE_LOGIC) && logic_get(s);
}

// A paint of kind 3 or 4 fitted to a box: gradients take its size, and every such paint moves to its corner.
Paint fitted(const Paint& p, int32_t kind, const graphics::Box& b) {
    if (kind < PAINT_FITTED) return p;
    Paint f = p;
    if (kind == PAINT_FITTED) {
        double w = b.width(), h = b.height();
        if (f.kind == Paint::linear) {
            f.x1 = 0, f.y1 = 0, f.x2 = w, f.y2 = 0;
        } else {
            f.x1 = f.x2 = w / 2, f.y1 = f.y2 = h / 2, f.radius = std::min(w / 2, h / 2);
        }
    }
    f.transform = p.transform.then(Matrix::translation(b.x1, b.y1));
    return f;
}

}  // namespace

uint32_t argb_of_packed(uint32_t packed) {
    uint32_t r = packed & 0xFF, g = (packed >> 8) & 0xFF, b = (packed >> 16) & 0xFF, a = 255 - (packed >> 24);
    return a << 24 | r << 16 | g << 8 | b;
}

void do_draw(DrawCtx& ctx, const Cell* commands) {
    ctx.s = DrawState{};
    ctx.fonts_seen_count = 0;  // code may have changed a font since the last drawing of this context
    ctx.pen_waits = false;
    ctx.bound_font = -1;
    ctx.s.pen.kind = Paint::solid;
    ctx.shadows.clear();
    if (!ctx.canvas || !cell_is(commands, TYPE_BLOCK)) return;
    uint32_t depth = cycles_depth();
    int32_t states = ctx.canvas->depth();
    ctx.canvas->push();
    ctx.canvas->set_matrix(ctx.base);
    auto unwind = [&] {
        while (cycles_depth() > depth) cycles_pop();
        while (ctx.canvas->depth() > states) ctx.canvas->pop();
    };
    try {
        draw_block(ctx, commands);
    } catch (const DrawFailure& f) {
        unwind();
        if (silent()) return;
        if (ctx.error_mode) {
            // Painting runs no call that the error could name: it names the dialect, near the command.
            GcRoot where;
            word_make_at(symbol_make("draw"), where.get());
            return error_print(f.id, &f.at, nullptr, nullptr, where.get(), &f.near);
        }
        fire(f.id, &f.at);
    } catch (...) {
        unwind();
        throw;
    }
    unwind();
}

// --- state

void state_push(DrawCtx& ctx, DrawState& saved) {
    saved = ctx.s;
    saved.font = {ctx.text_font, ctx.font_shared, ctx.font_colour_set, ctx.font_flags};
    if (!ctx.font_shared && ctx.text_font) {
        // (the drawing's own record passes to the saved state until the pop)
        ctx.held_font = ctx.text_font;
        ctx.font_shared = true;
    }
    ctx.canvas->push();
}

void state_pop(DrawCtx& ctx, const DrawState& saved) {
    ctx.canvas->pop();
    ctx.s = saved;
    if (!ctx.font_shared && ctx.text_font != saved.font.record) {
        // (a default font the block made for its own text)
        graphics::fonts::release(ctx.text_font);
        ctx.bound_font = -1;
    }
    ctx.text_font = saved.font.record;
    ctx.font_shared = saved.font.shared;
    ctx.font_colour_set = saved.font.colour_set;
    ctx.font_flags = saved.font.flags;
    if (!saved.font.shared && saved.font.record) ctx.held_font = 0;
}

// --- paints

namespace {

void set_solid(DrawCtx& ctx, bool pen, uint32_t packed, bool off) {
    DrawState& s = ctx.s;
    int32_t kind = off ? PAINT_NONE : PAINT_SOLID;
    Paint& p = pen ? s.pen : s.fill;
    if (!off) {
        p = Paint{};
        p.kind = Paint::solid;
        p.argb = argb_of_packed(packed);
        (pen ? s.pen_colour : s.fill_colour) = packed;
    }
    if (!pen) {
        s.fill_kind = kind;
        return;
    }
    if (!off && !ctx.font_colour_set) s.text_colour = packed;
    s.pen_kind = kind;
    s.saved_pen_kind = kind;
    // A pen set while the width is 0 waits for a width.
    if (s.stroke.width == 0) s.pen_kind = PAINT_NONE;
}

void set_paint(DrawCtx& ctx, bool pen, const Paint& paint, int32_t kind) {
    DrawState& s = ctx.s;
    (pen ? s.pen : s.fill) = paint;
    if (!pen) {
        s.fill_kind = kind;
        return;
    }
    s.pen_kind = s.saved_pen_kind = kind;
    if (s.stroke.width == 0) s.pen_kind = PAINT_NONE;
}

}  // namespace

void set_pen(DrawCtx& ctx, uint32_t packed, bool off) { set_solid(ctx, true, packed, off); }

void pen_settle(DrawCtx& ctx) {
    if (!ctx.pen_waits) return;
    ctx.pen_waits = false;
    uint32_t packed = 0, n = tuple_length(&ctx.pen_tuple);
    for (uint32_t i = 0; i < 4 && i < n; i++) packed |= uint32_t(tuple_byte(&ctx.pen_tuple, i)) << (8 * i);
    set_pen(ctx, packed, false);
}

void set_fill(DrawCtx& ctx, uint32_t packed, bool off) { set_solid(ctx, false, packed, off); }

void set_gradient(DrawCtx& ctx, bool pen, Paint paint, bool fitted) {
    set_paint(ctx, pen, paint, fitted ? PAINT_FITTED : PAINT_FIXED);
}

void set_image_paint(DrawCtx& ctx, bool pen, Paint paint) { set_paint(ctx, pen, paint, PAINT_IMAGE); }

void set_line_width(DrawCtx& ctx, double width) {
    DrawState& s = ctx.s;
    if (width == 0) {
        if (s.stroke.width != 0) s.saved_pen_kind = s.pen_kind;
        s.pen_kind = PAINT_NONE;
    } else if (width != s.stroke.width && s.stroke.width == 0) {
        s.pen_kind = s.saved_pen_kind;
    }
    s.stroke.width = width;
}

// --- transforms

namespace {

// The paint a transform command aims at, or null for a paint that has no transform (none or a colour).
Paint* target_paint(DrawCtx& ctx, MatrixTarget target) {
    if (target == MatrixTarget::pen) return ctx.s.saved_pen_kind >= PAINT_FIXED || ctx.s.pen_kind >= PAINT_FIXED ? &ctx.s.pen : nullptr;
    return ctx.s.fill_kind >= PAINT_FIXED ? &ctx.s.fill : nullptr;
}

}  // namespace

void matrix_apply(DrawCtx& ctx, MatrixTarget target, const Matrix& m) {
    if (target == MatrixTarget::drawing) return ctx.canvas->transform(m);
    if (Paint* p = target_paint(ctx, target)) p->transform = m.then(p->transform);
}

void matrix_set(DrawCtx& ctx, MatrixTarget target, const Matrix& m) {
    if (target == MatrixTarget::drawing) return ctx.canvas->set_matrix(m.then(ctx.base));
    if (Paint* p = target_paint(ctx, target)) p->transform = m;
}

void matrix_invert(DrawCtx& ctx, MatrixTarget target) {
    // A transform that has no inverse stays as it is.
    if (target == MatrixTarget::drawing) {
        Matrix user = ctx.canvas->matrix().then(ctx.base.inverse());
        if (user.invertible()) ctx.canvas->set_matrix(user.inverse().then(ctx.base));
        return;
    }
    if (Paint* p = target_paint(ctx, target); p && p->transform.invertible()) p->transform = p->transform.inverse();
}

// --- geometry

void draw_geometry(DrawCtx& ctx, bool filled, bool even_odd, const graphics::Box* box) {
    graphics::Canvas& c = *ctx.canvas;
    const DrawState& s = ctx.s;
    bool fill = filled && s.fill_kind != PAINT_NONE;
    // Fitted paints take the shape's box, or the path's bounds widened by the stroke.
    graphics::Box b;
    if ((fill && s.fill_kind >= PAINT_FITTED) || s.pen_kind >= PAINT_FITTED) {
        b = box ? *box : c.path_bounds(&s.stroke);
    }
    if (fill) c.fill_path(fitted(s.fill, s.fill_kind, b), even_odd);
    if (s.pen_kind != PAINT_NONE) c.stroke_path(fitted(s.pen, s.pen_kind, b), s.stroke);
    c.begin_path();
}

}  // namespace zol::gui
