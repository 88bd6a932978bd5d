// Shared by the fuzz targets: the runtime's start-up, a check that stops the run, and a try frame around a
// body, as the try native makes.
#pragma once
#include <cstdlib>

#include "boot/startup.h"
#include "runtime/datatypes/error.h"
#include "runtime/exits.h"
#include "runtime/stack.h"
#include "runtime/values/predefined.h"

namespace zol::fuzz {

// Starts the runtime with the base library loaded and fresh stacks, as every target's initializer does.
inline void start(int* argc, char*** argv) {
    runtime_start(*argc, *argv);
    run_global_code();
    stack_init();
}

inline void check(bool ok) {
    if (!ok) std::abort();
}

// Runs the body inside a try frame with fresh stacks; true when it raised, with *id (when asked for) the
// catalog entry of the error, or ERR_COUNT for an exit that is no error.
template <typename Body>
bool attempt(Body body, ErrorId* id = nullptr) {
    stack_init();
    g_system.pending = UNWIND_NONE;
    stack_mark_try(&g_word[W_TRY]);
    bool raised = false;
    ErrorId raised_id = ERR_COUNT;
    try {
        body();
    } catch (const ErrorUnwind&) {
        const Cell* error = stack_top();
        if (cell_is(error, TYPE_ERROR)) raised_id = error_id(error);
        raised = true;
    } catch (const PendingUnwind&) {
        raised = true;
    }
    g_system.pending = UNWIND_NONE;
    stack_init();
    if (id) *id = raised_id;
    return raised;
}

}  // namespace zol::fuzz
