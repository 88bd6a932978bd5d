// The console's line input until the terminal layer is built: `ask` prints its question and reads one line
// from standard input, none at the end of input. The library's scripts bind it by name (console/input.zol).
#include "console/ask.h"

#include <string>

#include "interpreter/routines.h"
#include "platform/platform.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/string.h"
#include "runtime/output.h"
#include "runtime/stack.h"

namespace zol {

namespace {

void ask(const Cell*) {
    output_hooks_fire_print(g_args.base, false);
    std::string line;
    if (!platform::read_stdin_line(&line)) {
        none_set_result();
        return;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    string_make(g_args.base, uint32_t(line.size()));
    string_append_utf8(g_args.base, reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

}  // namespace

void console_input_init() { routine_register("ask", ask); }

}  // namespace zol
