/*
 * Pins the exact wording that a single faulty line of an event file draws, and checks that the
 * mending offered for crontab lines is true. Each row of the tables goes through check(), which
 * writes the row to a scratch file, reads it back with the program's own reader, and returns the
 * reasons and the warnings as two separate lists. The first test compares reasons; the second cuts
 * the suggested event line out of a reason, parses it and compares its days with a predicate over
 * five years. The last two compare warnings, the final one with environment variables set and
 * cleared beforehand.
 */
#include "check/analysis/slips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/analysis/complaints.h"
#include "check/analysis/warnings.h"
#include "check/check_text.h"
#include "schedule/event_list.h"
#include "schedule/event_parser.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// What one line drew, split by outcome: complaints come from complaintsOf() and warnings from
// warningsOf(). The tests compare whole vectors, so an extra entry fails a row just as a missing
// one does.
struct Checked {
    std::vector<std::string> complaints;  // the reason of each
    std::vector<std::string> warnings;    // each with its mending below
};

Checked check(const std::string& line) {
    // Pins the local time zone to UTC for the length of the call, so that results do not depend on
    // the zone of the machine that runs the tests.
    ScopedTimeZone zone("UTC0");
    ScratchDirectory dir;
    CheckedFile file;
    // Collects what the reader reports while it goes through the file. It is handed over as the
    // context pointer of LineWarnings::visit, and it has to outlive the read because warningsOf()
    // takes it afterwards.
    LineWarnings lines;
    const std::string path = dir.write("events.cfg", line + "\n");
    // The read comes before both report calls, since it fills `file` and `lines`. It must return 0
    // even for a row whose line is refused: a bad line is expected to show up as a complaint, not
    // as a failed read.
    EXPECT_EQ(readCheckedFile(path.c_str(), file, LineWarnings::visit, &lines), 0);
    Checked checked;
    for (const LineReport& report : complaintsOf(file)) {
        // Only the detail is kept, because that is where the reason stands; the expected strings
        // in the tables therefore start with the field at fault, such as "rule:" or "time of
        // day:".
        checked.complaints.push_back(report.detail);
    }
    // A fixed moment is passed as the present, so the warnings stay the same whatever day the
    // tests run.
    for (const LineReport& warning :
         warningsOf(file, lines, utcTime("2024-01-01 00:00:00"), path.c_str())) {
        // Text and mending are joined with a line break and four blanks. The expected strings of
        // the warning tests spell out this same join, so a change here has to be made there too.
        checked.warnings.push_back(warning.text + "\n    " + warning.detail);
    }
    return checked;
}

