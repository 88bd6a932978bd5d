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
    X(pango_font_family_is_monospace) X(pango_font_description_copy) X(pango_layout_get_line_readonly) X(pango_cairo_show_layout_line)     \
    X(pango_layout_iter_get_baseline) X(pango_layout_get_log_attrs_readonly) X(pango_layout_iter_next_cluster)  \
    X(pango_layout_iter_get_cluster_extents) X(pango_layout_iter_get_index)

struct Pango {
    ZOL_LIBRARY_TABLE_BY_SYMBOL(ZOL_PANGO_ENTRIES)
    // Pango 1.44 on hyphenates words it breaks; before it, it has no such attribute and inserts none (null).
    decltype(&::pango_attr_insert_hyphens_new) pango_attr_insert_hyphens_new = nullptr;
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
        platform::SharedLibrary library("libpangocairo-1.0.so.0");
        Pango k = platform::library_table<Pango>(library);
        if (!k.loaded) return k;
        k.pango_attr_insert_hyphens_new = reinterpret_cast<decltype(k.pango_attr_insert_hyphens_new)>(
            library.entry("pango_attr_insert_hyphens_new"));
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
    double natural = -1;  // the natural line height, measured once the first time it is asked for
    // How far below a line's top each printable ASCII character's ink reaches, measured as natural is.
    std::vector<float> ascii_ink;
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
    g_fonts[size_t(id)] = FontRecord{describe(within), within, height, -1, {}};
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
uint64_t g_bytes_handed = 0;
uint32_t g_largest_handed = 0;

// Pango layouts a text keeps at once: blocks far from the last questions are laid out again when asked.
constexpr size_t LAYOUTS_LIVE = 256;
// A wrapped paragraph longer than this is laid out in pieces.
constexpr uint32_t PIECE_BYTES = 1024;
// Short paragraphs share a block up to this length.
constexpr uint32_t GROUP_BYTES = 256;

// Whether a code point may turn a paragraph's direction: right-to-left scripts and the bidirectional
// controls. Pango aligns such a paragraph by its direction against the widest line of the whole layout,
// and picks the direction from the paragraph's start: a text holding one is laid out whole.
bool turns_direction(uint32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
           (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF) || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x061C;
}

// The length of the paragraph break at byte i (CR LF, LF, CR or U+2029, as Pango breaks paragraphs), 0 where
// there is none.
uint32_t break_at(const std::string& text, uint32_t i) {
    if (text[i] == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (text[i] == '\n') return 1;
    return text.compare(i, 3, "\xE2\x80\xA9") == 0 ? 3 : 0;
}

// Calls `each` with the first `lines` lines of a layout, their logical rectangles in units and their
// baselines, until it answers false.
template <typename Each>
void each_line(Pango& p, PangoLayout* l, uint32_t lines, Each each) {
    PangoLayoutIter* it = p.pango_layout_get_iter(l);
    for (uint32_t n = 0; n < lines; n++) {
        PangoRectangle logical;
        p.pango_layout_iter_get_line_extents(it, nullptr, &logical);
        if (!each(p.pango_layout_iter_get_line_readonly(it), logical, p.pango_layout_iter_get_baseline(it))) break;
        if (!p.pango_layout_iter_next_line(it)) break;
    }
    p.pango_layout_iter_free(it);
}

TextRect in_pixels(const PangoRectangle& r) { return {pixels(r.x), pixels(r.y), pixels(r.width), pixels(r.height)}; }

// Pango's own offset of a line in an unbounded layout of the given width (get_x_offset's arithmetic).
int32_t aligned_offset(uint32_t flags, int32_t layout_width, int32_t line_width) {
    if (flags & TEXT_RIGHT) return layout_width - line_width;
    if (!(flags & TEXT_CENTER)) return 0;
    int32_t x = (layout_width - line_width) / 2;
    if (((layout_width | line_width) & (PANGO_SCALE - 1)) == 0) x = PANGO_UNITS_ROUND(x);
    return x;
}

}  // namespace

uint64_t TextLayout::made() { return g_layouts_made; }
uint64_t TextLayout::handed() { return g_bytes_handed; }
uint32_t TextLayout::largest_handed() { return g_largest_handed; }
void TextLayout::reset_largest_handed() { g_largest_handed = 0; }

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
    bool ascii = true, turns = false;
    for (uint32_t i = 0; i < t->text_.size(); i++) {
        auto c = static_cast<unsigned char>(t->text_[i]);
        if (c >= 0x80) ascii = false;
        if ((c & 0xC0) != 0x80) {
            t->bytes_.push_back(i);
            if (c >= 0xD6 && !turns) turns = turns_direction(decode_at(t->text_, i));
        }
    }
    t->length_ = uint32_t(t->bytes_.size());
    t->bytes_.push_back(uint32_t(t->text_.size()));
    if (ascii) t->bytes_.clear();
    t->box_width_ = box_width;
    t->box_height_ = box_height;
    t->flags_ = format.flags;
    t->whole_ = format.whole || turns;
    t->font_ = p.pango_font_description_copy(format_description(format.font));
    t->tab_ = format.tab;
    if (format.spacing > 0) {
        // Uniform spacing keeps the natural baseline: the extra leading goes between lines, and below the last.
        t->spacing_ = std::max(format.spacing, natural_height(format));
        t->extra_ = t->spacing_ - natural_height(format);
    }
    // A font that is underlined or struck through is so wherever its text is laid out (a description of
    // Pango's has no such style: it is the layout's).
    if (const FontSpec* spec = fonts::spec(format.font)) t->decorate(spec->underline, spec->strike);
    return t;
}

