// The clipboard as the language sees it: read-clipboard gives a string!, a block of file! or an image!, and
// write-clipboard takes one of them or none. What holds the clipboard lies above this layer (the GUI's
// display); it is reached through the io services' clipboard (MIME-typed bytes), which the GUI's start-up
// fills in. Without it both routines answer false.
#pragma once
#include "runtime/cell.h"
#include "runtime/values/routines.h"
#include "runtime/values/services.h"

namespace zol {

// The routines read-clipboard and write-clipboard (registered with the library's routines).
extern const RoutineTable g_clipboard_routines;

}  // namespace zol
