/*
 * Checks a Logger from the outside: what logMessage returns, which bytes reach the log file and
 * the echo, and when the file is open, locked or refused. The tests share a fixture whose clock
 * stands still unless a test sets it, so expected lines carry fixed times. Lock holders are child
 * processes that keep the lock until told to proceed, and a fake sleep counts the logger's waits,
 * so the timing is checked as plain numbers. The test of two copies at full speed runs without
 * that fake.
 */
#include "log/logger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_file.h"
#include "platform/signals.h"
#include "tests/support/captured_stream.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// gtest builds a new fixture for each test, so the directory, the captured echo and the clock do
// not carry over. The log shows the clock's time as "05 Mar 14:05:33".
class LoggerTest : public ::testing::Test {
  protected:
    // Members are initialised in the order they are declared, so the zone is set before
    // localTime() runs for the clock.
    ScopedTimeZone zone_{"UTC0"};
    FakeClock clock_{localTime("2024-03-05 14:05:33")};
    ScratchDirectory dir_;
    CapturedStream echo_;
};

TEST_F(LoggerTest, LogAndEchoLinesByteForByte) {
    Logger logger;
    // The two calls add up: flags 0 in the second leave 17 in force, which is LOG_CLOSE_EACH (1) +
    // ECHO_TIME (16).
    logger.configure(nullptr, nullptr, 17);
    logger.configure(dir_.file("tplt.log").c_str(), "TPLT", 0);
    EXPECT_EQ(logger.logMessage(echo_.stream(), " Begin, Tempolet 1.03"), 0);
    EXPECT_EQ(echo_.take(), "14:05:33 Begin, Tempolet 1.03\n");
    EXPECT_EQ(logger.logMessage(echo_.stream(), "|Line %u, Unknown statement: %s", 7u, "Foo bar"),
              0);
    EXPECT_EQ(echo_.take(), "14:05:33 Line 7, Unknown statement: Foo bar\n");
    clock_.set("2024-01-01 00:00:07");
    EXPECT_EQ(logger.logMessage(echo_.stream(), "!Cannot Open %s", "100%s"), 0);
    EXPECT_EQ(echo_.take(), "00:00:07 Cannot Open 100%s\n") << "an argument is never a format";
    // The file gets class, date, time and tag whatever the echo flags are, and ends its lines in
    // CR LF where the echo has a plain LF. A blank class gives the two blanks before the date.
    EXPECT_EQ(dir_.read("tplt.log"),
              "  05 Mar 14:05:33 TPLT Begin, Tempolet 1.03\r\n"
              "| 05 Mar 14:05:33 TPLT Line 7, Unknown statement: Foo bar\r\n"
              "! 01 Jan 00:00:07 TPLT Cannot Open 100%s\r\n");
}

TEST_F(LoggerTest, EchoPrefixesOfTheFlags) {
    struct Case {
        std::uint16_t flags;
        const char* tag;
        const char* echo;
    };
    const Case cases[] = {
        {LOG_CLOSE_EACH, "TPLT", "Line 7\n"},
        {LOG_CLOSE_EACH | ECHO_CLASS, "TPLT", "| Line 7\n"},
        {LOG_CLOSE_EACH | ECHO_DATE, "TPLT", "05 Mar Line 7\n"},
        {LOG_CLOSE_EACH | ECHO_TIME, "TPLT", "14:05:33 Line 7\n"},
        {LOG_CLOSE_EACH | ECHO_TAG, "AB", "AB Line 7\n"},
        {LOG_CLOSE_EACH | ECHO_CLASS | ECHO_TAG, "TPLT", "| TPLT Line 7\n"},
        {LOG_CLOSE_EACH | ECHO_DATE | ECHO_TIME, "TPLT", "05 Mar 14:05:33 Line 7\n"},
        {61, "TPLT", "| 05 Mar 14:05:33 TPLT Line 7\n"},
        {61, "AB", "| 05 Mar 14:05:33 AB Line 7\n"},
    };
    for (const Case& c : cases) {
        Logger logger;
        logger.configure(nullptr, c.tag, c.flags);
        EXPECT_EQ(logger.logMessage(echo_.stream(), "|Line %d", 7), 0);
        EXPECT_EQ(echo_.take(), c.echo) << "flags " << c.flags;
    }
    // With every echo bit and the tag TPLT, the echo reads like the log line.
    Logger logger;
    logger.configure(dir_.file("all.log").c_str(), "TPLT", 61);
    logger.logMessage(echo_.stream(), "|Line %d", 7);
    EXPECT_EQ(echo_.take() + "", "| 05 Mar 14:05:33 TPLT Line 7\n");
    EXPECT_EQ(dir_.read("all.log"), "| 05 Mar 14:05:33 TPLT Line 7\r\n");
}

