// The console on a real terminal, driven through tmux (tests/tmux.h). Also the console on piped input:
// transcripts of lines in, standard output and status out.
#include <arpa/inet.h>
#include <signal.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
    // (once the editor has the terminal again at its prompt: keys typed before are echoed by the terminal,
    // where the editor's redraw of the completed line does not expect them)
    ASSERT_TRUE(wait_until([&] { return last_line() == ">>" && !reads_lines(); })) << screen();
    // Tab completes a refinement
    type("append/o");
    keys("Tab");
    EXPECT_TRUE(wait_for(">> append/only")) << screen();
    keys("C-u");
    // an open block gives the cue as the prompt, and is evaluated once it closes
    type("[");
    keys("Enter");
    // what is typed before the cue shows is echoed by the terminal as well, as in any shell
    ASSERT_TRUE(wait_for_last_line("[")) << screen();
    type("7]");
    ASSERT_TRUE(wait_for("\n[    7]")) << screen();
    keys("Enter");
    EXPECT_TRUE(wait_for("\x1b[38;2;255;0;0m7", 1, true)) << screen(true);
    // Ctrl-C stops a loop that never ends, and the session goes on
    type("forever []");
    keys("Enter");
    // once the editor has handed the terminal back, so that the key arrives as a signal
    ASSERT_TRUE(wait_until([&] { return reads_lines(); })) << screen();
    keys("C-c");
    ASSERT_TRUE(wait_for("(halted)")) << screen();
    // at the prompt it drops the pending input
    type("[1");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("[")) << screen();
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
    // a question of several lines shows each, and the input follows its last
    type("ask \"first^/second> \"");
    keys("Enter");
    ASSERT_TRUE(wait_for("\nfirst\nsecond>")) << screen();
    type("typed");
    keys("Enter");
    ASSERT_TRUE(wait_for("\nfirst\nsecond> typed\n== \"typed\"")) << screen();
    // a narrower terminal cuts results shorter
    tmux("resize-window -x 40");
    type("append/dup copy {} {x} 100");
    keys("Enter");
    ASSERT_TRUE(wait_for("...")) << screen();
    std::string narrow = screen();
    EXPECT_NE(narrow.find("== {" + std::string(32, 'x') + "..."), std::string::npos) << narrow;
    // Ctrl-D ends the session with status 0, leaving no trace of the key; the next one recalls its lines
    keys("C-d");
    ASSERT_TRUE(wait_for("EXIT=0")) << screen();
    EXPECT_EQ(screen().find("^D"), std::string::npos) << screen();
    // the file that keeps the history is its owner's alone
    struct stat kept {};
    ASSERT_EQ(stat((dir_ / "zol/Zol-Console/console-cfg.zol").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0600u);
    start();
    keys("Up");
    EXPECT_TRUE(wait_for(">> append/dup copy {} {x} 100")) << screen();
}

// A configuration file that does not read (one stray bracket) is the user's history all the same: the session
// says so once, sets it aside as console-cfg.zol.bad for its owner alone, and writes a fresh file at the end.
TEST_F(Terminal, AnUnreadableConfigurationIsSetAsideAndSaidOnce) {
    std::filesystem::path cfg = dir_ / "zol/Zol-Console/console-cfg.zol";
    std::filesystem::create_directories(cfg.parent_path());
    const std::string broken = "Zol []\nhistory: [\"keep me\"] ]\n";
    std::ofstream(cfg) << broken;
    start();
    ASSERT_TRUE(wait_for("could not be read")) << screen();
    ASSERT_TRUE(wait_for_last_line(">>")) << screen();
    std::string shown = screen();
    EXPECT_EQ(shown.find("could not be read", shown.find("could not be read") + 1), std::string::npos) << shown;
    type("1 + 2");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 3")) << screen();
    keys("C-d");
    ASSERT_TRUE(wait_for("EXIT=0")) << screen();
    std::filesystem::path bad = cfg.string() + ".bad";
    EXPECT_EQ(read_whole(bad.string()), broken);
    struct stat kept {};
    ASSERT_EQ(stat(bad.c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0600u);
    EXPECT_NE(read_whole(cfg.string()).find("\"1 + 2\""), std::string::npos);
}

// The pid of the program a session runs: the one child of the pane's shell while the program runs.
pid_t program_pid(const std::string& session_pane_pid) {
    pid_t shell = pid_t(std::atoi(session_pane_pid.c_str()));
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t child = 0;
    children >> child;
    return child;
}

// A session ended by a signal (its terminal closed, the system shutting down, a kill that cannot be caught)
// loses none of the lines entered before it: each is kept once it is entered, and what earlier sessions kept
// stays with it.
TEST_F(Terminal, LinesEnteredAreKeptWhenTheSessionIsEndedByASignal) {
    std::filesystem::path cfg = dir_ / "zol/Zol-Console/console-cfg.zol";
    const struct {
        int signal_number;
        const char* line;
    } cases[] = {{SIGHUP, "1 + 101"}, {SIGTERM, "1 + 202"}, {SIGKILL, "1 + 303"}};
    std::vector<std::string> entered;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        start();
        type(c.line);
        keys("Enter");
        ASSERT_TRUE(wait_for("== " + std::to_string(std::atoi(c.line + 4) + 1))) << screen();
        ASSERT_TRUE(wait_for_last_line(">>")) << screen();
        pid_t program = program_pid(tmux("display-message -p -t " + server_ + " '#{pane_pid}'"));
        ASSERT_GT(program, 0);
        ASSERT_EQ(kill(program, c.signal_number), 0);
        ASSERT_TRUE(wait_for("EXIT=" + std::to_string(128 + c.signal_number))) << screen();
        entered.push_back(c.line);
        std::string kept = read_whole(cfg);
        for (const std::string& line : entered) EXPECT_NE(kept.find("\"" + line + "\""), std::string::npos) << line << "\n" << kept;
    }
}

