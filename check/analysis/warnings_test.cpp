#include "check/analysis/warnings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check/analysis/clock_changes.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

class CheckWarnings : public ::testing::Test {
  protected:
    // Every warning on a file of `text`, started at local `from`, each as its
    // text and, below it, its mending.
    std::vector<std::string> warningsFor(const std::string& text, const char* from) {
        CheckedFile file;
        LineWarnings lines;
        const std::string path = dir_.write("events.cfg", text);
        EXPECT_EQ(readCheckedFile(path.c_str(), file, LineWarnings::visit, &lines), 0);
        std::vector<std::string> shown;
        const std::time_t start = localTime((std::string(from) + ":00").c_str());
        for (const LineReport& warning : warningsOf(file, lines, start, path.c_str())) {
            shown.push_back(warning.text + "\n    " + warning.detail);
        }
        return shown;
    }

    ScopedTimeZone zone_{"UTC0"};
    ScratchDirectory dir_;
};

// One row per warning that a line of its own causes; a file that raises none
// has its row too (the boundaries: 39 and 79 characters are kept whole).
TEST_F(CheckWarnings, EachLineWarningSaysWhatHappensAndHowToMendIt) {
    const std::string name40(40, 'n');
    const std::string command80(80, 'c');
    struct Case {
        std::string line;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"\"Evening\" All 7:30pm \"echo hi\" V",
         {"Line 1, Warning: time of day '7:30pm' runs at 07:30: tempolet ignores 'pm'\n"
          "    write it as HH:MM, from 00:00 to 23:59: 19:30 for 7:30pm"}},
        {"\"Midnight\" All 12:15AM x V",
         {"Line 1, Warning: time of day '12:15AM' runs at 12:15: tempolet ignores 'AM'\n"
          "    write it as HH:MM, from 00:00 to 23:59: 00:15 for 12:15AM"}},
        {"\"Digits\" All 12:345 x V",
         {"Line 1, Warning: time of day '12:345' runs at 12:34: tempolet ignores '5'\n"
          "    write it as HH:MM, from 00:00 to 23:59"}},
        {"\"Pay\" 1|15,2-Jan 09:00 x V",
         {"Line 1, Warning: rule '1|15,2-Jan': weeks limit only weekdays, and the rule names "
          "none, so ',2' has no effect\n"
          "    remove ',2', or name the weekdays it limits (Mon,2 is the second Monday of a "
          "month)"}},
        {"\"" + name40 + "\" All 09:00 x V",
         {"Line 1, Warning: the name has 40 characters; tempolet keeps the first 39: \"" +
          name40.substr(0, 39) + "\"\n    shorten it to 39 characters"}},
        {"\"n\" All 09:00 \"" + command80 + "\" V",
         {"Line 1, Warning: the command has 80 characters; tempolet keeps the first 79: " +
          command80.substr(0, 79) +
          "\n    shorten it, or put it in a script and make the script the command"}},
        {"\"" + name40.substr(1) + "\" Mon,2 9:05 \"" + command80.substr(1) + "\" V", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(warningsFor(c.line + "\n", "2024-01-01 00:00"), c.expected) << c.line;
    }
}

