/*
 * Checks the offset text for zero, both signs, offsets with odd minutes, and one whose seconds add
 * two more digits.
 */
#include "check/check_text.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

TEST(CheckText, UtcOffsets) {
    EXPECT_EQ(formatUtcOffset(0), "+0000");
    EXPECT_EQ(formatUtcOffset(3600), "+0100");
    EXPECT_EQ(formatUtcOffset(-4 * 3600), "-0400");
    EXPECT_EQ(formatUtcOffset(12 * 3600 + 45 * 60), "+1245");
    EXPECT_EQ(formatUtcOffset(-(9 * 3600 + 30 * 60)), "-0930");
    EXPECT_EQ(formatUtcOffset(-(25 * 60 + 21)), "-002521");  // Dublin Mean Time
}

}  // namespace
}  // namespace tempolet