// Two sessions at once: each one's lines are kept, whichever ends last, and the next session recalls both.
TEST_F(Terminal, TwoSessionsAtOnceKeepEachOthersLines) {
    start();
    std::string command = shell_quoted(ZOL_EXE) + "; echo EXIT=$?; sleep 600";
    tmux("new-session -d -s second -x 80 -y 25 -e XDG_CACHE_HOME=" + dir_.string() + " -e TERM=xterm-256color " + shell_quoted(command));
    // (each session named: with two, the server's own choice could be either)
    auto screen_of = [&](const std::string& session) { return tmux("capture-pane -p -t " + session); };
    auto shows = [&](const std::string& session, const std::string& text) {
        return wait_until([&] { return screen_of(session).find(text) != std::string::npos; });
    };
    auto enter = [&](const std::string& session, const std::string& line) {
        tmux("send-keys -t " + session + " -l -- " + shell_quoted(line));
        tmux("send-keys -t " + session + " Enter");
    };
    ASSERT_TRUE(shows("second", ">>")) << screen_of("second");
    enter(server_, "1 + 1000");
    ASSERT_TRUE(shows(server_, "== 1001")) << screen_of(server_);
    enter("second", "2 + 2000");
    ASSERT_TRUE(shows("second", "== 2002")) << screen_of("second");
    // the first ends first, the second last
    tmux("send-keys -t " + server_ + " C-d");
    ASSERT_TRUE(shows(server_, "EXIT=0")) << screen_of(server_);
    tmux("send-keys -t second C-d");
    ASSERT_TRUE(shows("second", "EXIT=0")) << screen_of("second");
    std::string kept = read_whole(dir_ / "zol/Zol-Console/console-cfg.zol");
    EXPECT_NE(kept.find("\"1 + 1000\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"2 + 2000\""), std::string::npos) << kept;
    // the next session recalls the line entered last first, then the other
    tmux("kill-session -t second");
    start();
    keys("Up");
    EXPECT_TRUE(wait_for(">> 2 + 2000")) << screen();
    keys("Up");
    EXPECT_TRUE(wait_for(">> 1 + 1000")) << screen();
}

// A history that cannot be written (its file a link that leads nowhere, or a cache area that cannot be made)
// is said once, not at every line, and the session goes on.
TEST_F(Terminal, AHistoryThatCannotBeKeptIsSaidOnce) {
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link that leads nowhere" : "a cache that cannot be made");
        std::filesystem::remove_all(dir_ / "zol");
        std::filesystem::path cfg = dir_ / "zol/Zol-Console/console-cfg.zol";
        if (link) {
            std::filesystem::create_directories(cfg.parent_path());
            std::filesystem::create_symlink("loop", cfg.parent_path() / "loop");
            std::filesystem::create_symlink("loop", cfg);
        } else {
            std::ofstream(dir_ / "zol") << "";
        }
        start();
        type("1 + 2");
        keys("Enter");
        ASSERT_TRUE(wait_for("== 3")) << screen();
        type("3 + 4");
        keys("Enter");
        ASSERT_TRUE(wait_for("== 7")) << screen();
        std::string shown = screen();
        size_t said = shown.find("cannot be kept");
        EXPECT_NE(said, std::string::npos) << shown;
        EXPECT_EQ(shown.find("cannot be kept", said + 1), std::string::npos) << shown;
        keys("C-d");
        EXPECT_TRUE(wait_for("EXIT=0")) << screen();
    }
}

