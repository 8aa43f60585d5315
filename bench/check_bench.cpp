// tempolet-check as a user runs it: the whole process listing 1,000 runs of a
// rule for 29 February, with TZ unset so that the system's zone applies.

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

}  // namespace
}  // namespace tempolet
