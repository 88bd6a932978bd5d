// Unicode: the UTF-8 automaton, UTF-8 and UTF-16 encoders and loaders, in-place widening of string buffers and
// the cache buffer of string cells.
#include <memory>
#include <string>
#include <vector>

#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/string.h"
#include "runtime/gc.h"
#include "runtime/output.h"
#include "runtime/unicode.h"
#include "tests/support.h"

namespace zol::test {
namespace {

using Bytes = std::string;

// A fixture whose helpers build strings, read them back as code points, and copy byte texts to
// exact-size heap blocks. The decode and load tests compare against these helpers and never
// inspect the buffers directly.
class UnicodeTest : public RuntimeTest {
protected:
    // A string built by appending, so its unit follows the append rule.
    static void make(Cell* out, const std::u32string& text) {
        string_make(out);
        for (char32_t c : text) string_append_char(series_node(out), uint32_t(c));
    }
    // The code points from the head index.
    static std::u32string chars(const Cell* str) {
        std::u32string out;
        uint32_t n = string_length(str);
        // Reading starts at series_index, so characters before the head index are skipped.
        // StringsToUtf8 relies on this to hide its leading x.
        for (uint32_t i = 0; i < n; i++) out += char32_t(string_char_at(str, series_index(str) + i));
        return out;
    }
    static uint32_t unit_of(const Cell* str) { return cell_series(str)->unit(); }
    static Bytes bytes_of(const Cell* bin) {
        Series* s = cell_series(bin);
        // Only the used bytes from the head are taken, which is how the error arguments below are
        // compared byte for byte.
        return Bytes(reinterpret_cast<const char*>(s->head_ptr()), s->used());
    }
    static const uint8_t* u8(const Bytes& b) { return reinterpret_cast<const uint8_t*>(b.data()); }
    // An exact-size heap copy, so that the sanitizer build catches a read past its end.
    static std::unique_ptr<uint8_t[]> exact(const Bytes& b) {
        // The copy has no spare byte and no terminator, so a decoder that reads one byte beyond a
        // cut sequence touches memory outside the block.
        auto p = std::make_unique<uint8_t[]>(b.size());
        std::memcpy(p.get(), b.data(), b.size());
        return p;
    }
    // The UTF-16 loaders and scanners take byte pointers, so the u16string's code units are passed
    // through unchanged.
    static const uint8_t* u16(const std::u16string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
};

TEST_F(UnicodeTest, AutomatonDecodesEveryScalarValueAndRefusesTheRest) {
    uint8_t buf[4];
    // A round trip over the whole code space: each value is encoded, then decoded from exactly the
    // bytes written. About 1.1 million iterations use ASSERT so that one mismatch stops the loop.
    for (uint32_t cp = 0; cp <= 0x10FFFF; cp++) {
        int n = utf8_encode_char(cp, buf);
        int32_t got = 0;
        const uint8_t* after = utf8_decode_char(buf, buf + n, &got);
        // The encoder still writes surrogates as ED followed by two continuation bytes. The
        // decoder refuses the second byte and consumes only ED.
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            ASSERT_EQ(got, -1) << std::hex << cp << ": surrogates are not scalar values";
            ASSERT_EQ(after, buf + 1) << "the refused byte after ED is left for the next scan";
        } else {
            ASSERT_EQ(got, int32_t(cp)) << std::hex << cp;
            ASSERT_EQ(after, buf + n);
        }
    }
    struct Case {
        Bytes bytes;
        // These rows pin the consumption rule. E2 28 A1 consumes 1 because the second byte is
        // refused. E2 82 28 consumes 2 because the third byte is refused. E2 82 also consumes 2,
        // since the end arrives before the third byte.
        size_t consumed;  // a refused first byte is consumed, a later refused byte is not
    } refused[] = {
        {"\x80", 1},         {"\xBF", 1},         {"\xC0\x80", 1},         {"\xC1\xBF", 1},
        {"\xE0\x80\x80", 1}, {"\xF0\x80\x80\x80", 1}, {"\xF4\x90\x80\x80", 1}, {"\xF5\x80", 1},
        {"\xFF", 1},         {"\xE2\x28\xA1", 1}, {"\xE2\x82\x28", 2},     {"\xE2\x82", 2},  // cut by the end
    };
    for (const Case& c : refused) {
        // Every refused sample goes through an exact copy, so the cut sequence in the last row is
        // read without any slack after it.
        auto data = exact(c.bytes);
        int32_t got = 0;
        const uint8_t* after = utf8_decode_char(data.get(), data.get() + c.bytes.size(), &got);
        EXPECT_EQ(got, -1) << testing::PrintToString(c.bytes);
        EXPECT_EQ(size_t(after - data.get()), c.consumed) << testing::PrintToString(c.bytes);
    }
}

TEST_F(UnicodeTest, CountSkipAndLeadLength) {
    // The sample is 1 + 2 + 3 + 4 = 10 bytes holding four characters, one of each encoded length.
    Bytes text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
    auto data = exact(text);
    const uint8_t* end = data.get() + text.size();
    EXPECT_EQ(utf8_count_chars(data.get(), end), 4u);
    // Skipping 2 characters passes 'a' (1 byte) and é (2 bytes), giving offset 3. A request for 9
    // stops at end.
    EXPECT_EQ(utf8_skip_chars(data.get(), end, 2), data.get() + 3);
    EXPECT_EQ(utf8_skip_chars(data.get(), end, 9), end) << "never past the end";
    // Dropping the emoji's last byte still yields 4 characters: the cut sequence counts once.
    EXPECT_EQ(utf8_count_chars(data.get(), end - 1), 4u) << "a cut sequence counts once and reads nothing past end";
    Bytes bad = "\x80\x80" "a";
    // Each refused byte counts as one character, so the two stray continuation bytes and 'a' give
    // 3.
    EXPECT_EQ(utf8_count_chars(u8(bad), u8(bad) + bad.size()), 3u) << "each refused byte counts as one";

    struct Lead {
        uint8_t byte;
        int length;
    } leads[] = {{0x41, 0}, {0x80, 0}, {0xBF, 0}, {0xC3, 2}, {0xDF, 2}, {0xE2, 3}, {0xEF, 3}, {0xF0, 4}, {0xFF, 4}};
    for (const Lead& l : leads) EXPECT_EQ(utf8_lead_length(l.byte), l.length) << int(l.byte);
}

TEST_F(UnicodeTest, Utf8LengthsAndEncoders) {
    struct Case {
        uint32_t cp;
        int length;
    } cases[] = {{0, 1}, {0x7F, 1}, {0x80, 2}, {0x7FF, 2}, {0x800, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
    for (const Case& c : cases) EXPECT_EQ(utf8_char_length(c.cp), c.length) << std::hex << c.cp;

    // Above 0x10FFFF, the length and both raising encoders fail with ERR_SCRIPT_INVALID_CHAR,
    // carrying the code point as an integer argument. The replacing encoder writes the 3-byte
    // U+FFFD instead.
    for (uint32_t bad : {0x110000u, 0xFFFFFFFFu}) {
        uint8_t buf[4];
        Cell error;
        EXPECT_EQ(catch_error([&] { utf8_char_length(bad); }, &error), ERR_SCRIPT_INVALID_CHAR);
        const Cell* arg = error_field(&error, ERROR_FIELD_ARG1);
        ASSERT_TRUE(cell_is(arg, TYPE_INTEGER));
        EXPECT_EQ(uint32_t(cell_int(arg)), bad);
        EXPECT_EQ(catch_error([&] { utf8_encode_char(bad, buf); }), ERR_SCRIPT_INVALID_CHAR);
        EXPECT_EQ(catch_error([&] { utf8_encode_char_bounded(bad, buf, 4); }), ERR_SCRIPT_INVALID_CHAR);
        EXPECT_EQ(utf8_encode_char_replacing(bad, buf), 3);
        EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), 3), "\xEF\xBF\xBD");
    }

