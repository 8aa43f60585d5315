/*
 * Feeds command lines to parseCheckOptions and compares the options or the one-line problem that
 * come back, then does the same for parseLocalMoment and the help text. Most tests go through
 * parse(), which puts the program name in front and leaves the problem in a string shared by the
 * whole file. That string is overwritten from call to call, so a test has to look at it before
 * parsing again. Tests that check a moment set the time zone first. One test brings its own option
 * table, whose handlers leave what they took in a file-level string or in the options.
 */
#include "check/check_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

// Kept outside parse() so that a failing assertion can print the reason. A text left by an earlier
// refusal may still be here, so it says something about a call only when read right after it.
std::string problem;

// Gives the parser's result, 0 or -1. `args` is a copy, so the insertion leaves the caller's list
// alone. The copy is gone on return, yet options.eventPath can still be compared, because the
// arguments are string literals that outlive it. No null pointer follows the last argument: the
// count alone tells where the list ends.
int parse(std::vector<const char*> args, CheckOptions& options) {
    // The parser expects the program name first, as main gets it; an empty list thus becomes a
    // count of 1, not 0.
    args.insert(args.begin(), "tempolet-check");
    return parseCheckOptions(static_cast<int>(args.size()), args.data(), options, problem);
}

TEST(CheckOptions, AcceptsEachOptionInEitherFormAndAnyOrder) {
    // With the zone fixed, the moment expected for --from does not depend on the machine that runs
    // the test.
    ScopedTimeZone zone("UTC0");
    CheckOptions options;
    // One line mixes a value set apart (--calendar), a value joined by "=" (--next=3), options on
    // both sides of the operand, and an hour of one digit, which must read as 08:00.
    ASSERT_EQ(parse({"--calendar", "2024-02", "ev.cfg", "--next=3", "--from", "2024-01-05 8:00",
                     "--strict"},
                    options),
              0)
        << problem;
    EXPECT_STREQ(options.eventPath, "ev.cfg");
    EXPECT_EQ(options.nextCount, 3u);
    EXPECT_TRUE(options.hasFrom);
    EXPECT_EQ(options.from, localTime("2024-01-05 08:00:00"));
    EXPECT_TRUE(options.hasCalendar);
    EXPECT_EQ(options.calendarYear, 2024);
    EXPECT_EQ(options.calendarMonth, 2);
    EXPECT_TRUE(options.strict);
    EXPECT_FALSE(options.json);
    // With neither help nor version asked for, the action is the check itself.
    EXPECT_EQ(options.action, CheckAction::check);
}

// The first and the last minute of the years a moment may have; a year
// outside them is refused (see the usage errors).
TEST(CheckOptions, FromTakesEveryMinuteOfTheYears1970To9999) {
    ScopedTimeZone zone("UTC0");
    // The upper moment is 23:59:00, thus 59 seconds before the year's last second, 253402300799.
    // It needs a time_t wider than 32 bits; with a narrower one the braces would refuse the
    // constant.
    const std::pair<const char*, std::time_t> cases[] = {
        {"1970-01-01 00:00", 0},
        {"9999-12-31 23:59", 253402300740},
    };
    for (const auto& [from, moment] : cases) {
        CheckOptions options;
        ASSERT_EQ(parse({"ev.cfg", "--from", from}, options), 0) << from << ": " << problem;
        EXPECT_EQ(options.from, moment) << from;
    }
}

// As getopt_long reads them: a unique beginning of a long name, `--` before
// an operand that looks like an option, `-` as an operand.
TEST(CheckOptions, ShortenedNamesDoubleDashAndStandardInput) {
    // The same object goes through four parses on purpose: each must start from the defaults, or
    // the 7 and the --json of the first would still be there in the later ones.
    CheckOptions options;
    ASSERT_EQ(parse({"--ne", "7", "--js", "--", "--strange.cfg"}, options), 0) << problem;
    EXPECT_EQ(options.nextCount, 7u);
    EXPECT_TRUE(options.json);
    EXPECT_STREQ(options.eventPath, "--strange.cfg");
    ASSERT_EQ(parse({"-", "--strict"}, options), 0) << problem;
    EXPECT_STREQ(options.eventPath, "-");
    ASSERT_EQ(parse({"--reo", "-"}, options), 0) << problem;
    EXPECT_TRUE(options.reorder);
    EXPECT_FALSE(options.inPlace);
    // The first parse set 7; 0 here shows that it was cleared.
    EXPECT_EQ(options.nextCount, 0u);
    // -i comes before the --reorder it depends on, so whether the two fit can be judged only once
    // the whole line is read.
    ASSERT_EQ(parse({"-i", "ev.cfg", "--reorder"}, options), 0) << problem;
    EXPECT_TRUE(options.reorder && options.inPlace);
}

