/*
 * Tests the sharing values and the retry loop of the shared opens against locks held by a second
 * process. A ChildProcess runs holdOpen and keeps the file open while the parent tries its own
 * open; proceed() then lets the child close the file, and wait() gives its exit code. The number
 * and length of the waits between attempts are read from FakeSleep.
 */
#include "support/shared_open.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <signal.h>
#include <sys/stat.h>

#include "platform/shared_file.h"
#include "platform/signals.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

constexpr int kRead = ACCESS_READ_ONLY;
constexpr int kWrite = ACCESS_WRITE_ONLY | ACCESS_CREATE;
constexpr int kPermission = PERMISSION_READ | PERMISSION_WRITE;

// A second process that opens `path` with `access` and `sharing`, holds it
// until told to go, then closes it.
int holdOpen(ChildProcess& self, const std::string& path, int access, int sharing) {
    int handle = openSharedFile(path.c_str(), access, sharing, kPermission);
    // Reported whether or not the open worked, so a failed open reaches the parent as exit code 1
    // from wait() instead of as a missing signal.
    self.ready();
    if (handle == -1) {
        return 1;
    }
    self.awaitProceed();
    closeHandle(handle);
    return 0;
}

TEST(SharedOpen, SharingValuesBindOtherCopies) {
    struct Case {
        const char* what;
        int heldAccess, heldSharing, access, sharing;
        bool opens;
    };
    // The first access and sharing pair belongs to the child that holds the file, the second to
    // the open tried against it. Two readers that both deny writes get along, but a writer with
    // that same sharing value shuts such a reader out. In the last two cases one side denies
    // nothing, and the open succeeds.
    const Case cases[] = {
        {"deny-read-write refuses readers", kWrite, SHARE_DENY_READ_WRITE, kRead, SHARE_DENY_WRITE,
         false},
        {"deny-read-write refuses writers", kWrite, SHARE_DENY_READ_WRITE, kWrite, SHARE_DENY_WRITE,
         false},
        {"deny-write lets readers in", kRead, SHARE_DENY_WRITE, kRead, SHARE_DENY_WRITE, true},
        {"deny-write refuses writers", kRead, SHARE_DENY_WRITE, kWrite, SHARE_DENY_WRITE, false},
        {"a writer denying writes refuses readers that deny writes", kWrite, SHARE_DENY_WRITE,
         kRead, SHARE_DENY_WRITE, false},
        {"deny-read refuses readers", kRead, SHARE_DENY_READ, kRead, SHARE_DENY_WRITE, false},
        {"deny-none takes no lock", kWrite, SHARE_DENY_NONE, kWrite, SHARE_DENY_READ_WRITE, true},
        {"an opener that denies nothing is not stopped", kWrite, SHARE_DENY_READ_WRITE, kRead,
         SHARE_DENY_NONE, true},
    };
    ScratchDirectory dir;
    std::string path = dir.write("shared", "x");
    for (const Case& c : cases) {
        ChildProcess holder(
            [&](ChildProcess& self) { return holdOpen(self, path, c.heldAccess, c.heldSharing); });
        int handle = openSharedFile(path.c_str(), c.access, c.sharing, kPermission);
        // Asked straight after the open, before other calls come between. It is checked only when
        // the open failed, so a refusal for a reason other than the lock fails the case.
        const bool byLock = openRefusedByLock();
        EXPECT_EQ(handle != -1, c.opens) << c.what;
        if (handle != -1) {
            closeHandle(handle);
        } else {
            EXPECT_TRUE(byLock) << c.what;
        }
        // All cases use the same file, so each holder must be gone before the next round; a lock
        // left over would decide the next case.
        holder.proceed();
        EXPECT_EQ(holder.wait(), 0) << c.what;
    }
}

TEST(SharedOpen, RetriesUntilTheHolderLetsGo) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "x");
    ChildProcess holder(
        [&](ChildProcess& self) { return holdOpen(self, path, kWrite, SHARE_DENY_READ_WRITE); });
    FakeSleep sleep;
    // Runs inside the wait between two attempts. Waiting here for the holder to exit makes sure
    // that its lock is gone before the second attempt, which is why exactly one wait can be
    // expected.
    sleep.onWait([&](std::uint32_t) {
        if (sleep.waits() == 1) {  // the holder lets go during the first wait
            holder.proceed();
            EXPECT_EQ(holder.wait(), 0);
        }
    });
    std::FILE* stream = openSharedStream(path.c_str(), "rt", SHARE_DENY_WRITE, 5);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(sleep.waits(), 1) << "opened while the other copy held it, or waited on";
    EXPECT_EQ(sleep.waited(), 1000u);
    EXPECT_EQ(std::fgetc(stream), 'x');
    std::fclose(stream);
}

