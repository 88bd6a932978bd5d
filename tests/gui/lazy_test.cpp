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

// The output of the program running a script (in the given environment, headless by default; its own
// directory), with its exit status.
std::string run(const std::string& script, int* status, const std::string& environment = "ZOL_HEADLESS=1") {
    char dir[] = "/tmp/zol-lazy-XXXXXX";
    if (!mkdtemp(dir)) return "no directory";
    std::string path = std::string(dir) + "/script.zol";
    std::ofstream(path) << script;
    std::string command = "env " + environment + " " + std::string(ZOL_EXE) + " " + path + " 2>&1";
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

// What a script sees of the toolkit, printed before its first window and again after it: the screens (the
// same faces), the font words, the metrics tables, whether all windows are closed, a face made to a size.
const char* kToolkitState =
    "state: func [] [reduce [\n"
    "    length? system/view/screens system/view/screens/1/size system/view/screens/1/pane\n"
    "    font-fixed font-sans-serif font-serif system/view/fonts/fixed system/view/fonts/system\n"
    "    system/view/metrics/dpi select system/view/metrics/misc 'scroller\n"
    "    metrics?/total make face! [type: 'button] 'paddings 'x select system/view/metrics/margins 'button\n"
    "    system/view/platform/all-windows-closed? (f: make-face/spec 'button [40x20 \"OK\"] f/size)\n"
    "]]\n"
    "first-screen: system/view/screens/1 before: state\n"
    "w: view/no-wait [button \"x\"] unview/only w\n"
    "print mold reduce [before = state same? first-screen system/view/screens/1]\n"
    "print mold before\n";

TEST(LazyGui, WhatAScriptSeesOfTheToolkitHeadlessIsThereFromItsFirstLine) {
    // (the headless set-up asks nothing of a display, so it is done at start-up)
    int status = -1;
    std::string out = run(std::string("Zol []\n") + kToolkitState, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "[true true]\n[1 1024x768 [] \"Monospace\" \"DejaVu Sans\" \"Times New Roman\" \"Monospace\" "
                   "\"DejaVu Sans\" 96 17x17 16 [1x1 1x1] true 42x22]\n");
}

// With no display named, the set-up waits for the first read of system/view, which then finds what a
// window would, as the headless set-up at start-up does.
TEST(LazyGui, WithNoDisplayNamedTheToolkitIsSetUpWhenItIsFirstRead) {
    int status = -1;
    std::string out = run(std::string("Zol []\n") + kToolkitState, &status, "-u DISPLAY -u ZOL_HEADLESS");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "[true true]\n[1 1024x768 [] \"Monospace\" \"DejaVu Sans\" \"Times New Roman\" \"Monospace\" "
                   "\"DejaVu Sans\" 96 17x17 16 [1x1 1x1] true 42x22]\n");
}

// An object that waits for its first use keeps its values through collections, and any use gives them back
// and calls, once, the function its word held when it began to wait.
TEST(LazyGui, AnObjectWaitingForItsFirstUseGivesItsValuesBackAndCallsItsFunctionOnce) {
    struct Case {
        const char* use;
        const char* expected;
    } cases[] = {
        {"print mold reduce [n o/b n o/a n]", "[0 [x y] 1 1 1]"},
        {"print mold reduce [n mold o n]", "[0 {make object! [^/    a: 1^/    b: [x y]^/]} 1]"},
        {"print mold reduce [n o/a: 5 n o/a]", "[0 5 1 5]"},
        {"print mold reduce [n get in o 'b n]", "[0 [x y] 1]"},
        {"print mold reduce [n do bind [a + 1] o n]", "[0 2 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        int status = -1;
        std::string out = run(std::string("Zol []\n"
                                          "o: make object! [a: 1 b: [x y]]\n"
                                          "n: 0\n"
                                          "f: func [] [n: n + 1]\n"
                                          "gui-on-first-use o 'f\n"
                                          "f: none\n"
                                          "loop 3 [append/dup make block! 1000 [a b c] 1000 recycle]\n") +
                                  c.use + "\n",
                              &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, std::string(c.expected) + "\n");
    }
}

// Only a function that takes no argument can wait so (it is called with none); the object is left as it was.
TEST(LazyGui, AFunctionThatTakesAnArgumentCannotWaitForAnObjectsFirstUse) {
    for (const char* spec : {"[x]", "[/only]", "['x /local y]"}) {
        SCOPED_TRACE(spec);
        int status = -1;
        std::string out = run(std::string("Zol []\no: make object! [a: 1]\ng: func ") + spec +
                                  " [print \"called\"]\n"
                                  "print [error? try [gui-on-first-use o 'g] o/a]\n",
                              &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "true 1\n");
    }
}

// The headless set-up at start-up loads no display or drawing library; nor do the screens asked for where no
// display is named (the X library is not even tried).
TEST(LazyGui, TheSetUpAndTheScreensWithoutADisplayLoadNoDisplayOrDrawingLibrary) {
    for (const char* environment : {"ZOL_HEADLESS=1", "-u DISPLAY -u ZOL_HEADLESS"}) {
        SCOPED_TRACE(environment);
        int status = -1;
        std::string out = run(std::string("Zol []\n") + kLibraries +
                                  "print mold reduce [font-fixed length? fetch-all-screens libs]\n",
                              &status, environment);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, "[\"Monospace\" 1 [false false false]]\n");
    }
}

}  // namespace
