// Shared by the tests that drive the program on a real terminal: tmux, on a server of the test's own, runs
// the program in a pane of 25 rows (80 columns unless the test says), takes keys and shows what the
// terminal shows, colours included. The cache area, where the console keeps its history between sessions,
// is a directory the test makes and deletes.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace zol::test {

inline std::string run_capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

inline std::string shell_quoted(const std::string& text) {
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
        // The server's socket lives in the directory, so it goes with it; the session takes its unique name.
        server_ = "zol-test-" + std::to_string(getpid()) + "-" + dir_.filename().string();
    }
    void TearDown() override {
        if (!server_.empty()) tmux("kill-server");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string tmux(const std::string& args) {
        return run_capture("tmux -S " + shell_quoted((dir_ / "tmux").string()) + " " + args + " 2>&1");
    }

    // A session running the program with the given switches (and environment settings, NAME=value ...),
    // which says how it ended.
    void start(const std::string& switches = "", int columns = 80, const std::string& environment = "") {
        std::string command = (environment.empty() ? "" : "env " + environment + " ") + shell_quoted(ZOL_EXE) + switches +
                              "; echo EXIT=$?; sleep 600";
        // On a machine loaded by a parallel test run a tmux server now and then fails to come up: try again.
        std::string started;
        for (int attempt = 0; attempt < 3; attempt++) {
            tmux("kill-server");
            started = tmux("new-session -d -s " + server_ + " -x " + std::to_string(columns) + " -y 25 -e XDG_CACHE_HOME=" + dir_.string() +
                           " -e TERM=xterm-256color " + shell_quoted(command));
            if (tmux("has-session -t " + server_).empty()) break;
        }
        ASSERT_TRUE(wait_for(">>")) << started << screen();  // the pane shows no blanks at a line's end
    }
    void keys(const std::string& keys) { tmux("send-keys " + keys); }
    void type(const std::string& text) { tmux("send-keys -l -- " + shell_quoted(text)); }
    std::string screen(bool colours = false) { return tmux(std::string("capture-pane -p") + (colours ? " -e" : "")); }

    // Waits until the condition holds; false when it still does not after a minute. The limit is counted on
    // the clock, and generous: a machine loaded by a parallel test run holds the program (and tmux, and each
    // capture of the pane) up for seconds, and a passing test waits no longer than the state takes to come.
    static bool wait_until(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Waits until the screen holds the text the given number of times.
    bool wait_for(const std::string& text, int times = 1, bool colours = false) {
        return wait_until([&] {
            std::string s = screen(colours);
            int found = 0;
            for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) found++;
            return found >= times;
        });
    }

    // The pane's last line that is not blank.
    std::string last_line() {
        std::string s = screen();
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        size_t at = s.rfind('\n');
        return at == std::string::npos ? s : s.substr(at + 1);
    }
    // Waits until the pane's last line that is not blank is the given text.
    bool wait_for_last_line(const std::string& text) {
        return wait_until([&] { return last_line() == text; });
    }

    // Clears the screen with Ctrl-L and waits until the pane shows the prompt alone: until then it still
    // shows what came before, prompt last, which a program held up by a loaded machine leaves there a while.
    bool clear_screen(const std::string& prompt = ">>") {
        keys("C-l");
        return wait_until([&] {
            std::string s = screen();
            size_t end = s.find_last_not_of(" \n");
            return end != std::string::npos && s.substr(0, end + 1) == prompt;
        });
    }

    // The pane's terminal device.
    std::string pane_tty() {
        std::string tty = tmux("display-message -p -t " + server_ + " '#{pane_tty}'");
        tty.erase(tty.find_last_not_of("\n") + 1);
        return tty;
    }
    // Whether the pane's terminal reads line by line, as the editor leaves it while a line runs (not raw, as
    // it is while the editor waits for keys): asked of the terminal itself. Only then does Ctrl-C or Ctrl-Z
    // reach the program as a signal, and do keys typed wait for whoever reads the terminal next.
    bool reads_lines() {
        int fd = open(pane_tty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return false;
        termios mode{};
        bool lines = tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON);
        close(fd);
        return lines;
    }

    std::filesystem::path dir_;
    std::string server_;
};

}  // namespace zol::test
