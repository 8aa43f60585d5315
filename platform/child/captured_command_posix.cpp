#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "platform/child/captured_command.h"
#include "platform/child/child_watch_posix.h"
#include "platform/child/command_guard.h"
#include "platform/child/exec_report_posix.h"
#include "platform/child/output_passage_posix.h"
#include "platform/descriptor_posix.h"

namespace tempolet {
namespace {

constexpr std::size_t kChunk = 65536;
constexpr long long kTextWaitMilliseconds = 1000;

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

[[noreturn]] void becomeCommand(const char* const* argv, Pipes& pipes, const SignalGuard& guard,
                                const ChildWatch& watch, const CommandGuard* commandGuard) {
    dup2(pipes.out[1], 1);
    dup2(pipes.err[1] >= 0 ? pipes.err[1] : pipes.out[1], 2);
    watch.enterInChild();
    if (commandGuard != nullptr) {
        commandGuard->announceGroup();
    }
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

// Reads what is waiting on `stream`, keeps it and passes it on.
Pumped pump(Stream& stream, OutputPassage& passage, OutputSink sink, void* context) {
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
    sink(context, stream.number, buffer, static_cast<std::size_t>(got));
    passage.add(buffer, static_cast<std::size_t>(got));
    return Pumped::data;
}

// Our two streams; one serves both when the command has one pipe for both.
struct Passages {
    OutputPassage out{1};
    std::unique_ptr<OutputPassage> err;

    explicit Passages(bool shared) : err(shared ? nullptr : new OutputPassage(2)) {}
    OutputPassage& of(int number) { return number == 2 && err ? *err : out; }
    // Gives each reader what it takes now and drops the rest.
    void settle() {
        for (OutputPassage* passage : {&out, err.get()}) {
            if (passage != nullptr) {
                passage->push();
                passage->drop();
            }
        }
    }
};

// From the limit's end or a stop signal on, a reader holds nothing back: what
// it does not take at once is dropped, so that the command's last words never
// wait for it.
bool stopping(const ChildWatch& watch) {
    return watch.limitReached() || SignalGuard::stopArrived();
}

// Passes the command's output on until the command has ended, keeping its
// time limit, then takes what is still waiting in the pipes: a pipe that a
// process left behind still holds is empty then, not at its end, and is not
// waited for. A reader that takes nothing holds the command back, as a pipe
// would, but never the limit's steps or a stop signal.
void follow(Pipes& pipes, Passages& passages, OutputSink sink, void* context, ChildWatch& watch,
            CommandEnd* end) {
    Stream streams[2] = {{pipes.out[0], 1}, {pipes.err[0], 2, pipes.err[0] >= 0}};
    for (const Stream& stream : streams) {
        if (stream.open) {
            fcntl(stream.fd, F_SETFL, fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
        }
    }
    for (;;) {
        // A closed stream leaves the poll (a negative descriptor), or its
        // hang-up would wake it at once, again and again; so does one whose
        // reader has enough waiting.
        pollfd fds[5];
        for (int i = 0; i < 2; ++i) {
            OutputPassage& passage = passages.of(streams[i].number);
            const bool take = streams[i].open && !passage.full();
            fds[i] = {take ? streams[i].fd : -1, POLLIN, 0};
            fds[2 + i] = {i == 0 || passages.err ? passage.waitingDescriptor() : -1, POLLOUT, 0};
        }
        fds[4] = {wakeDescriptor(), POLLIN, 0};
        const int ready = poll(fds, 5, watch.waitMilliseconds());
        watch.enforce();
        if (stopping(watch)) {
            passages.settle();
        }
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (fds[2 + i].revents != 0) {
                passages.of(streams[i].number).push();
            }
            if (fds[i].revents != 0) {
                pump(streams[i], passages.of(streams[i].number), sink, context);
            }
        }
        if (ready > 0 && fds[4].revents != 0) {
            drainWake();
            if (watch.reap(end) == 0) {
                break;
            }
        }
    }
    for (Stream& stream : streams) {
        while (stream.open &&
               pump(stream, passages.of(stream.number), sink, context) == Pumped::data) {
        }
    }
}

// Once the command has ended, the reader gets what waits for it: without a
// limit for as long as it takes, with one until the limit's moment; a stop
// signal, or the limit that ended the command, ends the wait at once. Notes in
// `end` what each stream's reader did not take.
void letReadersTake(Passages& passages, const SignalGuard& guard, const ChildWatch& watch,
                    CommandEnd* end) {
    guard.takeInterrupts();
    for (;;) {
        const int wait = watch.waitMilliseconds();
        pollfd fds[3] = {{passages.out.waitingDescriptor(), POLLOUT, 0},
                         {passages.err ? passages.err->waitingDescriptor() : -1, POLLOUT, 0},
                         {wakeDescriptor(), POLLIN, 0}};
        if ((fds[0].fd < 0 && fds[1].fd < 0) || stopping(watch) || wait == 0) {
            break;
        }
        const int ready = poll(fds, 3, wait);
        if (ready > 0 && fds[2].revents != 0) {
            drainWake();
        }
        passages.out.push();
        if (passages.err) {
            passages.err->push();
        }
    }
    passages.settle();
    end->notShown[0] = passages.out.dropped();
    end->notShown[1] = passages.err ? passages.err->dropped() : 0;
}

}  // namespace

int runCapturedCommand(const char* const* argv, OutputSink sink, void* context,
                       const TimeLimit& limit, CommandEnd* end, const CommandGuard* commandGuard) {
    std::fflush(nullptr);
    fillStandardDescriptors();
    Pipes pipes;
    if (openWakePipe() != 0 || pipes.open(sameOutputFile()) != 0) {
        end->started = false;
        return -1;
    }
    // A guarded command needs a group of its own for its guard to end.
    ChildWatch watch(limit, commandGuard != nullptr);
    SignalGuard guard;
    guard.install(limit.seconds > 0 || commandGuard != nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        becomeCommand(argv, pipes, guard, watch, commandGuard);
    }
    if (pid < 0) {
        const int number = errno;
        guard.restore();
        end->started = false;
        errno = number;
        return -1;
    }
    watch.adopt(pid);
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
        guard.restore();
        errno = failed;
        return -1;
    }
    Passages passages(pipes.err[0] < 0);
    follow(pipes, passages, sink, context, watch, end);
    if (commandGuard != nullptr) {
        commandGuard->commandEnded(*end);
    }
    letReadersTake(passages, guard, watch, end);
    guard.restore();
    return 0;
}

void passOnText(int number, const char* text, std::size_t size) {
    std::fflush(nullptr);
    // A reader that has gone takes nothing; it does not end us.
    const SignalIgnored brokenPipe(SIGPIPE);
    OutputPassage passage(number);
    passage.add(text, size);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long due = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + kTextWaitMilliseconds;
    for (int fd; (fd = passage.waitingDescriptor()) >= 0;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long left = due - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        pollfd room{fd, POLLOUT, 0};
        if (left <= 0 || poll(&room, 1, static_cast<int>(left)) == 0) {
            break;
        }
        passage.push();
    }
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
