// A canvas: what a window procedure paints with between begin_paint and end_paint, over the window's own
// pixels, clipped to the part being painted. Colours are 0xAARRGGBB words, not premultiplied. Painting
// needs the 2D library, loaded on first use; where it cannot be loaded a canvas paints nothing.
//
// The Draw dialect and text layout extend this with shapes, pens, transforms and text.
#pragma once
#include <cstdint>

#include "platform/window/window.h"

namespace zol::window {

class Canvas {
public:
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The window's client size in pixels, and the part being painted.
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const Rect& clip() const { return clip_; }
    // Whether painting works (false: every call does nothing).
    bool live() const { return cairo_ != nullptr; }

    // Replaces the pixels of a rectangle with a colour (its alpha included).
    void clear(const Rect& r, uint32_t argb);
    // Paints a colour over a rectangle, blended by its alpha.
    void fill(const Rect& r, uint32_t argb);
    // Paints an image over the canvas with its top-left corner at x, y, blended by its alpha.
    void draw_pixels(int32_t x, int32_t y, const Pixels& image);

private:
    friend Canvas* begin_paint(Hwnd, PaintStruct*) noexcept;
    friend void end_paint(Hwnd, PaintStruct*) noexcept;
    Canvas(void* cairo, int32_t width, int32_t height, const Rect& clip)
        : cairo_(cairo), width_(width), height_(height), clip_(clip) {}
    ~Canvas();

    void* cairo_;  // the drawing context on the window's surface
    int32_t width_, height_;
    Rect clip_;
};

}  // namespace zol::window
