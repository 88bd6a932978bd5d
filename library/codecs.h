// The routines of the codec scripts: the JSON string escapes and the Zolbin codec's encode* and decode.
#pragma once

namespace zol {

// Start-up: registers the entries by their names, before the built-in scripts run.
void codec_routines_init();

}  // namespace zol
