#include "check/analysis/late_order.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "check/check_schedule.h"
#include "check/check_text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// What a warning says: its line, the line it waits for and its first date.
struct Waiting {
    std::uint32_t line;
    std::uint32_t above;
    std::string date;
    bool operator==(const Waiting&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Waiting& waiting) {
    return out << "line " << waiting.line << " waits for line " << waiting.above << " on "
               << waiting.date;
}

std::vector<Waiting> warned(const CheckedFile& file, std::time_t start) {
    std::vector<Waiting> found;
    for (const LateEvent& late : lateEvents(file, start)) {
        found.push_back({file.eventLines.number(late.index), file.eventLines.number(late.waitsFor),
                         dateText(late.date)});
    }
    return found;
}

// The search as the scheduler's own walk would show it, date after date from
// the first run's, every event on each: on a date an event waits when an
// event above it that runs there has a later moment (not only a later time of
// day) than its own.
std::vector<Waiting> walkedDayByDay(const CheckedFile& file, std::time_t start) {
    std::vector<const Event*> events;
    for (const Event* event = file.config->events.head(); event != nullptr; event = event->next) {
        events.push_back(event);
    }
    std::vector<Waiting> found(events.size());
    const std::vector<ScheduledRun> first = nextRuns(file.config->events, start, 1);
    if (first.empty()) {
        return {};
    }
    DateStamp date = first[0].date;
    std::size_t from = first[0].number - 1;
    for (int dates = 0; dates <= EventList::kMaxDatesScanned; ++dates) {
        const Event* latest = nullptr;
        std::size_t latestIndex = 0;
        for (std::size_t i = from; i < events.size(); ++i) {
            if (!eventMatchesDate(*events[i], date)) {
                continue;
            }
            if (latest != nullptr && latest->timeOfDay > events[i]->timeOfDay) {
                if (found[i].line == 0 && toCalendarTimeAtMinute(date, latest->timeOfDay) >
                                              toCalendarTimeAtMinute(date, events[i]->timeOfDay)) {
                    found[i] = {file.eventLines.number(i), file.eventLines.number(latestIndex),
                                dateText(date)};
                }
            } else {
                latest = events[i];
                latestIndex = i;
            }
        }
        from = 0;
        ++date.day;
        if (normalise(date) != 0) {
            break;
        }
    }
    std::vector<Waiting> warnings;
    for (const Waiting& waiting : found) {
        if (waiting.line != 0) {
            warnings.push_back(waiting);
        }
    }
    return warnings;
}

std::string randomFile(std::mt19937& random) {
    static const char* const rules[] = {"All",          "Week",      "WeekEnd",
                                        "Mon|Wed|Fri",  "1|15",      "Fri,5",
                                        "Week-Jan|Jul", "Tue,2|4",   "Sun|3,1|5-Mar|Dec",
                                        "29-Feb",       "31-Mar",    "Sun-Mar|Oct",
                                        "Tue,5-Feb",    "30-Feb",    "|,1",
                                        "31",           "Sat,5",     "Mon,1|4-Jun",
                                        "27|28-Oct",    "Thu,5-Nov", "12-Dec",
                                        "Sun,5-Mar",    "Sun,5-Mar", "Sun,1|5-Apr|Sep|Oct"};
    std::string text;
    const int count = 2 + static_cast<int>(random() % 8);
    for (int i = 0; i < count; ++i) {
        // Hours around midnight and the night's clock changes come often.
        const unsigned hour = random() % 2 ? random() % 4 : random() % 24;
        text += "\"E" + std::to_string(i) + "\" " + rules[random() % std::size(rules)] + " " +
                hoursMinutes(static_cast<int>(hour * 60 + random() % 4 * 15)) + " e V\n";
        if (random() % 5 == 0) {
            text += "; a comment\n";
        }
    }
    return text;
}

// Random files, starts and zones: each event is named with the first date on
// which it waits, and with the event it waits for, as a walk day by day finds
// them.
TEST(LateOrderWarnings, NameTheDateAndTheEventAWalkDayByDayFinds) {
    ScratchDirectory dir;
    std::mt19937 random(29022024);
    std::vector<const char*> zones = {"UTC0", berlinZone()};
    for (const char* zone : {"Pacific/Apia", "Australia/Lord_Howe", "Africa/Monrovia"}) {
        if (zoneInstalled(zone)) {
            zones.push_back(zone);
        }
    }
    for (const char* zone : zones) {
        ScopedTimeZone scoped(zone);
        for (int round = 0; round < 40; ++round) {
            const std::string text = randomFile(random);
            CheckedFile file;
            ASSERT_EQ(readCheckedFile(dir.write("events.cfg", text).c_str(), file), 0);
            // Also just before the day Apia skipped and Monrovia's last change.
            const std::int64_t near[] = {15316, 15336, 736, 730};
            const std::int64_t day =
                round % 6 == 0 ? near[random() % 4] : static_cast<std::int64_t>(random() % 47000);
            const std::time_t start = instantOfWallClock(
                day * kSecondsPerDay + static_cast<std::int64_t>(random() % 86400));
            EXPECT_EQ(warned(file, start), walkedDayByDay(file, start))
                << zone << " from " << localText(start) << ":\n"
                << text;
        }
    }
}

std::string lines(const std::string& repeated, int count, const std::string& between = "") {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "\"E" + std::to_string(i) + "\" " + repeated + "\n" + between;
    }
    return text;
}

