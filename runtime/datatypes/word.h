// The word family: word!, set-word!, lit-word!, get-word! and refinement! (issue! shares the layout).
// A word cell holds the node of its context, its symbol and its slot there (-1 when not resolved).
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace zol {

// The global word for a name (entering its symbol and its global slot when absent).
Cell word_load(const char* name);
// The same for a name that lasts as long as the process (symbol_make_static).
Cell word_load_static(const char* name);
// The global words of count such names in one pass, in their order (words[n] for names[n]), as
// word_load_static would make them one by one.
void words_load_static(const char* const* names, uint32_t count, Cell* words);
// The global words of count symbols, in their order, as word_make_global would make them one by one for
// symbols that have no other spelling.
void words_make_global(const uint32_t* symbols, uint32_t count, Cell* words);
// The global word of a symbol, keeping that symbol's spelling.
Cell word_make_global(uint32_t symbol);
// The global word of a spelling (UTF-8, kept exactly), entering its symbol and its global slot when absent.
// The bytes may lie in a buffer: they are read before anything allocates.
Cell word_of_spelling(const uint8_t* name, uint32_t length);
// Forgets the spellings word_of_spelling remembers, and the global slots word_make_at does (start-up, and a
// new global context).
void word_spelling_cache_clear();
// Makes the target a word! of the symbol bound to the global context.
Cell* word_make_at(uint32_t symbol, Cell* target);
Cell* word_push(uint32_t symbol);
// An unbound refinement! or issue! for a name.
Cell refinement_load(const char* name);
Cell issue_load(const char* name);

// Pushes a copy of the word's value; an unset value raises no-value (word_get_any does not check).
Cell* word_get_value(const Cell* word);
Cell* word_get_any(const Cell* word);
// Sets the word at the argument base to the value in the next cell and makes it the result; an unset
// value raises need-value.
void word_set_stacked();

}  // namespace zol
