// Text layout and fonts over Pango. Pango counts UTF-8 bytes, the language counts characters: a layout
// keeps each character's byte offset and converts at its edges. Output is pinned so that a scene gives the
// same pixels anywhere: 96 DPI, gray anti-aliasing, no hinting, no rounding of glyph positions.
#include "platform/graphics/text_layout.h"

#include <cairo/cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/library.h"
#include "platform/graphics/cairo.h"

namespace zol::graphics {

namespace {

// The entries used here; every one found or Pango is not used. Declared with the headers' own types.
#define ZOL_PANGO_ENTRIES(X)                                                                                        \
    X(pango_cairo_font_map_new) X(pango_font_map_create_context) X(pango_font_map_load_font)                      \
    X(pango_cairo_context_set_resolution) X(pango_cairo_context_set_font_options) X(pango_cairo_show_layout)      \
    X(pango_context_set_round_glyph_positions) X(pango_context_set_language) X(pango_language_from_string)        \
    X(pango_font_description_new) X(pango_font_description_free) X(pango_font_description_set_family)            \
    X(pango_font_description_set_absolute_size) X(pango_font_description_set_weight)                             \
    X(pango_font_description_set_style) X(pango_font_description_get_family) X(pango_font_describe)               \
    X(pango_layout_new) X(pango_layout_set_text) X(pango_layout_set_font_description) X(pango_layout_set_width)   \
    X(pango_layout_set_wrap) X(pango_layout_set_alignment) X(pango_layout_set_ellipsize) X(pango_layout_set_tabs) \
    X(pango_layout_set_spacing) X(pango_layout_set_attributes) X(pango_layout_get_extents)                        \
    X(pango_layout_get_line_count) X(pango_layout_get_iter) X(pango_layout_iter_next_line)                        \
    X(pango_layout_iter_get_line_extents) X(pango_layout_iter_get_line_readonly) X(pango_layout_iter_free)        \
    X(pango_layout_index_to_pos) X(pango_layout_get_cursor_pos) X(pango_layout_xy_to_index)                       \
    X(pango_layout_line_get_x_ranges) X(pango_tab_array_new) X(pango_tab_array_set_tab) X(pango_tab_array_free)   \
    X(pango_attr_list_new) X(pango_attr_list_unref) X(pango_attr_list_insert) X(pango_attr_list_copy)             \
    X(pango_attr_foreground_new) X(pango_attr_foreground_alpha_new) X(pango_attr_weight_new)                      \
    X(pango_attr_style_new) X(pango_attr_underline_new) X(pango_attr_strikethrough_new) X(pango_attr_family_new)  \
    X(pango_attr_size_new_absolute) X(g_object_unref) X(g_free) X(cairo_font_options_create)                     \
    X(cairo_font_options_destroy) X(cairo_font_options_set_antialias) X(cairo_font_options_set_hint_style)        \
    X(cairo_font_options_set_hint_metrics) X(pango_font_map_list_families) X(pango_font_family_get_name)          \
    X(pango_font_family_is_monospace) X(pango_layout_get_log_attrs_readonly)

struct Pango {
    ZOL_LIBRARY_TABLE_BY_SYMBOL(ZOL_PANGO_ENTRIES)
    PangoFontMap* map = nullptr;
    PangoContext* context = nullptr;
};

// The locale of text: LANG's language and territory ("en_US.UTF-8" gives "en-us"), en-us without one.
std::string text_language() {
    const char* lang = std::getenv("LANG");
    std::string tag;
    for (const char* c = lang ? lang : ""; *c && *c != '.' && *c != '@'; c++)
        tag += *c == '_' ? '-' : char(std::tolower(static_cast<unsigned char>(*c)));
    return tag.empty() || tag == "c" || tag == "posix" ? "en-us" : tag;
}

Pango& pango() {
    static Pango p = [] {
        Pango k = platform::library_table<Pango>("libpangocairo-1.0.so.0");
        if (!k.loaded) return k;
        k.map = k.pango_cairo_font_map_new();
        k.context = k.pango_font_map_create_context(k.map);
        k.pango_cairo_context_set_resolution(k.context, 96.0);
        cairo_font_options_t* options = k.cairo_font_options_create();
        k.cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        k.cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        k.cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        k.pango_cairo_context_set_font_options(k.context, options);
        k.cairo_font_options_destroy(options);
        k.pango_context_set_round_glyph_positions(k.context, false);
        k.pango_context_set_language(k.context, k.pango_language_from_string(text_language().c_str()));
        return k;
    }();
    return p;
}

constexpr double SCALE = PANGO_SCALE;
inline int units(double pixels) { return int(std::lround(pixels * SCALE)); }
inline double pixels(int units) { return units / SCALE; }

struct FontRecord {
    PangoFontDescription* description = nullptr;
    FontSpec spec;
    int32_t height = 0;
};
std::vector<FontRecord> g_fonts(1);  // index 0: no font
std::vector<int32_t> g_free_fonts;

PangoFontDescription* describe(const FontSpec& spec) {
    Pango& p = pango();
    PangoFontDescription* d = p.pango_font_description_new();
    p.pango_font_description_set_family(d, spec.family.empty() ? "DejaVu Sans" : spec.family.c_str());
    p.pango_font_description_set_absolute_size(d, spec.pixels * SCALE);
    p.pango_font_description_set_weight(d, spec.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    p.pango_font_description_set_style(d, spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

// The description of a format's font: its record's, or the default's (9 points).
const PangoFontDescription* format_description(int32_t font) {
    static PangoFontDescription* fallback = describe(FontSpec{"DejaVu Sans", 12.0});
    if (font > 0 && size_t(font) < g_fonts.size() && g_fonts[size_t(font)].description)
        return g_fonts[size_t(font)].description;
    return fallback;
}

PangoLayout* as_layout(void* l) { return static_cast<PangoLayout*>(l); }

bool is_blank(uint32_t cp) { return cp == ' ' || cp == '\t' || cp == 0x3000 || (cp >= 0x2000 && cp <= 0x200A); }

// The code point at a byte offset of valid UTF-8.
uint32_t decode_at(const std::string& s, uint32_t at) {
    auto b = [&](uint32_t i) { return uint32_t(static_cast<unsigned char>(s[i])); };
    uint32_t c = b(at);
    if (c < 0x80) return c;
    if (c < 0xE0) return (c & 0x1F) << 6 | (b(at + 1) & 0x3F);
    if (c < 0xF0) return (c & 0x0F) << 12 | (b(at + 1) & 0x3F) << 6 | (b(at + 2) & 0x3F);
    return (c & 0x07) << 18 | (b(at + 1) & 0x3F) << 12 | (b(at + 2) & 0x3F) << 6 | (b(at + 3) & 0x3F);
}

}  // namespace

// --- font records

double font_pixels_within_range(double pixels) {
    return pixels > 0 ? std::min(pixels, LARGEST_FONT_PIXELS) : 0;  // NaN is not above 0
}

bool fonts::available() { return pango().loaded; }

int32_t fonts::make(const FontSpec& spec, int32_t height) {
    if (!available()) return 0;
    int32_t id;
    if (!g_free_fonts.empty()) {
        id = g_free_fonts.back();
        g_free_fonts.pop_back();
    } else {
        id = int32_t(g_fonts.size());
        g_fonts.emplace_back();
    }
    FontSpec within = spec;
    within.pixels = font_pixels_within_range(spec.pixels);
    g_fonts[size_t(id)] = FontRecord{describe(within), within, height};
    return id;
}

void fonts::release(int32_t id) {
    if (id <= 0 || size_t(id) >= g_fonts.size() || !g_fonts[size_t(id)].description) return;
    pango().pango_font_description_free(g_fonts[size_t(id)].description);
    g_fonts[size_t(id)] = FontRecord{};
    g_free_fonts.push_back(id);
}

const FontSpec* fonts::spec(int32_t id) {
    if (id <= 0 || size_t(id) >= g_fonts.size() || !g_fonts[size_t(id)].description) return nullptr;
    return &g_fonts[size_t(id)].spec;
}

int32_t fonts::height(int32_t id) { return spec(id) ? g_fonts[size_t(id)].height : 0; }

uint32_t fonts::live_count() {
    return uint32_t(std::count_if(g_fonts.begin(), g_fonts.end(), [](const FontRecord& r) { return r.description; }));
}

std::string fonts::resolved_family(const std::string& family) {
    if (!available()) return "";
    Pango& p = pango();
    PangoFontDescription* d = describe(FontSpec{family, 12.0});
    PangoFont* font = p.pango_font_map_load_font(p.map, p.context, d);
    p.pango_font_description_free(d);
    if (!font) return "";
    PangoFontDescription* found = p.pango_font_describe(font);
    std::string name = p.pango_font_description_get_family(found) ? p.pango_font_description_get_family(found) : "";
    p.pango_font_description_free(found);
    p.g_object_unref(font);
    return name;
}

std::vector<fonts::Family> fonts::families() {
    std::vector<Family> out;
    if (!available()) return out;
    Pango& p = pango();
    PangoFontFamily** list = nullptr;
    int count = 0;
    p.pango_font_map_list_families(p.map, &list, &count);
    for (int i = 0; i < count; i++) {
        const char* name = p.pango_font_family_get_name(list[i]);
        if (name) out.push_back(Family{name, p.pango_font_family_is_monospace(list[i]) != 0});
    }
    p.g_free(list);
    std::sort(out.begin(), out.end(), [](const Family& a, const Family& b) { return a.name < b.name; });
    return out;
}

// --- layouts

namespace {
uint64_t g_layouts_made = 0;
}  // namespace

uint64_t TextLayout::made() { return g_layouts_made; }

TextLayout* TextLayout::make(std::string_view utf8, const TextFormat& format, double box_width, double box_height) {
    Pango& p = pango();
    if (!p.loaded) return nullptr;
    g_layouts_made++;
    auto* t = new TextLayout();
    // Pango takes valid UTF-8 without NUL: a NUL or a surrogate (which strings may hold) becomes U+FFFD,
    // still one character.
    t->text_.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); i++) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c == 0) {
            t->text_ += "\xEF\xBF\xBD";
        } else if (c == 0xED && i + 2 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0xA0) {
            t->text_ += "\xEF\xBF\xBD";
            i += 2;
        } else {
            t->text_ += char(c);
        }
    }
    bool ascii = true;
    for (uint32_t i = 0; i < t->text_.size(); i++) {
        auto c = static_cast<unsigned char>(t->text_[i]);
        if (c >= 0x80) ascii = false;
        if ((c & 0xC0) != 0x80) t->bytes_.push_back(i);
    }
    t->length_ = uint32_t(t->bytes_.size());
    t->bytes_.push_back(uint32_t(t->text_.size()));
    if (ascii) t->bytes_.clear();
    t->box_width_ = box_width;
    t->box_height_ = box_height;
    t->flags_ = format.flags;

