// The graphics floor's text layout where no face reaches it: the end ellipsis of unwrapped static texts, the
// merging of a range's pieces into one rectangle per line, font records being reused, the caret over clusters
// and font sizes clamped before Pango; a text laid out in blocks (paragraphs, pieces of long wrapped ones)
// answering and drawing as one Pango layout of it does, and the work a long text costs staying in proportion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"

namespace zol::graphics {
namespace {

struct Layout {
    TextLayout* layout;
    explicit Layout(const char* text, uint32_t flags, double width, double height = 0) {
        TextFormat format;
        format.flags = flags;
        layout = TextLayout::make(text, format, width, height);
    }
    ~Layout() { delete layout; }
    TextLayout* operator->() const { return layout; }
};

const char kLong[] = "A line much longer than the box it is shown in";

TEST(TextLayout, AnUnwrappedLineThatDoesNotFitEndsWithAnEllipsisInsideItsBox) {
    ASSERT_TRUE(fonts::available());
    Layout plain(kLong, 0, 80), cut(kLong, TEXT_ELLIPSIS, 80), wrapped(kLong, TEXT_WRAP, 80);
    EXPECT_GT(plain->size().x, 80);
    EXPECT_EQ(plain->line_count(), 1u);
    EXPECT_LE(cut->size().x, 80.5);
    EXPECT_EQ(cut->line_count(), 1u);
    EXPECT_GT(wrapped->line_count(), 1u);
    // A line that fits is left whole.
    Layout fits("ab", TEXT_ELLIPSIS, 80), whole("ab", 0, 80);
    EXPECT_EQ(fits->size().x, whole->size().x);
}

TEST(TextLayout, ARangeIsOneRectanglePerLineWhateverRunsItCrosses) {
    Layout l("abcdef\nghij", 0, 200);
    l->style(TextStyle::weight, 2, 2, 700);
    l->style(TextStyle::size, 3, 1, 20 * 1024);
    std::vector<TextRect> rects = l->range_rects(0, 11);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].x, 0);
    EXPECT_DOUBLE_EQ(rects[0].width, l->caret(6).x);
    EXPECT_DOUBLE_EQ(rects[1].y, rects[0].y + rects[0].height);
    // A range cut at the text's end; an empty one has no rectangle.
    EXPECT_EQ(l->range_rects(9, 100).size(), 1u);
    EXPECT_TRUE(l->range_rects(11, 5).empty());
}

TEST(TextLayout, AReleasedFontRecordIsReusedAndNoLongerAnswers) {
    int32_t a = fonts::make(FontSpec{"DejaVu Sans", 20}, -20);
    ASSERT_GT(a, 0);
    EXPECT_EQ(fonts::height(a), -20);
    fonts::release(a);
    EXPECT_EQ(fonts::spec(a), nullptr);
    int32_t b = fonts::make(FontSpec{"DejaVu Serif", 10}, -10);
    EXPECT_EQ(b, a);
    EXPECT_EQ(fonts::spec(b)->family, "DejaVu Serif");
    fonts::release(b);
    fonts::release(b);  // twice is harmless
    EXPECT_EQ(fonts::spec(0), nullptr);
}

std::string repeated(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; i++) s += piece;
    return s;
}

struct Case {
    const char* name;
    std::string text;
    uint32_t flags;
    double width, height;
    double spacing = 0, tab = 0;
    bool styled = false;
};

std::vector<Case> block_cases() {
    std::string words;
    for (int i = 0; i < 300; i++) words += (i % 7 ? "word " : "longer-word\t");
    return {
        {"paragraphs", "first line\nsecond\n\nfourth after an empty one\n", 0, 0, 0},
        {"every break", "a\r\nb\rc\nd\xE2\x80\xA9" "e\xE2\x80\xA8" "f\n\r\n", 0, 0, 0},
        {"empty", "", 0, 0, 0},
        {"centred unbounded", "short\na much longer line\nmid", TEXT_CENTER | TEXT_MIDDLE, 300, 200},
        {"right unbounded", "x\nwider line here\n\ny", TEXT_RIGHT | TEXT_BOTTOM, 250, 120},
        {"wrapped words", "intro\n" + words + "\nafter", TEXT_WRAP, 150, 0},
        {"wrapped long word", "start " + repeated("x", 3000) + " end\n" + repeated("é", 1500), TEXT_WRAP, 80, 0},
        {"wrapped centred", repeated("abc def ", 400), TEXT_WRAP | TEXT_CENTER, 120, 0},
        {"ellipsis", "one line too long for its box\nand another one that is long", TEXT_ELLIPSIS, 60, 0},
        {"spacing and tabs", "a\tb\n\tc\n\nd", 0, 0, 0, 30, 40},
        {"spaced wrapped", repeated("spaced ", 300), TEXT_WRAP, 100, 0, 25},
        {"marks", "e\xCC\x81t\xC3\xA9\n\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\ntrailing   \n", 0, 0, 0},
        {"styled", "plain\n\nbig\nbold across\nlines\n", 0, 0, 0, 0, 0, true},
    };
}

