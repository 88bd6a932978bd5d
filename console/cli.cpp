// The command-line front-end.
#include "cli.h"

#include "console/terminal.h"
#include "platform/terminal.h"

#include <cstring>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "library/routines.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory.h"
#include "runtime/values/system_object.h"
#include "platform/platform.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/string.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/values/mold.h"
#include "runtime/output.h"
#include "runtime/values/predefined.h"
#include "runtime/stack.h"

namespace zol {

namespace {

void print_to_stdout(const Cell* text, bool newline) {
    Series* s = cell_series(text);
    console_write(s->head_ptr() + uint64_t(series_index(text)) * s->unit(), s->used() - series_index(text), s->unit(),
                  newline);
}

// Standard output refused a write: the reader has gone or the disk is full. The error can be caught; left
// uncaught it ends the process (quietly when the reader has gone, see report_uncaught).
[[noreturn]] void raise_cannot_write(platform::WriteStatus) {
    static const char name[] = "/dev/stdout";
    GcRoot file;
    string_make(file.get());
    string_append_utf8(file.get(), reinterpret_cast<const uint8_t*>(name), sizeof name - 1);
    cell_set_type(file.get(), TYPE_FILE);
    fire(ERR_ACCESS_CANNOT_WRITE, file.get());
}

// Evaluates Zol text at the top level, for the front end's own small needs.
void run_text(const char* text);

// The console engine's loop (it ends the process itself, through quit). Ctrl-C halts the evaluation it
// runs rather than ending the process.
int run_console(const char* entry) {
    console_loop_set(true);
    platform::interrupts_catch();
    run_text(entry);
    return 0;
}

void run_text(const char* text) {
    GcRoot code;
    load_global(reinterpret_cast<const uint8_t*>(text), std::strlen(text), code.get());
    eval_block(code.get(), false);
    stack_reset();
}

const char kUsage[] =
    "Usage: zol [switches] [script [args...]]\n"
    "Runs the script with its arguments; without a script, reads code from standard input.\n"
    "Switches, only before the script:\n"
    "  --cli          the terminal console\n"
    "  --catch        stay in the console after the script\n"
    "  --             the end of the switches: the next argument is the script, even when it begins with --\n"
    "  -h, --help     print this help\n"
    "  -V, --version  print the version\n";

}  // namespace

CommandLine split_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    size_t i = 0;
    for (; i < args.size() && (args[i].rfind("--", 0) == 0 || args[i] == "-h" || args[i] == "-V"); i++) {
        const std::string& a = args[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a == "--help" || a == "-h") {
            line.help = line.help || !line.version;
        } else if (a == "--version" || a == "-V") {
            line.version = line.version || !line.help;
        } else if (a == "--cli") {
            line.cli = true;
        } else if (a == "--catch") {
            line.catch_ = true;
        } else if (line.unknown.empty()) {
            line.unknown = a;
        }
    }
    if (i < args.size()) line.script = int(i);
    return line;
}

int front_end_run(const std::vector<std::string>& args) {
    output_hooks_register(print_to_stdout, nullptr);
    output_set_failure_hook(raise_cannot_write);
    CommandLine line = split_command_line(args);
    if (!line.unknown.empty()) {
        std::string text = "zol: unknown switch " + line.unknown + "\n" + kUsage;
        platform::write_stderr(text.data(), text.size());
        return 2;
    }
    if (line.help) {
        console_write_utf8(kUsage, sizeof kUsage - 1);
        return 0;
    }
    if (line.version) {
        run_text("print ['Zol system/version 'for system/platform 'built system/build/date]");
        return 0;
    }
    console_routines_init();
    run_text("system/console/size: terminal-size system/console/gui?: false");
    // A script run from a shell keeps Ctrl-C's default and the failures of a script: the process ends.
    if (line.script >= 0 && !line.catch_) {
        run_text("system/console/launch");
        return 0;
    }
    return run_console("system/console/launch");
}

}  // namespace zol
