// The window layer's look, in one table: every colour, border, radius and spacing a window's own scroll
// bars, its menu bar, menus and every control paint with, a light and a dark palette, and the sizes scaled
// by the DPI factor in one place (metrics). What paints asks for the palette and metrics of its own window,
// never for a literal: the palette follows the dark flag of the window's top-level window (set_dark_theme),
// the metrics the DPI of its monitor. get_sys_color answers from the light palette.
//
// What the controls use: palette(hwnd) and metrics(hwnd) for colours and pixel sizes, font_of(hwnd, font)
// for the font a control draws with (its WM_SETFONT record, else the theme's default at its DPI), drawing.h
// beside this file for painting and controls/behaviour.h for input.
#pragma once
#include <cstdint>

#include "platform/window/window.h"

namespace zol::window {

// Colours as 0xAARRGGBB, opaque.
struct Palette {
    // The system colours: the window (a field's or list's background) and its text, and the panel.
    uint32_t window, window_text, face;
    // Buttons (and every raised control): fill, border and text, as the pointer hovers and presses.
    uint32_t control, control_hover, control_pressed, border, border_hover, text;
    // The accent: a checked box, a radio's dot, the focus ring, a focused field's border, a default button.
    uint32_t accent, accent_hover, accent_pressed, on_accent, focus_ring;
    // Selected text and items, with and without the focus.
    uint32_t selection, selection_text, selection_inactive, selection_inactive_text;
    // Disabled controls are greyed: their fill, border and text.
    uint32_t disabled_face, disabled_border, disabled_text;
    // A field's hint while it is empty (its cue banner).
    uint32_t hint_text;
    // Scroll bars, and the track of sliders and progress bars.
    uint32_t scroll_track, scroll_thumb, scroll_thumb_hover, scroll_thumb_pressed, scroll_arrow, scroll_button_hover,
        track;
    // A group box's frame and other quiet separators.
    uint32_t separator;
    // Menus: the menu's background, its text, the highlighted item and its text.
    uint32_t menu, menu_text, menu_highlight, menu_highlight_text;
    // A field's border under the pointer (a button's takes the accent; a field's would read as focused).
    uint32_t field_border_hover;
};

// Sizes in pixels at one DPI: each a logical size (1/96 inch) times the DPI factor, rounded, and at least 1
// where a size of 0 would hide something.
struct Metrics {
    uint32_t dpi;
    int32_t border;          // the 1-px border of buttons, fields and boxes
    int32_t radius;          // the rounded corners of buttons and fields
    int32_t focus_width;     // the focus ring's line
    int32_t padding_x, padding_y;              // text inside a button
    int32_t field_padding_x, field_padding_y;  // text inside a field, from its border
    int32_t check_size;      // a check box's and a radio's square
    int32_t check_radius;    // a check box's corners
    int32_t check_gap;       // between the box and the text
    int32_t radio_dot;       // the dot of a checked radio
    int32_t mark_width;      // the stroke of a check mark
    int32_t scroll_size;     // a scroll bar's breadth
    int32_t scroll_min_thumb;
    int32_t arrow;           // half the width of an arrow glyph
    int32_t group_indent;    // a group box's title from its left edge
    int32_t caret_width;
    int32_t underline;       // the accelerator's underline
    int32_t slider_thumb;    // a slider's round thumb
    int32_t slider_track;    // the breadth of a slider's track and of a progress bar's
    // A tab control's page area inside its frame (left, top, right, bottom): a page placed as the GUI places
    // it at 100 %, three pixels left of that area and one above, four wider and three taller, then covers
    // the frame's inside exactly.
    int32_t tab_page_left, tab_page_top, tab_page_right, tab_page_bottom;
    // Menus: the bar's strip and the room around each of its items' labels; a popup's items, separators and
    // the room above and below them inside its border; the columns of check marks and of submenus' arrows,
    // and the gap before an item's accelerator.
    int32_t menu_bar_height, menu_bar_padding;
    int32_t menu_item_height, menu_separator, menu_padding;
    int32_t menu_check_column, menu_arrow_column, menu_accelerator_gap;
    // A logical size in pixels at this DPI.
    int32_t scale(double logical) const;
};

// The light and the dark palette.
const Palette& light_palette() noexcept;
const Palette& dark_palette() noexcept;
// The palette of a window: dark when its top-level window (or, without a choice of its own, every window)
// was set dark.
const Palette& palette(Hwnd hwnd) noexcept;
// The sizes at a DPI, and at the DPI of a window's monitor.
const Metrics& metrics(uint32_t dpi) noexcept;
const Metrics& metrics_of(Hwnd hwnd) noexcept;

// The theme's font: DejaVu Sans, 9 points, at a DPI (a font record of the graphics floor, made once per DPI).
int32_t default_font(uint32_t dpi) noexcept;
// The font a control draws with: the record it was given (WM_SETFONT) when that still exists, else the
// default at its DPI.
int32_t font_of(Hwnd hwnd, int32_t given) noexcept;

// A colour halfway (or by `amount`, 0 to 1) from one to another, for shades between the table's.
uint32_t mix(uint32_t from, uint32_t to, double amount) noexcept;

}  // namespace zol::window
