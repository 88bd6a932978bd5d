// The terminal: its size, Ctrl-C typed ahead, and a line editor (libedit, loaded on first use) with history
// and a completion hook. Only the console uses it; it runs only when stdin and stdout are terminals. The
// Ctrl-C flag itself, which the GUI shares, is in interrupt.h.
#pragma once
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
// `end`. open_line is the text the terminal's row shows before the prompt (printed, its line not ended).
ReadStatus editor_read(const std::string& open_line, const std::string& prompt, const std::vector<std::string>& history,
                       CompleteHook complete, std::string* line);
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
// The handler that, once an editor was made, takes the signals that would end the program (SIGTERM, SIGHUP,
// SIGQUIT): it puts the terminal back in the user's mode, then lets the signal end the program. It counts as
// those signals' default action.
using EndingSignalHandler = void (*)(int);
EndingSignalHandler terminal_ending_handler();
// Reads one line from the terminal with echo off (passwords); the prompt is written first.
ReadStatus read_hidden(const std::string& prompt, std::string* line);
// A line read from standard input without the editor (none left for a line asked this deep in nested asks),
// echoed and erased by the terminal in the mode the user had set.
ReadStatus read_plain_line(const std::string& prompt, std::string* line);

}  // namespace zol::platform