TextLayout::~TextLayout() {
    reset_blocks();
    if (font_) pango().pango_font_description_free(static_cast<PangoFontDescription*>(font_));
}

// (a font's is asked for at every paint that skips text outside its part: it is kept with the record, or for
// the default font, since a layout of its own costs what the skip saves)
double TextLayout::natural_height(const TextFormat& format) {
    Pango& p = pango();
    if (!p.loaded) return 0;
    static double fallback = -1;
    const PangoFontDescription* description = format_description(format.font);
    double* kept = &fallback;
    if (format.font > 0 && size_t(format.font) < g_fonts.size() && g_fonts[size_t(format.font)].description)
        kept = &g_fonts[size_t(format.font)].natural;
    if (*kept >= 0) return *kept;
    PangoLayout* l = p.pango_layout_new(p.context);
    p.pango_layout_set_text(l, "I", 1);
    p.pango_layout_set_font_description(l, description);
    PangoRectangle logical;
    p.pango_layout_get_extents(l, nullptr, &logical);
    p.g_object_unref(l);
    return *kept = pixels(logical.height);
}

double TextLayout::ascii_ink_bottom(const TextFormat& format, std::string_view text) {
    Pango& p = pango();
    if (!p.loaded) return 0;
    static std::vector<float> fallback;
    const PangoFontDescription* description = format_description(format.font);
    std::vector<float>* kept = &fallback;
    if (format.font > 0 && size_t(format.font) < g_fonts.size() && g_fonts[size_t(format.font)].description)
        kept = &g_fonts[size_t(format.font)].ascii_ink;
    if (kept->empty()) {
        // Every printable character on one line, each cluster's ink below the line's top taken by the
        // characters it holds: a line of fewer of them, from the same fonts, sits no lower.
        char all[95];
        for (int c = 0; c < 95; c++) all[c] = char(32 + c);
        PangoLayout* l = p.pango_layout_new(p.context);
        p.pango_layout_set_text(l, all, int(sizeof all));
        p.pango_layout_set_font_description(l, description);
        PangoRectangle whole, logical;
        p.pango_layout_get_extents(l, &whole, &logical);
        // (to the whole pixel: a line's baseline stands on one; a character no cluster holds, and any other
        // character, the last entry, takes the lowest)
        float lowest = float(std::max(0.0, std::ceil(pixels(whole.y + whole.height))));
        kept->assign(96, lowest);
        PangoLayoutIter* it = p.pango_layout_get_iter(l);
        int from = -1;
        float bottom = lowest;
        auto take = [&](int to) {
            for (int k = std::max(from, 0); k < std::min(to, 95); k++) (*kept)[size_t(k)] = bottom;
        };
        do {
            PangoRectangle ink;
            p.pango_layout_iter_get_cluster_extents(it, &ink, nullptr);
            int index = p.pango_layout_iter_get_index(it);
            if (from >= 0) take(index);
            from = index;
            bottom = ink.height > 0 ? float(std::max(0.0, std::ceil(pixels(ink.y + ink.height)))) : 0.0f;
        } while (p.pango_layout_iter_next_cluster(it));
        if (from >= 0) take(95);
        p.pango_layout_iter_free(it);
        p.g_object_unref(l);
    }
    float most = 0;
    for (char c : text) most = std::max(most, (*kept)[c >= 32 && c < 127 ? size_t(c - 32) : 95]);
    return most;
}

