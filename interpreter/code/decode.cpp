// The decoder: reads a block's cells once into its decoded form (form.h), following the words to what they
// hold now: calls with their arity and argument expressions, operators, the control natives run in place
// and the blocks nested in them. Also what becomes of forms: when a block is decoded, how a form is dropped
// when its block changes, and what the collector keeps of it.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "form.h"
#include "interpreter/natives/natives.h"
#include "platform/platform.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/values/predefined.h"

namespace zol {

CodePolicy g_code_policy = CodePolicy::automatic;

namespace code {

CodeStats g_code_stats{};
uint64_t g_drops = 1;

namespace {

constexpr int MAX_DEPTH = 48;  // nesting of decoded expressions; deeper ones stay plain
constexpr uint32_t MAX_PATH = 8;  // cells of a decoded path; longer ones stay plain

// When a block is decoded. Decoding a block costs about as much time as ten plain runs of it, and its form
// takes about five times the block's memory, so a block earns one by running: it is decoded on its
// FIRST_RUNS-th run, or on its second once it has outlived a collection (a library function, a body kept in
// a word), as code that makes blocks or functions anew seldom runs one many times and seldom keeps it. A
// block whose form was dropped (its cells changed) waits twice as long for the next one, and after
// MAX_DROPS drops it stays plain. How FIRST_RUNS was chosen: docs/design.md.
constexpr uint32_t FIRST_RUNS = 32;
constexpr uint32_t MAX_DROPS = 15;
// A form that more ticks than that have passed since its last use is dropped, its block no longer run (see
// tick and drop_idle_forms); such drops count up to IDLE_MOST_DROPS, where a block waits MAX_RUNS runs for
// its next form.
constexpr uint32_t IDLE_TICKS = 1;
constexpr uint64_t TICK_BYTES = 1 << 20;

// A block's history kept in its buffer's flags: the runs without a form since it was made or its last form
// was dropped (saturating), then how many of its forms were dropped.
constexpr uint32_t RUNS_BITS = 7;
constexpr uint32_t MAX_RUNS = (1u << RUNS_BITS) - 1;
constexpr uint32_t IDLE_MOST_DROPS = 2;
inline uint32_t history_of(const Series* s) { return (s->flags & SER_RUNS_MASK) >> SER_RUNS_SHIFT; }
inline void set_history(Series* s, uint32_t runs, uint32_t drops) {
    uint32_t h = runs | drops << RUNS_BITS;
    s->flags = (s->flags & ~SER_RUNS_MASK) | ((h << SER_RUNS_SHIFT) & SER_RUNS_MASK);
}

// Whether a block that ran that many times without a form (this run included) is decoded now.
inline bool earned(const Series* s, uint32_t runs, uint32_t drops) {
    if (drops == 0 && runs >= 2 && (s->flags & SER_AGED)) return true;
    uint32_t wanted = drops < RUNS_BITS ? FIRST_RUNS << drops : MAX_RUNS;
    return runs >= (wanted < MAX_RUNS ? wanted : MAX_RUNS);
}

// What a decoder gathers before the form's size is known. One is kept per level of nesting (a block's
// decoder decodes the blocks nested in it) from one decode to the next, so that decoding grows no arrays
// once blocks of that size have been seen; the form then takes one allocation of the size found.
struct Scratch {
    std::vector<Node> nodes;
    std::vector<uint32_t> tops;
    std::vector<OpSite> ops;
    std::vector<CallInfo> sites;
    std::vector<uint64_t> types;
    std::vector<Cell> fills;
    std::vector<ParenOperand> parens;
    std::vector<PathInfo> paths;
    std::vector<Cell> path_cells;
    std::vector<uint32_t> path_slots;
    std::vector<Refinement> refinements;
    std::vector<int32_t> path_refs;
    std::vector<IntProgram> programs;
    std::vector<IntOp> int_ops;
    std::vector<InlinedParen> int_parens;
    std::vector<Cell> held;
    // An expression's operators, and a call's arguments, while the nested ones are decoded: stacks.
    std::vector<OpSite> pending_ops;
    std::vector<uint32_t> pending_args;

    void clear() {
        nodes.clear();
        tops.clear();
        ops.clear();
        sites.clear();
        types.clear();
        fills.clear();
        parens.clear();
        paths.clear();
        path_cells.clear();
        path_slots.clear();
        refinements.clear();
        path_refs.clear();
        programs.clear();
        int_ops.clear();
        int_parens.clear();
        held.clear();
        pending_ops.clear();
        pending_args.clear();
    }
};

class Decoder {
public:
    Decoder(const Code& code, Scratch& scratch, const Cell* cells, Cell* locals)
        : c_(code), s_(scratch), cells_(cells), locals_(locals) {}

    void decode_block() {
        uint32_t position = c_.start;
        while (position < c_.end) {
            uint32_t n = expression(position, true);
            s_.tops.push_back(n);
            position = s_.nodes[n].end;
            if (position == UNKNOWN) break;
        }
    }

private:
    const Code& c_;
    Scratch& s_;
    const Cell* cells_;
    Cell* locals_;
    int depth_ = 0;

    uint32_t new_node(Kind kind, uint32_t pos) {
        Node n{};
        n.kind = kind;
        n.pos = pos;
        n.term_ref = REF_NONE;
        n.primary_end = pos + 1;
        n.end = pos + 1;
        s_.nodes.push_back(n);
        return uint32_t(s_.nodes.size() - 1);
    }

    RefKind ref_of(const Cell* w, uint32_t* index) const {
        uint32_t context = word_context(w), i = word_index(w);
        *index = i;
        if (!context || i == WORD_UNRESOLVED) return REF_OTHER;
        if (context == g_global_context) return REF_GLOBAL;
        if (context == c_.context) return REF_LOCAL;
        if (context == g_library_context) return REF_LIBRARY;
        return REF_OTHER;
    }

    // The word's value now, when it can be read.
    const Cell* peek(const Cell* w) const {
        uint32_t index;
        RefKind ref = ref_of(w, &index);
        if (ref == REF_LOCAL) return locals_ ? locals_ + index : nullptr;
        return word_slot(w);
    }

    uint32_t paren_entry(uint32_t pos) const {
        for (uint32_t i = 0; i < s_.parens.size(); i++) {
            if (s_.parens[i].pos == pos && !s_.parens[i].run) return i;
        }
        s_.parens.push_back(ParenOperand{pos});
        return uint32_t(s_.parens.size() - 1);
    }

    // Whether the block of an any or all has a decoded form whose expressions are all simple (an operand then,
    // computed in place while they stay so).
    bool all_simple(const Node& n) const {
        const Cell* block = cells_ + n.pos + 1;
        if (n.pos + 1 >= c_.end || !cell_is(block, TYPE_BLOCK)) return false;
        const Code* inner = static_cast<const Code*>(cell_series(block)->code);
        if (!inner || inner->start != series_index(block) || inner->tops.empty()) return false;
        for (uint32_t t : inner->tops) {
            if (!inner->nodes[t].simple()) return false;
        }
        return true;
    }