TEST_F(LoggerTest, ShortTagIsRightAligned) {
    Logger logger;
    logger.configure(dir_.file("ab.log").c_str(), "AB", LOG_CLOSE_EACH);
    logger.logMessage(nullptr, " x");
    // The tag buffer holds four characters and the end byte, so TEMPOLET is cut to TEMP. The null
    // path keeps ab.log as the file.
    logger.configure(nullptr, "TEMPOLET", 0);
    EXPECT_STREQ(logger.logTag(), "TEMP");
    logger.logMessage(nullptr, " y");
    EXPECT_EQ(dir_.read("ab.log"), "  05 Mar 14:05:33   AB x\r\n  05 Mar 14:05:33 TEMP y\r\n");
}

TEST_F(LoggerTest, WithoutALogFileOnlyTheEcho) {
    Logger logger;
    EXPECT_EQ(logger.logMessage(echo_.stream(), " Next: %s", ""), 0);
    EXPECT_EQ(echo_.take(), "Next: \n") << "flags 0: the text alone";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_EQ(logger.logMessage(echo_.stream(), ""), 0);
#pragma GCC diagnostic pop
    EXPECT_EQ(echo_.take(), "") << "an empty format writes nothing";
    EXPECT_EQ(logger.logMessage(nullptr, " quiet"), 0);
}

TEST_F(LoggerTest, ConfigureKeepsWhatIsNotGiven) {
    Logger logger;
    // The name alone is longer than the path buffer of 260 bytes, which keeps 259 characters and
    // the end byte. configure opens nothing, so the cut path gives no error here.
    std::string longPath = dir_.path() + "/" + std::string(300, 'l');
    logger.configure(longPath.c_str(), "TPLT", 17);
    EXPECT_EQ(std::string(logger.logPath()), longPath.substr(0, 259));
    logger.configure(nullptr, nullptr, 0);
    EXPECT_EQ(std::string(logger.logPath()), longPath.substr(0, 259));
    EXPECT_STREQ(logger.logTag(), "TPLT");
    EXPECT_EQ(logger.logFlags(), 17);
}

// Whether another process may open `path` for writing now.
bool writableElsewhere(const std::string& path) {
    ChildProcess other([&](ChildProcess& self) {
        self.ready();
        // Asks for the same deny-write lock that a Logger holds while its file is open, so the
        // open fails as long as the logger keeps it. A -1 for another reason looks the same, and
        // ACCESS_CREATE is not given, so callers log a line first to have the file there.
        int handle = openSharedFile(path.c_str(), ACCESS_WRITE_ONLY | ACCESS_APPEND,
                                    SHARE_DENY_WRITE, PERMISSION_WRITE);
        return handle == -1 ? 1 : 0;
    });
    return other.wait() == 0;
}

