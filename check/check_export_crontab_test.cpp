/*
 * Pins the exact text of crontab lines: the time fields and date guard made from a rule, the
 * escaping of percent signs, and the comments around each event. Rules go through the real parser
 * and exportRuleOf, so a change in either can fail these tests too.
 */
#include "check/check_export_crontab.h"

#include <gtest/gtest.h>

#include <string>

#include "schedule/event_parser.h"

namespace tempolet {
namespace {

const ExportSource kSource{"/srv/jobs/ev.cfg", "/srv/jobs", "ev.cfg"};

// Takes one event line through parser, rule and crontab entry. The exported command is
// `commandLine`, not the one in the event line, so a test can choose it freely. The entry holds
// strings of its own and outlives the local list.
CrontabEntry entryOf(const std::string& eventLine, const std::string& commandLine = "x") {
    EventList list;
    EXPECT_EQ(parseEventLine(list, eventLine.c_str()), 0) << eventLine;
    // EXPECT_EQ does not end the function, so a line that failed to parse must not reach the
    // dereference below.
    if (list.head() == nullptr) {
        return {};
    }
    return crontabEntry(kSource,
                        {1, 1, eventLine, list.head(), commandLine, exportRuleOf(*list.head())});
}

const std::string kCd = "cd '/srv/jobs' || exit 1; x";

// Which dates these lines run on is checked by the end-to-end test, which runs
// them as cron would; here the texts are pinned.
TEST(Crontab, RulesBecomeTimeFieldsAndAGuardWhereWeeksLimitWeekdays) {
    const std::string unguarded;
    const std::string guarded =
        "cron cannot limit weekdays to weeks of the month; a date guard (GNU date) ends the "
        "job on the other days";
    // Written as it stands in the crontab, with % already escaped. Cases that use it inside a
    // `case` arm cut off the last two characters, "; ", because ";;" follows there.
    const std::string lastSeven = "[ $(date -d '+7 days' +\\%d) -le 7 ] || exit 0; ";
    struct Case {
        const char* rule;
        // Weeks turn into day numbers: weeks 2 and 4 are days 8-14 and 22-28, which the guard
        // groups by tens digit as 0[89]|1[0-4]|2[2-8]. When all weekdays are meant, the days go
        // into the day field instead, as weeks 1 and 2 become 1-14, unless week 5 is among them.
        std::string line, note;
    } cases[] = {
        {"All 23:30", "30 23 * * * " + kCd, unguarded},
        {"Week 9:05", "5 9 * * 1-5 " + kCd, unguarded},
        {"WeekEnd 10:00", "0 10 * * 0,6 " + kCd, unguarded},
        {"1|15|31 07:00", "0 7 1,15,31 * * " + kCd, unguarded},
        // Both fields restricted: cron takes either, as the rule does.
        {"15|Mon 12:00", "0 12 15 * 1 " + kCd, unguarded},
        {"1|All 12:00", "0 12 * * * " + kCd, unguarded},
        {"Week-Jan|Feb|Mar|Jul 08:00", "0 8 * 1-3,7 1-5 " + kCd, unguarded},
        {"29-Feb 12:00", "0 12 29 2 * " + kCd, unguarded},
        {"30|31|Tue-Feb|Apr 10:00", "0 10 30 2,4 2 " + kCd, unguarded},
        {"All,1|2 06:00", "0 6 1-14 * * " + kCd, unguarded},
        {"5|All,3 06:00", "0 6 5,15-21 * * " + kCd, unguarded},
        {"Mon,1 09:00", "0 9 * * 1 case $(date +\\%d) in 0[1-7]) ;; *) exit 0;; esac; " + kCd,
         guarded},
        {"Sat|Sun,2|4-Dec 10:00",
         "0 10 * 12 0,6 case $(date +\\%d) in 0[89]|1[0-4]|2[2-8]) ;; *) exit 0;; esac; " + kCd,
         guarded},
        {"Fri,5 16:00", "0 16 * * 5 " + lastSeven + kCd, guarded},
        {"All,5 16:00", "0 16 * * * " + lastSeven + kCd, guarded},
        {"1|Mon|Fri,1|3|5-Jan|Mar 07:05",
         "5 7 1 1,3 1,5 case $(date +\\%d) in 0[1-7]|1[5-9]|2[01]) ;; *) " +
             lastSeven.substr(0, lastSeven.size() - 2) + ";; esac; " + kCd,
         guarded},
        {"31|All,5-Jan 00:00",
         "0 0 * 1 * case $(date +\\%d) in 31) ;; *) " + lastSeven.substr(0, lastSeven.size() - 2) +
             ";; esac; " + kCd,
         guarded},
        {"31-Apr|Jun 10:00", "", "it never runs, no line written"},
        {"|,1 10:00", "", "it never runs, no line written"},
    };
    for (const Case& c : cases) {
        CrontabEntry entry = entryOf(std::string("\"e\" ") + c.rule + " x");
        EXPECT_EQ(entry.line, c.line) << c.rule;
        EXPECT_EQ(entry.note, c.note) << c.rule;
    }
}

TEST(Crontab, EveryPercentSignIsEscapedAndOneAfterABackslashCannotBe) {
    // The character just before the % decides, so two backslashes fail like one.
    struct Case {
        std::string command;
        int result;
        std::string escaped;
    } cases[] = {
        {"date +%F_%H", 0, "date +\\%F_\\%H"},
        {"100%%", 0, "100\\%\\%"},
        {"a\\b $x \"y\" 'z'", 0, "a\\b $x \"y\" 'z'"},
        {"%", 0, "\\%"},
        {"echo \\%d", -1, ""},
        {"echo \\\\%d", -1, ""},
    };
    for (const Case& c : cases) {
        std::string escaped;
        EXPECT_EQ(cronEscape(c.command, escaped), c.result) << c.command;
        // After a failure the content of `escaped` is left open.
        if (c.result == 0) {
            EXPECT_EQ(escaped, c.escaped) << c.command;
        }
    }
    // The failure must drop the whole line and leave a note, not yield a half-escaped command.
    CrontabEntry entry = entryOf("\"e\" All 10:00 x", "printf \\%s");
    EXPECT_EQ(entry.line, "");
    EXPECT_EQ(entry.note, "no line written: a % follows a backslash, which cron cannot pass on");
}

TEST(Crontab, TheTextNamesEachEventAndItsLine) {
    EventList list;
    ASSERT_EQ(parseEventLine(list, "\"Backup\" All 23:30 b"), 0);
    ASSERT_EQ(parseEventLine(list, "\"Never\" 30-Feb 23:30 n"), 0);
    std::string text = crontabText(
        kSource, {{1, 4, "", list.head(), "b", exportRuleOf(*list.head())},
                  {2, 9, "", list.head()->next, "n", exportRuleOf(*list.head()->next)}});
    // Compares from the first blank line on; of the header, only the opening line is pinned,
    // below.
    EXPECT_EQ(text.substr(text.find("\n\n")),
              "\n\n# Line 4, event 1 \"Backup\"\n30 23 * * * cd '/srv/jobs' || exit 1; b\n"
              "\n# Line 9, event 2 \"Never\": it never runs, no line written\n");
    EXPECT_EQ(text.rfind("# Crontab lines for the events of /srv/jobs/ev.cfg,\n", 0), 0u);
}

}  // namespace
}  // namespace tempolet
