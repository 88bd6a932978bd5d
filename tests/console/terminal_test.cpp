// The console on a real terminal, driven through tmux (tests/tmux.h). Also the console on piped input:
// transcripts of lines in, standard output and status out.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support.h"
#include "tests/tmux.h"

namespace zol::test {
namespace {

TEST_F(Terminal, EditsRecallsCompletesHaltsAndKeepsTheHistory) {
    start();
    // Enter shows the result, coloured: an integer in the theme's red
    type("1 + 2");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 3")) << screen();
    EXPECT_TRUE(wait_for("\x1b[38;2;255;0;0m3", 1, true)) << screen(true);
    // Up recalls the line, which runs again
    keys("Up");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 3", 2)) << screen();
    // Tab completes a refinement
    type("append/o");
    keys("Tab");
    EXPECT_TRUE(wait_for(">> append/only")) << screen();
    keys("C-u");
    // an open block gives the cue as the prompt, and is evaluated once it closes
    type("[");
    keys("Enter");
    type("7]");
    ASSERT_TRUE(wait_for("\n[    7]")) << screen();
    keys("Enter");
    EXPECT_TRUE(wait_for("\x1b[38;2;255;0;0m7", 1, true)) << screen(true);
    // Ctrl-C stops a loop that never ends, and the session goes on
    type("forever []");
    keys("Enter");
    // time for the editor to hand the terminal back, so that the key arrives as a signal, on a slow build too
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    keys("C-c");
    ASSERT_TRUE(wait_for("(halted)")) << screen();
    // at the prompt it drops the pending input
    type("[1");
    keys("Enter");
    type("2");
    ASSERT_TRUE(wait_for("\n[    2")) << screen();
    keys("C-c");
    ASSERT_TRUE(wait_for("(escape)")) << screen();
    // ask/hide shows nothing of what is typed
    type("length? ask/hide \"pw: \"");
    keys("Enter");
    ASSERT_TRUE(wait_for("pw: ")) << screen();
    type("secret");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 6")) << screen();
    EXPECT_EQ(screen().find("secret"), std::string::npos) << screen();
    // a narrower terminal cuts results shorter
    tmux("resize-window -x 40");
    type("append/dup copy {} {x} 100");
    keys("Enter");
    ASSERT_TRUE(wait_for("...")) << screen();
    std::string narrow = screen();
    EXPECT_NE(narrow.find("== {" + std::string(32, 'x') + "..."), std::string::npos) << narrow;
    // Ctrl-D ends the session with status 0; the next one recalls its lines
    keys("C-d");
    ASSERT_TRUE(wait_for("EXIT=0")) << screen();
    start();
    keys("Up");
    EXPECT_TRUE(wait_for(">> append/dup copy {} {x} 100")) << screen();
}

// Lines piped in: no banner, prompt or colour; results, errors and halts as at the terminal.
struct Transcript {
    const char* input;
    const char* output;
    int status;
};

TEST(PipedConsole, EachTranscriptGivesItsOutputAndStatus) {
    std::string zol = ZOL_EXE;
    Transcript rows[] = {
        {"1 + 2\n", "== 3\n", 0},
        {"(1 +\n2)\n", "== 3\n", 0},
        {"{abc\ndef}\n", "== \"abc^/def\"\n", 0},
        {"\"abc\nprint 1\n",
         "*** Syntax Error: invalid string at \"abc (line 1)\n*** Where: transcode\n*** Near : transcode source\n1\n", 0},
        {"\n\nprint \"hi\"\n", "hi\n", 0},
        {"print 1 halt print 2\n3\n", "1\n(halted)\n== 3\n", 0},
        {"1 / 0\n", "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n\n", 0},
        {"append/dup copy {} {x} 100\n", "== {" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\n", 0},
        {"1.5 * 2\n0.1 + 0.2\n", "== 3.0\n== 0.3\n", 0},
        {"system/console/result: \"=>\"\n4\n", "=> \"=>\"\n=> 4\n", 0},
        {"system/console/prompt: [1 / 0]\n5\nsystem/console/prompt\n",
         "== [1 / 0]\n*** Math Error: attempt to divide by zero\n*** Where: system/console/prompt\n*** Near : 1 / 0\n"
         "== 5\n== \">> \"\n",
         0},
        {"quit/return 3\nprint 4\n", "", 3},
        {"print 1\n", "1\n", 0},
    };
    char name[] = "/tmp/zol-piped-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::filesystem::path dir = name;
    for (const Transcript& row : rows) {
        std::ofstream(dir / "input", std::ios::binary) << row.input;
        // Reports without their stack line, which names the console's own calls.
        std::string command = "cd " + dir.string() + " && { echo 'system/state/stack-trace: none ()'; cat input; } | " +
                              zol + " >out 2>err; echo $? >status";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(read_whole(dir / "out"), row.output) << row.input;
        EXPECT_EQ(read_whole(dir / "err"), "") << row.input;
        EXPECT_EQ(std::atoi(read_whole(dir / "status").c_str()), row.status) << row.input;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zol::test
