// tempolet-check as a user runs it: the whole process listing 1,000 runs of a
// rule for 29 February, with TZ unset so that the system's zone applies; and
// the warnings on a file whose events are out of time order, so that nearly
// every one runs late behind another.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check/analysis/warnings.h"
#include "tests/support/fake_clock.h"

extern char** environ;

namespace tempolet {
namespace {

// Runs `argv` in this environment with its output thrown away; gives its exit
// status, -1 when it could not be started or did not end normally.
int runQuietly(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void BM_CheckNext1000LeapDayProcess(benchmark::State& state) {
    const std::string events =
        (std::filesystem::temp_directory_path() / "tempolet_bench_leap.cfg").string();
    std::ofstream(events) << "\"Leap\" 29-Feb 12:00 leap.cmd\n";
    const ScopedTimeZone systemZone(nullptr);
    const std::vector<std::string> argv = {TEMPOLET_CHECK_PROGRAM, events, "--next", "1000"};
    for (auto _ : state) {
        if (runQuietly(argv) != 0) {
            state.SkipWithError("tempolet-check failed");
            break;
        }
    }
    state.SetLabel("TZ unset");
    std::filesystem::remove(events);
}
BENCHMARK(BM_CheckNext1000LeapDayProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The events of scripts/measure.sh: ten rules, times that jump about the day.
std::string unsortedEvents(int count) {
    const char* rules[] = {"All",   "Week",         "WeekEnd", "Mon|Wed|Fri",       "1|15",
                           "Fri,5", "Week-Jan|Jul", "Tue,2|4", "Sun|3,1|5-Mar|Dec", "29-Feb"};
    std::string text;
    char line[128];
    for (int n = 0; n < count; ++n) {
        std::snprintf(line, sizeof line, "\"Event %d\" %s %02d:%02d \"echo event %d\" V\n", n,
                      rules[n % 10], (n * 7) % 24, (n * 13) % 60, n);
        text += line;
    }
    return text;
}

void BM_WarningsOfUnsortedFile(benchmark::State& state) {
    const ScopedTimeZone zone("UTC0");
    const std::string events =
        (std::filesystem::temp_directory_path() / "tempolet_bench_unsorted.cfg").string();
    std::ofstream(events) << unsortedEvents(static_cast<int>(state.range(0)));
    CheckedFile file;
    LineWarnings lines;
    if (readCheckedFile(events.c_str(), file, LineWarnings::visit, &lines) != 0) {
        state.SkipWithError("the event file cannot be read");
    }
    const std::time_t start = localTime("2025-01-01 00:00:00");
    for (auto _ : state) {
        benchmark::DoNotOptimize(warningsOf(file, lines, start, nullptr).size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::filesystem::remove(events);
}
BENCHMARK(BM_WarningsOfUnsortedFile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tempolet
