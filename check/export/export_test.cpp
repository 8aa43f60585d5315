/*
 * Runs tempolet-check in-process with an export option and compares its exit status, standard
 * output, standard error and the files left on disk with expected text. Each test writes an event
 * file into a scratch directory, runs the program through the fixture, and often edits the event
 * file and exports again into the same directory. Such tests depend on their order of steps, since
 * a second export is judged by the units the first one left. The output strings hold the last run
 * only, so they have to be checked before the next run. Messages are compared word for word, so a
 * new wording in the exporter has to be carried over here.
 */
#include "check/export/export.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "check/check_program.h"
#include "platform/clock.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// The program with an export: what it writes, prints and gives back.
class ExportProgram : public ::testing::Test {
  protected:
    // The arguments are bare pointers, so the strings behind them must outlive the call; the tests
    // keep them in local variables for that. The program name is passed separately and is not part
    // of `args`.
    int run(std::vector<const char*> args) {
        // runCheckProgram takes the current time as well, which runProgram does not supply, so
        // this adapter adds it. The expected texts hold no date of today, and must not, as the
        // time is the real one.
        const auto program = [](int argc, const char* const* argv, FILE* out, FILE* err) {
            return runCheckProgram(argc, argv, currentTime(), out, err);
        };
        return runProgram(program, "tempolet-check", std::move(args), out_, err_);
    }
    ScratchDirectory dir_;
    std::string out_, err_;
};

// An export stands in place of the listing, so options that shape a listing (--next, --calendar,
// --from) are refused beside it, as are two exports at once, a missing or empty directory and an
// unknown cron flavor.
TEST_F(ExportProgram, TakesNoListingOptionAndOneExportAtATime) {
    std::string events = dir_.write("ev.cfg", "\"a\" All 10:00 x\n");
    std::string units = dir_.file("units");
    for (std::vector<const char*> args : {
             // The type is spelled out on the first element because a nested brace list has no
             // type of its own: this one fixes the element type, and the others convert to it.
             std::vector<const char*>{events.c_str(), "--export-systemd"},
             {events.c_str(), "--export-systemd="},
             {events.c_str(), "--export-crontab=yes"},
             {events.c_str(), "--export-crontab", "--export-systemd", units.c_str()},
             {events.c_str(), "--export-crontab", "--next", "3"},
             {events.c_str(), "--export-systemd", units.c_str(), "--calendar", "2024-01"},
             {"--from", "2024-01-01 00:00", "--export-crontab", events.c_str()},
         }) {
        // The streamed last argument tells the cases apart when one fails, since the loop itself
        // gives them no name.
        EXPECT_EQ(run(args), CHECK_USAGE) << args.back();
        EXPECT_EQ(out_, "");
    }
    // Two of the cases name a usable directory. That it is still absent shows the options are
    // refused before anything is made on disk.
    EXPECT_FALSE(dir_.exists("units"));
}

