// The X presenter: one X window per top-level window of the layer (children and popups' contents are the
// layer's own pixels), the rectangle of its composed pixels that changed since the last present put on it
// from an image kept between presents (in memory shared with the server where it offers MIT-SHM, else sent
// in the request), and the display's events turned into the layer's input and window messages. Top-level
// windows are opaque: per-pixel alpha would need a compositor. Without a window manager (as under Xvfb)
// frames are 0 and focus is set here.
#include "platform/interrupt.h"
#include "platform/window/internal.h"
#include "platform/window/presenter.h"
#include "platform/window/utf8.h"
#include "platform/window/x11.h"
// After the layer's headers: Xlib's macros (None, Bool...) must not reach them.
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace zol::window::detail {

std::atomic<int> g_x_windows{0};
std::atomic<bool> g_x_lost{false};

namespace {

int on_error(Display* display, XErrorEvent* e) {
    char text[256] = "";
    if (const Xlib* x = xlib()) x->XGetErrorText(display, e->error_code, text, sizeof text);
    std::fprintf(stderr, "X error ignored: %s (request %d.%d, resource 0x%lx)\n", text, e->request_code,
                 e->minor_code, e->resourceid);
    return 0;
}

[[noreturn]] void connection_lost() {
    std::fputs("*** The connection to the X display was lost\n", stderr);
    std::fflush(stderr);
    _exit(254);
}

// A lost connection: with windows on the display (or where Xlib would end the process after the handler
// anyway) the process ends; otherwise only the clipboard used the display, and the GUI goes on headless.
int on_io_error(Display*) {
    if (g_x_windows.load() > 0 || !xlib()->XSetIOErrorExitHandler) connection_lost();
    g_x_lost = true;
    return 0;
}

// Called after on_io_error; returning leaves the connection dead (Xlib refuses every later call on it)
// and the process going on.
void on_io_exit(Display*, void*) {
    if (g_x_windows.load() > 0) connection_lost();
}

// The DPI of the display: the Xft.dpi resource, else 96; ZOL_DPI over both.
uint32_t display_dpi(const Xlib& x, Display* d) {
    if (uint32_t dpi = dpi_from_environment()) return dpi;
    if (const char* resources = x.XResourceManagerString(d)) {
        for (const char* at = resources; at && *at; at = std::strchr(at, '\n') ? std::strchr(at, '\n') + 1 : nullptr) {
            if (std::strncmp(at, "Xft.dpi:", 8) == 0) {
                double dpi = std::strtod(at + 8, nullptr);
                if (dpi >= 48 && dpi <= 960) return uint32_t(dpi + 0.5);
            }
        }
    }
    return 96;
}

// Set by the error handler that stands in while a shared segment is attached: the server cannot reach it.
std::atomic<bool> g_attach_failed{false};

int on_attach_error(Display*, XErrorEvent*) {
    g_attach_failed = true;
    return 0;
}

// Ctrl-C in a window whose program is too busy to read its events (the console running a loop): a thread
// that looks, a few times a second, into the program's own queue (Xlib locks it for each thread), leaving
// every event where it is, finds the key there when the program has read nothing of its display for a while,
// and the key stops the evaluation as it does in a terminal. A program that reads its events sees the key
// itself (the console copies with it); nothing is stopped but a line the console is running. A window
// closed while such a line keeps the program from its events stops the line too, so that the close is then
// taken as ever. (The thread hears no key itself: a key typed into a program that reads its events wakes
// that program alone.) Its own connection tells it when the display is gone.
// The watch's pipe that wakes its thread.
std::atomic<int> g_watch_wake{-1};

class InterruptWatch {
public:
    static std::shared_ptr<InterruptWatch> start(const Xlib& x, Display* program, Atom protocols, Atom close) {
        Display* d = x11_open();
        if (!d) return nullptr;
        auto watch = std::make_shared<InterruptWatch>(x, d);
        if (pipe(watch->wake_) != 0) {
            x.XCloseDisplay(d);
            watch->d_ = nullptr;
            return nullptr;
        }
        fcntl(watch->wake_[1], F_SETFL, O_NONBLOCK);
        // A line starting wakes the thread (the pipe is never closed: the thread outlives every window).
        g_watch_wake = watch->wake_[1];
        platform::g_evaluating_changed = [] {
            char byte = 0;
            [[maybe_unused]] ssize_t n = ::write(g_watch_wake, &byte, 1);
        };
        watch->program_ = program;
        watch->protocols_ = protocols;
        watch->close_ = close;
        // The thread keeps the watch; the program ends with it waiting.
        std::thread([watch] { watch->run(); }).detach();
        return watch;
    }

    InterruptWatch(const Xlib& x, Display* d) : x_(x), d_(d) {}

    // The program has a window: the thread looks into its queue from now on.
    void hear() {
        windows_ = true;
        wake();
    }

    // The program read an event of its own connection.
    void read() { reads_++; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto PATIENCE = std::chrono::milliseconds(400);
    static constexpr int TICK_MS = 200;
    static constexpr auto LOST_GRACE = std::chrono::seconds(2);

    void wake() {
        char byte = 0;
        [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    }

    struct Seen {
        Atom protocols, close;
        bool closing = false;
        int events = 0;
        std::vector<XKeyEvent> keys = {};  // the keys pressed with Control, their symbols looked up after the look
    };
    // (called with the program's connection locked: it calls nothing of Xlib)
    static Bool look(Display*, XEvent* e, XPointer arg) noexcept {
        auto* seen = reinterpret_cast<Seen*>(arg);
        seen->events++;
        if (e->type == ClientMessage && e->xclient.message_type == seen->protocols &&
            Atom(e->xclient.data.l[0]) == seen->close) {
            seen->closing = true;
        }
        if (e->type == KeyPress && (e->xkey.state & ControlMask) && seen->keys.size() < 64) seen->keys.push_back(e->xkey);
        return False;  // each event stays in the queue
    }

    // A Ctrl-C among the keys looked at (their codes mean the same on the thread's own connection).
    bool control_c(std::vector<XKeyEvent>& keys) const {
        for (XKeyEvent& k : keys) {
            k.display = d_;
            KeySym sym = x_.XLookupKeysym(&k, 0);
            if (sym == XK_c || sym == XK_C) return true;
        }
        return false;
    }

    // A line the console runs, or a handler that keeps the program busy while the console waits for a line.
    static bool stoppable() {
        return platform::interrupts_caught() && (platform::g_evaluating || platform::g_handling > 0);
    }

    // The display went while the program has windows on it, so it cannot go on. A line the console runs
    // (which may never call on the display again: `forever [x: 1]`) stops as a halt would, and the
    // program's next call on its connection ends the process with the message and 254; one that makes
    // no such call soon is not waited for.
    static void display_gone() {
        if (g_x_windows.load() == 0) return;  // only the clipboard used it: the GUI goes on headless
        if (stoppable()) platform::interrupt_raise();
        std::this_thread::sleep_for(LOST_GRACE);
        connection_lost();
    }

    static Bool is_key_press(Display*, XEvent* e, XPointer) noexcept { return e->type == KeyPress ? True : False; }
    // The keys typed while the line kept the program busy (the Ctrl-C among them) go with the line, as a
    // terminal's go when its Ctrl-C stops one: they were meant for it, not for the prompt that follows. Their
    // releases stay, so that no key the program saw go down is left down.
    void drop_typed() {
        XEvent e;
        while (x_.XCheckIfEvent(program_, &e, is_key_press, nullptr)) {
        }
    }

    void run() {
        // The program's reads as last counted, and since when they stand still.
        uint64_t counted = reads_.load();
        Clock::time_point still = Clock::now();
        for (;;) {
            // Asleep until the program has a window or a line runs (either wakes the thread); then a look a
            // tick, as a handler that keeps the program busy tells nothing when it starts.
            uint64_t now_reads = reads_.load();
            if (now_reads != counted) {
                counted = now_reads;
                still = Clock::now();
            }
            int wait = windows_.load() || platform::g_evaluating ? TICK_MS : -1;
            pollfd fds[2] = {{x_.XConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int n = poll(fds, 2, wait);
            if (n < 0 && errno != EINTR) return;
            // The display is gone: nothing is left to watch.
            if (g_x_lost || (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) return display_gone();
            if (fds[1].revents & POLLIN) {
                char bytes[64];
                [[maybe_unused]] ssize_t got = ::read(wake_[0], bytes, sizeof bytes);
            }
            // (the thread's own connection asks for no event: what comes on it is read and let go)
            while (x_.XPending(d_) > 0) {
                XEvent e;
                x_.XNextEvent(d_, &e);
            }
            // A program that neither read its events for a while nor waits for them is busy: a Ctrl-C or a
            // close in its queue stops the line. What the look read from the connection waits in the queue,
            // where the program, woken, takes it.
            if (stoppable() && reads_.load() == counted && Clock::now() >= still + PATIENCE && !gui_waiting()) {
                Seen seen{protocols_, close_};
                seen.keys.reserve(64);  // (the look allocates nothing)
                XEvent e;
                x_.XCheckIfEvent(program_, &e, look, reinterpret_cast<XPointer>(&seen));
                if (control_c(seen.keys)) {
                    drop_typed();
                    platform::interrupt_raise();
                } else if (seen.closing) {
                    platform::interrupt_raise();
                }
                if (seen.events > 0) detail::wake();
            }
        }
    }

    const Xlib& x_;
    Display* d_;
    Display* program_ = nullptr;
    Atom protocols_ = 0, close_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<uint64_t> reads_{0};
    std::atomic<bool> windows_{false};
};

// The pixels a top-level window shows, kept between presents and made again only when its size changes: an
// image in memory shared with the server, else one whose rectangles travel in the requests. `pixels` is where
// composition writes (0x00RRGGBB words): the image's own memory when the visual takes such words as they
// are, else `words`, converted pixel by pixel into the image.
struct Image {
    XImage* image = nullptr;
    // Null when not shared; where it stays put, as the image points at it.
    std::unique_ptr<XShmSegmentInfo> shm;
    std::vector<uint32_t> words;
    std::vector<char> bytes;  // the image's memory when neither shared nor direct
    uint32_t* pixels = nullptr;
    size_t stride = 0;
    int32_t width = 0, height = 0;
    bool shared() const { return shm != nullptr; }
};

// A move of a window's pixels asked of the server, with the number of its request.
struct Issued {
    unsigned long serial;
    Move move;
};
// Moves kept to carry the parts reported lost along: a report comes soon after the moves it missed.
constexpr size_t ISSUED_KEPT = 64;

// What the presenter keeps of a shown top-level window, to bring the display in line with it.
struct Shown {
    ::Window xid = 0;
    XIC ic = nullptr;
    Image image;
    std::deque<Issued> moves;  // asked of the server, perhaps not yet made when a report was sent
    Rect rect;           // the geometry last asked for or reported
    bool mapped = false;      // asked to be mapped
    bool viewable = false;    // reported mapped
    bool iconic = false;
    std::string title;
    uint32_t cursor = 0;
    // What a window manager's frame adds on each side (_NET_FRAME_EXTENTS; 0 without one): the layer's
    // rectangle starts at the frame's corner, as positions asked for under north-west gravity do.
    Rect frame;
    bool frame_read = false;  // the window manager said it (a window not yet framed takes the last one said)
};

class X11 final : public Presenter {
public:
    X11(const Xlib& x, Display* d) : x_(x), d_(d) {
        screen_ = x_.XDefaultScreen(d_);
        root_ = x_.XRootWindow(d_, screen_);
        dpi_ = display_dpi(x_, d_);
        wm_protocols_ = atom("WM_PROTOCOLS");
        wm_delete_ = atom("WM_DELETE_WINDOW");
        net_wm_name_ = atom("_NET_WM_NAME");
        utf8_string_ = atom("UTF8_STRING");
        frame_extents_ = atom("_NET_FRAME_EXTENTS");
        Bool supported = False;
        x_.XkbSetDetectableAutoRepeat(d_, True, &supported);
        num_lock_ = x_.XkbKeysymToModifiers(d_, XK_Num_Lock);
        // Dead keys and Compose without an input method's preedit, in the user's locale (its Compose table),
        // which the input method keeps: the process's own locale is put back.
        const char* was = std::setlocale(LC_CTYPE, nullptr);
        std::string kept = was ? was : "C";
        std::setlocale(LC_CTYPE, "");
        x_.XSetLocaleModifiers("@im=none");
        im_ = x_.XOpenIM(d_, nullptr, nullptr, nullptr);
        std::setlocale(LC_CTYPE, kept.c_str());
        visual_ = x_.XDefaultVisual(d_, screen_);
        depth_ = x_.XDefaultDepth(d_, screen_);
        // 0x00RRGGBB words are the visual's pixels as they are on the common true-colour screens.
        direct_ = (depth_ == 24 || depth_ == 32) && visual_->c_class == TrueColor && visual_->red_mask == 0xFF0000 &&
                  visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;
    }

    const char* name() const override { return "x11"; }
    bool lost() const override { return g_x_lost && shown_.empty(); }
    int fd() const override { return x_.XConnectionNumber(d_); }
    // Inside pump the reports wait for it to come back: a nested loop must not spin on them.
    bool queued() override { return !pumping_ && x_.XPending(d_) > 0; }

    bool live() const override {
        for (const auto& [hwnd, s] : shown_) {
            if (s.mapped) return true;
        }
        return false;
    }

    void pump() override {
        // A procedure that peeks at the queue while an event is handled must not handle the next one inside.
        if (pumping_) return;
        pumping_ = true;
        reconcile();
        bool heard = false;
        while (x_.XPending(d_)) {
            XEvent e;
            x_.XNextEvent(d_, &e);
            if (watch_) watch_->read();
            if (x_.XFilterEvent(&e, 0)) continue;
            handle(e);
            heard = true;
        }
        // What the procedures did as the reports were handled (a resize actor that sized its window again)
        // goes to the display now: the program may wait next for events that nothing else sends.
        if (heard) reconcile();
        // A window that became viewable just now takes the focus at once: the program may wait next for
        // events that nothing else sends (a window closed, the focus went to the root, and the next one opens).
        if (mapped_now_) {
            mapped_now_ = false;
            take_focus();
            x_.XFlush(d_);
        }
        pumping_ = false;
    }

    void withdraw(Hwnd hwnd) override {
        if (pumping_) return;  // the pump's own reconcile takes it away
        auto it = shown_.find(hwnd);
        if (it == shown_.end()) return;
        destroy(it->first, it->second);
        shown_.erase(it);
        x_.XFlush(d_);
    }

    void present() override {
        bool sent = false, shared = false;
        for (auto& [hwnd, s] : shown_) {
            Window* w = find(hwnd);
            if (!w || !s.viewable || (!w->compose && w->damage.empty() && w->moves.empty())) continue;
            int32_t width = w->rect.width(), height = w->rect.height();
            if (width <= 0 || height <= 0) continue;
            bool fresh = s.image.width != width || s.image.height != height;
            if (fresh && !make_image(s.image, width, height)) continue;
            if (s.image.shared()) shared_read();
            if (!compose_changed(hwnd, fresh, s.image.pixels, s.image.stride, &changes_)) continue;
            for (const Move& m : changes_.moves) copy(s, m);
            for (const Rect& r : changes_.rects) {
                put(s, r);
                stats_.presents++;
                stats_.pixels += uint64_t(r.width()) * uint64_t(r.height());
                stats_.last = r;
            }
            sent = true;
            shared = shared || s.image.shared();
        }
        // Shared pixels are read by the server when it takes the request, which must be before they change
        // again: the next present waits for that (shared_read), not this one, so that the display has the
        // pixels without the program waiting on a round trip each time.
        if (shared) shared_sent_ = NextRequest(d_) - 1;
        if (sent) x_.XFlush(d_);
    }

    // Before shared pixels are written: the server has read those sent (a key or a tick heard since says so
    // without asking; else a round trip makes sure).
    void shared_read() {
        if (shared_sent_ && LastKnownRequestProcessed(d_) < shared_sent_) x_.XSync(d_, False);
        shared_sent_ = 0;
    }

    PresentStats present_stats() const override { return stats_; }

    std::vector<Monitor> monitors() override {
        std::vector<Monitor> out;
        if (x_.XRRGetMonitors) {
            int count = 0;
            XRRMonitorInfo* info = x_.XRRGetMonitors(d_, root_, True, &count);
            for (int i = 0; i < count; i++) {
                Monitor m{Rect{info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height}, dpi_};
                // The primary first.
                if (info[i].primary) {
                    out.insert(out.begin(), m);
                } else {
                    out.push_back(m);
                }
            }
            if (info) x_.XRRFreeMonitors(info);
        }
        if (out.empty()) {
            out.push_back(Monitor{Rect{0, 0, x_.XDisplayWidth(d_, screen_), x_.XDisplayHeight(d_, screen_)}, dpi_});
        }
        return out;
    }

    uint32_t dpi() override { return dpi_; }

    Rect decoration(Hwnd hwnd) override {
        auto at = shown_.find(hwnd);
        if (at != shown_.end() && at->second.frame_read) return at->second.frame;
        return last_frame_;
    }

    Point pointer() override {
        ::Window root, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned int mask;
        x_.XQueryPointer(d_, root_, &root, &child, &rx, &ry, &wx, &wy, &mask);
        return Point{rx, ry};
    }

    bool clipboard_write(const std::vector<ClipboardData>& offers, Selection which) override {
        X11Clipboard* c = clipboard();
        return c && c->write(offers, which);
    }
    int clipboard_read(const std::vector<std::string>& types, ClipboardData* out, Selection which) override {
        X11Clipboard* c = clipboard();
        return c ? c->read(types, out, which, [this] { return keep_shown(); }) : -1;
    }

private:
    Atom atom(const char* name) { return x_.XInternAtom(d_, name, False); }

    // What the display reports of the windows' looks and sizes: served while the clipboard is read.
    static Bool is_look_or_size(Display*, XEvent* e, XPointer) noexcept {
        switch (e->type) {
            case Expose:
            case GraphicsExpose:
            case NoExpose:
            case ConfigureNotify: return True;
            case PropertyNotify: return e->xproperty.state == PropertyNewValue ? True : False;  // frame extents
            default: return False;
        }
    }
    static Bool is_control_c(Display*, XEvent* e, XPointer) noexcept {
        if (e->type != KeyPress || !(e->xkey.state & ControlMask)) return False;
        KeySym sym = xlib()->XLookupKeysym(&e->xkey, 0);
        return sym == XK_c || sym == XK_C ? True : False;
    }
    // While the clipboard is read from another program (for seconds, with a slow owner) the program's windows
    // stay shown, take the sizes they are given and run their timers, as when idle; input waits in the queue,
    // in its order, for the loop after the read (a paste starting inside the paste would be refused). Ctrl-C
    // typed into one of them, or from the terminal, stops the read: false. It stops a console line that waits
    // in the read too, as it does one that runs.
    bool keep_shown() {
        if (pumping_) return true;
        XEvent e;
        if (x_.XCheckIfEvent(d_, &e, is_control_c, nullptr)) {
            if (platform::interrupts_caught() && platform::g_evaluating) platform::interrupt_raise();
            return false;
        }
        if (platform::interrupt_pending()) return false;
        // (as in pump: code run by a resize or a timer that looks at the queue leaves the input waiting there)
        pumping_ = true;
        while (x_.XCheckIfEvent(d_, &e, is_look_or_size, nullptr)) handle(e);
        serve_while_waiting();
        pumping_ = false;
        present();
        return true;
    }

    X11Clipboard* clipboard() {
        if (!clipboard_) clipboard_ = x11_clipboard();
        return clipboard_.get();
    }

    Hwnd hwnd_of(::Window xid) const {
        auto at = by_xid_.find(xid);
        return at == by_xid_.end() ? 0 : at->second;
    }

    static bool shows(const Window* w) { return (w->style & WS_VISIBLE) && !w->minimized; }

    // A popup without a caption, or one that never takes the activation (a menu, a tooltip, a dropped list,
    // which has a border), is placed by no window manager.
    static bool unmanaged(const Window* w) {
        return (w->style & WS_POPUP) && (!(w->style & WS_CAPTION) || (w->ex_style & WS_EX_NOACTIVATE));
    }

    void create(Window* w) {
        Shown s;
        XSetWindowAttributes a{};
        a.background_pixel = x_.XBlackPixel(d_, screen_);
        a.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask |
                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | PropertyChangeMask;
        a.override_redirect = unmanaged(w) ? True : False;
        s.rect = w->rect;
        s.xid = x_.XCreateWindow(d_, root_, w->rect.left, w->rect.top, unsigned(std::max(w->rect.width(), 1)),
                                 unsigned(std::max(w->rect.height(), 1)), 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect, &a);
        x_.XSetWMProtocols(d_, s.xid, &wm_delete_, 1);
        // The position asked for is kept by a window manager that honours it.
        XSizeHints hints{};
        hints.flags = PPosition | USPosition;
        hints.x = w->rect.left;
        hints.y = w->rect.top;
        x_.XSetWMNormalHints(d_, s.xid, &hints);
        if (im_) {
            s.ic = x_.XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s.xid,
                                XNFocusWindow, s.xid, nullptr);
        }
        if (!a.override_redirect) {
            if (!watch_tried_) {
                watch_tried_ = true;
                watch_ = InterruptWatch::start(x_, d_, wm_protocols_, wm_delete_);
            }
            if (watch_) watch_->hear();
        }
        by_xid_[s.xid] = w->self;
        shown_[w->self] = std::move(s);
        g_x_windows++;
    }

    // A window's image of the given size (the one it had is let go); false when none can be made.
    bool make_image(Image& image, int32_t width, int32_t height) {
        free_image(image);
        if (!gc_) gc_ = x_.XCreateGC(d_, root_, 0, nullptr);
        if (shm_usable_) make_shared(image, width, height);
        if (!image.image) {
            image.image = x_.XCreateImage(d_, visual_, unsigned(depth_), ZPixmap, 0, nullptr, unsigned(width),
                                          unsigned(height), 32, 0);
            if (!image.image) return false;
            if (direct_ && image.image->bits_per_pixel == 32) {
                image.words.assign(size_t(image.image->bytes_per_line / 4) * size_t(height), 0);
                image.image->data = reinterpret_cast<char*>(image.words.data());
            } else {
                image.bytes.assign(size_t(image.image->bytes_per_line) * size_t(height), 0);
                image.image->data = image.bytes.data();
            }
        }
        XImage* im = image.image;
        bool as_is = direct_ && im->bits_per_pixel == 32 && im->byte_order == LSBFirst;
        if (as_is) {
            image.pixels = reinterpret_cast<uint32_t*>(im->data);
            image.stride = size_t(im->bytes_per_line / 4);
        } else {
            image.words.assign(size_t(width) * size_t(height), 0);
            image.pixels = image.words.data();
            image.stride = size_t(width);
        }
        image.width = width;
        image.height = height;
        stats_.buffers++;
        stats_.shared = image.shared();
        return true;
    }

    // An image in a shared segment, when the server offers the extension and can attach the segment (a
    // server on another machine cannot: then none is tried again).
    void make_shared(Image& image, int32_t width, int32_t height) {
        const Xshm* shm = xshm();
        if (shm_usable_ < 0) shm_usable_ = shm && shm->XShmQueryExtension(d_) ? 1 : 0;
        if (!shm_usable_) return;
        auto kept = std::make_unique<XShmSegmentInfo>();
        XShmSegmentInfo& info = *kept;
        XImage* im = shm->XShmCreateImage(d_, visual_, unsigned(depth_), ZPixmap, nullptr, &info, unsigned(width),
                                          unsigned(height));
        if (!im) return;
        info.shmid = shmget(IPC_PRIVATE, size_t(im->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        void* at = info.shmid >= 0 ? shmat(info.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        bool attached = false;
        if (at != reinterpret_cast<void*>(-1)) {
            info.shmaddr = im->data = static_cast<char*>(at);
            info.readOnly = False;
            g_attach_failed = false;
            auto previous = x_.XSetErrorHandler(on_attach_error);
            attached = shm->XShmAttach(d_, &info) && (x_.XSync(d_, False), !g_attach_failed);
            x_.XSetErrorHandler(previous);
        }
        // Gone once both sides let it go.
        if (info.shmid >= 0) shmctl(info.shmid, IPC_RMID, nullptr);
        if (attached) {
            image.image = im;
            image.shm = std::move(kept);
            return;
        }
        if (at != reinterpret_cast<void*>(-1)) shmdt(at);
        im->data = nullptr;
        XDestroyImage(im);
        shm_usable_ = 0;
    }

    void free_image(Image& image) {
        if (image.image) {
            if (image.shared()) {
                xshm()->XShmDetach(d_, image.shm.get());
                shmdt(image.shm->shmaddr);
            }
            image.image->data = nullptr;  // its memory is the segment's or a vector's
            XDestroyImage(image.image);
        }
        image = Image{};
    }

    // A rectangle of a window's image onto its X window.
    void put(Shown& s, const Rect& r) {
        Image& image = s.image;
        XImage* im = image.image;
        if (image.pixels != reinterpret_cast<uint32_t*>(im->data)) {
            for (int32_t y = r.top; y < r.bottom; y++) {
                for (int32_t x = r.left; x < r.right; x++) {
                    XPutPixel(im, x, y, pixel_of(image.pixels[size_t(y) * image.stride + size_t(x)]));
                }
            }
        }
        if (image.shared()) {
            xshm()->XShmPutImage(d_, s.xid, gc_, im, r.left, r.top, r.left, r.top, unsigned(r.width()),
                                 unsigned(r.height()), False);
        } else {
            x_.XPutImage(d_, s.xid, gc_, im, r.left, r.top, r.left, r.top, unsigned(r.width()), unsigned(r.height()));
        }
    }

    // Pixels the window shows moved within a rectangle, by the server: where the source was not shown (another
    // window over it) the server reports it (GraphicsExpose), and that part is sent again.
    void copy(Shown& s, const Move& m) {
        Rect to = intersect(shifted(m.rect, m.dx, m.dy), m.rect);
        if (to.empty()) return;
        s.moves.push_back(Issued{NextRequest(d_), m});
        if (s.moves.size() > ISSUED_KEPT) s.moves.pop_front();
        x_.XCopyArea(d_, s.xid, s.xid, gc_, to.left - m.dx, to.top - m.dy, unsigned(to.width()), unsigned(to.height()),
                     to.left, to.top);
        stats_.moves++;
    }

    // A part of a window the display lost (exposed, or left behind by a move whose source it did not show),
    // as it was when the server reported it: the moves the server had not made then have taken it along
    // too. Moves the server had made before the report are forgotten: later reports come after them.
    void lost(Shown& s, Window* w, Rect r, unsigned long serial) {
        made(s, serial);
        Region parts;
        parts.add(r);
        for (const Issued& i : s.moves) {
            std::vector<Rect> before = parts.rects;
            for (const Rect& p : before) {
                parts.add(intersect(shifted(intersect(p, i.move.rect), i.move.dx, i.move.dy), i.move.rect));
            }
        }
        for (const Rect& p : parts.rects) damage_top(w, p);
    }

    // The server reported something after making the requests up to serial: the moves among them are made.
    static void made(Shown& s, unsigned long serial) {
        while (!s.moves.empty() && s.moves.front().serial <= serial) s.moves.pop_front();
    }

    // A colour as a pixel of a true-colour visual whose masks are not the common ones.
    unsigned long pixel_of(uint32_t rgb) const {
        auto channel = [](uint32_t value, unsigned long mask) -> unsigned long {
            if (!mask) return 0;
            int shift = __builtin_ctzl(mask);
            unsigned long top = mask >> shift;
            return ((value * top + 127) / 255) << shift;
        };
        return channel((rgb >> 16) & 0xFF, visual_->red_mask) | channel((rgb >> 8) & 0xFF, visual_->green_mask) |
               channel(rgb & 0xFF, visual_->blue_mask);
    }

    void destroy(Hwnd hwnd, Shown& s) {
        x_.XDestroyWindow(d_, s.xid);
        forget(hwnd, s);
    }

    // What the presenter keeps of an X window that is gone, let go of.
    void forget(Hwnd hwnd, Shown& s) {
        free_image(s.image);
        if (s.ic) x_.XDestroyIC(s.ic);
        g_x_windows--;
        by_xid_.erase(s.xid);
        if (focused_ == hwnd) focused_ = 0;
        // A window's grabs end with it.
        if (grabbed_pointer_ == s.xid) grabbed_pointer_ = 0;
        if (grabbed_keyboard_ == s.xid) grabbed_keyboard_ = 0;
    }

    // Whether a window whose X window another client destroyed still waits for the close posted to it, and
    // is not to be shown meanwhile. Once the close was handled and the window stayed, it is shown again.
    bool awaiting_close(Hwnd hwnd) {
        auto at = std::find(closing_.begin(), closing_.end(), hwnd);
        if (at == closing_.end()) return false;
        Layer& L = layer();
        {
            std::lock_guard<std::mutex> hold(L.queue_lock);
            for (const Msg& m : L.queue) {
                if (m.hwnd == hwnd && m.message == WM_CLOSE) return true;
            }
        }
        closing_.erase(at);
        return false;
    }

    void set_title(Shown& s, const std::string& text) {
        s.title = text;
        auto bytes = reinterpret_cast<const unsigned char*>(text.data());
        x_.XChangeProperty(d_, s.xid, net_wm_name_, utf8_string_, 8, PropModeReplace, bytes, int(text.size()));
        // The older name too, with its length: a title holding a NUL is not cut there.
        x_.XChangeProperty(d_, s.xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, int(text.size()));
    }

    ::Cursor cursor_for(uint32_t shape) {
        unsigned int font = XC_left_ptr;
        switch (shape) {
            case IDC_IBEAM: font = XC_xterm; break;
            case IDC_HAND: font = XC_hand2; break;
            case IDC_CROSS: font = XC_crosshair; break;
            case IDC_SIZEWE: font = XC_sb_h_double_arrow; break;
            case IDC_SIZENS: font = XC_sb_v_double_arrow; break;
            default: break;
        }
        auto at = cursors_.find(font);
        if (at != cursors_.end()) return at->second;
        return cursors_[font] = x_.XCreateFontCursor(d_, font);
    }

    // The display made to show what the layer's top-level windows are now.
    void reconcile() {
        Layer& L = layer();
        for (auto it = shown_.begin(); it != shown_.end();) {
            if (!find(it->first)) {
                destroy(it->first, it->second);
                it = shown_.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(closing_, [](Hwnd hwnd) { return !find(hwnd); });
        for (Hwnd hwnd : L.top_levels) {
            Window* w = find(hwnd);
            if (!w) continue;
            if (!shown_.count(hwnd)) {
                if (awaiting_close(hwnd)) continue;
                create(w);
                // A window with an owner (a dialog) stays with it, as a window manager keeps transients.
                auto owner = shown_.find(w->owner);
                if (owner != shown_.end()) x_.XSetTransientForHint(d_, shown_[hwnd].xid, owner->second.xid);
            }
            Shown& s = shown_[hwnd];
            if (s.title != w->text) set_title(s, w->text);
            if (w->minimized) {
                if (s.mapped && !s.iconic) x_.XIconifyWindow(d_, s.xid, screen_);
                s.iconic = true;
                continue;
            }
            if (!(w->rect.left == s.rect.left && w->rect.top == s.rect.top && w->rect.right == s.rect.right &&
                  w->rect.bottom == s.rect.bottom)) {
                s.rect = w->rect;
                x_.XMoveResizeWindow(d_, s.xid, w->rect.left, w->rect.top, unsigned(std::max(w->rect.width(), 1)),
                                     unsigned(std::max(w->rect.height(), 1)));
            }
            bool visible = shows(w);
            if (visible && (!s.mapped || s.iconic)) {
                x_.XMapWindow(d_, s.xid);
                // A popup (a dropped list, a menu) comes up over the windows raised since it was made.
                if ((w->ex_style & WS_EX_TOPMOST) || (w->style & WS_POPUP)) x_.XRaiseWindow(d_, s.xid);
                s.mapped = true;
                s.iconic = false;
            } else if (!visible && s.mapped) {
                x_.XUnmapWindow(d_, s.xid);
                s.mapped = s.viewable = false;
            }
            if (s.cursor != L.cursor_shape) {
                s.cursor = L.cursor_shape;
                x_.XDefineCursor(d_, s.xid, cursor_for(s.cursor));
            }
        }
        take_focus();
        if (find(L.grab)) {
            grab(L.grab, true);
        } else {
            // An owned popup of no window manager's that holds the capture (a combo box's dropped list) must
            // hear a press anywhere, to close: nothing else tells it that the pointer went to another client.
            Window* held = find(L.capture);
            grab(held && !held->parent && held->owner && unmanaged(held) ? L.capture : 0, false);
        }
        flush_made();
    }

    // Sends the requests made since this was last called, if any: the pump reconciles several times a key
    // and most often makes none, and a flush of nothing costs the library's locks and checks each time.
    void flush_made() {
        if (NextRequest(d_) == flushed_before_) return;
        x_.XFlush(d_);
        flushed_before_ = NextRequest(d_);
    }

    // The active window takes the display's focus once it can (an unmapped window cannot).
    void take_focus() {
        Hwnd active = get_active_window();
        // (a focus the display moved, waiting its turn behind the keys typed before it, is not taken back)
        if (active == focused_ || activation_queued()) return;
        auto at = shown_.find(active);
        if (at != shown_.end() && at->second.viewable) {
            x_.XRaiseWindow(d_, at->second.xid);
            x_.XSetInputFocus(d_, at->second.xid, RevertToParent, CurrentTime);
            focused_ = active;
        } else if (!active) {
            focused_ = 0;
        }
    }

    // While a menu is open, the pointer and the keyboard are the layer's grab window's: what happens outside
    // the program's windows comes to it (over them, to them), so a press anywhere else closes the menu. A
    // popup holding the capture has the pointer alone. The grab waits until the window can be grabbed
    // (viewable), and is taken again if another client held it.
    void grab(Hwnd want, bool keyboard) {
        auto at = shown_.find(want);
        ::Window xid = want && at != shown_.end() && at->second.viewable ? at->second.xid : 0;
        if (grabbed_pointer_ && grabbed_pointer_ != xid) {
            x_.XUngrabPointer(d_, CurrentTime);
            grabbed_pointer_ = 0;
        }
        if (grabbed_keyboard_ && (grabbed_keyboard_ != xid || !keyboard)) {
            x_.XUngrabKeyboard(d_, CurrentTime);
            grabbed_keyboard_ = 0;
        }
        if (!xid) return;
        unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        if (!grabbed_pointer_ &&
            x_.XGrabPointer(d_, xid, True, mask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess) {
            grabbed_pointer_ = xid;
        }
        if (keyboard && !grabbed_keyboard_ && x_.XGrabKeyboard(d_, xid, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
            grabbed_keyboard_ = xid;
        }
    }

    // The active window is shown but not yet viewable: the display's focus goes to it when it is.
    bool awaiting_focus() const {
        auto at = shown_.find(get_active_window());
        return at != shown_.end() && at->second.mapped && !at->second.viewable;
    }

    void handle(XEvent& e) {
        if (e.type == MappingNotify) {
            // The keyboard's layout changed: Xlib's copy of it is read again.
            x_.XRefreshKeyboardMapping(&e.xmapping);
            num_lock_ = x_.XkbKeysymToModifiers(d_, XK_Num_Lock);
            return;
        }
        Hwnd hwnd = hwnd_of(e.xany.window);
        auto at = shown_.find(hwnd);
        if (!hwnd || at == shown_.end() || !find(hwnd)) return;
        Shown& s = at->second;
        switch (e.type) {
            case Expose: {
                // The composed pixels are kept: what the server lost is sent again, nothing is painted.
                Rect r{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height};
                lost(s, find(hwnd), r, e.xexpose.serial);
                break;
            }
            case NoExpose: made(s, e.xnoexpose.serial); break;
            case GraphicsExpose: {
                const XGraphicsExposeEvent& g = e.xgraphicsexpose;
                lost(s, find(hwnd), Rect{g.x, g.y, g.x + g.width, g.y + g.height}, g.serial);
                break;
            }
            case ConfigureNotify: {
                ::Window child;
                int x = 0, y = 0;
                x_.XTranslateCoordinates(d_, s.xid, root_, 0, 0, &x, &y, &child);
                x -= s.frame.left;
                y -= s.frame.top;
                Rect r{x, y, x + e.xconfigure.width, y + e.xconfigure.height};
                Window* w = find(hwnd);
                if (s.iconic || w->minimized) break;  // no move or size while iconic
                bool sized = r.width() != s.rect.width() || r.height() != s.rect.height();
                s.rect = r;
                if (r.left != w->rect.left || r.top != w->rect.top || r.width() != w->rect.width() ||
                    r.height() != w->rect.height()) {
                    set_window_pos(hwnd, 0, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
                }
                if (sized && (w = find(hwnd))) w->compose = true;
                break;
            }
            case MapNotify:
                s.viewable = true;
                mapped_now_ = true;
                if (Window* w = find(hwnd)) w->compose = true;
                if (s.iconic) {
                    s.iconic = false;
                    show_window(hwnd, SW_RESTORE);
                }
                break;
            case UnmapNotify:
                s.viewable = false;
                // Unmapped by the window manager while the layer shows it: iconified.
                if (s.mapped) {
                    s.iconic = true;
                    show_window(hwnd, SW_MINIMIZE);
                }
                break;
            case DestroyNotify:
                // Destroyed by another client (ours leave by_xid_ before they go, so never come here): the
                // window is closed, as by the window manager's close, and no request is made for the X window
                // again. Until the layer's window has heard of it, none is made in its place; one whose
                // procedure says no is made again, shown as before (the unmapping that came first read as
                // iconifying).
                if (e.xdestroywindow.window == s.xid) {
                    bool iconic = s.iconic;
                    forget(hwnd, s);
                    shown_.erase(at);
                    if (iconic) show_window(hwnd, SW_RESTORE);
                    closing_.push_back(hwnd);
                    post_message(hwnd, WM_CLOSE, 0, 0);
                }
                break;
            case ClientMessage:
                if (e.xclient.message_type == wm_protocols_ && Atom(e.xclient.data.l[0]) == wm_delete_) {
                    post_message(hwnd, WM_CLOSE, 0, 0);
                }
                break;
            case FocusIn:
                if (e.xfocus.mode == NotifyGrab || e.xfocus.detail == NotifyPointer) break;
                if (s.ic) x_.XSetICFocus(s.ic);
                focused_ = hwnd;
                // A focus given by an earlier request of ours and reported late must not take the
                // activation back from a newer window still being mapped: that one gets the focus once it can.
                // Keys typed before it, still queued, go to the window they were typed into first. The window
                // already active is activated in turn too when a change waits in the queue (its leaving, read
                // just before): the last report wins, as on the display.
                if ((get_active_window() != hwnd || activation_queued()) && !awaiting_focus()) {
                    activate_in_turn(hwnd, false);
                }
                break;
            case FocusOut:
                // A grab's end (a menu closed) reports the focus leaving the grab window for the window that
                // holds it, which hears a FocusIn of its own (or, given away during the grab, was told then):
                // no deactivation, as a grab's start is none.
                if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab || e.xfocus.detail == NotifyPointer ||
                    e.xfocus.detail == NotifyInferior) {
                    break;
                }
                if (s.ic) x_.XUnsetICFocus(s.ic);
                if (focused_ == hwnd) focused_ = 0;
                activate_in_turn(hwnd, true);
                break;
            case PropertyNotify:
                if (e.xproperty.atom == frame_extents_) read_frame(s);
                break;
            case KeyPress:
            case KeyRelease: key(s, e.xkey); break;
            case MotionNotify: pointer_move(Point{e.xmotion.x_root, e.xmotion.y_root}); break;
            case ButtonPress:
            case ButtonRelease: button(e.xbutton); break;
            case LeaveNotify:
                // A window the layer took away (a dropped list or a menu closing) leaves the pointer where it
                // was, over what lay under it, which the layer tells itself: that is no leaving of the display's
                // windows, which would take the hover from what the pointer is over.
                if (e.xcrossing.mode == NotifyNormal && e.xcrossing.detail != NotifyInferior && s.mapped) pointer_leave();
                break;
            default: break;
        }
    }

    void read_frame(Shown& s) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        s.frame = Rect{};
        if (x_.XGetWindowProperty(d_, s.xid, frame_extents_, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                                  &data) == Success &&
            data && format == 32 && count == 4) {
            const long* v = reinterpret_cast<const long*>(data);
            s.frame = Rect{int32_t(v[0]), int32_t(v[2]), int32_t(v[1]), int32_t(v[3])};
            s.frame_read = true;
            last_frame_ = s.frame;
        }
        if (data) x_.XFree(data);
    }

    void key(Shown& s, XKeyEvent& k) {
        KeyEvent event;
        event.press = k.type == KeyPress;
        // A key of the numeric keypad is its digit or sign while Num Lock is on (Shift turns it back), else
        // the key printed under it (Home, the arrows ...): its keysym without modifiers is the latter.
        KeySym sym = x_.XLookupKeysym(&k, 0);
        if (IsKeypadKey(sym)) {
            KeySym locked = x_.XLookupKeysym(&k, 1);
            bool num_lock = num_lock_ != 0 && (k.state & num_lock_) != 0;
            if (IsKeypadKey(locked) && num_lock != ((k.state & ShiftMask) != 0)) sym = locked;
        }
        event.keysym = uint32_t(sym);
        event.held_known = true;
        event.held = uint8_t((k.state & ShiftMask ? KEY_HELD_SHIFT : 0) | (k.state & ControlMask ? KEY_HELD_CONTROL : 0) |
                             (k.state & Mod1Mask ? KEY_HELD_ALT : 0));
        if (event.press) {
            // The character the key types with the modifiers held, as the input method composes it; a control
            // character stands for its key's keysym, which the layer's rules turn into the character.
            char text[64];
            KeySym typed = 0;
            Status status = 0;
            int n = s.ic ? x_.Xutf8LookupString(s.ic, &k, text, sizeof text - 1, &typed, &status) : 0;
            std::vector<uint32_t> typed_text = n > 0 ? code_points(text, n) : std::vector<uint32_t>();
            uint32_t cp = typed_text.empty() ? 0 : typed_text[0];
            if ((status == XLookupChars || status == XLookupBoth) && cp >= 0x20 && cp != 0x7F) {
                event.shifted_keysym = cp <= 0xFF ? cp : 0x01000000 + cp;
                key_input(event);
                // An input method may commit several characters at once: the rest come as characters alone.
                for (size_t i = 1; i < typed_text.size(); i++) {
                    if (typed_text[i] < 0x20 || typed_text[i] == 0x7F) continue;
                    uint32_t alone = 0x01000000 + typed_text[i];
                    key_input(KeyEvent{alone, alone, true});
                }
                return;
            }
            if (status == XLookupKeySym || status == XLookupBoth) event.shifted_keysym = uint32_t(typed);
        }
        key_input(event);
    }

    // The code points of what the input method gave.
    static std::vector<uint32_t> code_points(const char* s, int n) {
        std::u32string cps = utf8_code_points(std::string_view(s, size_t(n)));
        return std::vector<uint32_t>(cps.begin(), cps.end());
    }

    void button(XButtonEvent& b) {
        // A button or a wheel notch where the pointer already is brings no move: a window hears a move only
        // when the pointer went somewhere (a list dragged past its edge scrolls a row at each).
        if (b.x_root != layer().pointed.x || b.y_root != layer().pointed.y) pointer_move(Point{b.x_root, b.y_root});
        bool press = b.type == ButtonPress;
        switch (b.button) {
            case 1: pointer_button(Button::left, press); break;
            case 2: pointer_button(Button::middle, press); break;
            case 3: pointer_button(Button::right, press); break;
            case 4:
            case 5:
                if (press) pointer_wheel(b.button == 4 ? 1 : -1);
                break;
            case 6:
            case 7:
                if (press) pointer_wheel(b.button == 7 ? 1 : -1, true);
                break;
            case 8: pointer_button(Button::x1, press); break;
            case 9: pointer_button(Button::x2, press); break;
            default: break;
        }
    }

    const Xlib& x_;
    Display* d_;
    int screen_ = 0;
    ::Window root_ = 0;
    uint32_t dpi_ = 96;
    unsigned num_lock_ = 0;  // the modifier bit Num Lock sets, 0 when it sets none
    Rect last_frame_;  // the window manager's frame last said of a window
    Atom wm_protocols_ = 0, wm_delete_ = 0, net_wm_name_ = 0, utf8_string_ = 0, frame_extents_ = 0;
    XIM im_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    bool direct_ = false;  // the visual's pixels are 0x00RRGGBB words
    GC gc_ = nullptr;
    int shm_usable_ = -1;  // the server attaches shared segments: 1, 0, or -1 not asked yet
    unsigned long shared_sent_ = 0;  // the last request that reads shared pixels, 0 once the server read them
    unsigned long flushed_before_ = 0;  // the next request when flush_made last sent what was made
    PresentStats stats_;
    Changes changes_;  // kept from one present to the next for its vectors' room
    std::unordered_map<Hwnd, Shown> shown_;
    std::unordered_map<::Window, Hwnd> by_xid_;
    std::vector<Hwnd> closing_;  // closed by the destruction of their X window, the close not yet handled
    std::unordered_map<unsigned int, ::Cursor> cursors_;
    Hwnd focused_ = 0;
    bool mapped_now_ = false;  // a window reported mapped since the last look at the focus
    ::Window grabbed_pointer_ = 0, grabbed_keyboard_ = 0;  // the window that holds each grab
    bool pumping_ = false;
    std::unique_ptr<X11Clipboard> clipboard_;
    std::shared_ptr<InterruptWatch> watch_;
    bool watch_tried_ = false;
};

}  // namespace

const Xlib* xlib() {
    static const Xlib* loaded = [] () -> const Xlib* {
        static Xlib x = platform::library_table<Xlib>("libX11.so.6");
        if (!x.loaded) return nullptr;
        Xrandr randr = platform::library_table<Xrandr>("libXrandr.so.2");
        if (randr.loaded) {
            x.XRRGetMonitors = randr.XRRGetMonitors;
            x.XRRFreeMonitors = randr.XRRFreeMonitors;
        }
        XlibExit exit = platform::library_table<XlibExit>("libX11.so.6");
        if (exit.loaded) x.XSetIOErrorExitHandler = exit.XSetIOErrorExitHandler;
        x.XInitThreads();
        x.XSetErrorHandler(on_error);
        x.XSetIOErrorHandler(on_io_error);
        return &x;
    }();
    return loaded;
}

Display* x11_open() {
    const Xlib* x = xlib();
    Display* d = x ? x->XOpenDisplay(nullptr) : nullptr;
    if (d && x->XSetIOErrorExitHandler) x->XSetIOErrorExitHandler(d, on_io_exit, nullptr);
    return d;
}

const Xshm* xshm() {
    static const Xshm* loaded = [] () -> const Xshm* {
        static Xshm x = platform::library_table<Xshm>("libXext.so.6");
        return x.loaded ? &x : nullptr;
    }();
    return loaded;
}

std::unique_ptr<Presenter> x11_presenter() {
    Display* d = x11_open();
    if (!d) return nullptr;
    return std::make_unique<X11>(*xlib(), d);
}

}  // namespace zol::window::detail
