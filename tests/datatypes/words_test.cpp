// Symbols, contexts and words: interning by spelling, binding by slot, and the word actions.
#include "runtime/values/backtrace.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/registry.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/values/predefined.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// Fixture helpers that reach each datatype's actions through g_types, make words and contexts, and
// keep the newest context rooted in holder_ so it stays in place for the test.
class WordsTest : public RuntimeTest {
protected:
    // The value and the output string are both held by GcRoots while the type's ACT_MOLD action
    // writes into the string. The text is then returned as UTF-8 so tests can compare it to
    // literals.
    std::string mold(const Cell& v) {
        GcRoot value(v), out;
        string_make(out.get());
        g_types.get<ACT_MOLD>(cell_type(&v))(value.get(), out.get(), MoldArgs{}, 100);
        return string_to_utf8(out.get());
    }
    // The action comes from a's type alone, so b may be of any type. A word compared with an
    // integer gives COMPARE_INCOMPARABLE rather than an order.
    int compare(const Cell& a, const Cell& b, CompareOp op) { return g_types.get<ACT_COMPARE>(cell_type(&a))(&a, &b, op); }
    // With exact, symbol_make_flagged keeps this spelling as a symbol of its own. Otherwise
    // symbol_make returns whichever symbol was made first for any casing of it.
    Cell word(TypeId t, const char* name, bool exact = true) {
        Cell w;
        set_word(&w, t, 0, exact ? symbol_make_flagged(name) : symbol_make(name));
        return w;
    }
    // A context held by a root for the test's length.
    uint32_t context(uint32_t slots, bool stack = false) {
        // With stack set, reading a word bound into the context outside a call raises an error
        // instead of giving a value, as FunctionWordsOutsideTheirCall checks.
        uint32_t c = context_make(slots, stack, false, 0, CONTEXT_KIND_PLAIN);
        // holder_ is written as an object cell over the context. Each call overwrites it, so only
        // the most recently made context is held.
        holder_->header = TYPE_OBJECT;
        holder_->w1 = c;
        holder_->w3 = 0;
        return c;
    }
    GcRoot holder_;
};

// symbol_make folds case, so "SYM-Foo" finds "sym-foo". A flagged spelling gets a new id whose
// alias and resolved id are the first one. The canonical id has alias -1 and resolves to itself.
// symbol_bytes counts the 7 bytes of "SYM-Foo".
TEST_F(WordsTest, SpellingsAreSymbolsThatShareACanonicalId) {
    uint32_t foo = symbol_make("sym-foo");
    EXPECT_EQ(symbol_make("SYM-Foo"), foo) << "without exact, any spelling gives the first";
    uint32_t upper = symbol_make_flagged("SYM-Foo");
    EXPECT_NE(upper, foo);
    EXPECT_EQ(symbol_alias(upper), int32_t(foo));
    EXPECT_EQ(symbol_resolve(upper), foo);
    EXPECT_EQ(symbol_resolve(foo), foo);
    EXPECT_EQ(symbol_alias(foo), -1);
    EXPECT_EQ(symbol_make_flagged("SYM-Foo"), upper) << "an exact spelling is found again";
    EXPECT_STREQ(symbol_c_string(upper), "SYM-Foo");
    uint32_t length;
    symbol_bytes(upper, &length);
    EXPECT_EQ(length, 7u);
}

// The symbol's w2 holds its name as a string series. The two escaped bytes make one UTF-8
// character, so the 6-byte name is 5 characters long.
TEST_F(WordsTest, NamesAsStringsAndBack) {
    uint32_t id = symbol_make_flagged("na\xC3\xAFve");
    const Cell* sym = symbol_get(id);
    ASSERT_NE(sym->w2, 0u);
    Cell name;
    set_series(&name, TYPE_STRING, sym->w2);
    EXPECT_EQ(string_length(&name), 5u);
    GcRoot text;
    string_make(text.get());
    string_append_utf8(text.get(), reinterpret_cast<const uint8_t*>("NA\xC3\xAFVE"), 6);
    // Only ASCII letters differ between the two spellings; the escaped bytes stay the same.
    // symbol_from_string therefore reaches the same canonical id as symbol_make.
    EXPECT_EQ(symbol_from_string(text.get()), symbol_make("na\xC3\xAFve")) << "ASCII case is ignored";
}

