#include "check/check_reorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "check/check_schedule.h"
#include "schedule/event_parser.h"
#include "support/date_stamp.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

class CheckReorder : public ::testing::Test {
  protected:
    // `text` put in order, after it was read as tempolet-check reads it.
    std::string reordered(const std::string& text) {
        CheckedFile file;
        EXPECT_EQ(readCheckedFile(dir_.write("events.cfg", text).c_str(), file), 0);
        std::string ordered;
        EXPECT_TRUE(reorderEventFile(text, file, ordered));
        return ordered;
    }

    ScopedTimeZone zone_{"UTC0"};
    ScratchDirectory dir_;
};

// The events take the places that events held, in the order of their times;
// the statement, the refused line and the blank line above them stay put.
TEST_F(CheckReorder, EventsMoveWithTheCommentsAboveThemAndTheRestStays) {
    EXPECT_EQ(reordered("; Jobs of alice\n"
                        "LogFile jobs.log\n"
                        "\n"
                        "; the first event's comment stays with everything above it\n"
                        "\"Backup\" All 23:30 \"tar czf /b.tgz /home\" V\n"
                        "; morning report\n"
                        "\"Report\" All 07:00 report\n"
                        "\n"
                        "BatchFile run-job\n"
                        "\"Bad\" Fry 06:00 x\n"
                        "\"Noon\" Week 12:00 noon\n"
                        "\n"
                        "; at seven too, after Report\n"
                        "\"Again\" All 07:00 again\n"
                        "; the end\n"),
              "; Jobs of alice\n"
              "LogFile jobs.log\n"
              "\n"
              "; the first event's comment stays with everything above it\n"
              "; morning report\n"
              "\"Report\" All 07:00 report\n"
              "\n"
              "; at seven too, after Report\n"
              "\"Again\" All 07:00 again\n"
              "\n"
              "BatchFile run-job\n"
              "\"Bad\" Fry 06:00 x\n"
              "\"Noon\" Week 12:00 noon\n"
              "\"Backup\" All 23:30 \"tar czf /b.tgz /home\" V\n"
              "; the end\n");
}

TEST_F(CheckReorder, LineEndsLongLinesAndWhatFollowsACtrlZKeepTheirBytes) {
    // A last line without a line end gets the file's own when it moves up.
    EXPECT_EQ(reordered("\"B\" All 09:00 b\r\n\"A\" All 08:00 a"),
              "\"A\" All 08:00 a\r\n\"B\" All 09:00 b\r\n");
    EXPECT_EQ(reordered("\"B\" All 09:00 b\n\"A\" All 08:00 a\x1a\"Z\" All 01:00 z\n"),
              "\"A\" All 08:00 a\n\"B\" All 09:00 b\n\x1a\"Z\" All 01:00 z\n");
    // Read as two lines, a line of 600 characters moves as one.
    const std::string longLine = "\"Long\" All 10:00 \"" + std::string(580, 'x') + "\"\n";
    EXPECT_EQ(reordered(longLine + "\"Early\" All 09:00 e\n"),
              "\"Early\" All 09:00 e\n" + longLine);
    // A CR where the reader drops it, here before an event's quote.
    EXPECT_EQ(reordered("\"B\" All 09:00 b\n\r\"A\" All 08:00 a\n"),
              "\r\"A\" All 08:00 a\n\"B\" All 09:00 b\n");
    EXPECT_EQ(reordered("; nothing to order\nLogFile x\n"), "; nothing to order\nLogFile x\n");
    EXPECT_EQ(reordered(""), "");
}

// A line that a %NAME% value makes an event moves as the event it is.
TEST_F(CheckReorder, AnEventThatAValueMakesMovesWithItsLine) {
    ScopedVariable event("TPLT_EVENT", "\"Early\" All 06:00 early");
    EXPECT_EQ(reordered("\"Late\" All 11:00 late\n%TPLT_EVENT%\n"),
              "%TPLT_EVENT%\n\"Late\" All 11:00 late\n");
}

TEST_F(CheckReorder, AFileThatChangedAfterItWasReadIsRefused) {
    CheckedFile file;
    ASSERT_EQ(readCheckedFile(dir_.write("events.cfg", "\"A\" All 08:00 a\n").c_str(), file), 0);
    std::string ordered = "untouched";
    EXPECT_FALSE(reorderEventFile("; a comment now\n\"A\" All 08:00 a\n", file, ordered));
    EXPECT_FALSE(reorderEventFile("", file, ordered));
    EXPECT_EQ(ordered, "untouched");
}

