// The draw context of one drawing: the canvas drawn on and what the Draw dialect's commands have set (pen,
// fill, stroke, shadows, clip depth, the Shape path being built), with the state saved by push blocks. The
// dialect (dialect.cpp) parses a block into calls of the frame (frame.cpp) and of the commands (commands.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"
#include "runtime/cell.h"
#include "runtime/errors.h"

namespace zol::gui {

// Paint kinds: none, a colour, a gradient of its own geometry, a gradient fitted to each shape, a bitmap.
enum PaintKind : int32_t { PAINT_NONE, PAINT_SOLID, PAINT_FIXED, PAINT_FITTED, PAINT_IMAGE };

// What a push block saves and restores besides the canvas's transform and clips.
struct DrawState {
    graphics::Paint pen, fill;
    int32_t pen_kind = PAINT_SOLID, fill_kind = PAINT_NONE, saved_pen_kind = PAINT_SOLID;
    uint32_t pen_colour = 0, fill_colour = 0, text_colour = 0;
    graphics::Stroke stroke;
    int32_t clip_depth = 0;
    bool shadow_on = false;
    // The font in force when a push saved this state, put back by its pop (in the context's own state the
    // font lives in DrawCtx: this copy is the saved one's alone).
    struct Font {
        int32_t record = 0;
        bool shared = false, colour_set = false;
        uint32_t flags = 0;
    } font;
};

struct DrawCtx {
    graphics::Canvas* canvas = nullptr;
    std::unique_ptr<graphics::Canvas> own;  // the canvas made over an image
    DrawState s;
    std::vector<graphics::Shadow> shadows;
    bool image_target = false;  // drawing on an image (not a window)
    uint32_t image_node = 0;    // the image's drawing copy
    bool error_mode = false;    // errors are printed and end the drawing (else raised)
    graphics::Matrix base;        // logical units to pixels: a window's DPI; reset-matrix comes back to it
    // The Shape path being built.
    double cx = 0, cy = 0;
    bool last_curve = false;
    double lx = 0, ly = 0;
    // Text: the font record of the last font command (0 until text needs one), kept by a font object or
    // released with the drawing; whether the font's colour holds over the pen's; underline (bit 0) and
    // strike (bit 1) of its style.
    int32_t text_font = 0;
    bool font_shared = false, font_colour_set = false;
    uint32_t font_flags = 0;
    // The drawing's own font record while a push block holds it to put back (0: none): the block's font
    // commands must not release it, and an error inside the block leaves it to be released here.
    int32_t held_font = 0;
    // The last two font objects a font command named, with what it took of them (record, colour, flags): a
    // coloured terminal row switches between two fonts at every bold token, and reading an object again
    // cost most of such a command. Forgotten when a set-word may have run code that changes a font.
    struct FontSeen {
        Cell font;
        int32_t record;
        bool colour_set;
        uint32_t colour, flags;
    };
    FontSeen fonts_seen[2] = {};
    uint32_t fonts_seen_count = 0;
    // A pen colour given as a tuple waits (pen_waits) until a command that may paint or read the pen: a
    // terminal's paint of one line meets a pen for every coloured run of every other line, whose text is
    // wholly outside the part painted.
    bool pen_waits = false;
    Cell pen_tuple{};
    // The font record whose bound on a line's height text_outside took last (-1: none), and that bound (0
    // when the font turns its text): fonts are switched far less often than runs of text are drawn.
    int32_t bound_font = -1;
    double bound = 0;