// Twenty thousand names fill the table well past its start. Each id from the first pass must come
// back from an upper-case spelling in the second.
TEST_F(WordsTest, TheSymbolTableGrowsWithoutLosingNames) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 20000; i++) ids.push_back(symbol_make(("many-" + std::to_string(i)).c_str()));
    for (int i = 0; i < 20000; i++) ASSERT_EQ(symbol_make(("MANY-" + std::to_string(i)).c_str()), ids[size_t(i)]);
}

// The predefined tables (g_sym, g_word, g_refinement) and each datatype row's word exist once the
// runtime is up. A type's word is bound to the global context.
TEST_F(WordsTest, PredefinedNamesAndDatatypeWordsExist) {
    EXPECT_EQ(g_sym[SYM_SELF], symbol_make("SELF"));
    EXPECT_STREQ(symbol_c_string(g_sym[SYM_BAR]), "|");
    EXPECT_EQ(mold(g_word[W_BODY]), "<body>");
    EXPECT_EQ(mold(g_refinement[R_LOCAL]), "/local");
    const TypeNameRow& row = g_types.row(TYPE_BLOCK);
    EXPECT_EQ(word_context(&row.word), g_global_context);
    EXPECT_EQ(mold(row.word), "block!");
    EXPECT_EQ(g_sym_body, word_symbol(&g_word[W_BODY]));
}

TEST_F(WordsTest, MoldAndCompare) {
    EXPECT_EQ(mold(word(TYPE_SET_WORD, "x")), "x:");
    EXPECT_EQ(mold(word(TYPE_GET_WORD, "x")), ":x");
    EXPECT_EQ(mold(word(TYPE_LIT_WORD, "x")), "'x");
    EXPECT_EQ(mold(word(TYPE_REFINEMENT, "local")), "/local");
    EXPECT_EQ(mold(word(TYPE_WORD, "caf\xC3\xA9")), "caf\xC3\xA9");

    // Equality ignores case, but strict equality tells the two spellings apart. CMP_FIND_WORD and
    // CMP_EQUAL also treat a lit-word and a word of one name as equal, while strict equality does
    // not.
    Cell lower = word(TYPE_WORD, "cmp-foo"), upper = word(TYPE_WORD, "CMP-Foo");
    EXPECT_EQ(compare(lower, upper, CMP_EQUAL), 0) << "words equal regardless of case";
    EXPECT_NE(compare(lower, upper, CMP_STRICT_EQUAL), 0) << "but not strictly, as different spellings";
    Cell lit = word(TYPE_LIT_WORD, "cmp-foo");
    EXPECT_EQ(compare(lit, lower, CMP_FIND_WORD), 0) << "'a and a under the word-pair equality";
    EXPECT_NE(compare(lit, lower, CMP_STRICT_EQUAL), 0);
    EXPECT_EQ(compare(lit, lower, CMP_EQUAL), 0);
    Cell apple = word(TYPE_WORD, "apple"), banana = word(TYPE_WORD, "Banana");
    // CMP_SORT ignores case, so "apple" comes before "Banana". CMP_CASE_SORT compares raw bytes,
    // and 'B' (0x42) is below 'a' (0x61), so the order flips.
    EXPECT_LT(compare(apple, banana, CMP_SORT), 0);
    EXPECT_GT(compare(apple, banana, CMP_CASE_SORT), 0) << "case-sensitive order puts capitals first";
    Cell one;
    set_integer(&one, 1);
    EXPECT_EQ(compare(apple, one, CMP_EQUAL), COMPARE_INCOMPARABLE);
}

