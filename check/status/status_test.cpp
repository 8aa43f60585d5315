/*
 * Drives the whole checker in the test's own process, through the same entry that takes its
 * arguments, and compares what it prints. Each test writes its event and record files into a
 * scratch directory and sets the time that the checker takes for now, so that spans and next runs
 * come out the same on each run. Where a scheduler must seem to run, a child process takes the
 * lock, reports ready and waits until the parent has looked. The last test calls formatSpan
 * directly.
 */
#include "check/status/status.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check_program.h"
#include "platform/directory.h"
#include "platform/shared_file.h"
#include "support/busy_flag.h"
#include "support/path_text.h"
#include "tests/support/captured_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// In the order of their times, but for the last one, which runs late.
const char* const kEvents =
    "\"Quiet\" All 06:00 quiet\n"
    "\"Report\" Mon 07:00 report\n"
    "\"Slow\" All 12:00 slow\n"
    "\"Backup\" All 23:30 backup\n"
    "\"Never\" 31-Feb 12:00 never\n"
    "\"Early\" All 05:00 early\n";

// Gives each test an event file of its own, a fixed moment and a zone without offset, so that the
// times in the records and in the output can be compared by eye.
class CheckStatus : public ::testing::Test {
  protected:
    CheckStatus() {
        events_ = dir_.write("jobs.cfg", kEvents);
        // Records name the event file by its absolute path, while the output shows the path as it
        // was given, so both forms are kept.
        resolvePath(events_.c_str(), file_);
    }

    // A record line of a run of event `number` named `name`, for this file.
    std::string record(const char* start, const char* end, const char* how, int number,
                       const char* name, const char* due, const std::string& file = "") {
        // A null `due` leaves the field out, which marks a run started by hand. The text of `due`
        // goes in as it is, so a caller can hang further fields on it, such as "bytes=40". Names
        // are written without quotes and so must not need any.
        std::string line = std::string(start) + " " + end + " " + how +
                           " job # event=" + std::to_string(number) + " name=" + name +
                           " file=" + (file.empty() ? file_ : file);
        return line + (due != nullptr ? std::string(" due=") + due : "") + "\n";
    }

    // `now_` is read when the program is called, so a test may change it before a run. Each call
    // leaves only its own output in `out_` and `err_`.
    int run(std::vector<const char*> args) {
        const auto program = [this](int argc, const char* const* argv, FILE* out, FILE* err) {
            return runCheckProgram(argc, argv, now_, out, err);
        };
        return runProgram(program, "tempolet-check", std::move(args), out_, err_);
    }

    ScopedTimeZone zone_{"UTC0"};
    std::time_t now_ = utcTime("2024-03-08 12:30:00");  // a Friday
    ScratchDirectory dir_;
    std::string events_;
    std::string file_;
    std::string out_, err_;
};

