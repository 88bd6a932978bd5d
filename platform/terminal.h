// The terminal: its size, the interrupt key, and a line editor (libedit, loaded on first use) with history
// and a completion hook. Only the console uses it; it runs only when stdin and stdout are terminals.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace zol::platform {

bool stdin_is_terminal();
// Whether standard input brings data to read: a pipe, a file or a socket (not a terminal, /dev/null or
// nothing at all).
bool stdin_is_fed();

// Columns and rows of the terminal on standard output; false when it is not a terminal.
bool terminal_size(int* columns, int* rows);

// True once after each change of the terminal's size (while the line editor is loaded).
bool terminal_resized();

// Ctrl-C. While interrupts are caught, the key sets a flag that the interpreter polls (interrupt_pending)
// instead of ending the process; released, the default comes back (the process ends, status 130).
void interrupts_catch();
void interrupts_release();
// Whether Ctrl-C is caught (the console's loop) rather than left to end the process.
bool interrupts_caught();
// Ends the process as Ctrl-C does where it is not caught: by the signal, with its default action.
[[noreturn]] void end_by_interrupt();
extern volatile int g_interrupt;
// Set while the console evaluates a line (console-interrupts): a window too busy to read its keys is then
// running that line, and its Ctrl-C may stop it.
extern volatile int g_evaluating;
// Called, when set, after the console sets g_evaluating: a thread that watches a window for Ctrl-C looks again.
extern std::atomic<void (*)()> g_evaluating_changed;
// Ctrl-C that comes while the console's own code runs inside an evaluation (the graphical console's
// printer, called by each print) waits until that code is done: a halt in its middle would leave the
// console's state half changed. The key's watchers raise the flag through interrupt_raise; holds nest, and
// the end of the last raises the interrupt that waited.
extern std::atomic<int> g_interrupt_holds;
extern std::atomic<int> g_interrupt_waiting;
void interrupt_raise();
void interrupts_hold();
void interrupts_unhold();
inline bool interrupt_pending() { return g_interrupt != 0; }
inline void interrupt_clear() {
    g_interrupt = 0;
    g_interrupt_waiting = 0;
}
// Whether Ctrl-C was typed right after the last line's Enter, before the terminal gave it as a signal; it
// is taken (once) from what was typed ahead.
bool typed_interrupt();

// What the completion hook gives for the line and the caret (a character offset): the line and caret to
// show instead, and the candidates to list below it when there are several.
struct Completion {
    bool replace = false;
    std::u32string line;
    size_t caret = 0;
    std::vector<std::string> candidates;
};
using CompleteHook = Completion (*)(const std::u32string& line, size_t caret);

enum class ReadStatus { line, end, interrupted, escaped };

// The line editor is there: libedit could be loaded and both standard streams are terminals.
bool editor_available();
// Reads one line with the editor: emacs keys, history given newest first, Tab through the hook. Ctrl-C
// ends the line as `interrupted` with what was typed, Escape alone as `escaped`; Ctrl-D on an empty line gives
// `end`.
ReadStatus editor_read(const std::string& prompt, const std::vector<std::string>& history, CompleteHook complete,
                       std::string* line);
// What the editor does while it waits for a key, when set (the console sets it), step by step: handles what
// else may come meanwhile (the windows of a program with a GUI) or waits for it, answering 0, after which
// the editor redraws its line if text was written and calls again; 1 once fd has something to read or a
// signal came; -1 when it has nothing to wait for, and the editor then simply reads. Ctrl-C is a signal
// while it runs, so that it stops a handler that loops; while it waits, it drops the line as the key does.
using KeyWaitHook = int (*)(int fd);
void editor_set_key_wait(KeyWaitHook hook);
// Text is about to be written while the key wait runs (a window's handler prints): the line being edited
// leaves the screen, to be drawn again below the text before the next key is read. Nothing otherwise.
void editor_make_room();
// Reads one line from the terminal with echo off (passwords); the prompt is written first.
ReadStatus read_hidden(const std::string& prompt, std::string* line);
// A line read from standard input without the editor (none left for a line asked this deep in nested asks),
// echoed and erased by the terminal in the mode the user had set.
ReadStatus read_plain_line(const std::string& prompt, std::string* line);

}  // namespace zol::platform
