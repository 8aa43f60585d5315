#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/seams.h"
#include "platform/signals.h"

namespace tempolet {
namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;

// Signals whose default action ends the process: their handler puts the
// terminal back first. Only those still at their default are taken over, so a
// handler someone else installed (a sanitizer's, the stop handlers) or a
// signal ignored from the start stays as it is.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGSEGV, SIGPIPE,   SIGALRM, SIGUSR1, SIGUSR2,
                                  SIGXCPU, SIGXFSZ, SIGSYS,  SIGVTALRM, SIGPROF};

// Read by signal handlers, so kept plain and global.
termios savedSettings{};
termios rawSettings{};
volatile sig_atomic_t rawApplied = 0;
bool opened = false;
bool haveSettings = false;
bool suspended = false;
bool foregroundWhenSuspended = false;
volatile sig_atomic_t continued = 0;  // a SIGCONT came since the last suspend

// A console that is a pipe, a FIFO or a socket: once a stop is requested our
// own writes there no longer wait for a reader that takes nothing (they give
// it what fits; the log file has every line), or the stop would wait with
// them. Not while a command runs, since it writes there too and must not find
// its output non-blocking; a terminal is shared with the shell and stays as
// it is.
volatile sig_atomic_t outputMayStall = 0;
volatile sig_atomic_t commandRunning = 0;
volatile sig_atomic_t outputFlags = -1;  // the flags before we set O_NONBLOCK; -1 when we did not

// Safe in a signal handler.
void stopWaitingForOutput() {
    if (!outputMayStall || commandRunning || outputFlags != -1) {
        return;
    }
    int saved = errno;
    int flags = fcntl(kOutput, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 &&
        fcntl(kOutput, F_SETFL, flags | O_NONBLOCK) == 0) {
        outputFlags = flags;
    }
    errno = saved;
}

void waitForOutputAgain() {
    if (outputFlags != -1) {
        fcntl(kOutput, F_SETFL, static_cast<int>(outputFlags));
        outputFlags = -1;
    }
}

// At exit the console blocks again, for the processes that commands left
// behind and that share it.
void handOutputBack() {
    std::fflush(stdout);
    waitForOutputAgain();
}

void watchOutput() {
    struct stat output {};
    if (fstat(kOutput, &output) != 0 || !(S_ISFIFO(output.st_mode) || S_ISSOCK(output.st_mode))) {
        return;
    }
    outputMayStall = 1;
    std::atexit(handOutputBack);
    setStopHook(stopWaitingForOutput);
    if (stopRequested()) {
        stopWaitingForOutput();
    }
}

// Reading state of standard input.
KeyDecoder decoder;
bool endOfInput = false;
std::uint32_t lastByteTime = 0;

void setTerminal(const termios& settings) {
    while (tcsetattr(kInput, TCSANOW, &settings) != 0 && errno == EINTR) {
    }
}

void applyRaw() {
    rawApplied = 1;  // set first: a signal arriving now restores, which is harmless
    setTerminal(rawSettings);
}

