/*
 * Checks the search for missed runs at two levels. The first test hands spans straight to the walk
 * and compares the runs it visits. The others write an event file and a log into a scratch
 * directory, run the whole tempolet-check program at a set time in UTC, and compare its text, its
 * JSON and its exit code. The log lines carry no year, so the clock, the zone and the log's
 * modification time must agree before a run.
 */
#include "check/status/missed_runs.h"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_program.h"
#include "check/check_text.h"
#include "schedule/event_parser.h"
#include "tests/support/captured_stream.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// The context is the vector the walk was given beside this visitor. Each run is kept as its listed
// text, so one comparison covers date, time, event number, name and lateness. Giving true lets the
// walk go on to its own end, which is what the cases measure.
bool collectRun(void* context, const ScheduledRun& run) {
    std::string line;
    appendRun(line, run);
    static_cast<std::vector<std::string>*>(context)->push_back(line);
    return true;
}

// One span and the runs expected in it. The order of the event lines matters twice: it gives the
// numbers #1, #2 and so on, and an event may wait for one above it.
struct WalkCase {
    const char* name;
    std::vector<const char*> events;
    const char* from;  // UTC
    const char* to;
    std::vector<std::string> runs;
};

// 2024-03-08 is a Friday.
TEST(WalkMissedRuns, TheRunsUpToWhereTheNextStartTakesUp) {
    // Event times are local, so the zone is set before anything else; with UTC the moments in the
    // cases and the expected +0000 texts are on one clock.
    ScopedTimeZone zone("UTC0");
    // In the first case C is due at 15:00, after the start at 14:00:02, so it is left to the new
    // scheduler. In "days down" the span runs from Friday the 8th to Tuesday the 19th and holds
    // two Mondays, the 11th and the 18th, while 31-Feb never comes and adds nothing.
    const WalkCase cases[] = {
        {"the runs between a stop and a start",
         {"\"A\" All 13:00 a", "\"B\" All 13:30 b", "\"C\" All 15:00 c"},
         "2024-03-08 12:00:05",
         "2024-03-08 14:00:02",
         {"2024-03-08 Fri 13:00 +0000  #1  \"A\"", "2024-03-08 Fri 13:30 +0000  #2  \"B\""}},
        // B waits for A above it: its run of the day of the start comes with A's.
        {"a run that waits for one above it",
         {"\"A\" All 18:00 a", "\"B\" All 09:00 b"},
         "2024-03-08 08:00:00",
         "2024-03-09 12:00:00",
         {"2024-03-08 Fri 18:00 +0000  #1  \"A\"",
          "2024-03-08 Fri 18:00 +0000  #2  \"B\"  late, due 09:00"}},
        // A start skips what is due in its very second, and an End's second had its run.
        {"at the second of the start",
         {"\"A\" All 13:00 a"},
         "2024-03-08 12:00:00",
         "2024-03-08 13:00:00",
         {"2024-03-08 Fri 13:00 +0000  #1  \"A\""}},
        {"a second before it",
         {"\"A\" All 13:00 a"},
         "2024-03-08 12:00:00",
         "2024-03-08 12:59:59",
         {}},
        {"at the second of the stop",
         {"\"A\" All 13:00 a"},
         "2024-03-08 13:00:00",
         "2024-03-08 14:00:00",
         {}},
        {"days down",
         {"\"Mon\" Mon 10:00 m", "\"Never\" 31-Feb 10:00 n"},
         "2024-03-08 12:00:00",
         "2024-03-19 09:00:00",
         {"2024-03-11 Mon 10:00 +0000  #1  \"Mon\"", "2024-03-18 Mon 10:00 +0000  #1  \"Mon\""}},
        {"a span the clock went back across",
         {"\"A\" All 13:00 a"},
         "2024-03-08 14:00:00",
         "2024-03-08 12:00:00",
         {}},
    };
    for (const WalkCase& c : cases) {
        EventList events;
        for (const char* line : c.events) {
            // An event that failed to parse would shift the numbers of those after it, so the test
            // ends here.
            ASSERT_EQ(parseEventLine(events, line), 0) << line;
        }
        DownSpan span;
        span.from = utcTime(c.from);
        span.to = utcTime(c.to);
        std::vector<std::string> runs;
        walkMissedRuns(events, span, collectRun, &runs);
        EXPECT_EQ(runs, c.runs) << c.name;
    }
}

