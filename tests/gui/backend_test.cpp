// The back-end from C++ where a table cannot look: the stacks around handlers that fail, the DPI
// conversions both ways, the class registry and its hooks, and a face's background in its window's pixels.
#include <gtest/gtest.h>

#include "gui/backend/dpi.h"
#include "gui/backend/event.h"
#include "gui/backend/faces.h"
#include "gui/backend/loop.h"
#include "gui/backend/messages.h"
#include "gui/backend/procedures.h"
#include "gui/backend/widgets/helpers.h"
#include "gui/backend/widgets/base.h"
#include "gui/backend/widgets/calendar.h"
#include "gui/backend/widgets/camera.h"
#include "gui/backend/widgets/edit.h"
#include "gui/backend/widgets/lists.h"
#include "gui/backend/widgets/text.h"
#include "gui/backend/widgets/window.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"
#include "platform/window/window.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/stack.h"
#include "tests/gui/harness.h"

namespace zol::test {
namespace {

using namespace window;

const char kFace[] =
    "face!: make object! [type: 'window offset: (0, 0) size: (200, 100) text: none color: none flags: none "
    "parent: none pane: none state: none rate: none selected: none draw: none] ";

class BackendTest : public GuiTest {};

// The face w's draw block set to draw (a Zol expression), the window's part r (all of it when null) painted,
// and its pixels taken.
bool paint_draw(Hwnd h, const std::string& draw, const Rect* r, Pixels* out) {
    zol("w/draw: " + draw + " 0");
    invalidate_rect(h, r, false);
    update_window(h);
    return snapshot(h, out);
}

// The pixels of the part where two pictures differ.
int differing(const Pixels& a, const Pixels& b, const Rect& part) {
    int wrong = 0;
    for (int32_t y = part.top; y < part.bottom; y++) {
        for (int32_t x = part.left; x < part.right; x++) wrong += a.at(x, y) != b.at(x, y);
    }
    return wrong;
}

TEST_F(BackendTest, HandlersThatFailLeaveTheStacksAsTheyWere) {
    ASSERT_EQ(zol(std::string(kFace) + "w: make face! [rate: 100] test-view w 0"), "0");
    zol("n: 0 system/view: make object! [awake: func [e] [if e/type = 'time [n: n + 1 switch n [1 [do make error! "
        "\"x\"] 2 [throw 1] 3 [f: func [] [return 1] return 2] 4 [append [] make error! 'nonsense] 5 [test-rate w none "
        "exit-event-loop]]] none]]");
    Cell* top = g_args.top;
    CallFrame* frames = g_frames.top;
    gui::gui_event_loop(false);
    EXPECT_EQ(g_args.top, top);
    EXPECT_EQ(g_frames.top, frames);
    EXPECT_EQ(zol("n"), "5");
    EXPECT_FALSE(unwind_pending());
}

// The value Zol code gives.
void value_of(const std::string& code, Cell* out) {
    GcRoot block;
    load_global(reinterpret_cast<const uint8_t*>(code.data()), code.size(), block.get());
    eval_block(block.get(), false);
    *out = *stack_top();
}

// A caret face's caret: on the window that shows it, in pixels at the DPI (the faces count logical units).
TEST_F(BackendTest, ACaretFacesCaretIsMadeOfItsSizeAtItsOffset) {
    ASSERT_EQ(zol(std::string(kFace) + "w: make face! [] test-view w 0"), "0");
    Hwnd window = top_level_windows().back();
    GcRoot caret;
    value_of("make face! [type: 'caret offset: (10, 4) size: 1x16]", caret.get());
    gui::dpi_set(144);
    ASSERT_TRUE(gui::create_caret_of(window, caret.get()));
    Point at;
    ASSERT_TRUE(get_caret_pos(&at));
    EXPECT_EQ(at.x, 15);
    EXPECT_EQ(at.y, 6);
    value_of("make face! [type: 'caret offset: (10, 4) size: none]", caret.get());
    EXPECT_FALSE(gui::create_caret_of(window, caret.get())) << "no size, no caret";
    gui::dpi_set(96);
}

TEST_F(BackendTest, WithoutAnAwakeFunctionAnEventIsAnsweredOne) {
    Msg m{0, WM_CHAR, 'a', 0, 0, {}, 0};
    EXPECT_EQ(gui::make_event(m, 0, gui::EVT_KEY), 1);
    zol("system/view: make object! [awake: 42]");
    EXPECT_EQ(gui::make_event(m, 0, gui::EVT_KEY), 1);
    zol("system/view: make object! [awake: func [e] ['stop]]");
    EXPECT_EQ(gui::make_event(m, 0, gui::EVT_KEY), 0);
    zol("system/view: make object! [awake: func [e] ['done]]");
    EXPECT_EQ(gui::make_event(m, 0, gui::EVT_KEY), 1);
}

intptr_t g_hooked = 0;
intptr_t hook(Hwnd, uint32_t message, uintptr_t, intptr_t) noexcept {
    if (message == WM_USER + 7) g_hooked++;
    return 0;
}
intptr_t g_subclassed = 0;
WndProc g_kept = nullptr;
intptr_t subclass(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    if (message == WM_USER + 8) g_subclassed++;
    return call_window_proc(g_kept, h, message, wp, lp);
}

TEST_F(BackendTest, TheClassRegistryMakesSuperclassesAndCallsHooks) {
    uint32_t type = symbol_make("test-widget");
    g_kept = gui::register_class_entry("EDIT", "TestWidget", type, 0, WS_TABSTOP, 5, subclass, hook);
    WindowClass edit;
    ASSERT_TRUE(class_info("EDIT", &edit));
    EXPECT_EQ(g_kept, edit.proc) << "the base procedure is kept for the sub-class procedure";
    const gui::ClassEntry* e = gui::class_entry(symbol_make("Test-Widget"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->class_name, "TestWidget");
    EXPECT_EQ(e->style, WS_TABSTOP);
    Hwnd w = create_window(0, "testwidget", "", 0, 0, 0, 10, 10, 0, 0, nullptr);
    ASSERT_NE(w, 0u);
    send_message(w, WM_USER + 8, 0, 0);
    EXPECT_EQ(g_subclassed, 1);
    // The main procedure hands every entry's hook what it leaves to its default.
    ASSERT_EQ(zol(std::string(kFace) + "v: make face! [] test-view v 0"), "0");
    send_message(top_level_windows().back(), WM_USER + 7, 0, 0);
    EXPECT_EQ(g_hooked, 1);
    EXPECT_EQ(gui::class_entry(symbol_make("no-such-widget")), nullptr);
}

// The back-end's classes are registered with the first window of a face; a class built on one of them before
// any window is made still finds it, and keeps its base procedure.
TEST_F(BackendTest, AClassBuiltOnABackEndClassBeforeAnyWindowFindsIt) {
    WindowClass button;
    ASSERT_TRUE(class_info("BUTTON", &button));
    window::WndProc kept = gui::register_class_entry("ZolButton", "TestButton", symbol_make("test-button"), 0, 0, 0,
                                                     nullptr, nullptr);
    EXPECT_EQ(kept, button.proc) << "the control's own procedure, under the back-end's button class";
    WindowClass made;
    EXPECT_TRUE(class_info("TestButton", &made));
}

TEST_F(BackendTest, AFacesColourIsItsWindowsBackground) {
    ASSERT_EQ(zol(std::string(kFace) +
                  "w: make face! [size: (40, 20) color: 255.0.0] test-view w "
                  "p: make face! [type: 'panel parent: w offset: (10, 0) size: (10, 20) color: 0.0.255.127 flags: [layered]] "
                  "test-view p do-event-loop false"),
              "true");
    Pixels px;
    ASSERT_TRUE(back_buffer(top_level_windows().back(), &px));
    EXPECT_EQ(px.at(5, 5), 0xFFFF0000u);
    // Blue with a transparency of 127: half over red.
    uint32_t mixed = px.at(15, 5);
    EXPECT_NEAR(int((mixed >> 16) & 0xFF), 128, 2);
    EXPECT_NEAR(int(mixed & 0xFF), 128, 2);
    EXPECT_EQ(mixed >> 24, 0xFFu);
}


// A paint of part of a face lays out the lines of its Draw text that reach into that part and no others (the
// line above the part, whose font's height ends where the part begins, included), and a line drawn again as it
// was is not laid out again: a terminal's key paints its row, and the rows about it cost no layout.
TEST_F(BackendTest, APaintOfPartOfAFaceLaysOutOnlyTheNewTextThatReachesIt) {
    ASSERT_EQ(zol(std::string(kFace) +
                  "rows: func [tag /local b] [b: copy [] repeat i 20 [append b reduce ['text as-pair 0 i - 1 * 16 "
                  "rejoin [\"row \" i \" of the \" tag]]] b] "
                  "w: make face! [size: (300, 320) draw: rows \"first\"] test-view w do-event-loop false"),
              "true");
    Hwnd h = top_level_windows().back();
    Rect row11{0, 160, 300, 176};
    auto laid_out = [&] {
        invalidate_rect(h, &row11, false);
        uint64_t before = graphics::TextLayout::made();
        update_window(h);
        return graphics::TextLayout::made() - before;
    };
    zol("w/draw: rows \"second\" 0");
    EXPECT_EQ(laid_out(), 1u) << "the row in the part alone";
    EXPECT_EQ(laid_out(), 0u) << "the same row again";
    zol("change/only at w/draw 33 \"changed\" 0");  // row 11's text
    EXPECT_EQ(laid_out(), 1u);
}

// A paint of part of a face draws every text that reaches into the part, wherever the text starts: lines of
// one text running down into it from well above (broken by LF or by CR, of one-byte characters or wider ones),
// a line just above it, lines a pixel apart above it of ASCII letters that do not descend and one that does (its
// ink bounds what such a line reaches) and a line in it. The part then shows what a paint of the whole face
// shows there.
TEST_F(BackendTest, APaintOfPartOfAFaceDrawsEveryTextThatReachesIt) {
    ASSERT_EQ(zol(std::string(kFace) + "w: make face! [size: (300, 320) color: 255.255.255 draw: []] test-view w "
                  "do-event-loop false"),
              "true");
    Hwnd h = top_level_windows().back();
    zol("w/draw: [pen 0.0.0 text 0x0 \"top\" text 0x40 \"a^/b^/c^/d^/e^/f^/g^/h^/i^/j\" "
        "text 60x40 \"a^Mb^Mc^Md^Me^Mf^Mg^Mh^Mi^Mj\" text 120x40 \"\u20AC^/\u20AC^/\u20AC^/\u20AC^/\u20AC^/\u20AC^/"
        "\u20AC^/\u20AC^/\u20AC^/\u20AC\" text 180x146 \"just above\" text 180x160 \"in it\" text 0x250 \"below\"] "
        "repeat k 12 [append w/draw reduce ['text as-pair k - 1 * 25 148 - k rejoin [\"ac\" pick \"gjpqy_|,;[]/\" k]]] 0");
    Rect row{0, 160, 300, 176};
    invalidate_rect(h, &row, false);
    update_window(h);
    Pixels part, whole;
    ASSERT_TRUE(snapshot(h, &part));
    invalidate_rect(h, nullptr, false);
    update_window(h);
    ASSERT_TRUE(snapshot(h, &whole));
    int wrong = 0, inked = 0;
    for (int32_t y = row.top; y < row.bottom; y++) {
        for (int32_t x = row.left; x < row.right; x++) {
            wrong += part.at(x, y) != whole.at(x, y);
            inked += (whole.at(x, y) & 0xFFFFFF) != 0xFFFFFF;
        }
    }
    EXPECT_GT(inked, 0) << "text in the part";
    EXPECT_EQ(wrong, 0) << "pixels of the part that differ from the whole face's";
}

// A paint of part of a face leaves out what lies wholly outside the part and no more: each drawing, painted
// on a blank face in the part alone, shows there what a whole paint shows of the commands that reach the part,
// their pens given by words (which take effect at once). Pen colours set for text outside the part still
// colour what comes after them (in the part, after a push block, under a font without a colour of its own),
// a font's colour still wins when the font comes back after others, a large font's text reaches the part
// from further above than a small one's, and lines outside the part are left out
// while those that reach it (crossing its edge, by their width, or by a join's miter) are drawn. Blocks clipped
// to a rectangle outside the part are passed over, and the last font such a block names holds after it; one
// whose rectangle crosses the part's edge is drawn. Of a part narrower than the face, text that starts left
// of its right edge and crosses it is drawn there.
TEST_F(BackendTest, APaintOfPartOfAFaceShowsWhatThePartsOwnCommandsShow) {
    ASSERT_EQ(zol(std::string(kFace) + "w: make face! [size: (300, 320) color: 255.255.255 draw: []] test-view w "
                  "font: func [s c] [make object! [name: \"DejaVu Sans Mono\" size: 11 style: s "
                  "angle: 0 color: c anti-alias?: false shadow: none state: none parent: none]] "
                  "plain: font none none bold: font 'bold none red: font none 255.0.0 "
                  "big: make plain [size: 48 state: none] "
                  "r: 255.0.0 g: 0.160.0 b: 0.0.255 m: 200.0.200 do-event-loop false"),
              "true");
    Hwnd h = top_level_windows().back();
    struct Case {
        const char* name;
        const char* draw;
        const char* reaching;  // the commands of draw that reach the part
        Rect part = {0, 160, 300, 176};
    } const cases[] = {
        {"coloured runs about the part",
         "[pen 255.0.0 text 0x0 \"above\" pen 0.0.255 text 0x250 \"below\" text 0x160 \"blue in it\" "
         "pen 0.160.0 text 100x100 \"above\" text 100x161 \"green\"]",
         "[pen b text 0x160 \"blue in it\" pen g text 100x161 \"green\"]"},
        {"a pen set inside a push block outside the part",
         "[pen 255.0.0 push [pen 0.0.255 text 0x20 \"above\"] text 0x160 \"red in it\" "
         "[pen 0.0.255 text 0x300 \"below\"] text 120x160 \"blue in it\"]",
         "[pen r text 0x160 \"red in it\" pen b text 120x160 \"blue in it\"]"},
        {"fonts switched outside the part",
         "[font plain pen 0.0.255 text 0x0 \"a\" font bold text 20x0 \"b\" font plain text 40x0 \"c\" "
         "font bold pen 200.0.200 text 0x300 \"d\" text 0x160 \"bold in it\" font red pen 0.0.255 text 0x20 \"e\" "
         "font plain text 40x20 \"f\" font red text 120x160 \"red\" font plain text 200x160 \"blue\"]",
         "[font bold pen m text 0x160 \"bold in it\" font red text 120x160 \"red\" font plain pen b "
         "text 200x160 \"blue\"]"},
        {"a large font's text from above the part after a small font's",
         "[font big pen 0.0.255 text 0x0 \"B\" font plain text 0x30 \"small\" text 0x100 \"small\" "
         "font big text 60x100 \"Big\" font plain text 0x300 \"small\"]",
         "[font big pen b text 60x100 \"Big\"]"},
        {"lines outside the part, across its edges and reaching it",
         "[pen 255.0.0 line 0x20 300x20 line 0x300 300x300 line 10x150 10x170 line 20x170 20x190 "
         "line-width 7 line 0x156 300x156 line 0x178 300x178 line-width 1 "
         "pen 0.0.255 line-width 5 line 130x90 140x150 150x90 line 230x235 240x182 250x235 "
         "line-width 1 pen 0.160.0 line 0x100 299x100 line 40x100 40x165]",
         "[pen r line 10x150 10x170 line 20x170 20x190 line-width 7 line 0x156 300x156 line 0x178 300x178 "
         "pen b line-width 5 line 130x90 140x150 150x90 line 230x235 240x182 250x235 "
         "line-width 1 pen g line 40x100 40x165]"},
        {"blocks clipped to rectangles outside the part, across its edge and about it",
         "[pen 255.0.0 clip 0x0 300x150 [pen 0.0.255 text 0x140 \"above\" font bold text 60x140 \"b\"] "
         "text 0x160 \"default in it\" clip 0x150 300x170 [pen 0.160.0 text 100x158 \"green\"] "
         "clip 0x176 300x320 [pen 0.0.255 font plain text 0x176 \"below\"] text 200x160 \"default\" "
         "clip 0x100 300x200 [pen 200.0.200 font bold text 250x160 \"m\" font plain]]",
         "[pen r text 0x160 \"default in it\" clip 0x150 300x170 [pen g text 100x158 \"green\"] "
         "text 200x160 \"default\" clip 0x100 300x200 [pen m font bold text 250x160 \"m\"]]"},
        {"blocks clipped to rectangles outside the part and across it, moved there",
         "[translate 0x100 clip 0x-100 300x50 [pen 0.0.255 text 0x40 \"above\"] "
         "clip 0x58 300x72 [pen 0.160.0 text 100x58 \"green\"] clip 0x80 300x200 [pen 0.0.255 text 0x80 \"below\"]]",
         "[translate 0x100 clip 0x58 300x72 [pen g text 100x58 \"green\"]]"},
        {"blocks clipped to rectangles outside the part and across it, mirrored",
         "[translate 300x0 scale -1 1 clip 0x0 300x150 [pen 0.0.255 text 0x140 \"above\"] "
         "clip 0x150 300x170 [pen 0.160.0 text 100x158 \"green\"] clip 0x180 300x300 [pen 0.0.255 text 0x200 \"b\"]]",
         "[translate 300x0 scale -1 1 clip 0x150 300x170 [pen g text 100x158 \"green\"]]"},
        {"runs right of a narrow part, across its right edge and in it",
         "[pen 0.0.255 text 200x160 \"right\" pen 255.0.0 text 0x160 \"red\" pen 0.160.0 text 101x158 \"g\" "
         "pen 200.0.200 text 40x160 \"across its edge\" clip 0x140 300x190 [pen 0.0.255 text 150x160 \"b\" "
         "text 90x160 \"blue across\"]]",
         "[pen r text 0x160 \"red\" pen m text 40x160 \"across its edge\" pen b text 90x160 \"blue across\"]",
         {0, 160, 100, 176}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect& part = c.part;
        Pixels blank, painted, reaching;
        ASSERT_TRUE(paint_draw(h, "[]", nullptr, &blank));
        ASSERT_TRUE(paint_draw(h, c.draw, &part, &painted));
        ASSERT_TRUE(paint_draw(h, c.reaching, nullptr, &reaching));
        int inked = 0;
        for (int32_t y = part.top; y < part.bottom; y++) {
            for (int32_t x = part.left; x < part.right; x++) inked += (reaching.at(x, y) & 0xFFFFFF) != 0xFFFFFF;
        }
        EXPECT_GT(inked, 0) << "something drawn in the part";
        EXPECT_EQ(differing(painted, reaching, part), 0)
            << "pixels of the part that differ from its own commands' whole paint";
    }
}

// A block clipped to a rectangle outside the part is passed over, and what it names is its own: whatever font
// it names now, changed in place between paints (moved to another place in it, or gone), the text after it
// takes the font before it, at each paint of the part.
TEST_F(BackendTest, APaintOfPartKeepsTheFontBeforeABlockPassedOverWhateverTheBlockHolds) {
    ASSERT_EQ(zol(std::string(kFace) + "w: make face! [size: (300, 320) color: 255.255.255 draw: []] test-view w "
                  "font: func [s c] [make object! [name: \"DejaVu Sans Mono\" size: 11 style: s "
                  "angle: 0 color: c anti-alias?: false shadow: none state: none parent: none]] "
                  "plain: font none none bold: font 'bold none red: font none 255.0.0 "
                  "blk: reduce ['font plain 'pen 0.0.255 'text 0x140 \"above\" 'pen 0.160.0] "
                  "do-event-loop false"),
              "true");
    Hwnd h = top_level_windows().back();
    struct Step {
        const char* change;    // made to blk in place before the paint
        const char* reaching;  // what of the draw below reaches the part
    } const steps[] = {
        {"none", "[font bold pen 255.0.0 text 0x160 \"font in it\"]"},
        {"none", "[font bold pen 255.0.0 text 0x160 \"font in it\"]"},
        {"change at blk 7 reduce ['font bold]", "[font bold pen 255.0.0 text 0x160 \"font in it\"]"},
        {"change at blk 7 reduce ['font red]", "[font bold pen 255.0.0 text 0x160 \"font in it\"]"},
        {"change at blk 7 [pen 0.160.0]", "[font bold pen 255.0.0 text 0x160 \"font in it\"]"},
        {"change blk [pen 0.0.255]", "[font bold pen 255.0.0 text 0x160 \"font in it\"]"},
    };
    const Rect part{0, 160, 300, 176};
    const std::string draw = "compose/only [font bold pen 255.0.0 clip 0x0 300x150 (blk) text 0x160 \"font in it\"]";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        Pixels blank, painted, reaching;
        zol(std::string(step.change) + " 0");
        ASSERT_TRUE(paint_draw(h, "[]", nullptr, &blank));
        ASSERT_TRUE(paint_draw(h, draw, &part, &painted));
        ASSERT_TRUE(paint_draw(h, step.reaching, nullptr, &reaching));
        EXPECT_EQ(differing(painted, reaching, part), 0)
            << "pixels of the part that differ from its own commands' whole paint";
    }
}

// A block clipped to a rectangle outside the part that sets a word, itself or in a block it holds, is walked
// all the same: the word is set by a paint of the part alone, wherever in the block the set-word stands.
TEST_F(BackendTest, APaintOfPartWalksABlockOutsideItThatSetsAWord) {
    ASSERT_EQ(zol(std::string(kFace) + "w: make face! [size: (300, 320) color: 255.255.255 draw: []] test-view w "
                  "do-event-loop false"),
              "true");
    Hwnd h = top_level_windows().back();
    const char* const blocks[] = {
        "[mark: pen 0.0.255]",
        "[pen 0.0.255 mark: pen 0.0.255]",
        "[text 0x140 \"a\" mark: pen 0.0.255]",
        "[pen 0.0.255 pen 0.0.255 mark: pen 0.0.255]",
        "[text 0x140 \"a\" pen 0.0.255 mark: pen 0.0.255]",
        "[pen 0.0.255 pen 0.0.255 pen 0.0.255 mark: pen 0.0.255]",
        "[text 0x140 \"a\" pen 0.0.255 pen 0.0.255 mark: pen 0.0.255]",
        "[pen 0.0.255 pen 0.0.255 pen 0.0.255 pen 0.0.255 mark: pen 0.0.255 text 0x140 \"b\"]",
        "[pen 0.0.255 pen 0.0.255 pen 0.0.255 pen 0.0.255 pen 0.0.255 [mark: pen 0.0.255]]",
    };
    const Rect part{0, 160, 300, 176};
    for (const char* b : blocks) {
        SCOPED_TRACE(b);
        Pixels painted;
        zol("unset 'mark 0");
        ASSERT_TRUE(paint_draw(h, std::string("compose/only [clip 0x0 300x150 ") + b + " text 0x160 \"in it\"]",
                               &part, &painted));
        EXPECT_EQ(zol("block? get/any 'mark"), "true");
    }
}

// A block clipped to a rectangle outside the part, passed over at one paint (it set no word then), is walked
// at the next paint of the part once an edit has put a set-word into it, itself or in a block it now holds:
// what a paint found in a block does not outlive an edit of it, whichever edit.
TEST_F(BackendTest, APaintOfPartWalksABlockPassedOverOnceAnEditMadeItSetAWord) {
    ASSERT_EQ(zol(std::string(kFace) + "w: make face! [size: (300, 320) color: 255.255.255 draw: []] test-view w "
                  "do-event-loop false"),
              "true");
    Hwnd h = top_level_windows().back();
    const char* const edits[] = {
        "append blk to set-word! 'mark",
        "append/only blk [mark: pen 0.0.255]",
        "insert blk to set-word! 'mark",
        "insert at blk 3 to set-word! 'mark",
        "change at blk 3 to set-word! 'mark",
        "poke blk 1 to set-word! 'mark",
        "blk/3: to set-word! 'mark",
        "append blk append head insert/dup copy [] [pen 0.0.255] 100 to set-word! 'mark",  // the buffer grows
    };
    const Rect part{0, 160, 300, 176};
    for (const char* edit : edits) {
        SCOPED_TRACE(edit);
        Pixels painted;
        zol("unset 'mark blk: reduce ['pen 0.0.255 'text 0x140 \"a\" 'pen 0.0.255] "
            "d: compose/only [clip 0x0 300x150 (blk) text 0x160 \"in it\"] 0");
        ASSERT_TRUE(paint_draw(h, "d", &part, &painted));
        ASSERT_EQ(zol("value? 'mark"), "false");
        GcRoot blk;
        value_of("blk", blk.get());
        ASSERT_TRUE(cell_series(blk.get())->flags & SER_NO_SET_OR_BLOCK) << "the paint kept what it found in it";
        zol(std::string(edit) + " 0");
        ASSERT_TRUE(paint_draw(h, "d", &part, &painted));
        EXPECT_EQ(zol("block? get/any 'mark"), "true") << "the edited block was passed over";
    }
}

// The accelerated option asks for a layered window from the start, for a base that needs none for
// transparency and for a borderless window; anything but true leaves the window plain.
TEST_F(BackendTest, TheAcceleratedOptionMakesALayeredWindow) {
    ASSERT_EQ(zol("system/view: toolkit-view system/view/screens: none system/view/handlers: make block! 20 gui-ready "
                  "w: layout [a: base 20x20 b: base 20x20 c: base 20x20] "
                  "b/options: reduce [quote accelerated: true] c/options: [accelerated: yes] "
                  "v: layout/flags [base] [no-border] v/options: reduce [quote accelerated: true] "
                  "view/no-wait w view/no-wait v true"),
              "true");
    auto layered = [](const char* face) {
        GcRoot f;
        value_of(face, f.get());
        return (get_ex_style(gui::window_of_face(f.get())) & WS_EX_LAYERED) != 0;
    };
    EXPECT_FALSE(layered("a"));
    EXPECT_TRUE(layered("b"));
    EXPECT_FALSE(layered("c")) << "the word yes is no logic! value";
    EXPECT_TRUE(layered("v"));
    zol("unview/all");
}

// Each face kind is made in its window class, with its styles, and answered by its class's body: a face of
// each kind inside a window (at 60x40, and the ranges also at 40x60, which stands them upright), and the window.
TEST_F(BackendTest, EachFaceKindIsMadeInItsClassWithItsStylesAndBody) {
    using gui::ProcedureBody;
    struct Case {
        const char* word;
        bool upright;
        const char* window_class;
        uint32_t style, ex_style;
        ProcedureBody body;
    } const cases[] = {
        {"panel", false, "ZolPanel", WS_CLIPCHILDREN, 0, gui::main_body},
        {"group-box", false, "ZolPanel", 0, 0, gui::main_body},
        {"base", false, "ZolBase", WS_CLIPCHILDREN, 0, gui::base_body},
        {"rich-text", false, "ZolBase", WS_CLIPCHILDREN, 0, gui::base_body},
        {"button", false, "ZolButton", BS_MULTILINE, 0, nullptr},
        {"toggle", false, "ZolButton", BS_AUTOCHECKBOX | BS_PUSHLIKE, 0, nullptr},
        {"check", false, "ZolButton", WS_TABSTOP | BS_AUTOCHECKBOX, 0, nullptr},
        {"radio", false, "ZolButton", WS_TABSTOP | BS_RADIOBUTTON, 0, nullptr},
        {"field", false, "ZolField", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, gui::edit_body},
        {"area", false, "ZolArea", WS_VSCROLL | WS_TABSTOP | ES_AUTOVSCROLL | ES_MULTILINE, WS_EX_CLIENTEDGE, gui::edit_body},
        {"text", false, "ZolFace", 0, 0, gui::face_body},
        {"text-list", false, "ZolListBox", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE,
         nullptr},
        {"drop-down", false, "ZolCombo", CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS, 0, gui::combo_body},
        {"drop-list", false, "ZolCombo", CBS_DROPDOWNLIST | CBS_HASSTRINGS, 0, gui::combo_body},
        {"calendar", false, "ZolCalendar", MCS_NOTODAY | MCS_SHORTDAYSOFWEEK | MCS_NOSELCHANGEONNAV, 0, gui::calendar_body},
        {"tab-panel", false, "ZolTabpanel", 0, 0, nullptr},
        {"progress", false, "ZolProgress", 0, 0, nullptr},
        {"progress", true, "ZolProgress", PBS_VERTICAL, 0, nullptr},
        {"slider", false, "ZolSlider", 0, 0, nullptr},
        {"slider", true, "ZolSlider", TBS_VERT | TBS_DOWNISLEFT, 0, nullptr},
        {"scroller", false, "ZolScroller", 0, 0, nullptr},
        {"scroller", true, "ZolScroller", SBS_VERT, 0, nullptr},
    };
    std::string pane;
    for (const Case& c : cases) {
        pane += std::string("make face! [type: '") + c.word + " offset: 0x0 size: " + (c.upright ? "40x60] " : "60x40] ");
    }
    ASSERT_EQ(zol("system/view: toolkit-view system/view/screens: none system/view/handlers: make block! 20 gui-ready "
                  "w: make face! [type: 'window size: 400x300 pane: reduce [" + pane + "]] view/no-wait w true"),
              "true");
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(uint8_t(c)));
        return s;
    };
    auto check = [&](const std::string& code, const Case& c) {
        GcRoot face;
        value_of(code, face.get());
        Hwnd h = gui::window_of_face(face.get());
        ASSERT_NE(h, 0u) << c.word;
        EXPECT_EQ(lower(class_name(h)), lower(c.window_class)) << c.word;
        EXPECT_EQ(get_style(h) & c.style, c.style) << c.word << (c.upright ? " upright" : "");
        EXPECT_EQ(get_ex_style(h) & c.ex_style, c.ex_style) << c.word;
        EXPECT_EQ(gui::window_data(h)->body, c.body) << c.word;
    };
    check("w", Case{"window", false, "ZolWindow", WS_CAPTION | WS_CLIPCHILDREN, 0, gui::main_body});
    int i = 1;
    for (const Case& c : cases) check("pick w/pane " + std::to_string(i++), c);
    // Lying down, a range stands no style upright.
    struct Lying {
        int at;
        uint32_t upright;
    } const lying[] = {{17, PBS_VERTICAL}, {19, TBS_VERT}, {21, SBS_VERT}};
    for (const Lying& l : lying) {
        GcRoot face;
        value_of("pick w/pane " + std::to_string(l.at), face.get());
        EXPECT_EQ(get_style(gui::window_of_face(face.get())) & l.upright, 0u) << cases[l.at - 1].word;
    }
    zol("unview/all");
}

}  // namespace
}  // namespace zol::test