    struct Bounded {
        int room;
        Bytes written;
    } bounded[] = {{-1, ""}, {0, ""}, {2, "\xE2\x82"}, {3, "\xE2\x82\xAC"}, {8, "\xE2\x82\xAC"}};
    for (const Bounded& b : bounded) {
        uint8_t buf[4] = {0, 0, 0, 0};
        int n = utf8_encode_char_bounded(0x20AC, buf, b.room);
        EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), size_t(n)), b.written) << "room " << b.room;
        for (int k = n; k < 4; k++) EXPECT_EQ(buf[k], 0) << "nothing written past the room";
    }

    GcRoot str;
    make(str.get(), U"a\u00E9\u20AC\U0001F600");
    Series* s = cell_series(str.get());
    // On this unit-4 string the UTF-8 size is 1 + 2 + 3 + 4 = 10 bytes, the same sum as the
    // literal in CountSkipAndLeadLength.
    EXPECT_EQ(utf8_string_length(s->head_ptr(), s->tail_ptr(), 4), 10u);
}

TEST_F(UnicodeTest, AppendCharWidensByTheAppendRule) {
    struct Case {
        std::u32string start;
        uint32_t cp;
        uint32_t unit;
    } cases[] = {
        {U"a", 127, 1},        {U"a", 128, 2},     {U"a", 255, 2},          {U"a", 0xFFFF, 2},
        {U"a", 0x10000, 4},    {U"\u0100", 0xFFFF, 2}, {U"\u0100", 0x10FFFF, 4}, {U"\U00010000", 'a', 4},
    };
    for (const Case& c : cases) {
        GcRoot str;
        make(str.get(), c.start);
        string_append_char(series_node(str.get()), c.cp);
        EXPECT_EQ(unit_of(str.get()), c.unit) << std::hex << c.cp;
        EXPECT_EQ(chars(str.get()), c.start + char32_t(c.cp));
    }
}