// Random files: put in order, the events of each date run in the order of
// their times, none late, each at its own time on the dates of its own rule.
TEST_F(CheckReorder, ForRandomFilesEveryEventRunsAtItsOwnTimeOnItsOwnDates) {
    const char* const rules[] = {"All",     "Week",          "WeekEnd",     "Mon",     "Fri,5",
                                 "1|15",    "15|Mon",        "29-Feb",      "Tue|Thu", "31",
                                 "Sat,2|4", "Mon,1-Jan|Jul", "Week-Mar|Apr"};
    const char* const times[] = {"00:00", "02:15", "02:30", "02:45", "07:00",
                                 "07:00", "12:00", "18:00", "23:59"};
    std::mt19937 random(20240211);
    for (const char* zone : {"UTC0", berlinZone()}) {
        ScopedTimeZone inZone(zone);
        for (int round = 0; round < 150; ++round) {
            // The file: events, comments, blank lines, statements and a refused line.
            struct Written {
                std::string name;
                std::string rule;
                std::string time;
            };
            std::vector<Written> events;
            std::string text;
            const std::string end = random() % 3 == 0 ? "\r\n" : "\n";
            const int lines = 1 + static_cast<int>(random() % 40);
            for (int i = 0; i < lines; ++i) {
                switch (random() % 6) {
                    case 0:
                        text += "; comment " + std::to_string(i) + end;
                        break;
                    case 1:
                        text += random() % 2 ? end : "LogFile l" + std::to_string(i) + ".log" + end;
                        break;
                    default: {
                        Written event{"E" + std::to_string(i), rules[random() % std::size(rules)],
                                      times[random() % std::size(times)]};
                        text +=
                            "\"" + event.name + "\" " + event.rule + " " + event.time + " x" + end;
                        events.push_back(event);
                    }
                }
            }
            if (random() % 4 == 0) {
                text += "\"Bad\" Fry 01:00 x" + end;
            }
            if (random() % 3 == 0 && !text.empty()) {
                text.resize(text.size() - end.size());  // no line end at the end
            }
            SCOPED_TRACE(text);
            const std::string ordered = reordered(text);
            CheckedFile file;
            ASSERT_EQ(readCheckedFile(dir_.write("ordered.cfg", ordered).c_str(), file), 0);

            // What each event's own rule and time say, from the start on.
            const std::time_t start = localTime("2024-02-10 08:13:00");
            std::vector<std::tuple<std::time_t, int, std::size_t, std::string>> expected;
            EventList own;
            for (const Written& event : events) {
                ASSERT_EQ(
                    parseEventLine(
                        own,
                        ("\"" + event.name + "\" " + event.rule + " " + event.time + " x").c_str()),
                    0);
            }
            DateStamp date = dateFromDays(dayOfReading(wallClockAt(start)));
            for (int day = 0; day < 120; ++day, ++date.day, normalise(date)) {
                std::size_t index = 0;
                for (const Event* event = own.head(); event != nullptr;
                     event = event->next, ++index) {
                    const std::time_t moment = toCalendarTimeAtMinute(date, event->timeOfDay);
                    if (eventMatchesDate(*event, date) && moment > start) {
                        expected.emplace_back(moment, event->timeOfDay, index, event->name);
                    }
                }
            }
            std::sort(expected.begin(), expected.end());
            expected.resize(std::min<std::size_t>(expected.size(), 100));

            const std::vector<ScheduledRun> runs =
                nextRuns(file.config->events, start, static_cast<std::uint32_t>(expected.size()));
            ASSERT_EQ(runs.size(), expected.size());
            for (std::size_t i = 0; i < runs.size(); ++i) {
                EXPECT_EQ(runs[i].when, runs[i].due) << "late: " << runs[i].event->name;
                EXPECT_EQ(runs[i].when, std::get<0>(expected[i])) << i;
                EXPECT_EQ(std::string(runs[i].event->name), std::get<3>(expected[i])) << i;
            }
        }
    }
}

}  // namespace
}  // namespace tempolet
