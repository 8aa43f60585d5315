#include "run/record_file.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

const std::string kLine = "2024-03-08T18:00:00+0100 2024-03-08T18:00:05+0100 exit=0 job";
const std::string kNote = "  [the record above was cut short]\n";

RecordToAppend recordOf(const std::string& text) {
    RecordToAppend record;
    record.text = text;
    return record;
}

// The note comes once, on a line of its own, before the record that finds the
// one before it cut; a whole file gets none.
TEST(RecordFile, ACutIsMarkedOnceBeforeTheNextRecord) {
    const std::string next = kLine + " # bytes=7\n  next\n";
    struct Case {
        std::string before;
        std::string note;
    };
    const Case cases[] = {
        {"", ""},
        {kLine + " # bytes=6\n  out\n", ""},
        {kLine + "\n  out\n", ""},  // an older record says no size
        {kLine + " # bytes=12\n  out\n", kNote},
        {kLine + " # bytes=12\n  ou", "\n" + kNote},
        {kLine + " # byt", "\n" + kNote},
        {kLine + " # bytes=12\n  out\n" + kNote, ""},
    };
    for (const Case& c : cases) {
        ScratchDirectory dir;
        const std::string path = dir.write("runs.log", c.before);
        std::string why;
        EXPECT_EQ(appendRecord(path, recordOf(next), why), Appended::whole) << why;
        EXPECT_EQ(dir.read("runs.log"), c.before + c.note + next) << c.before;
    }
}

// The guard's record of a run whose record is already there adds only the
// mark of its cut.
TEST(RecordFile, ARecordThatIsThereIsNotWrittenTwice) {
    ScratchDirectory dir;
    const std::string line = kLine + " # bytes=14";
    const std::string path = dir.write("runs.log", line + "\n  out\n  mo");
    RecordToAppend record = recordOf(kLine + " # bytes=20\n  [its output is lost]\n");
    record.unlessLast = line;
    std::string why;
    EXPECT_EQ(appendRecord(path, record, why), Appended::whole);
    EXPECT_EQ(dir.read("runs.log"), line + "\n  out\n  mo\n" + kNote);
    record.unlessLast = "another line";
    EXPECT_EQ(appendRecord(path, record, why), Appended::whole);
    EXPECT_EQ(dir.read("runs.log"), line + "\n  out\n  mo\n" + kNote + record.text);
}

// A file that may grow no more than a few bytes takes the record in its place,
// and nothing of the whole one.
TEST(RecordFile, ARecordThatDoesNotFitLeavesItsShortFormInItsPlace) {
    ScratchDirectory dir;
    const std::string path = dir.file("runs.log");
    const std::string shortForm = kLine + " # bytes=40\n  [8000 bytes of output not kept]\n";
    ChildProcess writer([&](ChildProcess&) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        RecordToAppend record = recordOf(kLine + " # bytes=8000\n" + std::string(8000, 'x'));
        record.inItsPlace = [](void*, const std::string& reason) {
            return kLine + " # bytes=40\n  [8000 bytes of output not kept]\n" +
                   (reason.empty() ? "no reason" : "");
        };
        std::string why;
        return appendRecord(path, record, why) == Appended::inItsPlace && !why.empty() ? 0 : 1;
    });
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(dir.read("runs.log"), shortForm);
}

}  // namespace
}  // namespace tempolet
