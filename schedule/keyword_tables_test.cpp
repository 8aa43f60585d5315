/*
 * Checks the weekday lookups in both directions, including inputs that name no single day.
 */
#include "schedule/keyword_tables.h"

#include <gtest/gtest.h>

namespace tempolet {
namespace {

TEST(KeywordTables, EachWeekdayHasOneKeywordAndItsRowNamesItAlone) {
    const char* const keywords[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int day = 0; day < 7; ++day) {
        ASSERT_STREQ(weekdayKeyword(day), keywords[day]);
        // The row is found by its text, so this fails too if a keyword is paired with another
        // day's mask.
        EXPECT_EQ(weekdayOfRow(findKeyword(weekdayNames, keywords[day])), day);
    }
    EXPECT_EQ(weekdayKeyword(-1), nullptr);
    EXPECT_EQ(weekdayKeyword(7), nullptr);
    for (const char* several : {"All", "Week", "WeekEnd"}) {
        EXPECT_EQ(weekdayOfRow(findKeyword(weekdayNames, several)), -1) << several;
    }
    EXPECT_EQ(weekdayOfRow(nullptr), -1);
}

}  // namespace
}  // namespace tempolet