// A session ended by a signal while its line is edited, or while a script asks for a password, leaves the
// terminal as the user had it (echo, lines, Ctrl-C), not in the editor's raw mode nor without echo.
TEST_F(Terminal, ASignalThatEndsTheSessionLeavesTheTerminalAsItWas) {
    std::filesystem::path script = dir_ / "hidden.zol";
    std::ofstream(script) << "Zol []\nprint length? ask/hide \"pw: \"\n";
    const struct {
        std::string arguments;
        int signal_number;
        const char* waiting;  // what shows once the line is read
    } cases[] = {{"", SIGTERM, ">>"}, {"", SIGHUP, ">>"}, {" " + shell_quoted(script.string()), SIGTERM, "pw:"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments + " " + std::to_string(c.signal_number));
        std::string command = shell_quoted(ZOL_EXE) + c.arguments + "; echo EXIT=$?; stty -a; sleep 600";
        // (a tmux server on a loaded machine now and then fails to come up, as start() knows)
        for (int attempt = 0; attempt < 3; attempt++) {
            tmux("kill-server");
            tmux("new-session -d -s " + server_ + " -x 200 -y 25 -e XDG_CACHE_HOME=" + dir_.string() + " -e TERM=xterm-256color " +
                 shell_quoted(command));
            if (tmux("has-session -t " + server_).empty()) break;
        }
        ASSERT_TRUE(wait_for(c.waiting)) << screen();
        type("1 + 2");
        pid_t program = program_pid(tmux("display-message -p -t " + server_ + " '#{pane_pid}'"));
        ASSERT_GT(program, 0);
        ASSERT_EQ(kill(program, c.signal_number), 0);
        ASSERT_TRUE(wait_for("EXIT=" + std::to_string(128 + c.signal_number))) << screen();
        ASSERT_TRUE(wait_for("icanon")) << screen();
        std::string shown = screen();
        std::istringstream words(shown);
        std::set<std::string> modes{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        for (const char* mode : {"isig", "icanon", "echo"}) EXPECT_EQ(modes.count(mode), 1u) << mode << "\n" << shown;
        // nor asking for the markers of pasted text, which the shell would get as keys
        tmux("set-buffer -b zol 'pasted'");
        tmux("paste-buffer -p -b zol -t " + server_);
        ASSERT_TRUE(wait_for("pasted")) << screen();
        EXPECT_EQ(screen().find("200~"), std::string::npos) << screen();
    }
}

// A console sent to the background by its shell (Ctrl-Z, bg) and then killed ends: the terminal is the
// shell's then, and is left alone, where putting it back would stop the console for good (SIGTTOU).
TEST_F(Terminal, ASessionInTheBackgroundEndsWhenKilled) {
    for (int attempt = 0; attempt < 3; attempt++) {
        tmux("kill-server");
        tmux("new-session -d -s " + server_ + " -x 100 -y 25 -e XDG_CACHE_HOME=" + dir_.string() +
             " -e TERM=xterm-256color -e PS1='$ ' 'bash --norc --noprofile -i'");
        if (tmux("has-session -t " + server_).empty()) break;
    }
    type(shell_quoted(ZOL_EXE));
    keys("Enter");
    ASSERT_TRUE(wait_for(">>")) << screen();
    type("wait 100");
    keys("Enter");
    // the program, not its editor, reads the key: once the line runs with the terminal handed back
    ASSERT_TRUE(wait_until([&] { return reads_lines(); })) << screen();
    keys("C-z");
    ASSERT_TRUE(wait_for("Stopped")) << screen();
    type("bg");
    keys("Enter");
    ASSERT_TRUE(wait_for("&")) << screen();
    pid_t program = program_pid(tmux("display-message -p -t " + server_ + " '#{pane_pid}'"));
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGTERM), 0);
    EXPECT_TRUE(wait_until([&] {
        std::ifstream status("/proc/" + std::to_string(program) + "/stat");
        std::string pid, name, state;
        status >> pid >> name >> state;
        return !status || state == "Z";
    })) << screen();
    kill(program, SIGKILL);  // (not left behind stopped, however the test ends)
}

