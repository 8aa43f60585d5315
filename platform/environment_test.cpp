#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tempolet {
namespace {

TEST(LookupEnvironment, ExactFirstThenAnyCase) {
    setenv("TPLT_Mixed", "mixed", 1);
    setenv("TPLT_MIXED", "upper", 1);
    EXPECT_STREQ(lookupEnvironment("TPLT_Mixed"), "mixed");
    EXPECT_STREQ(lookupEnvironment("TPLT_MIXED"), "upper");
    unsetenv("TPLT_MIXED");
    EXPECT_STREQ(lookupEnvironment("tplt_mixed"), "mixed");
    EXPECT_EQ(lookupEnvironment("TPLT_MIX"), nullptr) << "a prefix is no match";
    EXPECT_EQ(lookupEnvironment("TPLT_MIXEDX"), nullptr);
    EXPECT_EQ(lookupEnvironment("TPLT_Mixed=mixed"), nullptr);
    EXPECT_EQ(lookupEnvironment(""), nullptr);
    unsetenv("TPLT_Mixed");
    EXPECT_EQ(lookupEnvironment("tplt_mixed"), nullptr);
}

}  // namespace
}  // namespace tempolet