TEST_F(LoggerTest, FlagsDecideWhetherTheFileStaysOpen) {
    struct Case {
        std::uint16_t flags;
        bool staysOpen;
    };
    // 17 and 3 hold bit 0, which closes the file after the message; in 3 it wins over
    // LOG_NO_FLUSH. 2 and 16 lack it, so the handle stays open, and its lock stays held.
    const Case cases[] = {{17, false}, {3, false}, {2, true}, {16, true}};
    for (const Case& c : cases) {
        std::string path = dir_.file("open" + std::to_string(c.flags) + ".log");
        Logger logger;
        logger.configure(path.c_str(), "TPLT", c.flags);
        EXPECT_EQ(logger.logMessage(nullptr, " one"), 0);
        EXPECT_EQ(!writableElsewhere(path), c.staysOpen) << "flags " << c.flags;
        logger.logMessage(nullptr, " two");
        EXPECT_EQ(dir_.read("open" + std::to_string(c.flags) + ".log"),
                  "  05 Mar 14:05:33 TPLT one\r\n  05 Mar 14:05:33 TPLT two\r\n");
        // Changes no setting, but configure closes an open file before it looks at its arguments,
        // and the lock goes with it.
        logger.configure(nullptr, nullptr, 0);
        EXPECT_TRUE(writableElsewhere(path)) << "configure closes the file";
    }
    Logger neverConfigured;
    neverConfigured.configure(dir_.file("zero.log").c_str(), nullptr, 0);
    neverConfigured.logMessage(echo_.stream(), " kept");
    EXPECT_FALSE(writableElsewhere(dir_.file("zero.log"))) << "flags 0 keep the file open";
    // The empty tag is still padded to four columns, so with the blank on either side six blanks
    // stand between time and text.
    EXPECT_EQ(dir_.read("zero.log"), "  05 Mar 14:05:33      kept\r\n");
    EXPECT_EQ(echo_.take(), "kept\n");
}

TEST_F(LoggerTest, SecondLogFileTakesOver) {
    Logger logger;
    logger.configure(nullptr, nullptr, 17);
    logger.configure(dir_.file("first.log").c_str(), "TPLT", 0);
    logger.logMessage(nullptr, " a");
    logger.configure(dir_.file("second.log").c_str(), "TPLT", 0);
    logger.logMessage(nullptr, " b");
    EXPECT_EQ(dir_.read("first.log"), "  05 Mar 14:05:33 TPLT a\r\n");
    EXPECT_EQ(dir_.read("second.log"), "  05 Mar 14:05:33 TPLT b\r\n");
}

TEST_F(LoggerTest, MissingDirectoryKeepsTheEchoAndTriesAgain) {
    Logger logger;
    std::string path = dir_.file("later/tplt.log");
    logger.configure(path.c_str(), "TPLT", 17);
    // The open fails, hence -1, but the echo goes out all the same. A missing directory is no
    // refusal, so no notice stands above the line.
    EXPECT_EQ(logger.logMessage(echo_.stream(), " lost"), -1);
    EXPECT_EQ(echo_.take(), "14:05:33 lost\n");
    ASSERT_EQ(std::system(("mkdir '" + dir_.file("later") + "'").c_str()), 0);
    // The failed open left no handle behind, so this message tries the path again without a new
    // configure.
    EXPECT_EQ(logger.logMessage(echo_.stream(), " found"), 0);
    EXPECT_EQ(dir_.read("later/tplt.log"), "  05 Mar 14:05:33 TPLT found\r\n");
}

TEST_F(LoggerTest, ALogRefusedAsPlantedIsToldOnceForEachTimeItIsNamed) {
    // A directory that everyone may write, with a link at the log's name.
    const std::string shared = dir_.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    // The umask cuts down the mode given to mkdir, so the directory is opened to everyone by a
    // separate chmod.
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string path = shared + "/jobs.log";
    // The link's target does not exist: an open that followed the link would create it, and the
    // last check of this test would find it.
    ASSERT_EQ(symlink(dir_.file("real.log").c_str(), path.c_str()), 0);
    Logger logger;
    logger.configure(path.c_str(), "TPLT", 17);
    const std::string told = "14:05:33 Log File Not Written: " + path +
                             ": it is a symbolic link in a directory that other users may write\n";
    EXPECT_EQ(logger.logMessage(echo_.stream(), " Begin"), -1);
    EXPECT_EQ(echo_.take(), told + "14:05:33 Begin\n");
    // The open is refused again, so the result is still -1, but the refusal has been told and the
    // message is echoed alone.
    EXPECT_EQ(logger.logMessage(echo_.stream(), " Next"), -1);
    EXPECT_EQ(echo_.take(), "14:05:33 Next\n");
    logger.configure(path.c_str(), "TPLT", 0);  // named anew, as a reload does
    // A path given to configure, even the same one, clears the mark that the refusal was told, so
    // the notice comes again.
    logger.logMessage(echo_.stream(), " Reloaded");
    EXPECT_EQ(echo_.take(), told + "14:05:33 Reloaded\n");
    EXPECT_FALSE(dir_.exists("real.log"));
}