// One good event, one line that cannot be read and one event that cannot run, in one file. The
// good one is exported all the same, and the status is CHECK_REPORTED because there were reports,
// not because writing failed.
TEST_F(ExportProgram, WritesTheUnitsAndSaysWhatItWroteAndLeftOut) {
    std::string events = dir_.write(
        "My Jobs.cfg", "\"Backup\" All 23:30 backup\nBad line\n\"Nev\x1b[2Ker\" 30-Feb 10:00 x\n");
    std::string units = dir_.file("units");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_REPORTED);
    EXPECT_EQ(out_, "Wrote " + units + "/tempolet-my-jobs-backup.timer\nWrote " + units +
                        "/tempolet-my-jobs-backup.service\n"
                        "Line 3, event 2 \"Nev\\033[2Ker\" not exported: it never runs\n"
                        "Wrote " +
                        units +
                        "/tempolet-my-jobs.README\n"
                        "Units of 1 event: 1 added, 0 changed, 0 removed, 0 unchanged.\n"
                        "For the service manager to follow:\n"
                        "    systemctl --user link \\\n"
                        "        '" +
                        units + "/tempolet-my-jobs-backup.service' \\\n        '" + units +
                        "/tempolet-my-jobs-backup.timer'\n"
                        "    systemctl --user enable --now tempolet-my-jobs-backup.timer\n");
    // The reports come in line order, each followed by an indented line with the reason. They go
    // to standard error, so standard output holds just the account of the export.
    EXPECT_EQ(err_,
              "Line 2, Unknown statement: Bad line\n"
              "    statement: expected LogFile or BatchFile, found 'Bad'\n"
              "Line 3, Event never runs: \"Nev\\033[2Ker\" 30-Feb 10:00 x\n"
              "    rule: none of its months has any of its days\n");
    EXPECT_TRUE(dir_.exists("units/tempolet-my-jobs-backup.timer"));
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Three exports into one directory: a first, a repeat that has nothing to write and prints one
// line, and one after an edit that adds, changes, removes and keeps one event each.
TEST_F(ExportProgram, AReExportChangesOnlyWhatTheFileChanged) {
    std::string events =
        dir_.write("jobs.cfg", joinLines({"\"Backup\" All 23:30 backup",
                                          "\"Report\" Mon 07:00 report", "\"Mail\" 1 06:00 mail"}));
    std::string units = dir_.file("units");
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN);
    EXPECT_EQ(out_, "Units of 3 events: 0 added, 0 changed, 0 removed, 3 unchanged.\n");

    // One event above the others, one changed, one gone.
    dir_.write("jobs.cfg", joinLines({"\"New\" All 01:00 new", "\"Backup\" All 23:45 backup",
                                      "\"Mail\" 1 06:00 mail"}));
    // "Mail" is the third event before and after the edit, so the event number its service holds
    // stays the same and it counts as unchanged. Had the edit moved it, it would count as changed
    // even with the same text.
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    const std::string u = units + "/tempolet-jobs-";
    // The commands cover just what differs: the removed units are stopped and disabled, the
    // changed one needs no more than the daemon-reload, and only the new one is linked and
    // enabled. The mail units appear nowhere.
    EXPECT_EQ(out_, "Wrote " + u + "new.timer\nWrote " + u + "new.service\nWrote " + u +
                        "backup.timer\nWrote " + u + "backup.service\nWrote " + units +
                        "/tempolet-jobs.README\nRemoved " + u + "report.service\nRemoved " + u +
                        "report.timer\n"
                        "Units of 3 events: 1 added, 1 changed, 1 removed, 1 unchanged.\n"
                        "For the service manager to follow:\n"
                        "    systemctl --user stop 'tempolet-jobs-report.*'\n"
                        "    systemctl --user disable \\\n"
                        "        tempolet-jobs-report.service \\\n"
                        "        tempolet-jobs-report.timer\n"
                        "    systemctl --user daemon-reload\n"
                        "    systemctl --user reset-failed 'tempolet-jobs-report.*'\n"
                        "    systemctl --user link \\\n        '" +
                        u + "new.service' \\\n        '" + u +
                        "new.timer'\n"
                        "    systemctl --user enable --now tempolet-jobs-new.timer\n");
    EXPECT_EQ(namesIn(units),
              (std::vector<std::string>{"tempolet-jobs-backup.service",
                                        "tempolet-jobs-backup.timer", "tempolet-jobs-mail.service",
                                        "tempolet-jobs-mail.timer", "tempolet-jobs-new.service",
                                        "tempolet-jobs-new.timer", "tempolet-jobs.README"}));
}

// The second of two events named "x" gets the unit name x--2, with a double dash. An event really
// named "x-2" gets x-2, so the two do not meet, and inserting it above leaves both older names
// where they were.
TEST_F(ExportProgram, AnEventInsertedAboveEqualNamesTakesNoneOfTheirUnits) {
    std::string events =
        dir_.write("ev.cfg", joinLines({"\"x\" All 09:00 i V", "\"x\" All 11:00 k V"}));
    std::string units = dir_.file("units");
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    // The old text is read before the write replaces it, so this puts one line on top and shifts
    // both "x" events down by one.
    dir_.write("ev.cfg", "\"x-2\" All 08:00 j V\n" + dir_.read("ev.cfg"));
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    // Their names stay; their services change, as each holds its event's number.
    EXPECT_NE(out_.find("Units of 3 events: 1 added, 2 changed, 0 removed, 0 unchanged.\n"),
              std::string::npos)
        << out_;
    // The first "x" was event 1 and is now event 2. This number is why its service is rewritten
    // although its schedule and command are the same.
    EXPECT_NE(dir_.read("units/tempolet-ev-x.service")
                  .find("\nEnvironment=\"TEMPOLET_EVENT_NUMBER=2\"\n"),
              std::string::npos);
    EXPECT_NE(dir_.read("units/tempolet-ev-x-2.service").find("\nExecStart=/bin/sh -c \"j\"\n"),
              std::string::npos);
    // The unit name still belongs to the event that runs k, so the inserted event has not pushed
    // it on to another one.
    EXPECT_NE(dir_.read("units/tempolet-ev-x--2.service").find("\nExecStart=/bin/sh -c \"k\"\n"),
              std::string::npos);
}

