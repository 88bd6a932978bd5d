// request-file on the Xvfb of this folder's tests: the program opens the file dialog as a top-level window of
// its own, xdotool types a name into it and presses Enter as a person would, and the script gets the file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Last: Xlib's macros must reach no other header.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A directory of the test's own, removed however the test ends.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/zol-dialogs-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~TempDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

// The program running a script, its output in a file; killed if the test leaves it running.
struct Program {
    pid_t pid = -1;
    int status = -1;
    Program(const std::string& script, const std::string& out) {
        pid = fork();
        if (pid == 0) {
            FILE* f = freopen(out.c_str(), "w", stdout);
            if (!f || dup2(fileno(stdout), 2) < 0) _exit(126);
            unsetenv("ZOL_HEADLESS");
            execl(ZOL_EXE, ZOL_EXE, script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    bool wait_end(int ms) {
        auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < until) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

// The top-level window (a child of the root) named so and mapped, 0 until there is one.
::Window top_level(Display* d, const std::string& title) {
    ::Window root, parent, *kids = nullptr, found = 0;
    unsigned int count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &count);
    for (unsigned int i = 0; i < count && !found; i++) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, kids[i], &name) && name) {
            if (title == name && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) found = kids[i];
            XFree(name);
        }
    }
    if (kids) XFree(kids);
    return found;
}

TEST(Dialogs, RequestFileOpensItsOwnWindowAndAnswersTheNameTypedThere) {
    const char* display = getenv("DISPLAY");
    Display* d = display && *display ? XOpenDisplay(display) : nullptr;
    if (!d) GTEST_SKIP() << "no X server for the dialog test";
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path + "/chosen.txt") << "x";
    std::string script = dir.path + "/ask.zol";
    std::ofstream(script) << "Zol []\nf: request-file/title/file \"Pick a file\" %" << dir.path
                          << "/\nprint [\"answer\" mold f]\n";
    std::string out = dir.path + "/out.txt";
    Program zol(script, out);
    ::Window w = 0;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!(w = top_level(d, "Pick a file")) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(w, 0u) << read_file(out);
    // The name field has the focus as the dialog opens; the keys go to the window xdotool focuses.
    std::string id = std::to_string(w);
    ASSERT_EQ(system(("xdotool windowfocus --sync " + id + " type --delay 20 chosen.txt").c_str()), 0);
    ASSERT_EQ(system("xdotool key Return"), 0);
    ASSERT_TRUE(zol.wait_end(10000)) << read_file(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_file(out);
    EXPECT_EQ(read_file(out), "answer %" + dir.path + "/chosen.txt\n");
    EXPECT_EQ(top_level(d, "Pick a file"), 0u);
    XCloseDisplay(d);
}

}  // namespace
