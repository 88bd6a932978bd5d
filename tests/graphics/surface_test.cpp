// The graphics floor's surfaces as a window keeps its pixels: a move within one (a window's scroll) reads
// back as the same move made on plain pixels, whether the rows are copied or the surface's ring turns, with
// rows painted between moves and a canvas open during one; and a vertical scroll of a whole surface copies
// rows in proportion to those it uncovers, not to its height.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/surface.h"

namespace zol::graphics {
namespace {

// A colour for each pixel and round of painting, opaque as a window's pixels are (0x00RRGGBB as read back):
// no two rows nor two columns of a round alike.
uint32_t colour(int32_t x, int32_t y, int32_t round) {
    return ((uint32_t(x * 37 + round * 11) & 0xFF) << 16) | ((uint32_t(y * 53 + round * 7) & 0xFF) << 8) |
           (uint32_t(x + y + round * 29) & 0xFF);
}

// A surface beside the pixels it should hold, moved and painted alike.
struct Kept {
    int32_t width, height;
    std::unique_ptr<Surface> surface;
    std::vector<uint32_t> model;
    int32_t round = 0;

    Kept(int32_t w, int32_t h) : width(w), height(h), surface(Surface::make(w, h)), model(size_t(w) * size_t(h)) {}

    // Fresh colours over a rectangle, through the canvas given or one of its own.
    void paint(const Rect& r, Canvas* through = nullptr) {
        if (r.empty()) return;
        round++;
        Pixels p;
        p.width = r.width();
        p.height = r.height();
        for (int32_t y = r.top; y < r.bottom; y++) {
            for (int32_t x = r.left; x < r.right; x++) {
                uint32_t c = colour(x, y, round);
                model[size_t(y) * size_t(width) + size_t(x)] = c;
                p.argb.push_back(0xFF000000 | c);
            }
        }
        std::unique_ptr<Canvas> own;
        if (!through) own = Canvas::on_surface(surface.get(), width, height, r);
        (through ? through : own.get())->draw_pixels(r.left, r.top, p);
        own.reset();
        surface->flush();
    }

    // As Surface::move says: the part of r whose source lies in r too takes the pixels dx, dy away.
    void move(const Rect& r, int32_t dx, int32_t dy) {
        surface->move(r, dx, dy);
        std::vector<uint32_t> was = model;
        for (int32_t y = r.top; y < r.bottom; y++) {
            for (int32_t x = r.left; x < r.right; x++) {
                int32_t sx = x - dx, sy = y - dy;
                if (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom) {
                    model[size_t(y) * size_t(width) + size_t(x)] = was[size_t(sy) * size_t(width) + size_t(sx)];
                }
            }
        }
    }

