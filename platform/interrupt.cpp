// Ctrl-C's flag and the SIGINT handler that raises it, with the holds that keep it waiting while the console's
// own code runs.
#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace zol::platform {

volatile int g_interrupt = 0;
std::atomic<int> g_interrupt_holds{0};
std::atomic<int> g_interrupt_waiting{0};
volatile int g_evaluating = 0;
std::atomic<void (*)()> g_evaluating_changed{nullptr};
std::atomic<int> g_handling{0};

namespace {

bool g_catching = false;

void on_interrupt(int) { interrupt_raise(); }

}  // namespace

void interrupts_catch() {
    g_interrupt = 0;
    g_catching = true;
    // Without SA_RESTART: a read or a sleep that waits returns, so Ctrl-C is seen at once.
    struct sigaction action{};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void interrupts_release() {
    signal(SIGINT, SIG_DFL);
    g_catching = false;
    g_interrupt = 0;
}

bool interrupts_caught() { return g_catching; }

// Safe in a signal handler and from another thread (the atomics are lock-free). A hold that ends while the
// interrupt is being put to wait is seen by one side or the other: whichever takes the waiting flag raises it.
void interrupt_raise() {
    if (g_interrupt_holds.load() == 0) {
        g_interrupt = 1;
        return;
    }
    g_interrupt_waiting = 1;
    if (g_interrupt_holds.load() == 0 && g_interrupt_waiting.exchange(0)) g_interrupt = 1;
}

void interrupts_hold() {
    g_interrupt_holds++;
    // One raised just before waits as well.
    if (g_interrupt) {
        g_interrupt = 0;
        g_interrupt_waiting = 1;
    }
}

void interrupts_unhold() {
    if (g_interrupt_holds.fetch_sub(1) == 1 && g_interrupt_waiting.exchange(0)) g_interrupt = 1;
}

void end_by_interrupt() {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    _exit(128 + SIGINT);  // the signal was blocked
}

}  // namespace zol::platform
