// Text layout and fonts over Pango (loaded on first use, like Cairo): font records behind small ids, and
// layouts of UTF-8 text that take and answer character positions, never bytes. Every coordinate is in
// pixels at 96 DPI, relative to the layout's box, with the box's vertical alignment already applied.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zol::graphics {

// The largest font size given to the font engine, in pixels (the largest side of a canvas): a larger one, or a
// size that is not a number, is taken as this (or 0) before Pango and the font rasteriser see it.
constexpr double LARGEST_FONT_PIXELS = 32767;
double font_pixels_within_range(double pixels);

// What a font record is made of: the family (empty: the default), the size in pixels, weight and style, and
// the angle its text is drawn at (degrees, counterclockwise).
struct FontSpec {
    std::string family;
    double pixels = 12.0;
    bool bold = false, italic = false, underline = false, strike = false;
    double angle = 0;
};

// Font records: a Pango description and the integer height it was asked with, behind an id (from 1; 0 is
// no font). Ids are reused once released.
namespace fonts {
// Whether Pango could be loaded (false: no record can be made and every layout is empty).
bool available();
int32_t make(const FontSpec& spec, int32_t height);
void release(int32_t id);
// The spec and height of a live record; null for an id that holds none.
const FontSpec* spec(int32_t id);
int32_t height(int32_t id);
// The family a description of this name resolves to under the font configuration ("" without Pango).
std::string resolved_family(const std::string& family);
// The families the font configuration knows, by name, each with whether it is monospaced (none without Pango).
struct Family {
    std::string name;
    bool monospace = false;
};
std::vector<Family> families();
// Live records (tests).
uint32_t live_count();
}  // namespace fonts

// Layout flags: bit 0 centres horizontally, bit 1 aligns right; bit 2 centres vertically, bit 3 aligns to
// the bottom; bit 4 wraps by word then character; 0x4000 ends an unwrapped line that does not fit with an
// ellipsis.
constexpr uint32_t TEXT_CENTER = 0x1, TEXT_RIGHT = 0x2, TEXT_MIDDLE = 0x4, TEXT_BOTTOM = 0x8, TEXT_WRAP = 0x10,
                   TEXT_ELLIPSIS = 0x4000;

struct TextFormat {
    int32_t font = 0;      // font record; 0: the default font
    uint32_t flags = 0;
    double tab = 0;        // incremental tab stop, 0: Pango's default
    double spacing = 0;    // uniform distance of baselines, 0: natural
};

struct TextPoint {
    double x = 0, y = 0;
};
struct TextRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// One range style: characters [start, start + length) take one attribute.
enum class TextStyle { color, weight, italic, underline, strike, family, size };

class TextLayout {
public:
    // A layout of the text in a box (0 in a direction: unbounded). Null when Pango is not available.
    static TextLayout* make(std::string_view utf8, const TextFormat& format, double box_width, double box_height);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    uint32_t length() const { return length_; }  // in characters
    const std::string& text() const { return text_; }

    // Range styles; ranges are cut at the text's end. A colour is 0xAARRGGBB (alpha 255 opaque).
    void style(TextStyle style, uint32_t start, uint32_t length, uint32_t value, std::string_view family = {});
    // The whole text underlined or struck through.
    void decorate(bool underline, bool strike);

    // The caret before character `position` (0 .. length): its upper-left point, y never below 0.
    TextPoint caret(uint32_t position);
    // The box of the character at `position` (0 .. length), with a positive width even in right-to-left runs.
    TextRect char_box(uint32_t position);
    // The caret position nearest a point: before the character under it, or after its whole cluster when
    // the point is on the cluster's trailing half.
    uint32_t caret_at(double x, double y);
    // The character under a point (0-based; length for a point past the end).
    uint32_t char_at(double x, double y);
    // The height of the line holding character `position`.
    double line_height(uint32_t position);
    // The text's size, each line measured without its trailing blanks, and its line count.
    TextPoint size();
    uint32_t line_count();
    // The rectangles that cover characters [start, start + length): one per line (a line's pieces merged).
    std::vector<TextRect> range_rects(uint32_t start, uint32_t length);
    // The natural line height of the format's font (of the text "I").
    static double natural_height(const TextFormat& format);
    // How many layouts were made so far (tests count what a paint lays out).
    static uint64_t made();

    // Draws the layout with its upper-left corner at x, y on a Cairo context; unstyled text in `argb`.
    void draw(void* cairo, double x, double y, uint32_t argb);

private:
    TextLayout() = default;
    uint32_t byte_of(uint32_t position) const;
    uint32_t char_of(uint32_t byte) const;
    void refresh();

    void* layout_ = nullptr;        // PangoLayout
    void* attrs_ = nullptr;         // PangoAttrList of the range styles, null before the first
    std::string text_;
    std::vector<uint32_t> bytes_;   // byte offset of each character and of the end; empty for ASCII
    uint32_t length_ = 0;
    double dx_ = 0, dy_ = 0;        // the layout's offset in its box
    double box_width_ = 0, box_height_ = 0;
    uint32_t flags_ = 0;
    double extra_ = 0;              // leading added below the last line
    double spacing_ = 0;            // distance of baselines, 0: natural
    bool laid_out_ = false;
};

}  // namespace zol::graphics
