/*
 * Starts real programs through Subprocess to check both outcomes of start(): a shell whose
 * streams, variables and process group are read back from its own output, and programs whose exec
 * fails, where the error must reach the parent and the child must already be reaped.
 */
#include "platform/child/subprocess_posix.h"

#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tempolet {
namespace {

// Blocks until each writing end of the pipe is closed, so it returns only after the child has
// ended; start() has closed the parent's copy by then.
std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Its input from our pipe, its two outputs on one pipe in their order, its
// variables beside ours, a group that it leads.
TEST(Subprocess, PipesJoinsAndGroupsAsConfigured) {
    // Field 5 of /proc/PID/stat is the process group; it equals the shell's own process id only
    // when the shell leads its group, and then "leads" is printed.
    const char* arguments[] = {"sh", "-c",
                               "read word; echo \"out $word $TEMPOLET_TEST_GIVEN\"; echo err >&2; "
                               "set -- $(cat /proc/$$/stat); test \"$5\" = $$ && echo leads",
                               nullptr};
    const char* variables[] = {"TEMPOLET_TEST_GIVEN=given", nullptr};
    ChildSetup setup;
    setup.program = "/bin/sh";
    setup.arguments = arguments;
    setup.variables = variables;
    setup.streams[0] = ChildStream::piped;
    setup.streams[1] = ChildStream::piped;
    setup.streams[2] = ChildStream::joined;
    setup.ownGroup = true;
    Subprocess child;
    ASSERT_EQ(child.start(setup), 0);
    EXPECT_EQ(child.pipeEnd(2), -1) << "a joined stream has no pipe of its own";
    ASSERT_EQ(write(child.pipeEnd(0), "hi\n", 3), 3);
    child.closePipeEnd(0);
    EXPECT_EQ(readAll(child.pipeEnd(1)), "out hi given\nerr\nleads\n");
    CommandEnd end;
    ASSERT_EQ(waitChild(child.pid(), &end), 0);
    EXPECT_EQ(end.code, 0);
    EXPECT_EQ(std::getenv("TEMPOLET_TEST_GIVEN"), nullptr) << "ours stay as they were";
}

// A program that cannot be run is told by its error, and leaves no child.
TEST(Subprocess, AFailedExecGivesItsErrorAndIsWaitedFor) {
    // The first name has no slash and is found nowhere along PATH; the second exists but is not
    // executable.
    const struct {
        const char* program;
        int error;
    } cases[] = {
        {"no-such-program-tempolet", ENOENT},
        {"/dev/null", EACCES},
    };
    for (const auto& c : cases) {
        const char* arguments[] = {c.program, nullptr};
        ChildSetup setup;
        setup.program = c.program;
        setup.arguments = arguments;
        setup.streams[1] = ChildStream::piped;
        Subprocess child;
        EXPECT_EQ(child.start(setup), -1) << c.program;
        EXPECT_EQ(errno, c.error) << c.program;
        EXPECT_TRUE(child.made()) << c.program;
        EXPECT_EQ(child.pid(), -1) << c.program;
        // With WNOHANG, waitpid gives 0 for a child still running and its process id for one ended
        // but not reaped; -1 here means that there is no child at all.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << c.program << ": a child was left";
    }
}

}  // namespace
}  // namespace tempolet
