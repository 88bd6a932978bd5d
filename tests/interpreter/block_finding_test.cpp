// A block found to hold no set-word and no block (which Draw asks of a block it may pass over unread) keeps
// that finding only while its cells stay as they were: every edit of them, by any action, native, path or
// dialect, lets it go, and the next question reads the cells again.
#include <cstring>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/block.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class BlockFindingTest : public RuntimeTest {
protected:
    // Evaluates the text; the value of its last expression in out.
    void run(const std::string& text, Cell* out = nullptr) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(text.data()), text.size(), block.get());
        ASSERT_EQ(catch_error([&] { eval_block(block.get(), false); }), ERR_COUNT) << text;
        if (out) *out = *stack_top();
        stack_reset();
    }
    // Whether the block the text gives holds a set-word or a block, and whether its buffer keeps the finding
    // that it holds neither.
    bool holds(const char* text) {
        GcRoot value;
        run(text, value.get());
        return block_holds_set_word_or_block(value.get());
    }
    bool kept(const char* text) {
        GcRoot value;
        run(text, value.get());
        return (cell_series(value.get())->flags & SER_NO_SET_OR_BLOCK) != 0;
    }
};

// Every edit of the block's cells: those that can put a set-word or a block into it are also seen to by the
// next question (which answers from the cells, not from the finding); those that only take cells away or
// move them about must let it go all the same.
TEST_F(BlockFindingTest, EveryEditOfTheCellsLetsTheFindingGo) {
    struct Case {
        const char* edit;
        bool adds;  // the edit puts a set-word or a block into blk
    } const cases[] = {
        {"append blk to set-word! 'mark", true},
        {"append/only blk [mark: 1]", true},
        {"append blk reduce [to set-word! 'mark]", true},
        {"append blk head insert/dup copy [] to set-word! 'mark 300", true},  // the buffer grows
        {"append/dup blk to set-word! 'mark 3", true},
        {"insert blk to set-word! 'mark", true},
        {"insert tail blk to set-word! 'mark", true},
        {"insert/only at blk 3 [x]", true},
        {"change blk to set-word! 'mark", true},
        {"change/part blk [mark:] 3", true},
        {"change/only at blk 4 [x]", true},
        {"poke blk 2 to set-word! 'mark", true},
        {"blk/2: to set-word! 'mark", true},
        {"o: make object! [b: blk] o/b/3: [x]", true},
        {"put blk 'text to set-word! 'mark", true},
        {"replace blk 'text to set-word! 'mark", true},
        {"reduce/into [to set-word! 'mark] blk", true},
        {"compose/into [(to set-word! 'mark)] blk", true},
        {"parse blk [to 'text insert (to set-word! 'mark) to end]", true},
        {"parse blk [to 'text change skip (to set-word! 'mark) to end]", true},
        {"sort blk", false},
        {"sort/reverse/skip blk 2", false},
        {"reverse blk", false},
        {"take blk", false},
        {"take/last blk", false},
        {"take/part next blk 2", false},
        {"remove blk", false},
        {"remove/part at blk 3 2", false},
        {"clear blk", false},
        {"clear at blk 4", false},
        {"swap blk next blk", false},
        {"move blk tail blk", false},
        {"random/seed 1 random blk", false},
        {"remove-each v blk [integer? v]", false},
        {"trim blk", false},
        {"new-line next blk true", false},
        {"bind blk make object! [pen: text: none]", false},
        {"parse blk [remove skip to end]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        run("blk: reduce ['pen 0.0.255 'text 0x140 \"a\" none 3 'line 2x2 4x4]");
        ASSERT_FALSE(holds("blk"));
        ASSERT_TRUE(kept("blk")) << "the finding is kept while the cells stay as they are";
        run(c.edit);
        EXPECT_FALSE(kept("blk")) << "the finding outlived an edit of the cells";
        if (c.adds) {
            EXPECT_TRUE(holds("head blk"));
        }
    }
}

// The finding speaks of the cells from the buffer's first: asked from a later cell it is not kept, and a
// set-word before that cell is found from the head. A copy reads its cells afresh; a block that runs keeps
// its finding and its decoded form apart, and an edit lets both go.
TEST_F(BlockFindingTest, TheFindingIsOfTheWholeBufferAndOfItAlone) {
    run("blk: [mark: pen 0.0.255 text 0x0 \"a\"]");
    EXPECT_FALSE(holds("next blk"));
    EXPECT_FALSE(kept("blk"));
    EXPECT_TRUE(holds("blk"));

    run("blk: reduce ['pen 0.0.255] cp: copy blk");
    ASSERT_FALSE(holds("blk"));
    EXPECT_FALSE(kept("cp"));
    run("append cp to set-word! 'mark");
    EXPECT_TRUE(kept("blk")) << "an edit of the copy leaves the block's finding";
    EXPECT_TRUE(holds("cp"));

    run("code: [1 + 2]");
    ASSERT_FALSE(holds("code"));
    run("loop 50 [do code]");
    EXPECT_TRUE(kept("code"));
    Cell result;
    run("do code", &result);
    EXPECT_EQ(cell_int(&result), 3);
    run("insert code [mark: 4 +]");
    EXPECT_FALSE(kept("code"));
    run("do code", &result);
    EXPECT_EQ(cell_int(&result), 7) << "the edited block runs as it now reads";
    EXPECT_TRUE(holds("code"));
}

}  // namespace
}  // namespace zol::test
