// The reader on images made by hand: the records the format allows that no writer makes (padding words,
// context! records, standalone references, varints of five bytes), and every malformed record, each of which
// must raise zb-invalid-record at its offset (or invalid-data, or no-codec) and nothing else.
#include "runtime/bitlz.h"
#include "runtime/datatypes/object.h"
#include "tests/zolbin/support.h"

namespace zol::test {
namespace {

// Writes v as a little-endian base-128 varint: seven bits per byte, lowest group first, with 0x80
// set on every byte except the last. For 60,000 (0xEA60) it gives 0xE0, 0xD4, 0x03, the block
// count used by the nesting test below. Values below 128 take one byte, and any uint32_t takes at
// most five.
Bytes varint(uint32_t v) {
    Bytes out;
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    // The last byte keeps its high bit clear, which is how a reader knows the number ends here.
    out.push_back(uint8_t(v));
    return out;
}
// Four bytes, least significant first. This is the layout of every standard-format word and of the
// symbol offsets in both formats.
Bytes u32(uint32_t v) { return bytes_of({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)}); }
// Appends the little-endian words in order, so words({11, 7}) gives the eight bytes of a standard
// integer 7.
Bytes words(std::initializer_list<uint32_t> list) {
    Bytes out;
    for (uint32_t w : list) out = out + u32(w);
    return out;
}

// A compact image (codec version) of the records, with a symbol table of the names when there are any.
Bytes compact(const Bytes& records, std::initializer_list<const char*> names = {}) {
    // Each symbol offset is the byte position of its name in the strings area, taken before the
    // name is appended. Names end in NUL and are not padded here, so {"a", "b"} gives offsets 0
    // and 2 and an area of four bytes.
    Bytes symbols, strings;
    for (const char* n : names) {
        symbols = symbols + u32(uint32_t(strings.size()));
        strings = strings + text_bytes(n) + bytes_of({0});
    }
    // Magic, version 2 and flags (5 with symbols, 1 without), then varints for a root count of 1
    // and the records size. With no names and fewer than 128 record bytes this head is ten bytes
    // long. The records then start at 1-based offset 11, which is the base the malformed-record
    // offsets count from.
    Bytes head = text_bytes("ZOLBIN") + bytes_of({2, names.size() ? 5 : 1}) + varint(1) + varint(uint32_t(records.size()));
    // The symbol count and strings size are varints, but each offset stays a fixed four bytes. One
    // name "x" adds 1 + 1 + 4 + 2 = 8 bytes, which moves the records to 1-based offset 19.
    if (names.size()) head = head + varint(uint32_t(names.size())) + varint(uint32_t(strings.size())) + symbols + strings;
    return head + records;
}
// A standard image of the record words, with a symbol table of the names (each padded to 8 bytes).
Bytes standard(const Bytes& records, std::initializer_list<const char*> names = {}) {
    // The same layout as the compact image, but with fixed 32-bit counts, and the strings area is
    // padded after each name.
    Bytes offsets, strings;
    for (const char* n : names) {
        offsets = offsets + u32(uint32_t(strings.size()));
        strings = strings + text_bytes(n) + bytes_of({0});
        // Rounds the area up to the next multiple of eight. "ab" plus its NUL is 3 bytes and grows
        // to 8, so the next name's offset is 8.
        strings.resize((strings.size() + 7) & ~size_t(7), 0);
    }
    // Flags are 4 with symbols and 0 without. The root count and records size are full words, so
    // an image without names has a 16-byte head, and its records begin at 1-based offset 17.
    Bytes head = text_bytes("ZOLBIN") + bytes_of({2, names.size() ? 4 : 0}) + u32(1) + u32(uint32_t(records.size()));
    if (names.size()) head = head + u32(uint32_t(names.size())) + u32(uint32_t(strings.size())) + offsets + strings;
    return head + records;
}

using ReaderTest = ZolbinTest;

// The error loading the image in boot mode raises, or ERR_COUNT when it loads.
ErrorId boot_error(const Bytes& image) {
    // A fresh block with room for 4 cells is the boot target for each call. stack_reset starts the
    // decode from an empty stack, whatever an earlier failed decode left behind.
    GcRoot block;
    block_make_at(block.get(), 4);
    stack_reset();
    return catch_error([&] { zolbin_decode_boot(image.data(), image.size(), block.get()); });
}

// Each row pairs a hand-built image with its expected value, written as Zol code in brackets so
// that evaluating it gives a block whose first cell is that value.
TEST_F(ReaderTest, RecordsNoWriterMakesReadAsTheFormatSays) {
    struct Row {
        const char* what;
        Bytes image;
        const char* expected;  // the value, as Zol code in brackets
    };
    // Flags 5 announce a symbol table, but its symbol count and strings size are both 0. The one
    // record 0x85 follows directly.
    Bytes no_names = text_bytes("ZOLBIN") + bytes_of({2, 5, 1, 1, 0, 0, 0x85});
    const Row rows[] = {
        {"padding words before a standard record", standard(words({0, 0, 11, 7})), "[7]"},
        {"a standard block of padded records", standard(words({5, 0, 2, 0, 11, 1, 0, 0, 11, 2})), "[[1 2]]"},
        {"a five-byte varint ending in 0x0F", compact(bytes_of({0x0B, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F})), "[2147483647]"},
        {"prefixes in any order and repeated", compact(bytes_of({0x05, 0x01, 0xC0, 0xC0, 0x81})), "[[\n 1]]"},
        {"the last valid path index", compact(bytes_of({0x05, 0x03, 0x81, 0x82, 0xFF, 0x02, 0x00, 0x01})), "[[1 2 2]]"},
        {"an empty strings area", no_names, "[5]"},
        {"a tuple of one byte", compact(bytes_of({0x67, 0x01, 0x09})), "[9.0.0]"},
        {"a date with its time",
         compact(bytes_of({0x6F}) + u32(2020 << 17 | 1 << 12 | 1 << 16 | 1 << 7) + u32(0) + u32(0x40AC2000)), "[1-Jan-2020/1:00]"},
        {"a percent in the integer form", compact(bytes_of({0x66, 0x03})), "[-2%]"},
        {"a time in the integer form", compact(bytes_of({0x6B, 0x78})), "[0:01]"},
        {"a pair", compact(bytes_of({0x25, 0x06, 0x07})), "[3x-4]"},
        {"the last char", compact(bytes_of({0x0A, 0xFF, 0xFF, 0x43})), "[#\"^(10FFFF)\"]"},
        {"the last char, standard", standard(words({10, 0x10FFFF})), "[#\"^(10FFFF)\"]"},
        {"an issue", compact(bytes_of({0x14, 0x00}), {"x"}), "[#x]"},
    };
    // Each row decodes on its own. A row that raises is reported and then skipped, since it has no
    // value to compare.
    for (const Row& row : rows) {
        stack_reset();
        Cell v{};
        ErrorId id = catch_error([&] { v = decode(row.image); });
        EXPECT_EQ(id, ERR_COUNT) << row.what;
        if (id != ERR_COUNT) continue;
        // Evaluating the bracketed text yields a block; only its first cell is the expected value.
        Cell expected = eval(row.expected);
        Cell first = cell_series(&expected)->cells()[0];
        // Clears the new-line marker on the copy, so that the comparison looks at the value and
        // its contents and not at how the expected text was laid out.
        cell_clear_new_line(&first);
        Shape shape;
        // Shape::same compares the two values by structure and leaves a description of the first
        // mismatch in problem, which is printed with the row's name.
        EXPECT_TRUE(shape.same(&first, &v)) << row.what << ": " << shape.problem;
    }
}

// hash! and vector! values cannot be made from Zol code yet: their records are read, and the value read is
// written again to the same bytes.
TEST_F(ReaderTest, HashAndVectorRecordsComeBackByteForByte) {
    // compact_encoding chooses the writer that must reproduce the image, matching the format each
    // row was built in.
    struct Row {
        const char* what;
        Bytes image;
        bool compact_encoding;
    };
    const Row rows[] = {
        {"a hash", compact(bytes_of({0x24, 0x02, 0x81, 0x82})), true},
        {"a hash from its second value", compact(bytes_of({0x64, 0x01, 0x02, 0x81, 0x82})), true},
        {"a vector of 32-bit integers", compact(bytes_of({0x23, 0x2E, 0x02, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF})), true},
        {"a vector of bytes from its third", compact(bytes_of({0x63, 0x02, 0x2C, 0x03, 7, 8, 9})), true},
        {"a vector of 64-bit floats", compact(bytes_of({0x23, 0x33, 0x01, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F})), true},
        {"a vector of 32-bit chars up to U+10FFFF", compact(bytes_of({0x23, 0x2A, 0x01, 0xFF, 0xFF, 0x10, 0x00})), true},
        {"a standard hash", standard(words({36, 0, 2, 11, 1, 11, 2})), false},
        {"a standard vector of 16-bit chars", standard(words({35 | 2 << 8, 1, 3, 10, 0x00620061, 0x00000063})), false},
    };
    for (const Row& row : rows) {
        stack_reset();
        Cell v{};
        // The error is caught so that a failing row is reported and the loop goes on to the next
        // row.
        ErrorId id = catch_error([&] { v = decode(row.image); });
        EXPECT_EQ(id, ERR_COUNT) << row.what;
        if (id != ERR_COUNT) continue;
        EXPECT_TRUE(cell_is(&v, TYPE_HASH) || cell_is(&v, TYPE_VECTOR)) << row.what;
        // Encoding the decoded value again with the same writer must give back every byte, head
        // included. This checks that reader and writer agree on the layout of these records.
        EXPECT_EQ(encode(v, row.compact_encoding), row.image) << row.what;
    }
}

// Both images hold a block of two cells: the inner block [7] written in full, then a standalone
// reference (lead 0xFF in compact, word 255 in standard). The reference has a path of two indexes,
// 0 and 0, that reaches the inner block from the root.
TEST_F(ReaderTest, AStandaloneReferenceCopiesTheValueItReaches) {
    for (const Bytes& image : {compact(bytes_of({0x05, 0x02, 0x05, 0x01, 0x87, 0xFF, 0x02, 0x00, 0x00})),
                               standard(words({5, 0, 2, 5, 0, 1, 11, 7, 255, 2, 0, 0}))}) {
        Cell v = decode(image);
        EXPECT_EQ(mold_text(&v), "[[7] [7]]");
        // Equal w2 in both cells is the test's check that the reference reaches the very value
        // written earlier.
        EXPECT_EQ(cell_series(&v)->cells()[0].w2, cell_series(&v)->cells()[1].w2);
    }
}

// The 0x0E record reads as flags 0x10, a count of 2, symbol indexes 0 and 1 into {"a", "b"}, and
// then the values 1 and 2 in their one-byte small-integer form.
TEST_F(ReaderTest, AContextRecordIsAnObjectOfClassMinusOne) {
    // context!: flags (values follow), two words, their values.
    Cell v = decode(compact(bytes_of({0x0E, 0x10, 0x02, 0x00, 0x01, 0x81, 0x82}), {"a", "b"}));
    ASSERT_TRUE(cell_is(&v, TYPE_OBJECT));
    // The class -1 named in the test, read as an unsigned 32-bit value, is 0xFFFFFFFF.
    EXPECT_EQ(v.w2, 0xFFFFFFFFu);
    EXPECT_EQ(mold_text(&v), "make object! [\n    a: 1\n    b: 2\n]");
    // An object's words are bound to it: the owner cell is the object.
    EXPECT_EQ(context_owner(v.w1)->w1, v.w1);
}

// A root count of 1 returns the value itself, while 2 roots or 0 roots come back wrapped in a
// block.
TEST_F(ReaderTest, ADecodedImageOfOneValueIsThatValueAndOfSeveralABlock) {
    Cell one = decode(compact(bytes_of({0x85})));
    EXPECT_TRUE(cell_is(&one, TYPE_INTEGER));
    // Version 2, flags 1, root count 2, records size 2, then the integers 5 and 6 as small
    // integers.
    Bytes two = text_bytes("ZOLBIN") + bytes_of({2, 1, 2, 2, 0x85, 0x86});
    EXPECT_EQ(mold_text(&(const Cell&)decode(two)), "[5 6]");
    // Zero roots and zero record bytes. Without the three trailing zero bytes this image would be
    // ten bytes long, the length the next test shows is refused.
    Bytes none = text_bytes("ZOLBIN") + bytes_of({2, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(mold_text(&(const Cell&)decode(none)), "[]");
}

// Ten bytes is magic, version, flags, root count and records size with no record after them. One
// record byte more makes the image readable.
TEST_F(ReaderTest, APayloadOfTenBytesIsRefusedAndOfElevenRead) {
    Cell arg{};
    // arg receives the error's argument, here the image as a binary! value.
    EXPECT_EQ(decode_error(text_bytes("ZOLBIN") + bytes_of({2, 1, 1, 1}), &arg), ERR_SCRIPT_INVALID_DATA);
    EXPECT_TRUE(cell_is(&arg, TYPE_BINARY));
    EXPECT_EQ(decode_error(text_bytes("ZOLBIN") + bytes_of({2, 1, 1, 1, 0x85})), ERR_COUNT);
    // Changing one letter of the magic is enough to raise invalid-data.
    EXPECT_EQ(decode_error(text_bytes("ZOLBIX") + bytes_of({2, 1, 1, 1, 0x85})), ERR_SCRIPT_INVALID_DATA);
    // A compressed body the bit-LZ decoder refuses.
    EXPECT_EQ(decode_error(text_bytes("ZOLBIN") + bytes_of({2, 3, 1, 1, 0x85, 0, 0, 0})), ERR_SCRIPT_INVALID_DATA);
    // A standard body shorter than its two counts.
    EXPECT_EQ(decode_error(text_bytes("ZOLBIN") + bytes_of({2, 0, 1, 0, 0, 0, 0})), ERR_SCRIPT_INVALID_DATA);
}

// One hundred appends of the same string give a block that compresses well in both formats.
TEST_F(ReaderTest, ACompressedBodyReadsAsItsPlainOne) {
    Cell v = eval("b: copy [] loop 100 [append b \"the same text again\"] b");
    for (bool compact_body : {true, false}) {
        Bytes image = encode(v, compact_body);
        // The first eight bytes (magic, version and flags) stay uncompressed. Everything after
        // them is the body handed to bitlz_compress.
        Bytes body(image.begin() + 8, image.end());
        // The output buffer has the size of the body. A positive return is the compressed length,
        // which the buffer is then cut to.
        Bytes packed(body.size());
        int64_t n = bitlz_compress(body.data(), body.size(), packed.data());
        ASSERT_GT(n, 0);
        packed.resize(size_t(n));
        Bytes compressed = Bytes(image.begin(), image.begin() + 8) + packed;
        // Setting the compressed bit in the flags byte at offset 7 is what makes decode expand the
        // body before reading the records.
        compressed[7] |= ZOLBIN_COMPRESSED;
        // The repeated text must make the packed image smaller than the plain one, or the round
        // trip would prove nothing about compression.
        EXPECT_LT(compressed.size(), image.size());
        Cell back = decode(compressed);
        EXPECT_EQ(mold_text(&back), mold_text(&v));
    }
}

// Every malformed record: the error and the 1-based offset it names.
TEST_F(ReaderTest, EveryMalformedRecordRaisesInvalidRecordAtItsOffset) {
    // Each row holds one malformed image; offset 0 means only the error id is compared.
    struct Row {
        const char* what;
        Bytes image;
        int offset;  // 0: the offset is not checked
    };
    // In a compact image without symbols the records start at offset 11 (1-based).
    const Row rows[] = {
        {"a varint of more than 32 bits", compact(bytes_of({0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0x10})), 12},
        {"a varint of six bytes", compact(bytes_of({0x0B, 0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x01})), 12},
        {"a record past the records' end", compact(bytes_of({0x0B})), 12},
        {"a block of more cells than bytes", compact(bytes_of({0x05, 0x05, 0x81})), 11},
        {"datatype id 0", compact(bytes_of({0x00})), 11},
        {"datatype id 0 after 0x3F", compact(bytes_of({0x3F, 0x00})), 11},
        {"datatype id 13", compact(bytes_of({0x0D})), 11},
        {"datatype id 42", compact(bytes_of({0x2A})), 11},
        {"datatype id 60", compact(bytes_of({0x3F, 0x3C})), 11},
        {"an unknown lead byte", compact(bytes_of({0xC5})), 11},
        {"a reference before a small integer", compact(bytes_of({0xC1, 0x85})), 12},
        {"a set in codec mode", compact(bytes_of({0xC4, 0x10, 0x00, 0x85}), {"x"}), 19},
        {"a symbol index past the table", compact(bytes_of({0x0F, 0x01}), {"x"}), 0},
        {"a word without a symbol table", compact(bytes_of({0x0F, 0x00})), 0},
        {"a symbol offset past the strings",
         text_bytes("ZOLBIN") + bytes_of({2, 5, 1, 2, 1, 2, 5, 0, 0, 0, 'x', 0, 0x0F, 0x00}), 0},
        {"a strings area whose last byte is not NUL",
         text_bytes("ZOLBIN") + bytes_of({2, 5, 1, 2, 1, 1, 0, 0, 0, 0, 'x', 0x0F, 0x00}), 13},
        {"a path count of 0", compact(bytes_of({0x05, 0x01, 0xFF, 0x00})), 0},
        {"a path count past the bytes left", compact(bytes_of({0x05, 0x01, 0xFF, 0x09, 0x00})), 0},
        {"a path index equal to the cell count", compact(bytes_of({0x05, 0x02, 0x81, 0xFF, 0x02, 0x00, 0x02})), 0},
        {"a path into an integer", compact(bytes_of({0x05, 0x02, 0x81, 0xFF, 0x03, 0x00, 0x00, 0x00})), 0},
        {"a string unit code of 3", compact(bytes_of({0x07, 0x07, 0x00})), 0},
        {"a string longer than the bytes left", compact(bytes_of({0x07, 0x14, 0x41})), 0},
        {"a typeset of 13 bytes", compact(bytes_of({0x21, 0x0D}) + Bytes(13, 0)), 0},
        {"a tuple of 0 bytes", compact(bytes_of({0x67, 0x00})), 0},
        {"a tuple of 13 bytes", compact(bytes_of({0x67, 0x0D}) + Bytes(13, 1)), 0},
        {"money shorter than 12 bytes", compact(bytes_of({0x31, 0, 0, 0, 0})), 0},
        {"money with a digit above 9", compact(bytes_of({0x31, 0, 0xA0}) + Bytes(10, 0)), 0},
        {"money of a currency not listed", compact(bytes_of({0x31, 0xFF}) + Bytes(11, 0)), 0},
        {"an image dimension above 65,535", compact(bytes_of({0x35, 0x80, 0x80, 0x04, 0x01})), 0},
        {"an image larger than the bytes left", compact(bytes_of({0x35, 0x10, 0x10, 0, 0})), 0},
        {"an image whose head lies past its pixels", compact(bytes_of({0x75, 0x02, 0x01, 0x01, 1, 2, 3, 4})), 11},
        {"a standard image larger than the words left", standard(words({53, 0, 2 | 2 << 16, 0xFF000000})), 0},
        {"a date whose flag disagrees with its time", compact(bytes_of({0x2F}) + u32(2020 << 17 | 1 << 12 | 1 << 16 | 1 << 7)), 0},
        {"a date of month 13", compact(bytes_of({0x2F}) + u32(2020 << 17 | 13 << 12 | 1 << 7)), 0},
        {"a date of 30 February", compact(bytes_of({0x2F}) + u32(2021 << 17 | 2 << 12 | 30 << 7)), 0},
        {"native index 0", compact(bytes_of({0x15, 0x00, 0x05, 0x00})), 0},
        {"native index past the table", compact(bytes_of({0x15, 0xFF, 0x01, 0x05, 0x00})), 0},
        {"action index 0", compact(bytes_of({0x16, 0x00, 0x05, 0x00})), 0},
        {"action index 63", compact(bytes_of({0x16, 0x3F, 0x05, 0x00})), 0},
        {"a native spec that is not a block", compact(bytes_of({0x15, 0x01, 0x85})), 0},
        {"a context part whose lead is not 14", compact(bytes_of({0x20, 0x00, 0x0F, 0x00, 0x00})), 0},
        {"an object over a stack context", compact(bytes_of({0x20, 0x00, 0x0E, 0x04, 0x00})), 0},
        {"a function over a context with values", compact(bytes_of({0x18, 0, 0, 0x0E, 0x10, 0x00, 0x05, 0, 0x05, 0})), 0},
        {"a context naming a word twice", compact(bytes_of({0x0E, 0x00, 0x02, 0x00, 0x01}), {"a", "A"}), 0},
        {"a bound word followed by an integer", compact(bytes_of({0x4F, 0x00, 0x00, 0x85}), {"x"}), 0},
        {"a bound word's index past its context", compact(bytes_of({0x4F, 0x00, 0x04, 0x20, 0x00, 0x0E, 0x00, 0x01, 0x00}), {"x"}), 0},
        {"a function whose context is not its spec's",
         compact(bytes_of({0x18, 1, 0, 0x0E, 0x04, 0x01, 0x00, 0x05, 0x01, 0x0F, 0x01, 0x05, 0x00}), {"a", "b"}), 0},
        {"a block reference that reaches a string",
         compact(bytes_of({0x05, 0x02, 0x07, 0x04, 'a', 0xC1, 0x05, 0x02, 0x00, 0x00})), 0},
        {"a binary reference that reaches a string",
         compact(bytes_of({0x05, 0x02, 0x07, 0x04, 'a', 0xC1, 0x29, 0x02, 0x00, 0x00})), 0},
        {"an object reference that reaches a block",
         compact(bytes_of({0x05, 0x02, 0x05, 0x00, 0xC1, 0x20, 0x02, 0x00, 0x00})), 0},
        {"a map of an odd count", compact(bytes_of({0x28, 0x01, 0x81})), 0},
        {"a map key of a block", compact(bytes_of({0x28, 0x02, 0x05, 0x00, 0x81})), 0},
        {"a map key twice", compact(bytes_of({0x28, 0x04, 0x81, 0x82, 0x81, 0x83})), 0},
        {"a vector of 8-byte integers", compact(bytes_of({0x23, 0x2F, 0x00})), 0},
        {"a char past U+10FFFF", compact(bytes_of({0x0A, 0x80, 0x80, 0x44})), 0},
        {"a standard char past U+10FFFF", standard(words({10, 0x110000})), 0},
        {"a vector of 32-bit chars past U+10FFFF", compact(bytes_of({0x23, 0x2A, 0x02, 0x61, 0, 0, 0, 0, 0, 0x11, 0})), 0},
        {"a vector of 32-bit chars below 0", compact(bytes_of({0x23, 0x2A, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})), 0},
        {"a standard vector of 32-bit chars past U+10FFFF", standard(words({35 | 4 << 8, 0, 1, 10, 0x110000})), 0},
        {"a datatype! of no datatype", compact(bytes_of({0x01, 0x3C})), 0},
        {"an error code not in the catalog", compact(bytes_of({0x22, 0xE7, 0x07})), 0},
        {"an op over an integer", compact(bytes_of({0x17, 0x85})), 0},
        {"an op over a native of one argument", compact(bytes_of({0x17, 0x15, 0x01, 0x05, 0x01, 0x0F, 0x00}), {"a"}), 0},
        {"a local word outside a body", compact(bytes_of({0xC6, 0x00})), 11},
        {"a symbol name that is not UTF-8", compact(bytes_of({0x0F, 0x00}), {"\xFF"}), 0},
        {"a symbol name that is empty", compact(bytes_of({0x0F, 0x00}), {""}), 0},
        {"a standard record past the end", standard(words({11})), 21},
        {"a standard block of more cells than words", standard(words({5, 0, 9, 11, 1})), 0},
        {"a standard logic of 2", standard(words({4, 2})), 0},
        {"a standard path without its mark", standard(words({5, 0, 2, 5, 0, 0, 5 | 1 << 19, 0, 7, 2, 0, 0})), 0},
        {"a standard reference that reaches nothing", standard(words({5 | 1 << 19, 0, 255, 1, 3})), 0},
        {"a standard string of unit 3", standard(words({7 | 3 << 8, 0, 1, 0x41})), 0},
        {"a standard binary of unit 2", standard(words({41 | 2 << 8, 0, 1, 0x41})), 0},
        {"a standard id 13", standard(words({13})), 0},
    };
    // arg receives the error's argument. For invalid-record this is the 1-based offset of the bad
    // record, compared only when the row gives one.
    for (const Row& row : rows) {
        Cell arg = g_none_value;
        ErrorId id = decode_error(row.image, &arg);
        EXPECT_EQ(id, ERR_SCRIPT_ZB_INVALID_RECORD) << row.what;
        if (id == ERR_SCRIPT_ZB_INVALID_RECORD && row.offset) {
            EXPECT_EQ(cell_int(&arg), row.offset) << row.what;
        }
    }
}

// Every image here goes through boot mode, the mode in which a set record can be valid at all.
// Each call breaks one rule about where a set may stand.
TEST_F(ReaderTest, SetMarksOutsideBootModeAndBeforeOtherRecordsAreRefused) {
    EXPECT_EQ(boot_error(compact(bytes_of({0xC4, 0x85}))), ERR_SCRIPT_ZB_INVALID_RECORD);
    EXPECT_EQ(boot_error(compact(bytes_of({0xC4, 0x05, 0x00}))), ERR_SCRIPT_ZB_INVALID_RECORD);
    // A reference prefix placed before the set is refused, just as the reader refuses it before a
    // small integer.
    EXPECT_EQ(boot_error(compact(bytes_of({0xC1, 0xC4, 0x10, 0x00, 0x85}), {"x"})), ERR_SCRIPT_ZB_INVALID_RECORD);
    // Inside a container: a set must leave no gap in a block of counted cells, so only at a block's end.
    EXPECT_EQ(boot_error(compact(bytes_of({0x17, 0xC4, 0x10, 0x00, 0x85}), {"x"})), ERR_SCRIPT_ZB_INVALID_RECORD);
    // A set record's value may be another set record: a long chain counts as nesting, not a native stack
    // overflow.
    Bytes chain;
    // Builds ZOLBIN_MAX_DEPTH + 1 set records, each one the value of the one before. The chain
    // goes one past the nesting limit and must raise invalid-record rather than recurse without
    // bound.
    for (uint32_t i = 0; i < ZOLBIN_MAX_DEPTH + 1; i++) chain = chain + bytes_of({0xC4, 0x10, 0x00});
    EXPECT_EQ(boot_error(compact(chain + bytes_of({0x85}), {"x"})), ERR_SCRIPT_ZB_INVALID_RECORD);
    // Two chained sets stay well inside the limit and load.
    EXPECT_EQ(boot_error(compact(bytes_of({0xC4, 0x10, 0x00, 0xC4, 0x10, 0x00, 0x85}), {"x"})), ERR_COUNT);
}

// Boot mode: records that only a deferred area may hold, and what that area holds, are checked as any other.
TEST_F(ReaderTest, LocalWordsAndDeferredSpecsAreCheckedInAnImageButTheProgramsOwn) {
    // The deferred area after the records: its count, each record's offset from the area's start, the records.
    auto area = [](const Bytes& record) { return u32(1) + u32(8) + record; };
    // A function of one word, a, whose body waits in the area.
    Bytes function = bytes_of({0x18, 1, 0, 0x0E, 0x04, 0x01, 0x00, 0x05, 0x01, 0x0F, 0x00, 0xC5, 0x00});
    // error is the id the boot load must raise; ERR_COUNT means the image loads.
    struct Row {
        const char* what;
        Bytes image;
        ErrorId error;
    };
    const Row rows[] = {
        {"a body naming the function's word 0", compact(function, {"a"}) + area(bytes_of({0x05, 0x01, 0xC6, 0x00})), ERR_COUNT},
        {"a body naming word 1 of one", compact(function, {"a"}) + area(bytes_of({0x05, 0x01, 0xC6, 0x08})),
         ERR_SCRIPT_ZB_INVALID_RECORD},
        {"a local word of no word datatype", compact(function, {"a"}) + area(bytes_of({0x05, 0x01, 0xC6, 0x07})),
         ERR_SCRIPT_ZB_INVALID_RECORD},
        {"a local word outside a body", compact(bytes_of({0xC6, 0x00})), ERR_SCRIPT_ZB_INVALID_RECORD},
        // A word bound to root 0 at index -2 - N (zigzag 3 is -2): the function's word N, only inside a body.
        {"a word of the body's function outside a body", compact(bytes_of({0x4F, 0x00, 0x00, 0x03}), {"a"}),
         ERR_SCRIPT_ZB_INVALID_RECORD},
        {"a body's word -2 - 0", compact(function, {"a"}) + area(bytes_of({0x05, 0x01, 0x4F, 0x00, 0x00, 0x03})), ERR_COUNT},
        // An op! over a native whose spec waits in the area: the spec must still take two arguments.
        {"an op over a deferred spec of two arguments",
         compact(bytes_of({0x17, 0x15, 0x01, 0xC5, 0x00}), {"a", "b"}) + area(bytes_of({0x05, 0x02, 0x0F, 0x00, 0x0F, 0x01})),
         ERR_COUNT},
        {"an op over a deferred spec of one argument",
         compact(bytes_of({0x17, 0x15, 0x01, 0xC5, 0x00}), {"a"}) + area(bytes_of({0x05, 0x01, 0x0F, 0x00})),
         ERR_SCRIPT_ZB_INVALID_RECORD},
    };
    // Each row goes through boot_error, the only path here that reads the deferred area after the
    // records.
    for (const Row& row : rows) EXPECT_EQ(boot_error(row.image), row.error) << row.what;
}

// Boot mode: an object whose values wait in the deferred area gets them from there, one for each of its words;
// only a boot image's objects may leave them there.
TEST_F(ReaderTest, AnObjectsValuesInTheDeferredAreaAreCheckedAsAnyOther) {
    // The area's head is a count of 1, then one offset of 8. Eight bytes is just past the area's
    // own two head words, so record 0 follows directly.
    auto area = [](const Bytes& record) { return u32(1) + u32(8) + record; };
    // An object of class 0 over a context of one word, a, whose values are record 0 of the area (flag 0x20).
    Bytes object = bytes_of({0x20, 0x00, 0x0E, 0x20, 0x01, 0x00, 0x00});
    // molded is compared only for rows that are expected to load, and only when the load succeeds.
    struct Row {
        const char* what;
        Bytes image;
        ErrorId error;
        const char* molded;  // the object loaded, when it loads
    };
    const Row rows[] = {
        {"one value for its one word", compact(object, {"a"}) + area(bytes_of({0x05, 0x01, 0x85})), ERR_COUNT,
         "make object! [\n    a: 5\n]"},
        {"two values for one word", compact(object, {"a"}) + area(bytes_of({0x05, 0x02, 0x85, 0x86})),
         ERR_SCRIPT_ZB_INVALID_RECORD, nullptr},
        {"no value for one word", compact(object, {"a"}) + area(bytes_of({0x05, 0x00})), ERR_SCRIPT_ZB_INVALID_RECORD, nullptr},
        {"values that are no block", compact(object, {"a"}) + area(bytes_of({0x85})), ERR_SCRIPT_ZB_INVALID_RECORD, nullptr},
        {"a record number past the area", compact(bytes_of({0x20, 0x00, 0x0E, 0x20, 0x01, 0x00, 0x01}), {"a"}) +
         area(bytes_of({0x05, 0x01, 0x85})), ERR_SCRIPT_ZB_INVALID_RECORD, nullptr},
        {"an object with change handlers", compact(bytes_of({0x60, 0x00, 0x00, 0x00, 0x0E, 0x20, 0x01, 0x00, 0x00}), {"a"}) +
         area(bytes_of({0x05, 0x01, 0x85})), ERR_SCRIPT_ZB_INVALID_RECORD, nullptr},
        {"values given as well", compact(bytes_of({0x20, 0x00, 0x0E, 0x30, 0x01, 0x00, 0x85, 0x00}), {"a"}) +
         area(bytes_of({0x05, 0x01, 0x85})), ERR_SCRIPT_ZB_INVALID_RECORD, nullptr},
        {"a context! record", compact(bytes_of({0x0E, 0x20, 0x01, 0x00, 0x00}), {"a"}) + area(bytes_of({0x05, 0x01, 0x85})),
         ERR_SCRIPT_ZB_INVALID_RECORD, nullptr},
    };
    // A new target block and an empty stack for each row, as in boot_error, but written out here
    // so that the loaded object can be read back from the block.
    for (const Row& row : rows) {
        GcRoot block;
        block_make_at(block.get(), 4);
        stack_reset();
        ErrorId id = catch_error([&] { zolbin_decode_boot(row.image.data(), row.image.size(), block.get()); });
        EXPECT_EQ(id, row.error) << row.what;
        if (row.molded && id == ERR_COUNT) {
            // A successful boot decode of this one-root image leaves exactly one cell, the object,
            // in the target block.
            ASSERT_EQ(cell_series(block.get())->used(), 1u) << row.what;
            Cell loaded = cell_series(block.get())->cells()[0];
            EXPECT_EQ(mold_text(&loaded), row.molded) << row.what;
        }
    }
    // The codec reads no deferred area.
    EXPECT_EQ(decode_error(compact(object, {"a"}) + area(bytes_of({0x05, 0x01, 0x85}))), ERR_SCRIPT_ZB_INVALID_RECORD);
}

// The reader knows these ids as datatypes but has no record layout for them. Both the compact
// one-byte record and the standard one-word record raise no-codec, with the datatype as the
// argument.
TEST_F(ReaderTest, DatatypesWithoutARecordRaiseNoCodec) {
    for (int id : {29, 31, 46, 48, 54}) {
        Cell arg = g_none_value;
        // Each id is below 64, so the compact record is a single lead byte holding just the id.
        EXPECT_EQ(decode_error(compact(bytes_of({id})), &arg), ERR_ACCESS_NO_CODEC) << id;
        EXPECT_TRUE(cell_is(&arg, TYPE_DATATYPE) && datatype_id(&arg) == uint32_t(id)) << id;
        EXPECT_EQ(decode_error(standard(words({uint32_t(id)}))), ERR_ACCESS_NO_CODEC) << id;
    }
}

// Each level claims 60,000 cells, and the input really does hold 60,000 none records after the
// thousand headers. Any single count passes a check against the bytes left, so the reader must
// also bound what all the open blocks claim together.
TEST_F(ReaderTest, NestedBlocksThatEachClaimTheRestOfTheInputAreRefusedBeforeTheyAllocateIt) {
    // A thousand blocks, each saying it holds 60,000 values, over 60,000 bytes: each count alone fits in
    // what is left, but together they would ask for a gigabyte of cells.
    Bytes records, words_records;
    // 0xE0 0xD4 0x03 is the varint of 60,000. The standard level is the words 5, 0 and 60000:
    // header, head index and count.
    Bytes level = bytes_of({0x05, 0xE0, 0xD4, 0x03}), words_level = words({5, 0, 60000});
    for (int i = 0; i < 1000; i++) {
        records.insert(records.end(), level.begin(), level.end());
        words_records.insert(words_records.end(), words_level.begin(), words_level.end());
    }
    // The 60,000 none records (0x03) give exactly as many record bytes as each block claims to
    // hold.
    records.resize(records.size() + 60000, 0x03);
    Bytes none = words({3});
    for (int i = 0; i < 60000; i++) words_records.insert(words_records.end(), none.begin(), none.end());
    for (const Bytes& image : {compact(records), standard(words_records)}) {
        bool was = g_gc_enabled;
        // With collection switched off, everything the failed decode allocated is still counted as
        // live when memory is measured afterward.
        g_gc_enabled = false;  // what the decode made stays counted until it is measured
        uint64_t before = memory_stats().live_bytes;
        EXPECT_EQ(decode_error(image), ERR_SCRIPT_ZB_INVALID_RECORD);
        uint64_t grown = memory_stats().live_bytes - before;
        g_gc_enabled = was;
        // The bound allows 64 bytes of growth per input byte: about 4 MB for the compact image of
        // roughly 64 KB, far below the gigabyte of cells the counts claim.
        EXPECT_LT(grown, 64 * image.size());
    }
}

// ZOLBIN_MAX_DEPTH + 1 nested one-cell blocks around an integer go past the limit.
// ZOLBIN_MAX_DEPTH - 1 levels load, so the limit lies between these two depths.
TEST_F(ReaderTest, NestingDeeperThanTheLimitIsRefused) {
    Bytes deep;
    for (uint32_t i = 0; i < ZOLBIN_MAX_DEPTH + 1; i++) deep = deep + bytes_of({0x05, 0x01});
    deep = deep + bytes_of({0x85});
    EXPECT_EQ(decode_error(compact(deep)), ERR_SCRIPT_ZB_INVALID_RECORD);
    Bytes fits;
    // Two levels fewer than the refused image, ending in the same small integer 5.
    for (uint32_t i = 0; i < ZOLBIN_MAX_DEPTH - 1; i++) fits = fits + bytes_of({0x05, 0x01});
    fits = fits + bytes_of({0x85});
    EXPECT_EQ(decode_error(compact(fits)), ERR_COUNT);
}

}  // namespace
}  // namespace zol::test
