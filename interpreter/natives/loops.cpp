// Loop natives: while, until, loop, repeat, forever, foreach, forall and remove-each. Each marks a loop
// frame named <body>, which break and continue unwind to, and evaluates its body into that frame's result
// slot, so a loop's result is the last iteration's value.
#include <cmath>
#include <vector>

#include "interpreter/code/code.h"
#include "interpreter/dispatch.h"
#include "interpreter/eval_internal.h"
#include "interpreter/interrupt.h"
#include "interpreter/natives/natives.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/hash.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/datatypes/string.h"
#include "runtime/exits.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/ownership.h"
#include "runtime/values/predefined.h"
#include "runtime/values/routines.h"
#include "runtime/values/support.h"

namespace zol::natives {

namespace {

using Step = LoopStep;

// Evaluates a body inside the loop frame; stops break and continue, lets every other exit pass. The body's
// decoded form is kept from one run to the next: looking it up again each time was most of a short body's
// cost.
Step run_body(const Cell* body, KeptForm* kept) {
    if (interrupt_poll()) return Step::passed;
    stack_reset();
    if (!code_run_kept(body, kept)) {
        eval_block(body, true);
        code_keep_form(body, kept);
    }
    return loop_step();
}

// Runs a loop's iterations in the loop frame that the native marked. `more` is asked before each
// iteration, `after` after each one that ran to its end or continued (the step says which); either ends
// the loop by answering false, and so does break. False when another exit (return, exit, throw)
// passes through: the native then returns at once and leaves the stacks to it.
template <class More, class After>
bool run_loop(const Cell* body, More more, After after) {
    KeptForm kept;
    while (more()) {
        Step step = run_body(body, &kept);
        if (step == Step::passed) return false;
        if (step == Step::broke || !after(step)) break;
    }
    return true;
}
template <class More>
bool run_loop(const Cell* body, More more) {
    return run_loop(body, more, [](Step) { return true; });
}

// The `more` of a loop that only break or another exit ends.
constexpr auto always = [] { return true; };

// The number of units from the head of a loop series to its tail (0 at or past the tail); an image's pixels.
uint32_t remaining(const Cell* series) {
    if (cell_is(series, TYPE_IMAGE)) return image_remaining(series);
    return series_buffer_length(series) - series_clamped_head(series);
}

// The value at a position of a series counted from its head (1 = the head), none past the tail.
void pick_into(Cell* target, const Cell* series, uint32_t position) {
    if (type_in(FAMILY_ANY_BLOCK, cell_type(series))) {
        Series* s = cell_series(series);
        uint32_t at = series_index(series) + position - 1;
        if (at < s->used()) {
            *target = s->cells()[at];
            target->header &= ~HDR_NEW_LINE;
        } else {
            set_none(target);
        }
        return;
    }
    GcRoot keep(*series);
    Cell* top = g_args.top;
    const Cell* v = action_of<ACT_PICK>(keep.get())(keep.get(), int(position), nullptr);
    *target = *v;
    g_args.top = top;
}

uint32_t word_count(const Cell* words) { return cell_is(words, TYPE_BLOCK) ? remaining(words) : 1; }

// Sets the loop's words (one word, or a block of them) from the series at its head and moves the head past
// them; false when no value is left.
bool next_words(Cell* series, const Cell* words, uint32_t* taken = nullptr) {
    if (!cell_is(words, TYPE_BLOCK) && type_in(FAMILY_ANY_BLOCK, cell_type(series))) {
        // One word over a block, the commonest loop: its next value, set straight from the cells.
        Series* s = cell_series(series);
        uint32_t at = series_index(series);
        if (at >= s->used()) return false;
        Cell value = s->cells()[at];
        value.header &= ~HDR_NEW_LINE;
        Cell word = *words;
        word_set_value(&word, &value);
        series->w1++;
        if (taken) *taken = 1;
        return true;
    }
    if (remaining(series) == 0) return false;
    if (cell_is(series, TYPE_MAP)) {
        if (taken) *taken = 0;  // remove-each takes no map
        return map_foreach_set_words(series, words);
    }
    uint32_t n = word_count(words);
    if (n == 0) fire(ERR_SCRIPT_INVALID_ARG, words);  // the body emptied the words: no step would advance
    if (cell_is(series, TYPE_IMAGE)) {
        image_foreach_set_words(words, series, n);
        series->w1 += n;
        if (taken) *taken = n;
        return true;
    }
    for (uint32_t i = 0; i < n; i++) {
        // Read again each time: picking a value can allocate.
        Cell word = cell_is(words, TYPE_BLOCK) ? cell_series(words)->cells()[series_index(words) + i] : *words;
        Cell value;
        pick_into(&value, series, i + 1);
        word_set_value(&word, &value);
    }
    series->w1 += n;
    if (taken) *taken = n;
    return true;
}

// How the runs of foreach_in_place ended: the series done or a break, an exit for someone else passing, or
// a value set whose run is the caller's to make (the body's kept form could not be used).
enum class InPlace : uint8_t { ended, passed, handed_back };

// The runs of a foreach of one global word over a block, while its body's kept form can be used: each value
// goes straight into the word's slot, which can raise nothing, so the body stays the current block from one
// run to the next, as the decoded foreach keeps it, and each run is its kept form's alone.
InPlace foreach_in_place(const Cell* body, Cell* series, Cell* word, KeptForm* kept) {
    BlockScope scope(body);
    for (;;) {
        // The series is read again each time: the body may have changed it.
        Series* s = cell_series(series);
        uint32_t at = series_index(series);
        if (at >= s->cell_count()) return InPlace::ended;  // a block: no division by the unit
        Cell value = s->cells()[at];
        value.header &= ~HDR_NEW_LINE;
        word_set_value(word, &value);
        series->w1++;
        if (interrupt_poll()) return InPlace::passed;
        stack_reset();
        if (!code_run_kept_current(body, kept)) return InPlace::handed_back;
        Step step = loop_step();
        if (step == Step::passed) return InPlace::passed;
        if (step == Step::broke) return InPlace::ended;
    }
}

// Removes count values at the head of a loop's series through the series' own remove.
void remove_at(Cell* series, uint32_t count) {
    Cell part;
    set_integer(&part, int32_t(count));
    GcRoot target(*series);
    Cell* top = g_args.top;
    action_of<ACT_REMOVE>(target.get())(target.get(), count > 1 ? &part : nullptr, nullptr);
    g_args.top = top;
}

void check_words(const Cell* words) {
    if (!cell_is(words, TYPE_BLOCK)) return;
    Series* s = cell_series(words);
    for (uint32_t i = series_index(words); i < s->used(); i++) {
        if (!type_in(FAMILY_ANY_WORD, cell_type(s->cells() + i))) fire(ERR_SCRIPT_INVALID_ARG, s->cells() + i);
    }
}

}  // namespace

int64_t loop_count(const Cell* value) {
    if (cell_is(value, TYPE_INTEGER)) return cell_int(value);
    double d = cell_float(value);
    if (!(d > -2147483649.0 && d < 2147483648.0)) fire(ERR_SCRIPT_OUT_OF_RANGE, value);
    return int64_t(std::trunc(d));
}

uint32_t native_while(const int32_t*) {
    GcRoot condition(*arg(0)), body(*arg(1));
    enter_loop();
    auto holds = [&] {
        stack_reset();
        eval_block(condition.get(), true);
        return while_condition_done() && logic_true();
    };
    // Another exit leaving the condition is still pending: it passes too.
    if (!run_loop(body.get(), holds) || unwind_pending()) return 0;
    while_result();
    leave_loop();
    return 0;
}

uint32_t native_until(const int32_t*) {
    GcRoot body(*arg(0));
    enter_loop();
    // continue skips the test of the body's value.
    if (!run_loop(body.get(), always, [](Step step) { return !until_stops(step); })) return 0;
    leave_loop();
    return 0;
}

uint32_t native_loop(const int32_t*) {
    int64_t count = loop_count(arg(0));
    if (count < 1) {
        result_none();
        return 0;
    }
    GcRoot body(*arg(1));
    enter_loop();
    int64_t done = 0;
    if (!run_loop(body.get(), [&] { return done++ < count; })) return 0;
    leave_loop();
    return 0;
}

uint32_t native_repeat(const int32_t*) {
    int64_t count = loop_count(arg(1));
    if (count < 1) {
        result_none();
        return 0;
    }
    GcRoot word(*arg(0)), body(*arg(2));
    enter_loop();
    int64_t i = 0;
    auto next_count = [&] {
        if (i >= count) return false;
        Cell counter;
        set_integer(&counter, int32_t(++i));
        word_set_value(word.get(), &counter);
        return true;
    };
    if (!run_loop(body.get(), next_count)) return 0;
    leave_loop();
    return 0;
}

uint32_t native_forever(const int32_t*) {
    GcRoot body(*arg(0));
    enter_loop();
    if (!run_loop(body.get(), always)) return 0;
    leave_loop();
    return 0;
}

uint32_t native_foreach(const int32_t*) {
    const Cell* words_in = arg(0);
    if (cell_is(words_in, TYPE_BLOCK) && word_count(words_in) == 0) fire(ERR_SCRIPT_INVALID_ARG, words_in);
    if (!cell_is(words_in, TYPE_BLOCK) && cell_is(arg(1), TYPE_MAP)) fire(ERR_SCRIPT_INVALID_ARG, arg(1));
    check_words(words_in);
    GcRoot body(*arg(2));
    Cell* series = stack_push(arg(1));
    Cell* words = stack_push(arg(0));
    enter_loop();
    unset_set_result();
    stack_keep_result();
    bool in_place = !cell_is(words, TYPE_BLOCK) && type_in(FAMILY_ANY_BLOCK, cell_type(series)) &&
                    word_context(words) == g_global_context && word_index(words) != WORD_UNRESOLVED;
    if (!in_place) {
        if (!run_loop(body.get(), [&] { return next_words(series, words); })) return 0;
        leave_loop();
        return 0;
    }
    // The first run (and any after the body's form was lost) finds the form and keeps it; the runs after it
    // go in place for as long as it can be used.
    KeptForm kept;
    bool value_set = false;
    for (;;) {
        if (!value_set && !next_words(series, words)) break;
        Step step = run_body(body.get(), &kept);
        if (step == Step::passed) return 0;
        if (step == Step::broke) break;
        value_set = false;
        if (!kept.code) continue;  // not decoded (yet)
        InPlace ran = foreach_in_place(body.get(), series, words, &kept);
        if (ran == InPlace::passed) return 0;
        if (ran == InPlace::ended) break;
        value_set = true;
    }
    leave_loop();
    return 0;
}

namespace {

// What foreach_split hands to each piece: the loop's word, its body and the body's kept form, and how the
// runs ended.
struct SplitLoop {
    Cell* word;
    const Cell* body;
    KeptForm kept;
    bool passed = false;
};

bool run_for_piece(void* context, Cell* piece) {
    auto* loop = static_cast<SplitLoop*>(context);
    Cell word = *loop->word;
    word_set_value(&word, piece);
    Step step = run_body(loop->body, &loop->kept);
    loop->passed = step == Step::passed;
    return step == Step::normal || step == Step::next;
}

}  // namespace

bool names_split(uint32_t symbol, uint32_t context) {
    static uint32_t split = 0;
    if (!split) {
        Cell word = word_load("split");
        split = symbol_resolve(word_symbol(&word));
    }
    return context == g_global_context && symbol_resolve(symbol) == split;
}

bool hands_to_split_text(const Cell* fn) {
    static uint32_t code = 0;
    if (!code) code = routine_lookup("split-text");
    if (!code || !cell_is(fn, TYPE_FUNCTION)) return false;
    // A function learns where its body hands its arguments when the body is first bound, at its first call
    // (or here, before it).
    GcRoot function(*fn);
    function_bind_body(function.get());
    return function_forwarded_code(function.get()) == code;
}

uint32_t foreach_split(const int32_t*) {
    GcRoot body(*arg(3));
    Cell *word = arg(0), *text = arg(1), *delimiter = arg(2);  // the frame's cells, read after the loop's is pushed
    enter_loop();
    unset_set_result();
    stack_keep_result();
    SplitLoop loop{word, body.get(), {}};
    string_split_each(text, delimiter, run_for_piece, &loop);
    if (loop.passed) return 0;
    leave_loop();
    return 0;
}

uint32_t native_forall(const int32_t*) {
    Cell word = *arg(0);
    const Cell* value = word_value_cell(&word);
    if (cell_is(value, TYPE_UNSET)) fire(ERR_SCRIPT_NO_VALUE, &word);
    if (!type_in(FAMILY_SERIES, cell_type(value))) fire_expect_arg_word(cell_type(value), &word);
    GcRoot body(*arg(1));
    Cell* saved = stack_push(value);
    Cell* loop_word = stack_push(&word);
    enter_loop();
    unset_set_result();
    stack_keep_result();
    auto advance = [&](Step) {
        Cell* current = word_value_cell(loop_word);
        if (!type_in(FAMILY_SERIES, cell_type(current)) || series_node(current) != series_node(saved)) {
            fire(ERR_SCRIPT_BAD_LOOP_SERIES, current);
        }
        current->w1++;
        return true;
    };
    if (!run_loop(body.get(), [&] { return remaining(word_value_cell(loop_word)) > 0; }, advance)) return 0;
    // The word goes back to the series at the position it had before the loop, after a break too.
    word_set_value(loop_word, saved);
    leave_loop();
    return 0;
}

uint32_t native_remove_each(const int32_t*) {
    const Cell* words_in = arg(0);
    check_words(words_in);
    GcRoot body(*arg(2));
    uint32_t n = word_count(words_in);  // then the count of values each iteration took
    Cell* series = stack_push(arg(1));
    GcRoot data(*arg(1));
    Cell* words = stack_push(arg(0));
    enter_loop();
    // The values the body says yes to are noted and removed in one sweep when the loop ends, however it ends:
    // removing each at once moved the whole rest of the series every time, work that grew with the square of
    // its length. The watch keeps the noted values, the iteration's own and the place the loop reads next
    // where the body's edits move them, so the values removed are those the body said yes to. A hash! is
    // indexed again once, after the sweep. A map's pairs, a series an object owns (its change reports) and an
    // image remove at once, through their own remove.
    bool swept = type_in(FAMILY_ANY_BLOCK | FAMILY_ANY_STRING, cell_type(series)) || cell_is(series, TYPE_BINARY) ||
                 cell_is(series, TYPE_VECTOR);
    swept = swept && !(cell_series(series)->flags & SER_INDEXED) && !ownership_get(series_node(series));
    uint32_t node = cell_is(series, TYPE_IMAGE) ? 0 : series_node(series);
    SeriesWatch watch(node, series_index(series), node ? cell_series(series)->used() : 0);
    auto next = [&] {
        if (!next_words(series, words, &n)) return false;
        if (node) {
            uint32_t length = cell_series(series)->used(), at = series_index(series) - n;
            watch.position = series_index(series);
            watch.current.clear();
            if (n > 0 && at < length) watch.current.push_back({at, std::min(n, length - at)});
        }
        return true;
    };
    // The body said yes: note, or remove at once, this iteration's values, wherever its edits left them.
    auto remove_if_true = [&](Step step) {
        if (!watch.moved.empty()) series_watch_settle(&watch);
        if (node) {
            // Values added at the tail move nothing and tell nothing. A series shorter than the edits told was
            // rewritten by one that says nothing of what it moved (every edit here tells, a trim too: this is
            // the guard for one that may come to forget): no place noted can be trusted any more, and removing
            // there could take values the body never said yes to.
            uint32_t length = cell_series(series)->used();
            if (length < watch.length) {
                watch.pending.clear();
                watch.current.clear();
            }
            watch.length = length;
        }
        if (node) series->w1 = watch.position;
        if (step == Step::next || !cell_true(g_args.base)) return true;
        if (swept) {
            // (A body that moved the values back before the place the loop reads, as a reverse does, may have
            // them said yes to twice: they are noted once.)
            for (const UnitRun& r : watch.current) runs_add(watch.pending, r);
            return true;
        }
        if (!node) {
            // An image's pixels: its remove says what it makes of them.
            series->w1 -= n;
            remove_at(series, n);
            return true;
        }
        std::vector<UnitRun> runs = std::move(watch.current);
        watch.current.clear();
        for (size_t i = runs.size(); i-- > 0;) {
            series->w1 = runs[i].index;
            remove_at(series, runs[i].count);  // the watch follows the removal
        }
        series->w1 = watch.position;
        return true;
    };
    // After an error the frames are unwound already: nothing may allocate (and so raise) again. A hash!,
    // whose index would have to be made again, keeps its values then.
    auto sweep = [&](bool may_allocate) {
        if (!watch.moved.empty()) series_watch_settle(&watch);
        watch.leave();
        if (!swept || watch.pending.empty() || (!may_allocate && cell_is(series, TYPE_HASH))) return;
        uint32_t gone = 0;
        for (const UnitRun& r : watch.pending) {
            if (r.index < series_index(series)) gone += std::min(r.count, series_index(series) - r.index);
        }
        series_remove_runs(node, watch.pending);
        watch.pending.clear();
        series->w1 -= gone;
        hash_upkeep(data.get(), HashEdit::rebuilt, 0, 0);  // a hash!'s index; any other block's decoded form
    };
    bool ended;
    try {
        ended = n == 0 || run_loop(body.get(), next, remove_if_true);
    } catch (...) {
        sweep(false);  // what the body said before the error is done
        throw;
    }
    sweep(true);
    if (!ended) return 0;
    stack_set_only_result(data.get());
    leave_loop();
    return 0;
}

}  // namespace zol::natives