    PangoLayout* l = p.pango_layout_new(p.context);
    t->layout_ = l;
    p.pango_layout_set_text(l, t->text_.data(), int(t->text_.size()));
    p.pango_layout_set_font_description(l, format_description(format.font));
    p.pango_layout_set_alignment(l, format.flags & TEXT_RIGHT    ? PANGO_ALIGN_RIGHT
                                    : format.flags & TEXT_CENTER ? PANGO_ALIGN_CENTER
                                                                 : PANGO_ALIGN_LEFT);
    // Without wrapping the width is unbounded (the box aligns the text below), but for an ellipsis, which
    // needs the width to cut at.
    if (box_width > 0 && (format.flags & (TEXT_WRAP | TEXT_ELLIPSIS))) {
        p.pango_layout_set_width(l, units(box_width + 0.5));
        if (format.flags & TEXT_WRAP) {
            p.pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        } else {
            p.pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
        }
    }
    if (format.tab > 0) {
        // One stop: Pango repeats its interval.
        PangoTabArray* tabs = p.pango_tab_array_new(1, false);
        p.pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, units(format.tab));
        p.pango_layout_set_tabs(l, tabs);
        p.pango_tab_array_free(tabs);
    }
    if (format.spacing > 0) {
        // Uniform spacing keeps the natural baseline: the extra leading goes between lines, and below the last.
        t->spacing_ = std::max(format.spacing, natural_height(format));
        t->extra_ = t->spacing_ - natural_height(format);
        p.pango_layout_set_spacing(l, units(t->extra_));
    }
    // A font that is underlined or struck through is so wherever its text is laid out (a description of
    // Pango's has no such style: it is the layout's).
    if (const FontSpec* spec = fonts::spec(format.font)) t->decorate(spec->underline, spec->strike);
    return t;
}

