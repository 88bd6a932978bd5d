// Start-up: the entry sequence, the runtime initialisation and the hand-over to the global code.
#include "boot/startup.h"

#include <cfenv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "boot/boot_image.h"
#include "interpreter/eval.h"
#include "interpreter/lexer/lexer.h"
#include "interpreter/load.h"
#include "interpreter/parse/parse.h"
#include "io/natives.h"
#include "io/natives/process.h"
#include "io/zolbin/zolbin.h"
#include "library/codecs.h"
#include "library/decoders.h"
#include "library/routines.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/exits.h"
#include "runtime/externals.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/output.h"
#include "runtime/values/ownership.h"
#include "platform/platform.h"
#include "platform/sanitizer.h"
#include "runtime/values/predefined.h"
#include "runtime/values/system_object.h"
#include "runtime/random.h"
#include "runtime/stack.h"
#include "runtime/system.h"
#include "runtime/valuestore.h"

namespace zol {

namespace {

void set_root_building() { g_root_building = true; }
void start_memory() {
    memory_init();
    gc_init();
}
void start_root_block() {
    root_block_init();
    // The symbol table and the global context are made with room for the image's names at once.
    g_names_expected = zolbin_symbol_count(g_boot_image, g_boot_image_size);
    symbol_block_init();
}
void start_ownership_and_errors() {
    ownership_init();
    errors_init();  // the catalog comes with the image, or is made before the scripts run
}
void register_datatypes() {
    if (g_types.highest()) g_types = DatatypeRegistry();  // a second start-up (tests) starts from empty
    platform::prefault_pages(&g_types, sizeof g_types);
    register_all_datatypes(g_types);
}

// Where the built-in scripts come from: the boot image the program carries, or, when ZOL_BOOT_SOURCES names
// a source tree, the scripts there as they are now (to work on them without building the image again).
std::string g_sources_root;
bool g_image_loaded = false;
uint32_t g_symbols_before_image = 0, g_globals_before_image = 0, g_global_slots_before_image = 0;

void load_boot_image() {
    g_symbols_before_image = symbol_count();
    g_globals_before_image = context_word_count(g_global_context);
    g_global_slots_before_image = global_slot_count();
    if (auto root = platform::get_env("ZOL_BOOT_SOURCES")) {
        g_sources_root = *root;
        return;
    }
    if (!g_boot_image_size) return;  // the stage-0 program, which makes the image
    // The image is the program's own data: its functions' bodies are read from it as they are needed.
    zolbin_load_boot(g_boot_image, g_boot_image_size, false, true);
    g_system.boot_image = 1;
    g_image_loaded = true;
}

// The GUI back-end's step, when the program has a GUI.
LayerStart g_gui_start = nullptr;
void start_gui() {
    if (g_gui_start) g_gui_start();
}

// In this order, always. Steps without a routine belong to parts of the system not built yet.
const InitStep kSteps[] = {
    {"root-building flag", set_root_building},
    {"output hooks", output_hooks_init},
    {"platform", platform::init},
    {"random generator and hash seed", init_random},
    {"memory manager: node table and collector", start_memory},
    {"external-resource table", externals_init},
    {"datatypes, in registration order, with the type-name and action tables", register_datatypes},
    {"actions table", register_actions},
    {"root block, with the symbol block", start_root_block},
    {"global context", global_context_init},
    {"symbol hash table", symbol_index_init},
    {"datatype-name words", datatype_words_init},
    {"predefined words, refinements and issue", predefined_words_init},
    {"natives table", register_natives},
    {"library routines", library_routines_init},
    {"codec routines", codec_routines_init},
    {"decoder routines", decoder_routines_init},
    {"Parse engine", parse_init},
    {"ownership table, and the error raiser", start_ownership_and_errors},
    {"checksum, compression and call set-up", io::io_natives_init},
    {"argument stack and call frames", stack_init},
    {"lexer tables", lexer_init},
    {"boot image load", load_boot_image},
    {"interpreter", interp_init},
    {"value store", valuestore_init},
    {"compression state", nullptr},
    {"GUI back-end: event!, the window classes and the event loop", start_gui},
};

[[maybe_unused]] void report_fault(int code, uintptr_t address) {
    // Runs in a signal handler: format by hand and write once.
    static const char hex[] = "0123456789ABCDEF";
    char text[160];
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s && n < sizeof text) text[n++] = *s++;
    };
    put("*** Runtime Error ");
    char digits[12];
    int d = 0;
    for (int v = code; v > 0 || d == 0; v /= 10) digits[d++] = char('0' + v % 10);
    while (d > 0 && n < sizeof text) text[n++] = digits[--d];
    put(": ");
    put(runtime_error_text(code));
    put("\n*** at: ");
    for (int shift = 28; shift >= 0; shift -= 4) text[n++] = hex[(address >> shift) & 0xF];
    put("h\n");
    platform::write_stderr(text, n);
}

