// The cost of turning a local date and time of day into an instant, in Berlin:
// on an ordinary day, in the hour the spring change skips and in the hour the
// autumn change repeats; and day after day, as a search walks forward, from
// 2025 and past the zone's last listed change (2037).

#include <benchmark/benchmark.h>

#include "support/date_stamp.h"
#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

struct Conversion {
    const char* label;
    DateStamp date;
    std::uint16_t minutes;
};

const Conversion kConversions[] = {
    {"ordinary day 2024-06-15 12:00", {15, 6, 2024, 6}, 12 * 60},
    {"gap 2024-03-31 02:30", {31, 3, 2024, 0}, 2 * 60 + 30},
    {"repeated hour 2024-10-27 02:30", {27, 10, 2024, 0}, 2 * 60 + 30},
};

void BM_LocalTimeToInstant(benchmark::State& state) {
    ScopedTimeZone zone(berlinZone());
    const Conversion& conversion = kConversions[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(toCalendarTimeAtMinute(conversion.date, conversion.minutes));
    }
    state.SetLabel(conversion.label);
}
BENCHMARK(BM_LocalTimeToInstant)->DenseRange(0, 2);

void BM_LocalTimeOfEachDay(benchmark::State& state) {
    ScopedTimeZone zone(state.range(1) == 0 ? "UTC0" : berlinZone());
    const DateStamp first{1, 1, static_cast<std::uint16_t>(state.range(0)), 0};
    DateStamp date = first;
    int days = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(toCalendarTimeAtMinute(date, 12 * 60));
        ++date.day;
        normalise(date);
        if (++days == 100000) {  // some 270 years
            date = first;
            days = 0;
        }
    }
    state.SetLabel(state.range(1) == 0 ? "UTC" : "Berlin");
}
BENCHMARK(BM_LocalTimeOfEachDay)->Args({2025, 0})->Args({2025, 1})->Args({2300, 1});

}  // namespace
}  // namespace tempolet
