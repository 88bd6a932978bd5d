// Routines: C++ functions of the runtime that the language calls through a spec (routine! values, and
// function! values whose body is C++ code). A routine finds its arguments, refinement flags and locals in
// the current frame's cells, as a function's body would, reads them through the getters of arguments.h and
// leaves its result in the result slot.
//
// Each C++ file that defines routines ends with one table of rows beside them, {name, entry, arity}, which
// its layer's start-up registers (routines_register). While the boot image is made, a built-in script's
// stub that names no registered routine, or whose spec takes another count of arguments than the row says,
// is refused where it is made; once the scripts have run, a row that no stub bound fails the build too
// (routines_unbound).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/cell.h"

namespace zol {

// The entry receives the routine! value it was called through (its data: function_info(FN_INFO_OWNER)).
using RoutineFn = void (*)(const Cell* routine);

struct RoutineRow {
    const char* name;  // the word a stub names its entry by: make routine! [spec [name data]]
    RoutineFn fn;
    uint32_t arity;  // the words of its stubs' specs: the argument cells the entry reads
};

// A file's table, declared in its header for its layer's start-up to register:
//   const RoutineRow kRoutines[] = {{"name", entry, 1}, ...};  const RoutineTable g_<file>_routines = kRoutines;
using RoutineTable = std::span<const RoutineRow>;

// Registers each row under its name; a name registered again keeps its code number and takes the new entry.
void routines_register(RoutineTable rows);
// Registers one row; returns its code number (from 1), which routine! values hold.
uint32_t routine_register(const RoutineRow& row);
// The code number of a registered name, or 0.
uint32_t routine_lookup(const char* name);
// The entry of a code number, or null for none.
RoutineFn routine_entry(uint32_t n);

// The stub made while the boot image is made (make routine!): refuses a name that no table registers and a
// spec whose arity is not the row's (a line on stderr says which, then bad-func-def names the entry); else
// notes the row as bound.
void routine_check_stub(const Cell* entry_word, uint32_t arity);
// The rows registered that no stub bound since start-up.
std::vector<const RoutineRow*> routines_unbound();

}  // namespace zol