// `retries` further attempts, a second apart: 31 attempts for 30 retries.
TEST(SharedOpen, GivesUpAfterItsRetries) {
    ScratchDirectory dir;
    std::string path = dir.write("flag", "");
    ChildProcess holder(
        [&](ChildProcess& self) { return holdOpen(self, path, kWrite, SHARE_DENY_READ_WRITE); });
    FakeSleep sleep;
    // One retry means two attempts with a single wait between them; no wait follows the last
    // attempt.
    EXPECT_EQ(openSharedHandle(path.c_str(), kWrite, SHARE_DENY_READ_WRITE, kPermission, 1), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(sleep.waits(), 1) << "the one retry did not wait";
    EXPECT_EQ(sleep.waited(), 1000u);
    EXPECT_EQ(openSharedHandle(path.c_str(), kWrite, SHARE_DENY_READ_WRITE, kPermission, 0), -1);
    EXPECT_EQ(sleep.waits(), 1) << "no retry waits";
    // The counter runs on over all three opens: 1 wait from the first, 0 from the second and 30
    // from this one make 31.
    EXPECT_EQ(openSharedStream(path.c_str(), "rt", SHARE_DENY_WRITE, 30), nullptr);
    EXPECT_EQ(sleep.waits(), 31);
    EXPECT_EQ(sleep.waited(), 31000u);
}

TEST(SharedOpen, AStopRequestEndsTheRetries) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "x");
    ChildProcess holder(
        [&](ChildProcess& self) { return holdOpen(self, path, kWrite, SHARE_DENY_READ_WRITE); });
    // The stop request is raised in a process of its own, so it does not carry over into the tests
    // that run after this one.
    ChildProcess opener([&](ChildProcess& self) {
        self.ready();
        // Must come before raise, since SIGTERM by default ends the process.
        installStopSignals();
        raise(SIGTERM);
        FakeSleep sleep;
        std::FILE* stream = openSharedStream(path.c_str(), "rt", SHARE_DENY_WRITE, 30);
        // The open is tried once before the loop looks at the stop request, so a null stream with
        // no waits means that the first refusal ended it.
        return stream == nullptr && sleep.waits() == 0 ? 0 : 1;
    });
    EXPECT_EQ(opener.wait(), 0) << "waited on after a stop request";
    // Let go only after the opener has finished; released earlier, the file could be opened and
    // the stop request would not be tested.
    holder.proceed();
    EXPECT_EQ(holder.wait(), 0);
}

TEST(SharedOpen, MissingFileFailsAtOnce) {
    ScratchDirectory dir;
    FakeSleep sleep;
    std::string missing = dir.file("missing");
    EXPECT_EQ(openSharedStream(missing.c_str(), "rt", SHARE_DENY_WRITE, 30), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // kWrite includes ACCESS_CREATE, so a missing file alone would simply be created; a missing
    // directory is needed to make this open fail.
    std::string noDirectory = dir.file("none/flag");
    EXPECT_EQ(openSharedHandle(noDirectory.c_str(), kWrite, SHARE_DENY_READ_WRITE, kPermission, 30),
              -1);
    EXPECT_EQ(sleep.waits(), 0) << "a missing file was retried";
}

// Neither a directory nor a FIFO with nobody at its other end may hold up or
// fool the start: the directory fails at once, the FIFO never blocks.
TEST(SharedOpen, PathsThatAreNoPlainFile) {
    ScratchDirectory dir;
    std::string directory = dir.file("events.cfg");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    EXPECT_EQ(openSharedStream(directory.c_str(), "rt", SHARE_DENY_WRITE, 30), nullptr);
    EXPECT_EQ(errno, EISDIR);

    std::string fifo = dir.file("fifo.cfg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // With no writer at the other end, the open still returns and the first read gives end of
    // file.
    std::FILE* reader = openSharedStream(fifo.c_str(), "rt", SHARE_DENY_WRITE, 0);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(std::fgetc(reader), EOF);
    std::fclose(reader);
    // The reader is closed by now, so nobody is at the other end, and opening to append is refused
    // instead of waiting for a reader.
    EXPECT_EQ(openSharedStream(fifo.c_str(), "at", SHARE_DENY_WRITE, 0), nullptr);
}

TEST(SharedOpen, StreamModes) {
    ScratchDirectory dir;
    std::string path = dir.file("log");
    // The first round has to create the file and the second to add to it; an open that emptied the
    // file would leave only "two".
    for (const char* line : {"one\n", "two\n"}) {
        std::FILE* stream = openSharedStream(path.c_str(), "at", SHARE_DENY_WRITE, 0);
        ASSERT_NE(stream, nullptr);
        std::fputs(line, stream);
        std::fclose(stream);
    }
    EXPECT_EQ(dir.read("log"), "one\ntwo\n");
    // The file exists and nobody holds it, so these two opens fail because of their arguments: the
    // mode "x" and the sharing value 99.
    EXPECT_EQ(openSharedStream(path.c_str(), "x", SHARE_DENY_WRITE, 0), nullptr);
    EXPECT_EQ(openSharedStream(path.c_str(), "rt", 99, 0), nullptr);
}

}  // namespace
}  // namespace tempolet
