// The console window itself on an X display: a `zol` program (ZOL names it) opens its console under an Xvfb
// of this benchmark's own (stopped however it ends), and the benchmark types into it through XTest and hears
// through the DAMAGE extension when the pixels reach the server. Figures, in milliseconds (median and 90th
// percentile of many) unless said:
//   type    one character typed at 80x25, from the key to the last pixels sent for it;
//   colour  the same with the lines coloured by their tokens, and lines of code printed before (xterm: as type);
//   scroll  the view of a full 200x60 screen moved by one line (Ctrl+Up, then Ctrl+Down, each timed);
//   loop    `loop 100000 [print "line"]` entered at 80x25, from Return to the last pixels of its end, beside
//           the same line entered into `zol --cli` on a pseudo-terminal whose output is read as it comes
//           (from Return to its next prompt); the ratio is console / cli;
//   cpu     (with type, colour and scroll) the processor time the program took a key, keys and their undoing
//           alike, beyond what it takes while idle;
//   rss     the console's resident memory in MiB after the loop above, then after it twice more (300,000
//           lines in all: the buffer keeps its 10,000 lines, so the figures stay flat).
// Prints "console-window <figure> ..." lines; bench/console-window runs two builds interleaved.
// BENCH_FIGURES picks figures by name ("type,loop"), BENCH_TIMES the keys a figure takes (100), BENCH_DISPLAY
// the Xvfb's display number (a free one by default). With BENCH_STILL=1 the console's timers are held still (its
// ticks, the caret's blink), so that nothing but the keys runs while they are typed; BENCH_KEYS_HOOK names a
// program run with "start" just before a figure's keys and "stop" once they are done (a counter of the
// program's instructions zeroed and read). BENCH_WARM keys (0) are typed and undone before a figure's, untimed.
// With ZOL=xterm the same figures are taken of xterm, the peer people compare with, measured the same way:
// `cat` echoing the keys typed, Ctrl+Up and Ctrl+Down bound to its scroll of one line, `seq 100000` for the
// loop (no cli figure, no rss).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/gui-x11/xvfb.h"

using Clock = std::chrono::steady_clock;

namespace {

pid_t g_server = -1, g_app = -1;
std::optional<zol::test::x::TempDir> g_home;  // the measured program's home, removed with it

void stop(pid_t* p) {
    if (*p > 0) {
        kill(*p, SIGKILL);
        waitpid(*p, nullptr, 0);
        *p = -1;
    }
}

// The program measured ends, and its home directory goes.
void stop_app() {
    stop(&g_app);
    g_home.reset();
}

void stop_all() {
    stop_app();
    stop(&g_server);
}

void on_signal(int) {
    stop_all();
    _exit(1);
}

double ms_since(Clock::time_point t0, Clock::time_point t1) { return std::chrono::duration<double, std::milli>(t1 - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double p90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() * 9 / 10];
}

struct Driver {
    Display* d = nullptr;
    int damage_event = 0, damage_error = 0;
    ::Window win = 0;
    Damage damage = 0;

    // The time of the last damage heard before `quiet` ms passed without any (none: the time it started).
    Clock::time_point last_damage(Clock::time_point since, double quiet, double limit, bool* heard) {
        Clock::time_point last = since;
        *heard = false;
        auto until = since + std::chrono::milliseconds(int(limit));
        for (;;) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == damage_event + XDamageNotify) {
                    last = Clock::now();
                    *heard = true;
                }
            }
            auto now = Clock::now();
            if (*heard && ms_since(last, now) >= quiet) return last;
            if (now > until) return last;
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 2);
        }
    }

    void key(KeySym sym, bool control = false) {
        KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), code = XKeysymToKeycode(d, sym);
        if (control) XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(d, code, True, CurrentTime);
        XTestFakeKeyEvent(d, code, False, CurrentTime);
        if (control) XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
        XFlush(d);
    }

    void type(const std::string& text) {
        for (char c : text) {
            KeySym sym = c == ' ' ? XK_space : c == '"' ? XK_quotedbl : c == '[' ? XK_bracketleft
                       : c == ']' ? XK_bracketright : KeySym(c);
            KeyCode code = XKeysymToKeycode(d, sym);
            KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
            bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
            if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
            XTestFakeKeyEvent(d, code, True, CurrentTime);
            XTestFakeKeyEvent(d, code, False, CurrentTime);
            if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        }
        XFlush(d);
        bool heard;
        last_damage(Clock::now(), 150, 5000, &heard);
    }
};

