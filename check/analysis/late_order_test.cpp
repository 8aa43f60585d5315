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
    ReportSource source = lateOrderWarnings(file, start);
    LineReport report;
    while (source(report)) {
        const std::size_t above = report.text.find("(line ") + 6;
        found.push_back({report.line,
                         static_cast<std::uint32_t>(std::stoul(report.text.substr(above))),
                         report.text.substr(report.text.find("; first on ") + 11)});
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

}  // namespace
}  // namespace tempolet
