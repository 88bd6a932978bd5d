// The writer of to-json, a routine of the JSON codec script.
#pragma once

namespace zol {

// Start-up: registers the entry by its name, before the built-in scripts run.
void json_encode_routines_init();

}  // namespace zol
