// The control natives a decoded form runs in place: if, unless, either, loop, repeat, while, until, forever,
// reduce, any and all. Each pushes the frames the native would (its own, named by its word, then the loop frame) and
// follows the natives' own protocol for loops and branches (natives.h), so that a break, an error or a trace
// meets the same stacks and the same rules as the native itself.
#include "run.h"

#include "interpreter/interrupt.h"
#include "interpreter/trace.h"

namespace zol::code {

namespace {

using natives::LoopStep;

// The frame a control native would have: named by its word, its arguments from the base up.
inline bool enter_control(Run& r, const Node& n, const CallInfo& site) {
    if (!holds(r, n)) return false;
    mark_frame(site.symbol, site.word_context, KH_INTERP_CALL);
    return true;
}

// The end of a loop native run in place: the loop frame's result becomes the native's, and the native's frame
// goes.
inline void leave_loop_native() {
    natives::leave_loop();
    unwind_frame();
}

// After a decoded argument ended elsewhere: the rest of the arguments plainly, then the native itself.
[[gnu::noinline]] uint32_t finish_plainly(Run& r, const CallInfo& site, uint32_t done, uint32_t p) {
    p = fetch_plain(r, site, &site.value, done, p);
    if (unwind_pending()) return p;
    call_entry(TYPE_NATIVE, function_entry(&site.value), NO_REFINEMENTS);
    if (unwind_pending()) return p;
    unwind_frame();
    return p;
}

// Evaluates the condition or count expression into the base; false when the native is to finish plainly
// (*p is then where the expression ended) or an exit is pending.
// simple_tried: the expression is simple and was found not computable in place just now.
[[gnu::always_inline]] inline bool control_argument(Run& r, const Node& n, const CallInfo& site, uint32_t skip, uint32_t* p,
                                                    bool simple_tried = false) {
    const Node& a = r.code->nodes.data()[n.children];
    *p = simple_tried ? exec_expr_unsimple(r, a) : eval_arg(r, a);
    if (unwind_pending()) return false;
    const Cell* arg = g_args.top - 1;
    if (!((r.code->types.data()[site.types + skip] >> cell_type(arg)) & 1)) refuse_arg(site, &site.value, arg, skip);
    return r.code->valid && *p == a.end;
}

// Whether a loop run in place goes on after a run of its body (natives::loop_step); an exit for someone else
// stops it and sets passed: the stacks are then that exit's.
inline bool goes_on(bool* passed) {
    LoopStep step = natives::loop_step();
    *passed = step == LoopStep::passed;
    return step == LoopStep::normal || step == LoopStep::next;
}

// A branch native in its frame: the condition given (when it was computed already) or evaluated now, then the
// branch taken.
[[gnu::always_inline]] inline uint32_t branch_in_frame(Run& r, const Node& n, const CallInfo& site, const Cell* condition,
                                                       bool simple_tried = false) {
    uint32_t blocks = n.kind == K_EITHER ? 2 : 1;
    uint32_t p = r.code->nodes.data()[n.children].end;
    Cell* caller = g_args.base;
    mark_frame(site.symbol, site.word_context, KH_INTERP_CALL);
    if (condition) {
        push(condition);
    } else if (!control_argument(r, n, site, 0, &p, simple_tried)) {
        if (unwind_pending()) return p;
        return finish_plainly(r, site, 1, p);
    }
    uint32_t native = function_entry(&site.value);
    int taken = natives::branch_index(native, natives::branch_truth(native));
    if (taken >= 0) {
        Cell block = r.cells[p + uint32_t(taken)];
        run_block(&block, true, &r);
        if (unwind_pending()) return p + blocks;
    } else {
        natives::result_none();
    }
    pop_frame_to(caller);
    return p + blocks;
}

// The decoded forms of a branch native's blocks, kept in its site once all of them have one (as a function
// body's branch keeps them): the one of the block taken, or null.
[[gnu::noinline]] Code* look_up_taken(const Run& r, const Node& n, const CallInfo& site, const Cell* branch) {
    const Cell* first = r.cells + r.code->nodes.data()[n.children].end;
    Code* found[2] = {branch_code(r, first), n.kind == K_EITHER ? branch_code(r, first + 1) : nullptr};
    if (found[0] && (n.kind != K_EITHER || found[1])) {
        site.found[0] = found[0];
        site.found[1] = found[1];
        site.found_drops = g_drops;
    }
    return found[branch - first];
}

// A branch native whose condition was computed without running code, the block taken being one that runs:
// the native's frame with the condition in it (an error in the branch names the native, as it would), then
// the branch's decoded form straight from the site, its value the native's.
[[gnu::noinline]] uint32_t branch_run(Run& r, const Node& n, const CallInfo& site, const Cell* condition,
                                      const Cell* branch, Code* b) {
    uint32_t end = branch_end(r.code, n);
    Cell* caller = g_args.base;
    if (b && !b->only && g_frames.top + 1 + g_block_depth < g_frames.end) {
        // A body of several expressions, run in line: the room for the native's frame and for the block's
        // level is asked at once (near the end of the stack each is asked on its own, below, so that it
        // overflows at the same depth), and the block, read from the code's cells, is current at its
        // decoded head.
        stack_check_native();
        push_frame(site.frame_header, site.word_context, stack_index(caller), g_args.top);
        push(condition);
        BlockScope scope(branch, Checked::all);
        run_tops(b, r.locals, true);
        if (unwind_pending()) return end;
        pop_frame_to(caller);
        return end;
    }
    mark_site_frame(site);
    push(condition);
    if (b && !b->only) {
        // A body of several expressions made current and run straight from here: the frame just pushed
        // checked the machine stack, so only the room for the block is asked.
        BlockScope scope(branch, Checked::machine_stack);
        run_code_scoped(b, r.locals, true);
    } else if (b) {
        // The block is read from the code's cells before anything runs.
        run_code_fast(b, branch, r.locals, true);
    } else {
        Cell block = *branch;
        run_block(&block, true, &r);
    }
    if (unwind_pending()) return end;
    pop_frame_to(caller);
    return end;
}

// The decoded form of a loop body and the locals it reads, when it has one that the loop can run.
[[gnu::noinline]] Code* loop_code(const Run& r, const Cell* body, Cell** locals) {
    Code* c = code_of(cell_series(body));
    if (!c || c->start != series_index(body)) return nullptr;
    *locals = r.locals;
    if (c->context && c->context != r.code->context && !(*locals = running_locals(c->context))) return nullptr;
    return used(c);
}

// The runs of a loop or repeat whose counter goes straight into its slot: nothing between two runs of the
// body can raise an error, so the body stays the current block from the first run to the last; its decoded
// form then cannot be freed while the loop runs, and is looked up again only when it was dropped. False
// when an exit for someone else passed through.
bool run_counted(Run& r, const CallInfo& site, Cell* body, int64_t count, bool repeat) {
    BlockScope scope(body);
    Code* c = nullptr;
    Cell* locals = nullptr;
    Run b{nullptr, nullptr, nullptr};  // the body's, while c stays valid
    bool assignment = false;            // the body is one assignment (the usual one of a counting loop)
    const IntProgram* program = nullptr;  // the assigned value's, when it has one
    bool passed = false;
    for (int64_t i = 1; i <= count; i++) {
        // Ctrl-C stops the loop before a run, as it stops the native's.
        if (interrupt_poll()) {
            passed = true;
            break;
        }
        if (repeat) {
            Cell counter;
            set_integer(&counter, int32_t(i));
            store_plain(r, site.loop_ref, site.loop_word, &counter);
        }
        Cell* result = stack_reset();  // the loop frame's result slot
        if (!c || !c->valid) {
            c = loop_code(r, body, &locals);
            if (c) b = Run{c, code_cells(c), locals};
            // (a set-word of another context is set plainly: no slot to store into in place)
            assignment = c && c->only && c->only->kind == K_SET && c->only->alone() && c->only->ref != REF_OTHER;
            program = nullptr;
            if (assignment) {
                const Node& value = c->nodes.data()[c->only->children];
                if (value.simple() && value.site && value.operand <= OPERAND_PAREN) program = &c->programs.data()[value.site - 1];
            }
        }
        if (program) {
            // An assignment of integers computed by its program: nothing can raise or run code, so the run
            // is the store alone (exec_set's simple case).
            // The machine runs this run and the ones after it for as long as they are of that kind.
            const Node& only = *c->only;
            const Node& value = c->nodes.data()[only.children];
            if ((program->version == g_global_version && program->drops == g_drops) || program_holds(b, value, *program)) {
                CountedAssignment runs{&r, &site, repeat, &only, i, count, {}};
                bool all = int_machine<true>(b, *program, nullptr, nullptr, &runs);
                if (runs.i > i) {
                    *result = runs.value;
                    g_args.top = result + 1;
                }
                if (all) break;
                // Run runs.i (its counter stored) could not be done by the machine: the general way below,
                // its value pushed into the result slot over the machine's last one.
                i = runs.i;
                g_args.top = result;
            }
        }
        if (c && c->only) {
            // A body of one expression, as run_code_scoped runs it, its value left in the result slot.
            const Node& only = *c->only;
            series_set_index(&current_block(), c->start);
            uint32_t next = assignment ? exec_set(b, only) : eval_arg(b, only);
            if (!unwind_pending() && (!c->valid || next != only.end) && next < c->end) eval_block_from(next, c->end, result);
            if (!unwind_pending()) {
                g_args.top = result + 1;
                continue;
            }
        } else if (c) {
            run_code_scoped(c, locals, true);
        } else {
            run_block(body, true, &r);
        }
        if (!goes_on(&passed)) break;
    }
    return !passed;
}

// The runs of a foreach of one word over a block: before each run the next value goes straight into the
// word's slot, which can raise nothing, so the body stays the current block from the first run to the last
// (as run_counted keeps it). False when an exit for someone else passed through.
bool run_each(Run& r, const CallInfo& site, Cell* body, Cell* series) {
    BlockScope scope(body);
    Code* c = nullptr;
    Cell* locals = nullptr;
    bool passed = false;
    for (;;) {
        // The series is read again each time: the body may have changed it.
        Series* s = cell_series(series);
        uint32_t at = series_index(series);
        if (at >= s->cell_count()) break;  // a block: no division by the unit
        Cell value = s->cells()[at];
        value.header &= ~HDR_NEW_LINE;
        store(r, site.loop_ref, site.loop_word, &value);
        series->w1++;
        // Ctrl-C stops the loop before a run, as it stops the native's.
        if (interrupt_poll()) {
            passed = true;
            break;
        }
        stack_reset();
        if (!c || !c->valid) c = loop_code(r, body, &locals);
        if (c) {
            run_code_scoped(c, locals, true);
        } else {
            run_block(body, true, &r);
        }
        if (!goes_on(&passed)) break;
    }
    return !passed;
}

}  // namespace

[[gnu::noinline]] uint32_t exec_branch(Run& r, const Node& n) {
    if (!holds(r, n)) return plain_primary(r, n.pos);
    const CallInfo& site = r.code->sites[n.site];
    Cell condition;
    bool truth;
    if (!int_condition(r, n, site, &condition, &truth)) {
        // A condition reading a path was tried the simple way by int_condition already.
        const Node& a = r.code->nodes.data()[n.children];
        return branch_in_frame(r, n, site, nullptr, a.shape == SHAPE_SIMPLE_PATH);
    }
    // A condition that runs no code, then a branch that runs none either: the native's frame would be seen by
    // nobody, so it is left out.
    const Cell* branch = branch_taken(r, n, site, truth);
    if (!branch) {
        push(&g_none_value);
        return branch_end(r.code, n);
    }
    const Cell* first = r.cells + r.code->nodes.data()[n.children].end;
    Code* b = site.found_drops == g_drops ? site.found[branch - first] : look_up_taken(r, n, site, branch);
    if (b && b->single) {
        if (const Cell* value = plain_operand(Run{b, code_cells(b), r.locals}, *b->only)) {
            push(value);
            return branch_end(r.code, n);
        }
    }
    return branch_run(r, n, site, &condition, branch, b);
}

[[gnu::noinline]] uint32_t exec_loop(Run& r, const Node& n) {
    const CallInfo& site = r.code->sites[n.site];
    bool repeat = n.kind == K_REPEAT;
    if (!enter_control(r, n, site)) return plain_primary(r, n.pos);
    Cell* word = nullptr;
    if (repeat) {
        word = g_args.top;
        push(r.cells + n.pos + 1);
    }
    uint32_t p;
    if (!control_argument(r, n, site, repeat ? 1 : 0, &p)) {
        if (unwind_pending()) return p;
        return finish_plainly(r, site, repeat ? 2 : 1, p);
    }
    int64_t count = natives::loop_count(g_args.top - 1);
    if (count < 1) {
        natives::result_none();
        unwind_frame();
        return p + 1;
    }
    Cell* body = g_args.top;
    push(r.cells + p);
    natives::enter_loop();
    bool passed = false;
    if (!repeat || site.loop_ref != REF_OTHER) {
        passed = !run_counted(r, site, body, count, repeat);
    } else {
        // The word is an object's or another context's: set as the native sets it, handlers and all.
        for (int64_t i = 1; i <= count; i++) {
            if (interrupt_poll()) {
                passed = true;
                break;
            }
            Cell counter;
            set_integer(&counter, int32_t(i));
            word_set_value(word, &counter);
            stack_reset();
            run_block(body, true, &r);
            if (!goes_on(&passed)) break;
        }
    }
    if (!passed) leave_loop_native();
    return p + 1;
}

namespace {

// Whether foreach's series is a call of split as the library made it (its word still holding the function
// decoded, which still hands its arguments to split-text): the plain evaluator then runs the loop, making
// each piece as the loop comes to it rather than the whole block first.
bool over_library_split(const Run& r, const Node& n) {
    const Node& a = r.code->nodes.data()[n.children];
    if (!is_call(a.kind) || a.ref != REF_GLOBAL) return false;
    const CallInfo& split = r.code->sites[a.site];
    return natives::names_split(split.symbol, g_global_context) && holds(r, a) && natives::hands_to_split_text(&split.value);
}

}  // namespace

// foreach with its word where it stands: over a block and into a local or global word, the loop run here;
// anything else (a map, a string, an object's word) the native runs, with the arguments fetched here.
[[gnu::noinline]] uint32_t exec_foreach(Run& r, const Node& n) {
    const CallInfo& site = r.code->sites[n.site];
    if (over_library_split(r, n) || !enter_control(r, n, site)) return plain_primary(r, n.pos);
    push(r.cells + n.pos + 1);
    uint32_t p;
    if (!control_argument(r, n, site, 1, &p)) {
        if (unwind_pending()) return p;
        return finish_plainly(r, site, 2, p);
    }
    Cell* body = g_args.top;
    push(r.cells + p);
    if (site.loop_ref == REF_OTHER || !type_in(FAMILY_ANY_BLOCK, cell_type(body - 1))) {
        call_entry(TYPE_NATIVE, function_entry(&site.value), NO_REFINEMENTS);
        if (unwind_pending()) return p + 1;
        unwind_frame();
        return p + 1;
    }
    // The native's own cells: its copies of the series (whose head moves) and of the word, then the loop
    // frame, whose result stays unset when the series is empty.
    Cell* series = g_args.top;
    push(body - 1);
    push(body - 2);
    natives::enter_loop();
    unset_set_result();
    stack_keep_result();
    if (run_each(r, site, body, series)) leave_loop_native();
    return p + 1;
}

[[gnu::noinline]] uint32_t exec_block_loop(Run& r, const Node& n) {
    const CallInfo& site = r.code->sites[n.site];
    if (!enter_control(r, n, site)) return plain_primary(r, n.pos);
    uint32_t blocks = n.kind == K_WHILE ? 2 : 1;
    Cell* first = g_args.top;
    push(r.cells + n.pos + 1);
    if (blocks == 2) push(r.cells + n.pos + 2);
    Cell* body = first + blocks - 1;
    natives::enter_loop();
    for (;;) {
        if (interrupt_poll()) return n.pos + 1 + blocks;
        if (n.kind == K_WHILE) {
            stack_reset();
            run_block(first, true, &r);
            if (!natives::while_condition_done()) return n.pos + 3;
            if (!logic_true()) break;
        }
        stack_reset();
        run_block(body, true, &r);
        LoopStep step = natives::loop_step();
        if (step == LoopStep::passed) return n.pos + 1 + blocks;
        if (step == LoopStep::broke || (n.kind == K_UNTIL && natives::until_stops(step))) break;
    }
    if (n.kind == K_WHILE) natives::while_result();
    leave_loop_native();
    return n.pos + 1 + blocks;
}

namespace {

// The values of a block's expressions appended to out, a block nobody has seen yet: through the block's
// decoded form c (null: none) while it holds, then plainly from where it stopped. The caller keeps the block
// rooted and has pushed the frame the values are evaluated in. The block is not made current, so that errors
// read as they do from the plain evaluator: its decoded form says itself that it is being read, or a change to
// the block by one of its expressions would free it under the run.
[[gnu::always_inline]] inline void reduce_values(const Cell* block, Code* c, Cell* locals, Cell* out) {
    uint32_t position = series_index(block), end = cell_series(block)->cell_count();
    bool decoded = c != nullptr;
    Run sub{c, decoded ? code_cells(used(c)) : nullptr, locals};
    CodeReader reading(c);
    size_t t = 0;
    while (position < end) {
        stack_reset();
        if (decoded && c->valid && t < c->tops.size()) {
            const Node& e = c->nodes[c->tops[t++]];
            position = eval_arg(sub, e);
            decoded = position == e.end;
        } else {
            decoded = false;
            position = eval_next(block, position, end, EVAL_PUSH);
        }
        if (unwind_pending()) return;
        // The value stays on the argument stack, where the collector sees it, until it is in the result.
        Cell v = *stack_top();
        v.header &= ~HDR_NEW_LINE;  // reduce drops the line breaks the values carry
        // The result is made with room for the values the block is known to give: the append needs no
        // growth (and, nobody having seen the result yet, it has no decoded form to drop).
        Series* s = cell_series(out);
        if (s->tail + sizeof(Cell) <= s->size) {
            series_cells_to_write(s)[s->cell_count()] = v;
            s->tail += sizeof(Cell);
        } else {
            *block_alloc_tail(out) = v;
        }
        uint32_t now = cell_series(block)->cell_count();
        if (now < end) end = now;
    }
}

// The room the result of reduce takes: a decoded block knows how many values it gives (a node of two calls
// is two cells, not the eight of its source).
inline uint32_t reduce_room(const Code* c, const Cell* block) {
    uint32_t room = c ? uint32_t(c->tops.size()) : cell_series(block)->cell_count() - series_index(block);
    return room ? room : 1;
}

}  // namespace

// reduce of a block in the code: its expressions evaluated as decoded with it, the block being evaluated
// staying the current one, as the native does it.
[[gnu::noinline]] uint32_t exec_reduce(Run& r, const Node& n) {
    const CallInfo& site = r.code->sites[n.site];
    if (!enter_control(r, n, site)) return plain_primary(r, n.pos);
    Cell* value = g_args.top;
    push(r.cells + n.pos + 1);
    Cell block = *value;
    stack_mark_call(&g_word[W_BODY]);
    uint32_t start = series_index(&block);
    Code* c = code_of(cell_series(&block));
    GcRoot out;
    set_series(out.get(), TYPE_BLOCK, series_alloc_cells(reduce_room(c && c->start == start ? c : nullptr, &block)));
    c = code_of(cell_series(&block));  // the allocation may have collected, and dropped it
    Cell* locals = r.locals;
    bool decoded = c && c->start == start;
    if (decoded && c->context != r.code->context && c->context) decoded = (locals = running_locals(c->context));
    reduce_values(&block, decoded ? c : nullptr, locals, out.get());
    if (unwind_pending()) return n.pos + 2;
    stack_set_only_result(out.get());
    unwind_frame_return();
    unwind_frame();
    return n.pos + 2;
}

// An expression that is only a call of a native or action whose arguments are all simple, run while nothing
// is traced.
[[gnu::always_inline]] inline bool bare_entry_call(const Run& r, const Node& e) {
    if (!is_call(e.kind) || !e.alone() || g_trace_active) return false;
    return has_simple_args(e.kind) && r.code->sites[e.site].callee == CALLEE_ENTRY;
}

// any and all of a block whose every expression is simple now (`any [select counts word 0]`): its value,
// computed without the native's frame, which nobody could see as nothing runs code or raises. False, with
// nothing done, when the block has no decoded form covering it or an expression is not simple now.
bool any_all_simple(const Run& r, const Node& n, Cell* out) {
    const Cell* block = r.cells + n.pos + 1;
    Series* s = cell_series(block);
    Code* c = code_of(s);
    uint32_t position = series_index(block);
    if (!c || c->start != position || !c->valid || c->tops.empty()) return false;
    // Only locals the running code reads itself: a block computed in place for a call that has no frame yet
    // (a function body's branch) would find another call's among the running ones.
    if (c->context != r.code->context && c->context) return false;
    Run sub{c, code_cells(c), r.locals};
    bool any = n.kind == K_ANY;
    for (uint32_t t : c->tops) {
        const Node& e = c->nodes.data()[t];
        if (!e.simple() || e.pos != position || !eval_simple(sub, e, out)) return false;
        position = e.end;
        if (any == cell_true(out)) {
            if (!any) set_none(out);
            used(c);
            return true;
        }
    }
    // Every expression read: none (any), or the last value (all).
    if (position != s->used()) return false;
    if (any) set_none(out);
    used(c);
    return true;
}

// any and all of a block in the code: one expression at a time, as decoded with it, each in the frame named
// <body> the native gives it (left out for one that runs no code and raises nothing), the block not made
// current, until one is true (any) or false (all).
[[gnu::noinline]] uint32_t exec_any_all(Run& r, const Node& n) {
    const CallInfo& site = r.code->sites[n.site];
    if (!holds(r, n)) return plain_primary(r, n.pos);
    Cell simple;
    if (any_all_simple(r, n, &simple)) {
        push(&simple);
        return n.pos + 2;
    }
    mark_frame(site.symbol, site.word_context, KH_INTERP_CALL);
    bool any = n.kind == K_ANY;
    Cell* value = g_args.top;
    push(r.cells + n.pos + 1);
    Cell block = *value;
    uint32_t start = series_index(&block), end = cell_series(&block)->used();
    Code* c = code_of(cell_series(&block));
    Cell* locals = r.locals;
    bool decoded = c && c->start == start;
    if (decoded && c->context != r.code->context && c->context) decoded = (locals = running_locals(c->context));
    Run sub{c, decoded ? code_cells(used(c)) : nullptr, locals};
    // The block is not made current, as the native does not: its form says itself that it is being read.
    CodeReader reading(decoded ? c : nullptr);
    size_t t = 0;
    bool ran = false;
    for (uint32_t position = start; position < end;) {
        if (decoded && c->valid && t < c->tops.size()) {
            const Node& e = c->nodes[c->tops[t++]];
            if (e.simple() && push_simple(sub, e)) {
                position = e.end;
            } else if (bare_entry_call(sub, e)) {
                // A native's or action's call whose arguments are simple pushes its own frame before it can
                // raise: the hidden frame around it would name nothing any error or trace shows.
                position = eval_arg(sub, e);
                if (unwind_pending()) return n.pos + 2;
            } else {
                mark_frame(&g_word[W_BODY], KH_INTERP_CALL);
                position = eval_arg(sub, e);
                if (unwind_pending()) return n.pos + 2;
                unwind_frame();
            }
            decoded = position == e.end;
        } else {
            decoded = false;
            position = eval_one(&block, position, end, true);
            if (unwind_pending()) return n.pos + 2;
        }
        ran = true;
        bool truthy = cell_true(stack_top());
        if (any == truthy) {
            if (any) {
                stack_set_only_result(stack_top());
            } else {
                natives::result_none();
            }
            unwind_frame();
            return n.pos + 2;
        }
        if (any || position < end) stack_pop(1);
    }
    if (any || !ran) {
        natives::result_none();
    } else {
        stack_set_only_result(stack_top());
    }
    unwind_frame();
    return n.pos + 2;
}

}  // namespace zol::code

namespace zol {

bool code_reduce(const Cell* block, Cell* out) {
    using namespace code;
    if (g_code_policy == CodePolicy::never || g_trace_active) return false;
    uint32_t start = series_index(block);
    Code* c = form_to_run(block);  // may decode it now: allocates
    if (!c || c->start != start) return false;
    set_series(out, TYPE_BLOCK, series_alloc_cells(reduce_room(c, block)));
    // The allocation may have collected and dropped the form: the block is then read plainly.
    if (code_of(cell_series(block)) != c) c = nullptr;
    Cell* locals = nullptr;
    if (c && c->context && !(locals = running_locals(c->context))) c = nullptr;
    reduce_values(block, c, locals, out);
    return true;
}

}  // namespace zol
