// A console's screen on an X display, timed from the key event to the pixels sent: a window of the window
// layer that paints rows of monospaced text as a terminal does, under an Xvfb of its own (stopped however
// the program ends), typed into through XTest from a second connection. Three figures, each the median and
// 90th percentile of many in milliseconds:
//   type   one character typed at 80x25: the input row is painted again, as a terminal's damage says;
//   scroll one line scrolled at 200x60: every row is painted again;
//   full   the whole 80x25 window painted again and shown (what every present cost before damage).
// The time ends when the loop has nothing more to do, which is after the layer's present. It prints
// "console <figure> median=<ms> p90=<ms>" lines; bench/console runs two builds of it interleaved and
// prints their ratios. BENCH_NO_SHM=1 starts the server without MIT-SHM; BENCH_TIMES sets the keys a figure
// takes (200), BENCH_FIGURES which figures run ("type,full").
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"
#include "platform/graphics/text_layout.h"
#include "platform/window/window.h"
// Last: Xlib's macros must reach no other header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace zol;
using namespace zol::window;
using Clock = std::chrono::steady_clock;

namespace {

pid_t g_server = -1;

void stop_server() {
    if (g_server > 0) {
        kill(g_server, SIGKILL);
        waitpid(g_server, nullptr, 0);
        g_server = -1;
    }
}

// An Xvfb on a free display; its number, or empty.
std::string start_server(bool shm) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    g_server = fork();
    if (g_server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the bench
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "2048x1280x24"};
        if (!shm) {
            argv.push_back("-extension");
            argv.push_back("MIT-SHM");
        }
        argv.push_back(nullptr);
        execv("/usr/bin/Xvfb", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
}

// The screen: rows of text, the last one the input row.
struct Screen {
    int cols = 80, rows = 25;
    int32_t font = 0;
    double char_w = 8, line_h = 16;
    std::vector<std::string> lines;
    int scrolled = 0;
    bool typed = false;
};
Screen g_screen;
constexpr int PAD = 3;

Rect row_rect(int row) {
    return Rect{0, int32_t(row * g_screen.line_h), int32_t(PAD + g_screen.cols * g_screen.char_w + PAD),
                int32_t((row + 1) * g_screen.line_h)};
}

intptr_t screen_proc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) noexcept {
    switch (message) {
        case WM_PAINT: {
            PaintStruct ps;
            graphics::Canvas* c = begin_paint(h, &ps);
            c->fill(ps.paint, 0xFFFCFCFC);
            graphics::TextFormat format;
            format.font = g_screen.font;
            for (int row = 0; row < g_screen.rows; row++) {
                Rect r = row_rect(row);
                if (r.bottom <= ps.paint.top || r.top >= ps.paint.bottom) continue;
                auto* layout = graphics::TextLayout::make(g_screen.lines[size_t(row)], format, 0, 0);
                if (layout && c->native()) layout->draw(c->native(), PAD, r.top, 0xFF000000);
                delete layout;
            }
            end_paint(h, &ps);
            return 0;
        }
        case WM_CHAR: {
            std::string& input = g_screen.lines.back();
            int last = g_screen.rows - 1;
            if (wp == 'a') {  // typed: the input row changes
                if (int(input.size()) >= g_screen.cols) input = ">> ";
                input += char('a' + g_screen.scrolled % 26);
                Rect r = row_rect(last);
                invalidate_rect(h, &r, false);
            } else if (wp == '\r') {  // a line entered: every row moves up one
                g_screen.lines.erase(g_screen.lines.begin());
                g_screen.scrolled++;
                g_screen.lines.push_back(">> " + std::string(size_t(g_screen.cols - 3), char('a' + g_screen.scrolled % 26)));
                invalidate_rect(h, nullptr, false);
            } else if (wp == 'f') {
                invalidate_rect(h, nullptr, false);
            }
            g_screen.typed = true;
            return 0;
        }
        default: break;
    }
    return def_window_proc(h, message, wp, lp);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double p90(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 9 / 10];
}