// Escape pressed alone drops what was typed: at the prompt the pending input goes, in an ask the line comes
// back ending in the escape character; neither enters the history. A key whose sequence begins with the
// escape character still moves the caret, and what is typed after Escape is typed as it is.
TEST_F(Terminal, EscapeAloneDropsTheLineItEnds) {
    struct Case {
        const char* before;  // typed, with Enter, before the line Escape ends
        const char* cue;     // the prompt it leads to
        const char* typed;   // then typed, and Escape pressed
        const char* shown;   // what follows
    };
    const Case cases[] = {
        {"[1", "[", "2", "(escape)"},
        {"", "", "1 + 2", "(escape)"},
        {"to binary! ask \"q: \"", "q:", "ab", "== #{61621B}"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(clear_screen()) << screen();
        if (*c.before) {
            type(c.before);
            keys("Enter");
            ASSERT_TRUE(wait_for_last_line(c.cue)) << screen();
        }
        type(c.typed);
        keys("Escape");
        EXPECT_TRUE(wait_for(c.shown)) << screen();
        ASSERT_TRUE(wait_for_last_line(">>")) << screen();
    }
    // nothing pending is left: digits typed after Escape are digits, not a count for the next key
    ASSERT_TRUE(clear_screen()) << screen();
    type("1 + 1");
    keys("Escape");
    ASSERT_TRUE(wait_for("(escape)")) << screen();
    type("30 + 1");
    keys("Left");
    type("2");
    keys("Enter");
    EXPECT_TRUE(wait_for("== 51")) << screen();
    // the dropped lines were not kept: the newest entry is the line that ran
    keys("Up Up");
    EXPECT_TRUE(wait_for_last_line(">> to binary! ask \"q: \"")) << screen();
}

// A key the editor has no use for (a function key, Insert, Page Down, Shift or Ctrl with another key, Alt+X)
// leaves the line as it was: no piece of its sequence is inserted to change what runs or make it a comment,
// and no prompt of the editor's own takes the line.
TEST_F(Terminal, KeysTheEditorHasNoUseForLeaveTheLineAsItWas) {
    struct Case {
        const char* key;  // a key's name for tmux, else the sequence typed as it is
        bool named;
    };
    const Case cases[] = {
        {"F5", true},    {"F12", true},     {"Insert", true},     {"NPage", true},      {"S-F5", true},
        {"S-Up", true},  {"C-Delete", true}, {"M-x", true},        {"M-X", true},        {"\x1b[200~", false},
        {"\x1bO2P", false},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(clear_screen()) << screen();
        type("1 +");
        c.named ? keys(c.key) : type(c.key);
        type(" 2");
        keys("Enter");
        EXPECT_TRUE(wait_for("== 3")) << screen();
        EXPECT_NE(screen().find(">> 1 + 2\n"), std::string::npos) << screen();
    }
    // the keys the editor is given still do their work
    keys("C-l");
    type("12");
    keys("Home");
    type("3");
    keys("End Left Delete");
    type("4");
    keys("Enter");
    EXPECT_TRUE(wait_for("== 314")) << screen();
}

// Keys that move by word and to the ends of the line, whatever sequences the terminal's description gives for
// them; Ctrl-D on an unfinished input; the colour of a string up to its closing quote.
TEST_F(Terminal, WordAndLineKeysCtrlDOnAContinuationAndColours) {
    start();
    type("abc def ghi");
    keys("C-Left C-Left");
    type("X");
    ASSERT_TRUE(wait_for(">> abc Xdef ghi")) << screen();
    keys("M-Right");
    type("Y");
    ASSERT_TRUE(wait_for(">> abc XdefY ghi")) << screen();
    keys("M-Left");
    type("Z");
    ASSERT_TRUE(wait_for(">> abc ZXdefY ghi")) << screen();
    keys("C-Right C-Right");
    type("W");
    ASSERT_TRUE(wait_for(">> abc ZXdefY ghiW")) << screen();
    keys("Home");
    type("H");
    keys("End");
    type("E");
    ASSERT_TRUE(wait_for(">> Habc ZXdefY ghiWE")) << screen();
    // ... and as the sequences of other terminals, which this one's description does not give
    type("\x1b[7~1\x1b[8~4");
    ASSERT_TRUE(wait_for(">> 1Habc ZXdefY ghiWE4")) << screen();
    type("\x1b[1~7\x1b[4~8");
    ASSERT_TRUE(wait_for(">> 71Habc ZXdefY ghiWE48")) << screen();
    EXPECT_EQ(screen().find("5D"), std::string::npos) << screen();
    keys("C-u");
    // Ctrl-D on the empty line of an unfinished input drops it, and the session goes on
    type("[1");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("[")) << screen();
    keys("C-d");
    ASSERT_TRUE(wait_for("(escape)")) << screen();
    type("1 + 1");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 2")) << screen();
    // a string is coloured up to its closing quote
    type("\"abc\"");
    keys("Enter");
    ASSERT_TRUE(wait_for("== \"abc\"")) << screen();
    EXPECT_NE(screen(true).find("\x1b[38;2;120;120;61m\"abc\""), std::string::npos) << screen(true);
}

// Text pasted is taken as it is: a tab in it is the tab, where Tab typed completes the word before it (which
// dropped the tab, or completed a word the code did not have). The lines pasted run one after another, and
// Tab typed still completes. The terminal is asked for the pasting mode only while the line is edited: a
// paste into the shell after the session, or into a line that runs, gets no markers.
TEST_F(Terminal, TabsPastedAreKeptAndTabTypedStillCompletes) {
    start();
    const struct {
        const char* pasted;
        const char* result;
    } cases[] = {
        {"length? \"a\tb\"", "== 3"},           // inside a string
        {"length? [pri\t\"x\"]", "== 2"},       // after a word that has completions
        {"length? mold [a:\t1]", "== 6"},         // after a set-word
    };
    std::string pasted;
    for (const auto& c : cases) pasted += std::string(c.pasted) + "\n";
    std::ofstream(dir_ / "pasted.txt") << pasted << "f: func [][\n\tprint \"in f\"\n]\nf\n";
    tmux("load-buffer -b zol " + shell_quoted((dir_ / "pasted.txt").string()));
    tmux("paste-buffer -p -b zol -t " + server_);
    for (const auto& c : cases) EXPECT_TRUE(wait_for(c.result)) << c.pasted << "\n" << screen();
    ASSERT_TRUE(wait_for("\nin f\n")) << screen();
    ASSERT_TRUE(wait_for_last_line(">>")) << screen();
    EXPECT_EQ(screen().find("prin print"), std::string::npos) << screen();
    type("append/o");
    keys("Tab");
    EXPECT_TRUE(wait_for(">> append/only")) << screen();
    keys("C-u");
    // a paste while a line runs waits for the prompt, plain
    type("wait 2");
    keys("Enter");
    ASSERT_TRUE(wait_until([&] { return reads_lines(); })) << screen();
    tmux("set-buffer -b zol 'length? \"x\"'");
    tmux("paste-buffer -p -b zol -t " + server_);
    keys("Enter");
    EXPECT_TRUE(wait_for("== 1")) << screen();
    EXPECT_EQ(screen().find("200~"), std::string::npos) << screen();
    keys("C-d");
    ASSERT_TRUE(wait_for("EXIT=0")) << screen();
    tmux("set-buffer -b zol 'after'");
    tmux("paste-buffer -p -b zol -t " + server_);
    ASSERT_TRUE(wait_for("EXIT=0\nafter")) << screen();
    EXPECT_EQ(screen().find("200~"), std::string::npos) << screen();
}

