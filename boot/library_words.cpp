// Binds the built-in scripts' code to the library's own functions, once the scripts have run: a script that
// names a variable `last`, `first` or `copy` resets the global word, and the toolkit, the dialogs and the
// console, which call those words, must go on calling the functions they were written against.
#include "boot/startup.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/function.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/memory.h"

namespace zol {

namespace {

uint32_t symbol_of(const char* name) {
    Cell word = word_load(name);
    return symbol_resolve(word_symbol(&word));
}

// A walk over everything the global words hold: the blocks of code and data the library keeps, the objects'
// values and the functions' bodies. It notes the read words bound to the global context, where they stand,
// and the global words that library code sets by name after start-up (`set 'word`).
struct LibraryWalk {
    std::unordered_set<uint32_t> seen;       // series and contexts walked
    std::unordered_set<uint32_t> written;    // canonical symbols some kept code sets with `set 'word`
    std::unordered_set<uint32_t> forwarded;  // routines that a function's body starts with
    std::vector<std::pair<uint32_t, uint32_t>> reads;  // (block node, cell index) of global words read
    uint32_t set_symbol = symbol_of("set");
    uint32_t unset_symbol = symbol_of("unset");
    std::vector<uint32_t> pending;           // blocks still to walk

    bool names_setter(const Cell* c) const {
        if (cell_is(c, TYPE_PATH)) {
            const Series* s = node_series(series_node(c));
            if (s->used() <= series_index(c)) return false;
            c = s->cells() + series_index(c);
        }
        if (!cell_is(c, TYPE_WORD)) return false;
        uint32_t symbol = symbol_resolve(word_symbol(c));
        return symbol == set_symbol || symbol == unset_symbol;
    }

    void note_written_words(const Cell* target) {
        if (cell_is(target, TYPE_LIT_WORD)) {
            written.insert(symbol_resolve(word_symbol(target)));
        } else if (cell_is(target, TYPE_BLOCK)) {
            const Series* s = node_series(series_node(target));
            for (uint32_t i = series_index(target); i < s->used(); i++) {
                if (is_any_word(s->cells() + i)) written.insert(symbol_resolve(word_symbol(s->cells() + i)));
            }
        }
    }

    // A body that starts with a routine's word may hand its arguments straight to that routine, whose slot
    // the call then reads in the global context (function.cpp, take_routine_entry).
    void note_forwarding(const Cell* body) {
        const Series* s = node_series(series_node(body));
        if (series_index(body) >= s->used()) return;
        const Cell* head = s->cells() + series_index(body);
        if (!cell_is(head, TYPE_WORD) || word_context(head) != g_global_context) return;
        if (cell_is(context_global_value_cell(word_symbol(head)), TYPE_ROUTINE)) {
            forwarded.insert(symbol_resolve(word_symbol(head)));
        }
    }

    void value(const Cell* c) {
        switch (type_mark(cell_type(c))) {
            case MARK_CELLS:
            case MARK_HASHED:
                if (c->w2 && seen.insert(c->w2).second) pending.push_back(c->w2);
                break;
            case MARK_OBJECT: {
                uint32_t context = c->w1;
                if (context == g_global_context || !seen.insert(context).second) break;
                for (uint32_t i = 0; i < context_word_count(context); i++) {
                    Cell held = *context_values_at(context, word_index(context_word_at(context, i)));
                    value(&held);
                }
                break;
            }
            case MARK_FUNCTION:
                // The body only: a spec's words name parameters and datatypes, read by name.
                if (cell_is(c, TYPE_FUNCTION) && seen.insert(function_info_node(c)).second) {
                    Cell body = *function_body(c);
                    note_forwarding(&body);
                    value(&body);
                }
                break;
            default: break;
        }
    }

    void block(uint32_t node) {
        for (uint32_t i = 0; i < node_series(node)->used(); i++) {
            const Cell* c = node_series(node)->cells() + i;
            uint32_t t = cell_type(c);
            if (t == TYPE_WORD || t == TYPE_GET_WORD) {
                if (word_context(c) == g_global_context) reads.emplace_back(node, i);
                if (names_setter(c) && i + 1 < node_series(node)->used()) {
                    note_written_words(node_series(node)->cells() + i + 1);
                }
            } else if (t == TYPE_PATH && names_setter(c) && i + 1 < node_series(node)->used()) {
                note_written_words(node_series(node)->cells() + i + 1);
            }
            if (type_mark(t) != MARK_WORD) {
                Cell held = *c;
                value(&held);
            }
        }
    }
};

}  // namespace

void bind_library_words() {
    bool collecting = g_gc_enabled;  // the walk keeps node numbers; nothing may move or go meanwhile
    g_gc_enabled = false;
    LibraryWalk walk;
    for (uint32_t i = 0; i < context_word_count(g_global_context); i++) {
        Cell held = *context_values_at(g_global_context, word_index(context_word_at(g_global_context, i)));
        walk.value(&held);
        while (!walk.pending.empty()) {
            uint32_t node = walk.pending.back();
            walk.pending.pop_back();
            walk.block(node);
        }
    }
    // The library's words: each global word its code reads that names a function now, with that function.
    // Other words (its state, its constants, what it leaves for a script to give) are read where they are,
    // as are functions it sets again with `set 'word`; routines a body starts with, the entries into C++
    // under names of their own, which a function that only hands its arguments to one finds in the global
    // slot at each call; and print, prin, ask and input, which a program may redefine to take the library's output or give its
    // input. (A set-word of a function's name in kept code is a field of an object's or a face's spec, bound
    // when the object is made.)
    GcRoot lib;
    object_make_at(lib.get(), 0);
    uint32_t context = lib->w1;
    lib->w2 = LIBRARY_CLASS_ID;  // the boot image's loader knows it again by this
    *context_owner(context) = *lib;
    const uint32_t io[] = {symbol_of("print"), symbol_of("prin"), symbol_of("ask"), symbol_of("input")};
    for (auto [node, index] : walk.reads) {
        uint32_t symbol = word_symbol(node_series(node)->cells() + index), canonical = symbol_resolve(symbol);
        const Cell* value = context_global_value_cell(symbol);
        if (!type_in(FAMILY_ANY_FUNCTION, cell_type(value)) || walk.forwarded.count(canonical) ||
            walk.written.count(canonical) || std::find(std::begin(io), std::end(io), canonical) != std::end(io)) {
            continue;
        }
        context_put_word(context, symbol, value);
        context_bind_word(context, series_cells_to_write(node_series(node)) + index);
    }
    library_context_attach(context);
    g_gc_enabled = collecting;
}

}  // namespace zol