TextLayout::~TextLayout() {
    if (layout_) pango().g_object_unref(layout_);
    if (attrs_) pango().pango_attr_list_unref(static_cast<PangoAttrList*>(attrs_));
}

double TextLayout::natural_height(const TextFormat& format) {
    Pango& p = pango();
    if (!p.loaded) return 0;
    PangoLayout* l = p.pango_layout_new(p.context);
    p.pango_layout_set_text(l, "I", 1);
    p.pango_layout_set_font_description(l, format_description(format.font));
    PangoRectangle logical;
    p.pango_layout_get_extents(l, nullptr, &logical);
    p.g_object_unref(l);
    return pixels(logical.height);
}

uint32_t TextLayout::byte_of(uint32_t position) const {
    position = std::min(position, length_);
    return bytes_.empty() ? position : bytes_[position];
}

uint32_t TextLayout::char_of(uint32_t byte) const {
    if (bytes_.empty()) return std::min(byte, length_);
    return uint32_t(std::upper_bound(bytes_.begin(), bytes_.end(), byte) - bytes_.begin()) - 1;
}

// The offset of the layout in its box: vertical alignment always, horizontal alignment of unbounded text.
void TextLayout::refresh() {
    if (laid_out_) return;
    laid_out_ = true;
    PangoRectangle logical;
    pango().pango_layout_get_extents(as_layout(layout_), nullptr, &logical);
    double height = pixels(logical.height) + extra_;
    dy_ = box_height_ > 0 && (flags_ & (TEXT_MIDDLE | TEXT_BOTTOM))
              ? (box_height_ - height) * (flags_ & TEXT_BOTTOM ? 1.0 : 0.5)
              : 0;
    bool bounded = flags_ & (TEXT_WRAP | TEXT_ELLIPSIS);
    dx_ = box_width_ > 0 && !bounded && (flags_ & (TEXT_CENTER | TEXT_RIGHT))
              ? (box_width_ - pixels(logical.width)) * (flags_ & TEXT_RIGHT ? 1.0 : 0.5) - pixels(logical.x)
              : 0;
}