TEST_F(WordsTest, IndexOfAWord) {
    // The INDEX? action takes no parameters: it reads the word pushed with stack_push and leaves
    // its result at g_args.base. An unbound word gives none. A word bound to slot 0 gives 1, so
    // the index is one-based.
    auto index_q = reinterpret_cast<void (*)()>(g_types.action(TYPE_WORD, ACT_INDEX_Q));
    Cell unbound = word(TYPE_WORD, "idx-a");
    stack_push(&unbound);
    index_q();
    EXPECT_TRUE(cell_is(g_args.base, TYPE_NONE));
    // The stack is reset so the second push lands at g_args.base again.
    stack_reset();
    uint32_t c = context(4);
    Cell first = word(TYPE_WORD, "idx-a");
    context_add_word(c, word_symbol(&first));
    context_bind_word(c, &first);
    stack_push(&first);
    index_q();
    EXPECT_EQ(cell_int(g_args.base), 1);
    // Refinements have no INDEX? action, so the lookup yields nullptr.
    EXPECT_EQ(g_types.action(TYPE_REFINEMENT, ACT_INDEX_Q), nullptr);
}

// TO on a word type takes a prototype, a source and the target type. A datatype gives its name, a
// logic gives "true", and a lit-word keeps its spelling as a set-word. An integer raises
// ERR_SCRIPT_BAD_TO_ARG.
TEST_F(WordsTest, ToWordFromDatatypeAndLogic) {
    auto to = g_types.get<ACT_TO>(TYPE_WORD);
    Cell proto = g_word[W_BODY], type, yes = g_true_value;
    set_datatype(&type, TYPE_INTEGER);
    EXPECT_EQ(mold(*to(&proto, &type, TYPE_WORD)), "integer!");
    EXPECT_EQ(mold(*to(&proto, &yes, TYPE_WORD)), "true");
    Cell lit = word(TYPE_LIT_WORD, "to-a");
    EXPECT_EQ(mold(*g_types.get<ACT_TO>(TYPE_SET_WORD)(&proto, &lit, TYPE_SET_WORD)), "to-a:");
    Cell one;
    set_integer(&one, 1);
    EXPECT_EQ(catch_error([&] { to(&proto, &one, TYPE_WORD); }), ERR_SCRIPT_BAD_TO_ARG);
}

// Adding a symbol that is already present returns its old slot. context_find_word with true
// matches any spelling of the name, and with false only the exact symbol, hence -1 for "CTX-A".
TEST_F(WordsTest, ContextsBindBySlot) {
    uint32_t c = context(0);
    EXPECT_EQ(context_word_count(c), 0u);
    uint32_t a = symbol_make("ctx-a"), b = symbol_make("ctx-b");
    EXPECT_EQ(context_add_word(c, a), 0u);
    EXPECT_EQ(context_add_word(c, b), 1u);
    EXPECT_EQ(context_add_word(c, a), 0u);
    EXPECT_EQ(context_find_word(c, symbol_make_flagged("CTX-A"), true), 0);
    EXPECT_EQ(context_find_word(c, symbol_make_flagged("CTX-A"), false), -1);
    // Many words: the word table grows and every slot stays where it was.
    for (int i = 0; i < 500; i++) context_add_word(c, symbol_make(("ctx-w" + std::to_string(i)).c_str()));
    // Slots 0 and 1 hold ctx-a and ctx-b, so "ctx-w" plus i sits at slot i + 2.
    for (int i = 0; i < 500; i++) ASSERT_EQ(context_find_word(c, symbol_make(("ctx-w" + std::to_string(i)).c_str()), true), i + 2);
    Cell w;
    set_word(&w, TYPE_WORD, 0, b);
    // Binding gives ctx-b's slot 1. A value set through the word is then the one stored at
    // context_values_at(c, 1).
    ASSERT_EQ(context_bind_word(c, &w), 1);
    Cell v;
    set_integer(&v, 42);
    word_set_value(&w, &v);
    EXPECT_EQ(cell_int(word_value_cell(&w)), 42);
    EXPECT_EQ(cell_int(context_values_at(c, 1)), 42);
}

