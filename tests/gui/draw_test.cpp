// Golden pictures of the Draw dialect: gradients, shapes and shadows drawn on images and compared with PNG
// files kept in golden/, each channel within 2 and at most 0.1 % of the pixels beyond. A manual run with
// ZOL_UPDATE_GOLDEN=1 writes the files anew instead of comparing. Then drawings run as programs of their own,
// under a limit on memory or without the 2D library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sanitizer.h"
#include "tests/gui/harness.h"

namespace zol::test {
namespace {

struct Golden {
    const char* name;
    const char* block;
};

const Golden kGolden[] = {
    {"gradients",
     "[pen off fill-pen linear 255.0.0 0.0.255 0.3 0.255.0 box 0x0 160x30 "
     "fill-pen linear 0x30 0 40 30 2 1 255.255.0 0.0.128 box 0x30 80x70 "
     "fill-pen radial 255.255.255 0.128.0 120x50 25 112x44 reflect box 80x30 160x70 "
     "fill-pen diamond 255.0.255 0.255.255 40x95 40x115 box 0x70 80x120 "
     "fill-pen linear 0.0.0 255.255.255 repeat rotate 'fill-pen 30 box 80x70 160x120]"},
    {"shapes",
     "[line-width 3 pen 0.0.128 fill-pen 255.200.0 box 10x10 50x40 8 circle 80x25 15 10 ellipse 110x10 40x30 "
     "line-join round line-cap round pen 200.0.0 fill-pen off line 10x60 30x90 50x60 "
     "fill-pen 0.160.0 polygon 60x60 100x60 90x95 70x95 triangle 110x95 130x55 150x95 "
     "pen 0.0.0 line-width 2 fill-pen off arc 30x110 20x10 200 140 spline 60x110 80x100 100x115 120x100 140x110 "
     "anti-alias off line 10x115 50x115 anti-alias on line-pattern 3 2 line 10x118 150x118]"},
    {"shadows",
     "[shadow 4x4 6 0 0.0.0.100 pen off fill-pen 200.0.0 box 10x10 60x50 shadow 3x-3 8 2 0.0.200 "
     "pen 0.0.0 fill-pen 255.255.255 circle 110x40 25 shadow off fill-pen 0.128.0 box 10x70 60x110 5 "
     "shadow 0x0 12 0 255.128.0 shadow 6x6 2 0 0.0.0 ellipse 80x75 60x35]"},
};

class DrawGoldenTest : public GuiTest {};

TEST_F(DrawGoldenTest, DrawingsMatchTheirGoldenPictures) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.name);
        ASSERT_EQ(zol(std::string("shot: draw 160x120 ") + g.block + " 0"), "0");
        expect_shot_like_golden(std::string(ZOL_TEST_DIR) + "/golden/" + g.name + ".png");
    }
}

// The comparison itself tells a changed drawing from its picture.
TEST_F(DrawGoldenTest, AChangedDrawingDoesNotMatch) {
    std::string path = std::string(ZOL_TEST_DIR) + "/golden/shapes.png";
    zol(std::string("shot: draw 160x120 ") + kGolden[1].block + " golden: load %" + path);
    zol("shot: draw shot [pen off fill-pen 0.0.0 box 0x0 20x20]");
    int beyond = shot_pixels_beyond_golden();
    EXPECT_GT(beyond, 160 * 120 / 1000);
}

// Runs a script in a directory of its own, headless, after the shell settings given (ulimit, environment),
// and gives what it printed and its status.
struct ScriptRun {
    std::string out;
    int status = -1;
};
ScriptRun run_script(const std::string& script, const std::string& settings) {
    ScriptRun run;
    char name[] = "/tmp/zol-draw-XXXXXX";
    if (!mkdtemp(name)) return run;
    std::filesystem::path dir = name;
    struct Removed {
        std::filesystem::path dir;
        ~Removed() { std::filesystem::remove_all(dir); }
    } removed{dir};
    std::ofstream(dir / "s.zol") << "Zol []\n" << script;
    std::string command = "cd " + dir.string() + " && (unset ZOL_GC_STRESS; " + settings + " ZOL_HEADLESS=1 " + ZOL_EXE +
                          " s.zol) >out 2>&1; echo $? >status";
    if (std::system(command.c_str()) != 0) return run;
    run.out = read_whole(dir / "out");
    run.status = std::atoi(read_whole(dir / "status").c_str());
    return run;
}

// A pattern whose tile is far larger than the surface it paints takes memory for what shows, not for the
// tile: under a limit on the address space (1 GB) a tile of 30000x30000 (3.6 GB of pixels) still draws.
TEST(DrawPattern, AHugeTileTakesNoMoreMemoryThanItsSurface) {
#if defined(ZOL_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under a limit on the address space";
#endif
    ScriptRun run = run_script("i: draw 50x50 [pen off fill-pen pattern 30000x30000 [pen off fill-pen 255.0.0 box 0x0 "
                               "5x5] box 0x0 50x50]\nprint [i/(2x2) i/(20x20)]\n",
                               "ulimit -v 1000000;");
    EXPECT_EQ(run.out, "255.0.0.0 255.255.255.0\n");
    EXPECT_EQ(run.status, 0);
}

// Without the 2D library (a file of its name that does not load stands first on the library path) a drawing
// cannot begin: it raises an error that names the library, which a try catches, and the image stays as it was.
TEST(DrawWithoutTheLibrary, ADrawingRaisesThatItCannotOpenIt) {
    std::string libs = "/tmp/zol-nolib-XXXXXX";
    ASSERT_NE(mkdtemp(libs.data()), nullptr);
    struct Removed {
        std::filesystem::path dir;
        ~Removed() { std::filesystem::remove_all(dir); }
    } removed{libs};
    std::ofstream(std::filesystem::path(libs) / "libcairo.so.2") << "not a library";
    ScriptRun run = run_script("img: make image! 4x4 e: try [draw img [pen off fill-pen 255.0.0 box 0x0 4x4]]\n"
                               "print [e/type e/id e/arg1 img/1]\ndraw 4x4 [box 0x0 1x1]\nprint \"not reached\"\n",
                               "export LD_LIBRARY_PATH=" + libs + ";");
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "access cannot-open libcairo.so.2 255.255.255.0\n") << run.out;
    EXPECT_NE(run.out.find("*** Access Error: cannot open: \"libcairo.so.2\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not reached"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 254);
}

}  // namespace
}  // namespace zol::test
