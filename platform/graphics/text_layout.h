// Text layout and fonts over Pango (loaded on first use, like Cairo): font records behind small ids, and
// layouts of UTF-8 text that take and answer character positions, never bytes. Every coordinate is in
// pixels at 96 DPI, relative to the layout's box, with the box's vertical alignment already applied.
// A text is laid out in blocks set one below the other (short paragraphs together, a longer one alone, a
// long wrapped one in pieces of a few lines), made as far as a question or a paint needs: Pango's time
// grows with the square of what one layout holds.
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
    bool whole = false;    // one Pango layout for the whole text: what the blocks must agree with (tests)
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
    // Whether the caret may stand before character `position`: not inside a cluster (a letter and its
    // combining marks, a flag's two regional indicators). The text's ends are stops.
    bool cursor_stop(uint32_t position);
    // The height of the line holding character `position`.
    double line_height(uint32_t position);
    // The text's size, each line measured without its trailing blanks, and its line count.
    TextPoint size();
    uint32_t line_count();
    // The rectangles that cover characters [start, start + length): one per line (a line's pieces merged).
    std::vector<TextRect> range_rects(uint32_t start, uint32_t length);
    // The natural line height of the format's font (of the text "I").
    static double natural_height(const TextFormat& format);
    // How far below the top of a line of the format's font the ink of a text of printable ASCII characters
    // reaches, in whole pixels: the lowest of its characters' on a line of them all, a bound on what such a line
    // shows below its top that is tighter than its height.
    static double ascii_ink_bottom(const TextFormat& format, std::string_view text);
    // How many layouts were made so far (tests count what a paint lays out).
    static uint64_t made();
    // The bytes of text handed to Pango so far, and the most handed to one Pango layout since the last
    // reset (tests bound the work of a paint with them).
    static uint64_t handed();
    static uint32_t largest_handed();
    static void reset_largest_handed();

    // Draws the layout with its upper-left corner at x, y on a Cairo context; unstyled text in `argb`.
    void draw(void* cairo, double x, double y, uint32_t argb);

private:
    // A run of the text laid out by one Pango layout: short paragraphs, a paragraph, or a piece of a long
    // wrapped one whose lines are those the whole paragraph would have. Sizes in Pango units from the first block's top.
    struct Block {
        uint32_t start = 0, end = 0, next = 0;  // bytes: its text, and where the next block starts
        uint32_t laid_end = 0;                  // the bytes its layout holds: a piece's go on past its lines
        bool paragraph_end = true;              // it ends its paragraph (its line break up to `next`)
        int32_t top = 0, height = 0, width = 0;
        int32_t shift = 0;                      // moves unbounded centred or right-aligned text sideways
        uint32_t lines = 0;                     // the lines it shows (a piece's layout holds two more)
        double trimmed = 0;                     // its widest line without trailing blanks, in pixels
        void* layout = nullptr;                 // PangoLayout, made again when dropped
    };
    struct Style {
        TextStyle style;
        uint32_t start, end;  // bytes
        uint32_t value;
        std::string family;
    };

    TextLayout() = default;
    uint32_t byte_of(uint32_t position) const;
    uint32_t char_of(uint32_t byte) const;
    void refresh();
    void* new_layout(uint32_t start, uint32_t end);
    void* layout_of(size_t block);
    void add_block();
    void measure(Block& b);
    void reset_blocks();
    void lay_out_all();
    void lay_out_to_byte(uint32_t byte);
    void lay_out_to_y(double y);
    size_t block_of_byte(uint32_t byte);
    size_t block_of_y(double y);
    int32_t local_index(size_t block, uint32_t byte) const;
    int32_t local_y(size_t block, double y) const;
    double block_x(size_t block) const;
    double block_y(size_t block) const;

    std::vector<Block> blocks_;
    std::vector<size_t> live_;      // blocks holding a Pango layout, oldest first
    uint32_t cursor_ = 0;           // where the next block starts
    uint32_t paragraph_end_ = 0, paragraph_next_ = 0;  // the paragraph being laid out: its end, the next's start
    bool in_paragraph_ = false, complete_ = false;
    uint32_t chunk_ = 512;          // the bytes of a long paragraph tried at once
    std::vector<Style> styles_;
    void* font_ = nullptr;          // PangoFontDescription (a copy: the record may go first)
    double tab_ = 0;
    bool whole_ = false;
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
