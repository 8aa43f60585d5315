#include "schedule/event_identity.h"

#include <gtest/gtest.h>

#include "schedule/event_list.h"
#include "schedule/event_parser.h"

namespace tempolet {
namespace {

std::uint64_t identityOf(const char* line) {
    EventList list;
    EXPECT_EQ(parseEventLine(list, line), 0) << line;
    return list.head() != nullptr ? eventIdentity(*list.head()) : 0;
}

constexpr const char* kBase = "\"Backup\" Mon|Fri,1-Jan 23:30 \"tar c /\" V";

// Lines that read the same are one event, however they are written; a change
// of any field makes another.
TEST(EventIdentity, FollowsTheParsedFieldsNotTheText) {
    const char* const same[] = {
        "\"Backup\"  fri|MON,1-JAN  23:30  \"tar c /\"  v",
        "\"Backup\" Mon|Fri,1-Jan 23:30 \"tar c /\" V ; a comment",
    };
    for (const char* line : same) {
        EXPECT_EQ(identityOf(line), identityOf(kBase)) << line;
    }
    const char* const other[] = {
        "\"Backups\" Mon|Fri,1-Jan 23:30 \"tar c /\" V",
        "\"Backup\" Mon|Fri,2-Jan 23:30 \"tar c /\" V",
        "\"Backup\" Mon|Sat,1-Jan 23:30 \"tar c /\" V",
        "\"Backup\" Mon|Fri,1-Feb 23:30 \"tar c /\" V",
        "\"Backup\" Mon|Fri|1,1-Jan 23:30 \"tar c /\" V",
        "\"Backup\" Mon|Fri,1-Jan 23:31 \"tar c /\" V",
        "\"Backup\" Mon|Fri,1-Jan 23:30 \"tar c .\" V",
        "\"Backup\" Mon|Fri,1-Jan 23:30 \"tar c /\"",
    };
    for (const char* line : other) {
        EXPECT_NE(identityOf(line), identityOf(kBase)) << line;
    }
    // The end of each text counts: the name and the command cannot trade bytes.
    EXPECT_NE(identityOf("\"ab\" All 10:00 c"), identityOf("\"a\" All 10:00 bc"));
}

// Another program compares it with its own: the value may not change between
// builds or versions.
TEST(EventIdentity, IsTheSameInEveryBuild) {
    EXPECT_EQ(identityOf("\"A\" All 10:00 a"), identityOf("\"A\" All 10:00 a"));
    EXPECT_EQ(identityOf(kBase), 0xa8a044daffa04fbcu) << std::hex << identityOf(kBase);
}

}  // namespace
}  // namespace tempolet