// An event below a later one that can fall on the same date runs late on
// such dates; the first is named, counted from the start, where the events
// before the first run of the start's date are skipped, not waited for.
TEST_F(CheckWarnings, AnEventBelowALaterOneRunsLateFromTheFirstSharedDate) {
    const std::string file =
        "\"A\" Fri 18:00 a V\n"
        "; comment\n"
        "\"B\" 5|Sat 09:00 b V\n"
        "\"C\" Sun 20:00 c V\n";
    const std::string late =
        "Line 3, Warning: \"B\" (09:00) runs late, at 18:00, on days when \"A\" (line 1, 18:00) "
        "runs too: it waits for it; first on ";
    const std::string mend =
        "\n    list it above line 1: within a day, events run in the order of the file";
    // Friday 5 January 2024 is both a Friday and the 5th.
    EXPECT_EQ(warningsFor(file, "2024-01-05 08:00"),
              std::vector<std::string>{late + "2024-01-05 Fri" + mend});
    // Started after A's time on the 5th, both are skipped that day.
    EXPECT_EQ(warningsFor(file, "2024-01-05 19:00"),
              std::vector<std::string>{late + "2024-04-05 Fri" + mend});
    // In time order, or never on one date, nothing waits.
    EXPECT_EQ(warningsFor("\"B\" All 09:00 b V\n\"A\" All 18:00 a V\n", "2024-01-05 08:00"),
              std::vector<std::string>{});
    EXPECT_EQ(warningsFor("\"A\" Mon 18:00 a V\n\"B\" Tue 09:00 b V\n", "2024-01-05 08:00"),
              std::vector<std::string>{});
    // Two held back by one: one warning, from the first date either waits (the
    // lower of them waits first).
    EXPECT_EQ(warningsFor("\"A\" All 18:00 a V\n\"B\" 6 09:00 b V\n\"C\" Fri 10:00 c V\n",
                          "2024-01-01 00:00"),
              (std::vector<std::string>{
                  "Line 1, Warning: \"A\" (18:00) holds back 2 events below it with earlier times, "
                  "on lines 2-3: they run late, from 18:00 on, on days when it runs too; first on "
                  "2024-01-05 Fri\n    list them above line 1, or it below them (tempolet-check "
                  "--reorder puts the file in the order of the times): within a day, events run in "
                  "the order of the file"}));
    // 29 February and Sundays meet first in 2032.
    EXPECT_EQ(warningsFor("\"S\" Sun 18:00 a V\n\"L\" 29-Feb 09:00 b V\n", "2024-03-01 00:00"),
              std::vector<std::string>{
                  "Line 2, Warning: \"L\" (09:00) runs late, at 18:00, on days when \"S\" "
                  "(line 1, 18:00) runs too: it waits for it; first on 2032-02-29 Sun\n"
                  "    list it above line 1: within a day, events run in the order of the file"});
}