// A prompt or a question with escape sequences in it (a colour) is shown as the terminal draws them: the
// sequences reach it whole, none of their characters shows, and they take no cells, so the caret and the
// line's edits stand where the letters are.
TEST_F(Terminal, APromptInColourTakesOnlyTheCellsOfItsLetters) {
    start();
    type("system/console/prompt: \"^[[32mzol>^[[0m \"");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("zol>")) << screen();
    EXPECT_NE(screen(true).find("\x1b[32mzol>"), std::string::npos) << screen(true);
    type("print \"abcdef\"");
    keys("Left Left Left");
    type("X");
    ASSERT_TRUE(wait_for("zol> print \"abcdXef\"")) << screen();
    EXPECT_EQ(tmux("display-message -p -t " + server_ + " '#{cursor_x}'"), "17\n") << screen();
    keys("Enter");
    ASSERT_TRUE(wait_for("\nabcdXef\n")) << screen();
    type("ask \"^[[1mName:^[[0m \"");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("Name:")) << screen();
    type("Bob");
    keys("Home");
    type("<");
    ASSERT_TRUE(wait_for("Name: <Bob")) << screen();
    keys("Enter");
    ASSERT_TRUE(wait_for("== \"<Bob\"")) << screen();
    // (the sequences' characters would begin the lines they are drawn on)
    EXPECT_EQ(screen().find("\n[32mzol"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("\n[1mName"), std::string::npos) << screen();
}

// A prompt after text that did not end its line (prin) follows that text, and the line typed after it is laid
// out from there: a line that wraps and is edited at its start is drawn where it is, not a prompt's width
// off. A text that cannot be laid out again (a tab in it) leaves the prompt a row of its own.
TEST_F(Terminal, ALineTypedAfterTextLeftOpenIsLaidOutWhereItIs) {
    start();
    type("prin \"0123456789012345678901234567890123456789\"");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("0123456789012345678901234567890123456789>>")) << screen();
    type("print \"" + std::string(50, 'a') + "\"");
    keys("Home");
    type("Q");
    ASSERT_TRUE(wait_for("0123456789012345678901234567890123456789>> Qprint \"" + std::string(29, 'a') + "\n" +
                         std::string(21, 'a') + "\"")) << screen();
    EXPECT_EQ(tmux("display-message -p -t " + server_ + " '#{cursor_x}'"), "44\n") << screen();
    keys("C-u");
    type("prin \"Name: \" x: input");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("Name:")) << screen();
    type("Bob");
    keys("Left");
    type("x");
    keys("Enter");
    ASSERT_TRUE(wait_for("\nName: Boxb\n== \"Boxb\"")) << screen();
    type("prin \"a^-b\"");
    keys("Enter");
    ASSERT_TRUE(wait_for("a       b\n>>")) << screen();
}

// A terminal type with no description: the editor says so once, not once for each of its levels, and edits
// the line all the same.
TEST_F(Terminal, ATerminalTypeWithoutADescriptionIsSaidOnce) {
    start("", 80, "TERM=zol-no-such-terminal");
    type("print \"abcdef\"");
    keys("Left Left Left");
    type("X");
    keys("Enter");
    ASSERT_TRUE(wait_for("\nabcdXef\n")) << screen();
    std::string shown = screen();
    size_t said = shown.find("zol-no-such-terminal");
    ASSERT_NE(said, std::string::npos) << shown;
    EXPECT_EQ(shown.find("zol-no-such-terminal", said + 1), std::string::npos) << shown;
}

// NO_COLOR asks for results without colour.
TEST_F(Terminal, NoColorLeavesResultsPlain) {
    start("", 80, "NO_COLOR=1");
    type("1 + 2 \"abc\"");
    keys("Enter");
    ASSERT_TRUE(wait_for("== \"abc\"")) << screen();
    EXPECT_EQ(screen(true).find("\x1b[38;2;"), std::string::npos) << screen(true);
}

// Typed at a terminal but with the output piped: the results come plain, with no colour.
TEST_F(Terminal, AResultPipedOnIsNotColoured) {
    start(" | cat");
    type("1 + 2");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 3")) << screen();
    EXPECT_EQ(screen(true).find("\x1b[38;2;"), std::string::npos) << screen(true);
}

// Whether a process whose command line holds the text runs (its /proc entry names it). Processes come and
// go while the entries are read: one that has gone reads as nothing.
bool process_running(const std::string& text) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
        FILE* in = fopen((entry.path() / "cmdline").c_str(), "rb");
        if (!in) continue;
        std::string line;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) line.append(buffer, n);
        fclose(in);
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// Keys typed while a line runs wait for the next prompt: a line, and Ctrl-D, which ends the session there.
// The line runs until the test lets it end, and the keys are typed once it runs with the terminal handed back,
// however long a loaded machine takes to get there.
TEST_F(Terminal, LinesAndCtrlDTypedWhileALineRunsWaitForThePrompt) {
    start();
    std::filesystem::path running = dir_ / "running", go = dir_ / "go";
    type("write %" + running.string() + " {} until [exists? %" + go.string() + "] [wait 0.02]");
    keys("Enter");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(running) && reads_lines(); })) << pane_tty() << "\n" << screen();
    // (what it prints is found nowhere else: not in the echo, nor in the paths, which the pane may wrap)
    type("print [\"sum\" 2 + 3]");
    keys("Enter");
    keys("C-d");
    // the terminal echoes the line as it takes it; nothing of it runs while the line runs
    ASSERT_TRUE(wait_for("\nprint [\"sum\" 2 + 3]")) << screen();
    EXPECT_EQ(screen().find("sum 5"), std::string::npos) << screen();
    std::ofstream(go.string()) << "";
    ASSERT_TRUE(wait_for("\nsum 5")) << screen();
    EXPECT_TRUE(wait_for("EXIT=0")) << screen();
}