uint32_t TextLayout::byte_of(uint32_t position) const {
    position = std::min(position, length_);
    return bytes_.empty() ? position : bytes_[position];
}

uint32_t TextLayout::char_of(uint32_t byte) const {
    if (bytes_.empty()) return std::min(byte, length_);
    return uint32_t(std::upper_bound(bytes_.begin(), bytes_.end(), byte) - bytes_.begin()) - 1;
}

// --- blocks

// A Pango layout of the bytes [start, end) with the text's format and the styles that reach them.
void* TextLayout::new_layout(uint32_t start, uint32_t end) {
    Pango& p = pango();
    PangoLayout* l = p.pango_layout_new(p.context);
    p.pango_layout_set_text(l, text_.data() + start, int(end - start));
    g_bytes_handed += end - start;
    g_largest_handed = std::max(g_largest_handed, end - start);
    p.pango_layout_set_font_description(l, static_cast<PangoFontDescription*>(font_));
    p.pango_layout_set_alignment(l, flags_ & TEXT_RIGHT    ? PANGO_ALIGN_RIGHT
                                    : flags_ & TEXT_CENTER ? PANGO_ALIGN_CENTER
                                                           : PANGO_ALIGN_LEFT);
    // Without wrapping the width is unbounded (the box aligns the text below), but for an ellipsis, which
    // needs the width to cut at.
    if (box_width_ > 0 && (flags_ & (TEXT_WRAP | TEXT_ELLIPSIS))) {
        p.pango_layout_set_width(l, units(box_width_ + 0.5));
        if (flags_ & TEXT_WRAP) {
            p.pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
        } else {
            p.pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
        }
    }
    if (tab_ > 0) {
        // One stop: Pango repeats its interval.
        PangoTabArray* tabs = p.pango_tab_array_new(1, false);
        p.pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, units(tab_));
        p.pango_layout_set_tabs(l, tabs);
        p.pango_tab_array_free(tabs);
    }
    if (extra_ > 0) p.pango_layout_set_spacing(l, units(extra_));
    PangoAttrList* list = nullptr;
    if (box_width_ > 0 && (flags_ & TEXT_WRAP) && p.pango_attr_insert_hyphens_new) {
        // A word broken at a line's end is broken as it is: no hyphen shows that the text does not hold.
        list = p.pango_attr_list_new();
        p.pango_attr_list_insert(list, p.pango_attr_insert_hyphens_new(false));
    }
    if (!styles_.empty()) {
        // A style reaches a block that shares a byte with it; an empty block (an empty paragraph) takes the
        // styles that cover its place, as its line's height comes from the font there.
        if (!list) list = p.pango_attr_list_new();
        uint32_t reach = std::max(end, start + 1);
        for (const Style& s : styles_) {
            if (s.start >= reach || s.end <= start) continue;
            PangoAttribute* a[2] = {nullptr, nullptr};
            uint32_t value = s.value;
            switch (s.style) {
            case TextStyle::color:
                a[0] = p.pango_attr_foreground_new(uint16_t((value >> 16 & 0xFF) * 257),
                                                   uint16_t((value >> 8 & 0xFF) * 257), uint16_t((value & 0xFF) * 257));
                a[1] = p.pango_attr_foreground_alpha_new(uint16_t((value >> 24) * 257));
                break;
            case TextStyle::weight: a[0] = p.pango_attr_weight_new(PangoWeight(value)); break;
            case TextStyle::italic: a[0] = p.pango_attr_style_new(PANGO_STYLE_ITALIC); break;
            case TextStyle::underline: a[0] = p.pango_attr_underline_new(PANGO_UNDERLINE_SINGLE); break;
            case TextStyle::strike: a[0] = p.pango_attr_strikethrough_new(true); break;
            case TextStyle::family: a[0] = p.pango_attr_family_new(s.family.c_str()); break;
            case TextStyle::size:
                a[0] = p.pango_attr_size_new_absolute(int(font_pixels_within_range(value / SCALE) * SCALE));
                break;
            }
            for (PangoAttribute* attr : a) {
                if (!attr) continue;
                attr->start_index = std::max(s.start, start) - start;
                attr->end_index = std::min(s.end, reach) - start;
                p.pango_attr_list_insert(list, attr);
            }
        }
    }
    if (list) {
        p.pango_layout_set_attributes(l, list);
        p.pango_attr_list_unref(list);
    }
    return l;
}

