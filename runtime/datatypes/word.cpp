// The word family.
#include "word.h"

#include <cstring>
#include <vector>

#include "context.h"
#include "runtime/unicode.h"
#include "runtime/values/language.h"
#include "runtime/gc.h"
#include "error.h"
#include "logic.h"
#include "registry.h"
#include "runtime/exits.h"
#include "runtime/values/predefined.h"
#include "runtime/stack.h"
#include "string.h"
#include "symbol.h"

namespace zol {

Cell word_load(const char* name) { return context_global_word(symbol_make(name), true); }

Cell word_load_static(const char* name) { return context_global_word(symbol_make_static(name), true); }

Cell word_make_global(uint32_t symbol) { return context_global_word(symbol, false); }

void words_make_global(const uint32_t* symbols, uint32_t count, Cell* words) {
    std::vector<uint32_t> slots(count);
    context_add_words(g_global_context, symbols, count, slots.data());
    for (uint32_t n = 0; n < count; n++) set_word(&words[n], TYPE_WORD, g_global_context, symbols[n], slots[n]);
}

void words_load_static(const char* const* names, uint32_t count, Cell* words) {
    std::vector<uint32_t> symbols(count);
    symbols_make_static(names, count, symbols.data());
    words_make_global(symbols.data(), count, words);
}

namespace {

// A symbol and its global slot: what the two caches below remember. Symbols and global slots are never taken
// back, so an entry stays right; both are forgotten at start-up and with a new global context.
struct SymbolSlot {
    uint32_t symbol;  // 0: empty
    uint32_t slot;
};

// Recently made global words' slots by their symbols: the back-end names an event's type, key and flags by
// word at each read, a few words read over and over.
constexpr uint32_t SLOT_CACHE_SIZE = 1024;
SymbolSlot g_slots[SLOT_CACHE_SIZE];
bool g_slots_set = false;

}  // namespace

Cell* word_make_at(uint32_t symbol, Cell* target) {
    SymbolSlot& entry = g_slots[symbol & (SLOT_CACHE_SIZE - 1)];
    if (entry.symbol != symbol || symbol == 0) {
        entry = {symbol, context_add_word(g_global_context, symbol)};
        g_slots_set = true;
    }
    set_word(target, TYPE_WORD, g_global_context, symbol, entry.slot);
    return target;
}

namespace {

// Recently made spellings with their symbols and global slots. Source text repeats its words, and so do the
// keys of decoded data; a hit saves the symbol table's and the global context's lookups, for as long as the
// entry's spelling matches.
constexpr uint32_t SPELLING_CACHE_SIZE = 4096;
alignas(4096) SymbolSlot g_spellings[SPELLING_CACHE_SIZE];  // (aligned: the first part is one page)
// Whether an entry was set since the cache was last cleared: a process's first start finds it zero, and
// clearing it then would only fault its 32 KiB in.
bool g_spellings_set = false;
// The part in use: the first 512 entries (one 4 KiB page) until as many spellings were made as half of
// them, then all. Start-up loads a few lines, whose words spread over the whole table would touch most
// of its pages. Entries past the part in use are never set, and one left where a wider mask no longer
// looks is only a miss, as an entry is checked against the spelling.
constexpr uint32_t SPELLING_CACHE_FIRST = 512;
uint32_t g_spellings_mask = SPELLING_CACHE_FIRST - 1;
uint32_t g_spellings_made = 0;

uint32_t spelling_hash(const uint8_t* p, uint32_t length) {
    uint32_t h = 2166136261u;
    for (const uint8_t* end = p + length; p < end; p++) h = (h ^ *p) * 16777619u;
    return h;
}

}  // namespace

Cell word_of_spelling(const uint8_t* name, uint32_t length) {
    SymbolSlot& entry = g_spellings[spelling_hash(name, length) & g_spellings_mask];
    Cell w{};
    uint32_t cached_length = 0;
    const uint8_t* cached = entry.symbol ? symbol_bytes(entry.symbol, &cached_length) : nullptr;
    if (cached && cached_length == length && std::memcmp(cached, name, length) == 0) {
        set_word(&w, TYPE_WORD, g_global_context, entry.symbol, entry.slot);
    } else {
        word_make_at(symbol_make_len(name, length, true), &w);
        entry = {word_symbol(&w), word_index(&w)};
        g_spellings_set = true;
        if (++g_spellings_made == SPELLING_CACHE_FIRST / 2) g_spellings_mask = SPELLING_CACHE_SIZE - 1;
    }
    return w;
}

void word_spelling_cache_clear() {
    if (g_spellings_set) std::memset(g_spellings, 0, (g_spellings_mask + 1) * sizeof(SymbolSlot));
    g_spellings_set = false;
    if (g_slots_set) std::memset(g_slots, 0, sizeof g_slots);
    g_slots_set = false;
}

Cell* word_push(uint32_t symbol) {
    Cell w;
    word_make_at(symbol, &w);
    return stack_push(&w);
}

Cell refinement_load(const char* name) {
    Cell r;
    set_word(&r, TYPE_REFINEMENT, 0, symbol_make(name));
    return r;
}

// Spelled as given, even where the name is known in another case (to-hex's digits stay upper-case).
Cell issue_load(const char* name) {
    Cell r;
    set_word(&r, TYPE_ISSUE, 0, symbol_make_flagged(name));
    return r;
}

Cell* word_get_value(const Cell* word) {
    Cell* value = word_value_cell(word);
    if (cell_is(value, TYPE_UNSET)) fire(ERR_SCRIPT_NO_VALUE, word);
    return stack_push(value);
}

Cell* word_get_any(const Cell* word) { return stack_push(word_value_cell(word)); }

void word_set_stacked() {
    Cell* word = g_args.base;
    const Cell* value = g_args.base + 1;
    if (cell_is(value, TYPE_UNSET)) fire(ERR_SCRIPT_NEED_VALUE, word);
    Cell v = *value;
    word_set_value(word, &v);
    stack_set_only_result(&v);
}

namespace {

// Appends a symbol's name to a string.
int append_name(const Cell* word, Cell* out, int budget) {
    uint32_t length;
    const uint8_t* name = symbol_bytes(word_symbol(word), &length);
    uint32_t count = string_append_utf8(out, name, length);
    return budget - int(count);
}

int word_form(const Cell* value, Cell* out, const MoldArgs&, int budget) { return append_name(value, out, budget); }

int word_mold(const Cell* value, Cell* out, const MoldArgs&, int budget) {
    switch (cell_type(value)) {
        case TYPE_SET_WORD:
            budget = append_name(value, out, budget);
            string_append_ascii(out, ":");
            return budget - 1;
        case TYPE_LIT_WORD: string_append_ascii(out, "'"); break;
        case TYPE_GET_WORD: string_append_ascii(out, ":"); break;
        case TYPE_REFINEMENT: string_append_ascii(out, "/"); break;
        default: return append_name(value, out, budget);
    }
    return append_name(value, out, budget - 1);
}

// The datatype the name of a symbol reads as, lexed alone.
int32_t word_lex_spelling(uint32_t symbol) {
    uint32_t length;
    const uint8_t* bytes = symbol_bytes(symbol, &length);
    std::string name(reinterpret_cast<const char*>(bytes), length);  // the lexer may add symbols
    GcRoot text, scanned;
    set_series(text.get(), TYPE_STRING,
               unicode_load_utf8_name(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size())));
    return g_language.load_source(scanned.get(), text.get(), -1, LexOptions{.one = true, .scan = true});
}

// A short ASCII name of letters, digits, "-" and "_" that starts with a letter reads as that word and
// nothing else, so it needs no lexer (keys of decoded data, for one). Copied out: the string's buffer holds
// only until the next allocation.
bool plain_name(const Cell* text, char (&name)[64], uint32_t* length) {
    if (!cell_is(text, TYPE_STRING) || !string_is_ascii(text)) return false;
    uint32_t n;
    const uint8_t* p = string_units(text, &n);
    if (n == 0 || n > sizeof name) return false;
    auto letter = [](uint8_t c) { return uint8_t((c | 0x20) - 'a') < 26; };
    if (!letter(p[0])) return false;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t c = p[i];
        if (!letter(c) && uint8_t(c - '0') >= 10 && c != '-' && c != '_') return false;
        name[i] = char(c);
    }
    *length = n;
    return true;
}