::Window find_named(Display* d, ::Window w, const char* name) {
    char* got = nullptr;
    if (XFetchName(d, w, &got) && got) {
        bool same = std::strcmp(got, name) == 0;
        XFree(got);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
    ::Window root, parent, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; i++) found = find_named(d, children[i], name);
        if (children) XFree(children);
    }
    return found;
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The console of ZOL at cols x rows, after a script that sizes its window and prints `fill` lines of `width`
// characters; its window found, focused and heard.
// With `color`, the lines are painted in their tokens' colours, and the lines printed are code.
bool open_console(Driver& drv, const char* zol, int cols, int rows, int fill, int width, bool color = false) {
    g_home.emplace("zol-console-bench");
    if (g_home->path.empty()) return false;
    const std::string home = g_home->path;
    std::string script = home + "/size.zol";
    std::ofstream(script) << "Zol []\n"
                          << "c: gui-console-ctx t: c/terminal\n"
                          << "c/win/size: as-pair 20 + t/pad-left + 1 + to integer! " << cols << " * t/char-width "
                          << rows << " * t/line-h\n"
                          << "show c/win\n"
                          << (std::getenv("BENCH_STILL") ? "c/caret-rate: t/caret-rate: c/caret/rate: c/console/rate: none\n" : "")
                          << (color ? "t/color?: true\n" : "")
                          << "s: copy/part head insert/dup copy \"\" "
                          << (color ? "{print [\"text\" 12 + 3.5 'word http://x.y/z] } " : "\"x\" ") << width << " " << width
                          << "\n"
                          << "repeat i " << fill << " [print s]\n";
    g_app = fork();
    if (g_app == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        execl(zol, zol, "--catch", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!(drv.win = find_named(drv.d, DefaultRootWindow(drv.d), "Zol Console")) && Clock::now() < until) usleep(20000);
    if (!drv.win) return false;
    XRaiseWindow(drv.d, drv.win);
    XSetInputFocus(drv.d, drv.win, RevertToParent, CurrentTime);
    drv.damage = XDamageCreate(drv.d, drv.win, XDamageReportRawRectangles);
    XSync(drv.d, False);
    bool heard;
    drv.last_damage(Clock::now(), 600, 10000, &heard);  // the script's lines and the prompt shown
    return true;
}

// xterm at cols x rows, after `fill` lines of `width` characters, then running `then` (a shell command):
// its window found, focused and heard.
bool open_xterm(Driver& drv, int cols, int rows, int fill, int width, const std::string& then) {
    const char* title = "bench-xterm";
    std::string script = "i=0; while [ $i -lt " + std::to_string(fill) + " ]; do printf '%s\\n' " +
                         std::string(size_t(width), 'x') + "; i=$((i+1)); done; " + then;
    std::string geometry = std::to_string(cols) + "x" + std::to_string(rows);
    g_app = fork();
    if (g_app == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("xterm", "xterm", "-T", title, "-geometry", geometry.c_str(), "-sl", "1000", "-xrm",
               "XTerm*VT100.translations: #override Ctrl<Key>Up: scroll-back(1,line)\nCtrl<Key>Down: scroll-forw(1,line)",
               "-e", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!(drv.win = find_named(drv.d, DefaultRootWindow(drv.d), title)) && Clock::now() < until) usleep(20000);
    if (!drv.win) return false;
    XRaiseWindow(drv.d, drv.win);
    XSetInputFocus(drv.d, drv.win, RevertToParent, CurrentTime);
    drv.damage = XDamageCreate(drv.d, drv.win, XDamageReportRawRectangles);
    XSync(drv.d, False);
    bool heard;
    drv.last_damage(Clock::now(), 600, 10000, &heard);
    return true;
}

void close_console(Driver& drv) {
    if (drv.damage) XDamageDestroy(drv.d, drv.damage);
    drv.damage = 0;
    XSync(drv.d, False);
    stop_app();
}

// The processor time a process's threads have had, in ms (the scheduler's count, in nanoseconds): unlike the
// latency it hardly moves with what else loads the machine.
double cpu_ms(pid_t pid) {
    double ns = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double t = 0;
        if (in >> t) ns += t;
    }
    return ns / 1e6;
}

// The processor time keys took: what the program spent over them, less what it spends while nothing
// happens (its timer's ticks, the caret's blink) over as long, measured for a second before them.
struct KeyCpu {
    pid_t pid;
    double idle_rate = 0, start = 0;
    Clock::time_point t0;
    explicit KeyCpu(pid_t p) : pid(p) {
        double c0 = cpu_ms(pid);
        auto i0 = Clock::now();
        usleep(1000000);
        idle_rate = (cpu_ms(pid) - c0) / ms_since(i0, Clock::now());
        start = cpu_ms(pid);
        t0 = Clock::now();
    }
    double per_key(int keys) const { return (cpu_ms(pid) - start - idle_rate * ms_since(t0, Clock::now())) / keys; }
};

// Keys timed one by one: each from its press to the last pixels sent for it.
std::vector<double> timed_keys(Driver& drv, int times, KeySym sym, bool control, KeySym undo, bool undo_control) {
    std::vector<double> ms;
    for (int i = 0; i < times; i++) {
        auto t0 = Clock::now();
        drv.key(sym, control);
        bool heard;
        auto t1 = drv.last_damage(t0, 60, 3000, &heard);
        if (heard) ms.push_back(ms_since(t0, t1));
        drv.key(undo, undo_control);
        drv.last_damage(Clock::now(), 60, 3000, &heard);
    }
    return ms;
}

// The loop entered into `zol --cli` on a pseudo-terminal of 80x25, its output read as it comes: the
// milliseconds from Return to the next prompt after 100,000 lines.
double cli_loop(const char* zol) {
    int master;
    winsize ws{25, 80, 0, 0};
    pid_t child = forkpty(&master, nullptr, nullptr, &ws);
    if (child < 0) return -1;
    if (child == 0) {
        setenv("TERM", "xterm", 1);
        execl(zol, zol, "--cli", static_cast<char*>(nullptr));
        _exit(127);
    }
    g_app = child;
    std::string out;
    auto read_until = [&](auto done, double limit) {
        auto until = Clock::now() + std::chrono::milliseconds(int(limit));
        char buf[65536];
        while (!done() && Clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, size_t(n));
            }
        }
        return done();
    };
    auto prompt = [&] { return out.size() >= 3 && out.find(">> ", out.size() > 64 ? out.size() - 64 : 0) != std::string::npos; };
    if (!read_until(prompt, 20000)) return -1;
    std::string line = "loop 100000 [print \"line\"]";
    if (write(master, line.data(), line.size()) < 0) return -1;
    read_until([&] { return out.find("]") != std::string::npos && out.find("line\"]") != std::string::npos; }, 5000);
    out.clear();
    auto t0 = Clock::now();
    if (write(master, "\r", 1) < 0) return -1;
    size_t lines = 0, scanned = 0;
    auto finished = [&] {
        for (size_t at; (at = out.find("line\r\n", scanned)) != std::string::npos;) {
            lines++;
            scanned = at + 6;
        }
        if (out.size() > scanned + 8) scanned = out.size() - 8;
        return lines >= 100000 && out.size() >= 3 && out.compare(out.size() - 3, 3, ">> ") == 0;
    };
    bool ok = read_until(finished, 120000);
    double ms = ms_since(t0, Clock::now());
    close(master);
    stop_app();
    return ok ? ms : -1;
}

