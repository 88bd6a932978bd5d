// The stage-0 program: the runtime without a boot image, which writes the image from the built-in scripts.
// It runs the scripts from their sources as start-up does without an image, then writes what they left: a
// "set" record for every global word whose value is not the one start-up gives it anyway, with everything
// those values hold, each shared value once; functions' bodies go to the image's deferred area, read when
// first needed. The start-up work the scripts registered (system/state/start-up) runs in every process
// that starts, never here; the fields only a running process fills are left empty. A script that raises an
// error ends this program with the error's report, and the build with it, as does a routine that a C++
// table registers but that no script binds (a stub naming no registered routine fails where it is made).
//   zol_stage0 <image file> <source root> <script>...   (a script's path is relative to the root unless absolute)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boot/boot_image.h"
#include "boot/startup.h"
#include "console/engine.h"
#include "gui/backend/startup.h"
#include "io/zolbin/zolbin.h"
#include "platform/platform.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/routines.h"

namespace zol {

const uint8_t* const g_boot_image = nullptr;
const size_t g_boot_image_size = 0;
const char* const g_boot_scripts[] = {nullptr};
const size_t g_boot_script_count = 0;

namespace {

struct Job {
    int argc;
    char** argv;
    int status;
};

// The global values start-up gives before any script runs (the datatype words'): a word still holding its
// value needs no record.
std::vector<Cell> g_initial;

void remember_initial_values() {
    uint32_t count = context_word_count(g_global_context);
    g_initial.assign(global_cells(), global_cells() + count);
}

bool initial_value(uint32_t index, const Cell* value) {
    return index < g_initial.size() && std::memcmp(&g_initial[index], value, sizeof(Cell)) == 0;
}

std::vector<uint8_t> write_image() {
    BootImageWriter image;
    // Every process that loads the image has made these symbols and global words by then, in this order.
    uint32_t global_slots, globals = globals_before_image(&global_slots);
    image.plan_names(symbols_before_image(), globals, global_slots);
    for (uint32_t i = 0; i < context_word_count(g_global_context); i++) {
        Cell word = *context_word_at(g_global_context, i);
        const Cell* value = context_values_at(g_global_context, word_index(&word));
        if (cell_is(value, TYPE_UNSET) || initial_value(word_index(&word), value)) continue;
        image.add_set(word_symbol(&word), value);
    }
    return image.finish();
}

void stage0(void* raw) {
    auto* job = static_cast<Job*>(raw);
    if (job->argc < 3) {
        std::fputs("usage: zol_stage0 <image file> <source root> <script>...\n", stderr);
        job->status = 2;
        return;
    }
    // The runtime as the program starts it, GUI back-end included: the scripts see what they will run with.
    runtime_start(job->argc, job->argv, gui::gui_start);
    console_start(nullptr);
    remember_initial_values();
    g_gc_enabled = true;
    // An error in a script, or a value no record can carry, ends the process here with its report.
    g_building_image = true;
    run_builtin_scripts(job->argv[2], job->argv + 3, size_t(job->argc - 3));
    g_building_image = false;
    std::vector<const RoutineRow*> unbound = routines_unbound();
    for (const RoutineRow* row : unbound) {
        std::fprintf(stderr, "zol_stage0: the routine %s is registered, but no built-in script binds it\n", row->name);
    }
    if (!unbound.empty()) {
        job->status = 1;
        return;
    }
    clear_process_fields();
    std::vector<uint8_t> bytes = write_image();
    std::string path = job->argv[1];
    std::ofstream out(path + ".tmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out || std::rename((path + ".tmp").c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "zol_stage0: cannot write %s\n", path.c_str());
        job->status = 1;
        return;
    }
    job->status = 0;
}

}  // namespace

}  // namespace zol

int main(int argc, char** argv) {
    zol::Job job{argc, argv, 1};
    zol::platform::run_with_stack(zol::INTERPRETER_STACK_BYTES, zol::stage0, &job);
    return job.status;
}