    // The first pixel that differs from the model, as "x, y", or "" when none does.
    std::string first_wrong() const {
        std::vector<uint32_t> got(model.size());
        surface->read_opaque(Rect{0, 0, width, height}, got.data(), size_t(width));
        for (int32_t y = 0; y < height; y++) {
            for (int32_t x = 0; x < width; x++) {
                if (got[size_t(y) * size_t(width) + size_t(x)] != model[size_t(y) * size_t(width) + size_t(x)]) {
                    return std::to_string(x) + ", " + std::to_string(y);
                }
            }
        }
        return "";
    }
};

TEST(Surface, MovesReadBackAsPlainPixelsWouldAndAWholeScrollCopiesTheRowsUncovered) {
    // Sizes whose rows fill their ring exactly (4,096-byte rows) or leave some spare.
    for (auto [W, H] : {std::pair<int32_t, int32_t>{97, 64}, {1024, 40}}) {
        Kept k(W, H);
        ASSERT_TRUE(k.surface);
        k.paint(Rect{0, 0, W, H});
        const uint64_t w = uint64_t(W), h = uint64_t(H);
        struct Case {
            const char* what;
            Rect r;
            int32_t dx, dy, times;
            bool repaint;     // the rows uncovered painted afresh after each move, as a window does
            bool held;        // a canvas open on the surface during the move, painting after it
            uint64_t copied;  // pixels copied at most, all the times together
        } cases[] = {
            {"the first scroll of the whole surface, down a row", {0, 0, W, H}, 0, 1, 1, true, false, w * h},
            {"the whole surface up a row", {0, 0, W, H}, 0, -1, 1, true, false, 2 * w},
            {"down three rows, those uncovered kept", {0, 0, W, H}, 0, 3, 1, false, false, 2 * 3 * w},
            {"up seven rows, many times round the ring", {0, 0, W, H}, 0, -7, 40, true, false, 40 * 2 * 7 * w},
            {"down five rows, three times, those uncovered kept", {0, 0, W, H}, 0, 5, 3, false, false, 3 * 2 * 5 * w},
            {"most rows, as wide as the surface", {0, 2, W, H - 1}, 0, 4, 2, true, false, 2 * 2 * 7 * w},
            {"a band of rows", {0, 10, W, 30}, 0, -2, 1, true, false, 18 * w},
            {"sideways", {0, 0, W, H}, 5, 0, 1, true, false, (w - 5) * h},
            {"a part, diagonally", {10, 10, 60, 40}, -3, 2, 1, true, false, 47 * 28},
            {"by its whole height", {0, 0, W, H}, 0, H, 1, true, false, 0},
            {"while a canvas is open on it", {0, 0, W, H}, 0, 2, 1, true, true, (h - 2) * w},
            {"down a row once more", {0, 0, W, H}, 0, 1, 1, true, false, 2 * w},
        };
        for (const Case& c : cases) {
            uint64_t before = Surface::pixels_moved();
            for (int32_t i = 0; i < c.times; i++) {
                std::unique_ptr<Canvas> held;
                if (c.held) held = Canvas::on_surface(k.surface.get(), W, H, Rect{0, 0, W, H});
                k.move(c.r, c.dx, c.dy);
                if (!c.repaint) continue;
                Rect kept = c.r;  // what the move left holding pixels from within
                if (c.dy > 0) kept.top += c.dy;
                if (c.dy < 0) kept.bottom += c.dy;
                if (c.dx > 0) kept.left += c.dx;
                if (c.dx < 0) kept.right += c.dx;
                if (kept.empty()) {
                    k.paint(c.r, held.get());
                    continue;
                }
                for (const Rect& strip : {Rect{c.r.left, c.r.top, c.r.right, kept.top},
                                          Rect{c.r.left, kept.bottom, c.r.right, c.r.bottom},
                                          Rect{c.r.left, kept.top, kept.left, kept.bottom},
                                          Rect{kept.right, kept.top, c.r.right, kept.bottom}}) {
                    k.paint(strip, held.get());
                }
            }
            EXPECT_EQ(k.first_wrong(), "") << W << "x" << H << ", " << c.what << ": the first pixel wrong";
            EXPECT_LE(Surface::pixels_moved() - before, c.copied) << W << "x" << H << ", " << c.what << ": pixels copied";
        }
        // A surface made wider and shorter holds what fits of the pixels, the ring's as any.
        std::unique_ptr<Surface> resized = k.surface->resized(W + 5, H - 3);
        ASSERT_TRUE(resized);
        std::vector<uint32_t> got(size_t(W + 5) * size_t(H - 3));
        resized->read_opaque(Rect{0, 0, W, H - 3}, got.data(), size_t(W + 5));
        int wrong = 0;
        for (int32_t y = 0; y < H - 3; y++) {
            for (int32_t x = 0; x < W; x++) wrong += got[size_t(y) * size_t(W + 5) + size_t(x)] != k.model[size_t(y) * size_t(W) + size_t(x)];
        }
        EXPECT_EQ(wrong, 0) << W << "x" << H << ": pixels the resized surface holds wrong";
    }
}

// A surface's pixels read as an opaque display shows them: opaque ones as they are, translucent and clear ones
// unpremultiplied, wherever they fall in a row (a group of four, its tail) and wherever the rectangle read
// starts and ends; the same as a composition of the surface reads back.
TEST(Surface, ReadsOpaqueAsACompositionReadsBackWhateverTheAlphasAndTheRectangle) {
    const int32_t W = 37, H = 6;
    std::unique_ptr<Surface> surface = Surface::make(W, H);
    ASSERT_TRUE(surface);
    // Rows of opaque pixels, but for one translucent pixel or a clear one here and there.
    Pixels p;
    p.width = W;
    p.height = H;
    for (int32_t y = 0; y < H; y++) {
        for (int32_t x = 0; x < W; x++) {
            uint32_t alpha = 0xFF;
            if ((y == 1 && x == 5) || (y == 2 && x == W - 1) || (y == 3 && x == 0)) alpha = 0x80;
            if (y == 4 && x == 9) alpha = 0;
            p.argb.push_back(alpha << 24 | colour(x, y, 1));
        }
    }
    std::unique_ptr<Canvas> canvas = Canvas::on_surface(surface.get(), W, H, Rect{0, 0, W, H});
    ASSERT_TRUE(canvas);
    canvas->draw_pixels(0, 0, p);
    canvas.reset();
    surface->flush();
    Composition composed(W, H);
    ASSERT_TRUE(composed.live());
    composed.put(*surface, 0, 0, true);
    Pixels want;
    composed.read(&want);
    ASSERT_EQ(want.argb.size(), size_t(W) * size_t(H));
    for (const Rect& r : {Rect{0, 0, W, H}, Rect{1, 0, W - 2, H}, Rect{3, 1, 9, 5}, Rect{5, 1, 6, 2}, Rect{W - 1, 2, W, 3}}) {
        std::vector<uint32_t> got(size_t(W) * size_t(H), 0xDEADBEEF);
        surface->read_opaque(r, got.data(), size_t(W));
        int wrong = 0;
        for (int32_t y = 0; y < H; y++) {
            for (int32_t x = 0; x < W; x++) {
                bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                uint32_t expected = inside ? want.at(x, y) & 0x00FFFFFF : 0xDEADBEEF;
                wrong += got[size_t(y) * size_t(W) + size_t(x)] != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "the rectangle " << r.left << "," << r.top << " to " << r.right << "," << r.bottom;
    }
}

}  // namespace
}  // namespace zol::graphics
