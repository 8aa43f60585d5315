#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/captured_command.h"
#include "platform/descriptor_posix.h"
#include "platform/exec_report_posix.h"
#include "platform/signals.h"

namespace tempolet {
namespace {

constexpr int kChangedSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD};
constexpr int kChangedCount = sizeof kChangedSignals / sizeof kChangedSignals[0];
constexpr std::size_t kChunk = 65536;

// The SIGCHLD handler writes a byte here, so that the wait for output also
// wakes when the command ends while processes it started still hold its pipes.
int wakeRead = -1;
int wakeWrite = -1;
volatile sig_atomic_t commandPid = 0;

void noteChild(int) {
    int saved = errno;
    (void)!write(wakeWrite, "c", 1);
    errno = saved;
}

void passOn(int number) {
    pid_t pid = commandPid;
    if (pid > 0) {
        kill(pid, number);
    }
}

void setAction(int number, void (*handler)(int), struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (number == SIGCHLD ? SA_NOCLDSTOP : 0);
    sigaction(number, &action, old);
}

// Our handlers, installed before the fork. The handled signals stay blocked
// until the command's pid is known, so a SIGTERM that comes meanwhile is
// passed on, not lost: the parent takes it when it unblocks them, the child
// (with our dispositions and mask undone) when it restores its mask.
struct SignalGuard {
    struct sigaction old[kChangedCount] = {};
    sigset_t oldMask{};
    sigset_t handled{};

    // SIGPIPE is ignored so that a closed terminal cannot end us before the
    // output is kept. A SIGTERM or SIGHUP that we were started ignoring (nohup
    // ignores SIGHUP) stays ignored, and is not passed on.
    void install() {
        sigemptyset(&handled);
        for (int number : {SIGCHLD, SIGTERM, SIGHUP}) {
            sigaddset(&handled, number);
        }
        sigprocmask(SIG_BLOCK, &handled, &oldMask);
        for (int i = 0; i < kChangedCount; ++i) {
            int number = kChangedSignals[i];
            void (*handler)(int) = SIG_IGN;
            if (number == SIGTERM || number == SIGHUP) {
                handler =
                    signalDisposition(number) == SignalDisposition::ignored ? SIG_IGN : passOn;
            } else if (number == SIGCHLD) {
                handler = noteChild;
            }
            setAction(number, handler, &old[i]);
        }
    }
    // Whatever mask we were started with, the handlers must be able to run.
    void unblock() const { sigprocmask(SIG_UNBLOCK, &handled, nullptr); }
    void restore() const {
        for (int i = 0; i < kChangedCount; ++i) {
            sigaction(kChangedSignals[i], &old[i], nullptr);
        }
        sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    }
};

// A descriptor 0, 1 or 2 that is closed would be taken by a pipe and then
// overwritten in the child; give it /dev/null first.
void fillStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                dup2(null, fd);
                close(null);
            }
        }
    }
}

void closeBoth(int pair[2]) {
    for (int i = 0; i < 2; ++i) {
        if (pair[i] >= 0) {
            close(pair[i]);
            pair[i] = -1;
        }
    }
}

