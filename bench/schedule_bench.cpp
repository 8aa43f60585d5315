// Costs of the schedule: reading event lines, the idle pass of the main loop,
// and positioning the due-event search.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "schedule/event_list.h"
#include "schedule/event_parser.h"
#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

// The zones the clock-dependent benchmarks run in: the system's (TZ unset, so
// that whatever re-reads the zone shows its cost) and Berlin.
const char* benchZone(std::int64_t which) {
    return which == 0 ? nullptr : berlinZone();
}

void labelZone(benchmark::State& state) {
    state.SetLabel(state.range(0) == 0 ? "TZ unset" : "TZ=Europe/Berlin");
}

const std::vector<std::string>& sampleLines() {
    static const std::vector<std::string> lines = {
        "\"Nightly backup\" Week|1|15,2|5-Jan|Jul 23:30 \"backup.cmd full\" V",
        "\"Daily\" All 18:00 cleanup",
        "\"Month end\" Fri,5 17:45 report.cmd",
        "\"Quarterly\" 1-Jan|Apr|Jul|Oct 06:00 \"quarter.cmd --all\"",
        "\"Weekend\" WeekEnd 09:15 rotate V",
        "\"Leap\" 29-Feb 12:00 leap.cmd",
        "\"Bad\" Monday 10:00 never",
        "\"Mixed\" 15|Mon|Thu,1|3-Mar|Sep|Dec 07:07 mixed.cmd",
    };
    return lines;
}

// A list of `count` events that mixes the sample rules with times spread
// over the day, `shift` minutes later.
void fillMixed(EventList& list, int count, int shift = 0) {
    const char* rules[] = {"All",           "Week", "Fri,5",  "1|15",    "WeekEnd",
                           "Mon,1-Jan|Jul", "31",   "29-Feb", "Tue|Thu", "10|20|30-Apr|Jun"};
    char line[128];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "\"event %d\" %s %02d:%02d cmd%d", i, rules[i % 10],
                      (i * 7 + (i * 13 % 60 + shift) / 60) % 24, (i * 13 + shift) % 60, i);
        parseEventLine(list, line);
    }
}

void BM_ParseEventLine(benchmark::State& state) {
    const std::vector<std::string>& lines = sampleLines();
    for (auto _ : state) {
        EventList list;
        for (const std::string& line : lines) {
            benchmark::DoNotOptimize(parseEventLine(list, line.c_str()));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_ParseEventLine);

// The main loop's pass while nothing is due: its one reading of the clock,
// and the look at the search.
void BM_TakeDueEventIdle(benchmark::State& state) {
    ScopedTimeZone zone(benchZone(state.range(0)));
    FakeClock clock(localTime("2024-06-10 08:00:00"));
    EventList list;
    fillMixed(list, 100);
    list.positionCursor(clock.now());
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.takeDueEvent(currentTime()));
    }
    labelZone(state);
}
BENCHMARK(BM_TakeDueEventIdle)->Arg(0)->Arg(1);

// The main loop's one look per pass at the system's zone: a stat of
// /etc/localtime with TZ unset, nothing with TZ set.
void BM_FollowSystemZone(benchmark::State& state) {
    ScopedTimeZone zone(benchZone(state.range(0)));
    for (auto _ : state) {
        followSystemZone();
    }
    labelZone(state);
}
BENCHMARK(BM_FollowSystemZone)->Arg(0)->Arg(1);

void BM_PositionMixedList(benchmark::State& state) {
    const std::time_t now = localTime("2024-06-10 23:59:00");
    EventList list;
    fillMixed(list, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        list.positionCursor(now);
        benchmark::DoNotOptimize(list.scheduledEvent());
    }
}
BENCHMARK(BM_PositionMixedList)->Arg(10000)->Unit(benchmark::kMillisecond);

