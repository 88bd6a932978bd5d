// Start-up: the entry sequence and the runtime initialisation, one table of steps in a fixed order.
// A step whose owner is not built yet stands in the table without a routine and is skipped visibly
// (init_steps lists it as such).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace zol {

struct InitStep {
    const char* name;
    void (*run)();  // null while the step's owner is not built
};

// The runtime initialisation's steps in their order.
const InitStep* init_steps(size_t* count);

// A start-up step of a layer the runtime does not link (the GUI back-end), which the program's entry
// hands over; it runs last among the steps.
using LayerStart = void (*)();

// Brings the process and the runtime into a known state: the entry sequence up to and including the
// runtime initialisation. Runs on the interpreter thread.
void runtime_start(int argc, char** argv, LayerStart gui = nullptr);
// The symbols the table held when start-up came to the boot image's load (made or not): those a boot image
// written by this process finds already there in every process that loads it.
uint32_t symbols_before_image();
// The global words and the global value slots there were then (the slots into *slots).
uint32_t globals_before_image(uint32_t* slots);
// Hands over to the global code; when it returns, collection is on, the built-in scripts have run (or their
// image is loaded) and so has their start-up work.
void run_global_code();

// What the global code does without an image: makes make, then runs the built-in scripts from their sources
// in order (a script's path is relative to the root unless absolute), attaching the system object once it is
// made. An error they raise ends the process with its report.
void run_builtin_scripts(const std::string& root, const char* const* scripts, size_t count);
// Binds the words the built-in scripts' kept code reads to the values they hold once the scripts have run,
// so that a script redefining a common word does not change what the library calls (library_words.cpp).
void bind_library_words();
// Empties the fields of the system object that only a running process fills (its global context as an
// object, its build date, its command line), as the boot image holds them.
void clear_process_fields();

// The front end the program hands over to once start-up is done: it gets the command-line arguments after
// the program name and answers the exit status.
using FrontEnd = int (*)(const std::vector<std::string>& args);

// The program's entry: starts the interpreter thread, which runs start-up (with the GUI's step when one is
// given) and the global code, then the front end, and ends the process with the front end's status.
[[noreturn]] void zol_main(int argc, char** argv, FrontEnd front_end, LayerStart gui = nullptr);

// Machine-stack size of the interpreter thread: deep enough that the call-frame limit is always reached
// before the machine stack runs out.
constexpr size_t INTERPRETER_STACK_BYTES = size_t(512) << 20;

}  // namespace zol
