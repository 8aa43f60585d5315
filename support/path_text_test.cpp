/*
 * Checks directoryOf with and without a slash, and shellQuote on a blank, a quote and a dollar
 * sign.
 */
#include "support/path_text.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

TEST(PathText, DirectoryOfAPath) {
    EXPECT_EQ(directoryOf("/var/log/t/runs.log"), "/var/log/t");
    EXPECT_EQ(directoryOf("/runs.log"), "/");
    EXPECT_EQ(directoryOf("runs.log"), ".");
    EXPECT_EQ(directoryOf("logs/runs.log"), "logs");
}

TEST(PathText, ShellQuoteKeepsEveryCharacterLiteral) {
    EXPECT_EQ(shellQuote("/srv/my jobs"), "'/srv/my jobs'");
    // Without the C++ escapes the expected text is 'it'\''s $HOME'.
    EXPECT_EQ(shellQuote("it's $HOME"), "'it'\\''s $HOME'");
}

}  // namespace
}  // namespace tempolet
