#include "platform/clock.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

// Each scoped clock puts back the clock it found, not the system's.
TEST(Clock, ScopedClocksPutBackWhatTheyFound) {
    const std::time_t before = currentTime();
    {
        FakeClock outer(1700000000);
        outer.advanceMilliseconds(5);
        {
            FakeClock inner(1800000000);
            EXPECT_EQ(currentTime(), 1800000000);
            EXPECT_EQ(millisecondClock(), 0u);
        }
        EXPECT_EQ(currentTime(), 1700000000);
        EXPECT_EQ(millisecondClock(), 5u);
    }
    EXPECT_GE(currentTime(), before);
    EXPECT_LT(currentTime(), before + 600);
}

}  // namespace
}  // namespace tempolet