// A reload of 10,000 events: the old list's place taken, and the new list's
// search placed from it, when every line reads as before (0), when none
// does (1: each new event's moment today is worked out), and when the file
// was read empty while every event had a run due, its search two days behind
// (2: each is kept as departed, with its next moment).
void BM_ContinueSearch(benchmark::State& state) {
    const std::time_t now = localTime("2024-06-10 12:00:00");
    EventList old;
    fillMixed(old, 10000);
    old.positionCursor(state.range(0) == 2 ? now - 2 * 86400 : now);
    EventList fresh;
    fillMixed(fresh, state.range(0) == 2 ? 0 : 10000);
    if (state.range(0) == 1) {
        for (const Event* e = fresh.head(); e != nullptr; e = e->next) {
            const_cast<Event*>(e)->timeOfDay =
                static_cast<std::uint16_t>((e->timeOfDay + 1) % 1440);
        }
    }
    for (auto _ : state) {
        fresh.continueSearch(old.place(), now);
        benchmark::DoNotOptimize(fresh.scheduledEvent());
    }
    const char* labels[] = {"same lines", "every line changed", "read empty, every run due"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(BM_ContinueSearch)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The worst case of one event: 29 February seen from 1 March 2097 is next in
// 2104, as 2100 is not a leap year.
void BM_PositionLeapDayFrom2097(benchmark::State& state) {
    ScopedTimeZone zone(benchZone(state.range(0)));
    const std::time_t now = localTime("2097-03-01 12:00:00");
    EventList list;
    parseEventLine(list, "\"Leap\" 29-Feb 12:00 leap.cmd");
    for (auto _ : state) {
        list.positionCursor(now);
        benchmark::DoNotOptimize(list.scheduledEvent());
    }
    if (list.examinedDate().year != 2104) {
        state.SkipWithError("the leap day was not found in 2104");
    }
    labelZone(state);
}
BENCHMARK(BM_PositionLeapDayFrom2097)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A list that can never match: positioning gives up at once.
void BM_PositionNeverMatching(benchmark::State& state) {
    const std::time_t now = localTime("2024-06-10 12:00:00");
    EventList list;
    parseEventLine(list, "\"Never\" 31-Apr|Jun 12:00 never");
    parseEventLine(list, "\"Nothing\" |,1 12:00 nothing");
    for (auto _ : state) {
        list.positionCursor(now);
        benchmark::DoNotOptimize(list.takeDueEvent(now));
    }
}
BENCHMARK(BM_PositionNeverMatching);

// One run of a rule as tempolet-check --next walks them: the search moved past
// the run, and the moment of the next one. Rare rules cost about what a
// daily one does, leaping over the dates they cannot match; for one that can
// never match (31-Feb|Apr) each iteration is a positioning that finds
// nothing.
const char* const kRules[] = {"All",       "Fri,5",         "Mon,1",     "Sun,2|4",
                              "Tue,5-Feb", "WeekEnd,5-Feb", "29-Feb",    "31-Apr|Dec",
                              "1|15",      "Week-Jan|Jul",  "31-Feb|Apr"};

void BM_RunOfRule(benchmark::State& state) {
    const char* rule = kRules[state.range(0)];
    ScopedTimeZone zone("UTC0");
    EventList list;
    parseEventLine(list, ("\"R\" " + std::string(rule) + " 12:00 r").c_str());
    const std::time_t start = localTime("2025-01-01 00:00:00");
    list.positionCursor(start);
    for (auto _ : state) {
        const Event* event = list.scheduledEvent();
        if (event == nullptr) {  // it never matches, or it passed the last date
            list.positionCursor(start);
            continue;
        }
        benchmark::DoNotOptimize(toCalendarTimeAtMinute(list.examinedDate(), event->timeOfDay));
        list.takeScheduledEvent();
    }
    state.SetLabel(rule);
}
BENCHMARK(BM_RunOfRule)->DenseRange(0, static_cast<int>(std::size(kRules)) - 1);

}  // namespace
}  // namespace tempolet
