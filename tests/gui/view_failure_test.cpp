// A view or show that fails part way (an allocation failing at each point of it in turn) leaves the face and
// the window layer as they were: no window made for nothing, no face holding a window that is gone, no
// window on the screen's list without one; and the face can be shown again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/window.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "tests/cases/runner.h"
#include "tests/gui/harness.h"

namespace zol::test {
namespace {

using namespace window;

size_t windows_below(Hwnd h) {
    size_t n = 1;
    for (Hwnd c : children(h)) n += windows_below(c);
    return n;
}

// Every window there is, children included.
size_t window_count() {
    size_t n = 0;
    for (Hwnd top : top_level_windows()) n += windows_below(top);
    return n;
}

struct Showing {
    const char* name;
    const char* setup;   // makes `w`, the face shown, and anything beside it
    const char* action;  // shows it
    const char* again;   // shows it after a failure
    const char* before;  // Zol giving true while `w` is as the setup left it, or as it is after the failure
    const char* after;   // Zol giving true once the action has shown it
};

// (a face's windows: its own and its pane's, recursively)
const char kHelpers[] = R"(
system/view: toolkit-view system/view/screens: none system/view/handlers: make block! 20 gui-ready
windowless?: func [f] [
    if f/state [return false]
    foreach c any [f/pane []] [unless windowless? c [return false]]
    true
]
windowed?: func [f] [
    unless all [block? f/state handle? f/state/1 not error? try [test-pixels f]] [return false]
    foreach c any [f/pane []] [unless windowed? c [return false]]
    true
]
listed?: func [f /local s] [foreach s any [system/view/screens []] [if find/same head s/pane f [return true]] false]
linked?: func [f] [to logic! all [block? f/font/parent find/same f/font/parent f]]
)";

const Showing kShowings[] = {
    {"a window with faces in its pane",
     "fnt: make font! [size: 12] w: make face! [type: 'window size: 120x80 pane: reduce [make face! [type: 'base "
     "size: 20x20] make face! [type: 'text text: \"hi\" size: 60x20 font: fnt] make face! [type: 'panel size: "
     "50x30 pane: reduce [make face! [type: 'field size: 40x20]]]]]",
     "view/no-wait w", "view/no-wait w",
     "all [windowless? w none? w/parent not listed? w not linked? w/pane/2]",
     "all [windowed? w listed? w linked? w/pane/2]"},
    {"a modal window over another",
     "under: make face! [type: 'window size: 100x100] view/no-wait under "
     "w: make face! [type: 'window size: 50x50 flags: [modal] pane: reduce [make face! [type: 'base size: 9x9]]]",
     "view/no-wait w", "view/no-wait w",
     "all [windowless? w none? w/parent not listed? w under/enabled? windowed? under]",
     "all [windowed? w listed? w not under/enabled?]"},
    {"a face put in a shown window's pane",
     "host: make face! [type: 'window size: 100x100 pane: make block! 4] view/no-wait host "
     "w: make face! [type: 'panel size: 50x50 pane: reduce [make face! [type: 'base size: 9x9] "
     "make face! [type: 'button text: \"ok\" size: 40x20]]]",
     "append host/pane w", "unless find/same host/pane w [append host/pane w] show host",
     "all [windowless? w none? w/parent not error? try [test-pixels host]]",
     "all [windowed? w same? w/parent host]"},
};

class ViewFailureTest : public GuiTest {
protected:
    void setup(const Showing& s) {
        gui_test_reset();
        ASSERT_EQ(zol(std::string(kHelpers) + " true"), "true");
        ASSERT_EQ(zol(std::string(s.setup) + " true"), "true");
    }
};

TEST_F(ViewFailureTest, AShowingThatFailsPartWayLeavesTheFaceAsItWasAndItShowsAgain) {
    for (const Showing& s : kShowings) {
        SCOPED_TRACE(s.name);
        ASSERT_NO_FATAL_FAILURE(setup(s));
        size_t windows = window_count();
        ASSERT_EQ(zol(s.before), "true");
        uint64_t before = memory_stats().allocations;
        std::string first = zol(s.action);
        ASSERT_NE(first.rfind("!! ", 0), 0u) << first;
        uint64_t count = memory_stats().allocations - before;
        ASSERT_EQ(zol(s.after), "true");
        size_t shown = window_count();
        ASSERT_GT(shown, windows);
        // Every allocation in turn; under collector stress, where each one collects and each point sets the
        // toolkit up again, the first few and a seeded point in each doubling gap (a share of the way per run).
        for (uint64_t n : walk_points(count, gc_stress() ? 8 : count + 1, 1, walk_phase())) {
            ASSERT_NO_FATAL_FAILURE(setup(s));
            bool failed;
            std::string result = zol_failing(s.action, n, &failed);
            if (!failed) continue;
            std::string where = "allocation " + std::to_string(n) + " of " + std::to_string(count) + " failing";
            // (a failure inside an actor is the actor's: it is printed, and the showing goes on)
            if (zol(s.after) == "true") {
                EXPECT_EQ(window_count(), shown) << where;
                continue;
            }
            if (result.rfind("!! ", 0) == 0) {
                EXPECT_EQ(result, "!! internal no-memory") << where;
            }
            EXPECT_EQ(zol(s.before), "true") << where << ": the face is neither shown nor as it was";
            EXPECT_EQ(window_count(), windows) << where << ": windows left behind";
            std::string again = zol(s.again);
            EXPECT_NE(again.rfind("!! ", 0), 0u) << where << ": " << again;
            EXPECT_EQ(zol(s.after), "true") << where << ": not shown again";
            EXPECT_EQ(window_count(), shown) << where << ": shown again with other windows";
        }
    }
    gc_collect();
}

}  // namespace
}  // namespace zol::test