// operator new's handler: C++ containers (texts, temporary copies) get back what the runtime holds for its
// own use first, and operator new tries again; with nothing left they raise no-memory as the runtime's own
// allocations do. Before errors can be made, and inside a collection (which must run to its end), the
// process ends as out of memory.
void out_of_memory() {
    if (memory_release_reserve()) return;
    if (g_error_hooks.make && !gc_running()) fire(ERR_INTERNAL_NO_MEMORY);
    runtime_error(94, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

// The built-in script that makes the system object; start-up attaches the object once it has run.
constexpr const char* kSystemScript = "library/system.zol";

// Puts a value the runtime holds into a field of the system object; a field the script did not make is a
// fault of the program itself.
void put_system_field(const char* path, const Cell* value) {
    Cell* field = system_field(path);
    if (!field) runtime_error(98, 0);
    *field = *value;
}

// The build stamp ("10-Nov-2026/19:42:09") as a date!, or none when it does not read as one.
void build_date(Cell* out) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    set_none(out);
    // Read by hand: the C library's scanner is pages of code that nothing else at start-up runs.
    const char* p = build_stamp();
    auto number = [&p](char end) {  // digits ended by end, or -1
        int n = 0, digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 6; p++, digits++) n = n * 10 + (*p - '0');
        if (digits == 0 || *p != end) return -1;
        if (end) p++;
        return n;
    };
    int day = number('-');
    char month[4] = {};
    for (int i = 0; i < 3 && *p >= 'A'; i++) month[i] = *p++;
    if (day < 0 || *p++ != '-') return;
    int year = number('/'), hour = number(':'), minute = number(':'), second = number('\0');
    if (year < 0 || hour < 0 || minute < 0 || second < 0) return;
    for (int m = 0; m < 12; m++) {
        if (std::strcmp(month, kMonths[m]) == 0 && day >= 1 && day <= date_days_in_month(year, m + 1)) {
            date_make_at(out, year, m + 1, day, hour * 3600.0 + minute * 60 + second, 0, true);
        }
    }
}

// The fields of the system object that only this process can fill: its own global context, its build and
// its command line. The boot image holds none in them.
constexpr const char* kProcessFields[] = {"words", "build/date", "script/args"};

// Attaches the system object the scripts made and puts into it what only the runtime holds. The error
// catalog and prototype come with the boot image, which the raiser then takes for its own; from sources
// the raiser's are made now and put there.
void attach_system_object(bool from_image) {
    Cell word = word_load("system");
    GcRoot object(*word_value_cell(&word));
    if (!cell_is(object.get(), TYPE_OBJECT)) runtime_error(98, 0);
    system_object_set(object.get());
    put_system_field("words", &g_global_object);
    if (from_image) {
        errors_adopt(system_field("catalog/errors"), system_field("standard/error"));
    } else {
        put_system_field("catalog/errors", error_catalog());
        put_system_field("standard/error", error_prototype());
    }
    Cell date;
    build_date(&date);
    put_system_field("build/date", &date);
    // The text of the arguments after the program's name: the console's engine takes the switches and the
    // script's name from its start, and leaves the script its own arguments.
    std::string line = io::command_line_text(
        std::vector<std::string>(g_system.args.begin() + (g_system.args.empty() ? 0 : 1), g_system.args.end()));
    GcRoot args;
    string_make(args.get(), uint32_t(line.size()));
    file_append_local_name(args.get(), line.data(), line.size());
    put_system_field("script/args", args.get());
}

// The start-up work the built-in scripts registered with at-start (system/state/start-up): what reads the
// command line, the environment, the directory or the terminal of this process, run in their order.
void run_start_up_work() {
    Cell* field = system_field("state/start-up");
    if (!field || !cell_is(field, TYPE_BLOCK)) return;
    GcRoot list(*field);
    for (uint32_t i = series_index(list.get()); i < cell_series(list.get())->used(); i++) {
        GcRoot code(cell_series(list.get())->cells()[i]);
        if (!cell_is(code.get(), TYPE_BLOCK)) continue;
        eval_block(code.get(), false);
        stack_reset();
    }
}

