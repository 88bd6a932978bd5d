// The graphics floor's text layout where no face reaches it: the end ellipsis of unwrapped static texts, the
// merging of a range's pieces into one rectangle per line, and font records being reused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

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