// Opens a screen of cols x rows, types the key `times` times, and answers the milliseconds of each from
// the key sent to the loop idle after showing what it changed.
std::vector<double> run(Display* driver, int cols, int rows, KeySym key, int times) {
    g_screen.cols = cols;
    g_screen.rows = rows;
    g_screen.lines.assign(size_t(rows), std::string());
    for (int i = 0; i < rows - 1; i++) {
        for (int k = 0; k < cols; k++) g_screen.lines[size_t(i)] += char('!' + (i * 7 + k) % 90);
    }
    g_screen.lines.back() = ">> ";
    int32_t width = int32_t(2 * PAD + cols * g_screen.char_w), height = int32_t(rows * g_screen.line_h);
    Hwnd w = create_window(0, "BenchScreen", "console bench", WS_CAPTION | WS_VISIBLE, 0, 0, width, height, 0, 0, nullptr);
    auto drain = [] {
        Msg m;
        while (peek_message(&m, PM_REMOVE)) {
            translate_message(m);
            dispatch_message(m);
        }
    };
    // Shown and focused before the first key.
    auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until) {
        drain();
        ::Window focus;
        int revert;
        XGetInputFocus(driver, &focus, &revert);
        if (get_active_window() == w && focus != None && focus != PointerRoot) break;
    }
    for (int i = 0; i < 10; i++) drain();
    KeyCode code = XKeysymToKeycode(driver, key);
    std::vector<double> ms;
    for (int i = 0; i < times; i++) {
        g_screen.typed = false;
        auto t0 = Clock::now();
        XTestFakeKeyEvent(driver, code, True, CurrentTime);
        XFlush(driver);
        until = t0 + std::chrono::seconds(5);
        while (!g_screen.typed && Clock::now() < until) drain();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        XTestFakeKeyEvent(driver, code, False, CurrentTime);
        XSync(driver, False);
        for (int k = 0; k < 3; k++) drain();
    }
    destroy_window(w);
    drain();
    return ms;
}

}  // namespace

int main() {
    bool shm = !getenv("BENCH_NO_SHM") || std::string(getenv("BENCH_NO_SHM")) != "1";
    std::string display = start_server(shm);
    if (display.empty()) {
        std::fprintf(stderr, "console: Xvfb did not start\n");
        return 1;
    }
    std::atexit(stop_server);
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("ZOL_HEADLESS");
    Display* driver = XOpenDisplay(display.c_str());
    if (!driver) {
        std::fprintf(stderr, "console: no connection to %s\n", display.c_str());
        return 1;
    }
    WindowClass c;
    c.name = "BenchScreen";
    c.proc = screen_proc;
    register_class(c);
    graphics::FontSpec spec;
    spec.family = "DejaVu Sans Mono";
    spec.pixels = 13;
    g_screen.font = graphics::fonts::make(spec, 13);
    graphics::TextFormat format;
    format.font = g_screen.font;
    if (auto* probe = graphics::TextLayout::make("XXXXXXXXXX", format, 0, 0)) {
        g_screen.char_w = probe->size().x / 10;
        g_screen.line_h = std::max(1.0, std::ceil(probe->size().y));
        delete probe;
    }
    int times = getenv("BENCH_TIMES") ? std::atoi(getenv("BENCH_TIMES")) : 200;
    struct Figure {
        const char* name;
        int cols, rows;
        KeySym key;
    } figures[] = {{"type", 80, 25, XK_a}, {"scroll", 200, 60, XK_Return}, {"full", 80, 25, XK_f}};
    const char* only = getenv("BENCH_FIGURES");  // some of them, by name ("type,full")
    for (const Figure& f : figures) {
        if (only && !std::strstr(only, f.name)) continue;
        std::vector<double> ms = run(driver, f.cols, f.rows, f.key, times);
        std::printf("console %s median=%.3f p90=%.3f\n", f.name, median(ms), p90(ms));
        std::fflush(stdout);
    }
    XCloseDisplay(driver);
    return 0;
}