// The Pango layout of a block, made again if it was dropped; the oldest is dropped past the limit.
void* TextLayout::layout_of(size_t block) {
    Block& b = blocks_[block];
    if (b.layout) return b.layout;
    if (live_.size() >= LAYOUTS_LIVE) {
        Block& old = blocks_[live_.front()];
        pango().g_object_unref(old.layout);
        old.layout = nullptr;
        live_.erase(live_.begin());
    }
    b.layout = new_layout(b.start, b.laid_end);
    live_.push_back(block);
    return b.layout;
}

// A block's size from the lines it shows (all but a piece's last two), each line's width without its
// trailing blanks.
void TextLayout::measure(Block& b) {
    Pango& p = pango();
    auto* l = as_layout(b.layout);
    b.height = b.width = 0;
    b.trimmed = 0;
    each_line(p, l, b.lines, [&](PangoLayoutLine* line, const PangoRectangle& logical, int) {
        TextRect r = in_pixels(logical);
        b.height = logical.y + logical.height;
        b.width = std::max(b.width, logical.width);
        double blanks = 0;
        for (uint32_t end = char_of(b.start + uint32_t(line->start_index + line->length)),
                      first = char_of(b.start + uint32_t(line->start_index));
             end > first && is_blank(decode_at(text_, byte_of(end - 1))); end--) {
            PangoRectangle c;
            p.pango_layout_index_to_pos(l, int(byte_of(end - 1) - b.start), &c);
            blanks += pixels(std::abs(c.width));
        }
        b.trimmed = std::max(b.trimmed, r.width - blanks);
        return true;
    });
}

