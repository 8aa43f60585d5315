/*
 * Turns the command line of tempolet-run into a RunOptions in layers: the built-in values, then
 * the environment's defaults, then the options. A table ties an option's name either to a function
 * that stores its value or to an action, and OptionReader looks the words up there until the
 * command begins. A failure gives -1 and one line of text that names the option or variable at
 * fault. The command is not copied: it points into the caller's argv, which must outlive the
 * options.
 */
#include "run/run_options.h"

#include <cstring>

#include "support/duration.h"
#include "support/version.h"

namespace tempolet {
namespace {

// On failure `why` holds the reason alone; readOne puts the option's name in front of it.
int applyTimeLimit(const char* value, RunOptions& options, std::string& why) {
    return parseDuration(value, options.limit.seconds, why);
}

int applyKillAfter(const char* value, RunOptions& options, std::string& why) {
    return parseDuration(value, options.limit.graceSeconds, why);
}

// Takes the text unchecked. An empty one is useful: `--on-failure=` switches off a notice that the
// environment asked for.
int applyOnFailure(const char* value, RunOptions& options, std::string&) {
    options.onFailure = value;
    return 0;
}

// A null `apply` marks an option that takes no value and sets `action` instead. Where `apply` is
// given, `action` is not read.
struct OptionRow {
    const char* name;                                                        // without "--"
    char shortName;                                                          // 0 for none
    int (*apply)(const char* value, RunOptions& options, std::string& why);  // null: an action
    RunAction action;
};

constexpr OptionRow kOptions[] = {
    {"time-limit", 0, applyTimeLimit, RunAction::run},
    {"kill-after", 0, applyKillAfter, RunAction::run},
    {"on-failure", 0, applyOnFailure, RunAction::run},
    {"help", 'h', nullptr, RunAction::help},
    {"version", 'V', nullptr, RunAction::version},
};

// The name may end at a '=' and not at a NUL, hence the length: 10 for "time-limit=2h". Both
// lengths must agree, so "time" is not accepted as short for "time-limit".
const OptionRow* findLong(const char* name, std::size_t length) {
    for (const OptionRow& row : kOptions) {
        if (std::strlen(row.name) == length && std::strncmp(row.name, name, length) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// Reads arg[2] only after arg[1] has matched a letter, so it stays inside the word. Short options
// cannot be joined: "-hV" matches no row.
const OptionRow* findShort(const char* arg) {
    for (const OptionRow& row : kOptions) {
        if (row.shortName != 0 && arg[1] == row.shortName && arg[2] == '\0') {
            return &row;
        }
    }
    return nullptr;
}

// The state of one reading of the command line.
class OptionReader {
  public:
    OptionReader(int argc, const char* const* argv, RunOptions& options, std::string& problem)
        : argc_(argc), argv_(argv), options_(options), problem_(problem) {}

    int readAll() {
        for (index_ = 1; index_ < argc_; ++index_) {
            const char* arg = argv_[index_];
            if (std::strcmp(arg, "--") == 0) {
                // The break skips the loop's own increment, so the step past `--` is made here.
                ++index_;
                break;
            }
            // A lone "-" counts as a command word, not as an option.
            if (arg[0] != '-' || arg[1] == '\0') {
                break;  // the command
            }
            if (readOne(arg) != 0) {
                return -1;
            }
            // Leaves `command` null and the words that follow unread, so a wrong option after
            // --help does no harm.
            if (options_.action != RunAction::run) {
                return 0;
            }
        }
        // When `--` was the last word, this points at the null that ends argv, which
        // parseRunOptions takes as no command.
        options_.command = argv_ + index_;
        return 0;
    }

  private:
    int readOne(const char* arg) {
        const OptionRow* row = nullptr;
        const char* value = nullptr;
        if (arg[1] == '-') {
            const char* name = arg + 2;
            const char* equals = std::strchr(name, '=');
            row = findLong(name,
                           equals ? static_cast<std::size_t>(equals - name) : std::strlen(name));
            // `--on-failure=` gives an empty value, which differs from null: null means that the
            // value must come from the next word.
            value = equals ? equals + 1 : nullptr;
        } else {
            row = findShort(arg);
        }
        if (row == nullptr) {
            return fail(std::string("unknown option '") + arg + "'");
        }
        const std::string shown = std::string("--") + row->name;
        if (row->apply == nullptr) {
            options_.action = row->action;
            return value != nullptr ? fail(shown + ": takes no value") : 0;
        }
        if (value == nullptr) {
            if (index_ + 1 >= argc_) {
                return fail(shown + ": needs a value");
            }
            // Takes the next word whatever it looks like, even one starting with '-'. Moving
            // index_ keeps readAll from reading the value as an option or as the command.
            value = argv_[++index_];
        }
        std::string why;
        return row->apply(value, options_, why) == 0 ? 0 : fail(shown + ": " + why);
    }

    // Gives -1 so that a caller can store the problem and return in one statement.
    int fail(std::string problem) {
        problem_ = std::move(problem);
        return -1;
    }

    int argc_;
    const char* const* argv_;
    RunOptions& options_;
    std::string& problem_;
    int index_ = 1;
};

}  // namespace

int parseRunOptions(int argc, const char* const* argv, const RunDefaults& defaults,
                    RunOptions& options, std::string& problem) {
    // Clears what an earlier call may have left, so the result depends on this call's arguments
    // alone.
    options = RunOptions{};
    problem.clear();
    std::string why;
    // An empty variable counts as unset. A wrong one ends the call before the options are read,
    // and the message names the variable, as the user typed no option.
    if (defaults.timeLimit != nullptr && defaults.timeLimit[0] != '\0' &&
        parseDuration(defaults.timeLimit, options.limit.seconds, why) != 0) {
        problem = "TEMPOLET_RUN_TIME_LIMIT: " + why;
        return -1;
    }
    // Needs no test for an empty text, since an empty onFailure already means no notice.
    if (defaults.onFailure != nullptr) {
        options.onFailure = defaults.onFailure;
    }
    OptionReader reader(argc, argv, options, problem);
    if (reader.readAll() != 0) {
        return -1;
    }
    // The action is tested first: after --help or --version `command` is still null and must not
    // be followed.
    if (options.action == RunAction::run && *options.command == nullptr) {
        problem = "no command given";
        return -1;
    }
    return 0;
}

// The 10s given for --kill-after is plain text here, while the value in force comes from
// TimeLimit; a change to one needs the other.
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

const char* runVersionText() {
    // The literals are joined at compile time, so TEMPOLET_VERSION has to be a string literal.
    return "tempolet-run (Tempolet) " TEMPOLET_VERSION "\n";
}

std::string runShortUsage() {
    return "Usage: tempolet-run [OPTION]... [--] COMMAND [ARGUMENT]...\n"
           "Try 'tempolet-run --help' for more information.\n";
}

}  // namespace tempolet
