// The routines of the base library: C++ entries that the library's scripts bind under Zol specs with
// make routine! (type predicates, quiet setters, the current directory, the system object's runtime
// switches).
#pragma once
#include <string>

namespace zol {

// Start-up: registers every entry by its name, before the built-in scripts run.
void library_routines_init();

// Whether a console's read-eval-print loop is running (the routine console-loop?): a failure of the
// preprocessor then abandons the input for the prompt instead of ending the program.
void console_loop_set(bool running);

// The leading numbers of a kernel release ("6.1.0-18-amd64" gives 6, 1, 0, then 18).
void kernel_release_numbers(const std::string& release, int numbers[4]);

}  // namespace zol
