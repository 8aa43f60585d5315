/*
 * Checks truncation, termination and the bytes that must stay untouched.
 */
#include "support/bounded_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tempolet {
namespace {

TEST(BoundedCopy, CutsToSizeMinusOneAndTerminates) {
    struct Case {
        const char* source;
        std::size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {"TPLT", 5, "TPLT"}, {"TEMPOLET", 5, "TEMP"}, {"", 5, ""}, {"AB", 1, ""}, {"ABC", 4, "ABC"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The fill makes a stray write show: with size 5 the copy may touch buffer[0] to
        // buffer[4], and buffer[5] must still be 'x'.
        std::memset(buffer, 'x', sizeof buffer);
        BoundedCopy(buffer, c.source, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.source << " into " << c.size;
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer";
    }
}

TEST(BoundedCopy, SizeZeroWritesNothing) {
    char buffer[2] = {'x', 'y'};
    // Without the early return, size - 1 would wrap to a huge count.
    BoundedCopy(buffer, "abc", 0);
    EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
}  // namespace tempolet
