// The scanning loops of load-json and load-csv as routines (decoders.cpp).
#pragma once

namespace zol {

// Start-up: registers the entries by their names, before the built-in scripts run.
void decoder_routines_init();

}  // namespace zol