// Events of one time of day do not wait for each other, in either order; one
// a minute later above does hold up the one below. Nor does the search for
// the first shared date take an event of the same time for the one waited for.
TEST_F(CheckWarnings, EventsOfTheSameTimeDoNotWaitForEachOther) {
    const std::string waits = " runs too: it waits for it; first on ";
    const std::string mend =
        "\n    list it above line 1: within a day, events run in the order of the file";
    struct Case {
        const char* file;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"\"A\" Fri 10:00 a V\n\"B\" All 10:00 b V\n", {}},
        {"\"B\" All 10:00 b V\n\"A\" Fri 10:00 a V\n", {}},
        {"\"A\" Fri 10:01 a V\n\"B\" All 10:00 b V\n",
         {"Line 2, Warning: \"B\" (10:00) runs late, at 10:01, on days when \"A\" (line 1, "
          "10:01)" +
          waits + "2024-01-05 Fri" + mend}},
        // From Tuesday on, C meets B every day, but waits only for A, on Mondays.
        {"\"A\" Mon 10:00 a V\n\"B\" All 09:00 b V\n\"C\" All 09:00 c V\n",
         {"Line 1, Warning: \"A\" (10:00) holds back 2 events below it with earlier times, on "
          "lines 2-3: they run late, from 10:00 on, on days when it runs too; first on 2024-01-08 "
          "Mon\n    list them above line 1, or it below them (tempolet-check --reorder puts the "
          "file in the order of the times): within a day, events run in the order of the file"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(warningsFor(c.file, "2024-01-02 00:00"), c.expected) << c.file;
    }
}

// Berlin's clock goes from 02:00 to 03:00 on Sunday 31 March 2024: times it
// skips run at 03:00, so on that day an event of 02:15 is not held up by one
// of 02:45 or 03:00 above it, only by a later one; in 2025 the 31st is a
// Monday with every hour.
TEST_F(CheckWarnings, EventsThatAClockChangeRunsTogetherDoNotWait) {
    ScopedTimeZone zone(berlinZone());
    struct Case {
        const char* above;
        const char* firstOn;
    };
    const Case cases[] = {
        {"02:45", "2025-03-31 Mon"},
        {"03:00", "2025-03-31 Mon"},
        {"03:01", "2024-03-31 Sun"},
    };
    for (const Case& c : cases) {
        const std::string file =
            std::string("\"A\" 31-Mar ") + c.above + " a V\n\"B\" 31-Mar 02:15 b V\n";
        std::vector<std::string> late;
        for (const std::string& warning : warningsFor(file, "2024-03-01 00:00")) {
            if (warning.find(" runs late, ") != std::string::npos) {
                late.push_back(warning.substr(warning.find("; first on ") + 11, 14));
            }
        }
        EXPECT_EQ(late, std::vector<std::string>{c.firstOn}) << c.above;
    }
}

TEST_F(CheckWarnings, AByteOrderMarkAndAFileWithoutEvents) {
    EXPECT_EQ(warningsFor("\xEF\xBB\xBF; made by an editor\n", "2024-01-01 00:00"),
              (std::vector<std::string>{
                  "Warning: the file has no events: tempolet will run nothing\n"
                  "    add event lines, such as: \"Daily\" All 18:00 \"echo hello\" V",
                  "Line 1, Warning: the file begins with a byte-order mark, which tempolet "
                  "reads as part of this line\n"
                  "    save the file without a byte-order mark"}));
}

// Paths are answered for this user; a missing directory or file shows the
// same for every user, so the tests can run as root.
TEST_F(CheckWarnings, LogFileAndBatchFileThatCannotServe) {
    const std::string missingDir = dir_.file("no/such");
    const std::string script = dir_.write("run.sh", "#!/bin/sh\n");
    std::filesystem::permissions(
        script, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string logMend =
        "\n    name a file in a directory of the user who runs tempolet, made for it if need be";
    const std::string batchMend =
        "\n    install it, name the right path, make it executable, or give those events the V "
        "flag";
    struct Case {
        std::string statements;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"LogFile " + missingDir + "/t.log\n",
         {"Line 1, Warning: the directory '" + missingDir + "' of LogFile '" + missingDir +
          "/t.log' does not exist: nothing will be logged" + logMend}},
        {"LogFile " + dir_.path() + "\n",
         {"Line 1, Warning: LogFile '" + dir_.path() + "' is a directory: nothing will be logged" +
          logMend}},
        {"LogFile " + dir_.file("t.log") + "\n", {}},
        {"BatchFile " + missingDir + "/run\n",
         {"Line 1, Warning: BatchFile '" + missingDir +
          "/run' does not exist: every event without the V flag (2) will fail" + batchMend}},
        {"BatchFile " + script + "\n",
         {"Line 1, Warning: BatchFile '" + script +
          "' cannot be executed by this user: every event without the V flag (2) will fail" +
          batchMend}},
        {"BatchFile " + dir_.path() + "\n",
         {"Line 1, Warning: BatchFile '" + dir_.path() +
          "' is not a file: every event without the V flag (2) will fail" + batchMend}},
        {"BatchFile tempolet-no-such-program\n",
         {"Line 1, Warning: BatchFile 'tempolet-no-such-program' is not found along PATH: "
          "every event without the V flag (2) will fail" +
          batchMend}},
        {"BatchFile sh\n", {}},
        // The shell runs the first word: the others are the batch file's options.
        {"BatchFile \"sh -e --time-limit=2h\"\n", {}},
        {"BatchFile \"/bin/sh\t-e\"\n", {}},
        {"BatchFile \"" + missingDir + "/run --time-limit=2h\"\n",
         {"Line 1, Warning: BatchFile '" + missingDir +
          "/run' does not exist: every event without the V flag (2) will fail" + batchMend}},
        // The last statement is the one in force, and its line is named.
        {"BatchFile " + script + "\nLogFile x.log\nBatchFile /bin/sh\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(warningsFor(c.statements + "\"a\" Mon 10:00 a\n\"b\" Tue 10:00 b\n"
                                             "\"c\" Wed 10:00 c V\n",
                              "2024-01-01 00:00"),
                  c.expected)
            << c.statements;
    }
    // Only events without the V flag need the batch file.
    EXPECT_EQ(warningsFor("BatchFile " + script + "\n\"c\" Wed 10:00 c V\n", "2024-01-01 00:00"),
              std::vector<std::string>{});
}