TEST_F(UnicodeTest, WideningKeepsTheTextAndTheHeadIndex) {
    struct Case {
        // Loaded text stays in unit 1, so each widen function starts from a real unit-1 or unit-2
        // buffer.
        Bytes utf8;  // loaded, so Latin-1 text stays in unit 1
        Series* (*widen)(uint32_t);
        uint32_t unit;
        std::u32string text;
    } cases[] = {
        {"abc\xC3\xBF", unicode_latin1_to_ucs2, 2, U"abc\u00FF"},
        {"abc\xC3\xBF", unicode_latin1_to_ucs4, 4, U"abc\u00FF"},
        {"ab\xC4\x80", unicode_ucs2_to_ucs4, 4, U"ab\u0100"},
        {Bytes(16, 'x'), unicode_latin1_to_ucs2, 2, std::u32string(16, U'x')},  // a full buffer must grow first
        {Bytes(16, 'x'), unicode_latin1_to_ucs4, 4, std::u32string(16, U'x')},
        {"", unicode_latin1_to_ucs4, 4, U""},
    };
    for (const Case& c : cases) {
        GcRoot str;
        uint32_t node = unicode_load_utf8_new(u8(c.utf8), uint32_t(c.utf8.size()));
        // The head index is 1 for non-empty texts, so the check at the end shows that widening
        // keeps the index in characters, not bytes.
        set_series(str.get(), TYPE_STRING, node, c.text.empty() ? 0 : 1);
        // The widening is done in place on the node. Two rows use a 16-byte text that the comment
        // there says fills its buffer, and these must still end on the same node.
        Series* s = c.widen(node);
        EXPECT_EQ(s, node_series(node)) << "the returned buffer is the node's";
        EXPECT_EQ(s->unit(), c.unit);
        EXPECT_EQ(s->used(), c.text.size());
        EXPECT_EQ(chars(str.get()), c.text.substr(c.text.empty() ? 0 : 1)) << "same text from the same head index";
        // There must be free room for at least one character of the new unit, because widening
        // happens just before that character is stored.
        EXPECT_GE(s->size - s->tail, c.unit) << "room for the unit that caused the widening";
    }
}

TEST_F(UnicodeTest, DecodeUtf8CharFollowsTheLoaderRules) {
    struct Valid {
        Bytes bytes;
        int32_t cp;
        uint32_t length;
    } valid[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBE", 0xFFFE, 3},  // noncharacters are valid
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xEF\xB7\x90", 0xFDD0, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC3\xA9zz", 0xE9, 2},
    };
    for (const Valid& v : valid) {
        // count goes in as the available bytes and comes back as the sequence length. The last
        // valid row has spare bytes and reports only 2.
        uint32_t count = uint32_t(v.bytes.size());
        EXPECT_EQ(unicode_decode_utf8_char(u8(v.bytes), &count), v.cp) << testing::PrintToString(v.bytes);
        EXPECT_EQ(count, v.length);
    }
    // Sequences cut by the end of the input return -1 without raising, so a caller can wait for
    // more bytes. Bytes no continuation could repair, such as C0 or E0 80, are in the invalid
    // table instead.
    for (Bytes cut : {Bytes("\xC3"), Bytes("\xE2\x82"), Bytes("\xF0\x9F\x98")}) {
        auto data = exact(cut);
        uint32_t count = uint32_t(cut.size());
        EXPECT_EQ(unicode_decode_utf8_char(data.get(), &count), -1) << "incomplete is not an error";
    }
    struct Invalid {
        Bytes bytes;
        // The error argument is at most four bytes from the sequence start. A 5-byte F8 sequence
        // keeps its first four, and a surrogate followed by "abc" keeps one extra byte.
        Bytes argument;  // the four bytes at the sequence start, or those available
    } invalid[] = {
        {"\x80", "\x80"},
        {"\xF8\x88\x80\x80\x80", "\xF8\x88\x80\x80"},
        {"\xC3\x41", "\xC3\x41"},
        {"\xE2\x82\xFF", "\xE2\x82\xFF"},
        {"\xED\xB0\x80", "\xED\xB0\x80"},      // encoded surrogates: DC00, D800, DFFF
        {"\xED\xA0\x80" "abc", "\xED\xA0\x80" "a"},
        {"\xED\xBF\xBF", "\xED\xBF\xBF"},
        {"\xC0\xAF", "\xC0\xAF"},  // over-long forms: "/" in two, three and four bytes, NUL in two
        {"\xE0\x80\xAF", "\xE0\x80\xAF"},
        {"\xF0\x80\x80\xAF", "\xF0\x80\x80\xAF"},
        {"\xC0\x80", "\xC0\x80"},
        {"\xC1\xBF", "\xC1\xBF"},
        {"\xC0", "\xC0"},  // at the end too: no byte could complete it
        {"\xE0\x80", "\xE0\x80"},
        {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // above U+10FFFF
        {"\xF5\x80\x80\x80", "\xF5\x80\x80\x80"},
    };
    for (const Invalid& c : invalid) {
        auto data = exact(c.bytes);
        uint32_t count = uint32_t(c.bytes.size());
        Cell error;
        // A single failure would shift every later row's meaning, so ASSERT is used here. The
        // bytes are an exact copy, so any over-read shows up under the sanitizer.
        ASSERT_EQ(catch_error([&] { unicode_decode_utf8_char(data.get(), &count); }, &error), ERR_ACCESS_INVALID_UTF8)
            << testing::PrintToString(c.bytes);
        const Cell* arg = error_field(&error, ERROR_FIELD_ARG1);
        ASSERT_TRUE(cell_is(arg, TYPE_BINARY));
        EXPECT_EQ(bytes_of(arg), c.argument);
    }
}

