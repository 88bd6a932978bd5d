// The shared painting of menus and controls: boxes, rings, marks, arrows and labels on a canvas.
#include "platform/window/parts/drawing.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/window/utf8.h"

namespace zol::window {

namespace {

// Lowers ASCII capitals only, by adding 32 ('F' 70 becomes 'f' 102). Every other code point,
// accented letters included, is returned unchanged.
uint32_t lower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Returns the code point that starts at byte i and sets *length to its byte count, which is how
// the callers step through the string one character at a time.
uint32_t decode(std::string_view s, size_t i, size_t* length) { return utf8_decode_at(s, i, length); }

}  // namespace

// Nothing is clamped: with a d of 5 on a rectangle 8 wide, left passes right.
Rect inset(const Rect& r, int32_t d) { return Rect{r.left + d, r.top + d, r.right - d, r.bottom - d}; }

// An empty rectangle returns without touching the canvas's path; otherwise the path is built,
// filled with a solid paint of argb, then cleared.
void fill_rounded(graphics::Canvas& canvas, const Rect& r, double radius, uint32_t argb) {
    if (r.empty()) return;
    canvas.begin_path();
    canvas.rounded_rectangle(r.left, r.top, r.width(), r.height(), radius);
    canvas.fill_path(graphics::solid_paint(argb), false);
    canvas.begin_path();  // the canvas keeps a path for another fill: none is wanted
}

// Paints the whole rectangle in the border colour, then the inset rectangle in the fill colour, so
// the border is only the uncovered rim. The inner radius shrinks by the width so the two curves
// follow each other: radius 4 with width 1 gives 3 inside. A width above the radius gives square
// inner corners. With width 0 only the fill is drawn, over all of r.
void border_box(graphics::Canvas& canvas, const Rect& r, int32_t width, double radius, uint32_t fill, uint32_t border) {
    if (r.empty()) return;
    if (width > 0) fill_rounded(canvas, r, radius, border);
    fill_rounded(canvas, inset(r, width), std::max(0.0, radius - width), fill);
}

// A stroke lies centred on its path, so the path is pulled in by half the width to put the line's
// outer edge on r. With focus_width 2 the path runs at left+1 and the stroke covers left to
// left+2. The radius shrinks by the same half so the outer curve keeps the given radius.
void focus_ring(graphics::Canvas& canvas, const Rect& r, const Metrics& m, double radius, uint32_t argb) {
    if (r.empty()) return;
    double half = m.focus_width / 2.0;
    canvas.begin_path();
    canvas.rounded_rectangle(r.left + half, r.top + half, r.width() - 2 * half, r.height() - 2 * half,
                             std::max(0.0, radius - half));
    graphics::Stroke stroke;
    stroke.width = m.focus_width;
    canvas.stroke_path(graphics::solid_paint(argb), stroke);
    canvas.begin_path();
}

// The tick's three points are fractions of the box, so it scales with it. In a 16-pixel box it
// runs from (3.52, 8.32) down to (6.72, 11.52) and up to (12.48, 4.8), offset by the box's corner.
void check_mark(graphics::Canvas& canvas, const Rect& box, const Metrics& m, uint32_t argb) {
    double x = box.left, y = box.top, w = box.width(), h = box.height();
    canvas.begin_path();
    canvas.move_to(x + 0.22 * w, y + 0.52 * h);
    canvas.line_to(x + 0.42 * w, y + 0.72 * h);
    canvas.line_to(x + 0.78 * w, y + 0.30 * h);
    graphics::Stroke stroke;
    stroke.width = m.mark_width;
    // Round caps and joins keep the thick line's ends and bend from showing square corners.
    stroke.cap = graphics::Cap::round;
    stroke.join = graphics::Join::round;
    canvas.stroke_path(graphics::solid_paint(argb), stroke);
    canvas.begin_path();
}

void dash_mark(graphics::Canvas& canvas, const Rect& box, const Metrics& m, uint32_t argb) {
    // Half the box wide, and 15% of its height but never thinner than mark_width. In a 16-pixel
    // box with mark_width 2, that is 8 by 2.4, placed at left+4, top+6.8.
    double w = box.width() * 0.5, h = std::max<double>(m.mark_width, box.height() * 0.15);
    canvas.begin_path();
    canvas.rectangle(box.left + (box.width() - w) / 2, box.top + (box.height() - h) / 2, w, h);
    canvas.fill_path(graphics::solid_paint(argb), false);
    canvas.begin_path();  // the canvas keeps a path for another fill: none is wanted
}

void radio_dot(graphics::Canvas& canvas, const Rect& box, const Metrics& m, uint32_t argb) {
    // A circle smaller than the full one (a button too low for it) keeps the dot's share of it, so that the
    // ring round the dot still shows the choice.
    double full = m.check_size > 0 ? double(m.check_size) : 1.0;
    // The dot's diameter radio_dot is scaled by the box's smaller side over check_size, capped at
    // 1 so it never grows past radio_dot. With check_size 16, radio_dot 8 and a box 12 high: 12/16
    // = 0.75, so the radius is 3. A check_size of 0 divides by 1 instead, so any box of at least
    // one pixel keeps the full dot.
    double r = std::min(1.0, std::min(box.width(), box.height()) / full) * m.radio_dot / 2.0;
    canvas.begin_path();
    canvas.ellipse(box.left + box.width() / 2.0, box.top + box.height() / 2.0, r, r);
    canvas.fill_path(graphics::solid_paint(argb), false);
    canvas.begin_path();  // the canvas keeps a path for another fill: none is wanted
}

void arrow(graphics::Canvas& canvas, const Rect& r, Arrow direction, int32_t size, uint32_t argb) {
    // The triangle's base is 2*size across the direction, and its height along it is size, split
    // as t on either side of the centre. Size 4 pointing down: base from cx-4 to cx+4 at cy-2,
    // point at cy+2.
    double cx = r.left + r.width() / 2.0, cy = r.top + r.height() / 2.0, s = size, t = size / 2.0;
    canvas.begin_path();
    switch (direction) {
        case Arrow::up:
            canvas.move_to(cx - s, cy + t);
            canvas.line_to(cx + s, cy + t);
            canvas.line_to(cx, cy - t);
            break;
        case Arrow::down:
            canvas.move_to(cx - s, cy - t);
            canvas.line_to(cx + s, cy - t);
            canvas.line_to(cx, cy + t);
            break;
        case Arrow::left:
            canvas.move_to(cx + t, cy - s);
            canvas.line_to(cx + t, cy + s);
            canvas.line_to(cx - t, cy);
            break;
        case Arrow::right:
            canvas.move_to(cx - t, cy - s);
            canvas.line_to(cx - t, cy + s);
            canvas.line_to(cx + t, cy);
            break;
    }
    canvas.close_path();
    canvas.fill_path(graphics::solid_paint(argb), false);
    canvas.begin_path();  // the canvas keeps a path for another fill: none is wanted
}

// `characters` counts the code points appended to shown, and underline is such an index, not a
// byte offset. "Save &As" gives shown "Save As", underline 5 and key 'a'. "A&&B" gives "A&B" with
// no underline.
Mnemonic parse_mnemonic(std::string_view text) {
    Mnemonic m;
    m.shown.reserve(text.size());
    int32_t characters = 0;
    for (size_t i = 0; i < text.size();) {
        // A `&` before a blank or at the end is shown as it is ("Tom & Jerry").
        if (text[i] == '&' && i + 1 < text.size() && uint8_t(text[i + 1]) > ' ') {
            if (text[i + 1] == '&') {
                m.shown += '&';
                characters++;
                i += 2;
                continue;
            }
            // Only the `&` is skipped. The marked character is decoded here just to read its key,
            // and is appended by the ordinary branch on the next pass, so underline names its
            // index in shown.
            i++;
            size_t n;
            uint32_t cp = decode(text, i, &n);
            // The first marker counts; a later one is shown without its `&`.
            if (m.underline < 0) {
                m.underline = characters;
                m.key = lower(cp);
            }
            continue;
        }
        size_t n;
        decode(text, i, &n);
        m.shown.append(text.substr(i, n));
        characters++;
        i += n;
    }
    return m;
}

namespace {

// Compares the spec field by field: two fonts under one id match only if every listed property is
// equal.
bool same_spec(const graphics::FontSpec& a, const graphics::FontSpec& b) {
    return a.family == b.family && a.pixels == b.pixels && a.bold == b.bold && a.italic == b.italic &&
           a.underline == b.underline && a.strike == b.strike && a.angle == b.angle;
}

}  // namespace

void draw_text(graphics::Canvas& canvas, std::string_view text, const Rect& r, int32_t font, uint32_t argb,
               uint32_t flags, KeptText* keep) {
    // Nothing is drawn and keep is left untouched when there is no text, no room or no drawing
    // canvas.
    if (text.empty() || r.empty() || !canvas.live()) return;
    // A font record's id may be reused for another font: the kept layout is matched on the font's spec too.
    const graphics::FontSpec* spec = graphics::fonts::spec(font);
    graphics::TextLayout* layout = nullptr;
    std::unique_ptr<graphics::TextLayout> made;
    // A hit needs the same text, font id, flags and rectangle size, plus an equal spec. Resizing
    // or restyling lays the text out again, while moving the rectangle alone reuses the layout. A
    // font with no spec is compared as a default spec.
    if (keep && keep->layout && keep->text == text && keep->font == font && keep->flags == flags &&
        keep->width == r.width() && keep->height == r.height() && same_spec(keep->spec, spec ? *spec : graphics::FontSpec{})) {
        layout = keep->layout.get();
    } else {
        Mnemonic m;
        std::string_view shown = text;
        if (flags & TEXT_MNEMONIC) {
            m = parse_mnemonic(text);
            // shown views m.shown, which lives to the end of this branch, past the layout's
            // making.
            shown = m.shown;
        }
        graphics::TextFormat format;
        format.font = font;
        // Only the low 16 bits go to the layout, so TEXT_MNEMONIC (0x10000) never reaches it.
        format.flags = flags & 0xFFFF;
        made.reset(graphics::TextLayout::make(shown, format, r.width(), r.height()));
        // A layout that cannot be made draws nothing and leaves keep as it was.
        if (!made) return;
        if (m.underline >= 0) made->style(graphics::TextStyle::underline, uint32_t(m.underline), 1, 0);
        layout = made.get();
        // keep is replaced whole, freeing any older layout, and takes ownership of the new one.
        // layout still points at it, now held by keep.
        if (keep) {
            *keep = KeptText{std::move(made), std::string(text), spec ? *spec : graphics::FontSpec{}, font, flags,
                             r.width(), r.height()};
        }
    }
    // The clip is pushed and popped so it does not narrow later painting on the canvas.
    canvas.push();
    canvas.clip_rectangle(r.left, r.top, r.width(), r.height());
    // The layout is drawn only when the canvas exposes a native drawing context.
    if (void* cr = canvas.native()) layout->draw(cr, r.left, r.top, argb);
    canvas.pop();
}

graphics::TextPoint measure_text(std::string_view text, int32_t font, uint32_t flags, double width) {
    Mnemonic m;
    if (flags & TEXT_MNEMONIC) {
        m = parse_mnemonic(text);
        // text now views m.shown, which lives until the function returns.
        text = m.shown;
    }
    graphics::TextFormat format;
    format.font = font;
    // Only wrapping and ellipsis are passed: alignment moves text without changing its size. A
    // height of 0 is given to the layout.
    format.flags = flags & (graphics::TEXT_WRAP | graphics::TEXT_ELLIPSIS);
    std::unique_ptr<graphics::TextLayout> layout(graphics::TextLayout::make(text, format, width, 0));
    if (!layout) return {};
    graphics::TextPoint size = layout->size();
    // An empty text measures 0 wide whatever the layout reports, keeping the height it gives.
    if (text.empty()) size.x = 0;
    return size;
}

int32_t line_height(int32_t font) {
    graphics::TextFormat format;
    format.font = font;
    // Rounded up so whole-pixel lines never overlap: a natural height of 15.2 becomes 16.
    return int32_t(std::ceil(graphics::TextLayout::natural_height(format)));
}

ControlColors ask_colors(Hwnd hwnd, uint32_t message, ControlColors given) {
    ControlColors colors = given;
    if (Hwnd parent = get_parent(hwnd)) {
        // The parent edits a copy through its pointer. A zero reply puts back the given colours,
        // discarding any partial edits. A window with no parent keeps the given colours.
        if (!send_message(parent, message, reinterpret_cast<uintptr_t>(&colors), intptr_t(hwnd))) colors = given;
    }
    return colors;
}

PaintScope::PaintScope(Hwnd h) noexcept : hwnd(h), palette(window::palette(h)), metrics(metrics_of(h)) {
    // begin_paint fills ps_, which canvas() and area() read, before the client rectangle is taken.
    begin_paint(h, &ps_);
    get_client_rect(h, &client);
}

// Ends the paint begun in the constructor on every way out of the painting code.
PaintScope::~PaintScope() { end_paint(hwnd, &ps_); }

// Checked again after any call into other windows' code, since that code may destroy this window
// or its canvas.
bool PaintScope::ready() const noexcept { return ps_.canvas && ps_.canvas->live() && is_window(hwnd); }

bool PaintScope::ask(uint32_t message, ControlColors given, ControlColors* out) noexcept {
    *out = ask_colors(hwnd, message, given);
    // out is written even when the control has gone, so callers must test the result before
    // painting.
    return ready();
}

void parent_background(Hwnd hwnd, graphics::Canvas& canvas) {
    Rect all{0, 0, canvas.width(), canvas.height()};
    // The panel colour is laid first, so a top-level window, or a parent whose erase paints
    // nothing, leaves that colour behind the control.
    canvas.clear(all, palette(hwnd).face);
    if (Hwnd parent = get_parent(hwnd); parent && (get_style(hwnd) & WS_CHILD)) {
        // Only child windows forward: the parent's erase receives this canvas as its first
        // parameter.
        send_message(parent, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(&canvas), 0);
    }
}

void control_background(Hwnd hwnd, graphics::Canvas& canvas, uint32_t background) {
    // An opaque colour hides the parent's: asking for it would be wasted.
    if ((background >> 24) != 0xFF) parent_background(hwnd, canvas);
    // An alpha of 0 leaves the parent's background alone. A value such as 0x80FFFFFF is filled
    // over it.
    if (background >> 24) canvas.fill(Rect{0, 0, canvas.width(), canvas.height()}, background);
}

}  // namespace zol::window
