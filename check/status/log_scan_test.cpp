/*
 * Holds the reading of the scheduler's log to tables of cases: the parsing of one line, the dating
 * of lines back from the last write, and the spans a whole log gives. Helpers build the log text;
 * the scan tests write it to a scratch file and then set its modification time, which anchors the
 * years. Spans come back through a visitor and are compared as text in UTC, the last first. The
 * time zone is fixed before a stamp is dated, since the lines tell local time.
 */
#include "check/status/log_scan.h"

#include <utime.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A log line as the scheduler writes it, CR LF included.
std::string logLine(const char* stamp, const char* message, char messageClass = ' ') {
    // A blank class gives two blanks before the stamp, the second parting the class from it: "  05
    // Mar 14:05:33 TPLT x", then CR LF.
    return std::string(1, messageClass) + " " + stamp + " TPLT " + message + "\r\n";
}

std::string begin(const char* stamp) {
    return logLine(stamp, "Begin, Tempolet 1.03");
}
std::string end(const char* stamp) {
    return logLine(stamp, "End, Tempolet 1.03");
}
// Shows that a scheduler still ran at its time, and so moves the start of a span that has no End
// line.
std::string next(const char* stamp) {
    return logLine(stamp, "Next: \"A\"                  All                    12:00 a");
}

TEST(ParseLogLine, TellsTheComingsAndGoingsFromTheRest) {
    // "Begin, Tempolet" counts only at the start of the message, so after "Executing" it is other,
    // and a class of '!' makes it other too. The complaint and the lock held by another program
    // are load, as a start writes them before its Begin. The last row has a shorter tag after more
    // blanks and is still a Begin.
    const std::pair<std::string, LogLineKind> kinds[] = {
        {begin("05 Mar 14:05:33"), LogLineKind::begin},
        {end("05 Mar 14:05:33"), LogLineKind::end},
        {logLine("05 Mar 14:05:33", "Busy Flag Taken Over: x.BSY"), LogLineKind::takenOver},
        {logLine("05 Mar 14:05:33", "Line 7, Unknown statement: Foo", '|'), LogLineKind::load},
        {logLine("05 Mar 14:05:33", "Event File Locked By Another Program: x"), LogLineKind::load},
        {next("05 Mar 14:05:33"), LogLineKind::other},
        {logLine("05 Mar 14:05:33", "Executing Begin, Tempolet 1.03"), LogLineKind::other},
        {logLine("05 Mar 14:05:33", "Begin, Tempolet 1.03", '!'), LogLineKind::other},
        {"  05 Mar 14:05:33   AB Begin, Tempolet 1.03", LogLineKind::begin},
    };
    for (const auto& [text, kind] : kinds) {
        // Only the LF is cut, so the CR reaches the parser, which has to allow it. The last row
        // has no line end and is passed whole.
        const std::string_view line(
            text.data(), text.find('\n') == std::string::npos ? text.size() : text.size() - 1);
        LogLine read;
        ASSERT_EQ(parseLogLine(line, read), 0) << text;
        EXPECT_EQ(read.kind, kind) << text;
        EXPECT_EQ(read.month, 3);
        EXPECT_EQ(read.day, 5);
        EXPECT_EQ(read.seconds, 14 * 3600 + 5 * 60 + 33);
    }
    // Each text breaks one rule: no message after the tag, an unknown month name, a day of one
    // digit, day 0, hour 24, second 60, dashes in the time, one blank too few at the start,
    // nothing at all.
    const char* const refused[] = {
        "  05 Mar 14:05:33 TPLT",   "  05 Mrz 14:05:33 TPLT Begin", "  5 Mar 14:05:33 TPLT Begin",
        "  00 Mar 14:05:33 TPLT x", "  05 Mar 24:05:33 TPLT x",     "  05 Mar 14:05:60 TPLT x",
        "  05 Mar 14-05-33 TPLT x", " 05 Mar 14:05:33 TPLT Begin",  "",
    };
    for (const char* text : refused) {
        LogLine read;
        EXPECT_EQ(parseLogLine(text, read), -1) << text;
    }
}

struct Dated {
    const char* stamp;  // "DD Mon HH:MM:SS"
    const char* utc;    // the instant it is given, "YYYY-MM-DD HH:MM:SS"
    bool sure;
};

