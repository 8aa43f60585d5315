/*
 * Checks the built line with and without the verbatim flag, with an empty batch path and at full
 * length.
 */
#include "eventfile/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "schedule/event.h"

namespace tempolet {
namespace {

// Returns a std::string, copied before the local array goes, so that EXPECT_EQ compares characters
// and not pointers.
std::string lineFor(const char* batchPath, const char* command, std::uint16_t flags) {
    char line[COMMAND_LINE_SIZE];
    buildCommandLine(line, batchPath, command, flags);
    return line;
}

TEST(BuildCommandLine, VerbatimOrBehindTheBatchPath) {
    struct Case {
        const char* batchPath;
        const char* command;
        std::uint16_t flags;
        const char* expected;
    };
    // With an empty batch path the blank still leads the line, unless EVENT_VERBATIM leaves out
    // both.
    const Case cases[] = {
        {"/usr/local/bin/run.sh", "backup full", 0, "/usr/local/bin/run.sh backup full"},
        {"", "backup full", 0, " backup full"},
        {"/usr/local/bin/run.sh", "echo hi > out.txt", EVENT_VERBATIM, "echo hi > out.txt"},
        {"", "date", EVENT_VERBATIM, "date"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineFor(c.batchPath, c.command, c.flags), c.expected)
            << c.batchPath << " / " << c.command;
    }
}

TEST(BuildCommandLine, LongestLineFitsWhole) {
    // 259 + 1 + 79 is 339 characters, 340 bytes with the null, out of 520.
    const std::string batchPath(259, 'b');
    const std::string command(79, 'c');
    EXPECT_EQ(lineFor(batchPath.c_str(), command.c_str(), 0), batchPath + " " + command);
}

}  // namespace
}  // namespace tempolet