TEST_F(UnicodeTest, LoadUtf8) {
    // A sentinel for undecoded. A row expecting 777 shows that the loader left the count
    // unwritten, while 0, 1 or 2 is the trailing byte count it reported.
    constexpr uint32_t UNTOUCHED = 777;
    struct Case {
        const char* what;
        Bytes bytes;
        bool cr;
        uint32_t unit;
        std::u32string text;
        uint32_t undecoded;
    } cases[] = {
        {"byte order mark alone", "\xEF\xBB\xBF", false, 1, U"", 0},
        {"byte order mark skipped", "\xEF\xBB\xBF" "A", false, 1, U"A", UNTOUCHED},
        {"two bytes are no byte order mark", "\xEF\xBB", false, 1, U"", 2},
        {"cut sequence at the end", "ab\xC3", false, 1, U"ab", 1},
        {"Latin-1 stays unit 1", "a\xC3\xA9", false, 1, U"a\u00E9", UNTOUCHED},
        {"BMP widens to unit 2", "a\xE2\x82\xAC", false, 2, U"a\u20AC", UNTOUCHED},
        {"astral widens to unit 4", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", false, 4, U"a\u00E9\u20AC\U0001F600",
         UNTOUCHED},
        {"unit 2 then unit 4", "\xE2\x82\xAC\xF0\x9F\x98\x80" "b", false, 4, U"\u20AC\U0001F600b", UNTOUCHED},
        {"noncharacter FFFE loads", "\xEF\xBF\xBE", false, 2, U"\uFFFE", UNTOUCHED},
        {"CR LF and lone CR become LF", "a\r\nb\rc\r", true, 1, U"a\nb\nc\n", UNTOUCHED},
        {"CR kept without the flag", "a\r\nb\r", false, 1, U"a\r\nb\r", UNTOUCHED},
    };
    for (const Case& c : cases) {
        auto data = exact(c.bytes);
        uint32_t undecoded = UNTOUCHED;
        GcRoot str;
        // The string cell takes the new node, and the GcRoot keeps it alive through the later
        // reads.
        set_series(str.get(), TYPE_STRING, unicode_load_utf8(data.get(), uint32_t(c.bytes.size()), 0, &undecoded, c.cr));
        EXPECT_EQ(unit_of(str.get()), c.unit) << c.what;
        EXPECT_EQ(chars(str.get()), c.text) << c.what;
        EXPECT_EQ(undecoded, c.undecoded) << c.what;
    }

    // Wide text from narrow bytes outgrows the one-byte-per-unit buffer.
    struct Growth {
        Bytes first;
        char32_t cp;
    } growth[] = {{"\xC4\x80", U'\u0100'}, {"\xF0\x9F\x98\x80", U'\U0001F600'}};
    // One wide character plus 300 ASCII bytes decode to 301 characters at unit 2 or 4. That is
    // more than the byte count the load began with, so the buffer has to grow while loading.
    for (const Growth& g : growth) {
        Bytes text = g.first + Bytes(300, 'x');
        GcRoot str;
        set_series(str.get(), TYPE_STRING, unicode_load_utf8_new(u8(text), uint32_t(text.size())));
        EXPECT_EQ(chars(str.get()), g.cp + std::u32string(300, U'x'));
    }

    Bytes bad = "ab\xFF" "cd";
    Cell error;
    EXPECT_EQ(catch_error([&] { unicode_load_utf8_new(u8(bad), uint32_t(bad.size())); }, &error), ERR_ACCESS_INVALID_UTF8);
    // The argument starts at the refused byte and runs through the bytes available after it.
    EXPECT_EQ(bytes_of(error_field(&error, ERROR_FIELD_ARG1)), "\xFF" "cd");
}