// Ctrl-C halts what waits (a child process, an HTTP transfer) as it halts a loop, and also when it is
// typed right after Enter, before the terminal turns it into a signal again.
TEST_F(Terminal, CtrlCHaltsWaitsAndTheEvaluationJustEntered) {
    start();
    // Enter and Ctrl-C reach the terminal together
    type("forever []");
    keys("Enter C-c");
    ASSERT_TRUE(wait_for("(halted)")) << screen();
    ASSERT_TRUE(wait_for_last_line(">>")) << screen();
    // a child that ignores the key is stopped, and the wait ends
    std::string marker = "1000." + std::to_string(getpid());
    type("print \"waiting\" call/wait \"trap '' INT; exec sleep " + marker + "\"");
    keys("Enter");
    ASSERT_TRUE(wait_for("\nwaiting")) << screen();
    ASSERT_TRUE(wait_until([&] { return process_running("sleep " + marker); })) << screen();
    keys("C-c");
    ASSERT_TRUE(wait_for("(halted)", 2)) << screen();
    EXPECT_FALSE(process_running("sleep " + marker));
    // ... and so is what the child started: the child's whole process group
    std::string started = "1001." + std::to_string(getpid());
    type("print \"starting\" call/wait \"sleep " + started + " & wait\"");
    keys("Enter");
    ASSERT_TRUE(wait_for("\nstarting")) << screen();
    ASSERT_TRUE(wait_until([&] { return process_running("sleep " + started); })) << screen();
    keys("C-c");
    ASSERT_TRUE(wait_for("(halted)", 3)) << screen();
    EXPECT_TRUE(wait_until([&] { return !process_running("sleep " + started); })) << "the child's child runs on";
    // a child that reads the terminal is given it while it runs, and the console takes it back afterwards
    type("out: copy {} call/wait/output {read x; echo got-$x} out print out");
    keys("Enter");
    // typed once the child runs with the terminal given to it
    ASSERT_TRUE(wait_until([&] { return process_running("read x; echo got-") && reads_lines(); })) << screen();
    type("typed");
    keys("Enter");
    ASSERT_TRUE(wait_for("\ngot-typed")) << screen();
    ASSERT_TRUE(wait_for_last_line(">>")) << screen();
    // Ctrl-C in an ask of the code being run halts that code, where at the console's own prompt it drops
    // the line
    type("forever [x: ask \"say: \" print [\"said\" x]]");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("say:")) << screen();
    type("one");
    keys("Enter");
    ASSERT_TRUE(wait_for("said one")) << screen();
    ASSERT_TRUE(wait_for_last_line("say:")) << screen();
    keys("C-c");
    ASSERT_TRUE(wait_for("(halted)", 3)) << screen();
    ASSERT_TRUE(wait_for_last_line(">>")) << screen();
    // ... also while the answer is hidden
    type("ask/hide \"secret: \"");
    keys("Enter");
    ASSERT_TRUE(wait_for_last_line("secret:")) << screen();
    keys("C-c");
    ASSERT_TRUE(wait_for("(halted)", 4)) << screen();
    ASSERT_TRUE(wait_for_last_line(">>")) << screen();
    // an HTTP transfer to a server that never answers
    int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(server, 4), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &size), 0);
    type("print \"reading\" read http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    keys("Enter");
    ASSERT_TRUE(wait_for("\nreading")) << screen();
    // once the transfer has connected and waits for the answer
    ASSERT_TRUE(wait_until([&] {
        pollfd connecting{server, POLLIN, 0};
        return poll(&connecting, 1, 0) == 1;
    })) << screen();
    keys("C-c");
    EXPECT_TRUE(wait_for("(halted)", 3)) << screen();
    close(server);
    // a window's loop waiting for its next event (a timer a minute away): its own, one opened by a handler,
    // and a modal one. Each handler says "up" once its window's loop waits.
    const std::string up = "on-time [face/rate: 0:01:00 print \"up\"]";
    const std::string lines[] = {
        "view [base rate 0:00:00.01 " + up + "]",
        "view [base rate 0:00:00.01 on-time [face/rate: none view [base rate 0:00:00.01 " + up + "]]]",
        "view [base rate 0:00:00.01 on-time [face/rate: none view/flags [base rate 0:00:00.01 " + up + "] [modal]]]",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(clear_screen()) << screen();  // a clear screen: what the case shows is all there is
        ASSERT_EQ(screen().find("(halted)"), std::string::npos) << screen();
        type(line + " print \"ended\"");
        keys("Enter");
        ASSERT_TRUE(wait_for("\nup")) << screen();
        keys("C-c");
        ASSERT_TRUE(wait_for("(halted)")) << screen();
        ASSERT_TRUE(wait_for_last_line(">>")) << screen();
        EXPECT_EQ(screen().find("\nended"), std::string::npos) << screen();
    }
    // the session goes on
    type("1 + 2");
    keys("Enter");
    EXPECT_TRUE(wait_for("== 3")) << screen();
}