    void operand_of(const Node& n, Operand* kind, uint32_t* at) const {
        *at = n.pos;
        if (n.kind == K_LITERAL) {
            *kind = OPERAND_LITERAL;
        } else if (n.kind == K_PAREN) {
            // A paren holding one simple expression is an operand too (checked again when it is read).
            const Code* inner = static_cast<const Code*>(cell_series(cells_ + n.pos)->code);
            *kind = inner && inner->simple_single ? OPERAND_PAREN : OPERAND_NONE;
            if (*kind == OPERAND_PAREN) *at = paren_entry(n.pos);
        } else if (is_intrinsic(n.kind) || ((n.kind == K_ANY || n.kind == K_ALL) && all_simple(n))) {
            *kind = OPERAND_CALL;
            *at = uint32_t(&n - s_.nodes.data());
        } else if (n.kind == K_PATH_PICK) {
            *kind = OPERAND_PATH;
            *at = uint32_t(&n - s_.nodes.data());
        } else if (n.kind != K_WORD) {
            *kind = OPERAND_NONE;
        } else if (n.ref == REF_LOCAL || n.ref == REF_GLOBAL) {
            *kind = n.ref == REF_LOCAL ? OPERAND_LOCAL : OPERAND_GLOBAL;
            *at = n.index;
        } else {
            *kind = OPERAND_OTHER;
        }
    }

    bool is_word_at(uint32_t pos) const { return pos < c_.end && cell_is(cells_ + pos, TYPE_WORD); }

    // An expression: a primary value, then (with infix) the operators after it.
    uint32_t expression(uint32_t pos, bool infix) {
        uint32_t n = primary(pos);
        uint32_t p = s_.nodes[n].primary_end;
        operand_of(s_.nodes[n], &s_.nodes[n].operand, &s_.nodes[n].operand_at);
        if (p == UNKNOWN || !infix) {
            s_.nodes[n].end = p;
            Operand o = s_.nodes[n].operand;
            bool simple = !infix && p != UNKNOWN && o != OPERAND_NONE;
            s_.nodes[n].shape = !simple ? SHAPE_GENERAL : o == OPERAND_PATH ? SHAPE_SIMPLE_PATH : SHAPE_SIMPLE;
            return n;
        }
        // The operands' own operators go into the list first: this expression's are gathered in a row.
        size_t base = s_.pending_ops.size();
        while (is_word_at(p) && p + 1 < c_.end) {
            const Cell* v = peek(cells_ + p);
            if (!v || !cell_is(v, TYPE_OP)) break;
            OpSite op{};
            op.value = *v;
            op.pos = p;
            op.ref = ref_of(cells_ + p, &op.index);
            op.arith = arith_of(v);
            s_.held.push_back(op.value);
            const ArgCache* cache = spec_is_sound(&op.value) ? arg_cache_if_sound(&op.value) : nullptr;  // allocates
            if (cache && cache->count && params_of(cache)[0].kind != PARAM_REFINEMENT) op.left_types = params_of(cache)[0].types;
            op.right = primary(p + 1);  // its own operators are gone from the stack when it returns
            s_.pending_ops.push_back(op);
            p = s_.nodes[op.right].primary_end;
            if (p == UNKNOWN) break;
        }
        uint32_t nops = uint32_t(s_.pending_ops.size() - base);
        OpSite* ops = s_.pending_ops.data() + base;
        for (uint32_t i = 0; i < nops; i++) operand_of(s_.nodes[ops[i].right], &ops[i].right_operand, &ops[i].right_at);
        Node& node = s_.nodes[n];
        operand_of(node, &node.operand, &node.operand_at);
        node.ops = uint32_t(s_.ops.size());
        node.nops = nops;
        s_.ops.insert(s_.ops.end(), ops, ops + nops);
        s_.pending_ops.resize(base);
        ops = s_.ops.data() + node.ops;
        node.end = p;
        bool simple = p != UNKNOWN && node.operand != OPERAND_NONE;
        for (uint32_t i = 0; i < nops; i++) simple = simple && ops[i].arith != A_NONE && ops[i].right_operand != OPERAND_NONE;
        if (p != UNKNOWN && is_word_at(p)) node.term_ref = ref_of(cells_ + p, &node.term_index);
        auto slot = [](Operand o) { return o == OPERAND_LOCAL || o == OPERAND_GLOBAL; };
        if (simple && !node.has_term() && nops == 1 && slot(node.operand) &&
            (slot(ops[0].right_operand) || ops[0].right_operand == OPERAND_LITERAL)) {
            node.shape = SHAPE_BINARY;
            node.arith = ops[0].arith;
            node.right_operand = ops[0].right_operand;
            node.right_at = ops[0].right_at;
            // An integer literal cannot change while the form lasts: its value is read from the node.
            if (node.right_operand == OPERAND_LITERAL && cell_is(cells_ + node.right_at, TYPE_INTEGER)) {
                node.right_operand = OPERAND_INT;
                node.right_at = uint32_t(int32_t(cells_[node.right_at].w2));
            }
        } else if (simple) {
            bool path = node.operand == OPERAND_PATH;
            for (uint32_t i = 0; i < nops; i++) path = path || ops[i].right_operand == OPERAND_PATH;
            auto no_int = [](Operand o) { return o == OPERAND_CALL || o == OPERAND_OTHER; };
            bool unread = no_int(node.operand);
            for (uint32_t i = 0; i < nops; i++) unread = unread || no_int(ops[i].right_operand);
            node.shape = path ? SHAPE_SIMPLE_PATH : unread ? SHAPE_SIMPLE_GENERAL : SHAPE_SIMPLE;
        } else {
            // One that an assignment need not try to compute in place (`x: x + length? s`).
            auto plain = [](const Node& x) { return x.kind == K_LITERAL || x.kind == K_WORD || x.kind == K_PAREN; };
            bool may = plain(node);
            for (uint32_t i = 0; i < nops; i++) may = may && ops[i].arith != A_NONE && plain(s_.nodes[ops[i].right]);
            node.shape = may ? SHAPE_GENERAL : SHAPE_RUN;
        }
        return n;
    }

    uint32_t primary(uint32_t pos) {
        const Cell* c = cells_ + pos;
        uint32_t t = cell_type(c);
        if (is_inert(t)) return new_node(K_LITERAL, pos);
        if (depth_ >= MAX_DEPTH) {
            uint32_t n = new_node(K_PLAIN, pos);
            s_.nodes[n].primary_end = UNKNOWN;
            return n;
        }
        depth_++;
        uint32_t n;
        switch (t) {
            case TYPE_WORD: n = word(pos); break;
            case TYPE_GET_WORD:
                // Its value is read as a word's is while it is a plain one; any other (a function, unset) is
                // handed to the plain evaluator, which gives it as it is.
                n = new_node(K_WORD, pos);
                s_.nodes[n].ref = ref_of(c, &s_.nodes[n].index);
                break;
            case TYPE_SET_WORD: n = set_word(pos); break;
            case TYPE_PATH: n = path(pos); break;
            case TYPE_SET_PATH: n = set_path(pos); break;
            case TYPE_PAREN:
                n = new_node(K_PAREN, pos);
                s_.nodes[n].index = uint32_t(s_.parens.size());
                s_.parens.push_back(ParenOperand{pos, true});
                decode_child(c);
                break;
            case TYPE_NATIVE:
            case TYPE_ACTION:
            case TYPE_FUNCTION:
            case TYPE_ROUTINE:
                // A function value standing in the code: called with arguments the decoder does not follow.
                n = new_node(K_PLAIN, pos);
                s_.nodes[n].primary_end = UNKNOWN;
                break;
            default:  // paths, get-words, lit-words, operators, issues: one cell, evaluated plainly
                n = new_node(K_PLAIN, pos);
                break;
        }
        depth_--;
        return n;
    }

    uint32_t word(uint32_t pos) {
        const Cell* w = cells_ + pos;
        uint32_t n = new_node(K_WORD, pos);
        s_.nodes[n].ref = ref_of(w, &s_.nodes[n].index);
        const Cell* v = peek(w);
        if (v && is_function_type(cell_type(v)) && !cell_is(v, TYPE_OP)) {
            Cell fn = *v;
            call(n, &fn);
        }
        return n;
    }