// A file's text is decoded in the buffer its bytes were read into: the same characters as a load from a
// separate source, the same errors with the same bytes, and the buffer itself kept while the text fits bytes.
TEST_F(UnicodeTest, LoadUtf8InPlaceMatchesALoadFromACopy) {
    Bytes long_latin;  // Latin-1 long enough that its buffer is one of the C allocator's, given back in part
    // 3000 repeats of five bytes make 15000 bytes that decode to 9000 characters, because each é
    // and each CR LF becomes one unit.
    for (int i = 0; i < 3000; i++) long_latin += "x\xC3\xA9\r\n";
    struct Case {
        const char* what;
        Bytes bytes;
        uint32_t unit;
        // same_buffer is true for every row that stays in unit 1 and false for every row that
        // widens. Only unit-1 text can reuse the binary's node.
        bool same_buffer;
    } cases[] = {
        {"empty", "", 1, true},
        {"byte order mark alone", "\xEF\xBB\xBF", 1, true},
        {"byte order mark then text", "\xEF\xBB\xBF" "a\xC3\xA9", 1, true},
        {"CR LF, lone CR, CR at the end", "a\r\nb\rc\r\n\r\nd\r", 1, true},
        {"Latin-1 shrinks in place", "\xC3\xA9\xC3\xA0\r\n\xC3\xBF", 1, true},
        {"long Latin-1 with CR LF", long_latin, 1, true},
        {"BMP after text and CR LF", "ab\r\n\xC3\xA9\xE2\x82\xAC\r\nz\r", 2, false},
        {"astral after BMP", "\xE2\x82\xAC\r\xF0\x9F\x98\x80" "b\r\n", 4, false},
        {"astral first", "\xF0\x9F\x98\x80\xC3\xA9", 4, false},
        {"byte order mark then BMP", "\xEF\xBB\xBF\xE2\x82\xAC", 2, false},
        {"long Latin-1, then BMP", long_latin + "\xE2\x82\xAC" + long_latin, 2, false},
        {"CR before a wide character's CR LF", "\r\xE4\xB8\xAD\r\r\n", 2, false},
        // Runs of ASCII go by words of 8: a CR or a wider character at each place of a word, words moved down
        // once the text has shrunk, and the bytes left past the last whole word.
        {"CR at each place of a word", "0123456\r\n89abcdef\rghijklm\r\nopqrstu\r", 1, true},
        {"words moved down after CR LF", "\r\nabcdefghijklmnopq\r\nrstuvwxyz0123456\r\n", 1, true},
        {"words after Latin-1", "\xC3\xA9" "abcdefghijklmnopqrstuvwxyz", 1, true},
        {"CR LF in the last bytes", "abcdefghij\r\nk", 1, true},
        {"BMP past two words", "abcdefghijklmnopq\xE2\x82\xAC" "abcdefgh\r\n", 2, false},
        // Text nothing has shortened yet goes by sixteen bytes: a CR or a wider character in the second word of
        // sixteen, or straight after sixteen clean ones, then more sixteens moved down.
        {"lone CR last of sixteen", "01234567abcdefg\rhijklmnopqrstuvwxyz", 1, true},
        {"Latin-1 in the second word of sixteen", "01234567abc\xC3\xA9" "defghijklmnopqrstuvwxyz0123456789", 1, true},
        {"CR LF after sixteen, then thirty-two", "0123456789abcdef\r\n0123456789abcdefghijklmnopqrstuv", 1, true},
        {"BMP in the second word of sixteen", "01234567abcdefg\xE2\x82\xAC" "0123456789abcdef\r\n", 2, false},
        // Past the first wide character the words of ASCII widen whole, and so does the text before it.
        {"wide text: CR at each place of a word", "\xE2\x82\xAC" "0123456\r\n89abcdef\rghijklm\r\nopqrstu\r", 2, false},
        {"wide text: words, Latin-1, BMP, bytes past the last word",
         "\xC3\xA9" "abcdefghijklmno\xE2\x82\xAC" "abcdefghijklmnop\xC3\xA9qrstuvwx\xE2\x82\xAC" "yz0123456789", 2, false},
        {"wide text: words, then astral", "\xE2\x82\xAC" "abcdefghijklmnop\xF0\x9F\x98\x80" "qrstuvwxyz012345", 4, false},
    };
    for (const Case& c : cases) {
        GcRoot bytes, expected;
        binary_load_at(bytes.get(), u8(c.bytes), c.bytes.size());
        auto data = exact(c.bytes);
        uint32_t undecoded = 0;
        // The expected text comes from the copying loader with CR conversion on, read from its own
        // exact copy. Each in-place result is compared with it for both values of whole.
        set_series(expected.get(), TYPE_STRING, unicode_load_utf8(data.get(), uint32_t(c.bytes.size()), 0, &undecoded, true));
        for (bool whole : {true, false}) {
            GcRoot text;
            set_series(text.get(), TYPE_STRING, unicode_load_utf8_in_place(series_node(bytes.get()), whole));
            EXPECT_EQ(chars(text.get()), chars(expected.get())) << c.what;
            EXPECT_EQ(unit_of(text.get()), c.unit) << c.what;
            EXPECT_EQ(series_node(text.get()) == series_node(bytes.get()), c.same_buffer) << c.what;
            Series* t = cell_series(text.get());
            // Only the long Latin-1 row exceeds 4096 characters. Its 9000 characters must leave
            // under 16 bytes of spare room after the shrink.
            if (t->tail > 4096) {
                EXPECT_LT(t->size - t->tail, 16u) << c.what << ": a long text keeps no room past it";
            }
            // The in-place load can hand the binary's node to the text, so the bytes are reloaded
            // before the second pass.
            binary_load_at(bytes.get(), u8(c.bytes), c.bytes.size());  // the text took the bytes' buffer
        }
    }

    // Bad bytes: an error with the bytes at the bad sequence, before or after the text widened; a sequence cut
    // by the end is an error when the whole file was read and is left out otherwise.
    struct Bad {
        const char* what;
        Bytes bytes;
        bool cut;             // by the end: not an error when not whole
        Bytes argument;       // of the error
        std::u32string text;  // when cut and not whole
    } bad[] = {
        {"invalid byte in Latin-1", "a\xC3\xA9\xFF" "bc", false, "\xFF" "bc", U""},
        {"invalid after a wide character", "\xE2\x82\xAC" "a\xC0\xAF" "b", false, "\xC0\xAF" "b", U""},
        {"surrogate after CR LF", "a\r\n\xED\xB0\x80", false, "\xED\xB0\x80", U""},
        {"cut in Latin-1 text", "a\r\nb\xC3", true, "\xC3", U"a\nb"},
        {"cut after a wide character", "\xE2\x82\xAC\r\xF0\x9F\x98", true, "\xF0\x9F\x98", U"\u20AC\n"},
    };
    for (const Bad& c : bad) {
        for (bool whole : {true, false}) {
            GcRoot bytes;
            binary_load_at(bytes.get(), u8(c.bytes), c.bytes.size());
            Cell error;
            uint32_t node = 0;
            ErrorId id = catch_error([&] { node = unicode_load_utf8_in_place(series_node(bytes.get()), whole); }, &error);
            // When the whole file was read, or the bytes are bad in themselves, the error carries
            // the bytes from the bad sequence. A cut at the end of a partial read instead
            // completes, with catch_error giving ERR_COUNT and the cut bytes left out.
            if (whole || !c.cut) {
                ASSERT_EQ(id, ERR_ACCESS_INVALID_UTF8) << c.what;
                EXPECT_EQ(bytes_of(error_field(&error, ERROR_FIELD_ARG1)), c.argument) << c.what;
            } else {
                ASSERT_EQ(id, ERR_COUNT) << c.what;
                GcRoot text;
                set_series(text.get(), TYPE_STRING, node);
                EXPECT_EQ(chars(text.get()), c.text) << c.what;
            }
        }
    }
}

