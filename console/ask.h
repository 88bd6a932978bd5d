// The console's line input: the entry behind `ask`.
#pragma once

namespace zol {

// Registers the entry that console/input.zol binds `ask` to; before the first script line asks.
void console_input_init();

}  // namespace zol