// The names in the directory at `path`, but . and ..
std::vector<std::string> namesIn(const std::string& path) {
    std::vector<std::string> names;
    DIR* directory = opendir(path.c_str());
    while (const dirent* entry = directory != nullptr ? readdir(directory) : nullptr) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") {
            names.push_back(entry->d_name);
        }
    }
    if (directory != nullptr) {
        closedir(directory);
    }
    return names;
}

TEST_F(LoggerTest, ALogWithValuesIsKeptFromOthers) {
    // Only the read bits of group and others are taken away, so 0666 becomes 0622 and not 0600.
    const struct {
        const char* what;
        bool exists;
        mode_t before;
        bool keptPrivate;
        mode_t after;
        bool linked;  // the log's path is a symbolic link to it
    } cases[] = {
        {"a new log", false, 0, true, 0600, false},
        {"one others may read", true, 0644, true, 0600, false},
        {"others may write it still", true, 0666, true, 0622, false},
        {"a log without values", true, 0644, false, 0644, false},
        {"a link to one others may read", true, 0644, true, 0600, true},
    };
    const std::string before = "  05 Mar 14:05:32 TPLT Begin, Tempolet 1.03\r\n";
    for (const auto& c : cases) {
        const std::string path = dir_.file("values.log");
        // Removes what the case before left. The results are not checked, as the first case has
        // nothing to remove.
        unlink(path.c_str());
        unlink(dir_.file("link.log").c_str());
        int reader = -1;  // opened while others could read it, as `tail -f` keeps it
        if (c.exists) {
            dir_.write("values.log", before);
            ASSERT_EQ(chmod(path.c_str(), c.before), 0);
            reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        if (c.linked) {
            ASSERT_EQ(symlink("values.log", dir_.file("link.log").c_str()), 0);
        }
        Logger logger;
        logger.configure(c.linked ? dir_.file("link.log").c_str() : path.c_str(), "TPLT", 17);
        if (c.keptPrivate) {
            // May follow configure, which opens nothing, but has to come before the message: that
            // is when the file is opened and made private.
            logger.keepPrivate();
        }
        EXPECT_EQ(logger.logMessage(echo_.stream(), " Next: s3cret"), 0) << c.what;
        EXPECT_EQ(echo_.take(), "14:05:33 Next: s3cret\n") << c.what;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.after) << c.what;
        const std::string line = "  05 Mar 14:05:33 TPLT Next: s3cret\r\n";
        EXPECT_EQ(dir_.read("values.log"), (c.exists ? before : "") + line) << c.what;
        if (reader != -1) {
            char seen[256] = {};
            // Reads through the descriptor opened before the message. Taking read bits away does
            // not shut a descriptor that is already open, so a private log must go on in another
            // file under the same name: the old reader sees the earlier line alone, while the path
            // gives both.
            const ssize_t got = pread(reader, seen, sizeof seen, 0);
            EXPECT_EQ(std::string(seen, got > 0 ? got : 0), c.keptPrivate ? before : before + line)
                << c.what;
            close(reader);
        }
        EXPECT_EQ(namesIn(dir_.path()).size(), c.linked ? 2u : 1u) << "a temporary left";
    }
}