// tempolet-check --missed on a log, as a user reads it.
class CheckMissed : public ::testing::Test {
  protected:
    // Binds the program to the test's time, so that "to now" and its length come out the same on
    // every day the tests run. The output and the errors of the last run are left in out_ and
    // err_.
    int run(std::vector<const char*> args) {
        const auto program = [this](int argc, const char* const* argv, FILE* out, FILE* err) {
            return runCheckProgram(argc, argv, now_, out, err);
        };
        return runProgram(program, "tempolet-check", std::move(args), out_, err_);
    }

    std::string writeLog(const std::string& text) {
        const std::string path = dir_.write("jobs.log", text);
        // Both times become 12:29:00 on the day of now_. Left alone, the file would carry the real
        // time of the test run, far from the dates in its lines.
        const utimbuf times{now_ - 60, now_ - 60};
        utime(path.c_str(), &times);
        return path;
    }

    // Members are set up in this order, so the zone holds before anything else in the fixture
    // exists, and until all the rest is gone.
    ScopedTimeZone zone_{"UTC0"};
    std::time_t now_ = utcTime("2024-03-09 12:30:00");
    ScratchDirectory dir_;
    std::string out_, err_;
};

// Gives two spans. The End at 12:00:05 and the Begin at 14:00:02 bound the first. The second Begin
// has no End after it, so the last line, at 10:00:00 the next day, is the last sign of that
// scheduler and the second span runs from there to now.
const char* const kLog =
    "  08 Mar 09:00:00 TPLT Begin, Tempolet 1.03\r\n"
    "  08 Mar 12:00:05 TPLT End, Tempolet 1.03\r\n"
    "  08 Mar 14:00:02 TPLT Begin, Tempolet 1.03\r\n"
    "  09 Mar 10:00:00 TPLT Executing a\r\n";

TEST_F(CheckMissed, EachSpanWithItsRunsThenTheSameAsJson) {
    const std::string events =
        dir_.write("jobs.cfg",
                   "LogFile " + dir_.file("jobs.log") + "\n\"A\" All 13:00 a\n\"B\" All 11:00 b\n");
    const std::string log = writeLog(kLog);
    // Missed runs are an answer and not a problem with the file: the exit code stays clean
    // although two are found.
    ASSERT_EQ(run({events.c_str(), "--missed"}), CHECK_CLEAN);
    // B is due at 11:00 but stands below A, so it waits for 13:00 and is listed as late. In the
    // second span B falls due again at 11:00, yet A is not due before 13:00 and now is 12:30, so
    // neither counts and the span has 0 runs.
    EXPECT_EQ(out_,
              "Log: '" + log +
                  "'\n\n"
                  "Down from 2024-03-08 Fri 12:00:05 +0000 to 2024-03-08 Fri 14:00:02 +0000, 1h59m "
                  "(stopped): 2 runs missed\n"
                  "2024-03-08 Fri 13:00 +0000  #1  \"A\"\n"
                  "2024-03-08 Fri 13:00 +0000  #2  \"B\"  late, due 11:00\n"
                  "\n"
                  "Down from 2024-03-09 Sat 10:00:00 +0000 to now, 2h30m (ended without its End "
                  "line: killed or crashed): 0 runs missed\n");
    EXPECT_EQ(err_, "");
    // A run at the very minute of --since is kept: both runs are at 13:00. The span that reaches
    // past that moment is shown with its own start, 12:00:05, and is not cut to 13:00.
    ASSERT_EQ(run({events.c_str(), "--missed", "--json", "--since", "2024-03-08 13:00"}),
              CHECK_CLEAN);
    EXPECT_EQ(out_,
              "{\"log\":\"" + log + "\",\"log_path\":\"" + log +
                  "\",\"known\":true,\"scheduler_running\":false}\n"
                  "{\"down\":{\"from\":\"2024-03-08T12:00:05+00:00\",\"to\":\"2024-03-08T14:00:02+"
                  "00:00\",\"until_now\":false,\"stopped\":true,\"year_sure\":true,\"runs\":2}}\n"
                  "{\"date\":\"2024-03-08\",\"weekday\":\"Fri\",\"time\":\"13:00\",\"utc_offset\":"
                  "\"+00:00\",\"utc\":\"2024-03-08T13:00:00Z\",\"event\":1,\"name\":\"A\",\"due\":"
                  "null}\n"
                  "{\"date\":\"2024-03-08\",\"weekday\":\"Fri\",\"time\":\"13:00\",\"utc_offset\":"
                  "\"+00:00\",\"utc\":\"2024-03-08T13:00:00Z\",\"event\":2,\"name\":\"B\",\"due\":"
                  "\"11:00\"}\n"
                  "{\"down\":{\"from\":\"2024-03-09T10:00:00+00:00\",\"to\":\"2024-03-09T12:30:00+"
                  "00:00\",\"until_now\":true,\"stopped\":false,\"year_sure\":true,\"runs\":0}}\n");
    // From a moment on, the spans that end before it and the runs before it go.
    ASSERT_EQ(run({events.c_str(), "--missed", "--since", "2024-03-08 13:01"}), CHECK_CLEAN);
    // One minute later both runs drop out, but the first span stays, with a count of 0, since it
    // ends at 14:00:02.
    EXPECT_NE(out_.find("(stopped): 0 runs missed\n\nDown from 2024-03-09"), std::string::npos)
        << out_;
    // This moment lies inside the second span, and the first ended the day before, so no trace of
    // 8 March may be left.
    ASSERT_EQ(run({events.c_str(), "--missed", "--since", "2024-03-09 11:00"}), CHECK_CLEAN);
    EXPECT_EQ(out_.find("2024-03-08"), std::string::npos) << out_;
}