const Cell* word_make(Cell*, Cell* spec, TypeId type) {
    Cell* result = stack_push_cell();
    set_none(result);  // marked from now on, and word_make_global allocates
    switch (family_case(cell_type(spec), FAMILY_ANY_WORD, TYPE_WORD)) {
        case TYPE_CHAR:
        case TYPE_STRING: {
            char name[64];
            uint32_t length;
            if (plain_name(spec, name, &length)) {
                *result = word_of_spelling(reinterpret_cast<const uint8_t*>(name), length);
                break;
            }
            // The text is read as one value, which must be a word of some kind.
            GcRoot text(*spec), loaded;
            if (cell_is(spec, TYPE_CHAR)) {
                uint32_t cp = cell_char(spec);
                string_make(text.get());
                string_append_char(series_node(text.get()), cp);
            }
            g_language.load_source(loaded.get(), text.get(), -1, LexOptions{.one = true});
            if (!is_any_word(loaded.get())) fire(ERR_SCRIPT_INVALID_CHARS);
            *result = *loaded;
            break;
        }
        case TYPE_REFINEMENT:
        case TYPE_ISSUE: {
            int32_t read_as = word_lex_spelling(word_symbol(spec));
            if (read_as < int32_t(TYPE_WORD) || read_as > int32_t(TYPE_GET_WORD)) fire_with_type(ERR_SCRIPT_BAD_TO_ARG, type, spec);
            *result = *spec;
            context_bind_word(g_global_context, result);
            break;
        }
        case TYPE_DATATYPE: *result = g_types.row(datatype_id(spec)).word; break;
        case TYPE_LOGIC: *result = word_make_global(g_sym[logic_get(spec) ? SYM_TRUE : SYM_FALSE]); break;
        case TYPE_WORD: *result = *spec; break;  // any-word!
        default: fire_with_type(ERR_SCRIPT_BAD_TO_ARG, type, spec);
    }
    cell_set_type(result, type);
    return result;
}