// Lays out the next block: short paragraphs together, the rest of the paragraph under way, or of a long
// wrapped one the lines a piece of it gives but its last two (which the piece's end may have changed).
void TextLayout::add_block() {
    Pango& p = pango();
    uint32_t size = uint32_t(text_.size());
    bool grouped = false;
    if (!in_paragraph_) {
        uint32_t e = cursor_, brk = 0;
        if (whole_) {
            e = size;
        } else {
            while (e < size && !(brk = break_at(text_, e))) e++;
            // Short paragraphs share a block, as a Pango layout costs much for its first line: but not
            // where Pango aligns each line against the widest of its layout.
            bool across = !(flags_ & (TEXT_WRAP | TEXT_ELLIPSIS)) && (flags_ & (TEXT_CENTER | TEXT_RIGHT));
            while (!across && brk && e - cursor_ <= GROUP_BYTES) {
                uint32_t from = e + brk, to = from, next_brk = 0;
                while (to < size && to - cursor_ <= GROUP_BYTES && !(next_brk = break_at(text_, to))) to++;
                if (to - cursor_ > GROUP_BYTES) break;
                e = to;
                brk = next_brk;
                grouped = true;
            }
        }
        paragraph_end_ = e;
        paragraph_next_ = e + brk;
        in_paragraph_ = true;
    }
    Block b;
    b.start = cursor_;
    b.end = b.laid_end = paragraph_end_;
    b.next = paragraph_next_;
    bool pieces = !whole_ && !grouped && (flags_ & TEXT_WRAP) && box_width_ > 0;
    for (uint32_t want = chunk_; pieces && paragraph_end_ - b.start > std::max(want, PIECE_BYTES); want *= 2) {
        uint32_t cut = b.start + want;
        while (cut > b.start && (static_cast<unsigned char>(text_[cut]) & 0xC0) == 0x80) cut--;
        auto* probe = static_cast<PangoLayout*>(new_layout(b.start, cut));
        int lines = p.pango_layout_get_line_count(probe);
        if (lines < 4) {
            p.g_object_unref(probe);
            continue;
        }
        // The piece keeps the layout, whose lines but the last two end as the paragraph's do.
        uint32_t kept = uint32_t(p.pango_layout_get_line_readonly(probe, lines - 2)->start_index);
        b.layout = probe;
        b.lines = uint32_t(lines - 2);
        b.end = b.next = b.start + kept;
        b.laid_end = cut;
        b.paragraph_end = false;
        // The next piece is tried with about five lines: Pango lays out the rest of a piece again for each
        // line it breaks, and the last two are dropped.
        chunk_ = std::max<uint32_t>(64, kept / b.lines * 5);
        break;
    }
    if (!b.layout) {
        b.layout = new_layout(b.start, b.end);
        b.lines = uint32_t(p.pango_layout_get_line_count(as_layout(b.layout)));
    }
    if (!blocks_.empty()) {
        const Block& last = blocks_.back();
        b.top = last.top + last.height + units(extra_);
    }
    measure(b);
    if (live_.size() >= LAYOUTS_LIVE) {
        Block& old = blocks_[live_.front()];
        p.g_object_unref(old.layout);
        old.layout = nullptr;
        live_.erase(live_.begin());
    }
    blocks_.push_back(b);
    live_.push_back(blocks_.size() - 1);
    cursor_ = b.next;
    if (b.paragraph_end) {
        in_paragraph_ = false;
        if (b.next == b.end) complete_ = true;
    }
}

void TextLayout::reset_blocks() {
    for (Block& b : blocks_)
        if (b.layout) pango().g_object_unref(b.layout);
    blocks_.clear();
    live_.clear();
    cursor_ = 0;
    in_paragraph_ = complete_ = false;
    laid_out_ = false;
}

void TextLayout::lay_out_all() {
    while (!complete_) add_block();
}

void TextLayout::lay_out_to_byte(uint32_t byte) {
    while (!complete_ && (blocks_.empty() || byte >= blocks_.back().next)) add_block();
}

void TextLayout::lay_out_to_y(double y) {
    int32_t to = units(y - dy_);
    while (!complete_ && (blocks_.empty() || blocks_.back().top + blocks_.back().height <= to)) add_block();
}

// The block holding a byte: the last that starts at or before it (a paragraph's break belongs to its
// paragraph's last block).
size_t TextLayout::block_of_byte(uint32_t byte) {
    lay_out_to_byte(byte);
    auto at = std::upper_bound(blocks_.begin(), blocks_.end(), byte, [](uint32_t b, const Block& k) { return b < k.start; });
    return at == blocks_.begin() ? 0 : size_t(at - blocks_.begin()) - 1;
}

