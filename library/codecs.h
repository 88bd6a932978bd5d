// The routines of the codec scripts: the JSON string escapes and the Zolbin codec's encode* and decode.
#pragma once

#include "runtime/cell.h"

namespace zol {

// Start-up: registers the entries by their names, before the built-in scripts run.
void codec_routines_init();

// The JSON escapes of a string resolved in place, as load-json's unescape resolves them (a \u escape that is
// not four hex digits, or an unpaired surrogate, raises invalid-data).
void json_unescape_string(Cell* str);

}  // namespace zol