TEST_F(LoggerTest, FailuresShowInTheResult) {
    Logger logger;
    // /dev/full can be opened and closed but refuses writes for lack of space, so the result is
    // the 1 of a failed write and not the -1 of an open or close.
    logger.configure("/dev/full", "TPLT", 17);
    EXPECT_EQ(logger.logMessage(nullptr, " x"), 1) << "a failed write, a good close";
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    Logger echoOnly;
    // stdio takes the short text into its buffer, so the error comes with fflush, whose -1
    // outranks a 1. Without a log path the file half adds 0.
    EXPECT_EQ(echoOnly.logMessage(full, " x"), -1) << "the echo's flush failed";
    std::fclose(full);
}

TEST_F(LoggerTest, LongMessageIsOneLine) {
    Logger logger;
    logger.configure(dir_.file("long.log").c_str(), "TPLT", 17);
    // The prefix of 23 characters and this text do not fit the 1024 bytes on the stack, so the
    // line is formatted a second time on the heap, in 23 + 5000 + 8 = 5031 bytes. The 8 leave room
    // for the line end.
    std::string text(5000, 'm');
    EXPECT_EQ(logger.logMessage(nullptr, " %s", text.c_str()), 0);
    EXPECT_EQ(dir_.read("long.log"), "  05 Mar 14:05:33 TPLT " + text + "\r\n");
}

// Another copy holds the lock of `path` for its own line " held" and lets go
// during the first wait of `logger`'s line " `message`": the line waits 50 ms.
void waitForABriefHolder(Logger& logger, const std::string& path, const char* message,
                         CapturedStream& echo) {
    ChildProcess holder([&](ChildProcess& self) {
        Logger other;
        // Flags 2 keep the file open after the line, and the lock with it, until `other` is
        // destroyed when the child's function returns.
        other.configure(path.c_str(), "OTHR", 2);
        other.logMessage(nullptr, " held");
        self.ready();
        self.awaitProceed();
        return 0;
    });
    FakeSleep sleep;
    sleep.onWait([&](std::uint32_t) {
        if (sleep.waits() == 1) {  // the other copy lets go during the first wait
            holder.proceed();
            // Waits for the child's end inside the sleep, so the lock is free before the logger
            // asks again and one wait is enough.
            EXPECT_EQ(holder.wait(), 0);
        }
    });
    EXPECT_EQ(logger.logMessage(echo.stream(), " %s", message), 0);
    EXPECT_EQ(sleep.waits(), 1) << "written while the other copy held the file";
    EXPECT_EQ(sleep.waited(), 50u);
}