TextLayout* make_case(const Case& c, bool whole) {
    TextFormat format;
    format.flags = c.flags;
    format.spacing = c.spacing;
    format.tab = c.tab;
    format.whole = whole;
    TextLayout* l = TextLayout::make(c.text, format, c.width, c.height);
    if (l && c.styled) {
        l->style(TextStyle::size, 5, 3, 30 * 1024);  // the break, the empty paragraph and its break
        l->style(TextStyle::weight, 11, 12, 700);
        l->style(TextStyle::color, 0, 200, 0xFF204080);
    }
    return l;
}

void expect_rects(const std::vector<TextRect>& got, const std::vector<TextRect>& want, const std::string& where) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].x, want[i].x, 0.002) << where;
        EXPECT_NEAR(got[i].y, want[i].y, 0.002) << where;
        EXPECT_NEAR(got[i].width, want[i].width, 0.002) << where;
        EXPECT_NEAR(got[i].height, want[i].height, 0.002) << where;
    }
}

TEST(TextLayout, ATextInBlocksAnswersAsOneLayoutOfItWould) {
    for (const Case& c : block_cases()) {
        std::unique_ptr<TextLayout> blocks(make_case(c, false)), whole(make_case(c, true));
        ASSERT_TRUE(blocks && whole);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blocks->line_count(), whole->line_count());
        EXPECT_NEAR(blocks->size().x, whole->size().x, 0.002);
        EXPECT_NEAR(blocks->size().y, whole->size().y, 0.002);
        uint32_t n = whole->length();
        for (uint32_t i = 0; i <= n; i++) {
            std::string at = "at " + std::to_string(i);
            // Where one Pango layout is not consistent the blocks are not asked to agree: a position between
            // the CR and the LF of a break gets an empty box at the origin, and one on an empty paragraph
            // whose break is styled is placed on the next line (on its own line when unstyled).
            if (c.text.find("\r\n") != std::string::npos && (i == 2 || i == 14)) continue;
            if (c.styled && i == 6) continue;
            TextPoint a = blocks->caret(i), b = whole->caret(i);
            EXPECT_NEAR(a.x, b.x, 0.002) << at;
            EXPECT_NEAR(a.y, b.y, 0.002) << at;
            expect_rects({blocks->char_box(i)}, {whole->char_box(i)}, at);
            EXPECT_NEAR(blocks->line_height(i), whole->line_height(i), 0.002) << at;
        }
        // Points over the whole box and past it on every side, a few per line.
        TextPoint size = whole->size();
        for (double y = -7; y < size.y + 20; y += 3.5)
            for (double x = -9; x < std::max(c.width, size.x) + 20; x += 6.25) {
                std::string at = "at " + std::to_string(x) + "," + std::to_string(y);
                EXPECT_EQ(blocks->caret_at(x, y), whole->caret_at(x, y)) << at;
                EXPECT_EQ(blocks->char_at(x, y), whole->char_at(x, y)) << at;
            }
        for (uint32_t start : {0u, 1u, n / 3, n / 2})
            for (uint32_t length : {1u, 5u, n / 2 + 3, n})
                expect_rects(blocks->range_rects(start, length), whole->range_rects(start, length),
                             "range " + std::to_string(start) + "+" + std::to_string(length));
    }
}

// The pixels of a layout drawn on a white canvas of its box, or of a band of the canvas when clipped.
std::vector<uint32_t> pixels_of(TextLayout* l, int32_t width, int32_t height, double clip_top = -1) {
    std::vector<uint32_t> px(size_t(width) * size_t(height), 0xFFFFFFFF);
    std::unique_ptr<Canvas> canvas = Canvas::on_pixels(px.data(), width, height, width * 4);
    if (!canvas) return {};
    if (clip_top >= 0) canvas->clip_rectangle(0, clip_top, width, 40);
    l->draw(canvas->native(), 3, 2, 0xFF000000);
    return px;
}

TEST(TextLayout, ATextInBlocksDrawsTheSamePixelsAsOneLayoutOfIt) {
    for (const Case& c : block_cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TextLayout> blocks(make_case(c, false)), whole(make_case(c, true));
        int32_t width = int32_t(std::max(c.width, whole->size().x)) + 8;
        int32_t height = std::min(2000, int32_t(std::max(c.height, whole->size().y)) + 8);
        std::vector<uint32_t> a = pixels_of(blocks.get(), width, height), b = pixels_of(whole.get(), width, height);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
        // Drawn through a band of the canvas, as a paint of a damaged part is.
        EXPECT_TRUE(pixels_of(blocks.get(), width, height, height / 2.0) == pixels_of(whole.get(), width, height, height / 2.0));
    }
}