    uint32_t set_word(uint32_t pos) {
        const Cell* w = cells_ + pos;
        uint32_t n = new_node(K_PLAIN, pos);
        if (pos + 1 >= c_.end) return n;  // raises need-value
        uint32_t index;
        RefKind ref = ref_of(w, &index);
        uint32_t value = expression(pos + 1, true);
        Node& node = s_.nodes[n];
        node.primary_end = s_.nodes[value].end;
        // Words of objects and other contexts have their value decoded too, and are then set through the
        // plain assignment (change handlers and all); the library's words are set plainly.
        if (ref != REF_LIBRARY) {
            node.kind = K_SET;
            node.ref = ref;
            node.index = index;
            node.children = value;
            node.nchildren = 1;
        }
        return n;
    }

    // --- paths

    // The path at pos when it can be decoded: two to MAX_PATH cells from its head, the first a word (of a
    // local or global slot, or of another context: an object's own field or `self` in its function, read
    // through the word each run). Its cells are copied into the form (see PathInfo); returns its PathInfo,
    // or UNKNOWN.
    uint32_t path_info(uint32_t pos, uint32_t* head_index, RefKind* head_ref) {
        const Cell* p = cells_ + pos;
        Series* ps = cell_series(p);
        uint32_t head = series_index(p), used = ps->cell_count();
        if (head >= used || used - head < 2 || used - head > MAX_PATH) return UNKNOWN;
        const Cell* first = ps->cells() + head;
        if (!cell_is(first, TYPE_WORD)) return UNKNOWN;
        *head_ref = ref_of(first, head_index);
        PathInfo info{};
        info.cells = uint32_t(s_.path_cells.size());
        info.count = used - head;
        s_.path_cells.insert(s_.path_cells.end(), first, first + info.count);
        s_.path_slots.insert(s_.path_slots.end(), info.count, WORD_UNRESOLVED);
        s_.paths.push_back(info);
        return uint32_t(s_.paths.size() - 1);
    }

    // A path read in place as an operand: its selections all integers, written or held by local or global
    // words (the runner answers it from blocks, else evaluates it).
    bool integer_selections(const PathInfo& info) const {
        for (uint32_t i = 1; i < info.count; i++) {
            const Cell* e = s_.path_cells.data() + info.cells + i;
            if (cell_is(e, TYPE_INTEGER)) continue;
            uint32_t index;
            if (!cell_is(e, TYPE_GET_WORD)) return false;
            RefKind ref = ref_of(e, &index);  // the runner reads a selection's word in those two only
            if (ref != REF_LOCAL && ref != REF_GLOBAL) return false;
        }
        return true;
    }

    uint32_t path(uint32_t pos) {
        uint32_t n = new_node(K_PLAIN, pos);
        uint32_t index;
        RefKind ref;
        uint32_t at = path_info(pos, &index, &ref);
        if (at == UNKNOWN) return n;
        const Cell* v = peek(s_.path_cells.data() + s_.paths[at].cells);
        if (v && is_function_type(cell_type(v))) {
            // A call: its arguments follow, as many as its refinements say.
            s_.nodes[n].primary_end = UNKNOWN;
            if (!cell_is(v, TYPE_OP)) {
                Cell fn = *v;
                path_call(n, at, &fn, index, ref);
            }
            return n;
        }
        Node& node = s_.nodes[n];
        node.kind = ref != REF_OTHER && integer_selections(s_.paths[at]) ? K_PATH_PICK : K_PATH;
        node.ref = ref;
        node.index = index;
        node.site = at;
        return n;
    }

    // A set-path: its value is evaluated first, as decoded, and its extent tells where the expression ends;
    // the path is then set as the plain evaluator sets it, whatever its cells hold by then.
    uint32_t set_path(uint32_t pos) {
        uint32_t n = new_node(K_PLAIN, pos);
        if (pos + 1 >= c_.end) return n;  // raises need-value
        uint32_t index = 0;
        RefKind ref = REF_NONE;
        uint32_t at = path_info(pos, &index, &ref);
        uint32_t value = expression(pos + 1, true);
        Node& node = s_.nodes[n];
        node.primary_end = s_.nodes[value].end;
        node.kind = K_SET_PATH;
        node.children = value;
        node.nchildren = 1;
        // Its PathInfo, when its cells can be walked in place (else UNKNOWN: set plainly).
        node.site = at;
        node.ref = ref;
        node.index = index;
        return n;
    }

    // The path at node n, whose first word holds the function fn, calls it: each further cell a word naming a
    // distinct refinement, every argument evaluated. Anything else stays for the plain call.
    void path_call(uint32_t n, uint32_t at, const Cell* fn_in, uint32_t index, RefKind ref) {
        GcRoot fn(*fn_in);
        uint32_t type = cell_type(fn.get());
        if (type == TYPE_ROUTINE || !spec_is_sound(fn.get())) return;
        const ArgCache* cache = arg_cache_if_sound(fn.get());  // allocates on the first need
        if (!cache || cache->leading == NOT_SIMPLE) return;
        const Param* params = params_of(cache);
        PathInfo& info = s_.paths[at];
        info.refinements = uint32_t(s_.refinements.size());
        uint64_t named = 0;
        uint32_t arity = cache->leading;
        for (uint32_t i = 1; i < info.count; i++) {
            const Cell* e = s_.path_cells.data() + info.cells + i;
            if (!cell_is(e, TYPE_WORD)) return;
            uint32_t sym = symbol_resolve(word_symbol(e)), k = 0;
            while (k < cache->count && !(params[k].kind == PARAM_REFINEMENT && symbol_resolve(params[k].symbol) == sym)) k++;
            if (k == cache->count || k >= 64 || ((named >> k) & 1)) return;  // no-refine, dup-refine: raised plainly
            named |= uint64_t(1) << k;
            Refinement r{k, params[k].ordinal, 0};
            for (uint32_t a = k + 1; a < cache->count && params[a].kind != PARAM_REFINEMENT; a++) {
                if (params[a].kind != PARAM_NORMAL) return;
                r.args++;
            }
            arity += r.args;
            s_.refinements.push_back(r);
        }
        info.nrefinements = uint32_t(s_.refinements.size()) - info.refinements;
        info.params = cache->count - cache->leading;
        const Cell* head = s_.path_cells.data() + info.cells;
        CallInfo site{};
        site.value = *fn;
        site.name = *head;
        site.symbol = word_symbol(head);
        site.word_context = word_context(head);
        site.frame_header = (site.symbol & FRAME_SYMBOL_MASK) | (type == TYPE_FUNCTION ? KH_INTERP_FUNCTION : KH_INTERP_CALL);
        site.path = at;
        if (type == TYPE_FUNCTION) {
            site.context = context_cell_to_write(function_context(fn.get()));
            site.body = *function_body(fn.get());
            const Cell* compiled = node_series(function_info_node(fn.get()))->cells() + FN_INFO_CODE;
            bool invoke = (fn->header & FN_TRACE) || (cell_is(compiled, TYPE_INTEGER) && cell_int(compiled) != 0);
            site.callee = invoke ? CALLEE_INVOKE : (fn->header & FN_NO_TRACE) ? CALLEE_QUIET : CALLEE_FUNCTION;
            site.fill = uint32_t(s_.fills.size());
            for (uint32_t i = cache->leading; i < cache->count; i++) {
                s_.fills.push_back(params[i].kind == PARAM_REFINEMENT ? g_false_value : g_none_value);
            }
            for (uint32_t i = 0; i < cache->locals; i++) s_.fills.push_back(i == 0 ? g_false_value : g_none_value);
            site.nfill = uint32_t(s_.fills.size()) - site.fill;
        } else {
            site.callee = CALLEE_ENTRY;
            // What the entry reads of its refinements is the same on every run: found once here.
            info.refs = uint32_t(s_.path_refs.size());
            s_.path_refs.resize(info.refs + MAX_REFINEMENTS, -1);
            uint32_t argc = cache->leading;
            for (uint32_t i = 0; i < info.nrefinements; i++) {
                const Refinement& r = s_.refinements[info.refinements + i];
                if (r.ordinal < MAX_REFINEMENTS) s_.path_refs[info.refs + r.ordinal] = int32_t(argc);
                argc += r.args;
            }
        }
        site.leading = cache->leading;
        // The accepted types of each argument expression, in the order they are evaluated.
        site.types = uint32_t(s_.types.size());
        for (uint32_t i = 0; i < cache->leading; i++) s_.types.push_back(params[i].types);
        for (uint32_t i = 0; i < info.nrefinements; i++) {
            const Refinement& r = s_.refinements[info.refinements + i];
            for (uint32_t a = 0; a < r.args; a++) s_.types.push_back(params[r.param + 1 + a].types);
        }
        s_.held.push_back(*fn);
        s_.sites.push_back(site);
        uint32_t site_at = uint32_t(s_.sites.size() - 1);

        uint32_t p = s_.nodes[n].pos + 1;
        size_t base = s_.pending_args.size();
        for (uint32_t i = 0; i < arity; i++) {
            if (p >= c_.end) break;  // no-arg: raised plainly
            uint32_t a = expression(p, true);
            s_.pending_args.push_back(a);
            p = s_.nodes[a].end;
            if (p == UNKNOWN) break;
        }
        uint32_t nargs = uint32_t(s_.pending_args.size() - base);
        if (nargs != arity || p == UNKNOWN) {
            s_.pending_args.resize(base);
            return;
        }
        Node& node = s_.nodes[n];
        node.kind = K_PATH_CALL;
        node.ref = ref;
        node.index = index;
        node.site = site_at;
        node.primary_end = p;
        node.children = uint32_t(s_.nodes.size());
        node.nchildren = nargs;
        bool simple = true;
        for (uint32_t i = 0; i < nargs; i++) {
            Node copy = s_.nodes[s_.pending_args[base + i]];
            simple = simple && copy.simple();
            s_.nodes.push_back(copy);
        }
        if (simple && s_.sites[site_at].callee == CALLEE_ENTRY) {
            Kind entry = K_PATH_CALL_ENTRY;
            if (type == TYPE_ACTION) entry = path_intrinsic_of(Action(function_entry(fn.get())), s_.paths[at]);
            s_.nodes[n].kind = entry;
        }
        s_.pending_args.resize(base);
    }

