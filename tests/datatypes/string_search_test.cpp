// string! search: find and select with their refinements, the match tests of Parse and the set operations.
#include <climits>

#include "tests/datatypes/string_fixture.h"

namespace zol::test {
namespace {

// A value to look for, made when the case runs.
struct Sought {
    // kind says which field a case reads: CHAR uses cp, and TEXT, WIDE_TEXT and WORD use text.
    // LOGIC uses neither, since make turns it into the true value.
    enum Kind { CHAR, TEXT, WIDE_TEXT, WORD, LOGIC } kind;
    uint32_t cp = 0;
    const char* text = "";
};
// ch and tx fill only the field their kind reads; the other kinds are written as braced
// initializers in the cases.
Sought ch(uint32_t cp) { return {Sought::CHAR, cp, ""}; }
Sought tx(const char* t) { return {Sought::TEXT, 0, t}; }

// INT_MIN marks a refinement that was not given, so 0 and negative numbers stay free to test: a
// /part of 0 and a /skip of 0 are both cases below.
constexpr int ABSENT = INT_MIN;
struct Refinements {
    int part = ABSENT;
    int skip = ABSENT;
    bool case_sensitive = false, last = false, reverse = false, tail = false, match = false, same = false;
};
// With no refinement set, the search folds case, runs forward from the head and answers the
// match's own index.
Refinements none() { return {}; }

class StringSearchTest : public StringTest {
protected:
    // Builds the sought cell only when the case runs. WIDE_TEXT makes its text in 4-byte units, so
    // the search must read a value whose width differs from the series.
    Cell* make(const Sought& s) {
        switch (s.kind) {
            case Sought::CHAR: return hold(chr(s.cp));
            case Sought::TEXT: return text(s.text);
            case Sought::WIDE_TEXT: return wide(s.text, 4);
            case Sought::WORD: return hold(word(s.text));
            case Sought::LOGIC: return hold(g_true_value);
        }
        // Reached only for a kind outside the enum.
        return nullptr;
    }
    // The head index find answers, or -1 for none.
    int64_t find(Cell* series, Cell* value, const Refinements& r) {
        FindArgs args;
        // Both cells are made whatever the refinements. A pointer to one is stored only when its
        // value is not ABSENT, so the routine sees /part or /skip exactly when the case gives it.
        Cell part = integer(r.part), skip = integer(r.skip);
        if (r.part != ABSENT) args.part = &part;
        if (r.skip != ABSENT) args.skip = &skip;
        args.case_sensitive = r.case_sensitive;
        args.last = r.last;
        args.reverse = r.reverse;
        args.tail = r.tail;
        args.match = r.match;
        args.same = r.same;
        // find gets a held copy of the series cell and answers that same cell with its index
        // moved. The case's own cell therefore keeps its head and type for the checks that follow.
        Cell* slot = hold(*series);
        // string!'s own entry, which binary! inherits once it is registered.
        const Cell* found = g_types.get<ACT_FIND>(TYPE_STRING)(slot, value, args);
        // A none answer becomes -1, so a case can list "not found" as an index.
        if (cell_is(found, TYPE_NONE)) return -1;
        EXPECT_EQ(found, slot) << "the answer is the series cell it was given";
        EXPECT_EQ(cell_type(found), cell_type(series));
        // The index counts from the start of the buffer, not from the given head: finding "ab" in
        // "abcabc" from head 2 answers 3.
        return series_index(found);
    }
};

// Refinement sets are built by copying a simpler set and adding a field. For example, match_tail
// is match plus tail, and last_skip2 is last plus a skip of 2.
TEST_F(StringSearchTest, FindWithItsRefinements) {
    Refinements case_sensitive = none(), tail = none(), last = none(), reverse = none(), match = none();
    case_sensitive.case_sensitive = true;
    tail.tail = true;
    last.last = true;
    reverse.reverse = true;
    match.match = true;
    Refinements match_tail = match, skip2 = none(), skip2_tail = none(), part3 = none(), part4 = none(), zero_part = none();
    match_tail.tail = true;
    skip2.skip = 2;
    skip2_tail.skip = 2;
    skip2_tail.tail = true;
    part3.part = 3;
    part4.part = 4;
    zero_part.part = 0;
    Refinements reverse_part2 = reverse, reverse_part3 = reverse, same = none(), reverse_match = reverse, last_skip2 = last;
    reverse_part2.part = 2;
    reverse_part3.part = 3;
    same.same = true;
    reverse_match.match = true;
    last_skip2.skip = 2;
    // index is -1 for none. Some worked cases: /tail answers past the match, so "bc" found at 1
    // gives 3. With /skip 2, only records at 0 and 2 are tried, so 'X' at 1 and 3 is never found.
    // /tail then moves by the skip, from 2 to 4, not by the match's length. /part 3 on "abcdef"
    // leaves "abc", where "cd" is absent; /part 4 finds it at 2.
    struct Case {
        const char* series;
        uint32_t head;
        Sought value;
        Refinements r;
        int64_t index;
    } cases[] = {
        {"abc", 0, ch('B'), none(), 1},
        {"abc", 0, ch('B'), case_sensitive, -1},
        {"abc", 0, ch('B'), same, -1},
        {"abcabc", 0, tx("BC"), none(), 1},
        {"abcabc", 0, tx("bc"), tail, 3},
        {"abcabc", 0, tx("bc"), last, 4},
        {"abcabc", 0, ch('c'), last, 5},
        {"abcabc", 2, tx("ab"), none(), 3},
        {"abc", 0, ch('a'), reverse, -1},  // nothing before the head
        {"abcabc", 6, tx("bc"), reverse, 4},
        {"abcabc", 5, ch('a'), reverse, 3},
        {"abcabc", 6, ch('a'), reverse_part2, -1},  // only "bc" before the head
        {"abcabc", 6, ch('a'), reverse_part3, 3},
        {"abc", 2, ch('a'), reverse_match, -1},
        {"abc", 0, tx("ab"), match, 0},
        {"abc", 0, tx("ab"), match_tail, 2},
        {"abc", 0, tx("bc"), match, -1},
        {"", 0, ch('a'), none(), -1},
        {"abc", 3, ch('c'), none(), -1},
        {"aXbX", 0, ch('b'), skip2, 2},
        {"aXbX", 0, ch('X'), skip2, -1},
        {"aXbX", 0, ch('b'), skip2_tail, 4},
        {"aXbXcX", 0, ch('c'), last_skip2, 4},  // records start at the head: positions 4, 2, 0
        {"aXbXcX", 0, ch('a'), last_skip2, 0},
        {"aXbXcX", 0, ch('X'), last_skip2, -1},
        {"abcdef", 0, tx("cd"), part3, -1},
        {"abcdef", 0, tx("cd"), part4, 2},
        {"abcdef", 0, ch('a'), zero_part, -1},
        {"abc", 0, tx(""), none(), -1},
        {"abc", 0, tx("abcd"), none(), -1},
        {"x\xC3\x89y", 0, ch(0xE9), none(), 1},  // é finds É
        {"x\xC3\x89y", 0, ch(0xE9), case_sensitive, -1},
        {"a\xF0\x9F\x98\x80" "b", 0, tx("\xF0\x9F\x98\x80" "B"), none(), 1},
        {"the alpha", 0, {Sought::WORD, 0, "ALPHA"}, none(), 4},
        {"xtruey", 0, {Sought::LOGIC}, none(), 1},  // other values are formed and their text sought
        {"abcabc", 0, {Sought::WIDE_TEXT, 0, "cA"}, none(), 2},
    };
    // Each series is made fresh with its head at c.head, so no case sees another's series.
    for (const Case& c : cases) {
        Cell* series = text(c.series, c.head);
        EXPECT_EQ(find(series, make(c.value), c.r), c.index) << "find in " << c.series << " at " << c.head;
    }
    // The same searches in wider series.
    EXPECT_EQ(find(wide("abcABC", 2), text("cA"), none()), 2);
    EXPECT_EQ(find(wide("abcABC", 4), text("Ca"), case_sensitive), -1);
    EXPECT_EQ(find(wide("abcABC", 4), text("cA"), last), 2);
}

TEST_F(StringSearchTest, FindOtherKindsOfValue) {
    Cell* bits = bitset({'b', 'c'});
    EXPECT_EQ(find(text("xAbc"), bits, none()), 2) << "a bitset tests the code point, never folded";
    Refinements tail = none();
    tail.tail = true;
    // /tail answers one past the single matched unit, so 2 becomes 3.
    EXPECT_EQ(find(text("xAbc"), bits, tail), 3);
    // bitset with true makes a complement: every code point not listed matches, including ones
    // past the bits it stores.
    Cell* not_a = bitset({'a'}, true);
    EXPECT_EQ(find(wide("aa\xC4\x80", 2), not_a, none()), 2) << "beyond its bits the complement answers";
    EXPECT_EQ(find(wide("aa\xC4\x80", 2), bitset({'x'}), none()), -1);
    // binary! inherits find: units are numbers, and nothing folds.
    Cell* bin = bytes({1, 2, 3, 'a', 'B'});
    // -1 and 258 lie outside a byte's 0 to 255 and give none rather than an error.
    Cell two = integer(2), minus = integer(-1), big = integer(258);
    EXPECT_EQ(find(bin, &two, none()), 1);
    EXPECT_EQ(find(bin, &minus, none()), -1);
    EXPECT_EQ(find(bin, &big, none()), -1);
    EXPECT_EQ(find(bin, bytes({3, 'a'}), none()), 2);
    Cell b = chr('b');
    EXPECT_EQ(find(bin, &b, none()), -1);
    EXPECT_EQ(find(bin, text("B"), none()), 4);
    Cell real;
    set_float(&real, 3.0);
    EXPECT_EQ(find(bin, &real, none()), 2);
}

// A /skip of 0 raises out of range, with the 0 as the error's first argument.
TEST_F(StringSearchTest, FindErrors) {
    Cell* s = text("abc");
    Cell* c = hold(chr('a'));
    Refinements skip0 = none();
    skip0.skip = 0;
    Outcome o = attempt([&] { find(s, c, skip0); });
    EXPECT_EQ(o.error, ERR_SCRIPT_OUT_OF_RANGE);
    EXPECT_EQ(cell_int(&o.arg1), 0);
    // string_find is called directly with FindArgs built by hand, so /part can be a series cell
    // instead of an integer.
    FindArgs args;
    args.part = text("abc");
    o = attempt([&] { string_find(s, c, args); });
    EXPECT_EQ(o.error, ERR_SCRIPT_INVALID_REFINE_ARG) << "a /part position in another series";
    // A copy of the cell with its index at 1 is a position in the same buffer. The search stops
    // there, and 'a' at 0 still lies before it.
    Cell end = *s;
    end.w1 = 1;
    args.part = &end;
    EXPECT_EQ(series_index(string_find(hold(*s), c, args)), 0u) << "a /part position in this series";
    // /any and /with are rejected as not done rather than ignored.
    FindArgs any;
    any.any = true;
    EXPECT_EQ(error_of([&] { string_find(s, c, any); }), ERR_INTERNAL_NOT_DONE);
    FindArgs with;
    with.wild = c;
    EXPECT_EQ(error_of([&] { string_find(s, c, with); }), ERR_INTERNAL_NOT_DONE);
    // A binary! value is not searched for in text; the error carries the value itself.
    Outcome b = attempt([&] { string_find(s, bytes({'a'}), FindArgs{}); });
    EXPECT_EQ(b.error, ERR_SCRIPT_INVALID_ARG) << "a binary! in a text";
    EXPECT_TRUE(cell_is(&b.arg1, TYPE_BINARY));
}

// select finds as find does but answers the unit after the match. The lambda dereferences the
// returned cell at once.
TEST_F(StringSearchTest, Select) {
    auto select = [&](Cell* series, Cell* value, bool case_sensitive = false) {
        FindArgs args;
        args.case_sensitive = case_sensitive;
        return *g_types.get<ACT_SELECT>(TYPE_STRING)(hold(*series), value, args);
    };
    Cell b = chr('b'), c = chr('c');
    Cell r = select(text("abc"), &b);
    EXPECT_EQ(cell_char(&r), uint32_t('c'));
    r = select(text("abc"), &c);
    EXPECT_TRUE(cell_is(&r, TYPE_NONE)) << "nothing after the match";
    // "BC" matches at 1 by folding and spans two units, so the answer is the unit at 3, 'd'.
    r = select(text("abcd"), text("BC"));
    EXPECT_EQ(cell_char(&r), uint32_t('d')) << "the unit after the whole text";
    r = select(text("aBc"), &b, true);
    EXPECT_TRUE(cell_is(&r, TYPE_NONE));
    Cell t = g_true_value;
    r = select(text("xtruey"), &t);
    EXPECT_EQ(cell_char(&r), uint32_t('y')) << "after the formed text";
    Cell one = integer(1);
    // In a binary the unit after the byte 1 is the byte 2, given as an integer!.
    r = select(bytes({1, 2}), &one);
    EXPECT_TRUE(cell_is(&r, TYPE_INTEGER)) << "a binary gives a number";
    EXPECT_EQ(cell_int(&r), 2);
}

// string_match_at tests only at the series head, and its last argument turns on case sensitivity.
// A pattern of another string type, here a file!, is accepted.
TEST_F(StringSearchTest, MatchTestsForParse) {
    Cell* s = text("Hello");
    Cell h = chr('h');
    EXPECT_TRUE(string_match_at(s, &h, false));
    EXPECT_FALSE(string_match_at(s, &h, true));
    EXPECT_TRUE(string_match_at(s, text("HEL"), false));
    EXPECT_FALSE(string_match_at(s, text("HEL"), true));
    EXPECT_TRUE(string_match_at(s, text("Hel", 0, TYPE_FILE), true));
    EXPECT_FALSE(string_match_at(s, text("Hello!"), false));
    Cell one = integer(1);
    EXPECT_FALSE(string_match_at(s, &one, false));
    // A tag! pattern is matched with its angle brackets: "<B>x" matches "b", but "<bx" and "<b"
    // lack the closing bracket.
    Cell* tag = text("b", 0, TYPE_TAG);
    EXPECT_TRUE(string_match_at(text("<B>x"), tag, false));
    EXPECT_FALSE(string_match_at(text("<bx"), tag, false));
    EXPECT_FALSE(string_match_at(text("<b"), tag, false));
    // string_tag_delims looks at the delimiters at the tag's length, not at the letters. "<xy>"
    // passes for "ab" although the letters differ, while "<xyz>" puts its closing bracket one unit
    // too far.
    EXPECT_TRUE(string_tag_delims(text("<xy>"), text("ab", 0, TYPE_TAG)));
    EXPECT_FALSE(string_tag_delims(text("<xyz>"), text("ab", 0, TYPE_TAG)));
    EXPECT_FALSE(string_match_at(text("", 0), &h, false)) << "nothing matches at the tail";

    // string_head_in_bitset tests only the unit at the head. An empty text fails even against a
    // complemented empty bitset, which every code point would match.
    Cell* bits = bitset({'H'});
    EXPECT_TRUE(string_head_in_bitset(s, bits));
    EXPECT_FALSE(string_head_in_bitset(text("Hello", 1), bits));
    EXPECT_FALSE(string_head_in_bitset(text(""), bitset({}, true)));
    // string_find_char answers an offset from the head: 'a' at buffer index 3, searched from head
    // 1, gives 2. It does not fold, so 'A' is not found in "abc".
    EXPECT_EQ(string_find_char(text("abcabc", 1), 'a'), 2);
    EXPECT_EQ(string_find_char(text("abc"), 'A'), -1);
    // With a skip of 2 only offsets 0 and 2 are tried. The last argument makes the test
    // case-sensitive, so 'B' then misses 'b'.
    EXPECT_TRUE(string_find_char_skip(text("aXbX"), 'B', 2, false));
    EXPECT_FALSE(string_find_char_skip(text("aXbX"), 'x', 2, false));
    EXPECT_FALSE(string_find_char_skip(text("aXbX"), 'B', 2, true));
    // A series shorter than the prefix fails rather than matching the part it has.
    EXPECT_TRUE(string_starts_with(wide("http://x", 2), "http:"));
    EXPECT_FALSE(string_starts_with(text("htt"), "http"));
    EXPECT_FALSE(string_starts_with(wide("\xC4\xA1", 2), "\x21")) << "U+0121 is not the byte 21";
}

// skip makes records of that many units, keyed by their first unit. For example, "ab" united with
// "AbCd" keeps "ab", drops "Ab" as the same key folded, and adds "Cd".
TEST_F(StringSearchTest, SetOperations) {
    struct Case {
        SetOp op;
        const char* a;
        const char* b;
        bool case_sensitive;
        int skip;  // 0: absent
        const char* result;
    } cases[] = {
        {SET_UNION, "abca", "bd", false, 0, "abcd"},
        {SET_INTERSECT, "abc", "BCD", false, 0, "bc"},
        {SET_INTERSECT, "abc", "BCD", true, 0, ""},
        {SET_EXCLUDE, "abc", "b", false, 0, "ac"},
        {SET_DIFFERENCE, "abc", "bcd", false, 0, "ad"},
        {SET_UNIQUE, "aAbBa", "", false, 0, "ab"},
        {SET_UNIQUE, "aAbBa", "", true, 0, "aAbB"},
        {SET_UNIQUE, "abacab", "", false, 2, "ab"},  // a record is known by its first letter
        {SET_UNIQUE, "abcdab", "", false, 2, "abcd"},
        {SET_EXCLUDE, "abcd", "cx", false, 2, "ab"},
        {SET_UNION, "ab", "AbCd", false, 2, "abCd"},
        {SET_INTERSECT, "abcd", "xxcd", false, 2, "cd"},
        {SET_DIFFERENCE, "\xC3\xA9x", "\xC3\x89y", false, 0, "xy"},
        {SET_UNIQUE, "abc", "", false, 2, "abc"},  // a last record shorter than the others
    };
    for (const Case& c : cases) {
        GcRoot result;
        Cell skip = integer(c.skip);
        // A skip of 0 in the table means none, so a null pointer is passed. A real zero skip is
        // tested separately below and raises.
        string_set_op(result.get(), text(c.a), text(c.b), c.case_sensitive, c.skip ? &skip : nullptr, c.op);
        EXPECT_EQ(string_to_utf8(result.get()), c.result) << c.op << " " << c.a << " " << c.b;
    }
    GcRoot result;
    // The first argument is a file! with head 1, copied into the result cell that is also passed
    // as that argument. "bc" from its head, joined with "bx", gives "bcx" in a new buffer.
    Cell* first = text("abc", 1, TYPE_FILE);
    *result = *first;
    string_set_op(result.get(), result.get(), text("bx"), false, nullptr, SET_UNION);
    EXPECT_EQ(string_to_utf8(result.get()), "bcx") << "from the heads, into the first argument's own cell";
    EXPECT_TRUE(cell_is(result.get(), TYPE_FILE)) << "of the first value's type";
    EXPECT_NE(series_node(result.get()), series_node(first));
    Cell zero = integer(0);
    // A zero skip is refused, and the error's second argument carries the 0.
    Outcome o = attempt([&] { string_set_op(result.get(), text("a"), text("b"), false, &zero, SET_UNION); });
    EXPECT_EQ(o.error, ERR_SCRIPT_INVALID_REFINE_ARG);
    EXPECT_EQ(cell_int(&o.arg2), 0);
}

// A long text cut at a charset of a few bytes: the pieces are counted sixteen bytes at a time before the block
// is made, and the block is made once at its size. A miscount shows as a block with room to spare (or one
// regrown past it); a missed or extra stop shows in the pieces.
TEST_F(StringSearchTest, SplitALongTextAtAFewBytesMakesItsBlockAtItsSize) {
    // 16 * 256 + 9 is 4105 bytes: 256 blocks of sixteen and nine bytes after them.
    struct Case {
        const char* stops;
        uint32_t length;  // bytes of text, from a pattern of words and stops
        uint32_t from;    // the text's head index
        const char* what;
        bool only_stops = false;  // every byte a stop: each lane of the count at its fullest
    } cases[] = {
        {" \n", 5000, 0, "two stops, fewer than 255 blocks of sixteen"},
        {" \n", 20000, 0, "two stops, the lane counts summed more than once"},
        {" \n,", 40000, 7, "three stops, from an index that is no multiple of sixteen"},
        {" \n,;", 16 * 256 + 9, 0, "four stops, a block past the first round and a few bytes past the blocks"},
        {" \n,;", 16 * 255 * 2, 3, "four stops, ending on a round of blocks"},
        {" \n,;.", 9000, 0, "five stops: looked up byte by byte"},
        {" ,", 16 * 600, 0, "nothing but stops, for more than two rounds of blocks", true},
    };
    // Words of 1 to 9 letters, runs of stops (empty pieces between them), a stop at either end.
    const char* words[] = {"ka", "lomi", "n", "rusatevid", "", "pe", "quazen", "", "bartorl"};
    // Each word is followed by one stop, picked by (i * 7 + i / 5) modulo the number of stops, so
    // the stops vary: with two stops, i = 0, 1, 2 pick stops 0, 1, 0. The empty words put two
    // stops in a row.
    for (const Case& c : cases) {
        std::string delims = c.stops;
        std::string t;
        for (uint32_t i = 0; t.size() < c.length; i++) {
            if (!c.only_stops) t += words[i % 9];
            t += delims[(i * 7 + i / 5) % delims.size()];
        }
        // resize may cut a word in two, and the last byte is then forced to a stop, so every text
        // ends with an empty piece.
        t.resize(c.length);
        t.back() = delims[0];
        std::vector<uint32_t> listed;
        for (char d : delims) listed.push_back(uint8_t(d));
        // expected starts with one empty piece, and each stop from the head on opens another, so
        // the count is stops + 1.
        std::vector<std::string> expected(1);
        for (size_t i = c.from; i < t.size(); i++) {
            if (delims.find(t[i]) != std::string::npos) {
                expected.emplace_back();
            } else {
                expected.back() += t[i];
            }
        }
        // The pieces block is written into a held empty cell.
        Cell* pieces = hold(Cell{});
        string_split(text(t, c.from), bitset(listed), pieces);
        Series* out = cell_series(pieces);
        ASSERT_EQ(out->cell_count(), expected.size()) << c.what;
        // A size equal to tail - head means the block was made for exactly the counted pieces and
        // never regrown.
        EXPECT_EQ(out->size, out->tail - out->head) << c.what << ": the block has room for more pieces than it holds";
        for (uint32_t i = 0; i < expected.size(); i++) {
            const Cell* piece = cell_series(pieces)->cells() + i;
            ASSERT_EQ(string_to_utf8(piece), expected[i]) << c.what << ": piece " << i;
        }
    }
}

// A short text cut at one byte (split's commonest use, the fields of a line): its pieces are counted before
// their block is made, which then has no room past them. A miscount shows as room to spare or as a block
// regrown past its size; the pieces show a missed or extra cut.
TEST_F(StringSearchTest, SplitAShortTextAtOneByteMakesItsBlockAtItsSize) {
    struct Case {
        const char* text;
        uint32_t from;
        uint32_t delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
        {"GET /static/img/390 HTTP/1.1", 0, ' ', {"GET", "/static/img/390", "HTTP/1.1"}},
        {"", 0, ' ', {""}},
        {"no delimiter", 0, ',', {"no delimiter"}},
        {",a,,b,", 0, ',', {"", "a", "", "b", ""}},
        {"x,y;a,b", 4, ',', {"a", "b"}},
        {"one two three four five six seven eight nine ten", 0, ' ',
         {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"}},
        // More delimiters than are found ahead of the pieces: the rest counted, then found as they come.
        {",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,", 0, ',', std::vector<std::string>(41)},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33", 0, ',',
         {"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13", "14", "15", "16", "17",
          "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30", "31", "32", "33"}},
    };
    // An empty text gives one empty piece, and forty commas give 41 empty ones. From head 4,
    // "x,y;a,b" yields only "a" and "b": the comma before the head is never seen.
    for (const Case& c : cases) {
        Cell* pieces = hold(Cell{});
        // The delimiter is passed as a char! value rather than a bitset.
        string_split(text(c.text, c.from), hold(chr(c.delimiter)), pieces);
        Series* out = cell_series(pieces);
        ASSERT_EQ(out->cell_count(), c.pieces.size()) << c.text;
        EXPECT_EQ(out->size, out->tail - out->head) << c.text << ": the block has room for more pieces than it holds";
        for (uint32_t i = 0; i < c.pieces.size(); i++) {
            EXPECT_EQ(string_to_utf8(cell_series(pieces)->cells() + i), c.pieces[i]) << c.text << ": piece " << i;
        }
    }
}

}  // namespace
}  // namespace zol::test
