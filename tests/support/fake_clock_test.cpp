/*
 * Checks through the program's own clock calls how the fake clock ties its two times together, and
 * that nested clocks hand control back in reverse order.
 */
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

TEST(FakeClock, StandsStillUntilSetOrMovedOnAndCountsItsReadings) {
    FakeClock clock(1700000000);
    EXPECT_EQ(currentTime(), 1700000000);
    EXPECT_EQ(millisecondClock(), 0u);
    clock.advanceMilliseconds(1500);
    EXPECT_EQ(currentTime(), 1700000001);
    EXPECT_EQ(millisecondClock(), 1500u);
    // A clock change leaves the millisecond clock where it was.
    clock.set(1800000000);
    EXPECT_EQ(currentTime(), 1800000000);
    clock.advance(2);
    EXPECT_EQ(currentTime(), 1800000002);
    // 1500 ms plus the 2 s step; set() added nothing.
    EXPECT_EQ(clock.milliseconds(), 3500u);
    // The four currentTime() calls above count; millisecondClock() and milliseconds() do not.
    EXPECT_EQ(clock.reads(), 4);
    // Whole seconds are counted down before 1970 too, as time() does.
    clock.set(-1);
    clock.advanceMilliseconds(500);
    // -1000 ms plus 500 is -500 ms, which rounds down to -1 s; truncation would give 0.
    EXPECT_EQ(clock.now(), -1);
}

TEST(FakeClock, PutsBackTheClockItFound) {
    const std::time_t before = currentTime();
    {
        FakeClock outer(1700000000);
        {
            FakeClock inner(1800000000);
            EXPECT_EQ(currentTime(), 1800000000);
            EXPECT_EQ(outer.reads(), 0) << "the inner clock answers";
        }
        EXPECT_EQ(currentTime(), 1700000000);
        EXPECT_EQ(outer.reads(), 1);
    }
    EXPECT_GE(currentTime(), before);
    EXPECT_LT(currentTime(), before + 600);
}

}  // namespace
}  // namespace tempolet