void TextLayout::style(TextStyle style, uint32_t start, uint32_t length, uint32_t value, std::string_view family) {
    Pango& p = pango();
    start = std::min(start, length_);
    length = std::min(length, length_ - start);
    if (length == 0) return;
    PangoAttribute* a[2] = {nullptr, nullptr};
    switch (style) {
    case TextStyle::color:
        a[0] = p.pango_attr_foreground_new(uint16_t((value >> 16 & 0xFF) * 257), uint16_t((value >> 8 & 0xFF) * 257),
                                           uint16_t((value & 0xFF) * 257));
        a[1] = p.pango_attr_foreground_alpha_new(uint16_t((value >> 24) * 257));
        break;
    case TextStyle::weight: a[0] = p.pango_attr_weight_new(PangoWeight(value)); break;
    case TextStyle::italic: a[0] = p.pango_attr_style_new(PANGO_STYLE_ITALIC); break;
    case TextStyle::underline: a[0] = p.pango_attr_underline_new(PANGO_UNDERLINE_SINGLE); break;
    case TextStyle::strike: a[0] = p.pango_attr_strikethrough_new(true); break;
    case TextStyle::family: a[0] = p.pango_attr_family_new(std::string(family).c_str()); break;
    case TextStyle::size:
        a[0] = p.pango_attr_size_new_absolute(int(font_pixels_within_range(value / SCALE) * SCALE));
        break;
    }
    if (!attrs_) attrs_ = p.pango_attr_list_new();
    for (PangoAttribute* attr : a) {
        if (!attr) continue;
        attr->start_index = byte_of(start);
        attr->end_index = byte_of(start + length);
        p.pango_attr_list_insert(static_cast<PangoAttrList*>(attrs_), attr);
    }
    // The layout is given a copy each time: a list it already holds would not drop its laid-out lines.
    PangoAttrList* copy = p.pango_attr_list_copy(static_cast<PangoAttrList*>(attrs_));
    p.pango_layout_set_attributes(as_layout(layout_), copy);
    p.pango_attr_list_unref(copy);
    laid_out_ = false;
}

