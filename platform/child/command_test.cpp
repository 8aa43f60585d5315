#include "platform/child/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/error_text.h"
#include "platform/signals.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

TEST(RunCommand, DefaultRunnerIsTheCommandProcessor) {
    EXPECT_EQ(runCommand("exit 3"), 3);
}

TEST(RunCommandLine, GivesTheExitStatus) {
    ScopedVariable comspec("COMSPEC", nullptr);
    ScratchDirectory dir;
    EXPECT_EQ(runCommandLine("exit 0"), 0);
    EXPECT_EQ(runCommandLine("exit 3"), 3);
    EXPECT_EQ(runCommandLine("kill -KILL $$"), 128 + SIGKILL);
    std::string line = "echo one two > '" + dir.file("out") + "' && exit 9";
    EXPECT_EQ(runCommandLine(line.c_str()), 9) << "the line is parsed by the shell";
    EXPECT_EQ(dir.read("out"), "one two\n");
    EXPECT_EQ(runCommandLine("no-such-program-tempolet 2>/dev/null"), 127);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left";
    EXPECT_EQ(errno, ECHILD);
}

TEST(RunCommandLine, GivesTheCommandItsVariablesBesidesTheInheritedOnes) {
    ScopedVariable comspec("COMSPEC", nullptr);
    ScopedVariable kept("TEMPOLET_TEST_KEPT", "kept");
    ScopedVariable replaced("TEMPOLET_TEST_REPLACED", "old");
    ScratchDirectory dir;
    const char* variables[] = {"TEMPOLET_TEST_REPLACED=new", "TEMPOLET_TEST_ADDED=a b", nullptr};
    const std::string out = "'" + dir.file("out") + "'";
    const std::string line =
        "printf '%s|' \"$TEMPOLET_TEST_KEPT\" \"$TEMPOLET_TEST_REPLACED\" \"$TEMPOLET_TEST_ADDED\" "
        "> " +
        out + "; env | grep -c '^TEMPOLET_TEST_REPLACED=' >> " + out;
    EXPECT_EQ(runCommandLine(line.c_str(), variables), 0);
    EXPECT_EQ(dir.read("out"), "kept|new|a b|1\n") << "each name once, the given value";
    EXPECT_STREQ(std::getenv("TEMPOLET_TEST_REPLACED"), "old") << "our own stay as they were";
    EXPECT_EQ(std::getenv("TEMPOLET_TEST_ADDED"), nullptr);
}

// A command processor that records how it was started.
std::string writeRecorder(const ScratchDirectory& dir, const std::string& name) {
    std::string path = dir.write(name,
                                 "#!/bin/sh\n"
                                 "printf '%s|' \"$0\" \"$@\" > \"" +
                                     dir.file("args") + "\"\nexit 5\n");
    chmod(path.c_str(), 0755);
    return path;
}

TEST(RunCommandLine, StartsComspecWithItsNameDashCAndTheLine) {
    ScratchDirectory dir;
    std::string processor = writeRecorder(dir, "myshell");
    {
        ScopedVariable comspec("COMSPEC", processor.c_str());
        EXPECT_EQ(runCommandLine(" batch  two words"), 5);
    }
    // $0 of a script is the path it was started by; the processor's own
    // argument 0 is checked below through a name found along PATH.
    EXPECT_EQ(dir.read("args"), processor + "|-c| batch  two words|");
    ScopedVariable path("PATH", (dir.path() + ":/usr/bin:/bin").c_str());
    ScopedVariable comspec("COMSPEC", "myshell");
    EXPECT_EQ(runCommandLine("x"), 5);
    EXPECT_EQ(dir.read("args"), processor + "|-c|x|");
}

TEST(RunCommandLine, ArgumentZeroIsTheFileName) {
    ScratchDirectory dir;
    // /bin/sh as COMSPEC shows its own argument 0 as $0 of -c.
    ScopedVariable comspec("COMSPEC", "/bin/sh");
    std::string line = "printf %s \"$0\" > '" + dir.file("zero") + "'";
    EXPECT_EQ(runCommandLine(line.c_str()), 0);
    EXPECT_EQ(dir.read("zero"), "sh");
}

