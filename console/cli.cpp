// The command-line front-end.
#include "cli.h"

#include <cstring>

#include "console/terminal.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "library/routines.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "runtime/gc.h"
#include "runtime/output.h"
#include "runtime/stack.h"

namespace zol {

namespace {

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
    "Runs the script with its arguments; without a script, opens the console: a window when there is a\n"
    "display, else the terminal (code fed on standard input is run).\n"
    "Switches, only before the script:\n"
    "  --cli          the terminal console, even with a display\n"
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
    console_start(&g_terminal_front_end);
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
    run_text("system/console/size: terminal-size system/console/gui?: false");
    // A script run from a shell keeps Ctrl-C's default and the failures of a script: the process ends.
    if (line.script >= 0 && !line.catch_) {
        run_text("system/console/launch");
        return 0;
    }
    // With a display the console is the graphical one, unless --cli asks for the terminal or standard input
    // brings the code to run.
    if (!line.cli && !platform::stdin_is_fed()) {
        return run_console("either gui-console-shown? [gui-console-ctx/launch] [system/console/launch]");
    }
    return run_console("system/console/launch");
}

}  // namespace zol