TEST(CheckOptions, FromOrJsonAloneShowTenRunsAndNothingShowsNone) {
    CheckOptions options;
    ASSERT_EQ(parse({"ev.cfg", "--from=2024-01-05 08:00"}, options), 0);
    EXPECT_EQ(options.nextCount, 10u);
    ASSERT_EQ(parse({"ev.cfg", "--json"}, options), 0);
    EXPECT_EQ(options.nextCount, 10u);
    // A count that is given wins over the ten that --json brings by itself.
    ASSERT_EQ(parse({"ev.cfg", "--json", "--next", "2"}, options), 0);
    EXPECT_EQ(options.nextCount, 2u);
    ASSERT_EQ(parse({"ev.cfg"}, options), 0);
    EXPECT_EQ(options.nextCount, 0u);
    // The first parse of this test set hasFrom; a later one without --from must clear it.
    EXPECT_FALSE(options.hasFrom);
    EXPECT_FALSE(options.hasCalendar);
}

// Help and version end the reading at once: what follows, even a mistake,
// is not looked at, and no event file is needed.
TEST(CheckOptions, HelpAndVersionWinOverWhatFollows) {
    // In "-Vh" the letters are read from left to right, so V ends the reading before h is seen.
    // The two operands after --version would be a usage error in a check.
    const std::vector<std::pair<std::vector<const char*>, CheckAction>> cases = {
        {{"-h"}, CheckAction::help},
        {{"--help", "--bogus"}, CheckAction::help},
        {{"a.cfg", "--he"}, CheckAction::help},
        {{"-V"}, CheckAction::version},
        {{"--version", "a.cfg", "b.cfg"}, CheckAction::version},
        {{"-Vh"}, CheckAction::version},
    };
    for (const auto& [args, action] : cases) {
        CheckOptions options;
        EXPECT_EQ(parse(args, options), 0) << args[0] << ": " << problem;
        EXPECT_EQ(options.action, action) << args[0];
    }
}

TEST(CheckOptions, TheCrontabsCronIsThisSystemsUnlessNamed) {
    // The messages below print args[1], so a row needs at least two arguments.
    const std::vector<std::pair<std::vector<const char*>, CronFlavor>> cases = {
        {{"a.cfg", "--export-crontab"}, CronFlavor::systemDefault},
        {{"a.cfg", "--export-crontab=debian"}, CronFlavor::debian},
        {{"--export-crontab=cronie", "a.cfg"}, CronFlavor::cronie},
        {{"a.cfg", "--export-c=cronie"}, CronFlavor::cronie},
    };
    for (const auto& [args, flavor] : cases) {
        CheckOptions options;
        ASSERT_EQ(parse(args, options), 0) << args[1] << ": " << problem;
        EXPECT_TRUE(options.exportCrontab);
        EXPECT_EQ(options.cronFlavor, flavor) << args[1];
    }
}

