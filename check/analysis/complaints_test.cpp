/*
 * Checks the reasons given for bad lines by way of real files: each text is written to a scratch
 * directory, read back as a CheckedFile and passed to complaintsOf. The table covers refused lines
 * one at a time. The later tests cover events that load but never run, the order of mixed reports,
 * and a byte-order mark at the start of the file.
 */
#include "check/analysis/complaints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// The complaints on a file of `text`.
std::vector<LineReport> complaintsOn(const std::string& text) {
    ScratchDirectory dir;
    CheckedFile file;
    // Reading must return 0 even though the texts hold bad lines: a refused line is a finding in
    // the file, not a failure to read it.
    EXPECT_EQ(readCheckedFile(dir.write("events.cfg", text).c_str(), file), 0);
    return complaintsOf(file);
}

// Every class of refused line, with the reason shown below its report: the
// loader's text stays as the scheduler logs it.
TEST(Complaints, EveryRefusedLineSaysWhy) {
    struct Case {
        const char* line;
        const char* reason;
    };
    // Reasons are compared whole, so a change of wording in the parser or in the slip texts must
    // be repeated here. Some neighbouring cases differ in one detail to fix which reason wins:
    // "Mon," and "Mon,-Jan" both lack weeks, while "Mon,6" has one out of range.
    const Case cases[] = {
        {"\"A\"", "rule: missing"},
        {"\"A\" \"\" 10:00 x", "rule: missing"},
        {"\"A\" ,1 10:00 x", "rule: expected days before ',', found ',1'"},
        {"\"A\" -Jan 10:00 x", "rule: expected days before '-', found '-Jan'"},
        {"\"A\" 32 10:00 x", "rule: '32' is not a day from 1 to 31"},
        {"\"A\" 1|0 10:00 x", "rule: '0' is not a day from 1 to 31"},
        {"\"A\" Fry 10:00 x", "rule: 'Fry' is not a weekday or day number"},
        {"\"A\" Mon, 10:00 x", "rule: expected week numbers after ',', found none"},
        {"\"A\" Mon,-Jan 10:00 x", "rule: expected week numbers after ',', found none"},
        {"\"A\" Mon,6 10:00 x", "rule: '6' is not a week from 1 to 5"},
        {"\"A\" Mon,first 10:00 x", "rule: 'first' is not a week from 1 to 5"},
        {"\"A\" Mon-1 10:00 x",
         "rule: '1' is not a month: months are written as words, not numbers: write Jan"},
        {"\"A\" Mon-Jan,Feb 10:00 x", "rule: 'Jan,Feb' is not a month from Jan to Dec"},
        {"\"A\" All", "time of day: expected HH:MM, found nothing"},
        {"\"A\" All 25:00 x", "time of day: expected HH:MM, found '25:00'"},
        {"\"A\" All 0930 x",
         "time of day: '0930': hours and minutes are written with a colon: write 09:30"},
        {"\"A\" All 10:00", "command: missing"},
        {"\"A\" All 10:00 \"\"", "command: empty"},
        {"\"A\" All 10:00 tar czf /x",
         "command: 'tar czf /x' holds blanks, and a blank ends the command: put it in double "
         "quotes: \"tar czf /x\""},
        {"\"Backup All 23:30 cmd", "a quote is not closed: the name runs to the end of the line"},
        {"\"A\" \"All 23:30 cmd", "a quote is not closed: the rule runs to the end of the line"},
        {"\"A\" All \"23:30 cmd",
         "a quote is not closed: the time of day runs to the end of the line"},
        // A quote that opens behind the refused field is not the reason.
        {"\"A\" Fry 10:00 \"echo", "rule: 'Fry' is not a weekday or day number"},
        {"Log File x.log",
         "statement: expected LogFile or BatchFile, found 'Log': LogFile is one word"},
        {"Backup All 23:30 cmd",
         "statement: expected LogFile or BatchFile, found 'Backup'; an event line begins with its "
         "name in double quotes: write \"Backup\" All 23:30 cmd"},
        {"Foo bar x.log", "statement: expected LogFile or BatchFile, found 'Foo'"},
        {"logfile", "LogFile: expected a path, found nothing"},
        {"BatchFile   ; no path", "BatchFile: expected a path, found nothing"},
    };
    for (const Case& c : cases) {
        const std::vector<LineReport> reports = complaintsOn(std::string("; first\n") + c.line);
        // Exactly one report: the comment line adds none, and a refused line is not reported
        // twice. It has to be an ASSERT, since reports[0] is read next.
        ASSERT_EQ(reports.size(), 1u) << c.line;
        EXPECT_EQ(reports[0].line, 2u) << c.line;
        EXPECT_TRUE(reports[0].text.starts_with("Line 2, ")) << reports[0].text;
        EXPECT_EQ(reports[0].detail, c.reason) << c.line;
    }
}

TEST(Complaints, EventsThatNeverRunSayWhyAndStayInLineOrder) {
    const std::vector<LineReport> reports = complaintsOn(
        "\"Weeks\" |,1 12:00 x\n"
        "Foo\n"
        "\"Feb\" 30|31-Feb 10:00 x\n");
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].text, "Line 1, Event never runs: \"Weeks\" |,1 12:00 x");
    EXPECT_EQ(reports[0].detail,
              "rule: it names neither day numbers nor weekdays, and weeks only limit weekdays");
    EXPECT_EQ(reports[1].text, "Line 2, Unknown statement: Foo");
    EXPECT_EQ(reports[2].text, "Line 3, Event never runs: \"Feb\" 30|31-Feb 10:00 x");
    EXPECT_EQ(reports[2].detail, "rule: none of its months has any of its days");
}

TEST(Complaints, AByteOrderMarkIsTheReasonForTheFirstLine) {
    // The event would be valid without the three bytes in front of its quote, so the mark alone
    // causes the refusal, and the reason must name it rather than an unknown statement.
    const std::vector<LineReport> reports = complaintsOn("\xEF\xBB\xBF\"A\" All 10:00 x\n");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].detail,
              "the file begins with a byte-order mark (bytes EF BB BF), read as part of this "
              "line");
}

}  // namespace
}  // namespace tempolet