// Berlin's clock goes from 02:00 to 03:00 on 31 March 2024 and shows 02:00
// to 03:00 twice on 27 October 2024; the next such days are 30 March and 26
// October 2025.
TEST_F(CheckWarnings, EventsThatAClockChangeOfTheNextTwelveMonthsMoves) {
    ScopedTimeZone zone(berlinZone());
    const std::string file =
        "\"Edge\" Sun 02:00 e V\n"
        "\"Night\" All 02:30 n V\n"
        "\"Weekday\" Mon 02:30 w V\n"
        "\"After\" All 03:00 a V\n";
    const std::string skipped = " the clock skips from 02:00 to 03:00: ";
    const std::string twice = " the clock shows 02:00 to 03:00 twice: ";
    const std::string skipMend =
        "\n    give it a time outside 02:00 to 03:00 if it must run at its own time";
    const std::string twiceMend =
        "\n    give it a time outside 02:00 to 03:00 if it must run after the clock goes back";
    EXPECT_EQ(warningsFor(file, "2024-03-01 00:00"),
              (std::vector<std::string>{
                  "Line 1, Warning: on 2024-03-31 Sun" + skipped +
                      "\"Edge\" (02:00) runs at 03:00 (+0200) instead" + skipMend,
                  "Line 1, Warning: on 2024-10-27 Sun" + twice +
                      "\"Edge\" (02:00) runs once, at the first 02:00 (+0200), not at the second "
                      "(+0100)" +
                      twiceMend,
                  "Line 2, Warning: on 2024-03-31 Sun" + skipped +
                      "\"Night\" (02:30) runs at 03:00 (+0200) instead" + skipMend,
                  "Line 2, Warning: on 2024-10-27 Sun" + twice +
                      "\"Night\" (02:30) runs once, at the first 02:30 (+0200), not at the second "
                      "(+0100)" +
                      twiceMend,
              }));
    // Twelve months from 28 October 2024: the changes of 2025 only.
    const std::vector<std::string> later = warningsFor(file, "2024-10-28 00:00");
    ASSERT_EQ(later.size(), 4u);
    EXPECT_TRUE(later[0].starts_with("Line 1, Warning: on 2025-03-30 Sun")) << later[0];
    EXPECT_TRUE(later[1].starts_with("Line 1, Warning: on 2025-10-26 Sun")) << later[1];
    // Started in the first 02:00 to 03:00, a time already shown is past.
    const std::vector<std::string> inside =
        warningsFor("\"Early\" All 02:15 e V\n\"Late\" All 02:45 l V\n", "2024-10-27 02:30");
    std::vector<std::string> days;
    for (const std::string& warning : inside) {
        days.push_back(warning.substr(0, warning.find(" Sun ")));
    }
    EXPECT_EQ(days, (std::vector<std::string>{
                        "Line 1, Warning: on 2025-03-30", "Line 1, Warning: on 2025-10-26",
                        "Line 2, Warning: on 2024-10-27", "Line 2, Warning: on 2025-03-30",
                        "Line 2, Warning: on 2025-10-26"}));
}

