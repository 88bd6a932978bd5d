// Text-box layout: faces' text laid out by the window layer's TextLayout, which counts characters as the
// language does, and the metrics text-box-metrics answers (named in text_box.h).
#include "gui/backend/draw/text_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/backend/dpi.h"
#include "gui/backend/draw/context.h"
#include "gui/backend/text/fonts.h"
#include "gui/backend/text/para.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/point.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/tuple.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/externals.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/routines.h"

namespace zol::gui {

using graphics::TextLayout;
using graphics::TextStyle;

namespace {

uint32_t g_layout_type = 0;  // external-resource type of rich-text layouts

struct Backdrop {
    uint32_t start, length, argb;
};
std::vector<Backdrop> g_backdrops;  // the queue of the last layout

struct TextWords {
    Cell handles, tabs, line_spacing, color, style;
    uint32_t backdrop, bold, italic, underline, strike, border;
};

const TextWords& words() {
    static const TextWords w = [] {
        auto sym = [](const char* n) { return symbol_resolve(symbol_make(n)); };
        return TextWords{word_load("handles"), word_load("tabs"),   word_load("line-spacing"), word_load("color"),
                         word_load("style"),   sym("backdrop"),     sym("bold"),              sym("italic"),
                         sym("underline"),     sym("strike"),       sym("border")};
    }();
    return w;
}

void release_layout(void* resource) { delete static_cast<TextLayout*>(resource); }

bool is_word(const Cell* c, uint32_t symbol) {
    return (cell_is(c, TYPE_WORD) || cell_is(c, TYPE_LIT_WORD)) && symbol_resolve(word_symbol(c)) == symbol;
}

double number_of(const Cell* c) { return cell_is(c, TYPE_INTEGER) ? double(int32_t(c->w2)) : cell_float(c); }

// The layout box of a face: its size rounded to whole pixels, 0 (unbounded) when it has none.
void box_of(const Cell* face, double* width, double* height) {
    const Cell* size = facet(face, Facet::size);
    *width = *height = 0;
    if (cell_is(size, TYPE_PAIR)) {
        *width = pair_x(size);
        *height = pair_y(size);
    } else if (cell_is(size, TYPE_POINT2D)) {
        *width = whole_pixels(point_coordinate(size, 0) + 0.5);
        *height = whole_pixels(point_coordinate(size, 1) + 0.5);
    }
    if (*width < 0) *width = 0;
    if (*height < 0) *height = 0;
}

// Applies a rich-text style block to a layout (text-box-styles); the range starts empty. A value it cannot
// use is draw-invalid, named as every Draw error names it, by the block at that value: raised, or printed,
// which ends the block there (false).
bool apply_styles(TextLayout* layout, const Cell* data, bool raise_errors) {
    auto style_error = [&](uint32_t index) {
        Cell at = *data;
        series_set_index(&at, index);
        if (raise_errors) fire(ERR_SCRIPT_DRAW_INVALID, &at);
        GcRoot where, held(at);
        word_make_at(symbol_make("draw"), where.get());
        error_print(ERR_SCRIPT_DRAW_INVALID, held.get(), nullptr, nullptr, where.get(), held.get());
        return false;
    };
    const TextWords& w = words();
    Series* s = cell_series(data);
    uint32_t start = 0, length = 0;
    for (uint32_t i = series_index(data); i < s->used(); i++) {
        const Cell* v = s->cells() + i;
        const Cell* next = i + 1 < s->used() ? v + 1 : nullptr;
        if (cell_is(v, TYPE_PAIR)) {
            int32_t first = pair_x(v) - 1, count = pair_y(v);
            start = uint32_t(std::max(first, 0));
            length = count > 0 ? uint32_t(count) : 0;
            start = std::min(start, layout->length());
            length = std::min(length, layout->length() - start);
        } else if (cell_is(v, TYPE_TUPLE)) {
            layout->style(TextStyle::color, start, length, pixel_of_tuple(v));
        } else if (cell_is(v, TYPE_STRING)) {
            layout->style(TextStyle::family, start, length, 0, string_to_utf8(v));
        } else if (cell_is(v, TYPE_INTEGER) || cell_is(v, TYPE_FLOAT)) {
            // Points to pixels at 96 DPI, in Pango's 1/1024 units.
            double pixels = graphics::font_pixels_within_range(number_of(v) * 96.0 / 72.0);
            layout->style(TextStyle::size, start, length, uint32_t(pixels * 1024.0 + 0.5));
        } else if (is_word(v, w.backdrop)) {
            const Cell* colour = next;
            Cell value;
            if (colour && cell_is(colour, TYPE_WORD)) {
                value = *word_get_any(colour);
                stack_pop(1);
                colour = &value;
            }
            if (!colour || !cell_is(colour, TYPE_TUPLE)) return style_error(i + 1);  // where the colour should be
            if (length) g_backdrops.push_back({start, length, pixel_of_tuple(colour)});
            i++;
        } else if (is_word(v, w.bold)) {
            layout->style(TextStyle::weight, start, length, 700);
        } else if (is_word(v, w.italic)) {
            layout->style(TextStyle::italic, start, length, 0);
        } else if (is_word(v, w.underline) || is_word(v, w.strike) || is_word(v, w.border)) {
            // A colour and a lit-word may follow; they are not used.
            if (i + 1 < s->used() && cell_is(v + 1, TYPE_TUPLE)) i++;
            if (i + 1 < s->used() && cell_is(s->cells() + i + 1, TYPE_LIT_WORD)) i++;
            if (is_word(v, w.underline)) layout->style(TextStyle::underline, start, length, 0);
            if (is_word(v, w.strike)) layout->style(TextStyle::strike, start, length, 0);
        } else {
            return style_error(i);
        }
    }
    return true;
}

// The handles block of a rich-text face ([layout record text laid-out?]), made on first use; null for a
// face without the field. Allocates.
Cell* handles_block(const Cell* face) {
    if (!cell_is(face, TYPE_OBJECT) || object_find_index(face, &words().handles) < 0) return nullptr;
    const Cell* h = object_find_value(face, &words().handles);
    if (!cell_is(h, TYPE_BLOCK) || cell_series(h)->used() - series_index(h) < 4) {
        Cell* block = block_push_new(4);
        set_none(block_alloc_tail(block));
        handle_make_at(block_alloc_tail(block), 0, HANDLE_RICH_TEXT);
        set_none(block_alloc_tail(block));
        set_logic(block_alloc_tail(block), false);
        *field_to_write(face, &words().handles) = *block;
        stack_pop(1);
        h = object_find_value(face, &words().handles);
    }
    return series_cells_to_write(cell_series(h)) + series_index(h);
}

}  // namespace

int32_t text_format_make(const Cell* font, bool* owned) {
    *owned = false;
    if (cell_is(font, TYPE_OBJECT)) return font_format(font);
    graphics::FontSpec spec{default_font_name()};
    spec.pixels = default_font_points() * 96.0 / 72.0;
    *owned = true;
    return graphics::fonts::make(spec, 0);
}

uint32_t text_format_align(const Cell* face, uint32_t default_flags) {
    const Cell* para = facet(face, Facet::para);
    return cell_is(para, TYPE_OBJECT) ? para_flags(face_type(face), para) : default_flags;
}

TextLayout* text_box_layout(const Cell* face, bool raise_errors, bool* owned) {
    *owned = true;
    bool rich = face_is(face, FaceKind::rich_text);
    Cell* handles = rich ? handles_block(face) : nullptr;
    g_backdrops.clear();

    bool own_format;
    const Cell* font = facet(face, Facet::font);
    graphics::TextFormat format;
    format.font = text_format_make(font, &own_format);
    format.flags = text_format_align(face, rich ? 0x10 : 5);
    if (rich) {
        const Cell* tabs = object_find_value(face, &words().tabs);
        if (cell_is(tabs, TYPE_INTEGER) || cell_is(tabs, TYPE_FLOAT)) format.tab = number_of(tabs);
        const Cell* spacing = object_find_value(face, &words().line_spacing);
        if (cell_is(spacing, TYPE_INTEGER) || cell_is(spacing, TYPE_FLOAT)) format.spacing = number_of(spacing);
    }
    double width, height;
    box_of(face, &width, &height);
    const Cell* text = facet(face, Facet::text);
    std::string utf8 = cell_is(text, TYPE_STRING) ? string_to_utf8(text) : std::string();
    TextLayout* layout = TextLayout::make(utf8, format, width, height);
    if (own_format) graphics::fonts::release(format.font);
    if (!layout) return nullptr;

    if (handles) {
        // The face keeps the layout; the previous one is released through its slot.
        handles = handles_block(face);
        Cell* h = handles;
        if (cell_is(h, TYPE_HANDLE) && int32_t(h->w3) >= 0) {
            externals_replace(h->w3, layout);
        } else {
            handle_make_at(h, 0, HANDLE_RICH_TEXT);
            h->w3 = externals_store(layout, g_layout_type);
        }
        h->w2 = h->w3;
        handles[2] = *text;
        set_logic(&handles[3], false);
        *owned = false;
    }
    if (cell_is(font, TYPE_OBJECT)) {
        const Cell* colour = object_find_value(font, &words().color);
        if (cell_is(colour, TYPE_TUPLE)) layout->style(TextStyle::color, 0, layout->length(), pixel_of_tuple(colour));
        double points;
        graphics::FontSpec spec = font_spec(font, &points);
        layout->decorate(spec.underline, spec.strike);
    }
    const Cell* data = facet(face, Facet::data);
    if (cell_is(data, TYPE_BLOCK) && cell_series(data)->used() - series_index(data) > 1) {
        try {
            apply_styles(layout, data, raise_errors);
        } catch (...) {
            if (*owned) delete layout;  // nobody else holds it
            throw;
        }
    }
    return layout;
}

namespace {

// The queued backdrops at a position, each rectangle rounded: left, top and width to the nearest pixel, the
// height up; the queue is emptied.
template <typename Fill>
void each_backdrop(TextLayout* layout, double x, double y, Fill fill) {
    for (const Backdrop& b : g_backdrops) {
        for (const graphics::TextRect& r : layout->range_rects(b.start, b.length))
            fill(graphics::TextRect{double(int(r.x + x + 0.5)), double(int(r.y + y + 0.5)), double(int(r.width + 0.5)),
                                  double(int(r.height + 0.99))},
                 b.argb);
    }
    g_backdrops.clear();
}

}  // namespace

void text_box_measure(TextLayout* layout, const Cell* argument, TextMetric metric, Cell* out) {
    // Character indexes are 1-based: index i is the caret before character i.
    auto position = [&] {
        int32_t i = int32_t(argument->w2) - 1;
        return uint32_t(std::clamp(i, 0, int32_t(layout->length())));
    };
    bool index = cell_is(argument, TYPE_INTEGER);
    bool point = cell_is(argument, TYPE_PAIR) || cell_is(argument, TYPE_POINT2D);
    double px = 0, py = 0;
    if (cell_is(argument, TYPE_PAIR)) {
        px = pair_x(argument);
        py = pair_y(argument);
    } else if (point) {
        px = point_coordinate(argument, 0);
        py = point_coordinate(argument, 1);
    }
    switch (metric) {
    case TextMetric::caret_point:
        if (!index) break;
        {
            graphics::TextPoint c = layout->caret(position());
            point2d_make_at(out, float(c.x), float(c.y));
        }
        return;
    case TextMetric::char_corner:
        if (!index) break;
        {
            graphics::TextRect r = layout->char_box(position());
            point2d_make_at(out, float(r.x + r.width), float(r.y + r.height));
        }
        return;
    case TextMetric::caret_index:
    case TextMetric::char_index:
        if (!point) break;
        set_integer(out, int32_t(metric == TextMetric::caret_index ? layout->caret_at(px, py) : layout->char_at(px, py)) + 1);
        return;
    case TextMetric::line_height:
        if (!index) break;
        set_float(out, layout->line_height(position()));
        return;
    case TextMetric::size: {
        graphics::TextPoint size = layout->size();
        point2d_make_at(out, float(size.x), float(size.y));
        return;
    }
    case TextMetric::line_count: set_integer(out, int32_t(layout->line_count())); return;
    }
    set_none(out);
}

namespace {

struct MetricWord {
    const char* word;
    TextMetric metric;
};
const MetricWord kMetricWords[] = {
#define ZOL_TEXT_METRIC(id, word) {word, TextMetric::id},
    ZOL_TEXT_METRICS(ZOL_TEXT_METRIC)
#undef ZOL_TEXT_METRIC
};
constexpr int32_t kMetricCount = int32_t(sizeof kMetricWords / sizeof kMetricWords[0]);

// The metric a word names.
TextMetric metric_of(const Cell* c) {
    static const std::vector<uint32_t> symbols = [] {
        std::vector<uint32_t> made;
        for (const MetricWord& m : kMetricWords) made.push_back(symbol_resolve(symbol_make(m.word)));
        return made;
    }();
    for (int32_t i = 0; i < kMetricCount; i++) {
        if (is_word(c, symbols[size_t(i)])) return kMetricWords[i].metric;
    }
    fire(ERR_SCRIPT_INVALID_ARG, c);
}

// text-box-metrics face argument metric: a rich-text face's metric; none for one without a string text.
void text_box_metrics_routine(const Cell*) {
    Cell* face = arg_object(0);
    const Cell* argument = arg(1);
    TextMetric metric = metric_of(arg(2));
    if (!face_is(face, FaceKind::rich_text)) fire(ERR_SCRIPT_FACE_TYPE, face);
    if (!cell_is(facet(face, Facet::text), TYPE_STRING)) {
        set_none(face);
        return;
    }
    // The layout kept in the face serves until the style block asks for a new one or the text changed.
    TextLayout* layout = nullptr;
    bool owned = false;
    if (Cell* handles = handles_block(face)) {
        auto* kept = cell_is(handles, TYPE_HANDLE) && int32_t(handles->w3) >= 0
                         ? static_cast<TextLayout*>(externals_get(handles->w3))
                         : nullptr;
        bool asked = cell_is(&handles[3], TYPE_LOGIC) && logic_get(&handles[3]);
        if (kept && !asked && kept->text() == string_to_utf8(facet(face, Facet::text))) layout = kept;
    }
    if (!layout) layout = text_box_layout(face, true, &owned);
    if (!layout) {
        set_none(face);
        return;
    }
    Cell result;
    text_box_measure(layout, argument, metric, &result);
    if (owned) delete layout;
    *face = result;
}

const RoutineRow kRoutines[] = {
    {"text-box-metrics", text_box_metrics_routine, 3},
};

}  // namespace

const RoutineTable g_text_box_routines = kRoutines;

void text_box_init() {
    if (!g_layout_type) g_layout_type = externals_register_type("text-layout", release_layout);
}

// --- Draw's text and font

namespace {

void fill_box(graphics::Canvas* canvas, const graphics::TextRect& r, uint32_t argb) {
    canvas->begin_path();
    canvas->rectangle(r.x, r.y, r.width, r.height);
    canvas->fill_path(graphics::solid_paint(argb), false);
}

}  // namespace

void draw_font(DrawCtx& ctx, const Cell* font) {
    if (!ctx.font_shared) {
        graphics::fonts::release(ctx.text_font);
        ctx.bound_font = -1;  // (its number may come back for another font)
    }
    ctx.font_shared = true;
    for (uint32_t k = 0; k < ctx.fonts_seen_count; k++) {
        const DrawCtx::FontSeen& seen = ctx.fonts_seen[k];
        if (std::memcmp(&seen.font, font, sizeof(Cell)) != 0) continue;
        ctx.text_font = seen.record;
        ctx.font_colour_set = seen.colour_set;
        ctx.s.text_colour = seen.colour_set ? seen.colour : ctx.s.pen_colour;
        ctx.font_flags = seen.flags;
        return;
    }
    ctx.text_font = font_format(font);
    ctx.bound_font = -1;
    const Cell* colour = object_find_value(font, &words().color);
    ctx.font_colour_set = cell_is(colour, TYPE_TUPLE);
    if (ctx.font_colour_set) {
        uint32_t packed = 0, n = tuple_length(colour);
        for (uint32_t i = 0; i < 4 && i < n; i++) packed |= uint32_t(tuple_byte(colour, i)) << (8 * i);
        ctx.s.text_colour = packed;
    } else {
        ctx.s.text_colour = ctx.s.pen_colour;
    }
    // (the record made of the font says its decorations: a coloured terminal row switches fonts at every
    // bold token, and reading the font object again each time costs more than the switch)
    const graphics::FontSpec* spec = graphics::fonts::spec(ctx.text_font);
    graphics::FontSpec read;
    if (!spec) {
        double points;
        read = font_spec(font, &points);
        spec = &read;
    }
    ctx.font_flags = (spec->underline ? 1u : 0u) | (spec->strike ? 2u : 0u);
    // (the older of two makes way)
    if (ctx.fonts_seen_count == 2) {
        ctx.fonts_seen[0] = ctx.fonts_seen[1];
    } else {
        ctx.fonts_seen_count++;
    }
    ctx.fonts_seen[ctx.fonts_seen_count - 1] = {*font, ctx.text_font, ctx.font_colour_set, ctx.s.text_colour, ctx.font_flags};
}

namespace {

// The length of the line break at i of UTF-8 text (CR LF, LF, CR or U+2029, as the layout breaks lines), 0
// where there is none.
size_t line_break_at(const std::string& text, size_t i) {
    char c = text[i];
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == '\n') return 1;
    return c == '\xE2' && text.compare(i, 3, "\xE2\x80\xA9") == 0 ? 3 : 0;
}

// A font's angle turns its text about the text's position, counterclockwise, while it is drawn.
struct Turned {
    graphics::Canvas* canvas;
    bool turned;
    Turned(graphics::Canvas* c, double angle, double x, double y) : canvas(c), turned(angle != 0) {
        if (!turned) return;
        canvas->push();
        canvas->transform(graphics::Matrix::rotation(-angle, x, y));
    }
    ~Turned() {
        if (turned) canvas->pop();
    }
    Turned(const Turned&) = delete;
    Turned& operator=(const Turned&) = delete;
};

// Lines of Draw's text laid out lately, by their font, decorations and text, the least recently drawn
// dropped first: a paint of a terminal's row draws the row above again (its descent reaches into the row),
// and most of a coloured row's runs are the ones it had. (Made once and never freed: what it holds goes
// with the process, after Pango itself may have gone.)
class LaidLines {
public:
    static LaidLines& get() {
        static LaidLines* kept = new LaidLines;
        return *kept;
    }
    // The layout of a line, made when it is not kept (null when none can be made); a long line is not kept
    // (`own` holds it).
    TextLayout* line(std::string_view text, const graphics::TextFormat& format, uint32_t decorations,
                     std::unique_ptr<TextLayout>& own) {
        if (text.size() > LONGEST) {
            own.reset(TextLayout::make(text, format, 0, 0));
            if (own) own->decorate(decorations & 1, decorations & 2);
            return own.get();
        }
        // (by what the font is made of: a drawing without a font command makes a record of its own each time)
        key_.clear();
        if (const graphics::FontSpec* spec = graphics::fonts::spec(format.font)) {
            key_.append(reinterpret_cast<const char*>(&spec->pixels), sizeof spec->pixels);
            key_.push_back(char(spec->bold | spec->italic << 1 | spec->underline << 2 | spec->strike << 3));
            key_.append(spec->family).push_back('\0');
        }
        key_.push_back(char(decorations));
        key_.append(text);
        auto found = index_.find(key_);
        if (found != index_.end()) {
            order_.splice(order_.begin(), order_, found->second);
            return found->second->second.get();
        }
        std::unique_ptr<TextLayout> made(TextLayout::make(text, format, 0, 0));
        if (!made) return nullptr;
        made->decorate(decorations & 1, decorations & 2);
        if (order_.size() >= LIMIT) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        order_.emplace_front(key_, std::move(made));
        index_.emplace(order_.front().first, order_.begin());
        return order_.front().second.get();
    }

private:
    static constexpr size_t LIMIT = 512;     // a few screens of coloured runs
    static constexpr size_t LONGEST = 1024;  // bytes of a line kept
    using Entry = std::pair<std::string, std::unique_ptr<TextLayout>>;
    std::list<Entry> order_;  // the most recently drawn first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys are the entries' own
    std::string key_;
};

// A string drawn line by line, each line a layout of its own set below the one before: the layout of many
// lines at once would cost time in the square of their count.
void draw_string_lines(DrawCtx& ctx, double x, double y, const std::string& text) {
    graphics::TextFormat format;
    format.font = ctx.text_font;
    const graphics::FontSpec* spec = graphics::fonts::spec(ctx.text_font);
    Turned turn(ctx.canvas, spec ? spec->angle : 0, x, y);
    uint32_t argb = argb_of_packed(ctx.s.text_colour);
    double top = y;
    // Upright text wholly outside the part of the canvas this paint changes is not laid out: every pixel
    // of it would be clipped (a terminal's paint of one line skips the others). A line's height is not
    // known before its layout, so a generous bound stands for it, and a line above the part is skipped only
    // when it is the text's last (the next one's place would need its height). A line of ASCII alone takes
    // no glyph from another font: its ink reaches no lower than its characters' do on a line of every
    // printable ASCII character in the font (the font's natural height when underlined or struck through),
    // so the line just above the part (a terminal's row above the one a key changed) is skipped too, but for
    // its runs whose glyphs hang into the part.
    const graphics::Matrix& m = ctx.canvas->matrix();
    const window::Rect& part = ctx.canvas->clip();
    bool upright = m.b == 0 && m.c == 0 && m.d > 0 && (!spec || spec->angle == 0) && !part.empty();
    // (a record's height is negative when it gives the characters' height rather than the cell's)
    double bound = 3.0 * std::max({1.0, std::abs(double(graphics::fonts::height(ctx.text_font))), spec ? spec->pixels : 0.0});
    for (size_t start = 0;;) {
        if (upright && m.d * top + m.f >= part.bottom) break;
        size_t end = start, brk = 0;
        while (end < text.size() && !(brk = line_break_at(text, end))) end++;
        if (upright && end >= text.size() && m.d * (top + bound) + m.f > part.top && m.d * top + m.f < part.top &&
            std::all_of(text.begin() + long(start), text.end(), [](char c) { return (unsigned char)c < 0x80; }))
            bound = (ctx.font_flags & 3) || std::any_of(text.begin() + long(start), text.end(), [](char c) { return c < 32 || c == 127; })
                        ? TextLayout::natural_height(format)
                        : TextLayout::ascii_ink_bottom(format, std::string_view(text).substr(start));
        if (upright && end >= text.size() && m.d * (top + bound) + m.f <= part.top) break;
        std::unique_ptr<TextLayout> own;
        TextLayout* line = LaidLines::get().line(std::string_view(text).substr(start, end - start), format,
                                                 ctx.font_flags & 3, own);
        if (!line) break;
        if (void* cairo = ctx.canvas->native()) line->draw(cairo, x, top, argb);
        top += line->size().y;
        if (end >= text.size()) break;
        start = end + brk;
    }
}

// A face's text at a point, turned by the angle with its colour and backdrops.
void draw_text_face(DrawCtx& ctx, double x, double y, const Cell* face, double angle) {
    Turned turn(ctx.canvas, angle, x, y);
    const Cell* colour = facet(face, Facet::color);
    const Cell* size = facet(face, Facet::size);
    if (cell_is(colour, TYPE_TUPLE) && (cell_is(size, TYPE_PAIR) || cell_is(size, TYPE_POINT2D))) {
        double w = cell_is(size, TYPE_PAIR) ? pair_x(size) : point_coordinate(size, 0);
        double h = cell_is(size, TYPE_PAIR) ? pair_y(size) : point_coordinate(size, 1);
        fill_box(ctx.canvas, {x, y, w, h}, pixel_of_tuple(colour));
    }
    bool owned = true;
    TextLayout* layout = text_box_layout(face, !ctx.error_mode, &owned);
    if (!layout) return;
    each_backdrop(layout, x, y, [&](const graphics::TextRect& r, uint32_t argb) { fill_box(ctx.canvas, r, argb); });
    if (void* cairo = ctx.canvas->native()) layout->draw(cairo, x, y, argb_of_packed(ctx.s.text_colour));
    if (owned) delete layout;
}

}  // namespace