// Each row: the log's last write, then its lines from the last back.
struct YearsCase {
    const char* anchor;
    std::vector<Dated> lines;
};

TEST(LogYears, CountBackFromTheLastWriteAndSayWhereTheyCannot) {
    ScopedTimeZone zone("UTC0");
    // Several rows stand a second apart on the two sides of a limit. From 04:10:00 to 02:10:00 the
    // clock goes back 7200 seconds, just kClockPutBack; from 06:20:01 to 04:20:00 it is 7201,
    // which costs the certainty. From 10 May 00:00:00 to 11 May 02:00:00 is 26 hours, just
    // kYearTurn, and stays in 2024; one second more falls in 2023. From 30 Jun 00:00:00 to 30 Dec
    // is 183 days, just kLongSilence, and no longer sure.
    const YearsCase cases[] = {
        // The year turns where the date goes up on the way back.
        {"2024-01-02 10:00:00",
         {{"02 Jan 09:00:00", "2024-01-02 09:00:00", true},
          {"31 Dec 23:00:00", "2023-12-31 23:00:00", true},
          {"01 Jan 08:00:00", "2023-01-01 08:00:00", false}}},  // a silence of a year
        // Written later in its year than the last write: the year before.
        {"2024-01-05 00:00:00", {{"28 Dec 12:00:00", "2023-12-28 12:00:00", true}}},
        // A clock put back by two hours at most, as in autumn, keeps all.
        {"2024-10-27 12:00:00",
         {{"27 Oct 02:10:00", "2024-10-27 02:10:00", true},
          {"27 Oct 04:10:00", "2024-10-27 04:10:00", true},
          {"27 Oct 04:20:00", "2024-10-27 04:20:00", true},
          {"27 Oct 06:20:01", "2024-10-27 06:20:01", false}}},  // by more: not sure
        // Up to a day and two hours is a clock put back, not a year; either
        // way nothing is sure, as a silence of nearly a year is none.
        {"2024-06-01 00:00:00",
         {{"10 May 00:00:00", "2024-05-10 00:00:00", true},
          {"11 May 02:00:00", "2024-05-11 02:00:00", false}}},
        {"2024-06-01 00:00:00",
         {{"10 May 00:00:00", "2024-05-10 00:00:00", true},
          {"11 May 02:00:01", "2023-05-11 02:00:01", false}}},
        // Half a year of silence, and a 29 February of a year without one.
        {"2024-12-31 00:00:00",
         {{"30 Dec 00:00:00", "2024-12-30 00:00:00", true},
          {"30 Jun 00:00:01", "2024-06-30 00:00:01", true}}},
        {"2024-12-31 00:00:00",
         {{"30 Dec 00:00:00", "2024-12-30 00:00:00", true},
          {"30 Jun 00:00:00", "2024-06-30 00:00:00", false},
          {"29 Jun 00:00:00", "2024-06-29 00:00:00", false}}},
        {"2024-03-01 00:00:00", {{"29 Feb 12:00:00", "2024-02-29 12:00:00", true}}},
        // A 29 February is of the last leap year, however long ago.
        {"2023-03-01 00:00:00", {{"29 Feb 12:00:00", "2020-02-29 12:00:00", false}}},
        {"2025-03-01 10:00:00",
         {{"01 Mar 09:00:00", "2025-03-01 09:00:00", true},
          {"29 Feb 09:00:00", "2024-02-29 09:00:00", false},
          {"28 Feb 13:00:00", "2024-02-28 13:00:00", false}}},
        // A last write half a year after the last line.
        {"2024-12-31 00:00:00", {{"01 Jun 00:00:00", "2024-06-01 00:00:00", false}}},
    };
    for (const YearsCase& c : cases) {
        // A fresh LogYears for each case, as place() builds on the line taken before and an unsure
        // year would pass into the next case.
        LogYears years(utcTime(c.anchor));
        for (const Dated& dated : c.lines) {
            LogLine line;
            ASSERT_EQ(parseLogLine(std::string("  ") + dated.stamp + " TPLT x", line), 0);
            years.place(line);
            EXPECT_EQ(utcText(years.instant()), dated.utc) << c.anchor << " " << dated.stamp;
            EXPECT_EQ(years.sure(), dated.sure) << c.anchor << " " << dated.stamp;
        }
    }
}