    DrawCtx() = default;
    DrawCtx(const DrawCtx&) = delete;
    DrawCtx& operator=(const DrawCtx&) = delete;
    ~DrawCtx() {
        if (!font_shared) graphics::fonts::release(text_font);
        if (held_font) graphics::fonts::release(held_font);
    }
};

// A dialect error: the drawing stops; do_draw reports it (prints, raises, or keeps silent).
struct DrawFailure {
    ErrorId id;
    Cell at;    // the block at the offending value (reachable from the block drawn)
    Cell near;  // the same block at the command that holds it
};

// --- dialect.cpp
// Interprets a Draw block from its position to its tail.
void draw_block(DrawCtx& ctx, const Cell* block);
// Stops the drawing with the error, its argument the block positioned at the offending value.
// The command that holds the value is at `command` (the value's own index when not given).
[[noreturn]] void draw_error(ErrorId id, const Cell* block, uint32_t index, uint32_t command = UINT32_MAX);

// --- frame.cpp
// A whole drawing on a canvas (made by the caller); errors as the error mode says.
void do_draw(DrawCtx& ctx, const Cell* commands);
// A packed colour (first byte lowest, the fourth a transparency) as 0xAARRGGBB.
uint32_t argb_of_packed(uint32_t packed);
void state_push(DrawCtx& ctx, DrawState& saved);
void state_pop(DrawCtx& ctx, const DrawState& saved);
void set_pen(DrawCtx& ctx, uint32_t packed, bool off);
// The pen colour that waits, set now.
void pen_settle(DrawCtx& ctx);
void set_fill(DrawCtx& ctx, uint32_t packed, bool off);
void set_gradient(DrawCtx& ctx, bool pen, graphics::Paint paint, bool fitted);
void set_image_paint(DrawCtx& ctx, bool pen, graphics::Paint paint);
void set_line_width(DrawCtx& ctx, double width);
// What a transform command changes: the drawing's transform, or the pen's or the fill's paint ('pen or
// 'fill-pen after the command); m applies before the current transform.
enum class MatrixTarget : uint8_t { drawing, pen, fill };
void matrix_apply(DrawCtx& ctx, MatrixTarget target, const graphics::Matrix& m);
void matrix_set(DrawCtx& ctx, MatrixTarget target, const graphics::Matrix& m);
void matrix_invert(DrawCtx& ctx, MatrixTarget target);
// Fills then strokes the canvas's current path, fitting gradients to the box given (a box's or an
// ellipse's rectangle), else to the path's bounds widened by the stroke.
void draw_geometry(DrawCtx& ctx, bool filled, bool even_odd = true, const graphics::Box* box = nullptr);

// --- text_box.cpp: Draw's text and font
// Text at a point: a string on one unbounded line per line, or a rich-text face's laid-out text. A string was
// given to text_outside first (which makes the default font when none came before) and found inside.
void draw_text(DrawCtx& ctx, double x, double y, const Cell* value);
// Whether text at (x, y) is a string every pixel of which would fall outside the part of the canvas this
// paint changes (the default font made first when no font command came before it): such text is not drawn.
bool text_outside(DrawCtx& ctx, double x, double y, const Cell* value);
// The font of the following text: its format, colour and decorations.
void draw_font(DrawCtx& ctx, const Cell* font);
// A window face's text over its background, in its font's colour or the window-text colour.
void draw_face_text(DrawCtx& ctx, const Cell* face);

// --- commands.cpp
void draw_box(DrawCtx& ctx, double x1, double y1, double x2, double y2, double radius);
void draw_ellipse(DrawCtx& ctx, double x, double y, double w, double h);
void draw_polyline(DrawCtx& ctx, const std::vector<double>& xy, bool closed);
// The device pixels' box that the rectangle x1,y1 - x2,y2 covers under the canvas's matrix; false when a corner
// is not finite (nothing can be said of where it falls).
bool device_box(const DrawCtx& ctx, double x1, double y1, double x2, double y2, graphics::Box* out);
// Whether a polyline (count coordinates) and its stroke lie wholly outside the part of the canvas this paint
// changes: such a line is not stroked. A terminal's paint of one line met the underlines of every other line.
bool polyline_outside(const DrawCtx& ctx, const double* xy, size_t count, bool closed);
void draw_arc(DrawCtx& ctx, double cx, double cy, double rx, double ry, double start, double sweep, bool closed);
void draw_curve(DrawCtx& ctx, const std::vector<double>& xy);
void draw_spline(DrawCtx& ctx, const std::vector<double>& xy, bool closed);
// Draws an image (its premultiplied pixels) at one point, stretched to two, or onto a quadrilateral of
// three or four; crop given as offset and size. False when its pixels cannot be had.
bool draw_image(DrawCtx& ctx, const Cell* image, const std::vector<double>& points, const double* crop);

}  // namespace zol::gui
