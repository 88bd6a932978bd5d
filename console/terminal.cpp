// The console's terminal front end: a line read through the line editor when both standard streams are
// terminals (with the completion the editor calls on Tab; by the terminal in the user's mode for asks nested
// deeper than the editors go), else plainly from stdin; the text printed to
// standard output; the terminal's size and colours.
#include "console/terminal.h"

#include <optional>
#include <string>
#include <vector>

#include "interpreter/eval.h"
#include "interpreter/interrupt.h"
#include "platform/platform.h"
#include "platform/terminal.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/output.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "runtime/values/services.h"

namespace zol {

namespace {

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

// --- windows alive while a line is edited

bool g_printed_in_wait = false;  // a handler printed while the editor waited for a key

// A step of the editor's key wait: the windows of the lines before handle their messages (repaint, clicks,
// timers) while the user types. Their handlers' Zol code runs inside the editor's C frames, so in the
// callback guard; the event loop reports their errors itself, above the line being edited, and a handler
// that Ctrl-C stopped is said to be, as a line is.
int wait_for_key(int fd) {
    if (!g_io.wait_events_for_input) return -1;
    int got = -1;
    g_printed_in_wait = false;
    bool ran = callback_guard([&] {
        uint32_t halts = g_interrupt_halts;
        got = g_io.wait_events_for_input(fd);
        if (g_interrupt_halts != halts) {
            GcRoot text;
            set_text(text.get(), "(halted)");
            output_hooks_fire_print(text.get(), true);
        }
    });
    // The editor draws its line again from the start of a line of its own.
    if (g_printed_in_wait && !output_last_lf()) console_write_utf8("\n", 1);
    g_printed_in_wait = false;
    return ran ? got : -1;
}

// --- the terminal front end

// What the row the terminal's cursor is on shows of the text printed: the end of the last printed text that
// did not end its line (after its last line end or carriage return); cut to the last kLongestOpenLine bytes,
// which is more than any row takes.
std::string g_open_line;
constexpr size_t kLongestOpenLine = 4096;

void keep_open_line(const Cell* text, bool newline) {
    if (newline) {
        g_open_line.clear();
        return;
    }
    uint32_t from = series_index(text), end = cell_series(text)->used();
    // Only the text after the last line end (a long text is read from there, not whole).
    uint32_t at = end;
    while (at > from && end - at <= kLongestOpenLine) {
        uint32_t c = string_char_at(text, at - 1);
        if (c == '\n' || c == '\r') {
            g_open_line.clear();
            break;
        }
        at--;
    }
    Cell tail = *text;
    series_set_index(&tail, at);
    g_open_line += string_to_utf8(&tail);
    if (g_open_line.size() > kLongestOpenLine) g_open_line.erase(0, g_open_line.size() - kLongestOpenLine);
}

platform::ReadStatus read_line(const std::string& question, bool hide, const std::vector<std::string>& history,
                               std::string* line) {
    platform::ReadStatus status;
    if (hide) {
        status = platform::read_hidden(question, line);
    } else if (platform::editor_available()) {
        // The line editor's prompt is one line: the question's lines before its last are printed above it.
        size_t last = question.rfind('\n');
        if (last != std::string::npos) console_write_utf8(question.data(), last + 1);
        platform::editor_set_key_wait(wait_for_key);
        std::string open = last == std::string::npos ? g_open_line : "";
        g_open_line.clear();
        status = platform::editor_read(open, last == std::string::npos ? question : question.substr(last + 1), history,
                                       complete, line);
    } else if (platform::stdin_is_terminal() && platform::stdout_is_terminal()) {
        status = platform::read_plain_line(question, line);
    } else {
        if (!question.empty()) console_write_utf8(question.data(), question.size());
        status = platform::read_stdin_line(line) ? platform::ReadStatus::line : platform::ReadStatus::end;
    }
    g_open_line.clear();  // the line read ended the row (a terminal's echo of the Enter, or the editor's)
    callback_raise_parked();
    return status;
}

void print_to_stdout(const Cell* text, bool newline) {
    platform::editor_make_room();
    g_printed_in_wait = true;
    Series* s = cell_series(text);
    console_write(s->head_ptr() + uint64_t(series_index(text)) * s->unit(), s->used() - series_index(text), s->unit(),
                  newline);
    keep_open_line(text, newline);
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

// The terminal's columns x rows; left as they are when standard output is not a terminal.
void size(int* columns, int* rows) { platform::terminal_size(columns, rows); }

// Colours go to a terminal that shows them: standard output is one, and its type is not "dumb"; and to a user
// who did not ask for none (NO_COLOR set, and not empty).
bool colors() {
    std::optional<std::string> term = platform::get_env("TERM");
    std::optional<std::string> no_color = platform::get_env("NO_COLOR");
    return platform::stdout_is_terminal() && !(term && *term == "dumb") && !(no_color && !no_color->empty());
}

}  // namespace

const ConsoleFrontEnd g_terminal_front_end = {
    read_line, print_to_stdout, raise_cannot_write, size, platform::terminal_resized, platform::stdin_is_terminal, colors,
};

}  // namespace zol
