#include "check/analysis/slips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/analysis/complaints.h"
#include "check/analysis/warnings.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

struct Checked {
    std::vector<std::string> complaints;  // the reason of each
    std::vector<std::string> warnings;    // each with its mending below
};

Checked check(const std::string& line) {
    ScopedTimeZone zone("UTC0");
    ScratchDirectory dir;
    CheckedFile file;
    LineWarnings lines;
    const std::string path = dir.write("events.cfg", line + "\n");
    EXPECT_EQ(readCheckedFile(path.c_str(), file, LineWarnings::visit, &lines), 0);
    Checked checked;
    for (const LineReport& report : complaintsOf(file)) {
        checked.complaints.push_back(report.detail);
    }
    for (const LineReport& warning :
         warningsOf(file, lines, utcTime("2024-01-01 00:00:00"), path.c_str())) {
        checked.warnings.push_back(warning.text + "\n    " + warning.detail);
    }
    return checked;
}

// The table of everyday slips: each refused line's reason names the slip
// and its mending.
TEST(CheckSlips, ARefusedLineSaysWhichSlipItIsAndHowToMendIt) {
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        // am and pm
        {"\"A\" All 7:30 pm \"echo x\" V",
         "time of day: '7:30 pm' is a 12-hour time, and tempolet reads 24-hour times, without am "
         "or pm: write 19:30"},
        {"\"A\" All 12:15 a.m. x",
         "time of day: '12:15 a.m.' is a 12-hour time, and tempolet reads 24-hour times, without "
         "am or pm: write 00:15"},
        {"\"A\" All 7pm x",
         "time of day: '7pm' is a 12-hour time, and tempolet reads 24-hour times, without am or "
         "pm: write 19:00"},
        {"\"A\" All 13 PM x",
         "time of day: '13 PM' is a 12-hour time, and tempolet reads 24-hour times, without am or "
         "pm: write the 24-hour time, 00:00 to 23:59"},
        // blanks around |, and blanks inside a quoted rule
        {"\"A\" Mon | Fri 07:30 x",
         "rule: blanks end the rule at 'Mon': write Mon|Fri, without blanks"},
        {"\"A\" Mon |Fri 07:30 x",
         "rule: blanks end the rule at 'Mon': write Mon|Fri, without blanks"},
        {"\"A\" Mon| Fri 07:30 x",
         "rule: blanks end the rule at 'Mon|': write Mon|Fri, without blanks"},
        {"\"A\" Mon, 1 07:30 x",
         "rule: blanks end the rule at 'Mon,': write Mon,1, without blanks"},
        {"\"A\" \"Mon | Fri\" 07:30 x",
         "rule: 'Mon | Fri' holds blanks, and a rule has none: write Mon|Fri"},
        // ranges, with - or ..
        {"\"A\" Mon-Fri 07:30 x",
         "rule: 'Mon-Fri' is a range, and a rule has none ('-' starts the months): write Week"},
        {"\"A\" sat..sun 07:30 x",
         "rule: 'sat..sun' is a range, and a rule has none: write WeekEnd"},
        {"\"A\" Fri-Mon,1 07:30 x",
         "rule: 'Fri-Mon' is a range, and a rule has none ('-' starts the months): write "
         "Fri|Sat|Sun|Mon,1"},
        {"\"A\" Mon..Sun 07:30 x", "rule: 'Mon..Sun' is a range, and a rule has none: write All"},
        {"\"A\" 1-15 07:30 x",
         "rule: '1-15' is a range, and a rule has none ('-' starts the months): write "
         "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15"},
        {"\"A\" 1-3 07:30 x",
         "rule: '1-3': '-' starts the months, and months are written as words: write 1-Mar, or "
         "1|2|3 for the days 1 to 3"},
        {"\"A\" Mon,2-4 07:30 x",
         "rule: '2-4': '-' starts the months, and months are written as words: write Mon,2-Apr, or "
         "Mon,2|3|4 for the weeks 2 to 4"},
        {"\"A\" 1-Nov-Feb 07:30 x",
         "rule: 'Nov-Feb' is a range, and a rule has none: write 1-Nov|Dec|Jan|Feb"},
        {"\"A\" 1-Jan..Mar 07:30 x",
         "rule: 'Jan..Mar' is a range, and a rule has none: write 1-Jan|Feb|Mar"},
        // day and month names in full, in another language, in the wrong list
        {"\"A\" Monday 07:30 x",
         "rule: 'Monday' is no weekday keyword: weekdays are written Sun, Mon, Tue, Wed, Thu, Fri, "
         "Sat (or All, Week, WeekEnd): write Mon"},
        {"\"A\" Mon|Mittwoch 07:30 x",
         "rule: 'Mittwoch' is no weekday keyword: weekdays are written Sun, Mon, Tue, Wed, Thu, "
         "Fri, Sat (or All, Week, WeekEnd): write Wed"},
        {"\"A\" vendredi 07:30 x",
         "rule: 'vendredi' is no weekday keyword: weekdays are written Sun, Mon, Tue, Wed, Thu, "
         "Fri, Sat (or All, Week, WeekEnd): write Fri"},
        {"\"A\" weekdays 07:30 x",
         "rule: 'weekdays' is no weekday keyword: weekdays are written Sun, Mon, Tue, Wed, Thu, "
         "Fri, Sat (or All, Week, WeekEnd): write Week"},
        {"\"A\" 1-January 07:30 x",
         "rule: 'January' is no month keyword: months are written Jan, Feb, ... Dec: write Jan"},
        {"\"A\" 1-Mai 07:30 x",
         "rule: 'Mai' is no month keyword: months are written Jan, Feb, ... Dec: write May"},
        {"\"A\" 1-12 07:30 x",
         "rule: '1-12': '-' starts the months, and months are written as words: write 1-Dec, or "
         "1|2|3|4|5|6|7|8|9|10|11|12 for the days 1 to 12"},
        {"\"A\" 15-6 07:30 x",
         "rule: '15-6': '-' starts the months, and months are written as words: write 15-Jun"},
        {"\"A\" Mon-6 07:30 x",
         "rule: '6' is not a month: months are written as words, not numbers: write Jun"},
        {"\"A\" Dec 07:30 x",
         "rule: 'Dec' is a month, and months come last, after '-': 1-Dec is the 1st of that "
         "month"},
        {"\"A\" 1-Mon 07:30 x",
         "rule: 'Mon' is a weekday, and weekdays come first, before ',' and '-'"},
        // times: 24:00, and times written otherwise
        {"\"A\" All 24:00 x",
         "time of day: '24:00' is no time of day: a day runs from 00:00 to 23:59; write 00:00 for "
         "midnight, which begins the day"},
        {"\"A\" All 7.30 x",
         "time of day: '7.30': hours and minutes are written with a colon: write 07:30"},
        {"\"A\" All 7h30 x",
         "time of day: '7h30': hours and minutes are written with a colon: write 07:30"},
        {"\"A\" All 9 x", "time of day: '9' has no minutes: write 09:00"},
        {"\"A\" 07:30 All x",
         "rule: '07:30' is a time of day, and the rule comes first: write All 07:30"},
        // a command without quotes holding blanks; a flag other than V
        {"\"A\" All 07:30 echo hello",
         "command: 'echo hello' holds blanks, and a blank ends the command: put it in double "
         "quotes: \"echo hello\""},
        {"\"A\" All 07:30 echo \"a b\" > out V",
         "command: 'echo \"a b\" > out' holds blanks, and a blank ends the command: put it in "
         "double quotes: \"echo \"\"a b\"\" > out\" V"},
        {"\"A\" All 07:30 \"echo x\" X",
         "flags: 'X' is not a flag: V, which runs the command as written, is the only one"},
        {"\"A\" All 07:30 \"echo x\" -V",
         "flags: '-V' is not a flag: V, which runs the command as written, is the only one"},
        // a statement with a typo; a name without quotes
        {"LogFiel x.log",
         "statement: expected LogFile or BatchFile, found 'LogFiel': write LogFile"},
        {"batchfiel run-job",
         "statement: expected LogFile or BatchFile, found 'batchfiel': write BatchFile"},
        {"Batch File run-job",
         "statement: expected LogFile or BatchFile, found 'Batch': BatchFile is one word"},
        {"LogFile=x.log",
         "statement: expected LogFile or BatchFile, found 'LogFile=x.log': write LogFile x.log, "
         "with a blank between"},
        {"Daily backup Week 23:30 \"tar czf /b.tgz /home\" V",
         "statement: expected LogFile or BatchFile, found 'Daily'; an event line begins with its "
         "name in double quotes: write \"Daily backup\" Week 23:30 \"tar czf /b.tgz /home\" V"},
        // the parser's reason stands where no slip is recognised
        {"\"A\" Fry 10:00 x", "rule: 'Fry' is not a weekday or day number"},
        {"\"A\" All 25:00 x", "time of day: expected HH:MM, found '25:00'"},
        {"\"A\" Mon, 10:00 x", "rule: expected week numbers after ',', found none"},
        {"\"Backup All 23:30 cmd", "a quote is not closed: the name runs to the end of the line"},
        {"Foo bar", "statement: expected LogFile or BatchFile, found 'Foo'"},
    };
    for (const Case& c : cases) {
        const Checked checked = check(c.line);
        EXPECT_EQ(checked.complaints, std::vector<std::string>{c.reason}) << c.line;
    }
}