void TextLayout::decorate(bool underline, bool strike) {
    if (underline) style(TextStyle::underline, 0, length_, 0);
    if (strike) style(TextStyle::strike, 0, length_, 0);
}

TextPoint TextLayout::caret(uint32_t position) {
    refresh();
    PangoRectangle strong;
    pango().pango_layout_get_cursor_pos(as_layout(layout_), int(byte_of(position)), &strong, nullptr);
    return {pixels(strong.x) + dx_, std::max(0.0, pixels(strong.y) + dy_)};
}

TextRect TextLayout::char_box(uint32_t position) {
    refresh();
    PangoRectangle r;
    pango().pango_layout_index_to_pos(as_layout(layout_), int(byte_of(position)), &r);
    // Right-to-left characters come with a negative width.
    return {pixels(std::min(r.x, r.x + r.width)) + dx_, std::max(0.0, pixels(r.y) + dy_), pixels(std::abs(r.width)),
            pixels(r.height)};
}

uint32_t TextLayout::caret_at(double x, double y) {
    refresh();
    Pango& p = pango();
    PangoLayout* l = as_layout(layout_);
    int index = 0, trailing = 0;
    p.pango_layout_xy_to_index(l, units(x - dx_), units(y - dy_), &index, &trailing);
    uint32_t at = char_of(uint32_t(index));
    // Pango shares a cluster's width among its characters, so on "e" + U+0301 it answers "before" up to three
    // quarters of the width. The caret stops only between clusters: it goes after the cluster from its middle.
    int n = 0;
    const PangoLogAttr* attrs = p.pango_layout_get_log_attrs_readonly(l, &n);
    if (!attrs || at >= length_ || uint32_t(n) <= length_) return std::min(length_, at + uint32_t(trailing));
    uint32_t first = at, end = at + 1;
    while (first > 0 && !attrs[first].is_cursor_position) first--;
    while (end < length_ && !attrs[end].is_cursor_position) end++;
    if (end - first == 1) return std::min(length_, at + uint32_t(trailing));  // Pango's own answer is right
    PangoRectangle a, b;
    p.pango_layout_index_to_pos(l, int(byte_of(first)), &a);
    p.pango_layout_index_to_pos(l, int(byte_of(end - 1)), &b);
    int lo = std::min({a.x, a.x + a.width, b.x, b.x + b.width});
    int hi = std::max({a.x, a.x + a.width, b.x, b.x + b.width});
    bool right_half = 2 * units(x - dx_) >= lo + hi;
    bool rtl = a.width < 0;  // a right-to-left character's leading edge is its right one
    return right_half != rtl ? end : first;
}

uint32_t TextLayout::char_at(double x, double y) {
    refresh();
    int index = 0, trailing = 0;
    pango().pango_layout_xy_to_index(as_layout(layout_), units(x - dx_), units(y - dy_), &index, &trailing);
    return char_of(uint32_t(index));
}

namespace {

// Calls `each` with every line of a layout and its logical rectangle in pixels.
template <typename Each>
void each_line(Pango& p, PangoLayout* l, Each each) {
    PangoLayoutIter* it = p.pango_layout_get_iter(l);
    do {
        PangoRectangle logical;
        p.pango_layout_iter_get_line_extents(it, nullptr, &logical);
        if (!each(p.pango_layout_iter_get_line_readonly(it), TextRect{pixels(logical.x), pixels(logical.y),
                                                                        pixels(logical.width), pixels(logical.height)}))
            break;
    } while (p.pango_layout_iter_next_line(it));
    p.pango_layout_iter_free(it);
}

}  // namespace