TEST_F(LoggerTest, WaitsBrieflyForALockThenWritesAllTheSame) {
    std::string path = dir_.file("shared.log");
    Logger logger;
    // Flags 17 close the file after each message, so every line below opens it and asks for the
    // lock anew. With the file left open the logger would hold the lock itself and the children
    // could not take it.
    logger.configure(path.c_str(), "TPLT", 17);
    waitForABriefHolder(logger, path, "after", echo_);
    EXPECT_EQ(dir_.read("shared.log"),
              "  05 Mar 14:05:33 OTHR held\r\n  05 Mar 14:05:33 TPLT after\r\n");
    // Anyone who may read the file may hold its lock for ever: after a second
    // the line is written all the same, and while the lock stays taken the
    // next lines do not wait again.
    ChildProcess stubborn([&](ChildProcess& self) {
        int handle = openSharedFile(path.c_str(), ACCESS_READ_ONLY, SHARE_DENY_READ_WRITE, 0);
        self.ready();
        self.awaitProceed();
        return handle == -1 ? 1 : 0;
    });
    // Drops the echo of "after", which the helper left in the stream.
    echo_.take();
    {
        FakeSleep sleep;
        EXPECT_EQ(logger.logMessage(echo_.stream(), " written all the same"), 0);
        EXPECT_EQ(sleep.waits(), 20);
        EXPECT_EQ(sleep.waited(), 1000u) << "a second at most";
        // strangerHoldsLock_ outlives the close of the file, so this line starts with its waits
        // used up: it asks for the lock once, does not sleep, and the count stays at 20.
        EXPECT_EQ(logger.logMessage(echo_.stream(), " at once"), 0);
        EXPECT_EQ(sleep.waits(), 20);
    }
    EXPECT_EQ(echo_.take(), "14:05:33 written all the same\n14:05:33 at once\n");
    stubborn.proceed();
    EXPECT_EQ(stubborn.wait(), 0);
    {
        FakeSleep sleep;
        // The lock is free now, so the first try gets it and clears strangerHoldsLock_. The last
        // step below depends on that: otherwise its line would not wait.
        EXPECT_EQ(logger.logMessage(nullptr, " locked again"), 0);
        EXPECT_EQ(sleep.waits(), 0);
    }
    // Once a line has had the lock again, a later one waits for another copy
    // as the first did.
    waitForABriefHolder(logger, path, "waited again", echo_);
    EXPECT_EQ(dir_.read("shared.log"),
              "  05 Mar 14:05:33 OTHR held\r\n  05 Mar 14:05:33 TPLT after\r\n"
              "  05 Mar 14:05:33 TPLT written all the same\r\n  05 Mar 14:05:33 TPLT at once\r\n"
              "  05 Mar 14:05:33 TPLT locked again\r\n"
              "  05 Mar 14:05:33 OTHR held\r\n  05 Mar 14:05:33 TPLT waited again\r\n");
}

// A stop request ends the wait for the lock at once; the line is written.
TEST_F(LoggerTest, AStopRequestEndsTheWaitForTheLock) {
    std::string path = dir_.file("held.log");
    ChildProcess holder([&](ChildProcess& self) {
        int handle = openSharedFile(path.c_str(), ACCESS_WRITE_ONLY | ACCESS_CREATE,
                                    SHARE_DENY_READ_WRITE, PERMISSION_WRITE);
        self.ready();
        self.awaitProceed();
        return handle == -1 ? 1 : 0;
    });
    // The signal is raised in a child, so the stop request does not stay behind in the test
    // process.
    ChildProcess writer([&](ChildProcess& self) {
        self.ready();
        // Has to come before raise: by default SIGTERM would end the child.
        installStopSignals();
        raise(SIGTERM);
        FakeSleep sleep;
        Logger logger;
        logger.configure(path.c_str(), "TPLT", 17);
        // The logger tries the lock once and then sees the stop request, so it writes without the
        // lock and without a single sleep.
        return logger.logMessage(nullptr, " stopping") == 0 && sleep.waits() == 0 ? 0 : 1;
    });
    EXPECT_EQ(writer.wait(), 0) << "waited on after a stop request";
    holder.proceed();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(dir_.read("held.log"), "  05 Mar 14:05:33 TPLT stopping\r\n");
}

// A name or a command could clear a line of the terminal, set its title or
// forge a log line: its control bytes are shown escaped, in the file and the
// echo alike; every other byte stays as it is.
TEST_F(LoggerTest, ControlBytesAreShownEscaped) {
    Logger logger;
    logger.configure(dir_.file("shown.log").c_str(), "TPLT", 17);
    // The first text erases the terminal's line and moves the cursor to its start, so that "tar"
    // would stand where "rm" was. The second would begin a new log line. In the third, the
    // backslash and the n are two ordinary characters and stay, as do the %d, the UTF-8 letter and
    // the lone byte above 0x7f.
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"rm -rf x\x1b[2K\x1b[1Gtar", "rm -rf x\\033[2K\\033[1Gtar"},
        {"a\r\n  05 Mar 00:00:00 TPLT forged", "a\\r\\n  05 Mar 00:00:00 TPLT forged"},
        {"ordinary \\n %d caf\xc3\xa9 \xe9", "ordinary \\n %d caf\xc3\xa9 \xe9"},
    };
    std::string file;
    for (const auto& c : cases) {
        EXPECT_EQ(logger.logMessage(echo_.stream(), " Executing %s", c.text), 0);
        EXPECT_EQ(echo_.take(), std::string("14:05:33 Executing ") + c.shown + "\n");
        file += std::string("  05 Mar 14:05:33 TPLT Executing ") + c.shown + "\r\n";
    }
    EXPECT_EQ(dir_.read("shown.log"), file);
}