    // The row of a path call of an action answered in place, or K_PATH_CALL_ENTRY. What the action's entry
    // reads of its refinements tells them apart: select/case names that of ordinal 2 (/case) and no other,
    // put/case that of ordinal 0.
    Kind path_intrinsic_of(Action a, const PathInfo& info) const {
        const int32_t* refs = s_.path_refs.data() + info.refs;
        auto only = [&](uint32_t ordinal) {
            for (uint32_t i = 0; i < MAX_REFINEMENTS; i++) {
                if ((refs[i] >= 0) != (i == ordinal)) return false;
            }
            return true;
        };
        if (a == ACT_SELECT && info.nrefinements == 1 && only(2)) return K_SELECT_CASE;
        if (a == ACT_PUT && info.nrefinements == 1 && only(0)) return K_PUT_CASE;
        return K_PATH_CALL_ENTRY;
    }

    // Decodes a block or paren of the code on its own, unless it has a decoded form already.
    void decode_child(const Cell* block);

    // A spec that building an argument cache could refuse stays for the plain call to refuse, at its time.
    // So does one whose type words have no value yet (a native made before the typesets its spec names).
    // A native's or action's spec (an operator's made from one included) still waiting in the boot image is
    // not read for this: its first call gathers the arguments by the shape written with it, which no spec or
    // type word can refuse.
    static bool spec_is_sound(const Cell* fn) {
        uint32_t source = cell_is(fn, TYPE_OP) ? op_source_type(fn) : cell_type(fn);
        if ((source == TYPE_NATIVE || source == TYPE_ACTION) && fn->w3 && !node_series(fn->w2)->used()) {
            const Cell& args = node_series(fn->w3)->cells()[FN_INFO_ARGS];
            bool shaped = cell_is(&args, TYPE_BINARY) || (cell_is(&args, TYPE_NONE) && args.w3);
            if ((args.header & FN_SPEC_DEFERRED) && shaped) return true;
        }
        Series* spec = node_series(function_spec_node(fn));
        for (uint32_t i = 0; i < spec->cell_count(); i++) {
            const Cell* c = spec->cells() + i;
            if (cell_is(c, TYPE_SET_WORD) && symbol_resolve(word_symbol(c)) != g_sym[SYM_RETURN]) return false;
            if (cell_is(c, TYPE_BLOCK) && !types_are_ready(c)) return false;
        }
        return true;
    }

    static bool types_are_ready(const Cell* types) {
        Series* s = cell_series(types);
        for (uint32_t i = series_index(types); i < s->used(); i++) {
            const Cell* v = s->cells() + i;
            if (cell_is(v, TYPE_WORD)) v = word_slot(v);
            if (!v) return false;
            switch (cell_type(v)) {
                case TYPE_DATATYPE:
                case TYPE_TYPESET:
                case TYPE_WORD:
                case TYPE_BLOCK: break;
                default: return false;
            }
        }
        return true;
    }

