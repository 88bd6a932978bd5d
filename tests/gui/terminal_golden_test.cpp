// Golden pictures of the console's terminal painted in a window: a prompt, results, an error, a selection
// over two lines and the caret after a coloured input, at 96 and at 144 DPI, compared with
// golden/console-<dpi>.png as the Draw dialect's pictures are (each channel within 2, at most 0.1 % of the
// pixels beyond). ZOL_UPDATE_GOLDEN=1 writes the files anew instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/gui/harness.h"

namespace zol::test {
namespace {

// A session typed and printed into a terminal in a base face of 400x200. Its font is named as the family it
// is, DejaVu Sans Mono, not by an alias: the X tests run this program without the tests' font configuration.
const char* const kSession = R"(
system/view: toolkit-view system/view/screens: none system/view/handlers: make block! 20
t: make terminal [
    lines: make block! 10 nlines: clear make vector! 10 heights: clear make vector! 10 flags: clear make vector! 10 selects: make block! 8
    undo-stack: make block! 4 redo-stack: make block! 4 history: make block! 4
    scroller: make object! [position: 1 page-size: 10 max-size: 9]
]
t/color?: true
t/size: 400x200 t/update-cfg make font! [name: "DejaVu Sans Mono" size: 11] none
type: func [s] [foreach c s [t/press-key make event! compose [key: (c)]]]
enter: func [s] [t/begin-ask ">> " t/history none type s t/press-key make event! [key: #"^M"]]
enter "1 + 2" t/vprint "== 3" true
enter {print "hello"} t/vprint "hello" true
enter "1 / 0" t/vprint "*** Math Error: attempt to divide by zero^/*** Where: /" true
enter {x: [a b c] 'w} t/vprint "== [a b c] 'w" true
t/begin-ask ">> " t/history none type {http://zol.example 3.5 "text"}
; from the third character of hello's line into the error's first line
cell: func [c r] [as-pair 3 + to integer! (c + 0.2) * t/char-width (r * t/line-h) + 2]
t/mouse-down cell 2 3 t/mouse-up cell 9 5
w: make face! [type: 'window size: 400x200 pane: reduce [b: make face! [type: 'base offset: 0x0 size: 400x200]]]
view/no-wait w
b/draw: t/paint
shot: to image! b
shot/size
)";

class TerminalGoldenTest : public GuiTest {};

TEST_F(TerminalGoldenTest, AConsoleScreenMatchesItsGoldenPictureAt96And144Dpi) {
    for (const char* dpi : {"96", "144"}) {
        SCOPED_TRACE(dpi);
        gui_test_reset();
        setenv("ZOL_DPI", dpi, 1);
        int32_t side = std::atoi(dpi) * 400 / 96, height = std::atoi(dpi) * 200 / 96;
        std::string size = zol(kSession);
        unsetenv("ZOL_DPI");
        ASSERT_EQ(size, std::to_string(side) + "x" + std::to_string(height));
        expect_shot_like_golden(std::string(ZOL_TEST_DIR) + "/golden/console-" + dpi + ".png");
    }
}

}  // namespace
}  // namespace zol::test