// A FIFO log that nobody empties neither blocks the logger nor takes half
// lines; when its reader has gone, the line is simply not written.
TEST_F(LoggerTest, AFifoThatNobodyReadsNeverBlocks) {
    std::string path = dir_.file("fifo.log");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The reader comes first, since a FIFO cannot simply be opened for writing while nobody reads.
    // O_NONBLOCK keeps this open from waiting for a writer in turn.
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_NE(reader, -1);
    Logger logger;
    logger.configure(path.c_str(), "TPLT", 17);
    const std::string text(1000, 'x');
    int full = 0;
    for (int i = 0; i < 200; ++i) {  // 200 kB: more than a pipe holds
        // Counts the lines that gave 1, a failed write. 200 lines of 1025 bytes are 205000 bytes,
        // and a Linux pipe holds 65536 by default, so the later ones cannot fit.
        full += logger.logMessage(nullptr, " %s", text.c_str()) == 1;
    }
    EXPECT_GT(full, 0);
    std::string kept(1 << 20, '\0');
    ssize_t got = read(reader, kept.data(), kept.size());
    ASSERT_GT(got, 0);
    // A line is 23 characters of prefix, 1000 of text and 2 of line end, 1025 in all; a remainder
    // would mean that part of a line got in.
    EXPECT_EQ(got % 1025, 0) << "whole lines only";
    close(reader);
    // With the reader gone the open itself fails, hence -1 where the full FIFO gave 1.
    EXPECT_EQ(logger.logMessage(nullptr, " nobody reads"), -1);
}

// Two schedulers logging to one file at full speed: no line is lost or torn.
TEST_F(LoggerTest, TwoCopiesSharingTheFileLoseNoLine) {
    constexpr int kMessages = 300;
    std::string path = dir_.file("both.log");
    std::vector<std::unique_ptr<ChildProcess>> copies;
    for (const char* tag : {"ONE", "TWO"}) {
        copies.push_back(std::make_unique<ChildProcess>([&, tag](ChildProcess& self) {
            self.ready();
            Logger logger;
            // Closing after each message gives the lock back, so the two copies can take turns;
            // the waits in between are real ones.
            logger.configure(path.c_str(), tag, 17);
            int failures = 0;
            for (int i = 0; i < kMessages; ++i) {
                failures += logger.logMessage(nullptr, " message %d", i) != 0;
            }
            return failures > 0 ? 1 : 0;
        }));
    }
    for (auto& copy : copies) {
        EXPECT_EQ(copy->wait(), 0);
    }
    std::string content = dir_.read("both.log");
    int one = 0;
    int two = 0;
    std::size_t start = 0;
    // Leaves `start` just past the last CR LF, so it equals the size of the content unless bytes
    // without a line end follow.
    for (std::size_t end = content.find("\r\n"); end != std::string::npos;
         start = end + 2, end = content.find("\r\n", start)) {
        std::string line = content.substr(start, end - start);
        // 18 characters are the class, a blank, 15 of date and time, and a blank. The next 12 are
        // the tag padded to four, a blank and "message", so lines mixed into each other would fail
        // here or be missing from the counts.
        ASSERT_EQ(line.substr(0, 18), "  05 Mar 14:05:33 ") << line;
        one += line.substr(18, 12) == " ONE message";
        two += line.substr(18, 12) == " TWO message";
    }
    EXPECT_EQ(start, content.size()) << "a torn last line";
    EXPECT_EQ(one, kMessages);
    EXPECT_EQ(two, kMessages);
}

}  // namespace
}  // namespace tempolet