// The block whose lines a point's height falls to: the gap between two blocks is shared at its middle, as
// Pango shares the spacing between lines.
size_t TextLayout::block_of_y(double y) {
    lay_out_to_y(y);
    int32_t at = units(y - dy_), gap = units(extra_);
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), at, [&](int32_t v, const Block& k) {
        return v < k.top + k.height + (gap - gap / 2);
    });
    return std::min(size_t(it - blocks_.begin()), blocks_.size() - 1);
}

int32_t TextLayout::local_index(size_t block, uint32_t byte) const {
    const Block& b = blocks_[block];
    return int32_t(std::clamp(byte, b.start, b.end) - b.start);
}

double TextLayout::block_x(size_t block) const { return pixels(blocks_[block].shift) + dx_; }
double TextLayout::block_y(size_t block) const { return pixels(blocks_[block].top) + dy_; }

// The offset of the text in its box: vertical alignment always, horizontal alignment of unbounded text.
// Either needs every block; so does unbounded centred or right-aligned text, whose lines Pango aligns
// against the widest.
void TextLayout::refresh() {
    if (laid_out_) return;
    laid_out_ = true;
    bool bounded = flags_ & (TEXT_WRAP | TEXT_ELLIPSIS);
    bool across = !bounded && (flags_ & (TEXT_CENTER | TEXT_RIGHT));
    bool middle = box_height_ > 0 && (flags_ & (TEXT_MIDDLE | TEXT_BOTTOM));
    dx_ = dy_ = 0;
    if (!across && !middle) {
        if (blocks_.empty()) add_block();
        laid_out_ = true;
        return;
    }
    lay_out_all();
    laid_out_ = true;
    int32_t widest = 0, left = 0;
    for (const Block& b : blocks_) widest = std::max(widest, b.width);
    if (across) {
        for (Block& b : blocks_) {
            b.shift = aligned_offset(flags_, widest, b.width);
            left = std::min(left, b.shift);
        }
    }
    const Block& last = blocks_.back();
    double height = pixels(last.top + last.height) + extra_;
    dy_ = middle ? (box_height_ - height) * (flags_ & TEXT_BOTTOM ? 1.0 : 0.5) : 0;
    dx_ = box_width_ > 0 && across ? (box_width_ - pixels(widest)) * (flags_ & TEXT_RIGHT ? 1.0 : 0.5) - pixels(left) : 0;
}

void TextLayout::style(TextStyle style, uint32_t start, uint32_t length, uint32_t value, std::string_view family) {
    start = std::min(start, length_);
    length = std::min(length, length_ - start);
    if (length == 0) return;
    styles_.push_back(Style{style, byte_of(start), byte_of(start + length), value, std::string(family)});
    // The blocks laid out so far knew other styles.
    reset_blocks();
}

void TextLayout::decorate(bool underline, bool strike) {
    if (underline) style(TextStyle::underline, 0, length_, 0);
    if (strike) style(TextStyle::strike, 0, length_, 0);
}

TextPoint TextLayout::caret(uint32_t position) {
    refresh();
    uint32_t byte = byte_of(position);
    size_t k = block_of_byte(byte);
    PangoRectangle strong;
    pango().pango_layout_get_cursor_pos(as_layout(layout_of(k)), local_index(k, byte), &strong, nullptr);
    return {pixels(strong.x) + block_x(k), std::max(0.0, pixels(strong.y) + block_y(k))};
}

TextRect TextLayout::char_box(uint32_t position) {
    refresh();
    uint32_t byte = byte_of(position);
    size_t k = block_of_byte(byte);
    PangoRectangle r;
    pango().pango_layout_index_to_pos(as_layout(layout_of(k)), local_index(k, byte), &r);
    // Right-to-left characters come with a negative width.
    return {pixels(std::min(r.x, r.x + r.width)) + block_x(k), std::max(0.0, pixels(r.y) + block_y(k)),
            pixels(std::abs(r.width)), pixels(r.height)};
}