// The twelve months end at the start's own time of day: a repeated time
// whose first showing lies before that end is within them, though the change
// itself, an hour later, is not.
TEST_F(CheckWarnings, ARepeatedTimeWhoseFirstShowingEndsTheTwelveMonths) {
    ScopedTimeZone zone(berlinZone());
    const std::vector<std::string> warnings =
        warningsFor("\"A\" All 02:00 a V\n\"B\" All 02:45 b V\n", "2023-10-27 02:30");
    std::vector<std::string> heads;
    for (const std::string& warning : warnings) {
        heads.push_back(warning.substr(0, warning.find(" the clock")));
    }
    EXPECT_EQ(heads, (std::vector<std::string>{
                         "Line 1, Warning: on 2023-10-29 Sun", "Line 1, Warning: on 2024-03-31 Sun",
                         "Line 1, Warning: on 2024-10-27 Sun", "Line 2, Warning: on 2023-10-29 Sun",
                         "Line 2, Warning: on 2024-03-31 Sun"}));
}

// An event that waits for one above it runs later still than the end of the
// gap, or than the first showing of a repeated time: the warning says when.
TEST_F(CheckWarnings, AClockChangeWarningSaysWhenAnEventBehindAnotherRuns) {
    ScopedTimeZone zone(berlinZone());
    const std::vector<std::string> warnings =
        warningsFor("\"Late\" All 04:00 l V\n\"Night\" All 02:30 n V\n", "2024-03-01 00:00");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[1],
              "Line 2, Warning: on 2024-03-31 Sun the clock skips from 02:00 to 03:00: \"Night\" "
              "(02:30) runs at 04:00 (+0200) instead, behind \"Late\" (line 1)\n"
              "    give it a time outside 02:00 to 03:00 if it must run at its own time");
    EXPECT_EQ(warnings[2],
              "Line 2, Warning: on 2024-10-27 Sun the clock shows 02:00 to 03:00 twice: \"Night\" "
              "(02:30) runs once, at 04:00 (+0100), behind \"Late\" (line 1), not at the second "
              "(+0100)\n"
              "    give it a time outside 02:00 to 03:00 if it must run after the clock goes back");
}

// Liberia's clock went from 00:00 to 00:44:30 on 7 January 1972.
TEST_F(CheckWarnings, AGapThatEndsBetweenMinutesIsShownToTheSecond) {
    if (!zoneInstalled("Africa/Monrovia")) {
        GTEST_SKIP() << "the zone data of Africa/Monrovia is not installed";
    }
    ScopedTimeZone zone("Africa/Monrovia");
    EXPECT_EQ(warningsFor("\"Night\" All 00:30 n V\n", "1971-06-01 00:00"),
              std::vector<std::string>{
                  "Line 1, Warning: on 1972-01-07 Fri the clock skips from 00:00 to 00:44:30: "
                  "\"Night\" (00:30) runs at 00:44:30 (+0000) instead\n"
                  "    give it a time outside 00:00 to 00:44:30 if it must run at its own time"});
}

TEST_F(CheckWarnings, AZoneWithoutClockChangesWarnsOfNone) {
    const std::vector<ClockChange> none =
        clockChangesBetween(localTime("2024-01-01 00:00:00"), localTime("2025-01-01 00:00:00"));
    EXPECT_TRUE(none.empty());
    ScopedTimeZone zone(berlinZone());
    const std::vector<ClockChange> two =
        clockChangesBetween(localTime("2024-01-01 00:00:00"), localTime("2025-01-01 00:00:00"));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].at, utcTime("2024-03-31 01:00:00"));
    EXPECT_EQ(two[0].before, 3600);
    EXPECT_EQ(two[0].after, 7200);
    EXPECT_EQ(two[1].at, utcTime("2024-10-27 01:00:00"));
}

}  // namespace
}  // namespace tempolet
