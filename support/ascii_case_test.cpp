/*
 * Checks case folding on pairs that must match and pairs that must not.
 */
#include "support/ascii_case.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

TEST(EqualsIgnoringCase, OnlyAsciiLettersFold) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The last two pairs differ by 32, just as 'A' and 'a' do, so a fold without the range check
    // would fail.
    const Case cases[] = {
        {"LogFile", "logfile", true},
        {"WEEKEND", "WeekEnd", true},
        {"", "", true},
        {"Log File", "LogFile", false},
        {"LogFile", "LogFiles", false},
        {"[", "{", false},        // '[' is 'Z' + 1, '{' is 'z' + 1
        {"\xc4", "\xe4", false},  // Latin-1 capital and small A with diaeresis
    };
    for (const Case& c : cases) {
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Swapped arguments must give the same answer.
        EXPECT_EQ(equalsIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

}  // namespace
}  // namespace tempolet
