// The console on a real terminal: tmux (a server of this test's own) runs the program in an 80x25 pane,
// takes keys and shows what the terminal shows, colours included. The cache area, where the history is
// kept between sessions, is a directory the test makes and deletes. Also the console on piped input:
// transcripts of lines in, standard output and status out.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support.h"

namespace zol::test {
namespace {

std::string run_capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        char name[] = "/tmp/zol-terminal-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        server_ = "zol-test-" + std::to_string(getpid());
    }
    void TearDown() override {
        if (!server_.empty()) std::system(("tmux -L " + server_ + " kill-server >/dev/null 2>&1").c_str());
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string tmux(const std::string& args) { return run_capture("tmux -L " + server_ + " " + args + " 2>&1"); }

    // A session running the program, which says how it ended.
    void start() {
        std::string command = std::string(ZOL_EXE) + "; echo EXIT=$?; sleep 600";
        tmux("kill-server");
        tmux("new-session -d -x 80 -y 25 -e XDG_CACHE_HOME=" + dir_.string() + " -e TERM=xterm-256color " +
             shell_quoted(command));
        ASSERT_TRUE(wait_for(">>")) << screen();  // the pane shows no blanks at a line's end
    }
    void keys(const std::string& keys) { tmux("send-keys " + keys); }
    void type(const std::string& text) { tmux("send-keys -l " + shell_quoted(text)); }
    std::string screen(bool colours = false) { return tmux(std::string("capture-pane -p") + (colours ? " -e" : "")); }

    // Waits (up to 10 s) until the screen holds the text the given number of times.
    bool wait_for(const std::string& text, int times = 1, bool colours = false) {
        for (int i = 0; i < 200; i++) {
            std::string s = screen(colours);
            int found = 0;
            for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) found++;
            if (found >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::filesystem::path dir_;
    std::string server_;
};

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
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
