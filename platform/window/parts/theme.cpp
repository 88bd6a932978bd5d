// The theme table: a quiet flat look, light and dark, and its sizes at every DPI.
#include "platform/window/parts/theme.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/graphics/text_layout.h"

namespace zol::window {

namespace {

// Sets the top byte to 0xFF over a 0xRRGGBB value, giving the opaque 0xAARRGGBB form that Palette
// holds.
constexpr uint32_t opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

// Positional aggregate initialisation: the values follow Palette's field order exactly, so a field
// added to or moved in Palette must be added or moved at the same spot here and in kDark.
const Palette kLight = {
    // window, window_text, face
    opaque(0xFFFFFF), opaque(0x000000), opaque(0xF0F0F0),
    // control, control_hover, control_pressed, border, border_hover, text
    opaque(0xFDFDFD), opaque(0xE5F1FB), opaque(0xCCE4F7), opaque(0xADADAD), opaque(0x0078D4), opaque(0x000000),
    // accent, accent_hover, accent_pressed, on_accent, focus_ring
    opaque(0x0078D4), opaque(0x1A86D9), opaque(0x005A9E), opaque(0xFFFFFF), opaque(0x0078D4),
    // selection, selection_text, selection_inactive, selection_inactive_text
    opaque(0x0078D4), opaque(0xFFFFFF), opaque(0xCCE4F7), opaque(0x000000),
    // disabled_face, disabled_border, disabled_text
    opaque(0xF4F4F4), opaque(0xCCCCCC), opaque(0x838383),
    // hint_text
    opaque(0x8C8C8C),
    // scroll_track, scroll_thumb, scroll_thumb_hover, scroll_thumb_pressed, scroll_arrow, scroll_button_hover,
    // track
    opaque(0xE9E9E9), opaque(0xC2C2C2), opaque(0xA8A8A8), opaque(0x787878), opaque(0x606060), opaque(0xD6D6D6),
    opaque(0xE1E1E1),
    // separator
    opaque(0xDCDCDC),
    // menu, menu_text, menu_highlight, menu_highlight_text
    opaque(0xF9F9F9), opaque(0x000000), opaque(0x0078D4), opaque(0xFFFFFF),
    // field_border_hover
    opaque(0x6E6E6E),
};

// Same field order as kLight, one row per group of the light table's comments.
const Palette kDark = {
    opaque(0x1E1E1E), opaque(0xF0F0F0), opaque(0x202020),
    opaque(0x2D2D2D), opaque(0x383838), opaque(0x262626), opaque(0x5A5A5A), opaque(0x4CC2FF), opaque(0xF0F0F0),
    opaque(0x4CC2FF), opaque(0x48B2E9), opaque(0x42A1D2), opaque(0x000000), opaque(0x4CC2FF),
    opaque(0x264F78), opaque(0xFFFFFF), opaque(0x3A3D41), opaque(0xF0F0F0),
    opaque(0x262626), opaque(0x3F3F3F), opaque(0x7A7A7A),
    opaque(0x8A8A8A),
    opaque(0x2B2B2B), opaque(0x5C5C5C), opaque(0x7A7A7A), opaque(0x9E9E9E), opaque(0xC8C8C8), opaque(0x3C3C3C),
    opaque(0x454545),
    opaque(0x3F3F3F),
    opaque(0x2B2B2B), opaque(0xF0F0F0), opaque(0x264F78), opaque(0xFFFFFF),
    opaque(0x8A8A8A),
};

// The logical sizes (at 96 DPI) that metrics() scales.
constexpr double BORDER = 1, RADIUS = 3, FOCUS_WIDTH = 2, PADDING_X = 6, PADDING_Y = 3, FIELD_PADDING_X = 3,
                 FIELD_PADDING_Y = 2, CHECK_SIZE = 13, CHECK_RADIUS = 2, CHECK_GAP = 5, RADIO_DOT = 5, MARK_WIDTH = 1.6,
                 SCROLL_SIZE = 17, SCROLL_MIN_THUMB = 10, ARROW = 4, GROUP_INDENT = 8, CARET_WIDTH = 1, UNDERLINE = 1,
                 SLIDER_THUMB = 16, SLIDER_TRACK = 4, TAB_PAGE_LEFT = 3, TAB_PAGE_TOP = 1, TAB_PAGE_RIGHT = 1,
                 TAB_PAGE_BOTTOM = 2;
constexpr double MENU_BAR_HEIGHT = 20, MENU_BAR_PADDING = 7, MENU_ITEM_HEIGHT = 22, MENU_SEPARATOR = 9, MENU_PADDING = 3,
                 MENU_CHECK_COLUMN = 26, MENU_ARROW_COLUMN = 20, MENU_ACCELERATOR_GAP = 24;
// Points are turned into pixels in default_font by dpi/72, so at 96 DPI this is 9 * 96 / 72 = 12
// pixels.
constexpr double FONT_POINTS = 9;
constexpr const char* FONT_FAMILY = "DejaVu Sans";

// Rounds logical * dpi / 96 to the nearest whole pixel (halves away from zero), then raises it to
// `least`. For example, SCROLL_SIZE 17 at 144 DPI gives 25.5, which rounds to 26; at 48 DPI it
// gives 8.5, which rounds to 9.
int32_t scaled(double logical, uint32_t dpi, int32_t least) {
    return std::max(least, int32_t(std::lround(logical * dpi / 96.0)));
}

}  // namespace

// Uses a floor of 0, unlike most of metrics(), so a small logical size at a low DPI can come out
// as 0 pixels.
int32_t Metrics::scale(double logical) const { return scaled(logical, dpi, 0); }

const Palette& light_palette() noexcept { return kLight; }
const Palette& dark_palette() noexcept { return kDark; }

// Picks between only the two fixed tables, so the returned reference stays valid for the whole
// run.
const Palette& palette(Hwnd hwnd) noexcept { return dark_theme(hwnd) ? kDark : kLight; }

// Entries are never erased, and std::map does not move its nodes on insertion, so a reference
// handed out earlier stays valid after later DPIs are added.
const Metrics& metrics(uint32_t dpi) noexcept {
    // One table per DPI met, kept for good: a program meets a few.
    static std::map<uint32_t, Metrics> made;
    // A DPI of 0 is treated as 96, so it shares the 96 DPI table instead of producing all-zero or
    // floor-only sizes.
    if (dpi == 0) dpi = 96;
    auto at = made.find(dpi);
    if (at != made.end()) return at->second;
    Metrics m{};
    m.dpi = dpi;
    // Each size has its own floor: 1 where a zero would hide a line, 0 where a gap may vanish, and
    // larger floors (such as 5 for check_size and scroll_size) keep shapes drawable.
    m.border = scaled(BORDER, dpi, 1);
    m.radius = scaled(RADIUS, dpi, 0);
    m.focus_width = scaled(FOCUS_WIDTH, dpi, 1);
    m.padding_x = scaled(PADDING_X, dpi, 1);
    m.padding_y = scaled(PADDING_Y, dpi, 0);
    m.field_padding_x = scaled(FIELD_PADDING_X, dpi, 1);
    m.field_padding_y = scaled(FIELD_PADDING_Y, dpi, 0);
    m.check_size = scaled(CHECK_SIZE, dpi, 5);
    m.check_radius = scaled(CHECK_RADIUS, dpi, 0);
    m.check_gap = scaled(CHECK_GAP, dpi, 1);
    m.radio_dot = scaled(RADIO_DOT, dpi, 2);
    // Rounds by adding 0.5 and truncating rather than with scaled(). At 144 DPI, 1.6 * 1.5 = 2.4,
    // and 2.4 + 0.5 truncates to 2.
    m.mark_width = std::max(1, int32_t(MARK_WIDTH * dpi / 96.0 + 0.5));
    m.scroll_size = scaled(SCROLL_SIZE, dpi, 5);
    m.scroll_min_thumb = scaled(SCROLL_MIN_THUMB, dpi, 4);
    m.arrow = scaled(ARROW, dpi, 2);
    m.group_indent = scaled(GROUP_INDENT, dpi, 1);
    m.caret_width = scaled(CARET_WIDTH, dpi, 1);
    m.underline = scaled(UNDERLINE, dpi, 1);
    m.slider_thumb = scaled(SLIDER_THUMB, dpi, 6);
    m.slider_track = scaled(SLIDER_TRACK, dpi, 2);
    m.tab_page_left = scaled(TAB_PAGE_LEFT, dpi, 0);
    m.tab_page_top = scaled(TAB_PAGE_TOP, dpi, 0);
    m.tab_page_right = scaled(TAB_PAGE_RIGHT, dpi, 0);
    m.tab_page_bottom = scaled(TAB_PAGE_BOTTOM, dpi, 0);
    m.menu_bar_height = scaled(MENU_BAR_HEIGHT, dpi, 1);
    m.menu_bar_padding = scaled(MENU_BAR_PADDING, dpi, 1);
    m.menu_item_height = scaled(MENU_ITEM_HEIGHT, dpi, 1);
    m.menu_separator = scaled(MENU_SEPARATOR, dpi, 3);
    m.menu_padding = scaled(MENU_PADDING, dpi, 0);
    m.menu_check_column = scaled(MENU_CHECK_COLUMN, dpi, 1);
    m.menu_arrow_column = scaled(MENU_ARROW_COLUMN, dpi, 1);
    m.menu_accelerator_gap = scaled(MENU_ACCELERATOR_GAP, dpi, 1);
    // Stores a copy and returns the stored element, not the local m.
    return made.emplace(dpi, m).first->second;
}

const Metrics& metrics_of(Hwnd hwnd) noexcept { return metrics(dpi_for_window(hwnd)); }

int32_t default_font(uint32_t dpi) noexcept {
    static std::map<uint32_t, int32_t> made;
    if (dpi == 0) dpi = 96;
    auto at = made.find(dpi);
    // A cached id is reused only while fonts::spec still finds it. Otherwise the font is made
    // again and the stale entry is overwritten at 202.
    if (at != made.end() && graphics::fonts::spec(at->second)) return at->second;
    graphics::FontSpec spec{FONT_FAMILY};
    spec.pixels = FONT_POINTS * dpi / 72.0;
    // Passes the pixel size rounded and negated; at 96 DPI that is -12.
    int32_t id = graphics::fonts::make(spec, -int32_t(std::lround(spec.pixels)));
    made[dpi] = id;
    return id;
}

int32_t font_of(Hwnd hwnd, int32_t given) noexcept {
    // A handle of 0 or below, or one whose record no longer exists, falls back to the DPI default.
    if (given > 0 && graphics::fonts::spec(given)) return given;
    return default_font(dpi_for_window(hwnd));
}

uint32_t mix(uint32_t from, uint32_t to, double amount) noexcept {
    // An amount outside 0 to 1 is clamped, so the result always lies between the two colours.
    amount = std::clamp(amount, 0.0, 1.0);
    uint32_t out = 0;
    // Blends all four bytes, alpha included, so two opaque colours mix to an opaque one. For
    // example, channels 0x00 and 0xFF at 0.5 give 127.5, which rounds to 128.
    for (int shift = 0; shift < 32; shift += 8) {
        double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        out |= uint32_t(std::lround(a + (b - a) * amount)) << shift;
    }
    return out;
}

}  // namespace zol::window