// A context of a few words keeps them in a bare block until a reserve takes it past them: then it gets a
// table over them, with its words and values where they were (also one that had no word block yet).
TEST_F(WordsTest, ReservingPastAFewWordsGivesAContextItsTable) {
    // A context cannot be made with 0 slots here, so before = 0 makes one slot. The reserve of 9 -
    // before (9, 6 or 1) takes each case to 9, and adding up to few-w11 then gives 12 words, each
    // in the next slot.
    for (uint32_t before : {0u, 3u, 8u}) {
        uint32_t c = context(before ? before : 1);
        for (uint32_t i = 0; i < before; i++) {
            Cell v;
            set_integer(&v, int32_t(100 + i));
            context_put_word(c, symbol_make(("few-w" + std::to_string(i)).c_str()), &v);
        }
        ASSERT_FALSE(context_has_table(context_cell(c))) << before;
        context_reserve(c, 9 - before);
        EXPECT_TRUE(context_has_table(context_cell(c))) << before;
        EXPECT_EQ(context_word_count(c), before);
        for (uint32_t i = 0; i < before; i++) {
            EXPECT_EQ(context_find_word(c, symbol_make(("few-w" + std::to_string(i)).c_str()), true), int32_t(i));
            EXPECT_EQ(cell_int(context_values_at(c, i)), int32_t(100 + i));
        }
        for (uint32_t i = before; i < 12; i++) {
            EXPECT_EQ(context_add_word(c, symbol_make(("few-w" + std::to_string(i)).c_str())), i) << before;
        }
        EXPECT_EQ(context_find_word(c, symbol_make("few-w11"), true), 11);
        // few-w12 was never added, so it is not found.
        EXPECT_EQ(context_find_word(c, symbol_make("few-w12"), true), -1);
    }
}

// word_load and a global word of another spelling land on one slot, so a value set through either
// reads back through the other. Molding still gives each word's own spelling.
TEST_F(WordsTest, GlobalSpellingsShareOneSlot) {
    Cell lower = word_load("glob-foo");
    Cell upper = word_make_global(symbol_make_flagged("GLOB-Foo"));
    EXPECT_EQ(word_index(&lower), word_index(&upper));
    EXPECT_EQ(mold(upper), "GLOB-Foo") << "the word keeps its spelling";
    Cell v;
    set_integer(&v, 7);
    word_set_value(&lower, &v);
    EXPECT_EQ(cell_int(word_value_cell(&upper)), 7);
}

// The lexer's cache of spellings starts small and widens once many were made: a word met before, after and
// across the widening, or after the cache is cleared, is still the global word of its own spelling.
TEST_F(WordsTest, SpellingsKeepTheirWordsAsTheCacheWidensAndClears) {
    // Every third name ends in "-X" so that upper-case spellings, which keep their own symbols,
    // are covered too. check_all needs word_of_spelling to match the global word of the exact
    // spelling in symbol, slot and mold.
    std::vector<std::string> names;
    for (int n = 0; n < 1500; n++) names.push_back("spelt-" + std::to_string(n) + (n % 3 ? "" : "-X"));
    auto check_all = [&](const char* when) {
        for (const std::string& name : names) {
            Cell w = word_of_spelling(reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size()));
            Cell expected = word_make_global(symbol_make_flagged(name.c_str()));
            ASSERT_EQ(word_symbol(&w), word_symbol(&expected)) << name << " " << when;
            ASSERT_EQ(word_index(&w), word_index(&expected)) << name << " " << when;
            ASSERT_EQ(mold(w), name) << when;
        }
    };
    check_all("first made");
    // The second pass meets names already seen; the third runs after the cache was emptied.
    check_all("met again");
    word_spelling_cache_clear();
    check_all("after a clear");
}

// Outside a call, a word bound to a stack context raises ERR_SCRIPT_NOT_IN_CONTEXT on read and
// ERR_SCRIPT_NOT_DEFINED on write. An unbound word raises ERR_SCRIPT_NO_VALUE on read.
TEST_F(WordsTest, FunctionWordsOutsideTheirCall) {
    uint32_t c = context(2, true);
    uint32_t x = symbol_make("fn-x");
    context_add_word(c, x);
    Cell w;
    set_word(&w, TYPE_WORD, 0, x);
    context_bind_word(c, &w);
    EXPECT_EQ(catch_error([&] { word_value_cell(&w); }), ERR_SCRIPT_NOT_IN_CONTEXT);
    Cell v = g_true_value;
    EXPECT_EQ(catch_error([&] { word_set_value(&w, &v); }), ERR_SCRIPT_NOT_DEFINED);
    Cell unbound = word(TYPE_WORD, "fn-nowhere");
    EXPECT_EQ(catch_error([&] { word_value_cell(&unbound); }), ERR_SCRIPT_NO_VALUE);
}