// Puts every field into one string, so that one comparison covers the whole span and a failure can
// be read.
std::string spanText(const DownSpan& span) {
    return utcText(span.from) + " > " + utcText(span.to) + (span.stopped ? " stopped" : " ended") +
           (span.untilNow ? ", until now" : "") + (span.yearSure ? "" : ", not sure");
}

bool collect(void* context, const DownSpan& span) {
    static_cast<std::vector<std::string>*>(context)->push_back(spanText(span));
    return true;
}

struct SpansCase {
    const char* name;
    std::string log;
    SchedulerNow scheduler;
    std::vector<std::string> spans;  // the last first
    bool lastUnknown = false;
};

// The log is last written at its last line; now is 2024-03-08 18:00:00.
TEST(ScanDownSpans, FromEachEndOrLastLineToTheNextBegin) {
    ScopedTimeZone zone("UTC0");
    // Stamped one second before the Begin at 14:00:02. Taken for a line of the crashed scheduler,
    // it would start that span at 14:00:01 and not at 12:00:00.
    const std::string complaint = logLine("08 Mar 14:00:01", "Line 3, Error: x", '|');
    // In the take-over case the End at 10:00:01 is the first copy's while the second runs on, so
    // neither it nor the Begin at 10:00:00 bounds a span. In the crash right after a Begin, that
    // Begin is itself the last line and starts the span. A clock put back from 12:00:05 to
    // 11:00:00 would give a span that ends before it starts, and none is passed on.
    const SpansCase cases[] = {
        {"a stop, then a start",
         begin("08 Mar 09:00:00") + next("08 Mar 09:00:00") + end("08 Mar 12:00:05") + complaint +
             begin("08 Mar 14:00:02") + next("08 Mar 14:00:02"),
         SchedulerNow::running,
         {"2024-03-08 12:00:05 > 2024-03-08 14:00:02 stopped"}},
        {"a crash, and the next start's complaints",
         begin("08 Mar 09:00:00") + next("08 Mar 09:00:00") +
             logLine("08 Mar 12:00:00", "Executing a") + complaint + begin("08 Mar 14:00:02"),
         SchedulerNow::running,
         {"2024-03-08 12:00:00 > 2024-03-08 14:00:02 ended"}},
        {"down since its End",
         begin("08 Mar 09:00:00") + end("08 Mar 12:00:05"),
         SchedulerNow::notRunning,
         {"2024-03-08 12:00:05 > 2024-03-08 18:00:00 stopped, until now"}},
        {"down since its last line",
         begin("08 Mar 09:00:00") + next("08 Mar 09:00:01"),
         SchedulerNow::notRunning,
         {"2024-03-08 09:00:01 > 2024-03-08 18:00:00 ended, until now"}},
        {"a start that failed after its complaints",
         end("08 Mar 12:00:05") + complaint,
         SchedulerNow::notRunning,
         {"2024-03-08 12:00:05 > 2024-03-08 18:00:00 stopped, until now"}},
        {"running: not down now",
         begin("08 Mar 09:00:00") + next("08 Mar 09:00:01"),
         SchedulerNow::running,
         {}},
        {"unknown, but the log ended with End",
         end("08 Mar 12:00:05"),
         SchedulerNow::unknown,
         {"2024-03-08 12:00:05 > 2024-03-08 18:00:00 stopped, until now"}},
        {"unknown, after a last line", next("08 Mar 12:00:05"), SchedulerNow::unknown, {}, true},
        {"no Begin at all",
         next("08 Mar 09:00:00") + next("08 Mar 10:00:00"),
         SchedulerNow::running,
         {}},
        {"a crash right after its Begin",
         begin("08 Mar 09:00:00") + begin("08 Mar 09:30:00") + next("08 Mar 09:30:00"),
         SchedulerNow::running,
         {"2024-03-08 09:00:00 > 2024-03-08 09:30:00 ended"}},
        {"a copy that took the busy flag over",
         begin("08 Mar 09:00:00") + next("08 Mar 09:00:00") + begin("08 Mar 10:00:00") +
             next("08 Mar 10:00:00") + logLine("08 Mar 10:00:01", "Busy Flag Taken Over: x.BSY") +
             logLine("08 Mar 10:00:01", "Exit Requested") + end("08 Mar 10:00:01") +
             next("08 Mar 11:00:00"),
         SchedulerNow::running,
         {}},
        {"across the turn of the year",
         end("31 Dec 23:00:00") + begin("02 Jan 08:00:00") + end("08 Mar 12:00:05") +
             begin("08 Mar 12:00:06"),
         SchedulerNow::running,
         {"2024-03-08 12:00:05 > 2024-03-08 12:00:06 stopped",
          "2023-12-31 23:00:00 > 2024-01-02 08:00:00 stopped"}},
        {"after a silence of more than half a year",
         end("01 Jan 00:00:00") + begin("01 Mar 00:00:00") + next("08 Mar 12:00:00") +
             end("08 Mar 12:00:05"),
         SchedulerNow::notRunning,
         {"2024-03-08 12:00:05 > 2024-03-08 18:00:00 stopped, until now",
          "2024-01-01 00:00:00 > 2024-03-01 00:00:00 stopped"}},
        {"a last line being written, another program's and a line too long",
         end("08 Mar 12:00:05") + "a line of another program\n" + std::string(70000, 'x') + "\n" +
             begin("08 Mar 14:00:02") + "  08 Mar 15:00:00 TPLT End, Tem",
         SchedulerNow::running,
         {"2024-03-08 12:00:05 > 2024-03-08 14:00:02 stopped"}},
        {"a clock put back between the two",
         end("08 Mar 12:00:05") + begin("08 Mar 11:00:00"),
         SchedulerNow::running,
         {}},
    };
    ScratchDirectory dir;
    for (const SpansCase& c : cases) {
        const std::string path = dir.write("jobs.log", c.log);
        // Its last write a little after the last line, which also stands
        // for the times a written line does not tell.
        const utimbuf times{utcTime("2024-03-08 16:00:00"), utcTime("2024-03-08 16:00:00")};
        // Writing the file gives it the real clock's time, so this comes after each write. 16:00
        // is earlier than the 18:00 passed as now, and so is the anchor.
        ASSERT_EQ(utime(path.c_str(), &times), 0);
        // Pieces of 7 bytes cut each line in several places, while one of 1 MiB holds even the log
        // with the 70000 byte line whole. Both have to give the same spans.
        for (const std::size_t piece : {std::size_t{7}, std::size_t{1} << 20}) {
            std::vector<std::string> spans;
            DownSpanScan scan;
            EXPECT_EQ(scanDownSpans(path.c_str(), utcTime("2024-03-08 18:00:00"), c.scheduler,
                                    collect, &spans, scan, piece),
                      0);
            EXPECT_EQ(spans, c.spans) << c.name << ", pieces of " << piece;
            EXPECT_EQ(scan.lastUnknown, c.lastUnknown) << c.name;
        }
    }
    DownSpanScan scan;
    // The log is missing, so the scan fails before it has a span to pass on, and the null context
    // is not used.
    EXPECT_EQ(scanDownSpans(dir.file("none.log").c_str(), 0, SchedulerNow::notRunning, collect,
                            nullptr, scan),
              -1);
    EXPECT_TRUE(scan.openFailed);
}

