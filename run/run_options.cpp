/*
 * Builds a RunOptions from the environment's defaults and the command line. parseRunOptions resets
 * the result, lays the defaults in it and then lets readOptions write over them, so an option on
 * the command line wins. readOptions walks argv with an OptionReader and looks each option up in a
 * table whose rows either store a value or end the reading with an action. Failure is -1 with a
 * text for the user; the options may then be half filled.
 */
#include "run/run_options.h"

#include <iterator>

#include "support/duration.h"
#include "support/option_reader.h"
#include "support/version.h"

namespace tempolet {
namespace {

int applyTimeLimit(const char* value, RunOptions& options, std::string& why) {
    return parseDuration(value, options.limit.seconds, why);
}

int applyKillAfter(const char* value, RunOptions& options, std::string& why) {
    return parseDuration(value, options.limit.graceSeconds, why);
}

// Takes any text without a check, so an empty value replaces a default command and turns the
// notice off.
int applyOnFailure(const char* value, RunOptions& options, std::string&) {
    options.onFailure = value;
    return 0;
}

struct OptionRow {
    OptionSpelling spelling;
    int (*apply)(const char* value, RunOptions& options, std::string& why);  // null: an action
    RunAction action;
};

// A row with a null apply needs an action other than run: readOptions returns on it without
// setting the command, which parseRunOptions would then read through a null pointer. In rows with
// an apply the action is not read.
constexpr OptionRow kOptions[] = {
    {{"time-limit", 0, OptionValue::required}, applyTimeLimit, RunAction::run},
    {{"kill-after", 0, OptionValue::required}, applyKillAfter, RunAction::run},
    {{"on-failure", 0, OptionValue::required}, applyOnFailure, RunAction::run},
    {{"help", 'h'}, nullptr, RunAction::help},
    {{"version", 'V'}, nullptr, RunAction::version},
};

// The options up to the first word that is none, or up to `--`, each a word
// of its own and named in full; the rest is the command.
constexpr OptionRules kRules{.unknownAsWritten = true};

int readOptions(int argc, const char* const* argv, RunOptions& options, std::string& problem) {
    // The reader answers with an index into this array, which is then used on kOptions, so both
    // keep the same order.
    OptionSpelling spellings[std::size(kOptions)];
    for (std::size_t i = 0; i < std::size(kOptions); ++i) {
        spellings[i] = kOptions[i].spelling;
    }
    OptionReader reader(spellings, kRules, argc, argv);
    for (;;) {
        const OptionStep step = reader.next(problem);
        if (step.kind == OptionStep::problem) {
            return -1;
        }
        if (step.kind != OptionStep::option) {
            break;
        }
        const OptionRow& row = kOptions[step.row];
        if (row.apply == nullptr) {
            // The command stays null here, and the words after -h or -V are not looked at.
            options.action = row.action;
            return 0;
        }
        std::string why;
        if (row.apply(step.value, options, why) != 0) {
            problem = optionProblem(row.spelling.name, why);
            return -1;
        }
    }
    options.command = reader.rest();
    return 0;
}

}  // namespace

int parseRunOptions(int argc, const char* const* argv, const RunDefaults& defaults,
                    RunOptions& options, std::string& problem) {
    options = RunOptions{};
    problem.clear();
    std::string why;
    // An empty variable counts as unset. A bad one ends the parse here, before argv is read.
    if (defaults.timeLimit != nullptr && defaults.timeLimit[0] != '\0' &&
        parseDuration(defaults.timeLimit, options.limit.seconds, why) != 0) {
        problem = "TEMPOLET_RUN_TIME_LIMIT: " + why;
        return -1;
    }
    if (defaults.onFailure != nullptr) {
        options.onFailure = defaults.onFailure;
    }
    if (readOptions(argc, argv, options, problem) != 0) {
        return -1;
    }
    // The action is tested first: after -h or -V the command is null and must not be dereferenced.
    if (options.action == RunAction::run && *options.command == nullptr) {
        problem = "no command given";
        return -1;
    }
    return 0;
}

// The exit statuses are written out as text, so a change to RUN_TIMED_OUT or its neighbours has to
// be made here as well.
std::string runHelpText() {
    return "Usage: tempolet-run [OPTION]... [--] COMMAND [ARGUMENT]...\n"
           "Runs COMMAND, lets its output through, and appends a record of the run with\n"
           "its output to $TEMPOLET_RUN_LOG (default: $XDG_STATE_HOME/tempolet/runs.log).\n"
           "\n"
           "      --time-limit DURATION  end COMMAND when DURATION has passed (90s, 30m, 2h,\n"
           "                             1h30m; a bare number is seconds; 0 for none):\n"
           "                             SIGTERM to it and every process it started\n"
           "      --kill-after DURATION  then SIGKILL after DURATION more (default 10s)\n"
           "      --on-failure COMMAND   after a run that failed, run COMMAND through\n"
           "                             /bin/sh with the record on its standard input\n"
           "  -h, --help                 show this help and exit\n"
           "  -V, --version              show the version and exit\n"
           "\n"
           "The options end at the first word that is none, or at --.\n"
           "TEMPOLET_RUN_TIME_LIMIT and TEMPOLET_RUN_ON_FAILURE give the defaults.\n"
           "Exit status: that of COMMAND (killed by a signal: the same signal);\n"
           "124 when its time limit ran out, 125 a wrong command line or no process,\n"
           "126 COMMAND cannot be run, 127 COMMAND not found.\n";
}

// TEMPOLET_VERSION has to be a string literal, so that the pieces join into one at compile time.
const char* runVersionText() {
    return "tempolet-run (Tempolet) " TEMPOLET_VERSION "\n";
}

std::string runShortUsage() {
    return "Usage: tempolet-run [OPTION]... [--] COMMAND [ARGUMENT]...\n"
           "Try 'tempolet-run --help' for more information.\n";
}

}  // namespace tempolet
