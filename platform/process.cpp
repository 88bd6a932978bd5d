// Linux child processes: posix_spawnp with the standard streams set up by dup2 actions, one poll loop that
// feeds the input pipe and drains the output and error pipes together (so a child that writes much while it
// reads, or fills one pipe while the other is read, never blocks), and uname and os-release for os-info.
#include "process.h"
#include "interrupt.h"
#include "terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

extern char** environ;

namespace zol::platform {

namespace {

// A file descriptor that closes itself, so every way out of a run (an error raised while output is kept
// included) leaves no descriptor open.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool g_children_read_input = true;

// A signal that would end the program while it waits for a child: the wait stops the child first, then the
// program dies of the signal, so that the child does not run on, kept by no one.
volatile sig_atomic_t g_ending_signal = 0;

void on_ending_signal(int signal_number) { g_ending_signal = signal_number; }

// For the length of a wait, the ending signals whose action is the default are noted instead (without
// SA_RESTART, so that a poll or a wait returns at once); ignored or handled ones are left alone, Ctrl-C
// caught by the console among them. When one came, the old actions come back and it is raised again. The
// terminal's handler, which only puts the terminal back before the default action, counts as the default.
class EndingSignalsNoted {
public:
    EndingSignalsNoted() {
        for (int i = 0; i < 3; i++) {
            sigaction(kSignals[i], nullptr, &saved_[i]);
            bool by_default = saved_[i].sa_handler == SIG_DFL || saved_[i].sa_handler == terminal_ending_handler();
            if (!by_default || (saved_[i].sa_flags & SA_SIGINFO)) continue;
            struct sigaction action{};
            action.sa_handler = on_ending_signal;
            sigemptyset(&action.sa_mask);
            sigaction(kSignals[i], &action, nullptr);
            noted_[i] = true;
        }
    }
    EndingSignalsNoted(const EndingSignalsNoted&) = delete;
    EndingSignalsNoted& operator=(const EndingSignalsNoted&) = delete;
    ~EndingSignalsNoted() {
        for (int i = 0; i < 3; i++) {
            if (noted_[i]) sigaction(kSignals[i], &saved_[i], nullptr);
        }
        int signal_number = g_ending_signal;
        if (signal_number == 0) return;
        g_ending_signal = 0;
        raise(signal_number);
        _exit(128 + signal_number);  // the signal was blocked
    }

private:
    static constexpr int kSignals[3] = {SIGHUP, SIGINT, SIGTERM};
    struct sigaction saved_[3]{};
    bool noted_[3] = {false, false, false};
};

// Children started without waiting, until they are reaped.
std::vector<pid_t> g_unwaited;
bool g_reap_at_exit = false;

void remember_unwaited(pid_t pid) {
    g_unwaited.push_back(pid);  // room reserved before the child started: this cannot allocate
    if (!g_reap_at_exit) {
        g_reap_at_exit = true;
        std::atexit(reap_children);
    }
}

// A descriptor moved above the three standard ones (close-on-exec kept): a dup2 onto 0, 1 or 2 in the child
// then never has the same number on both sides, which would leave close-on-exec set, nor overwrites a
// descriptor that a later dup2 still reads.
int above_standard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

int open_fd(const char* path, int flags) { return above_standard(open(path, flags | O_CLOEXEC, 0666)); }

// A pipe of close-on-exec descriptors: ends[0] to read, ends[1] to write.
bool open_pipe(Fd ends[2]) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    ends[0].reset(above_standard(fds[0]));
    ends[1].reset(above_standard(fds[1]));
    return ends[0] && ends[1];
}

// The child's end and the parent's end of each standard stream. A stream taken from the parent has neither.
struct Plumbing {
    Fd child[3];
    Fd parent[3];
};

bool set_up(ChildStream streams[3], Plumbing* p) {
    for (int i = 0; i < 3; i++) {
        ChildStream& s = streams[i];
        bool input = i == 0;
        switch (s.kind) {
            case StreamKind::parent:
                if (!input || g_children_read_input) continue;
                [[fallthrough]];
            case StreamKind::null: p->child[i].reset(open_fd("/dev/null", input ? O_RDONLY : O_WRONLY)); break;
            case StreamKind::file:
                // Opened without waiting: a named pipe no program writes to (reads from) would hold the call
                // forever; one with no reader refuses an output at once. The child's reads and writes wait
                // again, so a pipe with a writer is read to its end and a reader gets every byte.
                p->child[i].reset(open_fd(s.path.c_str(), (input ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND) | O_NONBLOCK));
                if (p->child[i]) {
                    int status = fcntl(p->child[i].get(), F_GETFL);
                    if (status < 0 || fcntl(p->child[i].get(), F_SETFL, status & ~O_NONBLOCK) != 0) return false;
                }
                break;
            case StreamKind::data:
            case StreamKind::capture: {
                // The child reads its input from the pipe, and writes its output into it.
                Fd ends[2];
                if (!open_pipe(ends)) return false;
                p->child[i].reset(ends[input ? 0 : 1].release());
                p->parent[i].reset(ends[input ? 1 : 0].release());
                fcntl(p->parent[i].get(), F_SETFL, fcntl(p->parent[i].get(), F_GETFL) | O_NONBLOCK);
                break;
            }
        }
        if (!p->child[i]) return false;
    }
    return true;
}

// posix_spawnp's answer: 0, or the error that kept the program from starting. In a group of its own (group),
// the child and what it starts can be stopped together.
int spawn(const std::vector<std::string>& argv, const Plumbing& p, bool group, pid_t* pid) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; i++) {
        if (p.child[i]) posix_spawn_file_actions_adddup2(&actions, p.child[i].get(), i);
    }
    // The parent ignores SIGPIPE and SIGXFSZ so that a closed reader or the file size limit ends its own
    // writes with an error; an ignored signal survives exec, and a child must die of it as programs expect.
    // Nothing stays blocked either.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attr, &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    // In a group of its own, a child that reads the terminal must stop until it is given it (the console
    // may have been started with these ignored, as a shell without job control starts its commands).
    if (group) {
        sigaddset(&signals, SIGTTIN);
        sigaddset(&signals, SIGTTOU);
    }
    posix_spawnattr_setsigdefault(&attr, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    int error = posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// A child waited for in a process group of its own (see run_child), and whether it was given the terminal.
struct Waited {
    pid_t pid;
    bool group;
    bool has_terminal = false;
    int pidfd = -1;  // the child's, once asked for: wakes the console's wait as the child ends
    bool pidfd_tried = false;
    ~Waited() {
        if (pidfd >= 0) close(pidfd);
    }
};

// The terminal the console reads, or -1.
int terminal_fd() { return isatty(0) ? 0 : isatty(1) ? 1 : -1; }

// A child of a group of its own stopped: one that reads or sets the terminal (which belongs to the console's
// group) is given it, as a shell gives it to the job in front, and Ctrl-C then goes to that child's group
// instead of to the console; any other stop is undone.
void resume_stopped(Waited* w, int signal_number) {
    int terminal = terminal_fd();
    if ((signal_number == SIGTTIN || signal_number == SIGTTOU) && !w->has_terminal && terminal >= 0 &&
        tcsetpgrp(terminal, w->pid) == 0) {
        w->has_terminal = true;
    }
    kill(-w->pid, SIGCONT);
}

// The console takes the terminal back from a child group it gave it to (a background group asking for it
// would be stopped itself without SIGTTOU blocked).
void take_terminal_back(Waited* w) {
    if (!w->has_terminal) return;
    w->has_terminal = false;
    int terminal = terminal_fd();
    if (terminal < 0) return;
    sigset_t block, saved;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &block, &saved);
    tcsetpgrp(terminal, getpgrp());
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Resumes a child of a group of its own that has stopped since the last look, without reaping one that
// ended (waitid with WNOWAIT leaves that to wait_for).
void check_stopped(Waited* w) {
    if (!w->group) return;
    siginfo_t info{};
    if (waitid(P_PID, id_t(w->pid), &info, WSTOPPED | WNOHANG | WNOWAIT) != 0 || info.si_pid != w->pid) return;
    int status;
    if (waitpid(w->pid, &status, WUNTRACED | WNOHANG) == w->pid && WIFSTOPPED(status)) {
        resume_stopped(w, WSTOPSIG(status));
    }
}

// Writes the input and reads the output and error as each pipe is ready, until every pipe is closed: the
// input once written (or refused: a child that stops reading loses the rest), a capture at its end or on
// a read error. A child of a group of its own is looked at now and then, in case it stopped.
void pump(ChildStream streams[3], Fd parent[3], Waited* waited) {
    const std::string& input = streams[0].bytes;
    size_t sent = 0;
    if (parent[0] && input.empty()) parent[0].reset();
    char buffer[65536];
    for (;;) {
        // Seen here too: a child that never stops writing keeps a pipe ready, and the poll never fails.
        if (g_interrupt || g_ending_signal) return;
        pollfd polled[3];
        int which[3];
        nfds_t n = 0;
        for (int i = 0; i < 3; i++) {
            if (!parent[i]) continue;
            polled[n] = {parent[i].get(), short(i == 0 ? POLLOUT : POLLIN), 0};
            which[n++] = i;
        }
        if (n == 0) return;
        // Not without end: a signal that comes just before the poll starts is seen at the next look.
        int ready = poll(polled, n, 200);
        if (ready < 0) {
            if (errno == EINTR && !g_interrupt && !g_ending_signal) continue;
            return;  // closing the pipes below ends the child's part of the exchange
        }
        if (ready == 0) {
            // A window's Ctrl-C is a flag another thread raises, with no signal to end the poll.
            if (g_interrupt || g_ending_signal) return;
            check_stopped(waited);
            continue;
        }
        for (nfds_t k = 0; k < n; k++) {
            if (polled[k].revents == 0) continue;
            int i = which[k];
            Fd& fd = parent[i];
            if (i == 0) {
                size_t chunk = std::min(input.size() - sent, sizeof buffer);
                ssize_t w = write(fd.get(), input.data() + sent, chunk);
                if (w > 0) sent += size_t(w);
                if (sent == input.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) fd.reset();
            } else {
                ssize_t r = read(fd.get(), buffer, sizeof buffer);
                if (r > 0) {
                    streams[i].bytes.append(buffer, size_t(r));
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    fd.reset();
                }
            }
        }
    }
}

// Asks the child to end (with what it started, when it has a group of its own), and makes them end when it
// has not after a second.
void stop_child(const Waited& w, int* status) {
    pid_t target = w.group ? -w.pid : w.pid;
    kill(target, SIGTERM);
    if (w.group) kill(target, SIGCONT);  // a stopped member hears the signal only once it runs
    for (int i = 0; i < 100; i++) {
        if (waitpid(w.pid, status, WNOHANG) == w.pid) {
            if (w.group) kill(target, SIGKILL);  // what the child started and left behind
            return;
        }
        usleep(10000);
    }
    kill(target, SIGKILL);
    while (waitpid(w.pid, status, 0) < 0 && errno == EINTR) {
    }
}

// Until the child has ended or stopped, or a tenth of a second has passed: a window's Ctrl-C is a flag that
// another thread raises, with no signal to end a waitpid, so the console's wait looks at it between naps.
// The child's pidfd wakes the nap as the child ends; without one (an old kernel) the nap is short.
void nap_on(Waited* w) {
    if (w->pidfd < 0 && !w->pidfd_tried) {
        w->pidfd_tried = true;
        w->pidfd = int(syscall(SYS_pidfd_open, w->pid, 0));
    }
    if (w->pidfd >= 0) {
        pollfd p{w->pidfd, POLLIN, 0};
        poll(&p, 1, 100);
    } else {
        usleep(10000);
    }
}

// Ctrl-C in the console (a signal that ends the wait with EINTR, or a window's flag) stops the child: the
// evaluation that waits for it is halted. So does a signal that ends the program. The wait naps rather
// than blocks, so that one coming just before it is not missed.
int32_t wait_for(Waited* w) {
    int status = 0;
    for (;;) {
        if (g_interrupt || g_ending_signal) {
            stop_child(*w, &status);
            break;
        }
        pid_t r = waitpid(w->pid, &status, w->group ? WUNTRACED | WNOHANG : WNOHANG);
        if (r == w->pid) {
            if (!WIFSTOPPED(status)) break;
            resume_stopped(w, WSTOPSIG(status));
            continue;
        }
        if (r == 0) {
            nap_on(w);
            continue;
        }
        if (errno != EINTR) {
            take_terminal_back(w);
            return -1;
        }
    }
    take_terminal_back(w);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An os-release value: the text after "=", its quotes taken off and, inside double quotes, the backslash
// escapes of the shell resolved.
std::string release_value(const std::string& raw) {
    if (raw.size() < 2 || (raw[0] != '"' && raw[0] != '\'')) return raw;
    char quote = raw[0];
    std::string out;
    for (size_t i = 1; i < raw.size() && raw[i] != quote; i++) {
        if (quote == '"' && raw[i] == '\\' && i + 1 < raw.size()) i++;
        out += raw[i];
    }
    return out;
}

}  // namespace

ChildStart run_child(const std::vector<std::string>& argv, ChildStream streams[3], bool wait, int32_t* result) {
    reap_children();
    if (argv.empty() || argv[0].empty()) return ChildStart::not_found;
    Plumbing plumbing;
    if (!set_up(streams, &plumbing)) return ChildStart::failed;
    bool pipes = false;
    for (int i = 0; i < 3; i++) pipes = pipes || plumbing.parent[i];
    g_unwaited.reserve(g_unwaited.size() + 1);

    // In the console's loop, where Ctrl-C reaches the console alone, a child waited for gets a process group
    // of its own, so that Ctrl-C stops it with all it started. Elsewhere it stays in the console's group,
    // where the terminal's Ctrl-C reaches all of them as it ends the program.
    bool group = wait && interrupts_caught();
    // From before the child starts, so that no signal ends the program between its start and the wait.
    std::optional<EndingSignalsNoted> noted;
    if (wait || pipes) noted.emplace();
    pid_t pid;
    int error = spawn(argv, plumbing, group, &pid);
    // ENOEXEC: a file without the header of a program (a script without #!), which the shell still runs.
    if (error == ENOENT || error == ENOEXEC) return ChildStart::not_found;
    if (error != 0) return ChildStart::failed;
    for (Fd& fd : plumbing.child) fd.reset();

    if (!wait && !pipes) {
        remember_unwaited(pid);
        *result = int32_t(pid);
        return ChildStart::started;
    }
    // Should keeping the output raise (no memory), the pipes close as the error passes and the child is
    // reaped later instead of waited for.
    struct Unwaited {
        pid_t pid;
        bool waited = false;
        ~Unwaited() {
            if (!waited) remember_unwaited(pid);
        }
    } guard{pid};
    Waited waited{pid, group};
    pump(streams, plumbing.parent, &waited);
    guard.waited = true;
    *result = wait_for(&waited);
    return ChildStart::started;
}

void children_read_standard_input(bool yes) { g_children_read_input = yes; }

void reap_children() {
    std::erase_if(g_unwaited, [](pid_t pid) {
        int status;
        pid_t r = waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

SystemDescription describe_system() {
    SystemDescription d;
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(path);
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("PRETTY_NAME=", 0) == 0) d.pretty_name = release_value(line.substr(12));
        }
        break;
    }
    utsname u;
    if (uname(&u) == 0) {
        d.machine = u.machine;
        d.release = u.release;
    }
    return d;
}

void kernel_release_numbers(const std::string& release, int numbers[4]) {
    size_t at = 0;
    for (int i = 0; i < 4; i++) {
        numbers[i] = 0;
        if (at >= release.size() || release[at] < '0' || release[at] > '9') continue;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') {
            numbers[i] = numbers[i] > 100000000 ? numbers[i] : numbers[i] * 10 + (release[at] - '0');
            at++;
        }
        if (at < release.size() && (release[at] == '.' || release[at] == '-')) at++;
    }
}

}  // namespace zol::platform