// The block's third cell is the block itself, so this test only completes if binding stops at a
// block it has already entered. The self word resolves to whatever context_owner holds.
TEST_F(WordsTest, BindingABlockThatContainsItselfAndSelf) {
    uint32_t c = context(2);
    uint32_t a = symbol_make("bind-a");
    context_add_word(c, a);
    *context_owner(c) = g_true_value;  // stands for the owning object
    GcRoot block;
    set_series(block.get(), TYPE_BLOCK, series_alloc_cells(4));
    set_word(block_alloc_tail(block.get()), TYPE_WORD, 0, a);
    set_word(block_alloc_tail(block.get()), TYPE_WORD, 0, g_sym[SYM_SELF]);
    *block_alloc_tail(block.get()) = *block;  // the block holds itself
    context_bind_block(block.get(), c, true);
    const Cell* cells = cell_series(block.get())->cells();
    EXPECT_EQ(word_context(&cells[0]), c);
    EXPECT_EQ(word_index(&cells[0]), 0u);
    EXPECT_TRUE(cell_is(word_value_cell(&cells[1]), TYPE_LOGIC)) << "self gives the owner";
}

// The copy cell wraps c as an object. After context_duplicate its w1 names a new context, whose
// words are bound to the new context and whose kind is now OBJECT.
TEST_F(WordsTest, DuplicateAndCollect) {
    uint32_t c = context(2);
    context_add_word(c, symbol_make("dup-a"));
    context_add_word(c, symbol_make("dup-b"));
    GcRoot copy;
    copy->header = TYPE_OBJECT;
    copy->w1 = c;
    copy->w3 = 0;
    context_duplicate(copy.get(), CONTEXT_KIND_OBJECT);
    uint32_t d = copy->w1;
    ASSERT_NE(d, c);
    EXPECT_EQ(context_word_count(d), 2u);
    EXPECT_EQ(word_context(context_word_at(d, 1)), d) << "the copy's words are its own";
    EXPECT_EQ(context_find_word(d, symbol_make("dup-b"), true), 1);
    EXPECT_EQ(context_kind(d), CONTEXT_KIND_OBJECT);

    GcRoot body;
    set_series(body.get(), TYPE_BLOCK, series_alloc_cells(3));
    set_word(block_alloc_tail(body.get()), TYPE_SET_WORD, 0, symbol_make("dup-b"));
    set_word(block_alloc_tail(body.get()), TYPE_SET_WORD, 0, symbol_make("dup-c"));
    set_word(block_alloc_tail(body.get()), TYPE_WORD, 0, symbol_make("dup-d"));
    // dup-b is already present and dup-d is a plain word, so only dup-c is added, and the call
    // reports true. Run again, it adds nothing and reports false.
    EXPECT_TRUE(context_collect_set_words(d, body.get()));
    EXPECT_EQ(context_word_count(d), 3u) << "only the new set-word is added";
    EXPECT_FALSE(context_collect_set_words(d, body.get()));
}

// Three calls are marked, with W_BODY in the middle. At level 2 the two named frames are formed,
// each followed by a space.
TEST_F(WordsTest, TheFramesOfACallTraceFormAsNames) {
    Cell f1 = word_load("trace-one"), f2 = word_load("trace-two");
    stack_mark_call(&f1);
    stack_mark_call(&g_word[W_BODY]);  // hidden
    stack_mark_call(&f2);
    GcRoot out;
    string_make(out.get());
    Cell end;
    // end is the number of frames pushed since g_frames.start.
    set_integer(&end, int32_t(g_frames.top - g_frames.start));
    int part = stack_form_trace(2, &end, out.get(), 100);
    EXPECT_EQ(string_to_utf8(out.get()), "trace-one trace-two ");
    // The returned part is the budget of 100 less the 20 characters written ("trace-one " and
    // "trace-two " are 10 each).
    EXPECT_EQ(part, 100 - 20);
    string_make(out.get());
    stack_form_trace(1, &end, out.get(), 100);
    EXPECT_EQ(string_to_utf8(out.get()), "") << "at level 1 only frames of function values are named";
}

}  // namespace
}  // namespace zol::test