namespace {

// Whether upright text at (x, y) lies wholly outside the part of the canvas this paint changes, as
// draw_string_lines would find it line by line: below the part, or above it by more than a generous bound on
// a line's height when it is one line (of one-byte units, which hold no line break but CR and LF), or
// starting right of the part by more than that bound (no glyph reaches so far left of its origin). Such
// text is not even converted: a terminal's paint of one row paid that for every other row of its draw block,
// and a key's paint of a few columns for every coloured run right of them on the row above, whose glyphs may
// hang into the band.
bool text_outside_part(DrawCtx& ctx, double x, double y, const Cell* text) {
    if (ctx.bound_font != ctx.text_font) {
        const graphics::FontSpec* spec = graphics::fonts::spec(ctx.text_font);
        ctx.bound_font = ctx.text_font;
        ctx.bound = spec && spec->angle != 0
                        ? 0
                        : 3.0 * std::max({1.0, std::abs(double(graphics::fonts::height(ctx.text_font))),
                                          spec ? spec->pixels : 0.0});
    }
    const graphics::Matrix& m = ctx.canvas->matrix();
    const window::Rect& part = ctx.canvas->clip();
    if (!(m.b == 0 && m.c == 0 && m.d > 0 && ctx.bound > 0 && !part.empty())) return false;
    if (m.d * y + m.f >= part.bottom) return true;
    if (m.a > 0 && m.a * (x - ctx.bound) + m.e >= part.right) return true;
    if (m.d * (y + ctx.bound) + m.f > part.top || cell_series(text)->unit() != 1) return false;
    uint32_t length;
    const uint8_t* units = string_units(text, &length);
    return !std::memchr(units, '\n', length) && !std::memchr(units, '\r', length);
}

}  // namespace