TEST(RunCommandLine, MinusOneWhenTheProcessorCannotStart) {
    ScratchDirectory dir;
    {
        ScopedVariable comspec("COMSPEC", dir.file("missing").c_str());
        const int result = runCommandLine("exit 0");
        const bool notStarted = commandStartFailed();
        const std::string reason = lastErrorText();
        EXPECT_EQ(result, -1);
        EXPECT_TRUE(notStarted);
        EXPECT_EQ(commandProcessor(), dir.file("missing"));
        EXPECT_EQ(reason, "No such file or directory");
    }
    ScopedVariable comspec("COMSPEC", "no-such-shell-tempolet");
    EXPECT_EQ(runCommandLine("exit 0"), -1);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(RunCommandLine, AProcessorThatStartsLeavesNoFailure) {
    ScopedVariable comspec("COMSPEC", nullptr);
    EXPECT_EQ(runCommandLine("exit 255"), 255);
}

TEST(RunCommandLine, CommandInheritsNoDescriptorsOfOurs) {
    ScopedVariable comspec("COMSPEC", nullptr);
    ScratchDirectory dir;
    std::string path = dir.write("held", "");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string line = "test ! -e /proc/$$/fd/" + std::to_string(fd);
    EXPECT_EQ(runCommandLine(line.c_str()), 0);
    close(fd);
}

// In a process of its own group, so that signals sent to the group reach no
// test runner.
int runInOwnGroup(const std::function<int()>& body) {
    ChildProcess child([&](ChildProcess& self) {
        setpgid(0, 0);
        self.ready();
        return body();
    });
    return child.wait();
}

TEST(RunCommandLine, InterruptBelongsToTheCommandAndTerminateWaitsForIt) {
    ScopedVariable comspec("COMSPEC", nullptr);
    int result = runInOwnGroup([] {
        installStopSignals();
        // SIGINT to the whole group ends the shell, not us, and is no stop request.
        if (runCommandLine("kill -INT 0; sleep 5") != 128 + SIGINT)
            return 1;
        if (stopRequested())
            return 2;
        // SIGTERM to us is noted while the command runs, and the command finishes.
        if (runCommandLine("kill -TERM $PPID; exit 4") != 4)
            return 3;
        return stopRequested() ? 0 : 4;
    });
    EXPECT_EQ(result, 0);
}

TEST(RunCommandLine, CommandStartsWithDefaultSignalsAndNoneBlocked) {
    ScopedVariable comspec("COMSPEC", nullptr);
    ScratchDirectory dir;
    std::string status = dir.file("status");
    int result = runInOwnGroup([&] {
        signal(SIGUSR2, SIG_IGN);
        signal(SIGPIPE, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigprocmask(SIG_BLOCK, &blocked, nullptr);
        std::string line = "grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + status + "'";
        return runCommandLine(line.c_str());
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.read("status"), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST(RunCommandLine, SignalsIgnoredAtStartStayIgnoredHereAndInTheCommand) {
    ScopedVariable comspec("COMSPEC", nullptr);
    ScratchDirectory dir;
    std::string status = dir.file("status");
    int result = runInOwnGroup([&] {
        signal(SIGHUP, SIG_IGN);  // as nohup starts us
        installStopSignals();
        struct sigaction hangUp {};
        sigaction(SIGHUP, nullptr, &hangUp);
        if (hangUp.sa_handler != SIG_IGN)
            return 1;
        signal(SIGUSR1, SIG_IGN);  // ignored later, by us: not the command's
        std::string line = "grep -E '^SigIgn' /proc/self/status > '" + status + "'";
        return runCommandLine(line.c_str()) == 0 ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(dir.read("status"), "SigIgn:\t0000000000000001\n");
}

}  // namespace
}  // namespace tempolet
