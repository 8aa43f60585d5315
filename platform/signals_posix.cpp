#include "platform/signals.h"

#include <signal.h>

namespace tempolet {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t stopFlag = 0;

void noteStop(int) {
    stopFlag = 1;
}

}  // namespace

void installStopSignals() {
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the signal must end a pause or a wait for input early.
    action.sa_flags = 0;
    for (int signal : kStopSignals) {
        sigaction(signal, &action, nullptr);
    }
}

bool stopRequested() {
    return stopFlag != 0;
}

}  // namespace tempolet