// The console takes the terminal's size from the start, and follows it: the line being edited is laid out
// at the new width.
TEST_F(Terminal, TheSizeIsTheTerminalsAndTheEditedLineFollowsAResize) {
    start("", 100);
    type("system/console/size");
    keys("Enter");
    ASSERT_TRUE(wait_for("== 100x25")) << screen();
    type("1 + 2");
    tmux("resize-window -x 40");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // past the new width the line wraps; a character put in at its start shifts all of it along
    type(" + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12");
    keys("C-a");
    type("0 + ");
    ASSERT_TRUE(wait_for(">> 0 + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9\n + 10 + 11 + 12")) << screen();
    keys("Enter");
    EXPECT_TRUE(wait_for("== 78")) << screen();
    type("system/console/size");
    keys("Enter");
    EXPECT_TRUE(wait_for("== 40x25")) << screen();
}

// A resize draws the line being edited again from its prompt's row, which the console finds by the cells its
// characters take: two for a wide one, none for a combining mark. Nothing of the line is left above it, and
// nothing printed before it is erased.
TEST_F(Terminal, AResizeRedrawsALineOfWideCharactersOrMarksInPlace) {
    std::string wide, marked;
    for (int i = 0; i < 45; i++) wide += "\xe6\x97\xa5";  // 90 cells: the line takes two rows
    for (int i = 0; i < 45; i++) marked += "e\xcc\x81";     // 45 cells in 90 characters: one row
    for (const std::string& text : {wide, marked}) {
        SCOPED_TRACE(text == wide ? "wide" : "marked");
        start();
        type("print \"above\"");
        keys("Enter");
        ASSERT_TRUE(wait_for("\nabove\n")) << screen();
        type("length? \"" + text + "\"");
        // the whole line is drawn before the resize (a slow build draws it later than the keys arrive)
        ASSERT_TRUE(wait_for(text.substr(text.size() - 3) + "\"")) << screen();
        tmux("resize-window -x 70");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        keys("End");
        type(" ");
        keys("Enter");
        ASSERT_TRUE(wait_for(text == wide ? "== 45" : "== 90")) << screen();
        std::string shown = screen();
        EXPECT_NE(shown.find("\nabove\n"), std::string::npos) << shown;
        size_t first = shown.find(">> length?");
        ASSERT_NE(first, std::string::npos) << shown;
        EXPECT_EQ(shown.find(">> length?", first + 1), std::string::npos) << shown;
        // each row the line took before the resize is gone: its characters show as often as it holds them
        std::string character = text.substr(0, text == wide ? 3 : 1);
        size_t count = 0;
        for (size_t at = shown.find(character, first + 10); at != std::string::npos; at = shown.find(character, at + 1)) count++;
        EXPECT_EQ(count, 45u) << shown;
    }
}

// Bytes typed that are not UTF-8 each become one U+FFFD (EF BF BD), and the characters after them are
// typed as they were: a bad lead byte takes no quote or letter with it.
TEST_F(Terminal, BytesThatAreNotUtf8BecomeReplacementCharactersAndTakeNothingWithThem) {
    struct Typed {
        const char* hex;  // the bytes between the quotes, as tmux's send-keys -H takes them
        const char* result;
    };
    const Typed cases[] = {
        {"ff 62", "== #{EFBFBD62}"},                                  // a byte no character starts with
        {"80 41", "== #{EFBFBD41}"},                                  // a continuation byte alone
        {"e2 82", "== #{EFBFBD}"},                                    // a sequence cut short by the quote
        {"c3 42", "== #{EFBFBD42}"},                                  // a letter where a continuation belongs
        {"ed a0 80", "== #{EFBFBDEFBFBDEFBFBD}"},                     // a surrogate
        {"f4 90 80 80", "== #{EFBFBDEFBFBDEFBFBDEFBFBD}"},            // past U+10FFFF
        {"c0 af", "== #{EFBFBDEFBFBD}"},                              // an overlong form
        {"c3 a9 e2 82 ac f0 9f 98 80", "== #{C3A9E282ACF09F9880}"},  // good ones stay as they are
    };
    start();
    for (const Typed& c : cases) {
        type("to binary! \"");
        keys(std::string("-H ") + c.hex);
        type("\"");
        keys("Enter");
        EXPECT_TRUE(wait_for(c.result)) << c.hex << "\n" << screen();
    }
}

