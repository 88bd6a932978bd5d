// The X clipboard (the CLIPBOARD selection, and PRIMARY, the text last selected, which a middle click pastes)
// on a connection and a thread of its own: after a write it owns the selection and answers TARGETS and the
// data (INCR, piece by piece, for data larger than one request), so pastes are served while a script is busy.
// A read hands the thread the conversion and waits for it, with the caller keeping its windows shown and their
// timers served meanwhile (a paste started then, inside the paste, is refused, never mixed with it), and
// stopping it when it is told to (Ctrl-C); an owner silent for 2 s (each INCR piece restarts the wait) makes it fail, and so
// does a transfer that outlasts 10 s or outgrows the size it announced (or 256 MiB): a hostile owner holds
// the GUI for a bounded time and memory. Transfers served share the one copy of the offer, and one whose
// requestor is silent for 2 s or gone is dropped. The two selections are held and served alike, each with
// its own offers. An X clipboard is gone when its owner exits, and when the display goes: the thread ends
// then, and every job after fails.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/window/utf8.h"
#include "platform/window/x11.h"

namespace zol::window::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto SILENT_OWNER = std::chrono::seconds(2);
constexpr auto WHOLE_READ = std::chrono::seconds(10);
constexpr size_t LARGEST_READ = size_t(256) << 20;
constexpr auto SILENT_REQUESTOR = std::chrono::seconds(2);
constexpr size_t LARGEST_PIECE = 256 * 1024;
constexpr auto MEANWHILE_EVERY = std::chrono::milliseconds(30);
constexpr const char* TEXT_TYPE = "text/plain;charset=utf-8";

// UTF-8 as Latin-1, for requestors that ask for STRING: what Latin-1 lacks (and a sequence that is not
// UTF-8) becomes '?'.
std::string utf8_to_latin1(const std::string& bytes) {
    std::string out;
    for (size_t i = 0, n = 0; i < bytes.size(); i += n) {
        uint32_t code = utf8_decode_at(bytes, i, &n);
        out += code > 0xFF ? '?' : char(code);
    }
    return out;
}

