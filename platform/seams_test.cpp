#include "platform/seams.h"

#include <gtest/gtest.h>

#include "platform/child/command.h"

namespace tempolet {
namespace {

int exitsOne(const char*, const char* const*) {
    return 1;
}
int exitsTwo(const char*, const char* const*) {
    return 2;
}

// Each replacement puts back the one it found, not the real one.
TEST(ScopedSeam, ReplacementsNestAndPutBackWhatTheyFound) {
    {
        ScopedSeam<CommandSeam> outer(CommandSeam{exitsOne});
        EXPECT_EQ(runCommand("exit 3"), 1);
        {
            ScopedSeam<CommandSeam> inner(CommandSeam{exitsTwo});
            EXPECT_EQ(runCommand("exit 3"), 2);
        }
        EXPECT_EQ(runCommand("exit 3"), 1);
    }
    EXPECT_EQ(runCommand("exit 3"), 3);
}

}  // namespace
}  // namespace tempolet