TEST(CheckOptions, EachUsageErrorSaysWhatIsWrongInOneLine) {
    // The texts are compared whole, so a change of wording in the parser has to be made here too.
    // Rows with more than one mistake fix which is told: "-xh" stops at x and never reaches the
    // help. An empty value behind "=" counts as given, and is refused for its form rather than as
    // missing. A month needs two digits, though an hour may have one.
    const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
        {{}, "no event file given"},
        {{"--next", "3"}, "no event file given"},
        {{"a.cfg", "b.cfg"}, "one event file only, but 'a.cfg' and 'b.cfg' were given"},
        {{""}, "the name of the event file is empty"},
        {{"a.cfg", "--next"}, "--next: needs a value, N"},
        {{"a.cfg", "--next", "abc"}, "--next: 'abc' is not a whole number from 1 to 1000000"},
        {{"a.cfg", "--next", "0"}, "--next: '0' is not a whole number from 1 to 1000000"},
        {{"a.cfg", "--next=-3"}, "--next: '-3' is not a whole number from 1 to 1000000"},
        {{"a.cfg", "--next", "1000001"},
         "--next: '1000001' is not a whole number from 1 to 1000000"},
        {{"a.cfg", "--next", "99999999999"},
         "--next: '99999999999' is not a whole number from 1 to 1000000"},
        {{"a.cfg", "--next", "5x"}, "--next: '5x' is not a whole number from 1 to 1000000"},
        {{"a.cfg", "--from", "2024-03-01"},
         "--from: '2024-03-01' is not a local time 'YYYY-MM-DD H:MM'"},
        {{"a.cfg", "--from", "2024-01-05 08:00 "},
         "--from: '2024-01-05 08:00 ' is not a local time 'YYYY-MM-DD H:MM'"},
        {{"a.cfg", "--from", "2024-01-05 8:000"},
         "--from: '2024-01-05 8:000' is not a local time 'YYYY-MM-DD H:MM'"},
        {{"a.cfg", "--from", "2024-01-05 24:00"},
         "--from: '2024-01-05 24:00': the time of day must be from 0:00 to 23:59"},
        {{"a.cfg", "--from", "2024-02-30 10:00"},
         "--from: '2024-02-30 10:00': 2024-02 has no day 30"},
        {{"a.cfg", "--from", "2023-02-29 10:00"},
         "--from: '2023-02-29 10:00': 2023-02 has no day 29"},
        {{"a.cfg", "--from", "1969-12-31 23:00"},
         "--from: '1969-12-31 23:00': the year must be from 1970 to 9999"},
        {{"a.cfg", "--calendar", "2024-13"},
         "--calendar: '2024-13': the month must be from 01 to 12"},
        {{"a.cfg", "--calendar", "2024-1"}, "--calendar: '2024-1' is not a month 'YYYY-MM'"},
        {{"a.cfg", "--calendar="}, "--calendar: '' is not a month 'YYYY-MM'"},
        {{"a.cfg", "--bogus"}, "unknown option '--bogus'"},
        {{"a.cfg", "--nextx=3"}, "unknown option '--nextx'"},
        {{"a.cfg", "-x"}, "unknown option '-x'"},
        {{"a.cfg", "-xh"}, "unknown option '-x'"},
        {{"a.cfg", "--strict=yes"}, "--strict: takes no value"},
        {{"a.cfg", "--json", "--calendar", "2024-02"}, "--json and --calendar cannot be combined"},
        {{"a.cfg", "--export-crontab=vixie"}, "--export-crontab: 'vixie' is not debian or cronie"},
        {{"a.cfg", "--export-crontab="}, "--export-crontab: '' is not debian or cronie"},
        // The cron is named only behind "=": a word apart is an operand.
        {{"a.cfg", "--export-crontab", "cronie"},
         "one event file only, but 'a.cfg' and 'cronie' were given"},
        {{"a.cfg", "--reorder", "--next", "3"}, "--reorder takes no other option"},
        {{"--export-crontab", "a.cfg", "--reorder"}, "--reorder takes no other option"},
        {{"a.cfg", "-i", "--reorder", "--strict"}, "--reorder takes no other option"},
        {{"a.cfg", "-i"}, "--in-place needs --reorder"},
        {{"--status", "a.cfg", "--in-place"}, "--in-place needs --reorder"},
        {{"-", "--reorder", "-i"}, "--in-place needs an event file, not standard input"},
    };
    for (const auto& [args, expected] : cases) {
        CheckOptions options;
        std::string shown;
        // Brackets show where an argument begins and ends; without them an empty name or the blank
        // after "08:00 " could not be seen in a failure.
        for (const char* arg : args) {
            shown += std::string("[") + arg + "] ";
        }
        // Must run before `problem` is compared, since it fills it. Both checks are EXPECT, so a
        // failing row does not keep the later ones from being tried.
        EXPECT_EQ(parse(args, options), -1) << shown;
        EXPECT_EQ(problem, expected) << shown;
    }
}

// Every row of the table is in the help, with its value.
TEST(CheckOptions, HelpListsEveryOption) {
    const std::string help = checkHelpText();
    for (const OptionRow& row : checkOptionTable()) {
        std::string synopsis = std::string("--") + row.name;
        // A null valueName marks an option that takes no value; its synopsis is the bare name.
        if (row.valueName != nullptr) {
            // A value that may be left out stands in brackets, joined to the name.
            synopsis += (row.valueName[0] == '[' ? "" : " ") + std::string(row.valueName);
        }
        // The two blanks are the gap before the description. They make the match end where the
        // synopsis does: "--next N" would not be found in an entry whose value had a longer name.
        EXPECT_NE(help.find(synopsis + "  "), std::string::npos) << synopsis << "\n" << help;
        // The description is sought as one string, so help that broke it over two lines would fail
        // here.
        EXPECT_NE(help.find(row.help), std::string::npos) << row.help;
    }
    EXPECT_NE(help.find("\n  -h, --help "), std::string::npos) << help;
    EXPECT_TRUE(checkShortUsage().starts_with("Usage: tempolet-check [OPTION]... EVENTFILE\n"));
}