double TextLayout::line_height(uint32_t position) {
    refresh();
    if (spacing_ > 0) return spacing_;
    uint32_t byte = byte_of(position);
    double height = 0;
    each_line(pango(), as_layout(layout_), [&](PangoLayoutLine* line, const TextRect& r) {
        height = r.height;
        // A line holds its own characters and the line break that ends it.
        return uint32_t(line->start_index + line->length) < byte;
    });
    return height;
}

TextPoint TextLayout::size() {
    refresh();
    Pango& p = pango();
    PangoRectangle logical;
    p.pango_layout_get_extents(as_layout(layout_), nullptr, &logical);
    double width = 0;
    each_line(p, as_layout(layout_), [&](PangoLayoutLine* line, const TextRect& r) {
        double blanks = 0;
        for (uint32_t end = char_of(uint32_t(line->start_index + line->length)), start = char_of(uint32_t(line->start_index));
             end > start && is_blank(decode_at(text_, byte_of(end - 1))); end--) {
            PangoRectangle c;
            p.pango_layout_index_to_pos(as_layout(layout_), int(byte_of(end - 1)), &c);
            blanks += pixels(std::abs(c.width));
        }
        width = std::max(width, r.width - blanks);
        return true;
    });
    return {width, pixels(logical.height) + extra_};
}

uint32_t TextLayout::line_count() { return uint32_t(pango().pango_layout_get_line_count(as_layout(layout_))); }

std::vector<TextRect> TextLayout::range_rects(uint32_t start, uint32_t length) {
    refresh();
    Pango& p = pango();
    std::vector<TextRect> out;
    start = std::min(start, length_);
    length = std::min(length, length_ - start);
    if (length == 0) return out;
    int from = int(byte_of(start)), to = int(byte_of(start + length));
    each_line(p, as_layout(layout_), [&](PangoLayoutLine* line, const TextRect& r) {
        int s = std::max(from, line->start_index), e = std::min(to, line->start_index + line->length);
        if (s >= e) return true;
        int* ranges = nullptr;
        int n = 0;
        p.pango_layout_line_get_x_ranges(line, s, e, &ranges, &n);
        // One piece per run: pieces that touch become one.
        std::vector<std::pair<int, int>> pieces;
        for (int i = 0; i < n; i++) pieces.emplace_back(std::min(ranges[2 * i], ranges[2 * i + 1]),
                                                         std::max(ranges[2 * i], ranges[2 * i + 1]));
        p.g_free(ranges);
        std::sort(pieces.begin(), pieces.end());
        for (size_t i = 0; i < pieces.size(); i++) {
            if (i > 0 && pieces[i].first <= pieces[i - 1].second + 1 && !out.empty()) {
                double right = std::max(out.back().x + out.back().width, pixels(pieces[i].second) + dx_);
                out.back().width = right - out.back().x;
                pieces[i].second = std::max(pieces[i].second, pieces[i - 1].second);
                continue;
            }
            out.push_back({pixels(pieces[i].first) + dx_, r.y + dy_, pixels(pieces[i].second - pieces[i].first), r.height});
        }
        return true;
    });
    return out;
}

void TextLayout::draw(void* cairo, double x, double y, uint32_t argb) {
    refresh();
    // The canvas that hands over its context has loaded the 2D library's table.
    const detail::Cairo& c = detail::cairo();
    auto* cr = static_cast<cairo_t*>(cairo);
    c.save(cr);
    detail::set_rgba(cr, argb);
    // Pango fills an underline or a strike-through line as a path of its own: a path the canvas keeps
    // (a box just filled) would be filled with it, in the text's colour.
    c.new_path(cr);
    c.move_to(cr, x + dx_, y + dy_);
    pango().pango_cairo_show_layout(cr, as_layout(layout_));
    c.restore(cr);
}

}  // namespace zol::graphics
