// The clipboard as the language sees it: read-clipboard gives a string!, a block of file! or an image!, and
// write-clipboard takes one of them or none. What holds the clipboard lies above this layer (the GUI's
// display); it is reached through a hook of MIME-typed bytes, which the GUI's start-up fills. Without it
// both routines answer false.
#pragma once
#include <string>
#include <vector>

#include "runtime/cell.h"
#include "runtime/values/routines.h"

namespace zol {

struct MimeBytes {
    std::string type;
    std::string bytes;
};

struct ClipboardHook {
    // Takes the clipboard with these offers (none: empty); false when it cannot.
    bool (*write)(const std::vector<MimeBytes>& offers) = nullptr;
    // The first of the types that the clipboard offers: 1 with it, 0 for none of them, -1 on failure.
    int (*read)(const std::vector<std::string>& types, MimeBytes* out) = nullptr;
};
extern ClipboardHook g_clipboard;

// The routines read-clipboard and write-clipboard (registered with the library's routines).
extern const RoutineTable g_clipboard_routines;

}  // namespace zol