// Whether standard output and standard error are one file (a terminal, one
// log): then one pipe serves both and keeps their order exactly.
bool sameOutputFile() {
    struct stat out {};
    struct stat err {};
    return fstat(1, &out) == 0 && fstat(2, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

struct Pipes {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};     // unused (-1) when one pipe serves both
    int report[2] = {-1, -1};  // a failed exec sends its errno; a good one closes it

    int open(bool shared) {
        if (pipe2(out, O_CLOEXEC) != 0 || (!shared && pipe2(err, O_CLOEXEC) != 0) ||
            pipe2(report, O_CLOEXEC) != 0) {
            return -1;
        }
        return 0;
    }
    ~Pipes() {
        closeBoth(out);
        closeBoth(err);
        closeBoth(report);
    }
};

[[noreturn]] void becomeCommand(const char* const* argv, Pipes& pipes, const SignalGuard& guard) {
    dup2(pipes.out[1], 1);
    dup2(pipes.err[1] >= 0 ? pipes.err[1] : pipes.out[1], 2);
    guard.restore();
    execvp(argv[0], const_cast<char* const*>(argv));
    reportExecFailure(pipes.report[1]);
}

struct Stream {
    int fd;
    int number;  // 1 or 2: where the output goes and what the sink is told
    bool open = true;
};

enum class Pumped { data, empty, end };

void passThrough(int number, const char* data, std::size_t size) {
    // A write that fails means our own stream is gone; the copy for the sink
    // is what counts.
    writeWhole(number, data, size);
}

// Reads what is waiting on `stream` and passes it on.
Pumped pump(Stream& stream, OutputSink sink, void* context) {
    static char buffer[kChunk];
    ssize_t got;
    do {
        got = read(stream.fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return Pumped::empty;
    }
    if (got <= 0) {
        stream.open = false;
        return Pumped::end;
    }
    passThrough(stream.number, buffer, static_cast<std::size_t>(got));
    sink(context, stream.number, buffer, static_cast<std::size_t>(got));
    return Pumped::data;
}

void drainWake() {
    char bytes[64];
    while (read(wakeRead, bytes, sizeof bytes) > 0) {
    }
}

// Passes the command's output on until the command has ended, then takes what
// is still waiting in the pipes: a pipe that a process left behind still holds
// is empty then, not at its end, and is not waited for.
void follow(pid_t pid, Pipes& pipes, OutputSink sink, void* context, CommandEnd* end) {
    Stream streams[2] = {{pipes.out[0], 1}, {pipes.err[0], 2, pipes.err[0] >= 0}};
    for (const Stream& stream : streams) {
        if (stream.open) {
            fcntl(stream.fd, F_SETFL, fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
        }
    }
    for (;;) {
        if (!streams[0].open && !streams[1].open) {
            waitChild(pid, true, end);
            return;
        }
        // A closed stream leaves the poll (a negative descriptor), or its
        // hang-up would wake it at once, again and again.
        pollfd fds[3] = {{streams[0].open ? streams[0].fd : -1, POLLIN, 0},
                         {streams[1].open ? streams[1].fd : -1, POLLIN, 0},
                         {wakeRead, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            continue;  // EINTR: a signal was passed on
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents != 0) {
                pump(streams[i], sink, context);
            }
        }
        if (fds[2].revents != 0) {
            drainWake();
            if (waitChild(pid, false, end) == 0) {
                break;
            }
        }
    }
    for (Stream& stream : streams) {
        while (stream.open && pump(stream, sink, context) == Pumped::data) {
        }
    }
}

int openWakePipe() {
    if (wakeRead >= 0) {
        return 0;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    wakeRead = wake[0];
    wakeWrite = wake[1];
    return 0;
}

}  // namespace

int runCapturedCommand(const char* const* argv, OutputSink sink, void* context, CommandEnd* end) {
    std::fflush(nullptr);
    fillStandardDescriptors();
    Pipes pipes;
    if (openWakePipe() != 0 || pipes.open(sameOutputFile()) != 0) {
        end->started = false;
        return -1;
    }
    SignalGuard guard;
    guard.install();
    pid_t pid = fork();
    if (pid == 0) {
        becomeCommand(argv, pipes, guard);
    }
    if (pid < 0) {
        const int number = errno;
        guard.restore();
        end->started = false;
        errno = number;
        return -1;
    }
    commandPid = pid;
    guard.unblock();
    for (int* writeEnd : {&pipes.out[1], &pipes.err[1], &pipes.report[1]}) {
        if (*writeEnd >= 0) {
            close(*writeEnd);
            *writeEnd = -1;
        }
    }
    int failed = readExecReport(pipes.report[0]);
    if (failed != 0) {
        waitChild(pid, true, end);
        commandPid = 0;
        guard.restore();
        errno = failed;
        return -1;
    }
    follow(pid, pipes, sink, context, end);
    commandPid = 0;
    guard.restore();
    return 0;
}

void endLike(const CommandEnd& end) {
    std::fflush(nullptr);
    if (!end.signaled) {
        _exit(end.code);
    }
    struct rlimit none {};
    setrlimit(RLIMIT_CORE, &none);
    signal(end.code, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, end.code);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(end.code);
    _exit(128 + end.code);  // a signal that does not end a process
}

const char* signalName(int number) {
    struct Name {
        int number;
        const char* name;
    };
    static const Name names[] = {
        {SIGHUP, "HUP"},       {SIGINT, "INT"},   {SIGQUIT, "QUIT"},   {SIGILL, "ILL"},
        {SIGTRAP, "TRAP"},     {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},     {SIGFPE, "FPE"},
        {SIGKILL, "KILL"},     {SIGUSR1, "USR1"}, {SIGSEGV, "SEGV"},   {SIGUSR2, "USR2"},
        {SIGPIPE, "PIPE"},     {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},   {SIGCHLD, "CHLD"},
        {SIGCONT, "CONT"},     {SIGSTOP, "STOP"}, {SIGTSTP, "TSTP"},   {SIGTTIN, "TTIN"},
        {SIGTTOU, "TTOU"},     {SIGURG, "URG"},   {SIGXCPU, "XCPU"},   {SIGXFSZ, "XFSZ"},
        {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGWINCH, "WINCH"}, {SIGSYS, "SYS"},
    };
    for (const Name& entry : names) {
        if (entry.number == number) {
            return entry.name;
        }
    }
    return nullptr;
}

}  // namespace tempolet