// Slips that load, and will not do what they seem to.
TEST(CheckSlips, ALineThatLoadsWithASlipIsWarnedOf) {
    struct Case {
        const char* line;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"\"A\" 1..15 07:30 x V",
         {"Line 1, Warning: day '1..15' of the rule is read as 1: tempolet ignores '..15'\n"
          "    a rule has no ranges: write 1|2|3|4|5|6|7|8|9|10|11|12|13|14|15"}},
        {"\"A\" Mon,1..3 07:30 x V",
         {"Line 1, Warning: week '1..3' of the rule is read as 1: tempolet ignores '..3'\n"
          "    a rule has no ranges: write 1|2|3"}},
        {"\"A\" 1st|15 07:30 x V",
         {"Line 1, Warning: day '1st' of the rule is read as 1: tempolet ignores 'st'\n"
          "    write 1"}},
        {"\"A\" All 7:30 pm",
         {"Line 1, Warning: '7:30 pm' is read as 07:30 and the command 'pm'\n"
          "    tempolet reads 24-hour times, without am or pm: write 19:30, then the command"}},
        {"\"A\" All 07:30 \"echo x V",
         {"Line 1, Warning: a quote is not closed: the command runs to the end of the line: "
          "'echo x V'\n"
          "    close the quote where the command ends"}},
        {"\"A\" All 07:30:15 x V",
         {"Line 1, Warning: time of day '07:30:15' runs at 07:30: tempolet ignores ':15'\n"
          "    a time of day has no seconds: write 07:30"}},
        // No slip: a day with a leading zero, a quoted command of several words.
        {"\"A\" 07|Mon,1 07:30 \"echo am pm\" V", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.line).warnings, c.warnings) << c.line;
    }
}

TEST(CheckSlips, AReferenceThatNamesNoVariableIsWarnedOfOnceALine) {
    ScopedVariable set("TPLT_SET", "x");
    ScopedVariable unset("TPLT_UNSET", nullptr);
    const Checked checked = check(
        "\"A\" All 07:30 \"echo %TPLT_UNSET% %TPLT_SET% %TPLT_UNSET% date +%H:%M %%TPLT_UNSET%%\" "
        "V");
    EXPECT_EQ(
        checked.warnings,
        std::vector<std::string>{
            "Line 1, Warning: %TPLT_UNSET% is left as written: no variable TPLT_UNSET is set\n"
            "    set TPLT_UNSET where tempolet starts (tempolet-check sees its own "
            "environment), or write %% for each % that is text"});
    EXPECT_TRUE(check("LogFile %TPLT_UNSET%/x.log").warnings.size() >= 1);
}

}  // namespace
}  // namespace tempolet
