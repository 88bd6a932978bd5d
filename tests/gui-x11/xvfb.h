// What the display's tests (and the console benchmark) share: an Xvfb of their own, processes they start and
// kill however they end, a directory of their own, and the few things they ask of the server as another
// client would (a top-level window by its title, the window manager's close). Include it after every other
// header: Xlib's macros must reach no other.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zol::test::x {

using Clock = std::chrono::steady_clock;

// Starts an Xvfb on a free display, without TCP and without autorepeat, with the arguments given after those
// (by default: it ends with its last client, one screen of 1280x800); false, saying why, when it cannot. The
// server never outlives the process that started it. (An xdotool that a loaded machine holds up between its
// key events must not type more: a key it leaves down past the repeat delay would repeat, and as it lets go
// of the modifiers first, a Ctrl+C would go on as a plain "c".)
inline bool launch_xvfb(pid_t* pid, std::string* display, std::string* why,
                        const std::vector<std::string>& args = {"-terminate", "-screen", "0", "1280x800x24"}) {
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0) {
        *why = "Xvfb is not installed (package xvfb)";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "no pipe for Xvfb's display number";
        return false;
    }
    pid_t server = fork();
    if (server == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-r"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(xvfb, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        *why = "Xvfb did not start";
        if (server > 0) {
            kill(server, SIGKILL);
            waitpid(server, nullptr, 0);
        }
        return false;
    }
    *pid = server;
    *display = ":" + number;
    return true;
}

// Polls until the condition holds or the time is up; whether it held. The time is generous: a machine
// loaded by a parallel test run holds the programs watched (and the X server, and xdotool) up for seconds,
// and a passing test waits no longer than the state takes to come. Under collector stress the programs
// answer many times slower again: the time given is stretched then.
inline bool until(const std::function<bool()>& done, int ms = 60000) {
    static const int stretch = getenv("ZOL_GC_STRESS") ? 6 : 1;
    auto end = Clock::now() + std::chrono::milliseconds(ms) * stretch;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A process of the test's, killed if the test leaves it running.
struct Child {
    pid_t pid = -1;
    int status = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Runs the program with its arguments, standard output and error into the file out (appended to), after
    // set_up has readied the child's environment.
    void start(const std::vector<std::string>& argv, const std::string& out, const std::function<void()>& set_up = {}) {
        pid = fork();
        if (pid == 0) {
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(o, 1);
            dup2(o, 2);
            if (set_up) set_up();
            std::vector<const char*> args;
            for (const std::string& a : argv) args.push_back(a.c_str());
            args.push_back(nullptr);
            execv(args[0], const_cast<char* const*>(args.data()));
            _exit(127);
        }
    }
    // Waits for the end, up to ms (a minute by default, as until); true when it ended.
    bool wait_end(int ms = 60000) {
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

// A directory of the test's own, removed however the test ends.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& prefix) {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(name.data())) path = name;
    }
    ~TempDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

inline int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The mapped top-level window whose _NET_WM_NAME is the title, 0 until there is one. A window the tree lists
// may be gone by the time it is asked about (its program closed it meanwhile): that is no failure here, where
// Xlib's default handler would end the test program.
inline ::Window find_top_level(Display* d, const std::string& title) {
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    Atom name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    ::Window root, parent, *kids = nullptr, found = 0;
    unsigned int count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &count);
    for (unsigned int i = 0; i < count && !found; i++) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XWindowAttributes a;
        if (XGetWindowProperty(d, kids[i], name, 0, 64, False, utf8, &type, &format, &n, &after, &data) == Success &&
            data) {
            if (std::string(reinterpret_cast<char*>(data), n) == title && XGetWindowAttributes(d, kids[i], &a) &&
                a.map_state == IsViewable) {
                found = kids[i];
            }
            XFree(data);
        }
    }
    if (kids) XFree(kids);
    XSync(d, False);
    XSetErrorHandler(previous);
    return found;
}

// What the window manager sends when the user closes the window.
inline void close_window(Display* d, ::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
}

}  // namespace zol::test::x