    // The word at node n holds the function fn: a call, or a control native run in place.
    void call(uint32_t n, const Cell* fn_in) {
        GcRoot fn(*fn_in);
        uint32_t type = cell_type(fn.get());
        uint32_t pos = s_.nodes[n].pos;
        s_.nodes[n].primary_end = UNKNOWN;  // until the arguments are known
        const ArgCache* cache = spec_is_sound(fn.get()) ? arg_cache_if_sound(fn.get()) : nullptr;  // allocates
        if (!cache) {
            s_.nodes[n].kind = K_PLAIN;
            return;
        }
        const Param* params = params_of(cache);
        CallInfo site{};
        site.value = *fn;
        site.name = cells_[pos];
        site.symbol = word_symbol(&site.name);
        site.word_context = word_context(&site.name);
        site.frame_header = (site.symbol & FRAME_SYMBOL_MASK) | (type == TYPE_FUNCTION ? KH_INTERP_FUNCTION : KH_INTERP_CALL);
        if (type == TYPE_FUNCTION) {
            site.context = context_cell_to_write(function_context(fn.get()));
            site.body = *function_body(fn.get());
            const Cell* compiled = node_series(function_info_node(fn.get()))->cells() + FN_INFO_CODE;
            bool invoke = (fn->header & FN_TRACE) || (cell_is(compiled, TYPE_INTEGER) && cell_int(compiled) != 0);
            site.callee = invoke ? CALLEE_INVOKE : (fn->header & FN_NO_TRACE) ? CALLEE_QUIET : CALLEE_FUNCTION;
        } else if (type == TYPE_ROUTINE) {
            site.callee = CALLEE_INVOKE;  // its cells as a function's, then its entry through interp_invoke
        } else {
            site.callee = CALLEE_ENTRY;
        }
        Kind kind = type == TYPE_NATIVE ? control_kind(function_entry(fn.get())) : K_CALL;
        if (kind != K_CALL && !control_fits(kind, pos, params, cache, &site)) kind = K_CALL;
        if (kind == K_CALL && cache->leading == NOT_SIMPLE) {
            // Literal or get arguments: the plain call, its extent foretold.
            s_.nodes[n].kind = K_PLAIN;
            uint32_t p = pos + 1;
            for (uint32_t i = 0; i < cache->count && params[i].kind != PARAM_REFINEMENT && p != UNKNOWN; i++) {
                if (p >= c_.end) return;
                p = params[i].kind == PARAM_NORMAL ? s_.nodes[expression(p, true)].end : p + 1;
            }
            s_.nodes[n].primary_end = p;
            return;
        }
        uint32_t arity = kind == K_CALL ? cache->leading : control_arity(kind);
        site.leading = arity;
        site.types = uint32_t(s_.types.size());
        if (kind == K_IF || kind == K_UNLESS || kind == K_EITHER) {
            for (int truth = 0; truth < 2; truth++) {
                site.taken[truth] = int8_t(natives::branch_index(function_entry(fn.get()), truth != 0));
            }
        }
        for (uint32_t i = 0; i < arity; i++) s_.types.push_back(params[i].types);
        if (type == TYPE_FUNCTION || type == TYPE_ROUTINE) {
            site.fill = uint32_t(s_.fills.size());
            for (uint32_t i = arity; i < cache->count; i++) {
                s_.fills.push_back(params[i].kind == PARAM_REFINEMENT ? g_false_value : g_none_value);
            }
            for (uint32_t i = 0; i < cache->locals; i++) s_.fills.push_back(i == 0 ? g_false_value : g_none_value);
            site.nfill = uint32_t(s_.fills.size()) - site.fill;
        }
        s_.held.push_back(*fn);
        s_.sites.push_back(site);
        s_.nodes[n].site = uint32_t(s_.sites.size() - 1);

        // The arguments that are expressions; a control native's blocks follow them in place.
        uint32_t expressions = kind == K_CALL ? arity : control_expressions(kind);
        uint32_t skip = kind == K_REPEAT || kind == K_FOREACH ? 1 : 0;
        uint32_t p = pos + 1 + skip;
        size_t base = s_.pending_args.size();
        for (uint32_t i = 0; i < expressions && p < c_.end; i++) {
            uint32_t a = expression(p, true);  // its own arguments are gone from the stack when it returns
            s_.pending_args.push_back(a);
            p = s_.nodes[a].end;
            if (p == UNKNOWN) break;
        }
        // Each argument's subtree follows it: the arguments themselves are gathered in a row.
        uint32_t nargs = uint32_t(s_.pending_args.size() - base);
        s_.nodes[n].children = uint32_t(s_.nodes.size());
        s_.nodes[n].nchildren = nargs;
        for (uint32_t i = 0; i < nargs; i++) {
            Node copy = s_.nodes[s_.pending_args[base + i]];
            s_.nodes.push_back(copy);
        }
        s_.pending_args.resize(base);
        bool complete = nargs == expressions && p != UNKNOWN;
        uint32_t blocks = arity - expressions - skip;
        for (uint32_t i = 0; complete && i < blocks; i++) {
            complete = p + i < c_.end && cell_is(cells_ + p + i, TYPE_BLOCK);
        }
        // An operator after the last block takes that block as its left operand, as the plain call's
        // fetch of it does: the native is not run in place then.
        if (complete && blocks && is_word_at(p + blocks)) {
            const Cell* v = peek(cells_ + p + blocks);
            complete = !v || !cell_is(v, TYPE_OP);
        }
        if (!complete) {
            // The rest is fetched plainly, where it ends unknown; repeat's and foreach's word make it a plain
            // call.
            s_.nodes[n].kind = kind == K_REPEAT || kind == K_FOREACH ? K_PLAIN : K_CALL;
            return;
        }
        s_.nodes[n].kind = kind;
        for (uint32_t i = 0; i < blocks; i++) decode_child(cells_ + p + i);
        s_.nodes[n].primary_end = p + blocks;
        if (kind == K_CALL) {
            bool simple = nargs == arity;
            for (uint32_t i = 0; i < nargs; i++) simple = simple && s_.nodes[s_.nodes[n].children + i].simple();
            Callee callee = s_.sites[s_.nodes[n].site].callee;
            if (!simple) {
                s_.nodes[n].kind = K_CALL;
            } else if (callee == CALLEE_FUNCTION) {
                s_.nodes[n].kind = K_CALL_FUNCTION;
            } else if (type == TYPE_ACTION) {
                s_.nodes[n].kind = intrinsic_of(Action(function_entry(fn.get())));
            } else if (nargs == 1 && type == TYPE_FUNCTION && empty_data_code() &&
                       function_forwarded_code(fn.get()) == empty_data_code()) {
                // A function! of ours forwarding its argument, not called directly.
                s_.nodes[n].kind = K_EMPTY_Q;
            } else {
                s_.nodes[n].kind = callee == CALLEE_QUIET ? K_CALL : K_CALL_SIMPLE;
            }
        }
    }

    // The row of a call of an action answered in place, or K_CALL_SIMPLE.
    static Kind intrinsic_of(Action a) {
        switch (a) {
            case ACT_PICK: return K_PICK;
            case ACT_TAIL_Q: return K_TAIL_Q;
            case ACT_MAKE: return K_MAKE;
            case ACT_SELECT: return K_SELECT;
            default: return K_CALL_SIMPLE;
        }
    }

    static Kind control_kind(uint32_t native) {
        switch (native) {
            case NAT_IF: return K_IF;
            case NAT_UNLESS: return K_UNLESS;
            case NAT_EITHER: return K_EITHER;
            case NAT_LOOP: return K_LOOP;
            case NAT_REPEAT: return K_REPEAT;
            case NAT_WHILE: return K_WHILE;
            case NAT_UNTIL: return K_UNTIL;
            case NAT_FOREVER: return K_FOREVER;
            case NAT_FOREACH: return K_FOREACH;
            case NAT_REDUCE: return K_REDUCE;
            case NAT_ANY: return K_ANY;
            case NAT_ALL: return K_ALL;
            default: return K_CALL;
        }
    }
    // How many of a control native's arguments are expressions (the rest are blocks; repeat's word aside).
    static uint32_t control_expressions(Kind k) {
        switch (k) {
            case K_IF:
            case K_UNLESS:
            case K_EITHER:
            case K_LOOP:
            case K_REPEAT:
            case K_FOREACH: return 1;
            default: return 0;
        }
    }
    static uint32_t control_arity(Kind k) {
        switch (k) {
            case K_EITHER:
            case K_REPEAT:
            case K_FOREACH: return 3;
            case K_IF:
            case K_UNLESS:
            case K_LOOP:
            case K_WHILE: return 2;
            default: return 1;
        }
    }

    // Whether the native value is the built-in one in shape: the arguments the runner reads, each taking
    // what the runner gives it (blocks for the blocks, a word for repeat's and foreach's word).
    bool control_fits(Kind k, uint32_t pos, const Param* params, const ArgCache* cache, CallInfo* site) {
        uint32_t arity = control_arity(k);
        uint32_t leading = 0;
        while (leading < cache->count && params[leading].kind != PARAM_REFINEMENT) leading++;
        if (leading != arity || cache->locals != 0) return false;
        uint32_t expressions = control_expressions(k);
        bool word_first = k == K_REPEAT || k == K_FOREACH;  // a literal word before the expressions
        uint32_t first_block = arity - (arity - expressions - (word_first ? 1 : 0));
        for (uint32_t i = 0; i < arity; i++) {
            bool word_arg = word_first && i == 0;
            bool block_arg = i >= first_block;
            uint32_t wanted = word_arg ? PARAM_LITERAL : PARAM_NORMAL;
            if (params[i].kind != wanted) return false;
            if (block_arg && !accepts(params[i], TYPE_BLOCK)) return false;
        }
        if (word_first) {
            if (pos + 1 >= c_.end || !cell_is(cells_ + pos + 1, TYPE_WORD) || !accepts(params[0], TYPE_WORD)) return false;
            site->loop_ref = ref_of(cells_ + pos + 1, &site->loop_word);
            // The library object's words are set as an object's are, through the plain assignment.
            if (site->loop_ref == REF_LIBRARY) site->loop_ref = REF_OTHER;
        }
        return true;
    }
};

// Compiles the simple expressions of a form being made into programs of the integer machine (IntProgram).
class IntCompiler {
public:
    IntCompiler(Scratch& d, const Cell* cells, uint32_t context) : d_(d), cells_(cells), context_(context) {}