// A unit's name stays with the first of equal names: an event of that name
// inserted above takes the name, and the user's drop-ins with it.
TEST_F(ExportProgram, SaysWhichEventsTheUnitNamesOfEqualNamesPassTo) {
    // The first export sets the state that the first case starts from: a single "x" whose units
    // are tempolet-ev-x.
    const std::string units = dir_.file("units");
    const std::string events = dir_.write("ev.cfg", joinLines({"\"x\" All 09:00 i V"}));
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    const std::string dropIn =
        ": a drop-in made for tempolet-ev-x (systemctl --user edit) stays with that name; move "
        "it to the new one\n";
    // The cases form a chain: each is exported over the units of the one before, so their order
    // matters. The second case can report a move back from tempolet-ev-x--2 only because the first
    // has moved the event there.
    struct Case {
        std::string file;
        std::string moved;  // what the export says of it
    } cases[] = {
        {"\"x\" Mon 08:00 j V\n\"x\" All 09:00 i V\n",
         "Moved: line 2, event 2 \"x\" from tempolet-ev-x to tempolet-ev-x--2, and line 1, "
         "event 1 \"x\" takes tempolet-ev-x" +
             dropIn},
        // The first taken away, the second's units take its name.
        {"\"x\" All 09:00 i V\n",
         "Moved: line 1, event 1 \"x\" from tempolet-ev-x--2 to tempolet-ev-x: a drop-in made "
         "for tempolet-ev-x--2 (systemctl --user edit) stays with that name; move it to the new "
         "one\n"},
        // Another name, or the event changed: nothing to follow.
        {"\"y\" Mon 08:00 j V\n\"x\" All 09:00 i V\n", ""},
        {"\"x\" All 10:00 i V\n", ""},
    };
    for (const Case& c : cases) {
        dir_.write("ev.cfg", c.file);
        EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
        const std::size_t at = out_.find("Moved: ");
        // Cuts out the line from "Moved: " up to and including its newline, or gives an empty
        // string when there is none. Only the first such line is compared.
        EXPECT_EQ(at == std::string::npos ? "" : out_.substr(at, out_.find('\n', at) - at + 1),
                  c.moved)
            << c.file;
    }
}

// Units with the event number in their names, and a plain README, are replaced by those with
// today's names. What decides is the event file's path in their text; a similar name alone does
// not make a file removable.
TEST_F(ExportProgram, RemovesTheUnitsOfThisFileAsEarlierVersionsNamedThem) {
    std::string events = dir_.write("jobs.cfg", "\"Backup\" All 23:30 backup\n");
    std::string units = dir_.file("units");
    std::filesystem::create_directory(units);
    // The path must be exactly that of the event file exported below, as this line is what marks
    // the units as belonging to it.
    const std::string old = "# Written by tempolet-check from " + events + ", line 1, event 1:\n";
    dir_.write("units/tempolet-jobs-1-backup.timer", old + "[Timer]\n");
    dir_.write("units/tempolet-jobs-1-backup.service", old + "[Service]\n");
    dir_.write("units/README",
               "Timers for the events of " + events + ", written by tempolet-check.\n");
    // The units of another file, and files of the user's own, stay.
    dir_.write("units/tempolet-other-1-x.timer",
               "# Written by tempolet-check from /elsewhere/other.cfg, line 1, event 1:\n");
    // It has the prefix of the exported units but no line saying who wrote it, so it counts as the
    // user's own and must stay.
    dir_.write("units/tempolet-mine.timer", "[Timer]\n");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    EXPECT_NE(out_.find("Removed " + units + "/README\nRemoved " + units +
                        "/tempolet-jobs-1-backup.service\nRemoved " + units +
                        "/tempolet-jobs-1-backup.timer\n"),
              std::string::npos)
        << out_;
    // A timer and its service count as one, so the two files removed give "1 removed"; the README
    // is not counted.
    EXPECT_NE(out_.find("1 added, 0 changed, 1 removed"), std::string::npos) << out_;
    EXPECT_EQ(namesIn(units),
              (std::vector<std::string>{"tempolet-jobs-backup.service",
                                        "tempolet-jobs-backup.timer", "tempolet-jobs.README",
                                        "tempolet-mine.timer", "tempolet-other-1-x.timer"}));
}