// A point's height in a block, kept off the lines a piece's layout holds past its own.
int32_t TextLayout::local_y(size_t block, double y) const {
    const Block& b = blocks_[block];
    int32_t local = units(y - block_y(block));
    return b.paragraph_end ? local : std::min(local, b.height - 1);
}

uint32_t TextLayout::caret_at(double x, double y) {
    refresh();
    size_t k = block_of_y(y);
    Pango& p = pango();
    PangoLayout* l = as_layout(layout_of(k));
    uint32_t start = blocks_[k].start, laid_end = blocks_[k].laid_end;
    int lx = units(x - block_x(k));
    int index = 0, trailing = 0;
    p.pango_layout_xy_to_index(l, lx, local_y(k, y), &index, &trailing);
    // On a cluster's trailing half Pango gives the cluster's length in characters: the caret goes after it.
    uint32_t at = char_of(start + uint32_t(index));
    uint32_t pango_answer = std::min(length_, at + uint32_t(trailing));
    // Pango shares a cluster's width among its characters, so on "e" + U+0301 it answers "before" up to three
    // quarters of the width. The caret stops only between clusters: it goes after the cluster from its middle.
    // The layout's own characters are counted from the block's first.
    uint32_t base = char_of(start), count = char_of(laid_end) - base;
    int n = 0;
    const PangoLogAttr* attrs = p.pango_layout_get_log_attrs_readonly(l, &n);
    if (!attrs || at >= length_ || at - base >= count || uint32_t(n) <= count) return pango_answer;
    uint32_t first = at - base, end = first + 1;
    while (first > 0 && !attrs[first].is_cursor_position) first--;
    while (end < count && !attrs[end].is_cursor_position) end++;
    if (end - first == 1) return pango_answer;  // Pango's own answer is right
    PangoRectangle a, b;
    p.pango_layout_index_to_pos(l, int(byte_of(base + first) - start), &a);
    p.pango_layout_index_to_pos(l, int(byte_of(base + end - 1) - start), &b);
    int lo = std::min({a.x, a.x + a.width, b.x, b.x + b.width});
    int hi = std::max({a.x, a.x + a.width, b.x, b.x + b.width});
    bool right_half = 2 * lx >= lo + hi;
    bool rtl = a.width < 0;  // a right-to-left character's leading edge is its right one
    return right_half != rtl ? base + end : base + first;
}

bool TextLayout::cursor_stop(uint32_t position) {
    if (position == 0 || position >= length_) return true;
    refresh();
    uint32_t byte = byte_of(position);
    size_t k = block_of_byte(byte);
    int n = 0;
    const PangoLogAttr* attrs = pango().pango_layout_get_log_attrs_readonly(as_layout(layout_of(k)), &n);
    uint32_t local = position - char_of(blocks_[k].start);
    return !attrs || local >= uint32_t(n) || attrs[local].is_cursor_position;
}

uint32_t TextLayout::char_at(double x, double y) {
    refresh();
    size_t k = block_of_y(y);
    int index = 0, trailing = 0;
    pango().pango_layout_xy_to_index(as_layout(layout_of(k)), units(x - block_x(k)), local_y(k, y), &index, &trailing);
    return char_of(blocks_[k].start + uint32_t(index));
}

double TextLayout::line_height(uint32_t position) {
    refresh();
    if (spacing_ > 0) return spacing_;
    uint32_t byte = byte_of(position);
    size_t k = block_of_byte(byte);
    auto local = uint32_t(local_index(k, byte));
    if (byte > blocks_[k].end) local++;  // in the paragraph's break: past its last line's characters
    double height = 0;
    each_line(pango(), as_layout(layout_of(k)), blocks_[k].lines, [&](PangoLayoutLine* line, const PangoRectangle& r, int) {
        height = pixels(r.height);
        // A line holds its own characters and the line break that ends it.
        return uint32_t(line->start_index + line->length) < local;
    });
    return height;
}

