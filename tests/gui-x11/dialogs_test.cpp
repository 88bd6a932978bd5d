// request-file on the Xvfb of this folder's tests: the program opens the file dialog as a top-level window of
// its own, xdotool types a name into it and presses Enter as a person would, and the script gets the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support.h"
// Last: Xlib's macros must reach no other header.
#include "tests/gui-x11/xvfb.h"

namespace {

using namespace zol::test::x;
using zol::test::read_whole;

TEST(Dialogs, RequestFileOpensItsOwnWindowAndAnswersTheNameTypedThere) {
    const char* display = getenv("DISPLAY");
    Display* d = display && *display ? XOpenDisplay(display) : nullptr;
    if (!d) GTEST_SKIP() << "no X server for the dialog test";
    TempDir dir("zol-dialogs");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path + "/chosen.txt") << "x";
    std::string script = dir.path + "/ask.zol";
    std::ofstream(script) << "Zol []\nf: request-file/title/file \"Pick a file\" %" << dir.path
                          << "/\nprint [\"answer\" mold f]\n";
    std::string out = dir.path + "/out.txt";
    Child zol;
    zol.start({ZOL_EXE, script}, out, [] { unsetenv("ZOL_HEADLESS"); });
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_top_level(d, "Pick a file")) != 0; })) << read_whole(out);
    // The name field has the focus as the dialog opens; the keys go to the window xdotool focuses.
    std::string id = std::to_string(w);
    ASSERT_EQ(system(("xdotool windowfocus --sync " + id + " type --delay 20 chosen.txt").c_str()), 0);
    ASSERT_EQ(system("xdotool key Return"), 0);
    ASSERT_TRUE(zol.wait_end(10000)) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
    EXPECT_EQ(read_whole(out), "answer %" + dir.path + "/chosen.txt\n");
    EXPECT_EQ(find_top_level(d, "Pick a file"), 0u);
    XCloseDisplay(d);
}

}  // namespace