TEST_F(UnicodeTest, LoadUtf8IntoAStringReplacesItsText) {
    GcRoot str;
    make(str.get(), U"\u0100old text");
    Bytes text = "new text that is longer than the buffer it replaces";
    uint32_t undecoded = 5;
    // The target's node is returned. The target also keeps its unit of 2 even though the new text
    // is all ASCII and longer than the old one.
    EXPECT_EQ(unicode_load_utf8_into(u8(text), uint32_t(text.size()), str.get(), &undecoded), series_node(str.get()));
    EXPECT_EQ(unit_of(str.get()), 2u) << "the target keeps its unit";
    EXPECT_EQ(chars(str.get()), std::u32string(text.begin(), text.end()));
    EXPECT_EQ(undecoded, 5u) << "untouched when every byte was decoded";
}

TEST_F(UnicodeTest, StringsToUtf8) {
    GcRoot str;
    make(str.get(), U"xa\n\u00E9\u20AC\U0001F600");
    // Setting w1 to 1 moves the head index past the x, so every output below starts at 'a'.
    str->w1 = 1;  // head index: the x is not part of the text
    struct Case {
        int32_t length;
        bool crlf;
        Bytes out;
    } cases[] = {
        {-1, false, "a\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {-1, true, "a\r\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {2, true, "a\r\n"},
        {0, false, ""},
        {99, false, "a\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        int32_t length = c.length;
        const uint8_t* p = string_encode_utf8(str.get(), &length, c.crlf);
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(p), size_t(length)), c.out);
        EXPECT_EQ(p[length], 0) << "zero-terminated";
    }
    int32_t length = -1;
    // The UTF-8 text is written into the string's cache buffer. Asking that cache for 1 byte
    // returns the existing, larger buffer, so the pointers match.
    EXPECT_EQ(string_to_utf8(str.get(), &length), unicode_cache_buffer(str.get(), 1)) << "the text is in the cache";
    // The bytes are 1 + 1 + 2 + 3 + 4 = 11: a, LF, é, the euro sign and the emoji.
    EXPECT_EQ(length, 11);
    length = -1;
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(string_to_utf8_eol(str.get(), &length, true))), "a\r\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

    uint8_t buf[32];
    std::memset(buf, 0xAA, sizeof buf);
    // A limit of 3 characters writes a, LF and é, which is 4 bytes, and then a terminator. The
    // fifth byte compared is that zero.
    EXPECT_EQ(unicode_to_utf8(str.get(), buf, 3, true), 4u);
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), 5), Bytes("a\n\xC3\xA9", 4) + '\0');
    EXPECT_EQ(unicode_to_utf8(str.get(), buf, -1, false), 11u);

    struct Sized {
        uint32_t room;
        int32_t max;
        Bytes out;
    } sized[] = {
        {5, 0, "a\n\xC3\xA9\xE2"},  // the euro sign is cut by the room
        {32, 2, "a\n"},
        {32, -3, "a\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {0, 0, ""},
    };
    for (const Sized& s : sized) {
        std::memset(buf, 0xAA, sizeof buf);
        uint32_t n = unicode_to_utf8_sized(str.get(), buf, s.room, s.max, true);
        EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), n), s.out) << "room " << s.room;
        EXPECT_EQ(buf[n], 0);
        // The byte after the terminator keeps its 0xAA fill, so exactly n + 1 bytes were written.
        EXPECT_EQ(buf[n + 1], 0xAA) << "nothing past the terminator";
    }
}

