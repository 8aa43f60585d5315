/*
 * Runs both sides of the memory file within one process, by reading its own open files, then
 * checks that a shell it starts has no such file and that a missing name or an ended process is
 * told as not held.
 */
#include "platform/memory_file.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/child_process.h"

namespace tempolet {
namespace {

std::string shellOutput(const char* command) {
    std::string output;
    std::FILE* pipe = popen(command, "r");
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return output;
}

// Written in place, read back whole by its name from the process's open files,
// and left behind in no command the process starts.
TEST(MemoryFile, IsReadByNameAndNotInherited) {
    MemoryFile file;
    ASSERT_EQ(file.create("tempolet-test-memory"), 0);
    EXPECT_EQ(file.create("tempolet-test-memory"), 1);
    ASSERT_EQ(file.writeAt(0, "one two three\n"), 0);
    // Offset 4 is where "two" starts; three bytes replace three, so the rest of the line stays.
    ASSERT_EQ(file.writeAt(4, "TWO"), 0);
    std::string text;
    ASSERT_EQ(readMemoryFileOf(getpid(), "tempolet-test-memory", text, 1024), 0);
    EXPECT_EQ(text, "one TWO three\n");
    ASSERT_EQ(file.truncateTo(3), 0);
    ASSERT_EQ(readMemoryFileOf(getpid(), "tempolet-test-memory", text, 1024), 0);
    EXPECT_EQ(text, "one");
    // The file now holds three bytes against a limit of two: the failure is EFBIG, so the file
    // still counts as held.
    EXPECT_EQ(readMemoryFileOf(getpid(), "tempolet-test-memory", text, 2), -1);
    EXPECT_FALSE(memoryFileNotHeld());

    // The shell lists its own open files; its output is popen's pipe, so finding "pipe:" shows
    // that the listing worked and the missing "memfd:" means something.
    const std::string inherited = shellOutput("ls -l /proc/$$/fd");
    EXPECT_NE(inherited.find("pipe:"), std::string::npos) << inherited;  // what was listed
    EXPECT_EQ(inherited.find("memfd:"), std::string::npos) << inherited;
}

TEST(MemoryFile, AProcessWithoutOneOrGoneHoldsNone) {
    std::string text;
    EXPECT_EQ(readMemoryFileOf(getpid(), "tempolet-no-such-memory", text, 1024), -1);
    EXPECT_TRUE(memoryFileNotHeld());
    ChildProcess gone([](ChildProcess&) { return 0; });
    const pid_t pid = gone.pid();
    // Waited for before the read, so that the process has ended by then.
    EXPECT_EQ(gone.wait(), 0);
    EXPECT_EQ(readMemoryFileOf(pid, "tempolet-test-memory", text, 1024), -1);
    EXPECT_TRUE(memoryFileNotHeld());
}

}  // namespace
}  // namespace tempolet
