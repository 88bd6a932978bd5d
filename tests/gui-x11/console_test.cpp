// The graphical console as a new user meets it: `zol` on an Xvfb of this test's own (stopped however the
// test ends), with HOME and the cache in a directory of its own, typed at with xdotool and read back through
// select-all and the X clipboard (xclip), closed as the window manager closes it, then started again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support.h"
// Last: Xlib's macros must reach no other header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

bool until(const std::function<bool()>& done, int ms = 10000) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A process of the test's, killed if the test leaves it running.
struct Child {
    pid_t pid = -1;
    int status = -1;
    bool wait_end(int ms) {
        return until([&] {
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) pid = -1;
            return pid < 0;
        }, ms);
    }
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

class ConsoleWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
        if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0) {
            GTEST_SKIP() << "xdotool or xclip is missing";
        }
        char name[] = "/tmp/zol-console-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        std::filesystem::create_directories(dir_ + "/home");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_.pid = fork();
        if (server_.pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x800x24",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        ASSERT_NE(d_ = XOpenDisplay(display_.c_str()), nullptr);
    }
    void TearDown() override {
        zol_.reset();
        if (d_) XCloseDisplay(d_);
        // The server goes before its clients (xclip keeps the clipboard until its display ends).
        if (server_.pid > 0) kill(server_.pid, SIGTERM);
        server_.wait_end(5000);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string cfg_path() { return dir_ + "/home/.cache/zol/Zol-Console/console-cfg.zol"; }
    std::string output() { return zol::test::read_whole(dir_ + "/out.txt"); }

    // `zol` as a person starts it from a desktop: nothing on standard input; no script unless given.
    void start(const char* first = nullptr, const char* second = nullptr) {
        zol_ = std::make_unique<Child>();
        zol_->pid = fork();
        if (zol_->pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open((dir_ + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("HOME", (dir_ + "/home").c_str(), 1);
            unsetenv("XDG_CACHE_HOME");
            unsetenv("ZOL_HEADLESS");
            execl(ZOL_EXE, ZOL_EXE, first, second, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // A shell command on the test's display; its standard output.
    std::string sh(const std::string& command) {
        std::string full = "DISPLAY=" + display_ + " " + command + " 2>/dev/null";
        std::string text;
        if (FILE* f = popen(full.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            pclose(f);
        }
        return text;
    }

    // The console's whole text, through Alt+A and Ctrl+C, as the clipboard gives it.
    std::string text() {
        sh("xdotool key --clearmodifiers alt+a");
        sh("xdotool key --clearmodifiers ctrl+c");
        return sh("timeout 5 xclip -o -selection clipboard");
    }
    // Waits until the console's text holds what.
    bool shows(const std::string& what) {
        return until([&] { return text().find(what) != std::string::npos; });
    }
    // The console's last line.
    std::string last_line() {
        std::string t = text();
        size_t at = t.rfind('\n');
        return at == std::string::npos ? t : t.substr(at + 1);
    }

    ::Window find_window() {
        std::string id = sh("xdotool search --name '^Zol Console$'");
        return id.empty() ? 0 : ::Window(std::stoul(id));
    }

    // What the window manager sends when the user closes the window.
    void close_window(::Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        XSendEvent(d_, w, False, NoEventMask, &e);
        XSync(d_, False);
    }

    std::string dir_, display_;
    Display* d_ = nullptr;
    Child server_;
    std::unique_ptr<Child> zol_;
};

TEST_F(ConsoleWindowTest, ZolOpensTheConsoleWhichRunsLinesKeepsItsHistoryAndSizeAndEndsWhenClosed) {
    // A history of 120 lines from an earlier session, newest first.
    std::filesystem::create_directories(dir_ + "/home/.cache/zol/Zol-Console");
    {
        std::ofstream cfg(cfg_path());
        cfg << "Zol [Purpose: \"Zol Console Configuration File\"]\nhistory: [";
        for (int i = 120; i >= 1; i--) cfg << "\"old " << i << "\" ";
        cfg << "]\n";
    }
    start();
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window()) != 0; })) << output();
    ASSERT_TRUE(shows(">> ")) << output();

    sh("xdotool type --delay 20 '1 + 2'");
    sh("xdotool key Return");
    EXPECT_TRUE(shows(">> 1 + 2\n== 3\n>> ")) << text();

    // Up recalls the line, which Ctrl+K then clears.
    sh("xdotool key Up");
    EXPECT_TRUE(until([&] { return last_line() == ">> 1 + 2"; })) << text();
    sh("xdotool key --clearmodifiers ctrl+k");
    EXPECT_TRUE(until([&] { return last_line() == ">> "; })) << text();

    // A paste of two lines through the X clipboard runs each.
    // (xclip stays to serve the clipboard: its output must not hold the pipe open)
    sh("sh -c \"printf 'print 10 * 10\\nprint 20 * 20\\n' | xclip -selection clipboard >/dev/null\"");
    sh("xdotool key --clearmodifiers ctrl+v");
    EXPECT_TRUE(shows(">> print 10 * 10\n100\n>> print 20 * 20\n400\n>> ")) << text();

    // The console's columns follow the window's width: the lines wrap again at the new width.
    sh("xdotool type --delay 20 'system/console/size/x'");
    sh("xdotool key Return");
    std::string before = text();
    ASSERT_TRUE(shows("== ")) << before;
    XResizeWindow(d_, w, 400, 300);
    XSync(d_, False);
    EXPECT_TRUE(until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d_, w, &a) && a.width == 400;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sh("xdotool type --delay 20 'system/console/size/x'");
    sh("xdotool key Return");
    ASSERT_TRUE(until([&] {
        std::string t = text();
        return std::count(t.begin(), t.end(), '=') >= 4 && t.size() > before.size();
    })) << text();
    {
        std::string t = text();
        size_t first = t.find("== ", t.find("system/console/size/x")), second = t.rfind("== ");
        ASSERT_NE(first, std::string::npos);
        int wide = std::atoi(t.c_str() + first + 3), narrow = std::atoi(t.c_str() + second + 3);
        EXPECT_GT(wide, 60) << t;
        EXPECT_LT(narrow, 50) << t;
        EXPECT_GT(narrow, 30) << t;
    }

    // Closing the window ends the program with status 0 and writes the configuration, readable by its
    // owner alone, with the history newest first and at most 100 lines.
    close_window(w);
    ASSERT_TRUE(zol_->wait_end(10000)) << output();
    EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << zol_->status << output();
    struct stat st{};
    ASSERT_EQ(stat(cfg_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string cfg = zol::test::read_whole(cfg_path());
    // (the face's size: the client area, under the menu bar)
    EXPECT_NE(cfg.find("win-size: 400x"), std::string::npos) << cfg;
    size_t h = cfg.find("history: [");
    ASSERT_NE(h, std::string::npos) << cfg;
    std::string history = cfg.substr(h);
    const char* newest[] = {"\"system/console/size/x\"", "\"print 20 * 20\"", "\"print 10 * 10\"", "\"1 + 2\"",
                            "\"old 120\""};
    size_t at = 0;
    for (const char* entry : newest) {
        size_t next = history.find(entry, at);
        EXPECT_NE(next, std::string::npos) << entry << " in " << history;
        if (next != std::string::npos) at = next;
    }
    // 100 lines: the 4 typed (a repeat is kept once) and the 96 newest of the old.
    EXPECT_NE(history.find("\"old 25\""), std::string::npos) << history;
    EXPECT_EQ(history.find("\"old 24\""), std::string::npos) << history;
    EXPECT_EQ(history.find("\"old 1\""), std::string::npos) << history;

    // The next start has the window's size and the history back.
    start();
    ASSERT_TRUE(until([&] { return (w = find_window()) != 0; })) << output();
    ASSERT_TRUE(shows(">> ")) << output();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d_, w, &a));
    EXPECT_EQ(a.width, 400);
    EXPECT_EQ(a.height, 300);
    sh("xdotool key Up");
    EXPECT_TRUE(until([&] { return last_line() == ">> system/console/size/x"; })) << text();
    close_window(w);
    ASSERT_TRUE(zol_->wait_end(10000)) << output();
    EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << output();
}

// A script runs without the console, as from a shell; with --catch the console opens after it, showing
// what the script printed.
TEST_F(ConsoleWindowTest, AScriptRunsWithoutTheConsoleAndWithCatchTheConsoleOpensAfterIt) {
    std::string script = dir_ + "/s.zol";
    std::ofstream(script) << "Zol []\nprint \"from the script\"\n";
    start(script.c_str());
    ASSERT_TRUE(zol_->wait_end(10000)) << output();
    EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << output();
    EXPECT_EQ(output(), "from the script\n");
    EXPECT_EQ(find_window(), 0u);

    start("--catch", script.c_str());
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_window()) != 0; })) << output();
    EXPECT_TRUE(shows("from the script\n>> ")) << text();
    close_window(w);
    ASSERT_TRUE(zol_->wait_end(10000)) << output();
    EXPECT_TRUE(WIFEXITED(zol_->status) && WEXITSTATUS(zol_->status) == 0) << output();
    // What was printed went to the window alone.
    EXPECT_EQ(output(), "from the script\n");
}

}  // namespace
