// The GUI is set up on first use: a script that makes faces but opens no window loads none of the display's
// and drawing libraries (read from the process's own map of its memory), and one that views a window does.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The output of the program running a script (headless, its own directory), with its exit status.
std::string run(const std::string& script, int* status) {
    char dir[] = "/tmp/zol-lazy-XXXXXX";
    if (!mkdtemp(dir)) return "no directory";
    std::string path = std::string(dir) + "/script.zol";
    std::ofstream(path) << script;
    std::string command = "ZOL_HEADLESS=1 " + std::string(ZOL_EXE) + " " + path + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        *status = pclose(p);
    }
    std::filesystem::remove_all(dir);
    return out;
}

const char* kLibraries =
    "libs: func [] [maps: to string! read %/proc/self/maps reduce [to logic! find maps \"libX11\" "
    "to logic! find maps \"libcairo\" to logic! find maps \"libpango\"]]\n";

TEST(LazyGui, AScriptThatOpensNoWindowLoadsNoDisplayOrDrawingLibrary) {
    int status = -1;
    std::string out = run(std::string("Zol []\n") + kLibraries +
                              "f: make face! [type: 'base size: 10x10 color: red font: make font! [size: 12]]\n"
                              "print mold libs\n",
                          &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "[false false false]\n");
}

TEST(LazyGui, ViewingAWindowLoadsTheDrawingLibraries) {
    int status = -1;
    std::string out = run(std::string("Zol []\n") + kLibraries +
                              "view/no-wait make face! [type: 'window size: 50x50 pane: reduce [make face! [type: 'base "
                              "size: 10x10 color: red]]]\nprint mold next libs\n",
                          &status);
    EXPECT_EQ(status, 0);
    // (libX11 may come with the drawing library, whatever the presenter.)
    EXPECT_EQ(out, "[true true]\n");
}

}  // namespace
