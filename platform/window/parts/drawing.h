// The painting the menus and every control share, over the graphics floor's canvas and text layout: a bordered box with
// rounded corners, the focus ring, the marks of check boxes and radios, arrow glyphs, and text in a
// rectangle (aligned, cut with an ellipsis or wrapped, its accelerator underlined). Colours and sizes come
// from the theme (theme.h); these take them as arguments and know no control.
//
// What the controls use: border_box for every raised or sunken box, focus_ring for the focused control,
// arrow for scroll buttons and drop-downs, draw_text and measure_text for every label, Mnemonic for `&File`.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"
#include "platform/window/parts/theme.h"

namespace zol::window {

// A rectangle shrunk by d on every side (grown for a negative d).
Rect inset(const Rect& r, int32_t d);

// A filled rectangle with rounded corners (radius 0: square).
void fill_rounded(graphics::Canvas& canvas, const Rect& r, double radius, uint32_t argb);
// A box with a border of `width` pixels: the border's colour under the fill, inset by the width, so the
// line stays crisp at any DPI.
void border_box(graphics::Canvas& canvas, const Rect& r, int32_t width, double radius, uint32_t fill, uint32_t border);
// The focus ring: a line of the metrics' focus width just inside the rectangle.
void focus_ring(graphics::Canvas& canvas, const Rect& r, const Metrics& m, double radius, uint32_t argb);
// A tick inside a check box's square, a dash for its indeterminate state, a radio's dot.
void check_mark(graphics::Canvas& canvas, const Rect& box, const Metrics& m, uint32_t argb);
void dash_mark(graphics::Canvas& canvas, const Rect& box, const Metrics& m, uint32_t argb);
void radio_dot(graphics::Canvas& canvas, const Rect& box, const Metrics& m, uint32_t argb);

enum class Arrow : uint8_t { up, down, left, right };
// A solid arrow head of half-width `size`, centred in the rectangle.
void arrow(graphics::Canvas& canvas, const Rect& r, Arrow direction, int32_t size, uint32_t argb);

// A label's accelerator: `&File` shows "File" with the F underlined and fires with Alt+F; `&&` is one `&`,
// and a `&` before a blank or at the end stands for itself.
struct Mnemonic {
    std::string shown;        // the text without its markers
    int32_t underline = -1;   // the character underlined, -1 for none
    uint32_t key = 0;         // the accelerator's character, lower case; 0 for none
};
Mnemonic parse_mnemonic(std::string_view text);

// How draw_text lays a text in its rectangle: the graphics floor's layout flags (TEXT_CENTER, TEXT_RIGHT,
// TEXT_MIDDLE, TEXT_BOTTOM, TEXT_WRAP, TEXT_ELLIPSIS) and whether `&` marks an accelerator.
constexpr uint32_t TEXT_MNEMONIC = 0x10000;
// A text's layout kept between paints by the control that shows it, with what it was made of: a long
// text is laid out once, not at each paint.
struct KeptText {
    std::unique_ptr<graphics::TextLayout> layout;
    std::string text;
    graphics::FontSpec spec;
    int32_t font = 0;
    uint32_t flags = 0;
    int32_t width = 0, height = 0;
};
// The text clipped to the rectangle; its layout taken from `keep` while what it was made of is the same.
void draw_text(graphics::Canvas& canvas, std::string_view text, const Rect& r, int32_t font, uint32_t argb,
               uint32_t flags, KeptText* keep = nullptr);
// The size of a text as draw_text would lay it out (width 0: unbounded).
graphics::TextPoint measure_text(std::string_view text, int32_t font, uint32_t flags, double width = 0);
// The height of a line of a font.
int32_t line_height(int32_t font);

// The colours a control paints with: the theme's (given), as its parent changes them (message is the
// control's WM_CTLCOLOR*).
ControlColors ask_colors(Hwnd hwnd, uint32_t message, ControlColors given);

// One WM_PAINT of a control, begun when made and ended however the painting returns, with what every
// control paints with: the canvas, the part to paint, its palette and metrics, and its client rectangle.
// A control paints only while ready(): a canvas that draws, on a window that still exists. Asking the
// parent for colours runs the parent's code, which may destroy the control: ask() says whether it lives.
class PaintScope {
public:
    explicit PaintScope(Hwnd hwnd) noexcept;
    ~PaintScope();
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;

    bool ready() const noexcept;
    // ask_colors, then whether the control is still there to paint.
    bool ask(uint32_t message, ControlColors given, ControlColors* out) noexcept;
    graphics::Canvas& canvas() const noexcept { return *ps_.canvas; }
    const Rect& area() const noexcept { return ps_.paint; }

    const Hwnd hwnd;
    const Palette& palette;
    const Metrics& metrics;
    Rect client;

private:
    PaintStruct ps_;
};
// What lies behind a control: the theme's panel colour, then whatever its parent's erase paints there, so
// that a control drawn with rounded corners or no box of its own sits on its parent's colour.
void parent_background(Hwnd hwnd, graphics::Canvas& canvas);
// The control's background: its own colour (blended over its parent's when translucent), or its parent's
// for a colour of 0.
void control_background(Hwnd hwnd, graphics::Canvas& canvas, uint32_t background);

}  // namespace zol::window
