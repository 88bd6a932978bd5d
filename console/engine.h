// The console engine's C++ side. The engine is Zol (engine.zol: ask, the read-evaluate-print loop, launch);
// here are the routines its scripts call and the one front end it shows itself through. What the engine
// asks of whatever shows it (the line typed, the size, the printed text) goes through that front end alone,
// so the terminal (terminal.cpp) and the graphical console each fill one in beside the other and the
// engine does not change.
#pragma once
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "runtime/output.h"

namespace zol {

struct ConsoleFrontEnd {
    // ask: the line typed after the question (not shown as it is typed with hide), with the history to
    // browse, newest first: a line, the end of the input, or interrupted or escaped (what was typed, dropped
    // by Ctrl-C or by Escape).
    platform::ReadStatus (*read_line)(const std::string& question, bool hide, const std::vector<std::string>& history,
                                      std::string* line);
    // Where print and prin's text goes, and what a write that its sink refuses does.
    PrintHook print;
    OutputFailureHook write_failed;
    // The console's size in characters, left at 80x25 where it has none; whether it changed since asked.
    void (*size)(int* columns, int* rows);
    bool (*resized)();
    // Whether a person types at it: the banner, the prompt and the saved history are for them.
    bool (*interactive)();
    // Whether results may be shown in colour.
    bool (*colors)();
};

// Registers the engine's routines and makes front_end the console's, its print the output's. With none
// (the tests, the image's builder) ask finds the input at its end, the size is 80x25 and nothing resizes.
void console_start(const ConsoleFrontEnd* front_end);

}  // namespace zol