// The hour that the clock shows twice in autumn: the order of the lines tells
// the two apart where a line goes back in time, and a line the order does not
// place is taken for the first. Now is 2024-10-27 02:00:00 UTC, 03:00 CET.
TEST(ScanDownSpans, TellsTheTwoPassesOfARepeatedHourByTheOrderOfTheLines) {
    ScopedTimeZone zone(berlinZone());
    // The clock goes from 03:00 back to 02:00 at 01:00 UTC, so this hour is two hours ahead of UTC
    // in the first pass and one in the second. In the first case End 02:50 is 00:50 UTC; Begin
    // 02:10 goes back in time, so it is 01:10 UTC, and End 02:20 after it is 01:20. In the last
    // case 02:30 and 02:45 go forward, and both count as the first pass.
    const SpansCase cases[] = {
        {"stopped in the first pass, started again in the second",
         begin("27 Oct 01:30:00") + end("27 Oct 02:50:00") + begin("27 Oct 02:10:00") +
             next("27 Oct 02:10:00") + end("27 Oct 02:20:00"),
         SchedulerNow::notRunning,
         {"2024-10-27 01:20:00 > 2024-10-27 02:00:00 stopped, until now",
          "2024-10-27 00:50:00 > 2024-10-27 01:10:00 stopped"}},
        {"killed in the first pass, started again in the second",
         begin("27 Oct 02:40:00") + next("27 Oct 02:40:00") + begin("27 Oct 02:05:00") +
             next("27 Oct 02:05:00") + logLine("27 Oct 02:30:00", "Executing a"),
         SchedulerNow::running,
         {"2024-10-27 00:40:00 > 2024-10-27 01:05:00 ended"}},
        {"a stop and a start in the repeated hour, in order",
         begin("27 Oct 01:00:00") + end("27 Oct 02:30:00") + begin("27 Oct 02:45:00") +
             next("27 Oct 02:45:00"),
         SchedulerNow::running,
         {"2024-10-27 00:30:00 > 2024-10-27 00:45:00 stopped"}},
    };
    ScratchDirectory dir;
    for (const SpansCase& c : cases) {
        const std::string path = dir.write("jobs.log", c.log);
        // 01:50 UTC is 02:50 in the second pass, later than each log's last line in either pass,
        // so the anchor rules out neither.
        const utimbuf times{utcTime("2024-10-27 01:50:00"), utcTime("2024-10-27 01:50:00")};
        ASSERT_EQ(utime(path.c_str(), &times), 0);
        std::vector<std::string> spans;
        DownSpanScan scan;
        EXPECT_EQ(scanDownSpans(path.c_str(), utcTime("2024-10-27 02:00:00"), c.scheduler, collect,
                                &spans, scan),
                  0);
        EXPECT_EQ(spans, c.spans) << c.name;
    }
}