// The last record of each event is its last run, when it names this file, the
// event's number and its name; what a reader should notice is said.
TEST_F(CheckStatus, EachEventsNextRunAndItsLastRecordedRun) {
    // Four later lines must not pass for Backup's last run: one is indented and so is output of a
    // job, one has another name, one names another file, and the last of the file belongs to event
    // 1 and breaks off in its name. That leaves the run from 23:30:02 to 23:41:07, which took
    // 11m5s and ended with exit=2.
    const std::string records = dir_.write(
        "runs.log",
        record("2024-03-07T23:30:00+0000", "2024-03-07T23:41:07+0000", "exit=0", 4, "Backup",
               "2024-03-07T23:30:00+0000") +
            "  its output\n" +
            record("2024-03-07T23:30:02+0000", "2024-03-07T23:41:07+0000", "exit=2", 4, "Backup",
                   "2024-03-07T23:30:00+0000") +
            "  " +
            record("2024-03-08T10:00:00+0000", "2024-03-08T10:00:01+0000", "exit=0", 4, "Backup",
                   nullptr) +
            record("2024-03-08T10:00:00+0000", "2024-03-08T10:00:01+0000", "exit=0", 4, "Renamed",
                   nullptr) +
            record("2024-03-08T10:00:00+0000", "2024-03-08T10:00:01+0000", "exit=0", 4, "Backup",
                   nullptr, "/elsewhere/jobs.cfg") +
            record("2024-03-04T07:00:00+0000", "2024-03-04T07:00:30+0000", "exit=0", 2, "Report",
                   nullptr) +
            record("2024-03-08T12:03:00+0000", "2024-03-08T14:03:00+0000", "time-limit=2h", 3,
                   "Slow", "2024-03-08T12:00:00+0000") +
            "2024-03-08T12:20:00+0000 2024-03-08T12:20:01+0000 exit=0 job # event=1 name=Qu");
    EXPECT_EQ(run({"--status", events_.c_str(), "--records", records.c_str()}), CHECK_CLEAN);
    // Time left counts from Friday 12:30: Quiet's Saturday 06:00 is 17h30m away. Early stands
    // after Backup in the file, so its 05:00 run has to wait until Backup's moment at 23:30, 11
    // hours away, and is shown as late. Slow started at 12:03 for 12:00, hence "late 3m". Never
    // has no next run, as February has no 31st.
    EXPECT_EQ(out_,
              "Scheduler: not running on '" + events_ +
                  "'\n"
                  "Records: '" +
                  records +
                  "'\n"
                  "Log: none named: missed runs cannot be known\n\n"
                  "#  NAME      NEXT                                         LEFT      LAST     "
                  "                   TOOK   ENDED\n"
                  "1  \"Quiet\"   2024-03-09 Sat 06:00 +0000                   17h30m    -        "
                  "                   -      -\n"
                  "2  \"Report\"  2024-03-11 Mon 07:00 +0000                   2d18h30m  "
                  "2024-03-04 Mon 07:00 +0000  30s    exit=0, by hand\n"
                  "3  \"Slow\"    2024-03-09 Sat 12:00 +0000                   23h30m    "
                  "2024-03-08 Fri 12:03 +0000  2h     time-limit=2h, failed, late 3m\n"
                  "4  \"Backup\"  2024-03-08 Fri 23:30 +0000                   11h       "
                  "2024-03-07 Thu 23:30 +0000  11m5s  exit=2, failed\n"
                  "5  \"Never\"   -                                            -         -        "
                  "                   -      -\n"
                  "6  \"Early\"   2024-03-08 Fri 23:30 +0000  late, due 05:00  11h       -        "
                  "                   -      -\n");
    EXPECT_EQ(err_, "");

    EXPECT_EQ(run({"--status", "--json", events_.c_str(), "--records", records.c_str()}),
              CHECK_CLEAN);
    // The first object is compared whole, to pin that the keys stay there as null or false when no
    // scheduler runs and no log is named.
    const std::string firstLine = out_.substr(0, out_.find('\n') + 1);
    EXPECT_EQ(firstLine, "{\"scheduler\":{\"running\":false},\"records\":\"" + records +
                             "\",\"state\":null,\"log\":null,\"missed_known\":false,"
                             "\"last_down\":null}\n");
    // The same run in plain seconds: 23h30m left is 84600, two hours are 7200 and three minutes
    // late are 180. A run stopped by its time limit counts as failed.
    EXPECT_NE(
        out_.find("{\"event\":3,\"name\":\"Slow\",\"next\":{\"date\":\"2024-03-09\","
                  "\"weekday\":\"Sat\",\"time\":\"12:00\",\"utc_offset\":\"+00:00\",\"utc\":"
                  "\"2024-03-09T12:00:00Z\",\"event\":3,\"name\":\"Slow\",\"due\":null},"
                  "\"seconds_left\":84600,\"last\":{\"start\":\"2024-03-08T12:03:00+00:00\","
                  "\"end\":\"2024-03-08T14:03:00+00:00\",\"seconds\":7200,\"how\":\"time-"
                  "limit=2h\",\"failed\":true,\"by_hand\":false,\"late_seconds\":180,"
                  "\"cut_short\":false},\"last_missed\":null,\"loaded\":null,\"running\":false}\n"),
        std::string::npos)
        << out_;
    EXPECT_NE(out_.find("{\"event\":5,\"name\":\"Never\",\"next\":null,\"seconds_left\":null,"
                        "\"last\":null,\"last_missed\":null,\"loaded\":null,\"running\":false}\n"),
              std::string::npos)
        << out_;
}

