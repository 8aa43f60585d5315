/*
 * Checks the order of lookup on real variables that ScopedVariable sets for a while: exact name
 * first, then any case.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/scoped_variable.h"

namespace tempolet {
namespace {

TEST(LookupEnvironment, ExactFirstThenAnyCase) {
    ScopedVariable mixed("TPLT_Mixed", "mixed");
    // Optional, so that it can be taken away halfway through.
    std::optional<ScopedVariable> upper(std::in_place, "TPLT_MIXED", "upper");
    EXPECT_STREQ(lookupEnvironment("TPLT_Mixed"), "mixed");
    EXPECT_STREQ(lookupEnvironment("TPLT_MIXED"), "upper");
    upper.reset();
    EXPECT_STREQ(lookupEnvironment("tplt_mixed"), "mixed");
    // All 8 characters match the start of TPLT_Mixed, but an 'e' follows where '=' must.
    EXPECT_EQ(lookupEnvironment("TPLT_MIX"), nullptr) << "a prefix is no match";
    EXPECT_EQ(lookupEnvironment("TPLT_MIXEDX"), nullptr);
    EXPECT_EQ(lookupEnvironment("TPLT_Mixed=mixed"), nullptr);
    EXPECT_EQ(lookupEnvironment(""), nullptr);
    ScopedVariable gone("TPLT_Mixed", nullptr);
    EXPECT_EQ(lookupEnvironment("tplt_mixed"), nullptr);
}

}  // namespace
}  // namespace tempolet
