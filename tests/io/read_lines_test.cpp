// read/lines reads a file a piece at a time and makes each line from the bytes read. Read with pieces of a few
// bytes, so that lines, CR LF pairs, characters and a byte order mark lie across the pieces' ends, a file must
// give the lines that decoding its whole text and cutting it at each LF gives; each line at its own unit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/files.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/file.h"
#include "runtime/datatypes/string.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/unicode.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class ReadLinesTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        char name[] = "/tmp/zol-read-lines-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        std::filesystem::remove_all(dir_);
        RuntimeTest::TearDown();
    }

    // A file! naming a new file of the given bytes in the test's directory.
    void file_of(const std::string& bytes, Cell* out) {
        std::string path = (dir_ / "lines.txt").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        string_make(out, uint32_t(path.size()));
        file_append_local_name(out, path.data(), path.size());
        cell_set_type(out, TYPE_FILE);
    }

    std::filesystem::path dir_;
};

// The lines of a block as UTF-8; with narrowest, each checked to be held at the narrowest unit its characters
// allow (the lines cut from a whole text keep its unit).
std::vector<std::string> lines_of(const Cell* block, bool narrowest) {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < block_rs_length(block); i++) {
        const Cell* line = cell_series(block)->cells() + i;
        EXPECT_TRUE(cell_is(line, TYPE_STRING));
        std::string text = string_to_utf8(line);
        uint32_t widest = 0;
        for (const uint8_t *p = reinterpret_cast<const uint8_t*>(text.data()), *end = p + text.size(); p < end;) {
            int32_t cp;
            p = utf8_decode_char(p, end, &cp);
            widest = std::max(widest, uint32_t(cp));
        }
        if (narrowest) {
            EXPECT_EQ(cell_series(line)->unit(), widest > 0xFFFF ? 4u : widest > 0xFF ? 2u : 1u)
                << "line " << i << " is held wider than its characters need";
        }
        lines.push_back(text);
    }
    return lines;
}

TEST_F(ReadLinesTest, PiecesOfAnySizeGiveTheLinesOfTheWholeText) {
    const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80", e_acute = "\xC3\xA9", bom = "\xEF\xBB\xBF";
    const std::string cases[] = {
        "",
        "\n",
        "\r",
        "\r\n\r\n",
        "one\ntwo",
        "one\ntwo\n",
        "a\n\n\nb",
        bom + "a\r\nb\rc\r\n\r\n",
        bom,
        bom + "\n",
        "a\n" + bom + "b\n" + bom,
        "a\r\r\nb\r",
        "lone\rcr\ronly\r",
        euro + "\r\n\ra" + smile + "\r\n",
        e_acute + "t" + e_acute + "\nplain ascii after a wide line\n" + euro + "\nascii\n" + smile + "\n\xC3\xBF\n",
        std::string("nul\0byte\n", 9),
        std::string(300, 'x') + "\r\n" + std::string(700, 'y') + euro + "\n" + std::string(40, 'z'),
    };
    GcRoot file, whole, expected, got;
    for (const std::string& bytes : cases) {
        file_of(bytes, file.get());
        io::read_file_bytes(file.get(), whole.get());
        set_series(whole.get(), TYPE_STRING, unicode_load_utf8_in_place(series_node(whole.get()), true));
        block_make_at(expected.get(), 16);
        io::text_lines_append(whole.get(), expected.get());
        std::vector<std::string> want = lines_of(expected.get(), false);
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(7), size_t(64),
                             io::READ_LINES_PIECE}) {
            SCOPED_TRACE("piece " + std::to_string(piece) + ", bytes \"" + bytes.substr(0, 60) + "\"");
            ASSERT_EQ(catch_error([&] { io::read_file_lines(file.get(), 0, got.get(), piece); }), ERR_COUNT);
            EXPECT_EQ(lines_of(got.get(), true), want);
        }
    }
}

// Text that is not UTF-8 is refused whatever the pieces, with the bytes at the bad sequence up to the next LF
// read: a sequence cut by a piece's end is never taken for a bad one, nor one cut by an LF or CR for a good one.
TEST_F(ReadLinesTest, InvalidTextIsRefusedWithItsBytesWhateverThePieces) {
    struct Case {
        std::string bytes;
        std::string named;  // the bytes the error carries
    } cases[] = {
        {"A\xFF" "B", "\xFF" "B"},
        {"A\xC3", "\xC3"},
        {"ok\n\xE2\r\nxyz", "\xE2\r\n"},
        {"x\xE2\x82\nabc", "\xE2\x82\n"},
        {"\xC3\xA9\xE2\x82\xAC\r\xF0\x9F\x98", "\xF0\x9F\x98"},
        {"a\xED\xB0\x80\n", "\xED\xB0\x80\n"},
        {"..\xC0\xAF" "etc", "\xC0\xAF" "et"},
    };
    GcRoot file, got, error;
    for (const Case& c : cases) {
        file_of(c.bytes, file.get());
        for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(64)}) {
            SCOPED_TRACE("piece " + std::to_string(piece) + ", bytes \"" + c.bytes + "\"");
            ASSERT_EQ(catch_error([&] { io::read_file_lines(file.get(), 0, got.get(), piece); }, error.get()),
                      ERR_ACCESS_INVALID_UTF8);
            const Cell* named = error_field(error.get(), ERROR_FIELD_ARG1);
            ASSERT_TRUE(cell_is(named, TYPE_BINARY));
            Series* s = cell_series(named);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->head_ptr()), s->tail - s->head), c.named);
        }
    }
}

}  // namespace
}  // namespace zol::test
