/*
 * Starts a shell with a pipe as its standard input, then runs one poll loop that feeds the text,
 * keeps the time limit and notices the end of the child. The loop ends only once the child is
 * reaped, whether or not all the input was taken.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "platform/child/child_watch_posix.h"
#include "platform/child/shell_command.h"

namespace tempolet {
namespace {

// Feeds `input` to the shell while it runs and keeps its limit; gives up the
// input when the shell closes it (SIGPIPE is ignored meanwhile).
void feedAndWait(ChildWatch& watch, const std::string& input, CommandEnd* end) {
    Subprocess& shell = watch.child();
    std::size_t written = 0;
    const int inputEnd = shell.pipeEnd(0);
    // A blocking write to a shell that does not read would keep the loop from enforcing the limit.
    fcntl(inputEnd, F_SETFL, fcntl(inputEnd, F_GETFL) | O_NONBLOCK);
    for (;;) {
        // Empty input is closed here in the first round, before any poll. Later rounds may close
        // again, which does nothing.
        if (written == input.size()) {
            shell.closePipeEnd(0);  // the end of its input
        }
        // Once closed, the pipe end is -1, an entry that poll skips, so only the wake descriptor
        // and the timeout end the wait.
        pollfd fds[2] = {{shell.pipeEnd(0), POLLOUT, 0}, {wakeDescriptor(), POLLIN, 0}};
        const int ready = poll(fds, 2, watch.waitMilliseconds());
        watch.enforce();
        if (ready > 0 && fds[0].fd >= 0 && fds[0].revents != 0) {
            const ssize_t put = write(fds[0].fd, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
                shell.closePipeEnd(0);
            }
        }
        if (ready > 0 && fds[1].revents != 0) {
            drainWake();
            if (watch.reap(end) == 0) {
                shell.closePipeEnd(0);
                return;
            }
        }
    }
}

}  // namespace

int runShellCommand(const char* line, const std::string& input, const char* const* variables,
                    const TimeLimit& limit, CommandEnd* end) {
    // Text still in our stdio buffers would otherwise appear after the command's output.
    std::fflush(nullptr);
    ChildWatch watch(limit);
    const char* arguments[] = {"sh", "-c", line, nullptr};
    ChildSetup setup;
    setup.program = "/bin/sh";
    setup.arguments = arguments;
    setup.variables = variables;
    setup.streams[0] = ChildStream::piped;
    if (watch.start(setup, end) != 0) {
        return -1;
    }
    feedAndWait(watch, input, end);
    return 0;
}

}  // namespace tempolet
