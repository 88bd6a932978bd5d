// Fonts (fonts.cpp): a font object's records in the window layer's font registry, its text format, the
// default font and the font chooser; what widgets and Draw's text boxes share.
#pragma once
#include <cstdint>
#include <string>

#include "gui/backend/faces.h"
#include "platform/graphics/text_layout.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// A font's records are ids of the window layer's font registry (0: none)
// Start-up: the external-resource type "font".
void fonts_init();
// The size (points) and name of the default font: system/view/fonts's, else DejaVu Sans at 9 points.
int32_t default_font_points();
std::string default_font_name();
// A font object's records: made at the screen DPI (and at 96 DPI) into its state block, linking the face.
// A font's family (its name cut to 31 characters, or the default), style words and size in points (its
// size when a positive integer, else the default); the spec's pixels are left for the caller.
graphics::FontSpec font_spec(const Cell* font, double* points);
int32_t make_font_at(const Cell* face, const Cell* font, bool screen_dpi);
int32_t make_font(const Cell* face, const Cell* font);
int32_t get_font_handle(const Cell* face, const Cell* font);
// A slot of the state block when it holds a handle! (else null), and that handle's record id (else 0).
const Cell* font_state_slot(const Cell* font, uint32_t slot);
int32_t font_state_handle(const Cell* font, uint32_t slot);
// The text format of a font object (its slot 1), made on first need; 0 for a value that is no font object.
int32_t font_format(const Cell* font);
// Releases a font's records and makes its state none; whether anything was released.
bool free_font(const Cell* font);
// Sends a widget its face's font (WM_SETFONT with the record's id), or the default GUI font.
void set_widget_font(Hwnd hwnd, const Cell* face);
int32_t default_gui_font();
// The font chooser behind request-font: it gets the initial choice and whether only fixed-pitch fonts may be
// chosen, and answers false for cancel. Without one the routine answers false and the toolkit's own font
// dialog is asked instead.
struct FontChoice {
    std::string name;
    int32_t point_size_tenths = 0;
    int32_t weight = 400;
    bool italic = false;
};
using FontChooser = bool (*)(const FontChoice& initial, bool fixed_pitch, FontChoice* answer);
void set_font_chooser(FontChooser chooser);
// The routines update-font (font, index) and request-font (font, initial, fixed?).
extern const RoutineTable g_font_routines;

}  // namespace zol::gui