// Runs with every ending and stop signal blocked, so a burst cannot end the
// process before the terminal is back. Only then does the signal's own
// default action end it.
void onEndingSignal(int signal) {
    if (rawApplied) {
        tcsetattr(kInput, TCSANOW, &savedSettings);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void onContinue(int) {
    continued = 1;
}

// Ctrl-Z: the shell gets the terminal as we found it, and raw input comes
// back when the job is continued.
void onStopKey(int) {
    int savedErrno = errno;
    bool wasRaw = rawApplied != 0;
    if (wasRaw) {
        tcsetattr(kInput, TCSANOW, &savedSettings);
    }
    signal(SIGTSTP, SIG_DFL);
    sigset_t stopOnly;
    sigemptyset(&stopOnly);
    sigaddset(&stopOnly, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stopOnly, nullptr);
    raise(SIGTSTP);
    // Continued.
    struct sigaction again {};
    again.sa_handler = onStopKey;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (wasRaw && rawApplied) {
        tcsetattr(kInput, TCSANOW, &rawSettings);
    }
    errno = savedErrno;
}

void takeOver(int signal, void (*handler)(int), const sigset_t& blocked, int flags) {
    if (signalDisposition(signal) != SignalDisposition::standard) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = blocked;
    action.sa_flags = flags;
    sigaction(signal, &action, nullptr);
}

void installGuards() {
    std::atexit(consoleRestore);
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) {
        sigaddset(&ending, signal);
    }
    for (int signal : kEndingSignals) {
        takeOver(signal, onEndingSignal, ending, 0);
    }
    sigset_t none;
    sigemptyset(&none);
    takeOver(SIGTSTP, onStopKey, none, 0);
    takeOver(SIGCONT, onContinue, none, SA_RESTART);
}

bool inForeground() {
    return tcgetpgrp(kInput) == getpgrp();
}

// A command can leave the terminal to a process group of its own (an
// interactive shell killed before it gave it back): then our key reads would
// fail or stop us. SIGTTOU is held, else asking for the terminal from the
// background would stop us too. After a stop and continue the user's job
// control decides who has the terminal, so it is not taken then.
void takeForegroundBack() {
    if (!foregroundWhenSuspended || continued || inForeground()) {
        return;
    }
    sigset_t ttou;
    sigset_t before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(kInput, getpgrp());
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void noteEnd() {
    endOfInput = true;
    decoder.expire();
}

// Reads what standard input has, waiting at most `timeout` milliseconds
// (-1: until something arrives or a signal comes).
void fill(int timeout) {
    std::size_t room = decoder.room() / 2;
    if (endOfInput || room == 0) {
        return;
    }
    pollfd watch{kInput, POLLIN, 0};
    if (poll(&watch, 1, timeout) <= 0) {
        return;
    }
    if (watch.revents & POLLNVAL) {
        noteEnd();
        return;
    }
    unsigned char bytes[32];
    ssize_t got = read(kInput, bytes, room < sizeof bytes ? room : sizeof bytes);
    if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            decoder.feed(bytes[i]);
        }
        lastByteTime = millisecondClock();
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        noteEnd();
    }
}

std::uint32_t escapeWaitLeft() {
    std::uint32_t waited = millisecondClock() - lastByteTime;
    return waited >= ESCAPE_WAIT_MILLISECONDS ? 0 : ESCAPE_WAIT_MILLISECONDS - waited;
}

void expireIfDue() {
    if (decoder.pending() && escapeWaitLeft() == 0) {
        decoder.expire();
    }
}

bool terminalKeyWaiting() {
    fill(0);
    expireIfDue();
    return decoder.keyReady();
}

int terminalReadKey() {
    for (;;) {
        int code = decoder.nextCode();
        if (code >= 0) {
            return code;
        }
        if (endOfInput || stopRequested()) {
            decoder.expire();
            return decoder.nextCode();
        }
        fill(decoder.pending() ? static_cast<int>(escapeWaitLeft()) : -1);
        expireIfDue();
    }
}

}  // namespace

KeySeam KeySeam::installed{terminalKeyWaiting, terminalReadKey};

void consoleOpen() {
    if (opened) {
        return;
    }
    opened = true;
    watchOutput();
    // tcgetattr fails with ENOTTY on a non-terminal: it is the isatty test.
    if (tcgetattr(kInput, &savedSettings) != 0) {
        return;
    }
    haveSettings = true;
    rawSettings = savedSettings;
    // Keys arrive one by one and unechoed; signals keys and output processing
    // stay. Without output flow control, Ctrl-S is a key and cannot freeze our
    // output, and with it the schedule.
    rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
    rawSettings.c_iflag &= static_cast<tcflag_t>(~IXON);
    rawSettings.c_cc[VMIN] = 1;
    rawSettings.c_cc[VTIME] = 0;
    installGuards();
    applyRaw();
}

void consoleRestore() {
    suspended = false;
    if (rawApplied) {
        setTerminal(savedSettings);
        rawApplied = 0;
    }
}

void consoleSuspend() {
    commandRunning = 1;
    waitForOutputAgain();
    if (rawApplied) {
        setTerminal(savedSettings);
        rawApplied = 0;
        suspended = true;
        foregroundWhenSuspended = inForeground();
        continued = 0;
    }
}

void consoleResume() {
    if (suspended && haveSettings) {
        suspended = false;
        takeForegroundBack();
        applyRaw();
    }
    commandRunning = 0;
    if (stopRequested()) {
        stopWaitingForOutput();
    }
}

bool keyWaiting() {
    return KeySeam::installed.keyWaiting();
}

int readKey() {
    return KeySeam::installed.readKey();
}

void writeDirect(char c) {
    while (write(kOutput, &c, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace tempolet
