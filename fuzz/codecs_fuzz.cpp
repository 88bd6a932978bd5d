// libFuzzer target for the JSON and CSV codecs: the bytes, read as UTF-8 text, go to load-json and to load-csv
// (the first byte picks the refinements and the delimiter), and what loads is written back by to-json (plain,
// pretty or ASCII) and to-csv, and read back again. Each run must end in values, an error! value or a raised
// error without a fault; text that load-json accepted must read back as the same value, the one-pass decoders
// must give what the grammars give, and the values must survive a collection.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/stack.h"
#include "runtime/values/predefined.h"

namespace {

using namespace zol;

void check(bool ok) {
    if (!ok) std::abort();
}

// Runs Zol source in a try frame; true when it ran to its end without raising.
bool run_source(const std::string& text) {
    stack_init();
    g_system.pending = UNWIND_NONE;
    stack_mark_try(&g_word[W_TRY]);
    bool done = false;
    try {
        GcRoot code;
        load_global(reinterpret_cast<const uint8_t*>(text.data()), text.size(), code.get());
        eval_block(code.get(), false);
        done = true;
    } catch (const ErrorUnwind&) {
    } catch (const PendingUnwind&) {
    }
    g_system.pending = UNWIND_NONE;
    stack_init();
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::start(argc, argv);
    // same-back: whether a value that load-json gave comes back equal through each form of to-json.
    run_source(
        "same-back: func [v] [all [v = load-json to-json v  v = load-json to-json/pretty v \"  \" "
        "v = load-json to-json/ascii v]]");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const loads[] = {"load-csv text", "load-csv/header text", "load-csv/as-records text",
                                        "load-csv/flat text", "load-csv/trim text", "load-csv/with text #\";\"",
                                        "load-csv/quote text #\"'\"", "load-csv/with text \"::\""};
    std::string program = "text: to string! #{";
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 1; i < size; i++) {
        program += hex[data[i] >> 4];
        program += hex[data[i] & 15];
    }
    program += "} ";
    // Text that is not UTF-8 ends the run here, as to string! refuses it.
    if (!run_source(program + "true")) return 0;
    // Accepted JSON must come back the same through every form of to-json (a lone surrogate or an infinity
    // may make to-json or load-json raise, which ends the run, but never gives another value).
    run_source(program + "ok: none v: load-json text ok: either error? :v [true] [same-back :v]");
    GcRoot ok;
    context_global_value_copy(symbol_make("ok"), ok.get());
    check(!cell_is(ok.get(), TYPE_LOGIC) || logic_get(ok.get()));
    // The one-pass decoders and the grammars give the same: load-json inside a running parse, and load-csv
    // with a strict? setting that is no logic!, are the grammars' alone. (Text of hundreds of brackets may
    // meet the bound of Parse's stacks, which a parse running already lowers: it is left out.)
    run_source(program +
               "ok: none n: 0 foreach c text [if find \"[{\" c [n: n + 1]] if n < 256 [a: try [load-json text] "
               "parse \"x\" [(b: try [load-json text]) skip] "
               "ok: either error? :a [all [error? :b a/id = b/id]] [(mold/all :a) = mold/all :b]]");
    context_global_value_copy(symbol_make("ok"), ok.get());
    check(!cell_is(ok.get(), TYPE_LOGIC) || logic_get(ok.get()));
    run_source(program +
               "ok: none csv-context/strict?: true a: try [load-csv text] csv-context/strict?: 'yes "
               "b: try [load-csv text] csv-context/strict?: true "
               "ok: either error? :a [all [error? :b a/id = b/id]] [(mold/all :a) = mold/all :b]");
    context_global_value_copy(symbol_make("ok"), ok.get());
    check(!cell_is(ok.get(), TYPE_LOGIC) || logic_get(ok.get()));
    // CSV: loaded, written back and loaded again; only faults matter here.
    run_source(program + "t: " + loads[data[0] & 7] + " if block? t [t2: load-csv to-csv t]");
    static uint32_t runs = 0;
    if ((runs++ & 15) == 0) gc_collect();
    return 0;
}