// A record cut short still tells its run, and says so; a timer's or cron's
// run, due at a time nobody told, is neither late nor by hand. A record file
// that tempolet-run would not write for us is not read, and one that holds
// no record near its end is not read to its start.
TEST_F(CheckStatus, CutRecordsTimersRunsAndFilesThatAreNotOursAreSaidSo) {
    // Three ways to be unsure: Report's due time is "unknown", Slow's record claims 40 bytes of
    // output but fewer follow, and Backup's is followed by the line that says it was cut short.
    const std::string records = dir_.write(
        "runs.log", record("2024-03-04T07:00:00+0000", "2024-03-04T07:00:30+0000", "exit=0", 2,
                           "Report", "unknown") +
                        record("2024-03-08T12:00:00+0000", "2024-03-08T12:00:01+0000", "exit=0", 3,
                               "Slow", "2024-03-08T12:00:00+0000 bytes=40") +
                        "  half of it\n" +
                        record("2024-03-07T23:30:00+0000", "2024-03-07T23:30:01+0000", "exit=0", 4,
                               "Backup", "2024-03-07T23:30:00+0000 bytes=4") +
                        "  x\n  [the record above was cut short]\n");
    // Takes the last column of an event's row: columns are parted by at least two spaces, and the
    // text of ENDED holds only single ones. This works while ENDED is the last column, which holds
    // as long as no log and no running scheduler add MISSED or NOTE.
    const auto ended = [&](int number) {
        const std::size_t row = out_.find("\n" + std::to_string(number) + "  ");
        const std::size_t end = out_.find('\n', row + 1);
        const std::string line = out_.substr(row + 1, end - row - 1);
        return line.substr(line.rfind("  ") + 2);
    };
    EXPECT_EQ(run({"--status", events_.c_str(), "--records", records.c_str()}), CHECK_CLEAN);
    EXPECT_EQ(ended(2), "exit=0");
    EXPECT_EQ(ended(3), "exit=0, record cut short");
    EXPECT_EQ(ended(4), "exit=0, record cut short");
    EXPECT_EQ(run({"--status", "--json", events_.c_str(), "--records", records.c_str()}),
              CHECK_CLEAN);
    // With the due time unknown both answers are null, not false and 0, which would claim that the
    // run was scheduled and on time.
    EXPECT_NE(out_.find("\"by_hand\":null,\"late_seconds\":null,\"cut_short\":false}"),
              std::string::npos)
        << out_;

    // Giving a file to another user takes privilege, so this test stops here when run by an
    // ordinary user. The file's content is unchanged; its owner alone must make the checker leave
    // it unread, so no "exit=0" may show up any more.
    ASSERT_EQ(chown(records.c_str(), 4242, 4242), 0);
    EXPECT_EQ(run({"--status", events_.c_str(), "--records", records.c_str()}), CHECK_CLEAN);
    EXPECT_NE(
        out_.find("\nRecords: '" + records + "': not read as yours: it belongs to another user\n"),
        std::string::npos)
        << out_;
    EXPECT_EQ(out_.find("exit=0"), std::string::npos) << out_;

    const std::string sparse = dir_.write("sparse.log", "");
    // Stretches the empty file to 1 GiB of zero bytes without writing them, so it takes hardly any
    // disk space. No record can be found in it, and the search must give up after 65 MiB instead
    // of going through the whole.
    ASSERT_EQ(truncate(sparse.c_str(), 1ll << 30), 0);
    EXPECT_EQ(run({"--status", events_.c_str(), "--records", sparse.c_str()}), CHECK_CLEAN);
    EXPECT_NE(out_.find("\nRecords: '" + sparse +
                        "': no record in its last 65 MiB, so no more of it was read\n"),
              std::string::npos)
        << out_;
}