// Nothing is guessed where the log cannot tell.
TEST_F(CheckMissed, WithoutALogNothingIsKnown) {
    const std::string bare = dir_.write("bare.cfg", "\"A\" All 13:00 a\n");
    // Not knowing is also a clean answer: the reason goes to the output, in both forms, and the
    // exit code does not change.
    ASSERT_EQ(run({bare.c_str(), "--missed"}), CHECK_CLEAN);
    EXPECT_EQ(out_, "Missed runs cannot be known: the event file names no LogFile.\n");
    ASSERT_EQ(run({bare.c_str(), "--missed", "--json"}), CHECK_CLEAN);
    EXPECT_EQ(out_, "{\"log\":null,\"known\":false,\"why\":\"the event file names no LogFile\"}\n");
    const std::string missing =
        dir_.write("missing.cfg", "LogFile " + dir_.file("none.log") + "\n\"A\" All 13:00 a\n");
    ASSERT_EQ(run({missing.c_str(), "--missed"}), CHECK_CLEAN);
    // The log is named even when it cannot be read, and the reason is the system's own text for
    // the failed open.
    EXPECT_EQ(out_, "Log: '" + dir_.file("none.log") +
                        "'\nMissed runs cannot be known: No such file or directory.\n");
    // A FIFO is no log, and a log without a line of a scheduler (rotated, or
    // never written) does not say since when none runs.
    const std::string fifo = dir_.file("fifo.log");
    // Nobody writes to this FIFO, so an open for reading that waits for a writer would hang the
    // test here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string piped = dir_.write("piped.cfg", "LogFile " + fifo + "\n\"A\" All 13:00 a\n");
    ASSERT_EQ(run({piped.c_str(), "--missed"}), CHECK_CLEAN);
    EXPECT_EQ(out_,
              "Log: '" + fifo + "'\nMissed runs cannot be known: it is not a regular file.\n");
    const std::string quiet =
        dir_.write("quiet.cfg", "LogFile " + dir_.file("jobs.log") + "\n\"A\" All 13:00 a\n");
    // An empty log and one with only foreign lines must give the same answer.
    for (const char* log : {"", "another program's line\n"}) {
        writeLog(log);
        ASSERT_EQ(run({quiet.c_str(), "--missed"}), CHECK_CLEAN);
        EXPECT_EQ(out_, "Log: '" + dir_.file("jobs.log") +
                            "'\nMissed runs cannot be known: no scheduler runs on the file, and "
                            "the log holds no line of one to tell since when.\n");
        // Naming a record file, even one that does not exist, makes chooseRecordFile return it at
        // once, so the environment and home directory of whoever runs the tests have no part in
        // the result.
        ASSERT_EQ(run({"--status", quiet.c_str(), "--records", dir_.file("none").c_str()}),
                  CHECK_CLEAN);
        EXPECT_NE(out_.find("\nLog: '" + dir_.file("jobs.log") +
                            "', no line of a scheduler in it: since when none runs is not known\n"),
                  std::string::npos)
            << out_;
    }
    // A single Begin is enough to tell since when: the span runs from 09:00 to 12:30, and A, due
    // at 13:00, is not missed yet.
    writeLog("  09 Mar 09:00:00 TPLT Begin, Tempolet 1.03\r\n");
    ASSERT_EQ(run({quiet.c_str(), "--missed", "--since", "2024-03-09 0:00"}), CHECK_CLEAN);
    EXPECT_EQ(out_, "Log: '" + dir_.file("jobs.log") +
                        "'\n\n"
                        "Down from 2024-03-09 Sat 09:00:00 +0000 to now, 3h30m (ended without its "
                        "End line: killed or crashed): 0 runs missed\n");
}

