// What the gui tests share: a clean GUI on a virtual clock before each test and each case table, the
// test routines the tables call (test-view makes a window for a face, test-window acts on it, test-input
// plays input, test-hold holds a key over it, test-rate sets a face timer, test-clock reads the clock, test-pixels a
// window's size in pixels, test-screen what the screen shows, test-menu a menu
// as text), and a way to run Zol code from C++.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window/window.h"
#include "runtime/cell.h"
#include "tests/support.h"

namespace zol::test {

// Every window gone, the GUI's state as at start, the virtual clock, the test routines bound, and
// system/view none.
void gui_test_reset();

// Loads and runs Zol code in the global context: the molded result, or "!! <type> <id>" for an error.
std::string zol(const std::string& code);
// As zol, with the n-th allocation from now failing (none when n is 0) and the failure disarmed before the
// outcome is molded; *failed tells whether one failed.
std::string zol_failing(const std::string& code, uint64_t n, bool* failed);

// Golden pictures: ZOL_UPDATE_GOLDEN=1 writes them anew instead of comparing.
bool updating_golden();
// The pixels of the image `shot` with a channel more than 2 away from the same pixel of the image `golden`.
int shot_pixels_beyond_golden();
// Compares the image `shot` with the PNG at path: the same size, and at most 0.1 % of its pixels beyond (as
// shot_pixels_beyond_golden counts them); when updating, writes the PNG instead.
void expect_shot_like_golden(const std::string& path);

class GuiTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        gui_test_reset();
    }
    void TearDown() override {
        gui_test_reset();
        RuntimeTest::TearDown();
    }
};

}  // namespace zol::test
