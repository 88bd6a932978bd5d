// The console's routines for the terminal: reading a line (through the line editor when both standard
// streams are terminals, else plainly from stdin), the terminal's size, and the completion hook that the
// editor calls on Tab; also the text of a command line's arguments, for the engine's launch.
#include "console/terminal.h"

#include <optional>
#include <string>
#include <vector>

#include "interpreter/eval.h"
#include "interpreter/routines.h"
#include "io/natives/process.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/output.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/datatypes/context.h"

namespace zol {

namespace {

inline Cell* arg(int i) { return g_args.base + i; }

void set_text(Cell* out, const std::string& text) {
    string_make(out, uint32_t(text.size()));
    string_append_utf8(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// --- completion: zol-complete-input, called from inside the editor (C frames), so under callback_guard

struct CompleteCall {
    const std::u32string* line;
    size_t caret;
    platform::Completion* found;
};

std::string utf8_of(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        uint8_t bytes[4];
        int n = utf8_encode_char_replacing(uint32_t(c), bytes);
        out.append(reinterpret_cast<const char*>(bytes), size_t(n));
    }
    return out;
}

std::u32string utf32_of(const std::string& text) {
    std::u32string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end) {
        int32_t c = 0;
        p = utf8_decode_char(p, end, &c);
        out += char32_t(c < 0 ? 0xFFFD : c);
    }
    return out;
}

// console-complete (zol-complete-input, its errors dropped) gives a block: the line completed as far as the
// candidates agree (a string whose index is the caret), then the candidates when there are several.
void complete_body(void* data) {
    CompleteCall* call = static_cast<CompleteCall*>(data);
    Cell word = word_load("console-complete");
    const Cell* fn = word_value_cell(&word);
    if (!type_in(FAMILY_ANY_FUNCTION, cell_type(fn))) return;
    GcRoot function(*fn), text, caret, result;
    set_text(text.get(), utf8_of(*call->line));
    set_integer(caret.get(), int32_t(call->caret));
    Cell args[2] = {*text, *caret};
    Cell* top = g_args.top;
    interp_call(function.get(), args, 2, &word, 0);
    if (unwind_pending()) return;
    *result = *stack_top();
    g_args.top = top;
    if (!cell_is(result.get(), TYPE_BLOCK)) return;
    Series* s = cell_series(result.get());
    uint32_t from = series_index(result.get());
    uint32_t count = s->used() > from ? s->used() - from : 0;
    if (count == 0 || !cell_is(s->cells() + from, TYPE_STRING)) return;
    // The new line is the string from its head; its position is the caret.
    Cell line = s->cells()[from];
    call->found->caret = series_index(&line);
    line.w1 = 0;
    call->found->replace = true;
    call->found->line = utf32_of(string_to_utf8(&line));
    for (uint32_t i = 1; i < count; i++) {
        if (type_in(FAMILY_ANY_STRING, cell_type(s->cells() + from + i))) call->found->candidates.push_back(string_to_utf8(s->cells() + from + i));
    }
}

platform::Completion complete(const std::u32string& line, size_t caret) {
    platform::Completion found;
    CompleteCall call{&line, caret, &found};
    // What the call parks is raised once the editor has returned.
    callback_guard_run(complete_body, &call);
    return found;
}

// --- routines

// read-console-line question hide? history prompt?: the line typed, or none at the end of input (Ctrl-D on an
// empty line). Ctrl-C at the console's own prompt (prompt?) drops the line: what was typed comes back followed
// by an escape character. In an ask of the code being run it halts that code: the word halt-request comes
// back for ask to throw; run from a shell, where Ctrl-C ends the program, it ends the program.
void read_console_line(const Cell*) {
    std::string question = string_to_utf8(arg(0));
    bool hide = cell_true(arg(1));
    bool prompt = cell_true(arg(3));
    std::vector<std::string> history;
    if (cell_is(arg(2), TYPE_BLOCK)) {
        Series* s = cell_series(arg(2));
        for (uint32_t i = series_index(arg(2)); i < s->used(); i++) {
            if (type_in(FAMILY_ANY_STRING, cell_type(s->cells() + i))) history.push_back(string_to_utf8(s->cells() + i));
        }
    }
    std::string line;
    platform::ReadStatus status;
    if (hide) {
        status = platform::read_hidden(question, &line);
    } else if (platform::editor_available()) {
        status = platform::editor_read(question, history, complete, &line);
    } else {
        if (!question.empty()) console_write_utf8(question.data(), question.size());
        status = platform::read_stdin_line(&line) ? platform::ReadStatus::line : platform::ReadStatus::end;
    }
    callback_raise_parked();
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
    if (status == platform::ReadStatus::interrupted) line += '\x1b';
    set_text(out, line);
}

// The terminal's columns x rows; 80x25 when standard output is not a terminal.
void terminal_size(const Cell*) {
    int columns = 80, rows = 25;
    platform::terminal_size(&columns, &rows);
    *arg(0) = Cell{TYPE_PAIR, 0, uint32_t(columns), uint32_t(rows)};
}

// command-line-text args: the arguments' text as start-up writes system/script/args, so that the script's
// own arguments read the same once the switches and its name are gone.
void command_line_text(const Cell*) {
    std::vector<std::string> args;
    Series* s = cell_series(arg(0));
    for (uint32_t i = series_index(arg(0)); i < s->used(); i++) {
        if (type_in(FAMILY_ANY_STRING, cell_type(s->cells() + i))) args.push_back(string_to_utf8(s->cells() + i));
    }
    set_text(arg(0), io::command_line_text(args));
}

void console_terminal_q(const Cell*) { logic_set_result(platform::stdin_is_terminal()); }

// Colours go to a terminal that shows them: standard output is one, and its type is not "dumb"; and to a user
// who did not ask for none (NO_COLOR set, and not empty).
void terminal_colors_q(const Cell*) {
    std::optional<std::string> term = platform::get_env("TERM");
    std::optional<std::string> no_color = platform::get_env("NO_COLOR");
    logic_set_result(platform::stdout_is_terminal() && !(term && *term == "dumb") && !(no_color && !no_color->empty()));
}

}  // namespace

void console_routines_init() {
    routine_register("read-console-line", read_console_line);
    routine_register("terminal-size", terminal_size);
    routine_register("console-terminal?", console_terminal_q);
    routine_register("command-line-text", command_line_text);
    routine_register("terminal-colors?", terminal_colors_q);
}

}  // namespace zol
