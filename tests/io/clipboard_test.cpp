// What write-clipboard hands the clipboard: the case tables see the clipboard only through read-clipboard,
// which decodes the bytes again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "io/clipboard.h"
#include "runtime/gc.h"
#include "tests/support.h"

namespace zol::test {
namespace {

std::vector<MimeBytes> g_offered;

bool take_offers(const std::vector<MimeBytes>& offers) {
    g_offered = offers;
    return true;
}

class ClipboardTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        saved_ = g_io.clipboard;
        g_io.clipboard.write = take_offers;
        g_offered.clear();
    }
    void TearDown() override {
        g_io.clipboard = saved_;
        RuntimeTest::TearDown();
    }
    void run(const std::string& code) {
        GcRoot block;
        ErrorId id = catch_error([&] {
            load_global(reinterpret_cast<const uint8_t*>(code.data()), code.size(), block.get());
            eval_block(block.get(), false);
        });
        stack_reset();
        ASSERT_EQ(id, ERR_COUNT) << code;
    }
    ClipboardServices saved_;
};

// Text made from a name that is not UTF-8 is offered with the name's own bytes, as every writer of text for
// output gives them back.
TEST_F(ClipboardTest, TextIsOfferedAsUtf8WithTheRawBytesOfNames) {
    run("write-clipboard \"caf^(DCE9) é\"");
    ASSERT_EQ(g_offered.size(), 1u);
    EXPECT_EQ(g_offered[0].bytes, "caf\xE9 \xC3\xA9");
}

}  // namespace
}  // namespace zol::test