TEST_F(UnicodeTest, CodePointsBeyondUnicodeFailOnlyWhereTheyMay) {
    GcRoot str;
    make(str.get(), U"a");
    // string_append_char accepts 0x110000, so a string can hold a value that no UTF encoding can
    // represent.
    string_append_char(series_node(str.get()), 0x110000);
    int32_t length = -1;
    Cell error;
    EXPECT_EQ(catch_error([&] { string_encode_utf8(str.get(), &length, false); }, &error), ERR_SCRIPT_INVALID_CHAR);
    int32_t count = -1;
    // In UTF-16 the failure is a null pointer with count 0 rather than an error. The one-argument
    // string_to_utf8 substitutes U+FFFD.
    EXPECT_EQ(unicode_to_utf16_sized(str.get(), &count, false), nullptr) << "UTF-16 gives no text instead";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(string_to_utf8(str.get()), "a\xEF\xBF\xBD") << "error reports never raise";

    // The sink is a capture-free lambda, so it can only reach the output through a static.
    static std::string captured;
    captured.clear();
    OutputSink previous = console_set_sink([](const char* b, size_t n) {
        captured.append(b, n);
        return platform::WriteStatus::ok;
    });
    const uint32_t units[] = {'a', 0x110000};
    console_write(units, 2, 4, false);
    // The previous sink is put back before the assertion, so a failure message is not swallowed by
    // the capture.
    console_set_sink(previous);
    EXPECT_EQ(captured, "a\xEF\xBF\xBD") << "the console writer never raises";
}

TEST_F(UnicodeTest, CacheBufferIsMadeReusedAndGrown) {
    GcRoot str;
    string_make(str.get());
    // A new string has no cache node. The first request creates one, and later requests reuse or
    // grow it.
    EXPECT_EQ(string_cache_node(str.get()), 0u);
    uint8_t* first = unicode_cache_buffer(str.get(), 10);
    uint32_t node = string_cache_node(str.get());
    ASSERT_NE(node, 0u);
    first[0] = 42;
    // Asking for exactly the current size returns the same pointer, so no reallocation happens.
    EXPECT_EQ(unicode_cache_buffer(str.get(), node_series(node)->size), first) << "big enough: the same buffer";
    uint8_t* grown = unicode_cache_buffer(str.get(), 1000);
    EXPECT_EQ(string_cache_node(str.get()), node) << "grown under the same node";
    EXPECT_GE(node_series(node)->size, 1000u);
    // The buffer grows under the same node and keeps its earlier bytes, so the 42 written before
    // is still there.
    EXPECT_EQ(grown[0], 42);
    gc_collect();
    EXPECT_TRUE(node_in_use(node)) << "the string cell keeps its cache alive";
}

TEST_F(UnicodeTest, Utf16ScanAndLoad) {
    struct Scan {
        std::u16string units;
        uint32_t unit;
    } scans[] = {
        {u"", 1}, {u"ab\u00FF", 1}, {u"a\u0100", 2}, {std::u16string{0x00FF, 0xDC00}, 4}, {std::u16string{0x100, 0xD800, 0x41}, 4},
    };
    for (const Scan& s : scans) EXPECT_EQ(utf16_scan_unit(u16(s.units), uint32_t(s.units.size())), s.unit);

    struct Case {
        std::u16string units;
        bool drop_cr;
        uint32_t unit;
        std::u32string text;
    } cases[] = {
        {u"abc", false, 1, U"abc"},
        {u"a\r\nb", true, 1, U"a\nb"},
        {u"a\u20AC\n", false, 2, U"a\u20AC\n"},
        {u"a\u20AC\r\n", true, 2, U"a\u20AC\n"},
        {u"\U0001F600x\r", true, 4, U"\U0001F600x"},
        {std::u16string{0xD83D}, false, 4, U"\uFFFD"},  // a high surrogate at the end
        {std::u16string{0xD83D, 'a'}, false, 4, U"\uFFFDa"},
        {std::u16string{0xDC00, 'a'}, false, 4, std::u32string{0xDC00, 'a'}},  // a lone low one is kept
        {u"", false, 2, U""},  // an empty text still gets a buffer
    };
    for (const Case& c : cases) {
        GcRoot str;
        // A null target makes the loader return a new node. With drop_cr, CRs are removed,
        // including a trailing lone CR in the emoji row.
        set_series(str.get(), TYPE_STRING, unicode_load_utf16(u16(c.units), uint32_t(c.units.size()), nullptr, c.drop_cr));
        EXPECT_EQ(unit_of(str.get()), c.unit) << testing::PrintToString(c.text);
        EXPECT_EQ(chars(str.get()), c.text);
    }
}

