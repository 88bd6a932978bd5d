// The console's terminal front end: the console shown on the terminal the program was started from.
#pragma once

#include "console/engine.h"

namespace zol {

extern const ConsoleFrontEnd g_terminal_front_end;

}  // namespace zol