struct MainArgs {
    int argc;
    char** argv;
    FrontEnd front_end;
    LayerStart gui;
};

void interpreter_thread(void* raw) {
    auto* args = static_cast<MainArgs*>(raw);
    int status = 0;
    try {
        runtime_start(args->argc, args->argv, args->gui);
        run_global_code();
        status = args->front_end(std::vector<std::string>(args->argv + 1, args->argv + args->argc));
    } catch (const ErrorUnwind&) {
        runtime_error(95, 0);  // an exit that nothing caught
    } catch (const PendingUnwind&) {
        runtime_error(95, 0);
    }
    if (unwind_pending()) runtime_error(95, 0);
    runtime_exit(status);
}

}  // namespace

uint32_t symbols_before_image() { return g_symbols_before_image; }
uint32_t globals_before_image(uint32_t* slots) {
    *slots = g_global_slots_before_image;
    return g_globals_before_image;
}

const InitStep* init_steps(size_t* count) {
    *count = sizeof kSteps / sizeof kSteps[0];
    return kSteps;
}

void runtime_start(int argc, char** argv, LayerStart gui) {
    // Entry sequence: a known floating-point state (round to nearest, every exception masked), the
    // process set-up, the stacks ready for errors, then the runtime initialisation.
    std::fesetenv(FE_DFL_ENV);
    g_system.pending = UNWIND_NONE;
    g_system.boot_image = 0;
    g_system.args.assign(argv, argv + argc);
    std::set_new_handler(out_of_memory);
#if !defined(ZOL_ADDRESS_SANITIZER)
    platform::install_fault_handlers(report_fault);
#endif
    stack_init();
    g_gui_start = gui;
    for (const InitStep& step : kSteps) {
        if (step.run) step.run();
    }
}

void run_builtin_scripts(const std::string& root, const char* const* scripts, size_t count) {
    // The first script makes the typesets through make, and then every native and action, so make itself
    // comes first, with a bare spec.
    {
        static const char spec_text[] = "type spec";
        GcRoot spec;
        load_global(reinterpret_cast<const uint8_t*>(spec_text), sizeof spec_text - 1, spec.get());
        GcRoot make(*native_make(spec.get(), ACT_MAKE, TYPE_ACTION));
        stack_reset();
        Cell word = word_load("make");
        word_set_value(&word, make.get());
    }
    // The built-in scripts, in order; functions they make are built-in (tracing does not enter them).
    BuiltinScope builtin;
    for (size_t i = 0; i < count; i++) {
        std::string path = scripts[i][0] == '/' ? scripts[i] : root + "/" + scripts[i], text;
        if (!platform::read_whole_file(path, &text)) {
            std::string message = "Error: cannot read the built-in script " + path + "\n";
            platform::write_stderr(message.data(), message.size());
            runtime_exit(1);
        }
        GcRoot code;
        load_script(reinterpret_cast<const uint8_t*>(text.data()), text.size(), code.get(), nullptr);
        eval_block(code.get(), false);
        stack_reset();
        if (std::strcmp(scripts[i], kSystemScript) == 0) attach_system_object(false);
    }
    bind_library_words();
}

void clear_process_fields() {
    for (const char* path : kProcessFields) {
        if (Cell* field = system_field(path)) set_none(field);
    }
}

void run_global_code() {
    // The boot image is loaded by now, so collection may start.
    g_gc_enabled = true;
    if (g_image_loaded) {
        // The image holds the library as the scripts left it: only what belongs to this process is left.
        attach_system_object(true);
        if (g_library_context) library_context_attach(g_library_context);
    } else {
        run_builtin_scripts(g_sources_root, g_boot_scripts, g_boot_script_count);
    }
    BuiltinScope builtin;
    run_start_up_work();
}

void zol_main(int argc, char** argv, FrontEnd front_end, LayerStart gui) {
    MainArgs args{argc, argv, front_end, gui};
    platform::run_with_stack(INTERPRETER_STACK_BYTES, interpreter_thread, &args);
    runtime_error(0, 0);
}

}  // namespace zol
