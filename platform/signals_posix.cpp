#include "platform/signals.h"

#include <signal.h>

namespace tempolet {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stopFlag = 0;
volatile sig_atomic_t reloadFlag = 0;
sigset_t ignoredSignals;
bool ignoredNoted = false;
void (*volatile stopHook)() = nullptr;

void noteStop(int) {
    stopFlag = 1;
    if (void (*hook)() = stopHook) {
        hook();
    }
}

void noteReload(int) {
    reloadFlag = 1;
}

void noteIgnoredSignals() {
    sigemptyset(&ignoredSignals);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signalDisposition(signal) == SignalDisposition::ignored) {
            sigaddset(&ignoredSignals, signal);
        }
    }
    ignoredNoted = true;
}

}  // namespace

void installStopSignals() {
    noteIgnoredSignals();
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal must end a pause or a wait for input early.
    action.sa_flags = 0;
    for (int signal : kStopSignals) {
        if (!ignoredAtStart(signal)) {
            sigaction(signal, &action, nullptr);
        }
    }
    // A reload may be asked for again and again, at any moment: a read or a
    // write it breaks into goes on. A pause it breaks into still ends early,
    // as a sleep or a poll is never restarted.
    action.sa_handler = noteReload;
    action.sa_flags = SA_RESTART;
    if (!ignoredAtStart(SIGUSR1)) {
        sigaction(SIGUSR1, &action, nullptr);
    }
}

void ignoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

bool stopRequested() {
    return stopFlag != 0;
}

void setStopHook(void (*hook)()) {
    stopHook = hook;
}

bool takeReloadRequest() {
    if (reloadFlag == 0) {
        return false;
    }
    // Taken before the file is read: a request that comes during the reload
    // asks for another one.
    reloadFlag = 0;
    return true;
}

SignalDisposition signalDisposition(int signal) {
    struct sigaction current {};
    // With SA_SIGINFO the handler is the other member of the union.
    if (sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0) {
        return SignalDisposition::other;
    }
    return current.sa_handler == SIG_DFL   ? SignalDisposition::standard
           : current.sa_handler == SIG_IGN ? SignalDisposition::ignored
                                           : SignalDisposition::other;
}

bool ignoredAtStart(int signal) {
    return ignoredNoted && sigismember(&ignoredSignals, signal) == 1;
}

}  // namespace tempolet