TEST_F(UnicodeTest, Utf16LoadIntoATargetAndFromItsCache) {
    GcRoot str;
    make(str.get(), U"\U0001F600 old");
    std::u16string text(100, u'\u20AC');
    auto* cache = unicode_cache_buffer(str.get(), text.size() * 2);
    std::memcpy(cache, text.data(), text.size() * 2);
    // A null source makes the loader read the target's own cache buffer, filled above with 100
    // euro signs. The target goes from unit 4 to the scanned unit 2.
    uint32_t node = unicode_load_utf16(nullptr, uint32_t(text.size()), str.get(), false);
    EXPECT_EQ(node, series_node(str.get()));
    EXPECT_EQ(unit_of(str.get()), 2u) << "the target takes the scanned unit";
    EXPECT_EQ(chars(str.get()), std::u32string(100, U'\u20AC'));
}

TEST_F(UnicodeTest, StringsToUtf16) {
    struct Case {
        std::u32string text;
        int32_t count;
        bool crlf;
        std::u16string out;
    } cases[] = {
        {U"\U00010000", -1, true, std::u16string{0xD800, 0xDC00}},
        {U"\U0010FFFF", -1, false, std::u16string{0xDBFF, 0xDFFF}},
        {U"a\nb", -1, true, u"a\r\nb"},
        {U"a\nb", -1, false, u"a\nb"},
        {U"a\u20AC\n", -1, false, u"a\u20AC\n"},  // unit 2 copied whole
        {U"a\u20AC\n", -1, true, u"a\u20AC\r\n"},
        {U"a\u20AC\n", 2, true, u"a\u20AC"},
        {U"\n\n\U0001F600", -1, true, u"\r\n\r\n\U0001F600"},  // the room a CR LF and a pair need
    };
    for (const Case& c : cases) {
        GcRoot str;
        make(str.get(), c.text);
        int32_t count = c.count;
        const uint16_t* p = unicode_to_utf16_sized(str.get(), &count, c.crlf);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(p), size_t(count)), c.out) << testing::PrintToString(c.text);
        EXPECT_EQ(p[count], 0);
    }
    GcRoot str;
    make(str.get(), U"a\nb");
    // The default conversion expands LF to CR LF.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(unicode_to_utf16(str.get()))), u"a\r\nb");

    make(str.get(), U"a\n\U0001F600\u00E9");
    Series* s = cell_series(str.get());
    // Both the LF and the astral character make the UTF-16 form longer than one code unit per
    // character, and this call reports 4 for them.
    EXPECT_EQ(utf16_extra_size(s->head_ptr(), s->tail_ptr(), 4), 4u);

    uint16_t wide[8];
    unicode_ascii_to_utf16("ab", wide);
    // The terminating zero is written after "ab", so three units are compared.
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide), 3), std::u16string(u"ab\0", 3));
}

TEST_F(UnicodeTest, LoadersSurviveACollectionAtEveryAllocation) {
    bool stress = gc_stress();
    // Under stress the collector runs at every allocation. Any loader holding an unrooted node
    // across an allocation would then lose it, and the round trips below would fail.
    gc_set_stress(true);
    Bytes text = "\xC4\x80" + Bytes(100, 'x') + "\xF0\x9F\x98\x80" + Bytes(100, 'y');
    GcRoot str;
    set_series(str.get(), TYPE_STRING, unicode_load_utf8_new(u8(text), uint32_t(text.size())));
    int32_t length = -1;
    const uint8_t* back = string_encode_utf8(str.get(), &length, false);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(back), size_t(length)), text);
    std::u16string wide(300, u'\u00E9');
    // The text goes back into the same rooted string, replacing its unit-4 text with unit-2 text
    // under stress.
    unicode_load_utf16(u16(wide), uint32_t(wide.size()), str.get(), false);
    int32_t count = -1;
    const uint16_t* again = unicode_to_utf16_sized(str.get(), &count, true);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(again), size_t(count)), wide);
    // EXPECT failures do not return early, so the saved stress setting is always restored for
    // later tests.
    gc_set_stress(stress);
}

}  // namespace
}  // namespace zol::test