// Where takeDirectory leaves its value, as the test's way to see what the handler was given.
std::string directory;

int takeDirectory(const char* value, CheckOptions&, std::string&) {
    directory = value;
    return 0;
}
// Setting strict is just a mark that this row was chosen.
int takeNothing(const char*, CheckOptions& options, std::string&) {
    options.strict = true;
    return 0;
}

// A table that grows by a row: two names that begin alike are refused when
// shortened to their common beginning, and found by any longer one; a
// one-letter option takes its value joined or apart.
TEST(CheckOptions, ARowPerOptionAndShortenedNamesThatFitTwoRows) {
    // A row holds the long name, the letter or 0 for none, the value's name or null, the handler
    // and the help text.
    const OptionRow table[] = {
        {"export-systemd", 'e', "DIR", takeDirectory, "write units"},
        {"export-crontab", 0, nullptr, takeNothing, "write a crontab"},
    };
    CheckOptions options;
    std::vector<const char*> args = {"tempolet-check", "f.cfg", "--export", "x"};
    // The counts passed here and below are written by hand and must equal the size of `args`.
    // "--export" begins both names, so it is refused, and the candidates are listed in the order
    // of the table.
    EXPECT_EQ(parseCheckOptions(4, args.data(), options, problem, table), -1);
    EXPECT_EQ(problem, "option '--export' is ambiguous: --export-systemd, --export-crontab");
    // One more letter decides: "--export-c" fits the second row alone, and in "--export-s=units"
    // only the part before "=" is matched against the names.
    args = {"tempolet-check", "--export-c", "f.cfg", "--export-s=units"};
    ASSERT_EQ(parseCheckOptions(4, args.data(), options, problem, table), 0) << problem;
    EXPECT_TRUE(options.strict);
    EXPECT_EQ(directory, "units");
    // The option is given twice, and the later value stays: the handler first gets "dir", then
    // "other".
    args = {"tempolet-check", "-edir", "f.cfg", "-e", "other"};
    ASSERT_EQ(parseCheckOptions(5, args.data(), options, problem, table), 0) << problem;
    EXPECT_EQ(directory, "other");
    args = {"tempolet-check", "f.cfg", "-e"};
    EXPECT_EQ(parseCheckOptions(3, args.data(), options, problem, table), -1);
    // The problem names the option as it was typed, -e, not by its long name.
    EXPECT_EQ(problem, "-e: needs a value, DIR");
}

// A start moment follows the scheduler's rule: a skipped time is the end of the
// gap, a repeated one its first instance.
TEST(CheckOptions, MomentsOnClockChangeDaysFollowTheSchedulersRule) {
    ScopedTimeZone zone(berlinZone());
    // Each pair is a Berlin local time and the UTC moment expected. On 31 March clocks jump from
    // 2:00 to 3:00 at 01:00 UTC, so 02:30 gives the same moment as 3:00. On 27 October 2:30 comes
    // twice; the first is still summer time, two hours ahead of UTC, hence 00:30. The last row
    // also shows that a minute may have one digit.
    const char* const cases[][2] = {
        {"2024-03-31 02:30", "2024-03-31 01:00:00"}, {"2024-03-31 3:00", "2024-03-31 01:00:00"},
        {"2024-10-27 2:30", "2024-10-27 00:30:00"},  {"2024-10-27 03:00", "2024-10-27 02:00:00"},
        {"2024-10-27 9:5", "2024-10-27 08:05:00"},
    };
    std::string why;
    for (const auto& c : cases) {
        std::time_t moment = 0;
        ASSERT_EQ(parseLocalMoment(c[0], moment, why), 0) << c[0] << ": " << why;
        EXPECT_EQ(moment, utcTime(c[1])) << c[0];
    }
    // 29 February exists in leap years only.
    std::time_t moment = 0;
    EXPECT_EQ(parseLocalMoment("2024-02-29 00:00", moment, why), 0);
    // 2100 divides by 4 but also by 100 and not by 400, so it is no leap year.
    EXPECT_EQ(parseLocalMoment("2100-02-29 00:00", moment, why), -1);
    // A day past the month's end must be refused, not carried over to 1 May as mktime would do.
    EXPECT_EQ(parseLocalMoment("2023-04-31 00:00", moment, why), -1);
}

}  // namespace
}  // namespace tempolet