    // The program for node n of the form, or 0 (its IntProgram + 1 otherwise).
    uint32_t compile(const Node& n) {
        if (!n.simple() || !n.nops || n.shape == SHAPE_BINARY || !n.global_guards || n.operand > OPERAND_PAREN) return 0;
        size_t ops = d_.int_ops.size(), parens = d_.int_parens.size();
        View top{d_.nodes.data(), d_.ops.data(), d_.parens.data(), cells_, UNKNOWN};
        depth_ = 0;
        first_paren_ = parens;
        if (!expression(top, n, false, true)) {
            d_.int_ops.resize(ops);
            d_.int_parens.resize(parens);
            return 0;
        }
        d_.int_ops.push_back(IntOp{IC_END, 0});
        IntProgram p;
        p.ops = uint32_t(ops);
        p.nops = uint32_t(d_.int_ops.size() - ops);
        p.parens = uint32_t(parens);
        p.nparens = uint32_t(d_.int_parens.size() - parens);
        d_.programs.push_back(p);
        return uint32_t(d_.programs.size());
    }

private:
    // The arrays of the form an expression is read from: the one being made, or a paren's.
    struct View {
        const Node* nodes;
        const OpSite* ops;
        const ParenOperand* parens;
        const Cell* cells;
        uint32_t paren;  // its InlinedParen, UNKNOWN for the form being made
    };
    Scratch& d_;
    const Cell* cells_;
    uint32_t context_;
    uint32_t depth_ = 0;  // values saved on the machine's stack
    size_t first_paren_ = 0;  // the program's first InlinedParen

    // An expression: its first operand loaded (pushed, when it stands on the right of an operator), then its
    // operators. A comparison ends the whole program, or nothing.
    bool expression(const View& v, const Node& n, bool push, bool top) {
        uint32_t k = 0;
        const OpSite* first = n.nops ? v.ops + n.ops : nullptr;
        Arith swapped = first ? swap(first->arith) : A_NONE;
        if (first && first->right_operand == OPERAND_PAREN && n.operand != OPERAND_PAREN && swapped != A_NONE &&
            (swapped < A_EQ || (top && n.nops == 1))) {
            // `x + (...)` as `(...) + x`: the paren's value needs saving nowhere (a pure computation, which
            // gives up as soon as an operand or result is not what it computes, can take its operands in
            // either order).
            if (!operand(v, OPERAND_PAREN, first->right_at, push ? IC_PUSH : IC_LOAD, A_NONE)) return false;
            if (!operand(v, n.operand, n.operand_at, IC_OPERATOR, swapped)) return false;
            k = 1;
        } else if (!operand(v, n.operand, n.operand_at, push ? IC_PUSH : IC_LOAD, A_NONE)) {
            return false;
        }
        for (; k < n.nops; k++) {
            const OpSite& op = v.ops[n.ops + k];
            if (op.arith == A_NONE || (op.arith >= A_EQ && !(top && k + 1 == n.nops))) return false;
            if (!operand(v, op.right_operand, op.right_at, IC_OPERATOR, op.arith)) return false;
        }
        return true;
    }

    // The operator that gives the same answer with its operands exchanged, or A_NONE.
    static Arith swap(Arith a) {
        switch (a) {
            case A_ADD:
            case A_MUL:
            case A_EQ:
            case A_NE:
            case A_SEQ: return a;
            case A_LT: return A_GT;
            case A_GT: return A_LT;
            case A_LE: return A_GE;
            case A_GE: return A_LE;
            default: return A_NONE;
        }
    }

    bool operand(const View& v, Operand kind, uint32_t at, uint32_t how, Arith arith) {
        auto emit = [&](uint32_t k, int32_t arg) {
            uint32_t code = how == IC_OPERATOR ? IC_OPERATOR + arith * 4 + k : how + k;
            d_.int_ops.push_back(IntOp{uint8_t(code), arg});
        };
        switch (kind) {
            case OPERAND_LITERAL:
                if (!cell_is(v.cells + at, TYPE_INTEGER)) return false;
                emit(IK_LITERAL, cell_int(v.cells + at));
                return true;
            case OPERAND_LOCAL: emit(IK_LOCAL, int32_t(at)); return true;
            case OPERAND_GLOBAL: emit(IK_GLOBAL, int32_t(at)); return true;
            case OPERAND_PAREN: break;
            default: return false;
        }
        // A paren: its one expression inlined, on the stack when an operator takes its value.
        uint32_t pos = v.parens[at].pos;
        const Cell* paren = v.cells + pos;
        const Code* c = code_of(cell_series(paren));
        if (!c || !c->simple_single || c->start != series_index(paren) || (c->context && c->context != context_)) return false;
        const Node& inner = *c->only;
        if (!inner.global_guards || d_.int_parens.size() - first_paren_ >= MAX_INLINED_PARENS) return false;
        d_.int_parens.push_back(InlinedParen{v.paren, pos, c->serial});
        View sub{c->nodes.data(), c->ops.data(), c->parens.data(), code_cells(c), uint32_t(d_.int_parens.size() - 1)};
        if (how == IC_LOAD) return expression(sub, inner, false, false);
        // First in an expression on the right of an operator: its own first operand saves the value on the
        // left, which that operator takes back (the push is counted there).
        if (how == IC_PUSH) return expression(sub, inner, true, false);
        if (depth_ >= INT_STACK) return false;
        depth_++;
        bool compiled = expression(sub, inner, true, false);
        depth_--;
        if (!compiled) return false;
        d_.int_ops.push_back(IntOp{uint8_t(IC_OPERATOR + arith * 4 + IK_STACK), 0});
        return true;
    }
};

// The buffers being decoded, outermost first: a block nested in itself is not decoded again inside.
std::vector<uint32_t>& g_decoding = *new std::vector<uint32_t>;
constexpr size_t MAX_NESTED_DECODES = 32;

// Every form attached to its block, each at its slot: what a collection looks through for forms of dead
// blocks.
std::vector<Code*>& g_forms = *new std::vector<Code*>;
uint64_t g_form_bytes = 0;   // what they take
uint64_t g_fresh_bytes = 0;  // what the forms made since the last tick took (see tick)

// The scratch of each level of nested decoding. Its empty vectors are zero bytes, so the levels sit in
// zeroed memory with no constructor run at start: a level's memory is touched only once a decode nests that
// deep, where an array made with new had all 33 written before main(), 14 KB of fresh pages. Never
// destroyed, as the tables beside it are not.
union ScratchLevels {
    Scratch level[MAX_NESTED_DECODES + 1];
    constexpr ScratchLevels() : level{} {}
    ~ScratchLevels() {}
};
constinit ScratchLevels g_scratch_levels;
Scratch* const g_scratch = g_scratch_levels.level;

constexpr size_t FORM_ALIGN = alignof(CallInfo);
constexpr size_t FORM_SLACK = FORM_ALIGN - alignof(std::max_align_t);  // what aligning it can skip
static_assert(FORM_SLACK < 256);

// Places an array of the scratch in the form's allocation at *offset (first pass: at null, to size it).
template <class T>
void place(Span<T>* span, const std::vector<T>& from, uint8_t* base, size_t* offset) {
    *offset = (*offset + alignof(T) - 1) & ~(alignof(T) - 1);
    span->count = uint32_t(from.size());
    if (base) {
        span->first = reinterpret_cast<T*>(base + *offset);
        std::uninitialized_copy(from.begin(), from.end(), span->first);
    }
    *offset += from.size() * sizeof(T);
}

// Lays the scratch's arrays out behind the form's head (base null: only sizes them); answers the size.
size_t lay_out(Code* c, const Scratch& d, uint8_t* base) {
    size_t offset = sizeof(Code);
    place(&c->sites, d.sites, base, &offset);
    place(&c->nodes, d.nodes, base, &offset);
    place(&c->ops, d.ops, base, &offset);
    place(&c->fills, d.fills, base, &offset);
    place(&c->held, d.held, base, &offset);
    place(&c->types, d.types, base, &offset);
    place(&c->parens, d.parens, base, &offset);
    place(&c->paths, d.paths, base, &offset);
    place(&c->path_cells, d.path_cells, base, &offset);
    place(&c->path_slots, d.path_slots, base, &offset);
    place(&c->refinements, d.refinements, base, &offset);
    place(&c->path_refs, d.path_refs, base, &offset);
    place(&c->programs, d.programs, base, &offset);
    place(&c->int_ops, d.int_ops, base, &offset);
    place(&c->int_parens, d.int_parens, base, &offset);
    place(&c->tops, d.tops, base, &offset);
    return offset;
}

// The form in one allocation: its head, then every array at the size the decoder found.
Code* make_form(const Code& head, const Scratch& d) {
    Code sized = head;
    size_t bytes = lay_out(&sized, d, nullptr);
    // Aligned by hand: the allocator's own aligned allocation splits and frees a chunk each time, which
    // cost as much as a third of a decode.
    uint8_t* raw = static_cast<uint8_t*>(::operator new(bytes + FORM_SLACK));
    uint8_t* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + FORM_ALIGN - 1) & ~(FORM_ALIGN - 1));
    Code* c = new (base) Code(head);
    c->shift = uint8_t(base - raw);
    lay_out(c, d, base);
    c->bytes = uint32_t(bytes);
    memory_attached(int64_t(bytes));
    g_form_bytes += bytes;
    g_fresh_bytes += bytes;
    c->slot = uint32_t(g_forms.size());
    g_forms.push_back(c);
    return c;
}

}  // namespace

