/*
 * Compares refusalText with complete expected sentences, calling it twice for each row of a table:
 * once as a program that says "it" and opens with ACCESS_OWN_ONLY, once as one that names a log
 * file and opens with ACCESS_REFUSE_PLANTED.
 */
#include "support/refusal_text.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

// tempolet-run speaks of its record as "it" and opens it as its own only;
// tempolet-check names the file, which the scheduler opens refusing plants.
TEST(RefusalText, EachRefusalInTheWordsOfEachProgram) {
    // `run` and `check` are the whole texts expected from the first and the second call.
    struct Case {
        PlantedRefusal refusal;
        const char* run;
        const char* check;
    };
    // Only in the otherOwner row do the two texts differ by more than the names: ACCESS_OWN_ONLY
    // drops the clause about the directory.
    const Case cases[] = {
        {PlantedRefusal::none, "", ""},
        {PlantedRefusal::symbolicLink,
         "it is a symbolic link in a directory that other users may write",
         "LogFile 'x' is a symbolic link in a directory that other users may write"},
        {PlantedRefusal::otherOwner, "it belongs to another user",
         "LogFile 'x' belongs to another user, in a directory that other users may write"},
        {PlantedRefusal::otherLinks,
         "it has other hard links, in a directory that other users may write",
         "LogFile 'x' has other hard links, in a directory that other users may write"},
        {PlantedRefusal::otherDirectory, "its directory belongs to another user",
         "the directory of LogFile 'x' belongs to another user"},
        {PlantedRefusal::aboveOtherOwner, "the directory '/srv' above it belongs to another user",
         "the directory '/srv' above LogFile 'x' belongs to another user"},
        {PlantedRefusal::aboveOthersWrite,
         "the directory '/srv' above it may be written by other users and is not sticky",
         "the directory '/srv' above LogFile 'x' may be written by other users and is not "
         "sticky"},
    };
    for (const Case& c : cases) {
        // "/srv" is passed for every row, so a text that named it where it does not belong would
        // fail too. EXPECT_EQ carries on after a mismatch, so one run shows all the wrong rows.
        EXPECT_EQ(refusalText(c.refusal, ACCESS_OWN_ONLY, "it", "its directory", "/srv"), c.run);
        EXPECT_EQ(refusalText(c.refusal, ACCESS_REFUSE_PLANTED, "LogFile 'x'",
                              "the directory of LogFile 'x'", "/srv"),
                  c.check);
    }
}

}  // namespace
}  // namespace tempolet
