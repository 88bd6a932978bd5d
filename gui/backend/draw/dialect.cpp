// The Draw dialect: one walk over a block, each command's arguments checked by datatype and handed to the
// frame and the commands. Values are read, never evaluated; a word stands for itself except where a colour,
// a font or an image may be given through one. The cursor is an index, read again at each step: setting a
// set-word may run code that changes the block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gui/backend/draw/context.h"
#include "runtime/cycles.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/exits.h"
#include "runtime/memory.h"

namespace zol::gui {

using graphics::Matrix;
using graphics::Paint;

namespace {

// Each entry pairs an enum name with the word's spelling in the dialect, and the same list builds
// both the Word enum and the names in symbols_init, so the two stay in the same order. A new word
// is added here alone; union_ and xor_ carry an underscore because union and xor are C++ keywords.
#define ZOL_DRAW_WORDS(X)                                                                                        \
    X(pen, "pen") X(fill_pen, "fill-pen") X(box, "box") X(line, "line") X(line_width, "line-width")             \
    X(line_join, "line-join") X(line_cap, "line-cap") X(line_pattern, "line-pattern") X(triangle, "triangle")  \
    X(polygon, "polygon") X(circle, "circle") X(ellipse, "ellipse") X(anti_alias, "anti-alias") X(font, "font") \
    X(text, "text") X(arc, "arc") X(curve, "curve") X(spline, "spline") X(image, "image") X(shadow, "shadow")  \
    X(clip, "clip") X(shape, "shape") X(rotate, "rotate") X(scale, "scale") X(translate, "translate")         \
    X(skew, "skew") X(transform, "transform") X(push, "push") X(matrix, "matrix")                              \
    X(reset_matrix, "reset-matrix") X(invert_matrix, "invert-matrix") X(off, "off") X(linear, "linear")        \
    X(radial, "radial") X(diamond, "diamond") X(pattern, "pattern") X(bitmap, "bitmap") X(pad, "pad")          \
    X(repeat, "repeat") X(reflect, "reflect") X(tile, "tile") X(flip_x, "flip-x") X(flip_y, "flip-y")          \
    X(flip_xy, "flip-xy") X(clamp, "clamp") X(closed, "closed") X(border, "border") X(crop, "crop")            \
    X(inset, "inset") X(replace, "replace") X(intersect, "intersect") X(union_, "union") X(xor_, "xor")        \
    X(exclude, "exclude") X(round, "round") X(bevel, "bevel") X(miter_bevel, "miter-bevel")                    \
    X(square, "square") X(sweep, "sweep") X(large, "large") X(move, "move") X(hline, "hline")                  \
    X(vline, "vline") X(curv, "curv") X(qcurve, "qcurve") X(qcurv, "qcurv") X(close, "close")

// W_x indexes g_symbols; W_COUNT is the number of words in the list.
enum Word : uint32_t {
#define ZOL_DRAW_WORD(id, name) W_##id,
    ZOL_DRAW_WORDS(ZOL_DRAW_WORD)
#undef ZOL_DRAW_WORD
    W_COUNT
};

// The resolved symbol of each Draw word, by Word. Commands compare a cell's resolved symbol with
// these rather than comparing spellings.
uint32_t g_symbols[W_COUNT];

void symbols_init() {
    // A first entry already set means the table is filled: draw_block calls this on every entry,
    // and every call after the first returns here.
    if (g_symbols[0]) return;
    static const char* const names[] = {
#define ZOL_DRAW_WORD(id, name) name,
        ZOL_DRAW_WORDS(ZOL_DRAW_WORD)
#undef ZOL_DRAW_WORD
    };
    // Both sides of each later comparison go through symbol_resolve, so a word in a block matches
    // an entry whenever the two resolve alike.
    for (uint32_t i = 0; i < W_COUNT; i++) g_symbols[i] = symbol_resolve(symbol_make(names[i]));
}

// Precondition: c is a word of some kind (word, lit-word or set-word), since word_symbol reads its
// symbol.
uint32_t canonical_of(const Cell* c) { return symbol_resolve(word_symbol(c)); }

// Null, and any cell that is not a plain word (a lit-word or set-word too), is false: optional
// trailing words such as 'closed can be tested at the tail without a bounds check.
bool is_word(const Cell* c, Word w) { return c && cell_is(c, TYPE_WORD) && canonical_of(c) == g_symbols[w]; }

// A point2d cell keeps each coordinate as the bit pattern of a 32-bit float in w1 and w2; memcpy
// reads the bits back without breaking aliasing rules.
float point2d_coordinate(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// What Draw takes as a point, a number or a factor: of its datatypes, and finite once it is a 32-bit float
// (an infinite or NaN coordinate, angle or size is no geometry: draw-invalid where one is required).
bool is_point(const Cell* c) {
    if (!c) return false;
    if (cell_is(c, TYPE_PAIR)) return true;
    // A pair always passes; a point2d only when both of its floats are finite.
    return cell_is(c, TYPE_POINT2D) && std::isfinite(point2d_coordinate(c->w1)) && std::isfinite(point2d_coordinate(c->w2));
}
bool is_number(const Cell* c) {
    if (!c) return false;
    if (cell_is(c, TYPE_INTEGER)) return true;
    // The float is narrowed to 32 bits before the check: 1e300 is finite as a double but becomes
    // infinity as a float, so it is refused here.
    return cell_is(c, TYPE_FLOAT) && std::isfinite(float(cell_float(c)));
}
bool is_factor(const Cell* c) {
    // A percent is held to the same 32-bit finiteness as a float.
    return is_number(c) || (c && cell_is(c, TYPE_PERCENT) && std::isfinite(float(cell_float(c))));
}

// Precondition: is_point(c) held; any cell that is not a pair is read as a point2d.
void point_of(const Cell* c, double* x, double* y) {
    if (cell_is(c, TYPE_PAIR)) {
        *x = pair_x(c);
        *y = pair_y(c);
    } else {
        *x = point2d_coordinate(c->w1);
        *y = point2d_coordinate(c->w2);
    }
}

double number_of(const Cell* c) {
    // A float goes through float as is_number checked it, so 0.1 is drawn as 0.100000001490116 and
    // a number can never pass the check yet overflow here.
    return cell_is(c, TYPE_INTEGER) ? double(cell_int(c)) : double(float(cell_float(c)));
}

// The value a word refers to, or null (unbound, or no value now).
const Cell* value_of(const Cell* word) {
    // Anything but a plain word has no referred value here, so colour_of and the font and image
    // commands take a literal value directly and look up only words.
    if (!word || !cell_is(word, TYPE_WORD)) return nullptr;
    const Cell* v = word_slot(word);
    // A word with a context but an unresolved index is looked up by its symbol in that context.
    if (!v && word_context(word) && word_index(word) == WORD_UNRESOLVED) {
        v = context_word_value_cell(word_symbol(word), word_context(word));
    }
    // An unset value counts as none, so the caller's type check fails at the word.
    return v && !cell_is(v, TYPE_UNSET) ? v : nullptr;
}

// A colour: a tuple, or a word whose value is one; packed with its first byte lowest.
bool colour_of(const Cell* c, uint32_t* packed) {
    // One level of lookup only: a word whose value is another word fails the tuple check.
    if (c && cell_is(c, TYPE_WORD)) c = value_of(c);
    if (!c || !cell_is(c, TYPE_TUPLE)) return false;
    uint32_t n = tuple_length(c), v = 0;
    // Up to four bytes, first byte lowest: 255.128.0 packs to 0x000080FF. A longer tuple gives
    // only its first four bytes, a shorter one leaves the higher bytes 0.
    for (uint32_t i = 0; i < 4 && i < n; i++) v |= uint32_t(tuple_byte(c, i)) << (8 * i);
    *packed = v;
    return true;
}

// One walk over one block: the command at i reads its arguments at i + 1 and on and leaves i on
// the last one it took, and the loop in draw_block (or shape) steps past it.
struct Walk {
    DrawCtx& ctx;
    Cell block;  // the block, at its head
    uint32_t i;  // the cursor

    // Null past the tail, so each optional-argument test can read beyond the end. The series is
    // fetched again at every call because a set-word may have changed the block.
    const Cell* at(uint32_t k) const {
        Series* s = cell_series(&block);
        return k < s->used() ? s->cells() + k : nullptr;
    }
    uint32_t used() const { return cell_series(&block)->used(); }
    // The offending index is held at the tail at most, so a missing argument reports the block at
    // its end; the command's index i becomes the error's near position.
    [[noreturn]] void fail(uint32_t k) const { draw_error(ERR_SCRIPT_DRAW_INVALID, &block, std::min(k, used()), i); }

    // Required arguments: the value at k of the kind, or an error there.
    void point(uint32_t k, double* x, double* y) const {
        // fail does not return, so point_of reads only a cell that passed is_point.
        if (!is_point(at(k))) fail(k);
        point_of(at(k), x, y);
    }
    double number(uint32_t k) const {
        if (!is_number(at(k))) fail(k);
        return number_of(at(k));
    }
    double factor(uint32_t k) const {
        const Cell* c = at(k);
        if (!is_factor(c)) fail(k);
        // A percent gives its stored float as it is; an integer or float goes through number_of.
        return cell_is(c, TYPE_PERCENT) ? cell_float(c) : number_of(c);
    }
    // The points from k on into xy; the index after the last.
    uint32_t points(uint32_t k, std::vector<double>& xy) const {
        // Stops at the first value that is not a point and returns its index, which may be the
        // tail: three points from k = 5 return 8.
        for (; is_point(at(k)); k++) {
            double x, y;
            point_of(at(k), &x, &y);
            xy.push_back(x);
            xy.push_back(y);
        }
        return k;
    }
    // A block following at k: interpreted inside a pushed state, the cursor moved onto it.
    bool state_block(uint32_t k) {
        const Cell* b = at(k);
        if (!b || !cell_is(b, TYPE_BLOCK)) return false;
        // The block is copied out of the series before the nested walk, which may change that
        // series and move its cells.
        Cell nested = *b;
        DrawState saved;
        state_push(ctx, saved);
        // A DrawFailure thrown inside ends the whole drawing, so the pop is then not reached;
        // do_draw reports it.
        draw_block(ctx, &nested);
        state_pop(ctx, saved);
        // The cursor is left on the block, so the outer loop goes on after it.
        i = k;
        return true;
    }

    // A set-word takes the block at the value after it.
    void set_word(const Cell* v) const {
        // Setting a word may run code that changes a font object, so the two remembered fonts are
        // forgotten first.
        ctx.fonts_seen_count = 0;
        Cell word = *v, target = block;
        // The word takes the block positioned just after the set-word: a set-word at 3 gets the
        // block at 4.
        series_set_index(&target, i + 1);
        word_set_value(&word, &target);
    }

    // A Shape block's path, from a figure at 0x0, to draw or to clip with.
    void shape_path(const Cell& path) {
        // Each shape starts a new path whose current point is 0x0, so a relative first command is
        // measured from the origin.
        ctx.canvas->begin_path();
        ctx.canvas->move_to(0, 0);
        ctx.cx = ctx.cy = 0;
        // The first curv or qcurv of a path then takes the current point as its reflected control
        // point.
        ctx.last_curve = false;
        // The sub-walk's cursor starts at the path's own index, since at reads from the series
        // head.
        Walk sub{ctx, path, series_index(&path)};
        sub.shape();
    }
    void command();
    void text();
    void paint(bool pen);
    void gradient(bool pen, Word kind);
    void image_paint(bool pen, bool pattern);
    void matrix_command(Word w);
    void shape();
    void clip();
    bool clip_passed_over(double x1, double y1, double x2, double y2, const Cell* b);
    void image();
    void shadow();
};

void Walk::command() {
    const Cell* v = at(i);
    // What a paint of part of the canvas meets most outside that part, before anything else: a pen colour,
    // which waits for a command that may paint or read the pen, and text, not drawn when wholly outside it.
    if (cell_is(v, TYPE_WORD)) {
        // Only these two words are checked before the pen settles: they are what a paint of one
        // line meets most often for every other line.
        uint32_t sym = canonical_of(v);
        if (sym == g_symbols[W_pen] && at(i + 1) && cell_is(at(i + 1), TYPE_TUPLE)) {
            // A later pen tuple replaces one still waiting, so only the last of a run of pen
            // colours is ever set.
            ctx.pen_tuple = *at(++i);
            ctx.pen_waits = true;
            return;
        }
        // Text decides first whether it is outside the painted part; the pen settles only when it
        // is drawn.
        if (sym == g_symbols[W_text]) return text();
    }
    // Every other command, a nested block or set-word too, first sets the waiting pen.
    pen_settle(ctx);
    if (cell_is(v, TYPE_BLOCK)) {
        Cell nested = *v;
        // A bare nested block shares the current state: only push and the transform, clip and
        // state blocks save and restore it.
        draw_block(ctx, &nested);
        return;
    }
    if (cell_is(v, TYPE_SET_WORD)) return set_word(v);
    if (!cell_is(v, TYPE_WORD)) fail(i);
    uint32_t sym = canonical_of(v);
    auto is = [sym](Word w) { return sym == g_symbols[w]; };
    // The pen word here is not followed by a tuple (a word colour, off, a gradient or an image).
    if (is(W_pen) || is(W_fill_pen)) return paint(is(W_pen));
    if (is(W_box)) {
        double x1, y1, x2, y2, r = 0;
        point(i + 1, &x1, &y1);
        point(i + 2, &x2, &y2);
        i += 2;
        // The corner radius is optional: box 0x0 100x50 draws square corners, box 0x0 100x50 8
        // rounded ones.
        if (is_number(at(i + 1))) r = number_of(at(++i));
        return draw_box(ctx, x1, y1, x2, y2, r);
    }
    if (is(W_line) || is(W_polygon) || is(W_spline)) {
        // (a line of two points outside the part is passed over before its points are gathered)
        if (is(W_line) && is_point(at(i + 1)) && is_point(at(i + 2)) && !is_point(at(i + 3))) {
            double two[4];
            point_of(at(i + 1), &two[0], &two[1]);
            point_of(at(i + 2), &two[2], &two[3]);
            if (polyline_outside(ctx, two, 4, false)) {
                // The cursor moves onto the second point, so the loop resumes after the line.
                i += 2;
                return;
            }
        }
        std::vector<double> xy;
        uint32_t end = points(i + 1, xy);
        size_t least = is(W_polygon) ? 3 : 2;
        // A polygon needs three points, a line or spline two; the error points at the first value
        // that was not a point.
        if (xy.size() / 2 < least) fail(end);
        // i goes on the last point, so a trailing 'closed is read at i + 1.
        i = end - 1;
        if (is(W_line)) return draw_polyline(ctx, xy, false);
        if (is(W_polygon)) return draw_polyline(ctx, xy, true);
        // Only a spline takes a 'closed after its points; a polygon is always closed, a line
        // never.
        bool closed = is_word(at(i + 1), W_closed);
        if (closed) i++;
        return draw_spline(ctx, xy, closed);
    }
    if (is(W_triangle)) {
        std::vector<double> xy(6);
        // Exactly three points: a missing one fails at its index.
        for (int k = 0; k < 3; k++) point(i + 1 + k, &xy[2 * k], &xy[2 * k + 1]);
        i += 3;
        return draw_polyline(ctx, xy, true);
    }
    if (is(W_line_width)) {
        set_line_width(ctx, number(i + 1));
        i++;
        return;
    }
    if (is(W_line_join) || is(W_line_cap)) {
        const Cell* w = at(i + 1);
        if (!w || !cell_is(w, TYPE_WORD)) fail(i + 1);
        if (is(W_line_join)) {
            // Any word but round or bevel gives a miter join, miter-bevel included; no word other
            // than these is refused.
            ctx.s.stroke.join = is_word(w, W_round) ? graphics::Join::round
                                : is_word(w, W_bevel) ? graphics::Join::bevel
                                                      : graphics::Join::miter;
        } else {
            // Any word but round or square gives a flat cap.
            ctx.s.stroke.cap = is_word(w, W_round) ? graphics::Cap::round
                               : is_word(w, W_square) ? graphics::Cap::square
                                                      : graphics::Cap::flat;
        }
        i++;
        return;
    }
    if (is(W_line_pattern)) {
        // The dashes are cleared first, so line-pattern with no integers after it leaves an empty
        // dash list.
        ctx.s.stroke.dashes.clear();
        while (at(i + 1) && cell_is(at(i + 1), TYPE_INTEGER)) ctx.s.stroke.dashes.push_back(cell_int(at(++i)));
        return;
    }
    if (is(W_circle)) {
        double cx, cy;
        point(i + 1, &cx, &cy);
        // One radius makes a circle; a second number is the vertical radius.
        double rx = number(i + 2), ry = rx;
        i += 2;
        if (is_number(at(i + 1))) ry = number_of(at(++i));
        // The centre form becomes a bounding box: centre 50x50 radius 20 gives an ellipse at 30x30
        // of size 40x40.
        return draw_ellipse(ctx, cx - rx, cy - ry, 2 * rx, 2 * ry);
    }
    if (is(W_ellipse)) {
        double x, y, w, h;
        point(i + 1, &x, &y);
        // The ellipse takes its top-left corner and its size, unlike circle's centre and radius.
        point(i + 2, &w, &h);
        i += 2;
        return draw_ellipse(ctx, x, y, w, h);
    }
    if (is(W_anti_alias)) {
        const Cell* w = at(i + 1);
        if (!w || !cell_is(w, TYPE_WORD)) fail(i + 1);
        i++;
        // Any word but off turns antialiasing on.
        if (ctx.canvas) ctx.canvas->set_antialias(!is_word(w, W_off));
        return;
    }
    if (is(W_font)) {
        const Cell* font = at(i + 1);
        if (font && cell_is(font, TYPE_WORD)) font = value_of(font);
        // The font must be an object, given directly or through a word.
        if (!font || !cell_is(font, TYPE_OBJECT)) fail(i + 1);
        i++;
        return draw_font(ctx, font);
    }
    if (is(W_arc)) {
        double cx, cy, rx, ry;
        point(i + 1, &cx, &cy);
        point(i + 2, &rx, &ry);
        // The centre and radii are points; the start and sweep angles are numbers.
        double start = number(i + 3), sweep = number(i + 4);
        i += 4;
        bool closed = is_word(at(i + 1), W_closed);
        if (closed) i++;
        return draw_arc(ctx, cx, cy, rx, ry, start, sweep, closed);
    }
    if (is(W_curve)) {
        std::vector<double> xy(6);
        for (int k = 0; k < 3; k++) point(i + 1 + k, &xy[2 * k], &xy[2 * k + 1]);
        i += 3;
        // A fourth point makes the curve cubic; three points leave xy at six coordinates.
        if (is_point(at(i + 1))) {
            xy.resize(8);
            point_of(at(++i), &xy[6], &xy[7]);
        }
        return draw_curve(ctx, xy);
    }
    if (is(W_image)) return image();
    if (is(W_shadow)) return shadow();
    if (is(W_clip)) return clip();
    if (is(W_shape)) {
        const Cell* b = at(i + 1);
        if (!b || !cell_is(b, TYPE_BLOCK)) fail(i + 1);
        i++;
        shape_path(*b);
        // The shape is filled only while a fill paint is set; draw_geometry strokes it as well.
        draw_geometry(ctx, ctx.s.fill_kind != PAINT_NONE);
        return;
    }
    if (is(W_push)) {
        // push without a block after it fails at the place where the block should be.
        if (!state_block(i + 1)) fail(i + 1);
        return;
    }
    if (is(W_rotate) || is(W_scale) || is(W_translate) || is(W_skew) || is(W_transform) || is(W_matrix) ||
        is(W_reset_matrix) || is(W_invert_matrix)) {
        // The second test picks the matrix word already known to be one of these.
        for (Word w : {W_rotate, W_scale, W_translate, W_skew, W_transform, W_matrix, W_reset_matrix, W_invert_matrix}) {
            if (is(w)) return matrix_command(w);
        }
    }
    // A word that is not a Draw command fails at itself.
    fail(i);
}

void Walk::text() {
    double x, y;
    point(i + 1, &x, &y);
    // The text may be a string or an object, given directly or through a word.
    const Cell* text = at(i + 2);
    if (text && cell_is(text, TYPE_WORD)) text = value_of(text);
    if (!text || !(cell_is(text, TYPE_STRING) || cell_is(text, TYPE_OBJECT))) fail(i + 2);
    i += 2;
    // Text wholly outside the painted part returns before the pen settles, so a waiting pen colour
    // stays waiting.
    if (text_outside(ctx, x, y, text)) return;
    pen_settle(ctx);
    draw_text(ctx, x, y, text);
}

void Walk::paint(bool pen) {
    const Cell* v = at(i + 1);
    if (!v) fail(i + 1);
    i++;
    // off turns off the pen or the fill; the value 0 passed with it is not used as a colour.
    if (is_word(v, W_off)) return pen ? set_pen(ctx, 0, true) : set_fill(ctx, 0, true);
    for (Word w : {W_linear, W_radial, W_diamond}) {
        // Linear, radial and diamond share one reader; the kind picks its geometry.
        if (is_word(v, w)) return gradient(pen, w);
    }
    if (is_word(v, W_pattern)) return image_paint(pen, true);
    if (is_word(v, W_bitmap)) return image_paint(pen, false);
    uint32_t packed;
    // The error is at the value after pen or fill-pen, where i now stands.
    if (!colour_of(v, &packed)) fail(i);
    pen ? set_pen(ctx, packed, false) : set_fill(ctx, packed, false);
}

void Walk::gradient(bool pen, Word kind) {
    Paint p;
    // Diamond is given the radial kind; it differs only by how its radius is read.
    p.kind = kind == W_linear ? Paint::linear : Paint::radial;
    uint32_t k = i + 1;
    // A point right after the kind word selects the positioned form: origin, two integer offsets,
    // then up to three numbers for angle and x and y scale.
    bool positioned = is_point(at(k));
    double ox = 0, oy = 0, start = 0, stop = 0, angle = 0, sx = 1, sy = 1;
    if (positioned) {
        point_of(at(k), &ox, &oy);
        if (!at(k + 1) || !cell_is(at(k + 1), TYPE_INTEGER)) fail(k + 1);
        if (!at(k + 2) || !cell_is(at(k + 2), TYPE_INTEGER)) fail(k + 2);
        start = cell_int(at(k + 1));
        stop = cell_int(at(k + 2));
        k += 3;
        double* numbers[] = {&angle, &sx, &sy};
        for (double* n : numbers) {
            // The numbers are optional and taken in order: two numbers set the angle and the x
            // scale, leaving the y scale at 1.
            if (!is_number(at(k))) break;
            *n = number_of(at(k++));
        }
    }
    // The colour stops.
    std::vector<std::pair<uint32_t, double>> stops;  // colour, explicit offset or -1
    for (uint32_t packed; colour_of(at(k), &packed); k++) {
        double offset = -1;
        // A float right after a colour is that stop's offset; an integer is not taken as one.
        if (at(k + 1) && cell_is(at(k + 1), TYPE_FLOAT)) {
            offset = cell_float(at(++k));
            if (!std::isfinite(offset)) fail(k);
        }
        stops.emplace_back(packed, offset);
    }
    // Fewer than two colours fail at the first value that was not a colour.
    if (stops.size() < 2) fail(k);
    // Stops without an offset are spread evenly: red 0.2 green blue has step 0.5 and puts red at
    // 0.2, green at 0.2, blue at 0.7, since a given offset moves the position without adding a
    // step after it.
    double position = 0, step = 1.0 / double(stops.size() - 1);
    for (auto& [packed, offset] : stops) {
        if (offset >= 0) {
            position = offset;
            p.stops.push_back({position, argb_of_packed(packed)});
        } else {
            p.stops.push_back({position, argb_of_packed(packed)});
            position += step;
        }
    }
    if (positioned) {
        if (p.kind == Paint::linear) {
            // The linear form runs horizontally from the origin: 100x50 0 200 spans x 100 to 300
            // at y 50; the radial form is centred at the origin with radius stop minus start.
            p.x1 = ox + start, p.y1 = oy, p.x2 = ox + stop, p.y2 = oy;
        } else {
            p.x1 = p.x2 = ox, p.y1 = p.y2 = oy, p.radius = stop - start;
        }
        // Each step applies before the transform built so far, so points are scaled first, then
        // rotated, about the origin of the paint's geometry.
        if (angle != 0) p.transform = Matrix::rotation(angle, 0, 0).then(p.transform);
        if (sx != 1 || sy != 1) p.transform = Matrix::scaling(sx, sy, 0, 0).then(p.transform);
        // The positioned form is never fitted and takes no extend word.
        i = k - 1;
        return set_gradient(ctx, pen, p, false);
    }
    // The geometry, when given.
    bool fitted = true;
    // Without geometry, fitted stays true and the gradient is fitted to each shape it paints.
    if (kind == W_linear && is_point(at(k)) && is_point(at(k + 1))) {
        point_of(at(k), &p.x1, &p.y1);
        point_of(at(k + 1), &p.x2, &p.y2);
        k += 2, fitted = false;
    } else if (kind == W_radial && is_point(at(k)) && is_number(at(k + 1))) {
        point_of(at(k), &p.x1, &p.y1);
        p.radius = number_of(at(k + 1));
        p.x2 = p.x1, p.y2 = p.y1;
        k += 2, fitted = false;
        if (is_point(at(k))) point_of(at(k++), &p.x2, &p.y2);
    } else if (kind == W_diamond && is_point(at(k)) && is_point(at(k + 1))) {
        double x, y;
        point_of(at(k), &p.x1, &p.y1);
        point_of(at(k + 1), &x, &y);
        // The diamond's radius is the distance between its two points: 0x0 and 3x4 give 5.
        p.radius = std::hypot(x - p.x1, y - p.y1);
        p.x2 = p.x1, p.y2 = p.y1;
        k += 2, fitted = false;
        if (is_point(at(k))) point_of(at(k++), &p.x2, &p.y2);
    }
    // One extend word at most; pad is taken and leaves the default extend.
    if (is_word(at(k), W_repeat)) {
        p.extend = graphics::Extend::repeat, k++;
    } else if (is_word(at(k), W_reflect)) {
        p.extend = graphics::Extend::reflect, k++;
    } else if (is_word(at(k), W_pad)) {
        k++;
    }
    i = k - 1;
    set_gradient(ctx, pen, p, fitted);
}

graphics::Tile tile_mode(const Cell* c) {
    if (is_word(c, W_flip_x)) return graphics::Tile::flip_x;
    if (is_word(c, W_flip_y)) return graphics::Tile::flip_y;
    if (is_word(c, W_flip_xy)) return graphics::Tile::flip_xy;
    if (is_word(c, W_clamp)) return graphics::Tile::clamp;
    // Any word not listed, tile included, gives plain tiling.
    return graphics::Tile::tile;
}

bool is_tile_word(const Cell* c) {
    return is_word(c, W_tile) || is_word(c, W_flip_x) || is_word(c, W_flip_y) || is_word(c, W_flip_xy) ||
           is_word(c, W_clamp);
}

void Walk::image_paint(bool pen, bool pattern) {
    uint32_t k = i + 1;
    double tw = 0, th = 0;
    const Cell* image = nullptr;
    // A pattern starts with its tile size; a bitmap starts with a word whose value is an image.
    if (pattern) {
        point(k++, &tw, &th);
    } else {
        image = value_of(at(k));
        if (!image || !cell_is(image, TYPE_IMAGE)) fail(k);
        k++;
    }
    // An end of -1 means the whole width or height.
    double sx = 0, sy = 0, ex = -1, ey = -1;
    if (is_point(at(k))) point_of(at(k++), &sx, &sy);
    if (is_point(at(k))) point_of(at(k++), &ex, &ey);
    graphics::Tile tile = graphics::Tile::tile;
    // At most one tiling word, before the pattern's block.
    if (is_tile_word(at(k))) tile = tile_mode(at(k++));
    Paint p;
    p.kind = Paint::bitmap;
    p.tile = tile;
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (pattern) {
        const Cell* b = at(k);
        if (!b || !cell_is(b, TYPE_BLOCK)) fail(k);
        // The cursor stands on the pattern's block whether or not the tile is drawn.
        i = k;
        // A tile under half a pixel on either side turns the paint off, and its block is never
        // read.
        if (!(tw >= 0.5 && th >= 0.5)) return pen ? set_pen(ctx, 0, true) : set_fill(ctx, 0, true);
        // The tile is drawn no larger than the surface it paints: past that, none of it shows before it
        // repeats (a pattern fits each shape's corner), and a huge tile would take memory for nothing.
        double most_w = ctx.canvas ? ctx.canvas->width() : 1, most_h = ctx.canvas ? ctx.canvas->height() : 1;
        // The size is rounded after the clamp: a 5000x20.4 tile on an 800-pixel-wide canvas is
        // drawn at 800x20.
        w = int32_t(std::lround(std::min(tw, std::max(most_w, 1.0))));
        h = int32_t(std::lround(std::min(th, std::max(most_h, 1.0))));
        // The tile starts with every pixel 0 and gets only what its block draws.
        pixels.assign(size_t(w) * size_t(h), 0);
        // The tile is drawn by a drawing of its own, whose errors are raised; its canvas closes either way.
        DrawCtx tile_ctx;
        tile_ctx.own = graphics::Canvas::on_pixels(pixels.data(), w, h, w * 4);
        tile_ctx.canvas = tile_ctx.own.get();
        tile_ctx.image_target = true;
        Cell nested = *b;
        // When no canvas can be made on the pixels, the tile stays all 0.
        if (tile_ctx.canvas) do_draw(tile_ctx, &nested);
    } else {
        i = k - 1;
        w = int32_t(image_width(image)), h = int32_t(image_height(image));
        uint32_t node = image_get_drawing(image, true);
        // An image with no drawing copy turns the paint off.
        if (!node) return pen ? set_pen(ctx, 0, true) : set_fill(ctx, 0, true);
        const auto* data = reinterpret_cast<const uint32_t*>(node_series(node)->head_ptr());
        // The drawing copy is copied out, so the paint keeps its own pixels whatever later happens
        // to the image.
        pixels.assign(data, data + size_t(w) * size_t(h));
    }
    // The source area: from the start to the end, the end limited to the size.
    int32_t x0 = std::clamp(int32_t(sx), 0, w), y0 = std::clamp(int32_t(sy), 0, h);
    int32_t x1 = ex < 0 ? w : std::clamp(int32_t(ex), x0, w), y1 = ey < 0 ? h : std::clamp(int32_t(ey), y0, h);
    // An empty area (an end at or before the start) turns the paint off.
    if (x1 <= x0 || y1 <= y0) return pen ? set_pen(ctx, 0, true) : set_fill(ctx, 0, true);
    // The row stride stays the full width, so the copy reads a sub-rectangle starting at row y0,
    // column x0.
    p.image = graphics::Bitmap::copy(pixels.data() + size_t(y0) * w + x0, x1 - x0, y1 - y0, w * 4);
    if (!p.image) return pen ? set_pen(ctx, 0, true) : set_fill(ctx, 0, true);
    set_image_paint(ctx, pen, p);
}

void Walk::matrix_command(Word w) {
    uint32_t k = i + 1;
    MatrixTarget target = MatrixTarget::drawing;
    const Cell* t = at(k);
    // Only a lit-word 'pen or 'fill-pen picks a paint as target; another lit-word is left for the
    // command's own arguments to refuse.
    if (t && cell_is(t, TYPE_LIT_WORD)) {
        uint32_t s = canonical_of(t);
        if (s == g_symbols[W_pen] || s == g_symbols[W_fill_pen]) {
            target = s == g_symbols[W_pen] ? MatrixTarget::pen : MatrixTarget::fill;
            k++;
        }
    }
    Matrix m;
    switch (w) {
        case W_rotate: {
            double angle = number(k++), cx = 0, cy = 0;
            if (is_point(at(k))) point_of(at(k++), &cx, &cy);
            m = Matrix::rotation(angle, cx, cy);
            break;
        }
        case W_scale: {
            // Two factors are required; a point after them is the centre to scale about, 0x0 when
            // absent.
            double sx = factor(k), sy = factor(k + 1), cx = 0, cy = 0;
            k += 2;
            if (is_point(at(k))) point_of(at(k++), &cx, &cy);
            m = Matrix::scaling(sx, sy, cx, cy);
            break;
        }
        case W_translate: {
            double x, y;
            point(k++, &x, &y);
            m = Matrix::translation(x, y);
            break;
        }
        case W_skew: {
            // One angle skews along x alone.
            double ax = number(k++), ay = 0, cx = 0, cy = 0;
            if (is_number(at(k))) ay = number_of(at(k++));
            if (is_point(at(k))) point_of(at(k++), &cx, &cy);
            m = Matrix::skewing(ax, ay, cx, cy);
            break;
        }
        case W_transform: {
            double cx = 0, cy = 0, tx, ty;
            // The centre is optional and comes first; the angle, two factors and a translation
            // point are required.
            if (is_point(at(k))) point_of(at(k++), &cx, &cy);
            double angle = number(k), sx = factor(k + 1), sy = factor(k + 2);
            point(k + 3, &tx, &ty);
            k += 4;
            // Rotation about the centre first, then scaling about it, then the translation.
            m = Matrix::rotation(angle, cx, cy).then(Matrix::scaling(sx, sy, cx, cy)).then(Matrix::translation(tx, ty));
            break;
        }
        case W_matrix: {
            const Cell* b = at(k);
            // An error here is reported at the value before the block, the matrix word or its
            // target.
            if (!b || !cell_is(b, TYPE_BLOCK)) fail(k - 1);
            Series* s = cell_series(b);
            uint32_t from = series_index(b);
            // The block from its index must hold exactly six numbers.
            if (s->used() < from || s->used() - from != 6) fail(k - 1);
            double v[6];
            for (int n = 0; n < 6; n++) {
                const Cell* c = s->cells() + from + n;
                if (!is_number(c)) fail(k - 1);
                v[n] = number_of(c);
            }
            // The cursor moves onto the block; matrix takes no block of its own drawing.
            i = k;
            // Joins the transform in force like the other transforms: reset-matrix is what starts afresh.
            return matrix_apply(ctx, target, Matrix{v[0], v[1], v[2], v[3], v[4], v[5]});
        }
        case W_reset_matrix:
            // Neither takes arguments: i stays on a target lit-word when one was given, or on the
            // command.
            i = k - 1;
            return matrix_set(ctx, target, Matrix{});
        case W_invert_matrix:
            i = k - 1;
            return matrix_invert(ctx, target);
        default:
            break;
    }
    // The cursor goes on the last argument, moved further only when a block follows.
    i = k - 1;
    // A block after the arguments holds the transform for itself alone.
    const Cell* b = at(k);
    // The state is pushed before the transform changes, so the pop puts back the transform from
    // before the block.
    if (b && cell_is(b, TYPE_BLOCK)) {
        Cell nested = *b;
        DrawState saved;
        state_push(ctx, saved);
        matrix_apply(ctx, target, m);
        draw_block(ctx, &nested);
        state_pop(ctx, saved);
        i = k;
        return;
    }
    matrix_apply(ctx, target, m);
}

// A rectangle's clip with its block, when the rectangle lies wholly outside the part of the canvas this paint
// changes: nothing the block draws can show, and its commands are passed over unread (a terminal's paint of
// one line meets the group of every other line). It leaves nothing behind: its pen, fill and font are its
// own. A block that sets a word or holds a block, or one met while shadows are on (a shadow it adds would
// join theirs), is walked as any other; an error in a block passed over shows when a paint reaches its
// rectangle. (Every mode of clip narrows. A block found to hold neither is not read for them again until its
// cells change: the terminal's lines come back paint after paint.)
bool Walk::clip_passed_over(double x1, double y1, double x2, double y2, const Cell* b) {
    const graphics::Rect& part = ctx.canvas->clip();
    // With no clip to compare against, or while shadows are on, the block is walked as usual.
    if (part.empty() || ctx.s.shadow_on) return false;
    graphics::Box box;
    // A corner that does not map to a finite device point cannot be placed, so nothing is skipped.
    if (!device_box(ctx, x1, y1, x2, y2, &box)) return false;
    // (a pixel the rectangle's edge only touches is not painted through it)
    if (!(box.x2 <= part.left || box.x1 >= part.right || box.y2 <= part.top || box.y1 >= part.bottom)) return false;
    return !block_holds_set_word_or_block(b);
}

void Walk::clip() {
    uint32_t k = i + 1;
    const Cell* first = at(k);
    DrawState saved;
    bool pushed = false;
    // The clip mode word, when present, is only passed over; the index after it is where a block
    // may stand.
    auto mode_and_block = [&](uint32_t after) {
        const Cell* m = at(after);
        if (is_word(m, W_replace) || is_word(m, W_intersect) || is_word(m, W_union_) || is_word(m, W_xor_) ||
            is_word(m, W_exclude)) {
            after++;
        }
        return after;
    };
    if (is_point(first)) {
        double x1, y1, x2, y2;
        point_of(first, &x1, &y1);
        point(k + 1, &x2, &y2);
        k = mode_and_block(k + 2);
        const Cell* b = at(k);
        // A clip passed over changes no state and no clip depth; the cursor moves onto its block.
        if (b && cell_is(b, TYPE_BLOCK) && clip_passed_over(x1, y1, x2, y2, b)) {
            i = k;
            return;
        }
        // The state is pushed before clipping so that the pop takes the clip away after the block.
        if (b && cell_is(b, TYPE_BLOCK)) {
            state_push(ctx, saved);
            pushed = true;
        }
        // The rectangle is normalised from any two corners: 100x100 and 50x20 clip at 50x20 with
        // size 50x80.
        ctx.canvas->clip_rectangle(std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1));
    } else if (first && cell_is(first, TYPE_BLOCK)) {
        Cell path = *first;
        k = mode_and_block(k + 1);
        const Cell* b = at(k);
        if (b && cell_is(b, TYPE_BLOCK)) {
            state_push(ctx, saved);
            pushed = true;
        }
        shape_path(path);
        // The path is closed before it becomes the clip.
        ctx.canvas->close_path();
        ctx.canvas->clip_path();
    } else {
        fail(k);
    }
    // The depth was saved before this increment, so a block's pop restores it; a clip without a
    // block keeps it raised.
    ctx.s.clip_depth++;
    if (pushed) {
        // The block is read again at k, since the walk may have changed the series while clipping.
        Cell nested = *at(k);
        draw_block(ctx, &nested);
        state_pop(ctx, saved);
        i = k;
    } else {
        // Without a block the clip stays in force for the rest of the state and the cursor goes on
        // the last argument.
        i = k - 1;
    }
}

// The Shape sub-dialect: one path, lit-word commands relative to the current point.
void Walk::shape() {
    uint32_t node = series_node(&block);
    // A Shape block reached again inside itself, directly or through nested blocks, fails as
    // draw-infinite rather than recursing without end.
    if (cycles_find(node)) draw_error(ERR_SCRIPT_DRAW_INFINITE, &block, series_index(&block));
    cycles_push(node);
    graphics::Canvas& c = *ctx.canvas;
    for (; i < used(); i++) {
        const Cell* v = at(i);
        // A nested block goes on building the same path from the current point.
        if (cell_is(v, TYPE_BLOCK)) {
            Walk sub{ctx, *v, series_index(v)};
            sub.shape();
            continue;
        }
        if (cell_is(v, TYPE_SET_WORD)) {
            set_word(v);
            continue;
        }
        // A lit-word command is relative: its points are offsets from the current point held in
        // cx, cy.
        bool relative = cell_is(v, TYPE_LIT_WORD);
        if (!relative && !cell_is(v, TYPE_WORD)) fail(i);
        uint32_t sym = canonical_of(v);
        auto is = [sym](Word w) { return sym == g_symbols[w]; };
        double bx = relative ? ctx.cx : 0, by = relative ? ctx.cy : 0;
        auto read = [&](uint32_t k, double* x, double* y) {
            point(k, x, y);
            *x += bx, *y += by;
        };
        bool curve = false;
        if (is(W_move)) {
            double x, y;
            read(i + 1, &x, &y);
            i++;
            c.move_to(x, y);
            ctx.cx = x, ctx.cy = y;
        } else if (is(W_line)) {
            if (!is_point(at(i + 1))) fail(i + 1);
            while (is_point(at(i + 1))) {
                double x, y;
                read(++i, &x, &y);
                c.line_to(x, y);
                ctx.cx = x, ctx.cy = y;
                if (relative) bx = x, by = y;
            }
        } else if (is(W_hline) || is(W_vline)) {
            double n = number(i + 1);
            i++;
            if (is(W_hline)) {
                // hline moves only x and vline only y; the relative form adds the number to the
                // current point.
                ctx.cx = relative ? ctx.cx + n : n;
            } else {
                ctx.cy = relative ? ctx.cy + n : n;
            }
            c.line_to(ctx.cx, ctx.cy);
        } else if (is(W_arc)) {
            double x, y;
            read(i + 1, &x, &y);
            double rx = number(i + 2), ry = number(i + 3), angle = number(i + 4);
            i += 4;
            bool sweep = false, large = false;
            // The sweep and large flags may come in either order, each at most once.
            for (int n = 0; n < 2; n++) {
                if (is_word(at(i + 1), W_sweep)) {
                    sweep = true, i++;
                } else if (is_word(at(i + 1), W_large)) {
                    large = true, i++;
                }
            }
            c.arc_to(x, y, rx, ry, angle, large, sweep);
            ctx.cx = x, ctx.cy = y;
        } else if (is(W_curve) || is(W_curv) || is(W_qcurve) || is(W_qcurv)) {
            // The points each segment takes: three for curve, two for curv and qcurve, one for
            // qcurv.
            size_t group = is(W_curve) ? 3 : is(W_qcurv) ? 1 : 2;
            std::vector<double> xy;
            uint32_t end = points(i + 1, xy);
            if (xy.size() / 2 < group) fail(end);
            i = end - 1;
            // A last group short of points is left out.
            for (size_t g = 0; g + group * 2 <= xy.size(); g += group * 2) {
                double p[6];
                for (size_t n = 0; n < group; n++) p[2 * n] = xy[g + 2 * n] + bx, p[2 * n + 1] = xy[g + 2 * n + 1] + by;
                double x0 = ctx.cx, y0 = ctx.cy;
                // The reflected control point of a smooth segment.
                double rx = ctx.last_curve ? 2 * x0 - ctx.lx : x0, ry = ctx.last_curve ? 2 * y0 - ctx.ly : y0;
                if (is(W_curve)) {
                    c.curve_to(p[0], p[1], p[2], p[3], p[4], p[5]);
                    ctx.lx = p[2], ctx.ly = p[3], ctx.cx = p[4], ctx.cy = p[5];
                } else if (is(W_curv)) {
                    c.curve_to(rx, ry, p[0], p[1], p[2], p[3]);
                    ctx.lx = p[0], ctx.ly = p[1], ctx.cx = p[2], ctx.cy = p[3];
                } else {
                    double qx = is(W_qcurve) ? p[0] : rx, qy = is(W_qcurve) ? p[1] : ry;
                    double ex = is(W_qcurve) ? p[2] : p[0], ey = is(W_qcurve) ? p[3] : p[1];
                    // A quadratic segment drawn as a cubic, each control point two thirds of the
                    // way to the quadratic one: from 0x0 with control 30x0 to 30x30 the cubic
                    // controls are 20x0 and 30x10.
                    c.curve_to(x0 + 2 * (qx - x0) / 3, y0 + 2 * (qy - y0) / 3, ex + 2 * (qx - ex) / 3,
                               ey + 2 * (qy - ey) / 3, ex, ey);
                    ctx.lx = qx, ctx.ly = qy, ctx.cx = ex, ctx.cy = ey;
                }
                ctx.last_curve = true;
                // In the relative form each segment is measured from the end of the one before.
                if (relative) bx = ctx.cx, by = ctx.cy;
            }
            curve = true;
        } else if (is(W_close)) {
            c.close_path();
            // The close leaves cx, cy on the last point given, and the path goes on from there.
            c.move_to(ctx.cx, ctx.cy);
        } else {
            fail(i);
        }
        // Any command but a curve clears last_curve, so a curv after a line takes the current
        // point as its first control.
        if (!curve) ctx.last_curve = false;
    }
    cycles_pop();
}

void Walk::image() {
    uint32_t k = i + 1;
    const Cell* v = at(k);
    // The image may be written directly or come through a word.
    const Cell* image = v && cell_is(v, TYPE_WORD) ? value_of(v) : v;
    if (!image || !cell_is(image, TYPE_IMAGE)) fail(k);
    std::vector<double> all;
    k = points(k + 1, all);
    std::vector<double> pts;
    size_t n = all.size() / 2;
    // One point places the image and two stretch it; three or more give a quadrilateral from the
    // first four points, and none leaves pts empty.
    if (n == 1 || n == 2) {
        pts.assign(all.begin(), all.begin() + 2);
        if (n == 2) pts.insert(pts.end(), all.end() - 2, all.end());
    } else if (n >= 3) {
        pts.assign(all.begin(), all.begin() + std::min<size_t>(8, all.size()));
    }
    uint32_t ignored;
    // A colour after the points is passed over, unless the word is border or crop.
    if (colour_of(at(k), &ignored) && !is_word(at(k), W_border) && !is_word(at(k), W_crop)) k++;
    double crop[4];
    bool cropped = false;
    if (is_word(at(k), W_border)) {
        k++;
    } else if (is_word(at(k), W_crop)) {
        // crop takes an offset and a size, both points.
        point(k + 1, &crop[0], &crop[1]);
        point(k + 2, &crop[2], &crop[3]);
        k += 3, cropped = true;
    }
    i = k - 1;
    if (!draw_image(ctx, image, pts, cropped ? crop : nullptr)) {
        // A false draw_image is reported as memory run out, at the last argument taken.
        draw_error(ERR_INTERNAL_NO_MEMORY, &block, i);
    }
}

void Walk::shadow() {
    const Cell* v = at(i + 1);
    // shadow off removes every shadow, not only the last one added.
    if (is_word(v, W_off)) {
        ctx.s.shadow_on = false;
        ctx.shadows.clear();
        i++;
        return;
    }
    if (!is_point(v)) fail(i + 1);
    graphics::Shadow s;
    point_of(v, &s.dx, &s.dy);
    uint32_t k = i + 2;
    // A blur or spread wider than any drawing surface can be (32,767 pixels) is no size to draw with.
    auto size = [&](uint32_t at_k) {
        // Only integers reach here: the caller checked the type first.
        int32_t n = cell_int(at(at_k));
        if (n < -32767 || n > 32767) fail(at_k);
        return double(n);
    };
    // The spread is read only after a blur.
    if (at(k) && cell_is(at(k), TYPE_INTEGER)) {
        s.blur = size(k++);
        if (at(k) && cell_is(at(k), TYPE_INTEGER)) s.spread = size(k++);
    }
    uint32_t packed = 0;
    const Cell* c = at(k);
    if (c && (cell_is(c, TYPE_TUPLE) || cell_is(c, TYPE_WORD))) {
        // A word in this place must give a colour, else the shadow fails at it.
        if (!colour_of(c, &packed)) fail(k);
        k++;
        // An inset word is passed over after the colour.
        if (is_word(at(k), W_inset)) k++;
    }
    s.argb = argb_of_packed(packed);
    // A shadow given while shadows were off starts a new list; while they are on, each one adds to
    // the ones before.
    if (!ctx.s.shadow_on) ctx.shadows.clear();
    ctx.shadows.push_back(s);
    ctx.s.shadow_on = true;
    i = k - 1;
}

}  // namespace

[[noreturn]] void draw_error(ErrorId id, const Cell* block, uint32_t index, uint32_t command) {
    Cell at = *block, near = *block;
    series_set_index(&at, index);
    // The near position is the command's index when it comes before the value's; left at its
    // default, it is the value's own index.
    series_set_index(&near, std::min(index, command));
    // The throw carries both positioned blocks to do_draw, which prints, raises or keeps silent as
    // the error mode says.
    throw DrawFailure{id, at, near};
}

void draw_block(DrawCtx& ctx, const Cell* block) {
    symbols_init();
    // A block met again while it is being walked, nested inside itself, fails as draw-infinite.
    uint32_t node = series_node(block);
    if (cycles_find(node)) draw_error(ERR_SCRIPT_DRAW_INFINITE, block, series_index(block));
    cycles_push(node);
    Walk w{ctx, *block, series_index(block)};
    // Each command leaves w.i on its last argument, so the increment moves to the next command.
    for (; w.i < w.used(); w.i++) w.command();
    pen_settle(ctx);  // (before a push block's state is restored)
    cycles_pop();
}

}  // namespace zol::gui