// The table of everyday slips: each refused line's reason names the slip
// and its mending.
TEST(CheckSlips, ARefusedLineSaysWhichSlipItIsAndHowToMendIt) {
    // One refused line and the full reason for it. Reasons are compared character for character,
    // so a change of wording in the program needs the same change in its rows. The last rows
    // expect the parser's own reason, or a bare statement reason: they keep the recogniser from
    // claiming a slip where there is none, as with 'Fry' or 25:00.
    struct Case {
        // The line as it would stand in the file. Inside a quoted field a quote is written twice,
        // so echo "a b" > out is offered back as "echo ""a b"" > out". Quotes are put only around
        // a command that needs them: /usr/bin/tidy stays bare.
        const char* line;
        // The suggested name of a pasted crontab line comes from the first word of its command
        // without the directories: /usr/bin/backup --full gives "backup". Crontab's \% is a plain
        // percent sign, so date +\%F turns into date +%%F, while a bare % has no equivalent and
        // gets an explanation instead of a line.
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
        // crontab's habits in the fields of an event line
        {"\"A\" * 10:00 x", "rule: '*' is crontab's every day, which a rule writes All: write All"},
        {"\"A\" *-Jan 10:00 x",
         "rule: '*' is crontab's every day, which a rule writes All: write All-Jan"},
        {"\"A\" Fri,* 10:00 x",
         "rule: '*' is crontab's every week, which a rule writes without a week list: write Fri"},
        {"\"A\" */2 10:00 x",
         "rule: '*/2' repeats, and a rule lists its days with '|': write "
         "1|3|5|7|9|11|13|15|17|19|21|23|25|27|29|31"},
        {"\"A\" Fri,L 10:00 x",
         "rule: 'L' is crontab's last, and week 5 is the last seven days of a month: write Fri,5"},
        {"\"A\" Mon|Fri,1|l-Dec 10:00 x",
         "rule: 'l' is crontab's last, and week 5 is the last seven days of a month: write "
         "Mon|Fri,1|5-Dec"},
        {"\"A\" Mon,last 10:00 x",
         "rule: 'last' is no week number, and week 5 is the last seven days of a month: write "
         "Mon,5"},
        {"\"A\" FriL 10:00 x",
         "rule: 'FriL' is crontab's last Fri of a month: weeks follow ',', and week 5 is the last "
         "seven days of a month: write Fri,5"},
        {"\"A\" Fri#2-Mar 10:00 x",
         "rule: 'Fri#2' is crontab's Fri of week 2 of a month: weeks follow ',': write Fri,2-Mar"},
        {"\"A\" L 10:00 x",
         "rule: 'L' is crontab's last day of a month, which a rule cannot name: its days are "
         "numbers, and week 5 is the last seven days of a month (Fri,5 is the last Friday)"},
        {"\"A\" 1-5 10:00 x",
         "rule: '1-5': '-' starts the months, and months are written as words: write 1-May, or "
         "1|2|3|4|5 for the days 1 to 5, or Week for crontab's weekdays 1-5"},
        {"\"A\" 0-6 10:00 x",
         "rule: '0-6' is a range, and a rule has none ('-' starts the months): write All for "
         "crontab's weekdays 0-6"},
        {"\"A\" All */10 x",
         "time of day: '*/10' repeats, and an event line has one time of day: write an event line "
         "for each time, 144 a day, in the order of their times: 00:00, 00:10, ... 23:50"},
        {"\"A\" Week *:15 x",
         "time of day: '*:15' repeats, and an event line has one time of day: write an event line "
         "for each time, 24 a day, in the order of their times: 00:15, 01:15, ... 23:15"},
        {"\"A\" All 9,17:00 x",
         "time of day: '9,17:00' repeats, and an event line has one time of day: write an event "
         "line for each time, 2 a day, in the order of their times: 09:00, 17:00"},
        {"\"A\" @daily 10:00 x",
         "rule: '@daily' is crontab's, and a rule names the days: write All"},
        {"\"A\" @weekly 10:00 x",
         "rule: '@weekly' is crontab's, and a rule names the days: write Sun"},
        {"\"A\" @Yearly 10:00 x",
         "rule: '@Yearly' is crontab's, and a rule names the days: write 1-Jan"},
        {"\"A\" All @midnight x", "time of day: '@midnight' is crontab's midnight: write 00:00"},
        {"\"A\" All @hourly x",
         "time of day: '@hourly' is crontab's every hour, and an event line has one time of day: "
         "write an event line for each time, 24 a day, in the order of their times: 00:00, 01:00, "
         "... 23:00"},
        {"\"A\" All @monthly x",
         "time of day: '@monthly' is crontab's 1 00:00: write that in place of the rule and the "
         "time"},
        {"\"A\" @reboot 10:00 x",
         "rule: '@reboot' is crontab's start-up: tempolet has no event at start-up: run the "
         "command where tempolet is started (before it in the script that starts it, or as an "
         "ExecStartPre= of its unit), or keep it in crontab"},
        // a crontab line pasted in: the event line that runs it at the same times
        {"0 10 * * 1-5 cmd",
         "statement: expected LogFile or BatchFile, found '0'; '0 10 * * 1-5' are the times of a "
         "crontab line: write \"cmd\" Week 10:00 cmd V"},
        {"30 2 1 * * /usr/bin/backup --full # nightly",
         "statement: expected LogFile or BatchFile, found '30'; '30 2 1 * *' are the times of a "
         "crontab line: write \"backup\" 1 02:30 \"/usr/bin/backup --full # nightly\" V"},
        {"0 12 * jan-mar,Dec sat,0 \"$HOME/my job\" -x",
         "statement: expected LogFile or BatchFile, found '0'; '0 12 * jan-mar,Dec sat,0' are the "
         "times of a crontab line: write \"my\" WeekEnd-Jan|Feb|Mar|Dec 12:00 "
         "\"\"\"$HOME/my job\"\" -x\" V"},
        {"15 4 1,15 * 1 run",
         "statement: expected LogFile or BatchFile, found '15'; '15 4 1,15 * 1' are the times of a "
         "crontab line: write \"run\" 1|15|Mon 04:15 run V"},
        {"0 0 * * * date +\\%F >> /tmp/day",
         "statement: expected LogFile or BatchFile, found '0'; '0 0 * * *' are the times of a "
         "crontab line: write \"date\" All 00:00 \"date +%%F >> /tmp/day\" V"},
        {"*/10 * * * * poll",
         "statement: expected LogFile or BatchFile, found '*/10'; '*/10 * * * *' are the times of "
         "a crontab line: it runs 144 times a day, and an event line has one time of day: write "
         "144 lines, one for each time in the order of their times, such as \"poll\" All 00:00 "
         "poll V"},
        {"0 3 */2 * 1 odd",
         "statement: expected LogFile or BatchFile, found '0'; '0 3 */2 * 1' are the times of a "
         "crontab line: no event line runs it the same: crontab takes only the days that both its "
         "day and its weekday field name, as one of them begins with '*', and a rule takes those "
         "that either names"},
        {"0 0 * * * mail -s hi root%text",
         "statement: expected LogFile or BatchFile, found '0'; '0 0 * * *' are the times of a "
         "crontab line: no event line runs it the same: crontab gives what follows a % to the "
         "command as its input, which an event line cannot: put the command in a script and name "
         "the script"},
        {"@weekly /usr/bin/tidy",
         "statement: expected LogFile or BatchFile, found '@weekly'; '@weekly' is crontab's '0 0 * "
         "* 0': write \"tidy\" Sun 00:00 /usr/bin/tidy V"},
        {"@reboot /usr/bin/tidy",
         "statement: expected LogFile or BatchFile, found '@reboot'; '@reboot' is crontab's "
         "start-up: tempolet has no event at start-up: run the command where tempolet is started "
         "(before it in the script that starts it, or as an ExecStartPre= of its unit), or keep "
         "it in crontab"},
        {"\"Tidy\" 0 10 * * 1-5 tidy",
         "rule: '0 10 * * 1-5' are the times of a crontab line: write \"Tidy\" Week 10:00 tidy V"},
        {"\"Tidy\" @daily tidy",
         "rule: '@daily' is crontab's '0 0 * * *': write \"Tidy\" All 00:00 tidy V"},
        // Not a crontab line: no command, or a field out of its range.
        {"0 10 * * 1-5",
         "statement: expected LogFile or BatchFile, found '0'; an event line begins with a double "
         "quote"},
        {"60 10 * * * cmd",
         "statement: expected LogFile or BatchFile, found '60'; an event line begins with a double "
         "quote"},
        // the parser's reason stands where no slip is recognised
        {"\"A\" Fry 10:00 x", "rule: 'Fry' is not a weekday or day number"},
        {"\"A\" All 25:00 x", "time of day: expected HH:MM, found '25:00'"},
        {"\"A\" Mon, 10:00 x", "rule: expected week numbers after ',', found none"},
        {"\"Backup All 23:30 cmd", "a quote is not closed: the name runs to the end of the line"},
        {"Foo bar", "statement: expected LogFile or BatchFile, found 'Foo'"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // line tells which row failed.
    for (const Case& c : cases) {
        const Checked checked = check(c.line);
        // The reason has to be the only complaint: a slip that drew both the parser's reason and
        // its own would fail here.
        EXPECT_EQ(checked.complaints, std::vector<std::string>{c.reason}) << c.line;
    }
}

// The event line given for a crontab line runs on the days crontab would, at
// its first time: a day matches either day field, or both when one begins
// with '*'.
TEST(CheckSlips, TheEventLineOfACrontabLineRunsOnItsDays) {
    // A crontab line with the schedule it stands for, written independently of the program so that
    // the suggested event line is tested by what it does and not by its wording.
    struct Case {
        const char* line;
        int time;
        // Tells whether crontab would run on a date; weekday 0 is Sunday. A plain function pointer
        // suffices because the lambdas capture nothing, and they must stay that way to convert.
        bool (*runs)(int day, int month, int weekday);
    };
    const Case cases[] = {
        {"0 10 * * 1-5 x", 600, [](int, int, int w) { return w >= 1 && w <= 5; }},
        {"30 2 1 * * x", 150, [](int d, int, int) { return d == 1; }},
        {"15 4 1,15 * 1 x", 255, [](int d, int, int w) { return d == 1 || d == 15 || w == 1; }},
        {"0 6 1-7 * mon x", 360, [](int d, int, int w) { return d <= 7 || w == 1; }},
        {"0 6 */3 * * x", 360, [](int d, int, int) { return d % 3 == 1; }},
        {"0 6 */1 * 7 x", 360, [](int, int, int w) { return w == 0; }},
        {"0 12 * jan-mar,Dec sat,0 x", 720,
         [](int, int m, int w) { return (m <= 3 || m == 12) && (w == 0 || w == 6); }},
        {"5 0 29 2 * x", 5, [](int d, int m, int) { return d == 29 && m == 2; }},
        {"*/20 */6 * * * x", 0, [](int, int, int) { return true; }},
        {"@weekly x", 0, [](int, int, int w) { return w == 0; }},
        {"@annually x", 0, [](int d, int m, int) { return d == 1 && m == 1; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> complaints = check(c.line).complaints;
        // The reason is taken by index below, so an empty list has to end the test here.
        ASSERT_EQ(complaints.size(), 1u) << c.line;
        // Two forms of reason carry an event line. A daily time gives ": write LINE"; a repeating
        // one gives ": write 12 lines, ... such as LINE", where the text after ": write " is
        // prose.
        const std::size_t written = complaints[0].find(": write ");
        const std::size_t such = complaints[0].find(", such as ");
        // Without this check a missing marker would go unnoticed: npos + 8 wraps round to 7, and
        // substr would cut a meaningless piece out of the reason.
        ASSERT_TRUE(written != std::string::npos) << complaints[0];
        // ", such as " wins when present, since such a reason holds both markers and only that one
        // stands right before the event line. The offsets 10 and 8 are the lengths of the two
        // markers, so they change along with their wording.
        const std::string eventLine =
            complaints[0].substr(such != std::string::npos ? such + 10 : written + 8);
        // A new list for each row, so that head() is the event just parsed and not one from an
        // earlier row.
        EventList list;
        // The suggestion must be accepted by the real parser. Stopping here also keeps the next
        // line from dereferencing the head of a list that got no event.
        ASSERT_EQ(parseEventLine(list, eventLine.c_str()), 0) << eventLine;
        const Event& event = *list.head();
        EXPECT_EQ(event.timeOfDay, c.time) << eventLine;
        // Starts on 1 January 2024, a Monday, hence the final 1, and ends with 2028. The span
        // holds two leap years, so the row for 29 February has days on which it must match. The
        // day is raised first and normalise() then carries it over month and year ends; the
        // weekday has to move along with it, as the predicates rely on it.
        for (DateStamp date{1, 1, 2024, 1}; date.year < 2029; ++date.day, normalise(date)) {
            // ASSERT stops at the first wrong day, as one faulty rule could otherwise report
            // hundreds of dates. The message shows the crontab line, the event line made from it
            // and the date.
            ASSERT_EQ(eventMatchesDate(event, date), c.runs(date.day, date.month, date.weekday))
                << c.line << " as " << eventLine << " on " << isoDateText(date);
        }
    }
}

// Slips that load, and will not do what they seem to.
TEST(CheckSlips, ALineThatLoadsWithASlipIsWarnedOf) {
    // A line that is accepted as it stands, with the warnings it must draw in order. An empty list
    // demands that there be none.
    struct Case {
        const char* line;
        std::vector<std::string> warnings;
    };
    // The first number of a day or week is used and the rest dropped: 1..15 runs on the 1st only,
    // and 07:30:15 runs at 07:30. 7:30 pm loads here because nothing follows it, so pm is taken as
    // the command; with a command after it the same slip is refused, as in the first table. The
    // last row holds near misses: 07 is just day 7, and am pm inside a quoted command is no time.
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

// Sets one variable and clears another before the line is read, so the outcome does not hang on
// the environment the tests are started from. Passing nullptr makes sure the name is unset.
TEST(CheckSlips, AReferenceThatNamesNoVariableIsWarnedOfOnceALine) {
    ScopedVariable set("TPLT_SET", "x");
    ScopedVariable unset("TPLT_UNSET", nullptr);
    // The line mixes one unset name used twice, one that is set, a date format and a name between
    // doubled percent signs. Only the first may warn: %H:% in the date format looks like a
    // reference but is left alone, and %% stands for a percent sign as text.
    const Checked checked = check(
        "\"A\" All 07:30 \"echo %TPLT_UNSET% %TPLT_SET% %TPLT_UNSET% date +%H:%M %%TPLT_UNSET%%\" "
        "V");
    // The vector has one element although the name occurs twice as a reference, which is what
    // holds the warning to once a line.
    EXPECT_EQ(
        checked.warnings,
        std::vector<std::string>{
            "Line 1, Warning: %TPLT_UNSET% is left as written: no variable TPLT_UNSET is set\n"
            "    set TPLT_UNSET where tempolet starts (tempolet-check sees its own "
            "environment), or write %% for each % that is text"});
    // A reference in a LogFile path is looked at as well, not just one in a command. Only a lower
    // bound is asked for, so further warnings about such a file do not fail the test.
    EXPECT_TRUE(check("LogFile %TPLT_UNSET%/x.log").warnings.size() >= 1);
}

}  // namespace
}  // namespace tempolet