void free_code(Code* c) {
    memory_attached(-int64_t(c->bytes));
    g_form_bytes -= c->bytes;
    uint8_t* raw = reinterpret_cast<uint8_t*>(c) - c->shift;
    c->~Code();
    ::operator delete(static_cast<void*>(raw));
}

namespace {

// The first stack context the words of cells [start, end) of a series name, or 0. A path's or set-path's
// head word counts as a word: a block of paths alone (`[face/size/x]`, `[o/a: v]`) reads its head locals
// as a block of words does.
uint32_t first_stack_context(const Series* s, uint32_t start, uint32_t end) {
    for (uint32_t i = start; i < end; i++) {
        const Cell* c = s->cells() + i;
        if (cell_is(c, TYPE_PATH) || cell_is(c, TYPE_SET_PATH)) {
            const Series* ps = cell_series(c);
            uint32_t head = series_index(c);
            if (head >= ps->cell_count()) continue;
            c = ps->cells() + head;
        }
        if (!cell_is(c, TYPE_WORD) && !cell_is(c, TYPE_SET_WORD)) continue;
        uint32_t context = word_context(c);
        if (context && context != g_global_context && context_is_stack(context)) return context;
    }
    return 0;
}

// The stack context of a block's words, if any: the first one its words name, else the first one the words of
// its parens (and theirs, at any depth) name. A paren runs with the locals of the block it stands in: a block
// of parens alone, as `[(k * 2) + 1]`, given no context, would have its parens read their words in whatever
// call of the function runs last, not in the call that runs the block. The search reads at most
// MAX_SEARCHED_PARENS parens (a nest of thousands is decoded a level at a time, each level searching the
// rest); *unsure is set when it stopped there.
constexpr uint32_t MAX_SEARCHED_PARENS = 32;
uint32_t stack_context_of(const Series* s, uint32_t start, uint32_t end, bool* unsure) {
    *unsure = false;
    if (uint32_t context = first_stack_context(s, start, end)) return context;
    bool parens = false;
    for (uint32_t i = start; i < end && !parens; i++) parens = cell_is(s->cells() + i, TYPE_PAREN);
    if (!parens) return 0;
    struct Span {
        const Series* s;
        uint32_t at, end;
    };
    std::vector<Span> todo{{s, start, end}};
    std::vector<const Series*> seen{s};  // a paren may hold itself
    while (!todo.empty()) {
        Span span = todo.back();
        todo.pop_back();
        for (uint32_t i = span.at; i < span.end; i++) {
            const Cell* c = span.s->cells() + i;
            if (!cell_is(c, TYPE_PAREN)) continue;
            const Series* p = cell_series(c);
            if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
            if (seen.size() > MAX_SEARCHED_PARENS) {
                *unsure = true;
                return 0;
            }
            seen.push_back(p);
            uint32_t at = series_index(c), tail = p->cell_count();
            if (uint32_t context = first_stack_context(p, at, tail)) return context;
            todo.push_back({p, at, tail});
        }
    }
    return 0;
}

}  // namespace

Code* decode(const Cell* block) {
    Series* s = cell_series(block);
    uint32_t start = series_index(block), end = s->cell_count();
    Code head;
    head.type = cell_type(block);
    head.node = series_node(block);
    head.start = start;
    head.end = end > start ? end : start;
    bool unsure;
    head.context = stack_context_of(s, start, end, &unsure);
    Cell* locals = head.context ? running_locals(head.context) : nullptr;
    Scratch& d = g_scratch[g_decoding.size()];
    d.clear();
    g_decoding.push_back(head.node);
    struct Pop {
        ~Pop() { g_decoding.pop_back(); }
    } pop;
    Decoder decoder(head, d, s->cells(), locals);
    decoder.decode_block();
    for (Node& n : d.nodes) {
        if (n.shape == SHAPE_RUN && n.nops == 1 && !n.has_term()) {
            const OpSite& op = d.ops[n.ops];
            if (op.arith != A_NONE && op.right < d.nodes.size() && is_function_call(d.nodes[op.right].kind)) {
                n.shape = SHAPE_CALL_RIGHT;
            }
        }
        auto counted = [](RefKind ref) { return ref == REF_GLOBAL || ref == REF_LIBRARY; };
        bool global = !checks_call_word(n.kind) || counted(n.ref);
        for (uint32_t k = 0; k < n.nops; k++) global = global && counted(d.ops[n.ops + k].ref);
        n.global_guards = global && (!n.has_term() || counted(n.term_ref));
        n.local_term = global && n.term_ref == REF_LOCAL;
    }
    for (Node& n : d.nodes) {
        if (n.kind == K_CALL_FUNCTION && n.nchildren == 1) {
            n.kind = K_CALL_BINARY;
            if (!binary_arg(n, d.nodes[n.children])) n.kind = K_CALL_FUNCTION;
        }
    }
    IntCompiler compiler(d, s->cells(), head.context);
    for (Node& n : d.nodes) {
        if (n.kind == K_LITERAL || n.kind == K_WORD || n.kind == K_PAREN) n.site = compiler.compile(n);
    }
    Code* code = make_form(head, d);
    if (code->tops.size() == 1) {
        const Node& n = code->nodes[code->tops[0]];
        code->single = n.end == code->end && n.alone() && (n.kind == K_LITERAL || n.kind == K_WORD);
        if (code->single && (n.kind == K_LITERAL || n.ref == REF_LOCAL)) {
            code->leaf = n.kind == K_LITERAL ? LEAF_LITERAL : LEAF_LOCAL;
            code->leaf_at = n.kind == K_LITERAL ? n.pos : n.index;
        }
        // A block whose context the search gave up on is no simple expression, which a call may run without a
        // frame of its own, where its parens' words would be read in the caller's call.
        code->simple_single = n.end == code->end && n.simple() && !unsure;
        code->only = &n;
        code->call_only = is_call(n.kind) && n.alone() && n.end == code->end;
        code->paren_call_op = n.kind == K_PAREN && n.shape == SHAPE_CALL_RIGHT && n.end == code->end;
        if (n.kind == K_EITHER || n.kind == K_IF || n.kind == K_UNLESS) {
            code->branch = &n;
            code->branch_site = &code->sites[n.site];
            code->condition_types = code->types[code->branch_site->types];
            if (binary_arg(n, code->nodes[n.children])) {
                code->binary_branch = &code->sites[n.site];
                code->condition = &code->nodes[n.children];
            }
        }
    }
    s = cell_series(block);
#if defined(ZOL_ASSERTS)
    code->cells.assign(s->cells() + start, s->cells() + code->end);
#endif
    ZOL_ASSERT(!s->code);
    code->serial = g_code_stats.decoded + 1;
    s->code = code;
    code->buffer = s->cells();
    if (code->branch) code->branches = code->buffer + code->nodes[code->branch->children].end;
    g_code_stats.decoded++;
    return code;
}

