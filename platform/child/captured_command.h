#pragma once
// A command run with its standard output and standard error on pipes, so that
// what it prints reaches this process's own streams and is also kept.

#include <cstddef>
#include <cstdint>

namespace tempolet {

class CommandGuard;

// How a command ended: its exit code, or the signal that ended it.
struct CommandEnd {
    bool signaled = false;
    int code = 0;           // the exit code, or the signal number when `signaled`
    bool started = true;    // false when no process could be made for it
    bool timedOut = false;  // its time limit ran out, and it was sent SIGTERM
    // Bytes of its output (standard output, standard error) that did not reach
    // our stream of that number because its reader did not take them in time.
    std::size_t notShown[2] = {0, 0};
};

// How long a command may run: when `seconds` have passed, SIGTERM goes to it
// and to every process it started (its process group), and SIGKILL after
// `graceSeconds` more if it still runs (never, when that is 0). No limit when
// `seconds` is 0.
struct TimeLimit {
    std::uint32_t seconds = 0;
    std::uint32_t graceSeconds = 10;
};

// Takes each piece of output as it arrives; `stream` is 1 for standard output
// and 2 for standard error.
using OutputSink = void (*)(void* context, int stream, const char* data, std::size_t size);

// Runs `argv` (null-terminated; argv[0] is looked for along PATH when it holds
// no slash) with this process's standard input. Each piece of its output is
// handed to `sink` and written to this process's stream of the same number,
// never waiting there: a reader that does not take it holds the command back
// as a pipe would, but neither the limit nor SIGTERM or SIGHUP. From the
// limit's end or such a signal on, and once the command has ended and the
// limit's moment has come (or a stop signal, SIGINT too), what the reader has
// not taken is dropped and counted in `end->notShown`.
// When this process's standard output and standard error are one file (one
// terminal), the command gets one pipe for both, so their order is kept
// exactly; else the order between the two is the order of arrival.
// While it runs, SIGINT and SIGQUIT are ignored here (from a terminal they reach
// the command as well) and SIGTERM and SIGHUP are passed on to it, unless this
// process was started with them ignored. The command starts with the signal
// dispositions and mask this process had. With a time `limit` it runs in a
// process group of its own, which holds the terminal's foreground while it
// runs when this process held it (so the terminal's keys reach the command);
// the limit's signals and those passed on reach that whole group. Once the
// command has ended, output still waiting in the pipes is taken, but processes
// it left running are not waited for. Gives 0 with `end` filled in, or -1 when
// the program could not be run (ENOENT: no such program, EACCES: not
// executable, ...), with `end->started` false when not even a process could be
// made for it (no pipes, no fork).
// With `commandGuard` (started) the command runs in a process group of its
// own also without a limit, and names it to the guard.
int runCapturedCommand(const char* const* argv, OutputSink sink, void* context,
                       const TimeLimit& limit, CommandEnd* end,
                       const CommandGuard* commandGuard = nullptr);

// Writes `text` to this process's stream `number` (1 or 2) as a command's
// output reaches it: a reader that takes nothing is waited for a second at
// most, and what it did not take by then is left out, as is all of it when
// the reader has gone (no SIGPIPE).
void passOnText(int number, const char* text, std::size_t size);

// Ends this process as `end` says the command ended: with the same exit code,
// or killed by the same signal (without leaving a core dump).
[[noreturn]] void endLike(const CommandEnd& end);

// The short name of a signal, "TERM" for SIGTERM; null for a number it does
// not know.
const char* signalName(int number);

}  // namespace tempolet
