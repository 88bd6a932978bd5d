// The console's routines for the terminal (read-console-line, terminal-size, console-terminal?).
#pragma once

namespace zol {

// Registers the routines; the front end calls it before the console's scripts need them.
void console_routines_init();

}  // namespace zol
