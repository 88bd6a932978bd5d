// What shows the layer's top-level windows and feeds it the display's input: the X presenter (x11.cpp) or
// the headless one, chosen once when the GUI first needs a display. The layer's units reach it through
// display() alone; it keeps the display in step with the window tree rather than being told of each change.
// Nothing outside platform/window/ includes this.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window/internal.h"
#include "platform/window/window.h"

namespace zol::window::detail {

class Presenter {
public:
    virtual ~Presenter() = default;
    virtual const char* name() const = 0;
    // Brings the display in line with the top-level windows (made, gone, shown, placed, titled, focused)
    // and turns what it reports into input and window messages.
    virtual void pump() {}
    // Shows the pixels of the top-level windows composed since they were last shown.
    virtual void present() {}
    // A top-level window the layer destroyed leaves the display at once: a program that does not come back to
    // its event loop (a line halted in the terminal console) must not leave it standing there.
    virtual void withdraw(Hwnd) {}
    virtual PresentStats present_stats() const { return PresentStats{}; }
    // A descriptor readable when the display has something to report, -1 for none.
    virtual int fd() const { return -1; }
    // Whether reports already read off the descriptor wait unhandled (a round trip reads ahead of pump),
    // so that the wait must not block on the descriptor. Sends what is buffered for the display too.
    virtual bool queued() { return false; }
    // Whether input may still come while no timer is due (a window is shown on a display).
    virtual bool live() const { return false; }
    // Whether the display is gone while nothing was shown on it: the headless presenter takes over.
    virtual bool lost() const { return false; }
    virtual std::vector<Monitor> monitors() = 0;
    // The one DPI of every monitor, without asking the display.
    virtual uint32_t dpi() = 0;
    virtual Point pointer() = 0;
    // What a window manager draws around a top-level window, outside the layer's rectangle (window_decoration).
    virtual Rect decoration(Hwnd) { return Rect{}; }
    // The clipboard of this display.
    virtual bool clipboard_write(const std::vector<ClipboardData>& offers, Selection which) = 0;
    virtual int clipboard_read(const std::vector<std::string>& types, ClipboardData* out, Selection which) = 0;
};

// Chooses the presenter on first use.
Presenter& presenter();
// The presenter once the GUI needs one (a top-level window exists or it was chosen), else null, so that a
// script that never opens a window never connects to a display.
Presenter* display();

// The X presenter, or null when no X connection opens (x11.cpp).
std::unique_ptr<Presenter> x11_presenter();

// paint.cpp
// What changed of a top-level window since it was last shown: the moves the display is to make of the
// pixels it shows (in order, first), then the rectangles it is to be sent.
struct Changes {
    std::vector<Move> moves;
    std::vector<Rect> rects;
};
// Composes what changed of a top-level window since it was last shown (all of it when whole, and then no
// move) into the pixels kept for it, and writes those rectangles as the display shows them (0x00RRGGBB, the
// caret inverted) into out, a buffer of the window's size in rows of stride words, at their own places.
// False when nothing changed; the window's damage and moves are taken.
bool compose_changed(Hwnd top, bool whole, uint32_t* out, size_t stride, Changes* changes);

// The DPI ZOL_DPI asks for (48 to 960), else 0.
uint32_t dpi_from_environment();

// caret.cpp
// The caret's window and its rectangle in that window's client area when it is to be drawn now.
bool caret_drawn(Hwnd* hwnd, Rect* rect);
// Marks the caret's window to be shown again when the blink changed since it was last shown; answers when
// it changes next (false: no blinking caret).
bool caret_tick(uint32_t* next_change);
// Inverts the caret's pixels in a composed window whose client area starts at row top.
void caret_draw(Hwnd composed, Pixels* pixels, int32_t top);
// The same in rows of stride words, within a rectangle of the window.
void caret_draw(Hwnd composed, uint32_t* pixels, size_t stride, int32_t top, const Rect& within);
void caret_reset();

}  // namespace zol::window::detail
