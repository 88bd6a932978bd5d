// The predefined names and the words of the datatype names.
#include "predefined.h"

#include <array>
#include <vector>

#include "runtime/datatypes/context.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/stack.h"

namespace zol {

uint32_t g_sym[SYM_COUNT];
Cell g_word[W_COUNT];
Cell g_refinement[R_COUNT];
Cell g_issue[I_COUNT];

void datatype_words_init() {
    // The names are the registry's, for good; their words are made in one pass, in the order of the ids.
    std::vector<const char*> names;
    std::vector<uint32_t> types;
    for (uint32_t t = 1; t <= g_types.highest(); t++) {
        if (!g_types.registered(t)) continue;
        names.push_back(g_types.row(t).name);
        types.push_back(t);
    }
    std::vector<Cell> words(names.size());
    words_load_static(names.data(), uint32_t(names.size()), words.data());
    for (size_t n = 0; n < types.size(); n++) {
        // The word of each datatype's name holds its datatype! value.
        Cell& word = g_types.row(types[n]).word;
        word = words[n];
        Cell value;
        set_datatype(&value, types[n]);
        word_set_value(&word, &value);
    }
}

namespace {

// The table's symbols and words in its order: a name gives a symbol (kept as g_sym when sym is set), a word
// entry a global word (kept as g_word[word]) of its own name or of the symbol sym names.
struct Entry {
    const char* text;  // null: the word of a symbol made before
    int32_t sym;       // -1: none kept
    int32_t word;      // -1: no word
};
constexpr Entry kEntries[] = {
#define ZOL_SYMBOL(name, text) {text, SYM_##name, -1},
#define ZOL_SYMBOL_WORD(name) {nullptr, SYM_##name, W_##name},
#define ZOL_WORD(name, text) {text, -1, W_##name},
#define ZOL_REFINEMENT(name, text)
#define ZOL_ISSUE(name, text)
#include "symbols.def"
#undef ZOL_SYMBOL
#undef ZOL_SYMBOL_WORD
#undef ZOL_WORD
#undef ZOL_REFINEMENT
#undef ZOL_ISSUE
};
constexpr uint32_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

// The entries that name a symbol, and those names with their hashes, in the table's order.
constexpr uint32_t kNamedCount = [] {
    uint32_t n = 0;
    for (const Entry& e : kEntries) n += e.text != nullptr;
    return n;
}();
constexpr std::array<uint32_t, kNamedCount> kNamed = [] {
    std::array<uint32_t, kNamedCount> named{};
    uint32_t n = 0;
    for (uint32_t e = 0; e < kEntryCount; e++) {
        if (kEntries[e].text) named[n++] = e;
    }
    return named;
}();
constexpr StaticNames<kNamedCount> kNames = static_names([] {
    std::array<const char*, kNamedCount> names{};
    for (uint32_t n = 0; n < kNamedCount; n++) names[n] = kEntries[kNamed[n]].text;
    return names;
}());

}  // namespace

void predefined_words_init() {
    // The symbols in one pass, then the words in one pass, each in the table's order: the ids and global
    // slots come out as entering them one by one gives them. The names are literals: their symbols read
    // them where they are.
    uint32_t ids[kNamedCount], symbols[kEntryCount], words = 0;
    symbols_make_static(kNames, ids);
    uint32_t symbol_of[kEntryCount];
    for (uint32_t n = 0; n < kNamedCount; n++) {
        symbol_of[kNamed[n]] = ids[n];
        if (kEntries[kNamed[n]].sym >= 0) g_sym[kEntries[kNamed[n]].sym] = ids[n];
    }
    Cell made[kEntryCount];
    int32_t word_of[kEntryCount];
    for (uint32_t e = 0; e < kEntryCount; e++) {
        if (kEntries[e].word < 0) continue;
        word_of[words] = kEntries[e].word;
        symbols[words++] = kEntries[e].text ? symbol_of[e] : g_sym[kEntries[e].sym];
    }
    words_make_global(symbols, words, made);
    for (uint32_t n = 0; n < words; n++) g_word[word_of[n]] = made[n];
#define ZOL_SYMBOL(name, text)
#define ZOL_SYMBOL_WORD(name)
#define ZOL_WORD(name, text)
#define ZOL_REFINEMENT(name, text) g_refinement[R_##name] = refinement_load(text);
#define ZOL_ISSUE(name, text) g_issue[I_##name] = issue_load(text);
#include "symbols.def"
#undef ZOL_SYMBOL
#undef ZOL_SYMBOL_WORD
#undef ZOL_WORD
#undef ZOL_REFINEMENT
#undef ZOL_ISSUE
    g_sym_body = word_symbol(&g_word[W_BODY]);
    g_sym_anon = word_symbol(&g_word[W_ANON]);
    g_sym_not_found = word_symbol(&g_word[W_NOT_FOUND]);
}

}  // namespace zol