// A scheduled run is late from a whole minute after its moment on: the
// scheduler's own passes make a few seconds of every run.
TEST_F(CheckStatus, ARunIsLateFromAMinuteAfterItsMomentOn) {
    // One run on each side of the limit: Quiet starts 60 seconds after its moment and is late,
    // Slow starts 59 seconds after its own and is not.
    const std::string records =
        dir_.write("runs.log", record("2024-03-08T06:01:00+0000", "2024-03-08T06:01:01+0000",
                                      "exit=0", 1, "Quiet", "2024-03-08T06:00:00+0000") +
                                   record("2024-03-08T12:00:59+0000", "2024-03-08T12:01:00+0000",
                                          "exit=0", 3, "Slow", "2024-03-08T12:00:00+0000"));
    EXPECT_EQ(run({"--status", events_.c_str(), "--records", records.c_str()}), CHECK_CLEAN);
    EXPECT_NE(out_.find("\n1  \"Quiet\"   2024-03-09 Sat 06:00 +0000                   17h30m    "
                        "2024-03-08 Fri 06:01 +0000  1s    exit=0, late 1m\n"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("\n3  \"Slow\"    2024-03-09 Sat 12:00 +0000                   23h30m    "
                        "2024-03-08 Fri 12:00 +0000  1s    exit=0\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(run({"--status", "--json", events_.c_str(), "--records", records.c_str()}),
              CHECK_CLEAN);
    // The text sought runs on into the start of event 2, which ties these values to event 1.
    EXPECT_NE(out_.find("\"by_hand\":false,\"late_seconds\":60,\"cut_short\":false},\"last_"
                        "missed\":null,\"loaded\":null,\"running\":false}\n{\"event\":2,"),
              std::string::npos)
        << out_;
    // Slow's 59 seconds are given as 0: below the limit the delay is not reported at all, in JSON
    // as in the table.
    EXPECT_NE(out_.find("\"by_hand\":false,\"late_seconds\":0,\"cut_short\":false},\"last_missed\":"
                        "null,\"loaded\":null,\"running\":false}\n{\"event\":4,"),
              std::string::npos)
        << out_;
}

TEST_F(CheckStatus, AHeldBusyFlagNamesItsProcessAndWhenItStarted) {
    const std::string flag = dir_.file("jobs.BSY");
    // The lock is taken by a bare flock on the file beside the event file, without the scheduler's
    // own class, in a process whose number the view must name. The descriptor is left open on
    // purpose: the lock lasts until the child ends.
    ChildProcess holder([&](ChildProcess& self) {
        int fd = open(flag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        flock(fd, LOCK_EX);
        self.ready();
        self.awaitProceed();
        return 0;
    });
    // The child's start is a real time, so the checker's now must be real as well; the fixed
    // moment of 2024 would lie before it.
    now_ = std::time(nullptr);
    EXPECT_EQ(run({"--status", events_.c_str(), "--records", dir_.file("none.log").c_str()}),
              CHECK_CLEAN);
    // Only the text up to the start time is compared, as the time itself changes with each run.
    const std::string expected = "Scheduler: running on '" + events_ + "', process " +
                                 std::to_string(holder.pid()) + ", started ";
    EXPECT_EQ(out_.substr(0, expected.size()), expected) << out_;
    EXPECT_NE(out_.find("\nRecords: '" + dir_.file("none.log") + "' (none yet)\n"),
              std::string::npos)
        << out_;
    // The child ends only after the parent has looked, and the wait makes sure that its lock is
    // gone before the next look.
    holder.proceed();
    EXPECT_EQ(holder.wait(), 0);
    // A flag left on disk by a copy that ended holds nobody.
    EXPECT_EQ(run({"--status", events_.c_str(), "--records", dir_.file("none.log").c_str()}),
              CHECK_CLEAN);
    EXPECT_EQ(out_.substr(0, out_.find('\n')), "Scheduler: not running on '" + events_ + "'");
}

// Names and paths reach the terminal escaped; a record names an event with a
// control byte in the form it is written in, so its last run is found.
TEST_F(CheckStatus, ControlBytesAreShownEscapedAndTheLastRunStillFound) {
    // The path holds an escape byte; the names hold a bell, a delete and the bytes C2 9B, which
    // are valid UTF-8 but stand for a control character, so they must be escaped too.
    const std::string events =
        dir_.write("j\x1b[2Kobs.cfg", "\"Bel\x07x\" All 23:00 a\n\"C\xc2\x9by\x7f\" All 23:00 b\n");
    std::string file;
    resolvePath(events.c_str(), file);
    std::string written = file;  // as $'...' holds it
    written.replace(written.find('\x1b'), 1, "\\033");
    // The second record is the later one, at 11:00, yet the table must show 10:00: a name with '?'
    // in place of the control byte is not taken for the event's name. Were it matched, the last
    // run would change.
    const std::string records =
        dir_.write("r\x1b]0;T\x07.log",
                   "2024-03-08T10:00:00+0000 2024-03-08T10:00:01+0000 exit=0 job # event=1 "
                   "name=$'Bel\\ax' file=$'" +
                       written + "'\n" +
                       // As older records wrote it: the control byte as '?'.
                       "2024-03-08T11:00:00+0000 2024-03-08T11:00:01+0000 exit=0 job # event=1 "
                       "name='Bel?x' file=" +
                       shellQuote(file) + "\n");
    EXPECT_EQ(run({"--status", events.c_str(), "--records", records.c_str()}), CHECK_CLEAN);
    // The width of NAME follows the escaped text: the second name takes 16 characters as shown, so
    // the header is padded to that and two spaces.
    EXPECT_EQ(out_, "Scheduler: not running on '" + dir_.file("j\\033[2Kobs.cfg") +
                        "'\nRecords: '" + dir_.file("r\\033]0;T\\a.log") +
                        "'\nLog: none named: missed runs cannot be known\n\n"
                        "#  NAME              NEXT                        LEFT    LAST       "
                        "                 TOOK  ENDED\n"
                        "1  \"Bel\\ax\"          2024-03-08 Fri 23:00 +0000  10h30m  2024-03-08 "
                        "Fri 10:00 +0000  1s    exit=0, by hand\n"
                        "2  \"C\\302\\233y\\177\"  2024-03-08 Fri 23:00 +0000  10h30m  -          "
                        "                 -     -\n");
}

// The mark on the event file is a scheduler's only when its holder also holds
// a busy flag: one started through a link is named with its process, another
// program's mark alone is no running scheduler.
TEST_F(CheckStatus, TheEventFilesMarkCountsOnlyWithABusyFlag) {
    const std::string link = dir_.file("link.cfg");
    ASSERT_EQ(symlink(events_.c_str(), link.c_str()), 0);
    const std::string none = dir_.file("none.log");
    // Asks for the real path each time, never the link. The check in it must be an EXPECT, since
    // an ASSERT returns without a value and would not compile in a lambda that returns text.
    const auto firstLine = [&] {
        EXPECT_EQ(run({"--status", events_.c_str(), "--records", none.c_str()}), CHECK_CLEAN);
        return out_.substr(0, out_.find('\n'));
    };
    {
        // Holds the mark alone, without a busy flag. Its exit status tells whether it got the
        // mark: without that, "not running" could come out merely because nothing was held. The
        // block ends this child before the scheduler's starts, so the two never hold the mark
        // together.
        ChildProcess stranger([&](ChildProcess& self) {
            const int handle =
                openSharedFile(events_.c_str(), ACCESS_READ_ONLY, SHARE_DENY_NONE, 0);
            const int held = holdFileMark(handle);
            self.ready();
            self.awaitProceed();
            return held == 0 ? 0 : 1;
        });
        EXPECT_EQ(firstLine(), "Scheduler: not running on '" + events_ + "'");
        stranger.proceed();
        EXPECT_EQ(stranger.wait(), 0);
    }
    // Takes its flag by way of the link, so the view, asked by the real path, has to find it
    // through the mark on the file that both paths lead to.
    ChildProcess scheduler([&](ChildProcess& self) {
        BusyFlag flag(link.c_str());
        const int held = flag.acquire(0);
        self.ready();
        self.awaitProceed();
        return held == 0 ? 0 : 1;
    });
    const std::string expected = "Scheduler: running on '" + events_ + "', process " +
                                 std::to_string(scheduler.pid()) + ", started ";
    EXPECT_EQ(firstLine().substr(0, expected.size()), expected);
    scheduler.proceed();
    EXPECT_EQ(scheduler.wait(), 0);
}

// Each case must end as a usage error with its own message; only the first line of the error
// output is compared, line feed included. An empty value after "--records=" counts as no file.
// Standard input is refused because the lock and the records are found by the event file's path.
TEST_F(CheckStatus, TheOptionsThatGoWithIt) {
    const std::pair<std::vector<const char*>, const char*> cases[] = {
        {{"--records", "x.log", "jobs.cfg"}, "tempolet-check: --records needs --status\n"},
        {{"--status", "--next", "3", "jobs.cfg"},
         "tempolet-check: --status takes no other option but --json and --records\n"},
        {{"--status", "--calendar", "2024-03", "jobs.cfg"},
         "tempolet-check: --status takes no other option but --json and --records\n"},
        {{"--status", "-"}, "tempolet-check: --status needs an event file, not standard input\n"},
        {{"--status", "--records=", "jobs.cfg"}, "tempolet-check: --records: needs a file\n"},
    };
    for (const auto& [args, problem] : cases) {
        EXPECT_EQ(run(args), CHECK_USAGE);
        EXPECT_EQ(err_.substr(0, err_.find('\n') + 1), problem);
    }
}

// Units that are zero are left out and a negative span shows as "0s". 667 is 11 minutes and 7
// seconds; 3659 loses its 59 seconds because it is past the hour; 183600 is two days of 86400 and
// 10800 more, which is 3 hours.
TEST(FormatSpan, ToTheSecondUnderAnHourThenToTheMinute) {
    const std::pair<std::time_t, const char*> cases[] = {
        {-5, "0s"},   {0, "0s"},    {59, "59s"},      {667, "11m7s"},   {3599, "59m59s"},
        {3600, "1h"}, {3659, "1h"}, {47100, "13h5m"}, {183600, "2d3h"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(formatSpan(seconds), text) << seconds;
    }
}

}  // namespace
}  // namespace tempolet