TextPoint TextLayout::size() {
    refresh();
    lay_out_all();
    double width = 0;
    for (const Block& b : blocks_) width = std::max(width, b.trimmed);
    const Block& last = blocks_.back();
    return {width, pixels(last.top + last.height) + extra_};
}

uint32_t TextLayout::line_count() {
    refresh();
    lay_out_all();
    uint32_t n = 0;
    for (const Block& b : blocks_) n += b.lines;
    return n;
}

std::vector<TextRect> TextLayout::range_rects(uint32_t start, uint32_t length) {
    refresh();
    Pango& p = pango();
    std::vector<TextRect> out;
    start = std::min(start, length_);
    length = std::min(length, length_ - start);
    if (length == 0) return out;
    uint32_t from = byte_of(start), to = byte_of(start + length);
    lay_out_to_byte(to);
    for (size_t k = block_of_byte(from); k < blocks_.size() && blocks_[k].start < to; k++) {
        const Block& b = blocks_[k];
        int s0 = int(std::max(from, b.start) - b.start), e0 = int(std::min(to, b.end) - b.start);
        double bx = block_x(k), by = block_y(k);
        each_line(p, as_layout(layout_of(k)), b.lines, [&](PangoLayoutLine* line, const PangoRectangle& logical, int) {
            TextRect r = in_pixels(logical);
            int s = std::max(s0, line->start_index), e = std::min(e0, line->start_index + line->length);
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
                    double right = std::max(out.back().x + out.back().width, pixels(pieces[i].second) + bx);
                    out.back().width = right - out.back().x;
                    pieces[i].second = std::max(pieces[i].second, pieces[i - 1].second);
                    continue;
                }
                out.push_back({pixels(pieces[i].first) + bx, r.y + by, pixels(pieces[i].second - pieces[i].first), r.height});
            }
            return true;
        });
    }
    return out;
}

// Only the blocks near the part of the context that can change are drawn (and laid out): a block's ink may
// reach past its lines by about their height.
void TextLayout::draw(void* cairo, double x, double y, uint32_t argb) {
    refresh();
    // The canvas that hands over its context has loaded the 2D library's table.
    const detail::Cairo& c = detail::cairo();
    auto* cr = static_cast<cairo_t*>(cairo);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    c.clip_extents(cr, &x1, &y1, &x2, &y2);
    c.save(cr);
    detail::set_rgba(cr, argb);
    for (size_t k = block_of_y(y1 - y); k < blocks_.size(); k++) {
        if (!complete_ && k + 1 == blocks_.size()) lay_out_to_y(y2 - y + 1);
        const Block& b = blocks_[k];
        double top = y + block_y(k), height = pixels(b.height);
        if (top - height > y2) break;
        if (top + 2 * height < y1) continue;
        // Pango fills an underline or a strike-through line as a path of its own: a path the canvas keeps
        // (a box just filled) would be filled with it, in the text's colour.
        c.new_path(cr);
        if (b.paragraph_end) {
            c.move_to(cr, x + block_x(k), top);
            pango().pango_cairo_show_layout(cr, as_layout(layout_of(k)));
            continue;
        }
        // A piece's own lines, each at its baseline, as Pango places the lines of a layout.
        each_line(pango(), as_layout(layout_of(k)), b.lines, [&](PangoLayoutLine* line, const PangoRectangle& r, int baseline) {
            c.new_path(cr);
            c.move_to(cr, x + block_x(k) + pixels(r.x), top + pixels(baseline));
            pango().pango_cairo_show_layout_line(cr, line);
            return true;
        });
    }
    c.restore(cr);
}

}  // namespace zol::graphics