// No scheduler wrote a line before 1970: a log whose years count back past it
// (dates out of order, as a clock reset at each boot gives) ends there.
TEST(ScanDownSpans, EndsWhereTheYearsCountBackPast1970) {
    ScopedTimeZone zone("UTC0");
    ScratchDirectory dir;
    // Read back from the anchor, the Begin of 02 Jan is of 1971, the End before it of 1970 and the
    // Begin of 01 Jan of 1970 too. The first End would then be of 1969 and is left out, so that
    // Begin closes no span and only one remains.
    const std::string path =
        dir.write("jobs.log", end("31 Dec 10:00:00") + begin("01 Jan 10:00:00") +
                                  end("31 Dec 10:00:00") + begin("02 Jan 10:00:00"));
    const utimbuf times{utcTime("1971-01-02 11:00:00"), utcTime("1971-01-02 11:00:00")};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    std::vector<std::string> spans;
    DownSpanScan scan;
    ASSERT_EQ(scanDownSpans(path.c_str(), utcTime("1971-01-02 12:00:00"), SchedulerNow::running,
                            collect, &spans, scan),
              0);
    EXPECT_EQ(spans, std::vector<std::string>{"1970-12-31 10:00:00 > 1971-01-02 10:00:00 stopped"});
}

bool firstOnly(void* context, const DownSpan& span) {
    *static_cast<DownSpan*>(context) = span;
    return false;
}

// A visitor that has what it wants stops the reading.
TEST(ScanDownSpans, StopsWhenTheVisitorHasEnough) {
    ScopedTimeZone zone("UTC0");
    ScratchDirectory dir;
    const std::string path =
        dir.write("jobs.log", end("08 Mar 10:00:00") + begin("08 Mar 11:00:00") +
                                  end("08 Mar 12:00:00") + begin("08 Mar 13:00:00"));
    DownSpan last;
    DownSpanScan scan;
    // Ending at the visitor's wish is no failure and gives 0. Had the scan gone on, the older span
    // from 10:00:00 to 11:00:00 would have overwritten this one.
    ASSERT_EQ(scanDownSpans(path.c_str(), utcTime("2024-03-08 18:00:00"), SchedulerNow::running,
                            firstOnly, &last, scan),
              0);
    EXPECT_EQ(spanText(last), "2024-03-08 12:00:00 > 2024-03-08 13:00:00 stopped");
}

}  // namespace
}  // namespace tempolet