// BENCH_KEYS_HOOK run with `what`: true when there is none or it succeeded.
bool keys_hook(const char* what) {
    const char* hook = std::getenv("BENCH_KEYS_HOOK");
    if (!hook) return true;
    std::string command = std::string(hook) + " " + what;
    if (std::system(command.c_str()) == 0) return true;
    std::fprintf(stderr, "console-window: %s failed\n", command.c_str());
    return false;
}

}  // namespace

int main() {
    const char* zol = getenv("ZOL");
    if (!zol) {
        std::fprintf(stderr, "console-window: ZOL names the zol program\n");
        return 1;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    std::string display, why;
    std::vector<std::string> server_args{"-screen", "0", "2048x1280x24"};
    if (const char* number = getenv("BENCH_DISPLAY")) server_args.insert(server_args.begin(), std::string(":") + number);
    if (!zol::test::x::launch_xvfb(&g_server, &display, &why, server_args)) {
        std::fprintf(stderr, "console-window: %s\n", why.c_str());
        return 1;
    }
    std::atexit(stop_all);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("ZOL_HEADLESS");
    Driver drv;
    drv.d = XOpenDisplay(display.c_str());
    if (!drv.d || !XDamageQueryExtension(drv.d, &drv.damage_event, &drv.damage_error)) {
        std::fprintf(stderr, "console-window: no display, or no DAMAGE on it\n");
        return 1;
    }
    int times = getenv("BENCH_TIMES") ? std::atoi(getenv("BENCH_TIMES")) : 100;
    int warm = getenv("BENCH_WARM") ? std::atoi(getenv("BENCH_WARM")) : 0;
    const char* only = getenv("BENCH_FIGURES");
    auto wanted = [&](const char* name) { return !only || std::strstr(only, name); };
    const bool xterm = std::strcmp(zol, "xterm") == 0;
    // The figures timed key by key: a key typed and taken back (with colouring off and on, the input started so
    // that the key timed is an edit like the others), and a line scrolled up and down in a full window.
    struct KeyFigure {
        const char* name;
        int cols, rows, fill, width;
        bool color, start_input;
        KeySym forth;
        bool forth_ctrl;
        KeySym back;
        bool back_ctrl;
    };
    const KeyFigure figures[] = {
        {"type", 80, 25, 23, 80, false, true, XK_a, false, XK_BackSpace, false},
        {"colour", 80, 25, 23, 80, true, true, XK_a, false, XK_BackSpace, false},
        {"scroll", 200, 60, 120, 200, false, false, XK_Up, true, XK_Down, true},
    };
    for (const KeyFigure& f : figures) {
        if (!wanted(f.name)) continue;
        if (xterm ? !open_xterm(drv, f.cols, f.rows, f.fill, f.width, "exec cat")
                  : !open_console(drv, zol, f.cols, f.rows, f.fill, f.width, f.color))
            return 1;
        if (f.start_input) {
            drv.type("1");
            bool heard;
            drv.last_damage(Clock::now(), 60, 3000, &heard);
        }
        // (keys taken first, untimed: the code a key runs has been run as often as a session's keys run it)
        if (warm > 0) timed_keys(drv, warm, f.forth, f.forth_ctrl, f.back, f.back_ctrl);
        KeyCpu cpu0(g_app);
        if (!keys_hook("start")) return 1;
        std::vector<double> ms = timed_keys(drv, times, f.forth, f.forth_ctrl, f.back, f.back_ctrl);
        double cpu = cpu0.per_key(2 * times);
        if (!keys_hook("stop")) return 1;
        std::printf("console-window %s median=%.3f p90=%.3f n=%zu cpu=%.3f\n", f.name, median(ms), p90(ms), ms.size(),
                    cpu);
        close_console(drv);
    }
    if (xterm && wanted("loop")) {
        // The loop's lines once Return is typed, then the shell's prompt of sorts: cat again.
        if (!open_xterm(drv, 80, 25, 0, 1, "read go; seq 100000; exec cat")) return 1;
        auto t0 = Clock::now();
        drv.key(XK_Return);
        bool heard;
        auto t1 = drv.last_damage(t0, 400, 120000, &heard);
        std::printf("console-window loop console=%.1f\n", ms_since(t0, t1));
        close_console(drv);
    } else if (wanted("loop") || wanted("rss")) {
        if (!open_console(drv, zol, 80, 25, 0, 1)) return 1;
        std::vector<double> rss;
        double console_ms = 0;
        for (int round = 0; round < 3; round++) {
            drv.type("loop 100000 [print \"line\"]");
            auto t0 = Clock::now();
            drv.key(XK_Return);
            bool heard;
            auto t1 = drv.last_damage(t0, 400, 120000, &heard);
            if (round == 0) console_ms = ms_since(t0, t1);
            rss.push_back(double(rss_kib(g_app)) / 1024.0);
        }
        close_console(drv);
        double cli_ms = cli_loop(zol);
        if (wanted("loop")) {
            std::printf("console-window loop console=%.1f cli=%.1f ratio=%.3f\n", console_ms, cli_ms,
                        cli_ms > 0 ? console_ms / cli_ms : 0.0);
        }
        if (wanted("rss")) std::printf("console-window rss first=%.1f second=%.1f third=%.1f\n", rss[0], rss[1], rss[2]);
    }
    std::fflush(stdout);
    XCloseDisplay(drv.d);
    return 0;
}
