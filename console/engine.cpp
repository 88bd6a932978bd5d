// The console engine's routines: those that ask the front end (a line, the size, whether a person types,
// colours), and the engine's own (Ctrl-C around an evaluation, the user's errors without the console's
// calls, stderr for a script's report, the text of a command line's arguments).
#include "console/engine.h"

#include <algorithm>

#include "interpreter/eval.h"
#include "io/natives/process.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/arguments.h"
#include "runtime/values/routines.h"

namespace zol {

namespace {

// The front end the console shows itself through; none until one is installed.
const ConsoleFrontEnd* g_front_end = nullptr;

void set_text(Cell* out, const std::string& text) {
    string_make(out, uint32_t(text.size()));
    string_append_utf8(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The strings of a block, from its index; with raw, their raw bytes given back.
std::vector<std::string> texts_of(const Cell* block, bool raw = false) {
    std::vector<std::string> texts;
    Series* s = cell_series(block);
    for (uint32_t i = series_index(block); i < s->used(); i++) {
        if (type_in(FAMILY_ANY_STRING, cell_type(s->cells() + i))) {
            texts.push_back(raw ? string_to_output_bytes(s->cells() + i) : string_to_utf8(s->cells() + i));
        }
    }
    return texts;
}

// --- what the front end answers

// read-console-line question hide? history prompt?: the line typed, or none at the end of input (Ctrl-D on an
// empty line). Ctrl-C at the console's own prompt (prompt?) drops the line: what was typed comes back followed
// by an escape character. In an ask of the code being run it halts that code: the word halt-request comes
// back for ask to throw; run from a shell, where Ctrl-C ends the program, it ends the program.
void read_console_line(const Cell*) {
    std::string question = arg_text(0);
    bool hide = arg_logic(1);
    std::vector<std::string> history = texts_of(arg_block(2));
    bool prompt = arg_logic(3);
    std::string line;
    platform::ReadStatus status =
        g_front_end ? g_front_end->read_line(question, hide, history, &line) : platform::ReadStatus::end;
    // A Ctrl-C while the line was typed is the line's, not the next evaluation's.
    if (platform::interrupt_pending()) status = platform::ReadStatus::interrupted;
    platform::interrupt_clear();
    Cell* out = arg(0);
    if (status == platform::ReadStatus::interrupted && !prompt) {
        if (!platform::interrupts_caught()) platform::end_by_interrupt();
        *out = word_load("halt-request");
        return;
    }
    if (status == platform::ReadStatus::end) {
        set_none(out);
        return;
    }
    // Dropped by Ctrl-C at the prompt, or by Escape anywhere: the line ends in the escape character.
    if (status == platform::ReadStatus::interrupted || status == platform::ReadStatus::escaped) line += '\x1b';
    set_text(out, line);
}

// The console's columns x rows.
void terminal_size(const Cell*) {
    int columns = 80, rows = 25;
    if (g_front_end) g_front_end->size(&columns, &rows);
    *arg(0) = Cell{TYPE_PAIR, 0, uint32_t(columns), uint32_t(rows)};
}

void terminal_resized_q(const Cell*) { logic_set_result(g_front_end && g_front_end->resized()); }
void console_terminal_q(const Cell*) { logic_set_result(g_front_end && g_front_end->interactive()); }
void terminal_colors_q(const Cell*) { logic_set_result(g_front_end && g_front_end->colors()); }

// --- a printer written in Zol

// The function print's and prin's text goes to in place of the front end's print (the graphical console's
// terminal), or none while the front end prints.
Cell g_printer;
bool g_printer_rooted = false;

void print_to_printer(const Cell* text, bool newline) {
    // The printer's result is dropped: print leaves the stack as it found it.
    Cell* top = g_args.top;
    GcRoot fn(g_printer), string(*text);
    Cell args[2] = {*text, {}};
    set_logic(&args[1], newline);
    Cell word = word_load("console-printer");
    // A Ctrl-C that comes meanwhile halts the code that printed once the printer is done, not the printer.
    struct Hold {
        Hold() { platform::interrupts_hold(); }
        ~Hold() { platform::interrupts_unhold(); }
    } hold;
    interp_call(fn.get(), args, 2, &word, 0);
    if (!unwind_pending()) g_args.top = top;
}

// While the printer is on, what the low-level writers put out (write-stdout, the runtime's own notices) goes to
// it as well, in place of a standard output nobody reads behind a console window. A carriage return, alone
// or before a line feed, ends a line there (also when the pair is split between two writes).
OutputSink g_sink_before = nullptr;
bool g_in_sink = false;
bool g_after_cr = false;

platform::WriteStatus write_to_printer(const char* bytes, size_t length) {
    // What the printer itself writes this way (a fault of its own) cannot come back to it.
    if (g_in_sink || !type_in(FAMILY_ANY_FUNCTION, cell_type(&g_printer))) {
        return g_sink_before ? g_sink_before(bytes, length) : platform::WriteStatus::ok;
    }
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; i++) {
        char c = bytes[i];
        if (c == '\n' && g_after_cr) {
            g_after_cr = false;
            continue;
        }
        g_after_cr = c == '\r';
        text += g_after_cr ? '\n' : c;
    }
    if (text.empty()) return platform::WriteStatus::ok;
    struct Inside {
        Inside() { g_in_sink = true; }
        ~Inside() { g_in_sink = false; }
    } inside;
    GcRoot line;
    set_text(line.get(), text);
    print_to_printer(line.get(), false);
    return platform::WriteStatus::ok;
}

// Print's text goes to the printer, a function of the text and whether it ends its line, instead of the
// front end, and so does what the low-level writers write; with none both go back.
void set_printer(const Cell* printer) {
    bool was = type_in(FAMILY_ANY_FUNCTION, cell_type(&g_printer));
    bool on = type_in(FAMILY_ANY_FUNCTION, cell_type(printer));
    if (on) {
        g_printer = *printer;
    } else {
        set_none(&g_printer);
    }
    // While a window is the console, a child started without an input of its own reads nothing.
    platform::children_read_standard_input(!on);
    if (on && !was) {
        if (g_front_end) output_hooks_unregister(g_front_end->print, nullptr);
        output_hooks_register(print_to_printer, nullptr);
        g_after_cr = false;
        g_sink_before = console_set_sink(write_to_printer);
    } else if (!on && was) {
        output_hooks_unregister(print_to_printer, nullptr);
        if (g_front_end) output_hooks_register(g_front_end->print, nullptr);
        console_set_sink(g_sink_before);
        g_sink_before = nullptr;
    }
}

// console-printer printer: set_printer's, for a printer of the caller's.
void console_printer(const Cell*) {
    set_printer(arg(0));
    set_unset(arg(0));
}

// add-gui-print: the console window's printer (gui-console-ctx/printer) takes what is printed from now on.
void add_gui_print(const Cell*) {
    Cell owner = word_load("gui-console-ctx"), name = word_load("printer");
    const Cell* object = context_global_value_cell(word_symbol(&owner));
    const Cell* printer = object && cell_is(object, TYPE_OBJECT) ? object_find_value(object, &name) : nullptr;
    if (!printer || !type_in(FAMILY_ANY_FUNCTION, cell_type(printer))) fire(ERR_SCRIPT_NO_VALUE, &name);
    GcRoot held(*printer);
    set_printer(held.get());
    set_unset(arg(0));
}

// --- the engine's own

// console-interrupts true: a Ctrl-C typed right after the line's Enter halts the evaluation about to start.
// console-interrupts false: a Ctrl-C that came after the evaluation it was for is dropped, so that it stops
// nothing of the console's own.
void console_interrupts(const Cell*) {
    platform::g_evaluating = arg_logic(0) ? 1 : 0;
    if (auto changed = platform::g_evaluating_changed.load()) changed();
    if (!arg_logic(0)) {
        platform::interrupt_clear();
    } else if (platform::typed_interrupt()) {
        platform::g_interrupt = 1;
    }
    set_unset(arg(0));
}

// console-own-error error through: the error as the user's code raised it. The calls of the console that
// ran that code, up to and including the one named (all with none), leave its stack; when no call is left,
// it has no stack to show. An error whose stack does not name that call keeps it.
void console_own_error(const Cell*) {
    Cell* error = arg_of(0, TYPE_ERROR);
    const Cell* through = arg_optional(1, TYPE_WORD);
    Cell* stack = error_field(error, ERROR_FIELD_STACK);
    if (!cell_is(stack, TYPE_BLOCK)) return;
    Series* s = cell_series(stack);
    uint32_t at = s->used();
    if (through) {
        uint32_t name = symbol_resolve(word_symbol(through));
        for (at = series_index(stack); at < s->used(); at++) {
            const Cell* c = s->cells() + at;
            if (is_any_word(c) && symbol_resolve(word_symbol(c)) == name) break;
        }
        if (at == s->used()) return;
    }
    // The block from the first call of the user's: at its tail when there is none (an error raised again
    // keeps an empty stack, where none would let it take the stack of the place it is raised again).
    stack->w1 = std::min(at + 1, s->used());
}

// console-private-file file: makes the file when it is missing and leaves it to its owner alone (the history
// in it is the user's); false when that cannot be done.
void console_private_file(const Cell*) {
    logic_set_result(platform::make_private_file(file_local_path(arg_of(0, TYPE_FILE))));
}

// write-stderr text: for reports of a script run from a shell.
void write_stderr(const Cell*) {
    std::string text = string_to_output_bytes(arg_in(0, FAMILY_ANY_STRING));
    platform::write_stderr(text.data(), text.size());
    set_unset(arg(0));
}

// command-line-text args: the arguments' text as start-up writes system/script/args, so that the script's
// own arguments read the same once the switches and its name are gone.
// A byte of an argument that is not UTF-8 stays a raw byte, as start-up keeps it.
void command_line_text(const Cell*) {
    std::string text = io::command_line_text(texts_of(arg_block(0), true));
    Cell* out = arg(0);
    string_make(out, uint32_t(text.size()));
    file_append_local_name(out, text.data(), text.size());
}

const RoutineRow kRoutines[] = {
    {"read-console-line", read_console_line, 4},
    {"terminal-size", terminal_size, 0},
    {"terminal-resized?", terminal_resized_q, 0},
    {"console-terminal?", console_terminal_q, 0},
    {"terminal-colors?", terminal_colors_q, 0},
    {"console-interrupts", console_interrupts, 1},
    {"console-own-error", console_own_error, 2},
    {"console-private-file", console_private_file, 1},
    {"write-stderr", write_stderr, 1},
    {"console-printer", console_printer, 1},
    {"add-gui-print", add_gui_print, 0},
    {"command-line-text", command_line_text, 1},
};

}  // namespace

void console_start(const ConsoleFrontEnd* front_end) {
    routines_register(kRoutines);
    if (!g_printer_rooted) {
        gc_register_root(&g_printer);
        g_printer_rooted = true;
    }
    if (g_sink_before) console_set_sink(g_sink_before);
    g_sink_before = nullptr;
    set_none(&g_printer);
    g_front_end = front_end;
    if (!front_end) return;
    output_hooks_register(front_end->print, nullptr);
    output_set_failure_hook(front_end->write_failed);
}

}  // namespace zol