// A combining mark (U+0301, CC 81) belongs to the character before it: the caret moves and deletes over both
// at once, so the line never holds what the screen does not show (a mark taken away while still drawn, a
// character put in between a letter and its mark); and the marks stay drawn when the line is drawn again.
TEST_F(Terminal, TheCaretMovesAndDeletesOverACharacterWithItsMarksAsOne) {
    struct Edit {
        const char* text;    // typed between the quotes
        const char* keys;    // then these keys
        const char* then;    // then this text
        const char* result;  // the line's bytes
        const char* shown;   // what the screen shows of the line, when the case checks it
    };
    const Edit cases[] = {
        {"ae\xcc\x81z", "Left Left BSpace", "", "== #{617A}", ">> to binary! \"az\""},
        {"ae\xcc\x81z", "Left Left Left DC", "", "== #{617A}", ">> to binary! \"az\""},
        {"ae\xcc\x81z", "Left Left Left C-d", "", "== #{617A}", nullptr},
        {"ae\xcc\x81", "Left Left", "Q", "== #{615165CC81}", ">> to binary! \"aQe\xcc\x81\""},
        {"ae\xcc\x81\xcc\x82" "b", "Left C-b C-b C-b C-f", "Q", "== #{615165CC81CC8262}",
         ">> to binary! \"aQe\xcc\x81\xcc\x82" "b\""},  // two marks
        {"\xe6\x97\xa5\xe6\x9c\xac", "Left Left BSpace", "", "== #{E69CAC}", nullptr},  // a wide character
    };
    start();
    for (const Edit& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(clear_screen()) << screen();
        type(std::string("to binary! \"") + c.text + "\"");
        keys(c.keys);
        if (*c.then) type(c.then);
        if (c.shown) {
            EXPECT_TRUE(wait_for(c.shown)) << screen();
        }
        keys("Enter");
        EXPECT_TRUE(wait_for(c.result)) << screen();
    }
    // a line recalled from the history shows its marks
    ASSERT_TRUE(clear_screen()) << screen();
    keys("Up Up");
    EXPECT_TRUE(wait_for_last_line(">> to binary! \"aQe\xcc\x81\xcc\x82" "b\"")) << screen();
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
        // a line that cannot be loaded is reported as the text typed, and the session goes on, to fail in the end
        {"\"abc\nprint 1\n", "*** Syntax Error: invalid string at \"abc (line 1)\n*** Where: load\n*** Near : {\"abc}\n1\n", 254},
        {"\n\nprint \"hi\"\n", "hi\n", 0},
        {"print 1 halt print 2\n3\n", "1\n(halted)\n== 3\n", 0},
        // an error no code caught makes the session fail, once its input is done; one given as a value does not
        {"1 / 0\nprint 2\n", "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n\n2\n", 254},
        {"e: try [1 / 0] e/id\n", "== zero-divide\n", 0},
        {"make error! \"kept\"\n", "*** User Error: kept\n*** Where: ???\n*** Near : none\n\n", 0},
        // ... as does input that ends inside a value
        {"x: [1 2", "*** Syntax Error: missing ] at [1 2 (line 2)\n*** Where: load\n*** Near : \"x: [1 2\"\n", 254},
        {"x: [1\n2]\n", "== [1\n2]\n", 0},
        // a try sees a throw that nothing takes: the console's own catch is not there for the code it runs
        {"e: try [throw 10] e/id\nthrow 4\n",
         "== throw\n*** Throw Error: no catch for throw: 4\n*** Where: do\n*** Near : throw 4\n\n", 254},
        {"append/dup copy {} {x} 100\n", "== {" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\n", 0},
        {"1.5 * 2\n0.1 + 0.2\n", "== 3.0\n== 0.3\n", 0},
        {"system/console/result: \"=>\"\n4\n", "=> \"=>\"\n=> 4\n", 0},
        {"system/console/prompt: [1 / 0]\n5\nsystem/console/prompt\n",
         "== [1 / 0]\n*** Math Error: attempt to divide by zero\n*** Where: system/console/prompt\n*** Near : 1 / 0\n"
         "== 5\n== \">> \"\n",
         0},
        // a history set to what is no block is a fresh one from the next line on: the session goes on
        {"system/console/history: none\n1 + 2\nsystem/console/history\n",
         "== none\n== 3\n== [\"system/console/history\" \"1 + 2\"]\n", 0},
        {"quit/return 3\nprint 4\n", "", 3},
        {"print 1\n", "1\n", 0},
        // a file saved by an editor that marks its text UTF-8 and ends its lines with CR LF
        {"\xEF\xBB\xBFprint 1\r\nprint {\xEF\xBB\xBF}\r\n", "1\n\xEF\xBB\xBF\n", 0},
        // reports name the user's calls only, none of the console's own
        {"f: does [g] g: does [1 / 0] ()\nf\nfoo\n",
         "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n*** Stack: f g\n\n"
         "*** Script Error: foo has no value\n*** Where: do\n*** Near : foo\n\n",
         254},
        // nothing is traced while ask waits for the line, and tracing goes on after it
        {"log: copy [] fetches: func [event code offset value ref frame] [[fetch] append/only log :value] ()\n"
         "x: do/trace [ask \"\" tracing?] :fetches\ntyped\n"
         "print [x  none? find log 'read-console-line  none? find log 'insert  'tracing? = last log]\n",
         "== true\ntrue true true true\n", 0},
    };
    char name[] = "/tmp/zol-piped-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::filesystem::path dir = name;
    struct Removed {
        std::filesystem::path dir;
        ~Removed() { std::filesystem::remove_all(dir); }
    } removed{dir};  // also when an assertion ends the test early
    for (const Transcript& row : rows) {
        std::ofstream(dir / "input", std::ios::binary) << row.input;
        std::string command = "cd " + dir.string() + " && " + zol + " <input >out 2>err; echo $? >status";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(read_whole(dir / "out"), row.output) << row.input;
        EXPECT_EQ(read_whole(dir / "err"), "") << row.input;
        EXPECT_EQ(std::atoi(read_whole(dir / "status").c_str()), row.status) << row.input;
    }
}

}  // namespace
}  // namespace zol::test
