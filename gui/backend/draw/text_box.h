// Text-box layout: the laid-out text of faces (base faces, rich-text faces and Draw's text), their rich-text
// styles and backdrops, and the metric queries of text-box-metrics on which caret and hit tests rest.
#pragma once
#include <cstdint>

#include "gui/backend/faces.h"
#include "platform/graphics/text_layout.h"
#include "runtime/values/routines.h"

namespace zol::gui {

// Start-up: the external-resource type of rich-text layouts.
void text_box_init();
// The routine text-box-metrics (face, argument, metric).
extern const RoutineTable g_text_box_routines;

// The metrics text-box-metrics answers, each with the word that names it in the language, in one list:
// the enum and the routine's table of words are made from it. An index is 1-based, the caret before that
// character.
#define ZOL_TEXT_METRICS(X)                                                                             \
    X(caret_point, "caret-point") /* an index: the caret's point */                                    \
    X(caret_index, "caret-index") /* a point: the index of the caret nearest it */                     \
    X(line_height, "line-height") /* an index: the height of its line */                               \
    X(size, "size")               /* the size of the whole text */                                     \
    X(line_count, "line-count")   /* the number of lines */                                            \
    X(char_index, "char-index")   /* a point: the index of the character under it */                  \
    X(char_corner, "char-corner") /* an index: the lower-right corner of the character's box */

enum class TextMetric : uint8_t {
#define ZOL_TEXT_METRIC(id, word) id,
    ZOL_TEXT_METRICS(ZOL_TEXT_METRIC)
#undef ZOL_TEXT_METRIC
};

// The text format of a font (cached in a font object, which owns it) or of the default font (the caller
// releases it with graphics::fonts::release when *owned).
int32_t text_format_make(const Cell* font, bool* owned);
// A face's layout flags: from its para for its type, else the given defaults.
uint32_t text_format_align(const Cell* face, uint32_t default_flags);

// A face's text laid out at its size with its para, font and rich-text styles; the style block's backdrops
// are queued. A rich-text face with a handles field keeps the layout there (*owned false); otherwise the
// caller deletes it. Null when the text cannot be laid out. A style error is raised, or with raise_errors
// false printed, the styles after it left out. Allocates.
graphics::TextLayout* text_box_layout(const Cell* face, bool raise_errors, bool* owned);
// A metric of a layout with its argument, into out (none for an argument the metric does not take).
void text_box_measure(graphics::TextLayout* layout, const Cell* argument, TextMetric metric, Cell* out);

}  // namespace zol::gui
