// The toolkit's dialogs on the Xvfb of this folder's tests: request-file opens the file dialog as a top-level
// window of its own, xdotool types a name into it and presses Enter as a person would, and the script gets
// the file; an alert opens centred over the window it belongs to, which stays painted under it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support.h"
// Last: Xlib's macros must reach no other header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/gui-x11/xvfb.h"

namespace {

using namespace zol::test::x;
using zol::test::read_whole;

TEST(Dialogs, RequestFileOpensItsOwnWindowAndAnswersTheNameTypedThere) {
    const char* display = getenv("DISPLAY");
    Display* d = display && *display ? XOpenDisplay(display) : nullptr;
    if (!d) GTEST_SKIP() << "no X server for the dialog test";
    TempDir dir("zol-dialogs");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path + "/chosen.txt") << "x";
    std::string script = dir.path + "/ask.zol";
    std::ofstream(script) << "Zol []\nf: request-file/title/file \"Pick a file\" %" << dir.path
                          << "/\nprint [\"answer\" mold f]\n";
    std::string out = dir.path + "/out.txt";
    Child zol;
    zol.start({ZOL_EXE, script}, out, [] { unsetenv("ZOL_HEADLESS"); });
    ::Window w = 0;
    ASSERT_TRUE(until([&] { return (w = find_top_level(d, "Pick a file")) != 0; })) << read_whole(out);
    // The name field has the focus as the dialog opens; the keys go to the window xdotool focuses.
    std::string id = std::to_string(w);
    ASSERT_EQ(system(("xdotool windowfocus --sync " + id + " type --delay 20 chosen.txt").c_str()), 0);
    ASSERT_EQ(system("xdotool key Return"), 0);
    ASSERT_TRUE(zol.wait_end()) << read_whole(out);
    EXPECT_EQ(WEXITSTATUS(zol.status), 0) << read_whole(out);
    EXPECT_EQ(read_whole(out), "answer %" + dir.path + "/chosen.txt\n");
    EXPECT_EQ(find_top_level(d, "Pick a file"), 0u);
    XCloseDisplay(d);
}

uint32_t pixel_at(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    uint32_t v = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return v;
}

// Where a top-level window stands on the screen: x, y, width, height.
std::array<int, 4> place_of(Display* d, ::Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

// An alert over a window viewed without waiting, small and centred by the view or large and placed: the
// alert stands at the middle of that window, which is painted before and while the alert waits, also again
// after something covered it.
TEST(Dialogs, AnAlertOpensCentredOverItsWindowWhichStaysPainted) {
    const char* display = getenv("DISPLAY");
    Display* d = display && *display ? XOpenDisplay(display) : nullptr;
    if (!d) GTEST_SKIP() << "no X server for the dialog test";
    struct Owner {
        const char* size;
        const char* options;
    };
    const Owner owners[] = {{"300x200", ""}, {"600x400", " offset: 50x60"}};
    for (const Owner& o : owners) {
        SCOPED_TRACE(o.size);
        TempDir dir("zol-dialogs");
        ASSERT_FALSE(dir.path.empty());
        std::string script = dir.path + "/alert.zol";
        std::ofstream(script) << "Zol []\nview/no-wait/options layout [size " << o.size
                              << " backdrop 0.150.0] [text: \"owner\"" << o.options
                              << "]\nalert \"Look here\"\nprint \"closed\"\n";
        std::string out = dir.path + "/out.txt";
        Child zol;
        zol.start({ZOL_EXE, script}, out, [] { unsetenv("ZOL_HEADLESS"); });
        ::Window owner = 0, alert = 0;
        ASSERT_TRUE(until([&] { return (owner = find_top_level(d, "owner")) && (alert = find_top_level(d, "Message")); }))
            << read_whole(out);
        auto [ox, oy, ow, oh] = place_of(d, owner);
        auto [ax, ay, aw, ah] = place_of(d, alert);
        EXPECT_LE(std::abs((ax + aw / 2) - (ox + ow / 2)), 1) << ax << " " << aw << " " << ox << " " << ow;
        EXPECT_LE(std::abs((ay + ah / 2) - (oy + oh / 2)), 1) << ay << " " << ah << " " << oy << " " << oh;
        // A corner of the owner that the alert leaves uncovered.
        int px = ox + 20, py = oy + oh - 20;
        EXPECT_TRUE(until([&] { return pixel_at(d, px, py) == 0x009600; })) << std::hex << pixel_at(d, px, py);
        XSetWindowAttributes black{};
        black.background_pixel = BlackPixel(d, DefaultScreen(d));
        black.override_redirect = True;
        ::Window cover = XCreateWindow(d, DefaultRootWindow(d), ox, oy, unsigned(ow), unsigned(oh), 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &black);
        XMapRaised(d, cover);
        XSync(d, False);
        EXPECT_TRUE(until([&] { return pixel_at(d, px, py) == 0; })) << std::hex << pixel_at(d, px, py);
        XDestroyWindow(d, cover);
        XSync(d, False);
        EXPECT_TRUE(until([&] { return pixel_at(d, px, py) == 0x009600; })) << std::hex << pixel_at(d, px, py);
        close_window(d, alert);
        ASSERT_TRUE(zol.wait_end()) << read_whole(out);
        EXPECT_EQ(read_whole(out), "closed\n");
    }
    XCloseDisplay(d);
}

}  // namespace