void Decoder::decode_child(const Cell* block) {
    Series* s = cell_series(block);
    if (s->code || g_decoding.size() >= MAX_NESTED_DECODES) return;
    for (uint32_t node : g_decoding) {
        if (node == series_node(block)) return;
    }
    // Blocks nested in a decoded one are decoded with it, once.
    Cell keep = *block;
    decode(&keep);
}

bool may_be_running(const Code* c) {
    if (c->readers) return true;
    for (uint32_t i = 0; i <= g_block_depth; i++) {
        const Cell* b = &g_blocks[i];
        if ((cell_is(b, TYPE_BLOCK) || cell_is(b, TYPE_PAREN)) && b->w2 == c->node) return true;
    }
    return false;
}

namespace {

// Dropped forms that runs may still be reading: freed once none can be.
std::vector<Code*>& g_retired = *new std::vector<Code*>;

void free_retired() {
    size_t kept = 0;
    for (Code* c : g_retired) {
        if (may_be_running(c)) {
            g_retired[kept++] = c;
        } else {
            free_code(c);
        }
    }
    g_retired.resize(kept);
}

// Drops a block's decoded form (at once, or once no run can be reading it) and counts the drop in the
// block's history, up to most_drops.
void drop_form(Series* s, uint32_t most_drops) {
    Code* c = code_of(s);
    s->code = nullptr;
    if (!c) return;
    c->valid = false;
    Code* last = g_forms.back();
    g_forms[c->slot] = last;
    last->slot = c->slot;
    g_forms.pop_back();
    g_code_stats.dropped++;
    g_drops++;
    uint32_t drops = history_of(s) >> RUNS_BITS;
    set_history(s, 0, drops < most_drops ? drops + 1 : drops);
    if (may_be_running(c)) {
        g_retired.push_back(c);
    } else {
        free_code(c);
    }
}

// A block changed or its buffer goes: its form is wrong now.
void drop_code(Series* s) { drop_form(s, MAX_DROPS); }

// Whether some form has been left unused for more than IDLE_TICKS ticks.
bool g_idle_found = false;

// A tick of the forms' clock: each form ages by one; a use makes it young again. The clock ticks at each
// collection, and between them whenever the forms made since the last tick weigh as much as the others
// (and at least TICK_BYTES), so that code that keeps making forms and leaving them unused waits for no
// collection to give them back.
void tick() {
    g_fresh_bytes = 0;
    g_drops++;  // the forms kept in call sites are looked up again, which makes them young
    // So are those of the blocks being run (a loop runs its body's form without looking it up again).
    auto running = [](const Cell* b) {
        if (!cell_is(b, TYPE_BLOCK) && !cell_is(b, TYPE_PAREN)) return;
        if (Code* c = code_of(cell_series(b))) c->idle = 0;
    };
    for (uint32_t i = 0; i <= g_block_depth; i++) running(&g_blocks[i]);
    for (Code* c : g_forms) {
        if (c->readers) continue;
        if (c->idle <= IDLE_TICKS) c->idle++;
        g_idle_found |= c->idle > IDLE_TICKS;
    }
}

// After marking: the forms of dead blocks go now, not when a lazy sweep reaches their buffers, so that
// code made and dropped in a loop keeps no more forms than one collection's worth. With age (every
// collection but those the stress switch forces) the collection also counts toward the age of the forms of
// live blocks that are not run any more.
void sweep_code(bool age) {
    for (size_t i = g_forms.size(); i-- > 0;) {  // a drop moves the last form into the slot it frees
        Series* s = node_series(g_forms[i]->node);
        ZOL_ASSERT(s->code == g_forms[i]);
        if (!series_marked(s)) drop_code(s);
    }
    if (age) tick();
}

// The forms of live blocks that are not run any more (code that ran its course: a start-up script, the
// functions a program made and keeps without calling them again) go too, though not from inside a
// collection: what runs no code (an argument that makes a block, say) may hold the form it looked up
// across an allocation. They go on the next run of code, where a change to any block may drop its form.
// A block that comes back waits longer for its next form, as one whose form was dropped for a change
// does, but never stays plain for that.
void drop_idle_forms() {
    g_idle_found = false;
    for (size_t i = g_forms.size(); i-- > 0;) {
        Code* c = g_forms[i];
        if (c->idle > IDLE_TICKS && !may_be_running(c)) drop_form(node_series(c->node), IDLE_MOST_DROPS);
    }
}

// What a marked block's form holds; its size counts toward the next collection as live buffers do.
uint64_t mark_code(void* code) {
    Code* c = static_cast<Code*>(code);
    gc_mark_cells(c->held.data(), c->held.data() + c->held.size());
    return c->bytes;
}


}  // namespace

Code* form_to_run(const Cell* block) {
    if (g_fresh_bytes >= TICK_BYTES && 2 * g_fresh_bytes >= g_form_bytes) tick();
    if (g_idle_found) drop_idle_forms();
    Series* s = cell_series(block);
    Code* c = code_of(s);
    if (c) return c;
    uint32_t history = history_of(s);
    uint32_t runs = (history & MAX_RUNS) + 1, drops = history >> RUNS_BITS;
    if (drops >= MAX_DROPS) return nullptr;
    if (g_code_policy == CodePolicy::automatic && !earned(s, runs, drops)) {
        set_history(s, runs < MAX_RUNS ? runs : MAX_RUNS, drops);
        return nullptr;
    }
    return decode(block);
}

}  // namespace code

void code_init() {
    gc_keep_push({.name = "decoded code",
                  .mark = code::free_retired,
                  .after_marking = code::sweep_code,
                  .mark_code = code::mark_code,
                  .drop_code = code::drop_code});
    // ZOL_CODE=always or never: for measuring what the decoded forms bring.
    if (auto policy = platform::get_env("ZOL_CODE")) {
        if (*policy == "always") g_code_policy = CodePolicy::always;
        if (*policy == "never") g_code_policy = CodePolicy::never;
    }
}

const CodeStats& code_stats() { return code::g_code_stats; }

}  // namespace zol
