#include "video/video_interrupt.h"

#include <signal.h>

#include <array>
#include <csignal>

#include "machine/machine.h"
#include "machine/program.h"

namespace kv {

namespace {

// How often the run looks, in virtual time: a replay that runs free passes this in well under
// a millisecond.
constexpr VirtualNs kLookEveryNs = 10'000'000;

// Every signal that ends a program by default and can be caught; SIGKILL cannot, and what it
// leaves the next --video into the same folder removes.
constexpr std::array<int, 8> kSignals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                         SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};
volatile std::sig_atomic_t caught = 0;
std::array<struct sigaction, kSignals.size()> previous{};

extern "C" void onSignal(int sig, siginfo_t* info, void* context) {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (kSignals[i] != sig) continue;
        const struct sigaction& before = previous[i];
        // A second one while the first is being seen to ends the program as it always would.
        if (caught != 0) {
            ::sigaction(sig, &before, nullptr);
            ::raise(sig);
            return;
        }
        caught = sig;
        if ((before.sa_flags & SA_SIGINFO) != 0) {
            if (before.sa_sigaction != nullptr) before.sa_sigaction(sig, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(sig);
        }
    }
}

}  // namespace

InterruptWatch::InterruptWatch() {
    caught = 0;
    struct sigaction ours {};
    ours.sa_sigaction = onSignal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &ours, &previous[i]);
}

InterruptWatch::~InterruptWatch() {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
}

void InterruptWatch::lookAt(const Machine& m) {
    next_ = m.now + kLookEveryNs;
    if (caught != 0) throw TerminateSignal{};
}

int InterruptWatch::signal() const {
    return caught;
}

const char* InterruptWatch::nameOf(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT (Ctrl+C)";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGALRM:
            return "SIGALRM";
        case SIGUSR1:
            return "SIGUSR1";
        case SIGUSR2:
            return "SIGUSR2";
        default:
            return "a signal";
    }
}

}  // namespace kv