bool is_word_or_lit(const Cell* c) { return cell_is(c, TYPE_WORD) || cell_is(c, TYPE_LIT_WORD); }

int word_compare(const Cell* value, const Cell* other, CompareOp op) {
    if (!is_any_word(other)) return COMPARE_INCOMPARABLE;
    if (cell_is(value, TYPE_ISSUE) != cell_is(other, TYPE_ISSUE)) return COMPARE_INCOMPARABLE;
    uint32_t a = word_symbol(value), b = word_symbol(other);
    bool same_type = cell_type(value) == cell_type(other);
    switch (op) {
        case CMP_SAME: return a == b && word_context(value) == word_context(other) && same_type ? 0 : 1;
        case CMP_FIND_WORD:
            if (is_word_or_lit(value) && is_word_or_lit(other) && !same_type) return a == b ? 0 : 1;
            return same_type && a == b ? 0 : 1;
        case CMP_STRICT_EQUAL: return same_type && a == b ? 0 : 1;
        case CMP_FIND_WORD_STRICT:
            // A word! against a lit-word! compares as equal? does: their names, case ignored.
            if (is_word_or_lit(value) && is_word_or_lit(other) && !same_type) return symbol_resolve(a) == symbol_resolve(b) ? 0 : 1;
            return same_type && symbol_resolve(a) == symbol_resolve(b) ? 0 : 1;
        case CMP_EQUAL:
        case CMP_NOT_EQUAL:
        case CMP_FIND: return symbol_resolve(a) == symbol_resolve(b) ? 0 : 1;
        default: return symbol_compare_names(a, b, op == CMP_CASE_SORT);
    }
}

void word_index_q() {
    const Cell* w = g_args.base;
    if (word_index(w) == WORD_UNRESOLVED) {
        none_set_result();
    } else {
        set_integer(g_args.base, int32_t(word_index(w)) + 1);
    }
    stack_keep_result();
}

}  // namespace

void word_init(DatatypeRegistry& registry) {
    Registration r(TYPE_WORD);
    r.own<ACT_MAKE>(word_make).own<ACT_TO>(word_make).own<ACT_FORM>(word_form).own<ACT_MOLD>(word_form);
    r.own<ACT_COMPARE>(word_compare).own<ACT_INDEX_Q>(word_index_q);
    registry.register_datatype(r);
}

namespace {

// set-word!, lit-word!, get-word! and refinement! differ from word! only in their mold (refinement! also
// has no index?).
void register_kind(DatatypeRegistry& registry, TypeId type, bool with_index) {
    Registration r(type);
    r.own<ACT_MOLD>(word_mold);
    for (Action a : {ACT_MAKE, ACT_TO, ACT_FORM, ACT_COMPARE}) r.inherit(a);
    if (with_index) r.inherit(ACT_INDEX_Q);
    registry.register_datatype(r);
}

}  // namespace

void set_word_init(DatatypeRegistry& registry) { register_kind(registry, TYPE_SET_WORD, true); }
void lit_word_init(DatatypeRegistry& registry) { register_kind(registry, TYPE_LIT_WORD, true); }
void get_word_init(DatatypeRegistry& registry) { register_kind(registry, TYPE_GET_WORD, true); }
void refinement_init(DatatypeRegistry& registry) { register_kind(registry, TYPE_REFINEMENT, false); }

}  // namespace zol
