// Render targets: an image is drawn in place (its premultiplied drawing copy is the canvas's pixels, byte
// for byte) and then tells its owners of the change; a window is drawn on the canvas of its paint, after
// its background: the face's colour (else transparent white) and its image stretched to its size.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/draw/context.h"
#include "gui/backend/draw/draw.h"
#include "runtime/datatypes/error.h"
#include "runtime/gc.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/stack.h"
#include "runtime/values/ownership.h"
#include "runtime/values/arguments.h"

namespace zol::gui {

namespace {

void print_line(const char* message) {
    GcRoot text;
    string_make(text.get());
    string_append_utf8(text.get(), reinterpret_cast<const uint8_t*>(message), std::strlen(message));
    output_hooks_fire_print(text.get(), true);
}

// A window is drawn in logical units, at its DPI, for the drawing's length.
struct DpiScope {
    uint32_t saved;
    explicit DpiScope(Hwnd hwnd) : saved(dpi_save(hwnd)) {}
    ~DpiScope() { dpi_restore(saved); }
};

graphics::Matrix dpi_matrix() { return graphics::Matrix::scaling(g_dpi_factor, g_dpi_factor, 0, 0); }

// The window's background before its draw block: the face's colour, or transparent white, and its image
// stretched over the client area.
void window_background(DrawCtx& ctx, const Cell* face) {
    graphics::Canvas& c = *ctx.canvas;
    const Cell* colour = facet(face, Facet::color);
    uint32_t argb = 0x00FFFFFF;
    if (cell_is(colour, TYPE_TUPLE)) {
        uint32_t packed = 0, n = tuple_length(colour);
        for (uint32_t i = 0; i < 4 && i < n; i++) packed |= uint32_t(tuple_byte(colour, i)) << (8 * i);
        argb = argb_of_packed(packed);
    }
    c.clear(window::Rect{0, 0, c.width(), c.height()}, argb);
    const Cell* image = facet(face, Facet::image);
    if (cell_is(image, TYPE_IMAGE)) {
        std::vector<double> corners{0, 0, logical(c.width()), logical(c.height())};
        c.set_matrix(ctx.base);
        if (!draw_image(ctx, image, corners, nullptr)) error_print(ERR_INTERNAL_NO_MEMORY, nullptr, nullptr, nullptr);
    }
    draw_face_text(ctx, face);
}

// The draw contexts of drawing events, by number (from 1) until the event's paint ends.
std::vector<std::unique_ptr<DrawCtx>> g_event_contexts;

// A window whose surface cannot be made (a side past what the 2D library takes) is not drawn: the face is
// named in an access error, printed.
bool surface_made(const graphics::Canvas* canvas, const Cell* face) {
    if (canvas && canvas->live()) return true;
    if (face) error_print(ERR_ACCESS_NO_CREATE, face, nullptr, nullptr);
    return false;
}

}  // namespace

void render_target_resize(Hwnd, int32_t, int32_t) {}

void back_buffer_blit(Hwnd) {}

void draw_face_block(Hwnd hwnd, graphics::Canvas* canvas, const Cell* face) {
    if (!face || !surface_made(canvas, face)) return;
    DpiScope scope(hwnd);
    DrawCtx ctx;
    ctx.canvas = canvas;
    ctx.error_mode = true;
    ctx.base = dpi_matrix();
    window_background(ctx, face);
    Cell commands = *facet(face, Facet::draw);
    do_draw(ctx, &commands);
}

void draw_on_window(Hwnd hwnd, const Cell* face, const Cell* commands) {
    window::invalidate_rect(hwnd, nullptr, false);
    window::PaintStruct ps;
    graphics::Canvas* canvas = window::begin_paint(hwnd, &ps);
    struct End {
        Hwnd h;
        window::PaintStruct* ps;
        ~End() { window::end_paint(h, ps); }
    } end{hwnd, &ps};
    if (!surface_made(canvas, face)) return;
    DpiScope scope(hwnd);
    DrawCtx ctx;
    ctx.canvas = canvas;
    ctx.error_mode = true;
    ctx.base = dpi_matrix();
    window_background(ctx, face);
    Cell copy = *commands;
    do_draw(ctx, &copy);
}

uint32_t drawing_begin(Hwnd hwnd, graphics::Canvas* canvas) {
    if (!surface_made(canvas, face_of_window(hwnd))) return 0;
    DpiScope scope(hwnd);
    auto ctx = std::make_unique<DrawCtx>();
    ctx->canvas = canvas;
    ctx->error_mode = true;
    ctx->base = dpi_matrix();
    if (const Cell* face = face_of_window(hwnd)) window_background(*ctx, face);
    g_event_contexts.push_back(std::move(ctx));
    return uint32_t(g_event_contexts.size());
}

void drawing_end(uint32_t context) {
    if (context == 0 || context > g_event_contexts.size()) return;
    g_event_contexts[context - 1].reset();
    while (!g_event_contexts.empty() && !g_event_contexts.back()) g_event_contexts.pop_back();
}

namespace {

void draw_image_routine(const Cell*) {
    Cell* image = arg_of(0, TYPE_IMAGE);
    Cell commands = *arg_block(1);
    if (image_width(image) == 0 || image_height(image) == 0 || cell_series(&commands)->used() <= series_index(&commands)) {
        return;
    }
    int32_t w = int32_t(image_width(image)), h = int32_t(image_height(image));
    GcRoot keep(*image);
    OwnershipReport report(keep.get(), W_POKE, W_POKED, 0, w * h);
    {
        DrawCtx ctx;
        ctx.image_node = image_make_writable(keep.get());
        if (!ctx.image_node) return;
        auto* pixels = reinterpret_cast<uint32_t*>(node_series(ctx.image_node)->head_ptr());
        ctx.own = graphics::Canvas::on_pixels(pixels, w, h, w * 4);
        if (!ctx.own) return print_line("draw-begin failed: no drawing surface can be made on the image");
        ctx.canvas = ctx.own.get();
        ctx.image_target = true;
        do_draw(ctx, &commands);
    }
    image_drop_cache(keep.get());
    report.done();
}

const RoutineRow kRoutines[] = {
    {"draw-image", draw_image_routine, 2},
};

}  // namespace

const RoutineTable g_draw_routines = kRoutines;

}  // namespace zol::gui
