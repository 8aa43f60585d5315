#include "platform/clock.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

std::time_t fixedTime() { return 1700000000; }

TEST(Clock, TimeSourceCanBeReplacedAndRestored) {
    setTimeSource(fixedTime);
    EXPECT_EQ(currentTime(), 1700000000);
    setTimeSource(nullptr);
    EXPECT_NE(currentTime(), 1700000000);
}

}  // namespace
}  // namespace tempolet