// Pango's time grows with the square of what one layout holds: what it is handed at once stays small
// whatever the text's length, and a paint lays out what it shows.
TEST(TextLayout, ALongTextIsHandedToPangoInPiecesAndPaintedWhereShown) {
    struct Long {
        const char* name;
        std::string text;
        uint32_t flags;
        double width;
        uint32_t piece;  // the most Pango may be handed at once
    };
    const Long cases[] = {
        {"many lines", repeated("abcdefg\n", 40000), TEXT_WRAP, 200, 300},
        {"one long word", repeated("x", 40000), TEXT_WRAP, 80, 4096},
        {"one long word of wide characters", repeated("\xE4\xB8\xAD", 20000), TEXT_WRAP, 300, 4096},
        {"one long line of words", repeated("abc ", 10000), TEXT_WRAP, 200, 4096},
    };
    for (const Long& c : cases) {
        SCOPED_TRACE(c.name);
        TextFormat format;
        format.flags = c.flags;
        std::unique_ptr<TextLayout> l(TextLayout::make(c.text, format, c.width, 0));
        TextLayout::reset_largest_handed();
        uint64_t before = TextLayout::handed();
        std::vector<uint32_t> shown = pixels_of(l.get(), int32_t(c.width), 100);
        EXPECT_LE(TextLayout::handed() - before, 3000u) << "a paint of the top lays out little more than it shows";
        EXPECT_NE(std::count(shown.begin(), shown.end(), 0xFFFFFFFFu), ptrdiff_t(shown.size())) << "it shows text";
        before = TextLayout::handed();
        EXPECT_GT(l->line_count(), 100u);
        EXPECT_LE(TextLayout::largest_handed(), c.piece);
        EXPECT_LE(TextLayout::handed() - before, 4 * c.text.size()) << "every line laid out about once";
    }
}

// A point on a cluster's first half puts the caret before it, on its second half after it, whatever the
// characters it is made of: a letter, a letter with a combining mark, an emoji with a modifier, right to left.
TEST(TextLayout, ACaretPlacedByAPointSwitchesAtTheMiddleOfACluster) {
    const struct {
        const char* name;
        const char* text;
        uint32_t first, end;  // the cluster's characters
        bool rtl;
    } cases[] = {
        {"a plain letter", "aeb", 1, 2, false},
        {"a letter with a combining mark", "ae\xCC\x81" "b", 1, 3, false},
        {"a letter with two combining marks", "ae\xCC\x81\xCC\xA3" "b", 1, 4, false},
        {"a right-to-left letter with a point", "\xD7\xA9\xD7\x81\xD7\x9C", 0, 2, true},
        {"a right-to-left letter", "\xD7\xA9\xD7\x9C\xD7\x95", 1, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout l(c.text, 0, 0);
        TextRect first = l->char_box(c.first), last = l->char_box(c.end - 1);
        double left = std::min(first.x, last.x), right = std::max(first.x + first.width, last.x + last.width);
        double y = first.y + first.height / 2, w = right - left;
        ASSERT_GT(w, 2);
        uint32_t before = c.rtl ? c.end : c.first, after = c.rtl ? c.first : c.end;
        for (double f : {0.1, 0.4, 0.45}) EXPECT_EQ(l->caret_at(left + f * w, y), before) << f;
        for (double f : {0.55, 0.6, 0.7, 0.9}) EXPECT_EQ(l->caret_at(left + f * w, y), after) << f;
    }
}

// What the libraries write on the standard error while f runs (Pango and GLib report misuse there).
template <typename F>
std::string complaints_during(F f) {
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    int kept = dup(2);
    dup2(fileno(sink), 2);
    f();
    std::fflush(stderr);
    dup2(kept, 2);
    close(kept);
    std::string said;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) said += char(c);
    std::fclose(sink);
    return said;
}

// A font record or a run of text asked for at an absurd size is drawn at the largest size there is: the font
// engine is never given a size it rejects.
TEST(TextLayout, AFontSizeOutOfRangeIsClampedBeforeTheFontEngineSeesIt) {
    ASSERT_TRUE(fonts::available());
    const struct {
        double pixels;
        double expected;
    } cases[] = {
        {2147483647.0 * 96 / 72, LARGEST_FONT_PIXELS},
        {100000.0 * 96 / 72, LARGEST_FONT_PIXELS},
        {std::numeric_limits<double>::infinity(), LARGEST_FONT_PIXELS},
        {-5, 0},
        {std::nan(""), 0},
        {16, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        std::string said = complaints_during([&] {
            int32_t id = fonts::make(FontSpec{"DejaVu Sans", c.pixels}, 0);
            ASSERT_GT(id, 0);
            EXPECT_EQ(fonts::spec(id)->pixels, c.expected);
            TextFormat format;
            format.font = id;
            TextLayout* l = TextLayout::make("x", format, 0, 0);
            EXPECT_TRUE(std::isfinite(l->size().y));
            EXPECT_LE(l->size().y, 2 * LARGEST_FONT_PIXELS);
            delete l;
            fonts::release(id);
        });
        EXPECT_EQ(said, "");
    }
    std::string said = complaints_during([] {
        Layout l("abc", 0, 0);
        l->style(TextStyle::size, 0, 1, 0xFFFFFFFFu);
        l->style(TextStyle::size, 1, 1, 0x80000000u);
        EXPECT_TRUE(std::isfinite(l->size().y));
        EXPECT_LE(l->size().y, 2 * LARGEST_FONT_PIXELS);
    });
    EXPECT_EQ(said, "") << "a run of text";
}

}  // namespace
}  // namespace zol::graphics
