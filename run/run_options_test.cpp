/*
 * Feeds whole command lines to parseRunOptions and checks the options, the command words and the
 * problem text that come out. The parse helper plays the part of main: it builds a null-terminated
 * argv, calls the parser and copies the command words out before that argv goes away. The cases
 * cover where the options end, how they override the environment, what ends the reading early and
 * how errors are worded.
 */
#include "run/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tempolet {
namespace {

// `command` holds copies of the words. options.command points into an argv that is gone once parse
// returns, so tests must not follow it.
struct Parsed {
    int result;
    RunOptions options;
    std::string problem;
    std::vector<std::string> command;
};

// Adds the program's name in front and a null behind; the null is not counted. {"backup",
// "--full"} becomes four entries with an argc of 3.
Parsed parse(std::vector<const char*> args, const RunDefaults& defaults = {}) {
    args.insert(args.begin(), "tempolet-run");
    args.push_back(nullptr);
    Parsed parsed;
    parsed.result = parseRunOptions(static_cast<int>(args.size()) - 1, args.data(), defaults,
                                    parsed.options, parsed.problem);
    // After --help or --version the result is 0 but there is no command to walk.
    if (parsed.result == 0 && parsed.options.command != nullptr) {
        for (const char* const* word = parsed.options.command; *word; ++word) {
            parsed.command.emplace_back(*word);
        }
    }
    return parsed;
}

TEST(RunOptions, OptionsComeBeforeTheCommandAndEndAtItsFirstWord) {
    struct Case {
        std::vector<const char*> args;
        std::uint32_t limit;
        std::uint32_t grace;
        std::string onFailure;
        std::vector<std::string> command;
    };
    // A grace of 10 is the default where --kill-after is not given. "1h30m" is 3600 + 1800 = 5400
    // seconds, and a bare 90 is seconds. Words that look like options stay with the command once
    // it has begun, whether its first word or `--` ended the options.
    const Case cases[] = {
        {{"backup", "--full"}, 0, 10, "", {"backup", "--full"}},
        {{"--time-limit=2h", "backup"}, 7200, 10, "", {"backup"}},
        {{"--time-limit", "1h30m", "--kill-after=30s", "backup"}, 5400, 30, "", {"backup"}},
        {{"--on-failure", "mail -s x root", "--", "-odd", "--time-limit=1"},
         0,
         10,
         "mail -s x root",
         {"-odd", "--time-limit=1"}},
        {{"--time-limit=90", "sh", "-c", "--time-limit=5"},
         90,
         10,
         "",
         {"sh", "-c", "--time-limit=5"}},
        {{"--on-failure=", "true"}, 0, 10, "", {"true"}},
        {{"-", "x"}, 0, 10, "", {"-", "x"}},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.args);
        ASSERT_EQ(parsed.result, 0) << parsed.problem;
        EXPECT_EQ(parsed.options.action, RunAction::run);
        EXPECT_EQ(parsed.options.limit.seconds, c.limit);
        EXPECT_EQ(parsed.options.limit.graceSeconds, c.grace);
        EXPECT_EQ(parsed.options.onFailure, c.onFailure);
        EXPECT_EQ(parsed.command, c.command);
    }
}

TEST(RunOptions, TheEnvironmentGivesDefaultsThatOptionsOverride) {
    const RunDefaults defaults{"30m", "notify-send failed"};
    Parsed parsed = parse({"job"}, defaults);
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.options.limit.seconds, 1800u);
    EXPECT_EQ(parsed.options.onFailure, "notify-send failed");
    // An explicit 0 or empty value must win over the environment, not be mistaken for an option
    // that was not given.
    parsed = parse({"--time-limit=0", "--on-failure=", "job"}, defaults);
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.options.limit.seconds, 0u) << "0: no limit";
    EXPECT_EQ(parsed.options.onFailure, "");
    parsed = parse({"job"}, RunDefaults{"", nullptr});
    EXPECT_EQ(parsed.options.limit.seconds, 0u) << "an empty variable is none";
}

TEST(RunOptions, HelpAndVersionEndTheReadingAtOnce) {
    // No case names a command, and still the result is 0. "--bogus" passes because the reading
    // ends before it.
    const std::pair<std::vector<const char*>, RunAction> cases[] = {
        {{"-h"}, RunAction::help},
        {{"--help", "--bogus"}, RunAction::help},
        {{"--time-limit=1m", "-V"}, RunAction::version},
        {{"--version"}, RunAction::version},
    };
    for (const auto& [args, action] : cases) {
        Parsed parsed = parse(args);
        EXPECT_EQ(parsed.result, 0) << parsed.problem;
        EXPECT_EQ(parsed.options.action, action);
    }
    // The version is written out here, so this line changes together with TEMPOLET_VERSION.
    EXPECT_EQ(runVersionText(), std::string("tempolet-run (Tempolet) 1.03\n"));
}

TEST(RunOptions, AWrongCommandLineSaysWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        RunDefaults defaults;
        const char* problem;
    };
    // The part before the colon comes from the option reader or the environment check, the rest of
    // a time span message from parseDuration. A change to that wording shows up here.
    const Case cases[] = {
        {{}, {}, "no command given"},
        {{"--time-limit=1h"}, {}, "no command given"},
        {{"--"}, {}, "no command given"},
        {{"--bogus", "x"}, {}, "unknown option '--bogus'"},
        {{"-x", "x"}, {}, "unknown option '-x'"},
        {{"--time"}, {}, "unknown option '--time'"},
        {{"--time-limit"}, {}, "--time-limit: needs a value"},
        {{"--time-limit=2x", "job"},
         {},
         "--time-limit: '2x' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {{"--kill-after", "soon", "job"},
         {},
         "--kill-after: 'soon' is not a time span such as 90s, 30m, 2h or 1h30m"},
        {{"--help=yes"}, {}, "--help: takes no value"},
        {{"job"},
         {"lots", nullptr},
         "TEMPOLET_RUN_TIME_LIMIT: 'lots' is not a time span such as 90s, 30m, 2h or 1h30m"},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.args, c.defaults);
        EXPECT_EQ(parsed.result, -1);
        EXPECT_EQ(parsed.problem, c.problem);
    }
}

}  // namespace
}  // namespace tempolet
