#pragma once
// The command line of tempolet-run: options, then the command.
//   tempolet-run [OPTION]... [--] COMMAND [ARGUMENT]...

#include <cstdint>
#include <string>

#include "platform/child/captured_command.h"

namespace tempolet {

// Exit statuses of tempolet-run's own, those of timeout(1), env and nohup.
inline constexpr int RUN_TIMED_OUT = 124;       // the command's time limit ran out
inline constexpr int RUN_FAILED = 125;          // a wrong command line, or no process
inline constexpr int RUN_NOT_EXECUTABLE = 126;  // the command was found but cannot run
inline constexpr int RUN_NOT_FOUND = 127;       // the command was not found

// The time limit of the failure notice's own command.
inline constexpr std::uint32_t kFailureNoticeSeconds = 60;

enum class RunAction { run, help, version };

// What tempolet-run was asked to do.
struct RunOptions {
    RunAction action = RunAction::run;
    TimeLimit limit;                       // seconds 0: none
    std::string onFailure;                 // empty: no notice
    const char* const* command = nullptr;  // the command's words, null-terminated
};

// The defaults that the environment gives, before the command line.
struct RunDefaults {
    const char* timeLimit = nullptr;  // TEMPOLET_RUN_TIME_LIMIT
    const char* onFailure = nullptr;  // TEMPOLET_RUN_ON_FAILURE
};

// Reads the command line over `defaults`: the options (--time-limit DURATION,
// --kill-after DURATION, --on-failure COMMAND, each also as --name=value;
// -h/--help, -V/--version) up to the first word that is not one, or up to
// `--`; the words after them are the command. -h and -V end the reading at
// once. Gives 0, or -1 with the problem in one line in `problem`
// ("--time-limit: '2x' is not a time span such as 90s, 30m, 2h or 1h30m").
int parseRunOptions(int argc, const char* const* argv, const RunDefaults& defaults,
                    RunOptions& options, std::string& problem);

// The help text of --help, ending in a line feed.
std::string runHelpText();

// The line of --version, ending in a line feed.
const char* runVersionText();

// The two lines shown after a wrong command line, ending in a line feed.
std::string runShortUsage();

}  // namespace tempolet