// jobs.cfg and jobs.txt both give the stem "jobs", so their units would share names. The check
// covers the whole set before the first write: one name in the way stops the export, and every
// clash is listed at once, not just the first.
TEST_F(ExportProgram, RefusesAFileInTheWayThatIsNotThisEventFilesBeforeWritingAny) {
    std::string events = dir_.write("jobs.cfg", "\"A\" All 10:00 a\n\"Backup\" All 23:30 b\n");
    std::string other = dir_.write("jobs.txt", "\"Backup\" All 11:00 other\n");
    std::string units = dir_.file("units");
    ASSERT_EQ(run({other.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    const std::vector<std::string> before = namesIn(units);
    const std::string timer = dir_.read("units/tempolet-jobs-backup.timer");
    // A service without the program's header line, so it is refused with another message than the
    // units that name another event file.
    dir_.write("units/tempolet-jobs-a.service", "[Service]\nExecStart=/bin/mine\n");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CANNOT_WRITE);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_, "tempolet-check: Cannot export: " + units +
                        "/tempolet-jobs-a.service is in the way: tempolet-check did not write it\n"
                        "tempolet-check: Cannot export: " +
                        units + "/tempolet-jobs-backup.service was written from " + other +
                        "; give the event files names of their own, or export them into "
                        "directories of their own\n"
                        "tempolet-check: Cannot export: " +
                        units + "/tempolet-jobs-backup.timer was written from " + other +
                        "; give the event files names of their own, or export them into "
                        "directories of their own\n"
                        "tempolet-check: Cannot export: " +
                        units + "/tempolet-jobs.README was written from " + other +
                        "; give the event files names of their own, or export them into "
                        "directories of their own\n");
    std::vector<std::string> after = before;
    after.push_back("tempolet-jobs-a.service");
    std::sort(after.begin(), after.end());
    // tempolet-jobs-a.timer was free to be written, and its absence shows that no part of the set
    // is written when another part is refused.
    EXPECT_EQ(namesIn(units), after);
    EXPECT_EQ(dir_.read("units/tempolet-jobs-backup.timer"), timer);
}

// The event file is known by the path its links lead to. Otherwise each link would make units of
// its own beside the first set, and the same events would run more than once.
TEST_F(ExportProgram, AnotherNameOfTheEventFileIsTheSameEventFile) {
    std::string events = dir_.write("ev.cfg", "\"a\" All 10:00 x V\n\"b\" All 11:00 y V\n");
    std::string units = dir_.file("units");
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    const std::vector<std::string> exported = namesIn(units);
    std::filesystem::create_directory(dir_.file("other"));
    ASSERT_EQ(symlink("ev.cfg", dir_.file("link.cfg").c_str()), 0);
    ASSERT_EQ(symlink("ev.cfg", dir_.file("ev.conf").c_str()), 0);
    // A link to a link, in another directory and with another stem: other/jobs.cfg leads to
    // link.cfg and from there to ev.cfg. A relative target counts from the directory of the link,
    // hence the "../".
    ASSERT_EQ(symlink("../link.cfg", dir_.file("other/jobs.cfg").c_str()), 0);
    for (const char* name : {"link.cfg", "ev.conf", "other/jobs.cfg"}) {
        const std::string link = dir_.file(name);
        EXPECT_EQ(run({link.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN)
            << name << "\n"
            << err_;
        EXPECT_EQ(out_, "Units of 2 events: 0 added, 0 changed, 0 removed, 2 unchanged.\n") << name;
        EXPECT_EQ(namesIn(units), exported) << name;
    }
    // The crontab, too, is the file's own: its name, and its directory to run in.
    const std::string link = dir_.file("other/jobs.cfg");
    // The commands must run in the directory of ev.cfg, not in other/, or relative paths in them
    // would lead elsewhere.
    EXPECT_EQ(run({link.c_str(), "--export-crontab=debian"}), CHECK_CLEAN) << err_;
    EXPECT_NE(out_.find("# the events of " + events + ".\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("\n0 10 * * * cd '" + dir_.path() + "' || exit 1; x\n"), std::string::npos)
        << out_;
}

// Stem and event name are joined by a dash, so a.cfg with "b-c" and a-b.cfg with "c" both give
// tempolet-a-b-c. The stems differ here, so the advice is to rename an event, and the READMEs,
// tempolet-a and tempolet-a-b, do not clash.
TEST_F(ExportProgram, SaysWhatToRenameWhenTheUnitsOfTwoEventFilesMeet) {
    std::string first = dir_.write("a.cfg", "\"b-c\" All 10:00 x\n");
    std::string second = dir_.write("a-b.cfg", "\"c\" All 11:00 y\n");
    std::string units = dir_.file("units");
    ASSERT_EQ(run({first.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    EXPECT_EQ(run({second.c_str(), "--export-systemd", units.c_str()}), CHECK_CANNOT_WRITE);
    std::string expected;
    for (const char* unit : {"service", "timer"}) {
        expected += "tempolet-check: Cannot export: " + units + "/tempolet-a-b-c." + unit +
                    " was written from " + first +
                    ", where an event makes the same unit name as one here; rename one of the "
                    "two events, or export the event files into directories of their own\n";
    }
    EXPECT_EQ(err_, expected);
}

// A temporary goes only if its name has this event file's stem and ends in .tmp with six letters
// or digits, it is a regular file, and it is empty or holds this event file's header. Each file
// below that stays breaks one of these conditions.
TEST_F(ExportProgram, ClearsTheTemporariesAKilledExportOfItsOwnLeft) {
    std::string events = dir_.write("jobs.cfg", "\"Backup\" All 23:30 b\n");
    std::string units = dir_.file("units");
    std::filesystem::create_directory(units);
    for (const char* name :
         {".tempolet-jobs-backup.timer.tmpAb12Cd", ".tempolet-jobs.README.tmp000000",
          ".tempolet-other-x.timer.tmpAb12Cd", ".tempolet-jobs-backup.timer.tmp",
          ".tempolet-jobs-backup.timer.tmpAb12C!"}) {
        dir_.write(std::string("units/") + name, "");
    }
    // Written for this event file, it goes; in the form of one but holding
    // something else, it stays.
    dir_.write("units/.tempolet-jobs-backup.service.tmpOwn123",
               "# Written by tempolet-check from " + events + "\n[Service]\n");
    // Right in its name but with other content, so the name alone must not be enough to delete it.
    dir_.write("units/.tempolet-jobs-backup.service.tmpMine12", "my notes\n");
    std::string kept = dir_.write("kept", "keep\n");
    // The link and the FIFO have fitting names too, so it is their file type that keeps them.
    // Opening a FIFO to read its header could also block the export, as nothing writes to it.
    ASSERT_EQ(symlink(kept.c_str(), (units + "/.tempolet-jobs-backup.timer.tmpLink12").c_str()), 0);
    ASSERT_EQ(mkfifo((units + "/.tempolet-jobs.README.tmpFifo12").c_str(), 0600), 0);
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    EXPECT_EQ(
        namesIn(units),
        (std::vector<std::string>{
            ".tempolet-jobs-backup.service.tmpMine12", ".tempolet-jobs-backup.timer.tmp",
            ".tempolet-jobs-backup.timer.tmpAb12C!", ".tempolet-jobs-backup.timer.tmpLink12",
            ".tempolet-jobs.README.tmpFifo12", ".tempolet-other-x.timer.tmpAb12Cd",
            "tempolet-jobs-backup.service", "tempolet-jobs-backup.timer", "tempolet-jobs.README"}));
    EXPECT_EQ(dir_.read("units/.tempolet-jobs-backup.service.tmpMine12"), "my notes\n");
    EXPECT_EQ(dir_.read("kept"), "keep\n");
}

// The mask drops the file type and keeps the permissions with the setuid, setgid and sticky bits,
// so a stray special bit fails a comparison. If stat fails, the zeroed struct gives mode 0 after
// the failure is recorded.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A unit takes the mode of the event file, here 0640, unless the value of an environment variable
// was put into it; then it is 0600, so that no other user can read the value.
TEST_F(ExportProgram, UnitsGetTheEventFilesModeOrAreOwnWhenTheyHoldAValue) {
    ScopedVariable token("TPLT_API_TOKEN", "s3cret");
    ScopedVariable bin("TPLT_BIN", "/opt/bin/run");
    std::string events =
        dir_.write("jobs.cfg", joinLines({"\"Plain\" All 10:00 \"ls\" V",
                                          "\"Token\" All 11:00 \"curl -H %TPLT_API_TOKEN%\" V",
                                          "\"Batch\" All 12:00 job"}));
    ASSERT_EQ(chmod(events.c_str(), 0640), 0);
    std::string units = dir_.file("units");
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    // The README shows the events, and so a value in them too.
    const struct {
        const char* unit;
        mode_t mode;
    } cases[] = {
        {"/tempolet-jobs-plain.timer", 0640},   {"/tempolet-jobs-plain.service", 0640},
        {"/tempolet-jobs-token.timer", 0600},   {"/tempolet-jobs-token.service", 0600},
        {"/tempolet-jobs-batch.service", 0640}, {"/tempolet-jobs.README", 0600},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modeOf(units + c.unit), c.mode) << c.unit;
    }
    // A value in the batch path reaches every event that is not verbatim.
    dir_.write("jobs.cfg", "BatchFile %TPLT_BIN%\n" + dir_.read("jobs.cfg"));
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    // The batch event now runs through %TPLT_BIN%, so its service holds a value and closes to
    // 0600. The plain event is marked V and does not use the batch path, so it stays at 0640.
    EXPECT_EQ(modeOf(units + "/tempolet-jobs-batch.service"), 0600u);
    EXPECT_EQ(modeOf(units + "/tempolet-jobs-plain.service"), 0640u);
    // A new mode of the event file reaches units whose text stays, and is a change.
    ASSERT_EQ(chmod(events.c_str(), 0600), 0);
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    const std::string plain = units + "/tempolet-jobs-plain.";
    // Only the plain units were still at 0640; the others and the README were at 0600 already. So
    // one event of three counts as changed, though no text was written.
    EXPECT_EQ(out_, "Changed the mode of " + plain + "timer to 0600\nChanged the mode of " + plain +
                        "service to 0600\n"
                        "Units of 3 events: 0 added, 1 changed, 0 removed, 2 unchanged.\n"
                        "For the service manager to follow:\n"
                        "    systemctl --user daemon-reload\n");
    EXPECT_EQ(modeOf(units + "/tempolet-jobs-plain.service"), 0600u);
}

// The unit's mode is the event file's masked with 0644: 0662 gives 0640, and 06775 gives 0644.
// Write permission for group and others and the special bits are dropped. Later rounds find the
// units of the round before, so standing files are covered as well as new ones.
TEST_F(ExportProgram, NoUnitLetsOthersWriteItWhateverTheEventFilesMode) {
    std::string units = dir_.file("units");
    for (const mode_t mode : {0666, 0662, 06775, 01644}) {
        std::string events = dir_.write("jobs.cfg", "\"Plain\" All 10:00 ls\n");
        ASSERT_EQ(chmod(events.c_str(), mode), 0);
        ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
        for (const char* file : {"/tempolet-jobs-plain.timer", "/tempolet-jobs-plain.service",
                                 "/tempolet-jobs.README"}) {
            EXPECT_EQ(modeOf(units + file), mode & 0644) << std::oct << mode << file;
        }
    }
}

// Mode and content belong to the inode, not to the name, so changing the unit would change the
// file under its other name too. A second link therefore puts the unit in the way.
TEST_F(ExportProgram, AUnitWithAnotherHardLinkIsInTheWayAndKeepsItsMode) {
    std::string events = dir_.write("jobs.cfg", "\"Plain\" All 10:00 ls\n");
    ASSERT_EQ(chmod(events.c_str(), 0644), 0);
    std::string units = dir_.file("units");
    ASSERT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CLEAN) << err_;
    const std::string timer = units + "/tempolet-jobs-plain.timer";
    const std::string other = dir_.file("other");
    ASSERT_EQ(link(timer.c_str(), other.c_str()), 0);
    // Gives the export a mode to change; the other name must still show 0644 afterwards.
    ASSERT_EQ(chmod(events.c_str(), 0600), 0);
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CANNOT_WRITE);
    EXPECT_EQ(err_, "tempolet-check: Cannot export: " + timer +
                        " is in the way: it is no regular file of yours\n");
    EXPECT_EQ(modeOf(other), 0644u);
}

// Whoever may write a directory may rename what lies in it, so the whole path above the units
// counts, not just the last directory. The cases have the open directory directly above, two
// levels above, and behind a link.
TEST_F(ExportProgram, ADirectoryBelowOneThatOthersMayChangeIsRefused) {
    std::string events = dir_.write("jobs.cfg", "\"Plain\" All 10:00 ls\n");
    const std::string open = dir_.file("open");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    // Set by chmod because the umask would take bits from the mode given to mkdir.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((open + "/deep").c_str(), 0755), 0);
    const std::string link = dir_.file("link");
    ASSERT_EQ(symlink((open + "/deep/units").c_str(), link.c_str()), 0);
    const std::string refused = ": other users may write " + open +
                                ", above it, which is no sticky directory: they could put "
                                "other units in its place\n";
    // Also when a link names it: what was opened is checked.
    for (const std::string& units : {open + "/units", open + "/deep/units", link}) {
        EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CANNOT_WRITE)
            << units;
        EXPECT_EQ(out_, "");
        EXPECT_EQ(err_, "tempolet-check: Cannot export into " + units + refused);
    }
    // The directory itself was made before the refusal, but nothing was written into it.
    EXPECT_EQ(namesIn(open + "/deep/units"), std::vector<std::string>{});

    // A sticky one, as /tmp is, lets nobody else move what is yours.
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);
    // In a sticky directory only the owner of an entry, the owner of the directory or root may
    // rename or remove it. The commands then name the real path, not the link.
    EXPECT_EQ(run({events.c_str(), "--export-systemd", link.c_str()}), CHECK_CLEAN) << err_;
    EXPECT_NE(out_.find("'" + open + "/deep/units/tempolet-jobs-plain.timer'"), std::string::npos)
        << out_;
    // Unless it is another user's (only root may give it away).
    if (chown(open.c_str(), 65534, 65534) == 0) {
        // Sets the sticky mode once more, so that the new owner is the only thing left to refuse.
        // This part runs just where chown succeeds; for an ordinary user it is skipped.
        ASSERT_EQ(chmod(open.c_str(), 01777), 0);
        EXPECT_EQ(run({events.c_str(), "--export-systemd", link.c_str()}), CHECK_CANNOT_WRITE);
        EXPECT_EQ(err_, "tempolet-check: Cannot export into " + link + ": " + open +
                            ", above it, belongs to another user, who could put other units in "
                            "its place\n");
    }
}

// The export makes the last directory of the path but not its parents, so a mistyped path is
// reported and not created.
TEST_F(ExportProgram, ADirectoryThatCannotBeMadeIsAnErrorOfItsOwn) {
    std::string events = dir_.write("ev.cfg", "\"a\" All 10:00 x\n");
    std::string units = dir_.file("missing/units");
    EXPECT_EQ(run({events.c_str(), "--export-systemd", units.c_str()}), CHECK_CANNOT_WRITE);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(err_,
              "tempolet-check: Cannot create directory " + units + ": No such file or directory\n");

    dir_.write("file", "");
    std::string file = dir_.file("file");
    // A regular file where the directory should be gives the same status as a directory that
    // cannot be made.
    EXPECT_EQ(run({events.c_str(), "--export-systemd", file.c_str()}), CHECK_CANNOT_WRITE);

    std::string missing = dir_.file("missing.cfg");
    // The event file is opened before any export begins, so its failure has a status of its own,
    // apart from that of a failed write.
    EXPECT_EQ(run({missing.c_str(), "--export-crontab"}), CHECK_CANNOT_OPEN);
    EXPECT_EQ(err_, "tempolet-check: cannot open " + missing + ": No such file or directory\n");
}

TEST_F(ExportProgram, CrontabGoesToStandardOutputAndComplaintsToStandardError) {
    std::string events =
        dir_.write("ev.cfg", "BatchFile run-job\n\"a\" 1|15 06:00 nightly\nOops\n");
    // The option may stand before the event file. The bad third line is reported but does not keep
    // the event from the crontab.
    EXPECT_EQ(run({"--export-crontab", events.c_str()}), CHECK_REPORTED);
    EXPECT_EQ(err_,
              "Line 3, Unknown statement: Oops\n"
              "    statement: expected LogFile or BatchFile, found 'Oops'\n");
    EXPECT_NE(
        out_.find("\n# Line 2, event 1 \"a\"\nTEMPOLET_EVENT_NUMBER=1\nTEMPOLET_EVENT_NAME=a\n"
                  "0 6 1,15 * * cd '" +
                  dir_.path() + "' || exit 1; run-job nightly\n"),
        std::string::npos)
        << out_;
}

}  // namespace
}  // namespace tempolet
