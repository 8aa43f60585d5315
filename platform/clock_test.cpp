#include "platform/clock.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

std::time_t fixedTime() {
    return 1700000000;
}

std::time_t otherTime() {
    return 1800000000;
}

TEST(Clock, TimeSourceCanBeReplacedAndRestored) {
    const TimeSource system = setTimeSource(fixedTime);
    EXPECT_EQ(currentTime(), 1700000000);
    // Each replacement gives back the one it replaced, so that it can be put back.
    EXPECT_EQ(setTimeSource(otherTime), fixedTime);
    EXPECT_EQ(currentTime(), 1800000000);
    EXPECT_EQ(setTimeSource(nullptr), otherTime);
    EXPECT_NE(currentTime(), 1700000000);
    EXPECT_EQ(setTimeSource(nullptr), system);
}

}  // namespace
}  // namespace tempolet