TEST_F(CheckMissed, TheOptionsThatGoWithIt) {
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"--since", "2024-03-01 0:00", "jobs.cfg"}, "tempolet-check: --since needs --missed\n"},
        {{"--missed", "--next", "3", "jobs.cfg"},
         "tempolet-check: --missed takes no other option but --json and --since\n"},
        {{"--missed", "--status", "jobs.cfg"},
         "tempolet-check: --missed takes no other option but --json and --since\n"},
        {{"--missed", "-"}, "tempolet-check: --missed needs an event file, not standard input\n"},
        {{"--missed", "--since", "yesterday", "jobs.cfg"},
         "tempolet-check: --since: 'yesterday' is not a local time 'YYYY-MM-DD H:MM'\n"},
    };
    for (const auto& [args, problem] : cases) {
        EXPECT_EQ(run(args), CHECK_USAGE);
        // Only the first line is compared, so whatever follows the problem is left open. Without a
        // line feed, npos + 1 wraps to 0 and the empty text matches no case.
        EXPECT_EQ(err_.substr(0, err_.find('\n') + 1), problem);
    }
}

// The status view: the last span with its count, and each event's last missed run.
TEST_F(CheckMissed, TheStatusSaysWhenItWasLastDownAndEachEventsLastMissedRun) {
    // The log below has three spans. The last, from 10:30 to now, holds only B's run at 11:00. The
    // ten minutes before 10:10 hold none, so A's last missed run is found in the oldest span, at
    // 13:00 on 8 March. C's 29 February lies before the log begins, so it has none.
    const std::string events = dir_.write(
        "jobs.cfg", "LogFile " + dir_.file("jobs.log") +
                        "\n\"B\" Sat 11:00 b\n\"A\" All 13:00 a\n\"C\" 29-Feb 12:00 c\n");
    writeLog(
        "  08 Mar 09:00:00 TPLT Begin, Tempolet 1.03\r\n"
        "  08 Mar 12:00:05 TPLT End, Tempolet 1.03\r\n"
        "  08 Mar 14:00:02 TPLT Begin, Tempolet 1.03\r\n"
        "  09 Mar 10:00:00 TPLT End, Tempolet 1.03\r\n"
        "  09 Mar 10:10:00 TPLT Begin, Tempolet 1.03\r\n"
        "  09 Mar 10:30:00 TPLT Next: x\r\n");
    ASSERT_EQ(run({"--status", events.c_str(), "--records", dir_.file("none").c_str()}),
              CHECK_CLEAN);
    EXPECT_NE(out_.find("\nLog: '" + dir_.file("jobs.log") +
                        "', last down 2024-03-09 Sat 10:30:00 +0000 to now, 2h (ended without "
                        "its End line: killed or crashed): 1 run missed\n"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("  MISSED\n"), std::string::npos) << out_;
    const std::size_t row1 = out_.find("\n1  ");
    const std::size_t row2 = out_.find("\n2  ");
    const std::size_t row3 = out_.find("\n3  ");
    // A row that was not found would make the last substr below throw instead of failing with the
    // output shown.
    ASSERT_NE(row3, std::string::npos) << out_;
    // B above A, so that it waits for nothing.
    EXPECT_TRUE(out_.substr(row1, row2 - row1).ends_with("  2024-03-09 Sat 11:00 +0000")) << out_;
    // Each slice stops before the line feed that begins the next row, so the moment is its very
    // end; the last row runs to the end of the output and keeps its line feed.
    EXPECT_TRUE(out_.substr(row2, row3 - row2).ends_with("  2024-03-08 Fri 13:00 +0000")) << out_;
    EXPECT_TRUE(out_.substr(row3).ends_with("  -\n")) << out_;
}

}  // namespace
}  // namespace tempolet
