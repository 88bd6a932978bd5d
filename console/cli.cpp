// The command-line front-end.
#include "cli.h"

#include "console/terminal.h"
#include "platform/terminal.h"

#include <cstring>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "io/natives/process.h"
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

void write_line(const std::string& text) {
    std::string line = text + "\n";
    console_write_utf8(line.data(), line.size());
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

// Runs `step` inside a try frame: false, with the error in `error`, when it raised one.
template <class Step>
bool guarded(Step step, Cell* error) {
    stack_mark_try(&g_word[W_TRY]);
    try {
        step();
        unwind_frame_drop();
        return true;
    } catch (const ErrorUnwind&) {
        *error = *stack_top();
        try_set_error_result();
        g_system.pending = UNWIND_NONE;
        return false;
    }
}

// Forming an error runs user code (handlers, bad values) and can raise in turn.
std::string error_text(const Cell* error) {
    std::string text;
    GcRoot again;
    if (guarded([&] { text = error_form_text(error); }, again.get())) return text;
    return "*** Error: the error could not be formed";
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
    "  --cli       the terminal console\n"
    "  --catch     stay in the console after the script\n"
    "  --          the end of the switches: the next argument is the script, even when it begins with --\n"
    "  --help      print this help\n"
    "  --version   print the version\n";

// A block of strings, or a string, from command-line arguments.
void strings_block(const std::vector<std::string>& args, size_t from, Cell* out) {
    block_make_at(out, int64_t(args.size() - from));
    for (size_t i = from; i < args.size(); i++) {
        GcRoot text;
        string_make(text.get(), uint32_t(args[i].size()));
        string_append_utf8(text.get(), reinterpret_cast<const uint8_t*>(args[i].data()), args[i].size());
        *block_alloc_tail(out) = *text;
    }
}

void text_value(const std::string& text, Cell* out, TypeId type) {
    string_make(out, uint32_t(text.size()));
    string_append_utf8(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    cell_set_type(out, type);
}

void put_system_field(const char* path, const Cell* value) {
    if (Cell* field = system_field(path)) *field = *value;
}

// Runs the script through the library's do-file, as do would, with its own arguments in
// system/options/args (a block of strings) and system/script/args (their text). An error it does not catch
// ends the process with its report, unless the console is to follow (--catch).
int run_script(const std::vector<std::string>& args, const CommandLine& line) {
    size_t at = size_t(line.script);
    GcRoot file, own, text;
    text_value(args[at], file.get(), TYPE_FILE);
    strings_block(args, at + 1, own.get());
    text_value(io::command_line_text(std::vector<std::string>(args.begin() + long(at) + 1, args.end())), text.get(),
               TYPE_STRING);
    put_system_field("options/script", file.get());
    put_system_field("options/args", own.get());
    put_system_field("script/args", text.get());
    Cell word = word_load("do-file");
    GcRoot fn(*word_value_cell(&word));
    Cell call[3] = {*file, g_none_value, *text};
    auto run = [&] {
        stack_reset();
        interp_call(fn.get(), call, 3, &word, 0);
        if (unwind_pending()) g_system.pending = UNWIND_NONE;
    };
    if (!line.catch_) {
        run();  // no try frame: an error reaching the top is reported and ends the process
        return 0;
    }
    GcRoot error;
    if (!guarded(run, error.get())) write_line(error_text(error.get()));
    return run_console("system/console/gui?: false system/console/run/no-banner");
}

}  // namespace

CommandLine split_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; i++) {
        const std::string& a = args[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a == "--help") line.help = line.help || !line.version;
        if (a == "--version") line.version = line.version || !line.help;
        if (a == "--cli") line.cli = true;
        if (a == "--catch") line.catch_ = true;
    }
    if (i < args.size()) line.script = int(i);
    return line;
}

int front_end_run(const std::vector<std::string>& args) {
    output_hooks_register(print_to_stdout, nullptr);
    output_set_failure_hook(raise_cannot_write);
    CommandLine line = split_command_line(args);
    if (line.help) {
        console_write_utf8(kUsage, sizeof kUsage - 1);
        return 0;
    }
    if (line.version) {
        run_text("print ['Zol system/version 'for system/platform 'built system/build/date]");
        return 0;
    }
    console_routines_init();
    run_text("system/console/size: terminal-size");
    if (line.script >= 0) return run_script(args, line);
    return run_console("system/console/gui?: false system/console/launch");
}

}  // namespace zol