// One warning a cause: the event that holds others back names how many and
// which lines (runs of neighbours, the first few), on its own line; one that
// holds back a single event is named on that event's line, as the event that
// it waits for.
TEST(LateOrderWarnings, OneWarningForEachEventThatHoldsOthersBack) {
    ScopedTimeZone zone("UTC0");
    ScratchDirectory dir;
    std::string everyTenMinutes;
    for (int minutes = 0; minutes < 24 * 60; minutes += 10) {
        everyTenMinutes += "\"Tick\" All " + hoursMinutes(minutes) + " tick V\n";
    }
    const std::string mend =
        "\n    list them above line 1, or it below them (tempolet-check --reorder puts the file in "
        "the order of the times): within a day, events run in the order of the file";
    struct Case {
        std::string file;
        std::vector<std::string> warnings;  // each with the first line of its mending
    } cases[] = {
        {"\"Nightly\" All 23:59 n V\n" + everyTenMinutes,
         {"Line 1, Warning: \"Nightly\" (23:59) holds back 144 events below it with earlier "
          "times, on lines 2-145: they run late, from 23:59 on, on days when it runs too; first on "
          "2024-03-01 Fri" +
          mend}},
        // Held back by two: each is the one above with the latest time.
        {"\"A\" All 20:00 a V\n\"B\" All 10:00 b V\n\"C\" All 21:00 c V\n; two\n"
         "\"D\" All 09:00 d V\n\"E\" Sat 08:00 e V\n",
         {"Line 2, Warning: \"B\" (10:00) runs late, at 20:00, on days when \"A\" (line 1, 20:00) "
          "runs too: it waits for it; first on 2024-03-02 Sat\n    list it above line 1: within a "
          "day, events run in the order of the file",
          "Line 3, Warning: \"C\" (21:00) holds back 2 events below it with earlier times, on "
          "lines 5-6: they run late, from 21:00 on, on days when it runs too; first on 2024-03-02 "
          "Sat\n    list them above line 3, or it below them (tempolet-check --reorder puts the "
          "file in the order of the times): within a day, events run in the order of the file"}},
        // Events between that wait for nothing part the runs; past the fourth, a count.
        {"\"A\" All 23:00 a V\n" + lines("All 01:00 x V", 3) +
             lines("All 02:00 x V", 6, "\"Leap\" 29-Feb 23:30 y V\n"),
         {"Line 1, Warning: \"A\" (23:00) holds back 9 events below it with earlier times, on "
          "lines 2-5, 7, 9, 11 and 2 more: they run late, from 23:00 on, on days when it runs too; "
          "first on 2024-03-01 Fri" +
          mend}},
    };
    for (const Case& c : cases) {
        CheckedFile file;
        ASSERT_EQ(readCheckedFile(dir.write("events.cfg", c.file).c_str(), file), 0);
        std::vector<std::string> warnings;
        ReportSource source = lateOrderWarnings(file, utcTime("2024-03-01 22:00:00"));
        for (LineReport report; source(report);) {
            warnings.push_back(report.text + "\n    " + report.detail);
        }
        EXPECT_EQ(warnings, c.warnings) << c.file;
    }
}

}  // namespace
}  // namespace tempolet