std::string latin1_to_utf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class Clipboard final : public X11Clipboard {
public:
    Clipboard(const Xlib& x, Display* d) : x_(x), d_(d) {
        ::Window root = x_.XRootWindow(d_, x_.XDefaultScreen(d_));
        XSetWindowAttributes a{};
        a.event_mask = PropertyChangeMask;
        win_ = x_.XCreateWindow(d_, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &a);
        selections_[int(Selection::clipboard)] = atom("CLIPBOARD");
        selections_[int(Selection::primary)] = XA_PRIMARY;
        targets_ = atom("TARGETS");
        incr_ = atom("INCR");
        property_ = atom("ZOL_CLIPBOARD");
        utf8_ = atom("UTF8_STRING");
        text_ = atom(TEXT_TYPE);
        compound_text_ = atom("TEXT");
        long most = x_.XExtendedMaxRequestSize(d_);
        if (most == 0) most = x_.XMaxRequestSize(d_);
        piece_ = std::min(LARGEST_PIECE, size_t(most) * 4 - 256);
        x_.XFlush(d_);
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }

    bool write(const std::vector<ClipboardData>& offers, Selection which) override {
        std::unique_lock<std::mutex> hold(lock_);
        if (dead_ || job_ != Job::none) return false;
        job_ = Job::write;
        which_ = which;
        offers_ = offers;
        return finish_job(hold) > 0;
    }

    int read(const std::vector<std::string>& types, ClipboardData* out, Selection which,
             const std::function<bool()>& meanwhile) override {
        std::unique_lock<std::mutex> hold(lock_);
        // A job started while another waits (a paste inside a paste) is refused, never mixed with it.
        if (dead_ || job_ != Job::none) return -1;
        job_ = Job::read;
        which_ = which;
        wanted_ = types;
        int result = finish_job(hold, meanwhile);
        if (result > 0) *out = std::move(got_);
        return result;
    }

private:
    enum class Job { none, write, read };
    enum class Reading { idle, targets, data, incr };

    // An INCR transfer to a requestor: each deletion of its property asks for the next piece.
    struct Outgoing {
        ::Window requestor;
        Atom property, type;
        std::shared_ptr<const std::string> data;  // the offer itself (or its one Latin-1 copy), never a copy each
        size_t offset;
        Clock::time_point silent_until;
    };

    Atom atom(const char* name) { return x_.XInternAtom(d_, name, False); }

    // Waits (the caller holds the lock) for the thread to carry out the job, calling meanwhile (if any)
    // without the lock between looks. Once meanwhile says stop, the thread is told to give the job up, and
    // its end is waited for (it is quick): the next job finds the thread idle.
    int finish_job(std::unique_lock<std::mutex>& hold, const std::function<bool()>& meanwhile = nullptr) {
        done_ = false;
        abandon_ = false;
        poke();
        auto finished = [this] { return done_ || dead_; };
        while (!cv_.wait_for(hold, MEANWHILE_EVERY, finished)) {
            if (!meanwhile || abandon_) continue;
            hold.unlock();
            bool go_on = meanwhile();
            hold.lock();
            if (!go_on) {
                abandon_ = true;
                poke();
            }
        }
        job_ = Job::none;
        return done_ && !abandon_ ? result_ : -1;
    }

    void poke() {
        uint64_t one = 1;
        ssize_t n = ::write(wake_, &one, sizeof one);
        (void)n;
    }

    void complete(int result) {
        std::lock_guard<std::mutex> hold(lock_);
        result_ = result;
        done_ = true;
        reading_ = Reading::idle;
        cv_.notify_all();
    }

    // The X targets under which an offer is served: text also as TEXT (in UTF-8) and as STRING (Latin-1), for
    // requestors that know no other.
    std::vector<Atom> targets_of(const std::string& type) {
        if (type == TEXT_TYPE) return {utf8_, text_, compound_text_, XA_STRING};
        return {atom(type.c_str())};
    }
    // The targets asked for to read a type: text in UTF-8, else in Latin-1 (TEXT may come in an encoding of
    // the owner's choice).
    std::vector<Atom> read_targets_of(const std::string& type) {
        if (type == TEXT_TYPE) return {utf8_, text_, XA_STRING};
        return {atom(type.c_str())};
    }

    // The display is gone: the job waited for fails, and so does every later one.
    void die() {
        std::lock_guard<std::mutex> hold(lock_);
        dead_ = true;
        cv_.notify_all();
    }

    void run() {
        for (;;) {
            while (x_.XPending(d_)) {
                XEvent e;
                x_.XNextEvent(d_, &e);
                handle(e);
                // An owner that sends without pause keeps events coming: its time is looked at each time.
                if (reading_ != Reading::idle && Clock::now() >= deadline_) finish_read(-1);
            }
            if (g_x_lost) return die();
            Job job;
            bool abandoned;
            {
                std::lock_guard<std::mutex> hold(lock_);
                job = done_ ? Job::none : job_;
                abandoned = abandon_;
            }
            if (job == Job::read && abandoned) {
                finish_read(-1);  // what came of the conversion after this is not looked at (reading_ is idle)
                continue;
            }
            if (job == Job::write && reading_ == Reading::idle) {
                take();
            } else if (job == Job::read && reading_ == Reading::idle && !started_read_) {
                start_read();
            }
            x_.XFlush(d_);
            if (x_.XPending(d_)) continue;
            int wait = drop_silent_transfers();
            if (reading_ != Reading::idle) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
                if (left <= 0) {
                    finish_read(-1);
                    continue;
                }
                wait = wait < 0 ? int(left) : std::min(wait, int(left));
            }
            if (g_x_lost) return die();
            pollfd p[2] = {{x_.XConnectionNumber(d_), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(p, 2, wait) > 0 && (p[1].revents & POLLIN)) {
                uint64_t count;
                ssize_t n = ::read(wake_, &count, sizeof count);
                (void)n;
            }
        }
    }

    // Which selection of ours an X selection is, or -1.
    int selection_index(Atom selection) const {
        for (int i = 0; i < 2; i++) {
            if (selections_[i] == selection) return i;
        }
        return -1;
    }

    void take() {
        auto owned = std::make_shared<std::vector<ClipboardData>>();
        int which;
        {
            std::lock_guard<std::mutex> hold(lock_);
            *owned = offers_;
            which = int(which_);
        }
        x_.XSetSelectionOwner(d_, selections_[which], win_, CurrentTime);
        bool ok = x_.XGetSelectionOwner(d_, selections_[which]) == win_;
        set_owned(which, ok ? std::move(owned) : nullptr);
        complete(ok ? 1 : 0);
    }

    void start_read() {
        std::vector<std::string> wanted;
        int which;
        {
            std::lock_guard<std::mutex> hold(lock_);
            wanted = wanted_;
            which = int(which_);
        }
        reading_selection_ = selections_[which];
        const auto& owned = owned_[which];
        if (owned && x_.XGetSelectionOwner(d_, reading_selection_) == win_) {
            // Our own offers, without a round trip through the server.
            for (const std::string& type : wanted) {
                for (const ClipboardData& offer : *owned) {
                    if (offer.type == type) {
                        got_ = offer;
                        complete(1);
                        return;
                    }
                }
            }
            complete(0);
            return;
        }
        started_read_ = true;
        reading_ = Reading::targets;
        read_until_ = Clock::now() + WHOLE_READ;
        heard_from_owner();
        x_.XDeleteProperty(d_, win_, property_);
        x_.XConvertSelection(d_, reading_selection_, targets_, property_, win_, CurrentTime);
    }

    // The property of our window, deleted as it is read (which an INCR owner takes as asking for more).
    bool take_property(Atom* type, std::string* bytes) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (x_.XGetWindowProperty(d_, win_, property_, 0, 0x1FFFFFFF, True, AnyPropertyType, &actual, &format, &count,
                                  &after, &data) != Success) {
            return false;
        }
        size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
        bytes->assign(reinterpret_cast<const char*>(data), data ? count * unit : 0);
        if (data) x_.XFree(data);
        *type = actual;
        return true;
    }

    void finish_read(int result) {
        started_read_ = false;
        incoming_ = std::string();  // what a failed transfer gathered is let go at once
        complete(result);
    }

    // The owner has answered: it may be silent for another while, within the whole read's time.
    void heard_from_owner() { deadline_ = std::min(Clock::now() + SILENT_OWNER, read_until_); }

    void handle(XEvent& e) {
        switch (e.type) {
            case SelectionRequest: serve(e.xselectionrequest); break;
            case SelectionClear: {
                int which = selection_index(e.xselectionclear.selection);
                if (which >= 0) set_owned(which, nullptr);
                break;
            }
            case SelectionNotify: {
                if (e.xselection.requestor != win_ || reading_ == Reading::idle) break;
                // The answer to a conversion asked for by a read given up before is not this read's.
                Atom asked = reading_ == Reading::targets ? targets_ : reading_ == Reading::data ? reading_target_ : 0;
                if (e.xselection.target != asked) break;
                if (e.xselection.property == 0) {
                    finish_read(0);  // no owner, or it has nothing of the kind
                    break;
                }
                Atom type;
                std::string bytes;
                if (!take_property(&type, &bytes)) {
                    finish_read(-1);
                    break;
                }
                if (reading_ == Reading::targets) {
                    choose_target(bytes);
                } else if (type == incr_) {
                    // The size the owner announced bounds what it may send.
                    long announced = 0;
                    if (bytes.size() >= sizeof announced) std::memcpy(&announced, bytes.data(), sizeof announced);
                    incoming_limit_ = announced > 0 ? std::min(size_t(announced), LARGEST_READ) : LARGEST_READ;
                    reading_ = Reading::incr;
                    incoming_.clear();
                    heard_from_owner();
                } else {
                    incoming_ = std::move(bytes);
                    deliver();
                }
                break;
            }
            case PropertyNotify:
                if (e.xproperty.window == win_) {
                    if (reading_ == Reading::incr && e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue) {
                        Atom type;
                        std::string bytes;
                        if (!take_property(&type, &bytes)) {
                            finish_read(-1);
                        } else if (bytes.empty()) {
                            deliver();
                        } else if (bytes.size() > incoming_limit_ - incoming_.size()) {
                            finish_read(-1);
                        } else {
                            incoming_ += bytes;
                            heard_from_owner();
                        }
                    }
                } else if (e.xproperty.state == PropertyDelete) {
                    send_piece(e.xproperty.window, e.xproperty.atom);
                }
                break;
            case DestroyNotify: drop_transfers_to(e.xdestroywindow.window); break;
            default: break;
        }
    }

    // Of the owner's targets, the first that serves the first type wanted.
    void choose_target(const std::string& list) {
        std::vector<Atom> offered(list.size() / sizeof(long));
        for (size_t i = 0; i < offered.size(); i++) {
            long v;
            std::memcpy(&v, list.data() + i * sizeof(long), sizeof v);
            offered[i] = Atom(v);
        }
        std::vector<std::string> wanted;
        {
            std::lock_guard<std::mutex> hold(lock_);
            wanted = wanted_;
        }
        for (const std::string& type : wanted) {
            for (Atom t : read_targets_of(type)) {
                if (std::find(offered.begin(), offered.end(), t) == offered.end()) continue;
                reading_type_ = type;
                reading_target_ = t;
                reading_ = Reading::data;
                heard_from_owner();
                x_.XConvertSelection(d_, reading_selection_, t, property_, win_, CurrentTime);
                return;
            }
        }
        finish_read(0);
    }

    void deliver() {
        got_.type = reading_type_;
        got_.bytes = reading_target_ == XA_STRING ? latin1_to_utf8(incoming_) : std::move(incoming_);
        incoming_.clear();
        finish_read(1);
    }

    void serve(const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = r.display;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = 0;
        reply.xselection.time = r.time;
        Atom property = r.property ? r.property : r.target;  // the convention of old clients
        int which = selection_index(r.selection);
        if (which >= 0 && owned_[which]) {
            const auto& owned = owned_[which];
            if (r.target == targets_) {
                std::vector<long> list{long(targets_)};
                for (const ClipboardData& offer : *owned) {
                    for (Atom t : targets_of(offer.type)) list.push_back(long(t));
                }
                x_.XChangeProperty(d_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                   reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
                reply.xselection.property = property;
            } else {
                for (const ClipboardData& offer : *owned) {
                    auto targets = targets_of(offer.type);
                    if (std::find(targets.begin(), targets.end(), r.target) == targets.end()) continue;
                    // STRING is Latin-1; TEXT leaves the encoding to the owner, who answers in UTF-8.
                    bool latin1 = r.target == XA_STRING;
                    Atom type = r.target == compound_text_ ? utf8_ : r.target;
                    std::shared_ptr<const std::string> data = served_bytes(which, offer, latin1);
                    if (data->size() > piece_) {
                        // A requestor asking again on the same property starts over; its leaving ends it.
                        drop_transfer(r.requestor, property);
                        x_.XSelectInput(d_, r.requestor, PropertyChangeMask | StructureNotifyMask);
                        long size = long(data->size());
                        x_.XChangeProperty(d_, r.requestor, property, incr_, 32, PropModeReplace,
                                           reinterpret_cast<unsigned char*>(&size), 1);
                        outgoing_.push_back(Outgoing{r.requestor, property, type, data, 0, Clock::now() + SILENT_REQUESTOR});
                    } else {
                        x_.XChangeProperty(d_, r.requestor, property, type, 8, PropModeReplace,
                                           reinterpret_cast<const unsigned char*>(data->data()), int(data->size()));
                    }
                    reply.xselection.property = property;
                    break;
                }
            }
        }
        x_.XSendEvent(d_, r.requestor, False, 0, &reply);
    }

    // The requestor took the last piece: the next one, and after the last an empty one ends the transfer.
    void send_piece(::Window requestor, Atom property) {
        auto at = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) {
            return o.requestor == requestor && o.property == property;
        });
        if (at == outgoing_.end()) return;
        size_t n = std::min(piece_, at->data->size() - at->offset);
        x_.XChangeProperty(d_, requestor, property, at->type, 8, PropModeReplace,
                           reinterpret_cast<const unsigned char*>(at->data->data() + at->offset), int(n));
        at->offset += n;
        at->silent_until = Clock::now() + SILENT_REQUESTOR;
        if (n == 0) drop_transfer(requestor, property);
    }

    // The bytes an offer is served as: the offer's own, shared (held by the transfer even once the clipboard
    // is given up), or its Latin-1 form, made once per offer.
    std::shared_ptr<const std::string> served_bytes(int which, const ClipboardData& offer, bool latin1) {
        if (!latin1) return std::shared_ptr<const std::string>(owned_[which], &offer.bytes);
        auto& made = latin1_[which];
        auto at = made.find(&offer);
        if (at == made.end()) {
            at = made.emplace(&offer, std::make_shared<const std::string>(utf8_to_latin1(offer.bytes))).first;
        }
        return at->second;
    }

    // The selection's Latin-1 copies go with its offers (they are keyed by an offer's address); a transfer
    // holds its own share.
    void set_owned(int which, std::shared_ptr<const std::vector<ClipboardData>> owned) {
        owned_[which] = std::move(owned);
        latin1_[which].clear();
    }

    void drop_transfer(::Window requestor, Atom property) {
        auto gone = std::remove_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) {
            return o.requestor == requestor && o.property == property;
        });
        if (gone == outgoing_.end()) return;
        outgoing_.erase(gone, outgoing_.end());
        if (std::none_of(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) { return o.requestor == requestor; }))
            x_.XSelectInput(d_, requestor, NoEventMask);
    }

    void drop_transfers_to(::Window requestor) {
        outgoing_.erase(std::remove_if(outgoing_.begin(), outgoing_.end(),
                                       [&](const Outgoing& o) { return o.requestor == requestor; }),
                        outgoing_.end());
    }

    // Drops the transfers whose requestor stopped reading; the time until the next one would be, in ms (-1:
    // none is going on).
    int drop_silent_transfers() {
        auto now = Clock::now();
        std::vector<std::pair<::Window, Atom>> silent;
        for (const Outgoing& o : outgoing_) {
            if (o.silent_until <= now) silent.emplace_back(o.requestor, o.property);
        }
        for (auto& [requestor, property] : silent) drop_transfer(requestor, property);
        int wait = -1;
        for (const Outgoing& o : outgoing_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(o.silent_until - now).count() + 1;
            if (wait < 0 || left < wait) wait = int(left);
        }
        return wait;
    }

    const Xlib& x_;
    Display* d_;
    ::Window win_ = 0;
    Atom selections_[2] = {0, 0};  // by Selection
    Atom targets_ = 0, incr_ = 0, property_ = 0, utf8_ = 0, text_ = 0, compound_text_ = 0;
    size_t piece_ = LARGEST_PIECE;
    int wake_ = -1;
    std::thread thread_;

    // Shared with the GUI thread, under lock_.
    std::mutex lock_;
    std::condition_variable cv_;
    Job job_ = Job::none;
    Selection which_ = Selection::clipboard;  // the job's
    bool done_ = true;
    bool abandon_ = false;  // the reader stopped waiting: the read is given up
    bool dead_ = false;  // the display is gone and the thread has ended
    int result_ = 0;
    std::vector<ClipboardData> offers_;
    std::vector<std::string> wanted_;
    ClipboardData got_;

    // The thread's own.
    std::shared_ptr<const std::vector<ClipboardData>> owned_[2];  // by Selection
    std::map<const ClipboardData*, std::shared_ptr<const std::string>> latin1_[2];  // of owned_'s offers
    std::vector<Outgoing> outgoing_;
    Reading reading_ = Reading::idle;
    Atom reading_selection_ = 0;
    bool started_read_ = false;
    std::string reading_type_;
    Atom reading_target_ = 0;
    std::string incoming_;
    size_t incoming_limit_ = LARGEST_READ;
    Clock::time_point deadline_, read_until_;
};

}  // namespace

std::unique_ptr<X11Clipboard> x11_clipboard() {
    Display* d = x11_open();
    if (!d) return nullptr;
    return std::make_unique<Clipboard>(*xlib(), d);
}

}  // namespace zol::window::detail