bool text_outside(DrawCtx& ctx, double x, double y, const Cell* value) {
    if (!ctx.canvas || !cell_is(value, TYPE_STRING)) return false;
    if (!ctx.text_font) {
        bool own;
        ctx.text_font = text_format_make(&g_none_value, &own);
        ctx.font_shared = false;
        ctx.bound_font = -1;
    }
    g_backdrops.clear();
    return text_outside_part(ctx, x, y, value);
}

// The text is drawn in a solid colour of its own (the text colour), whatever the pen paints with, and the
// pen is left as it was. The font's angle turns it.
void draw_text(DrawCtx& ctx, double x, double y, const Cell* value) {
    if (!ctx.canvas) return;
    if (cell_is(value, TYPE_STRING)) {
        return draw_string_lines(ctx, x, y, string_to_utf8(value));
    }
    const Cell* font = facet(value, Facet::font);
    double points;
    draw_text_face(ctx, x, y, value, cell_is(font, TYPE_OBJECT) ? font_spec(font, &points).angle : 0);
}

void draw_face_text(DrawCtx& ctx, const Cell* face) {
    if (face_is(face, FaceKind::window) || !cell_is(facet(face, Facet::text), TYPE_STRING)) return;
    const Cell* font = facet(face, Facet::font);
    const Cell* colour = cell_is(font, TYPE_OBJECT) ? object_find_value(font, &words().color) : &g_none_value;
    uint32_t saved = ctx.s.text_colour;
    if (cell_is(colour, TYPE_TUPLE)) {
        uint32_t argb = pixel_of_tuple(colour);
        ctx.s.text_colour = (argb >> 16 & 0xFF) | (argb & 0xFF00) | (argb & 0xFF) << 16 | (255 - (argb >> 24)) << 24;
    } else {
        uint32_t rgb = window::get_sys_color(window::COLOR_WINDOWTEXT);
        ctx.s.text_colour = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    }
    ctx.canvas->set_matrix(ctx.base);
    // A widget's text stays in its box, whatever its font's angle.
    draw_text_face(ctx, 0, 0, face, 0);
    ctx.s.text_colour = saved;
}

}  // namespace zol::gui
