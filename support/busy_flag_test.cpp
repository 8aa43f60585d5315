#include "support/busy_flag.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shared_file.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

TEST(ChangeExtension, ReplacesOrAppends) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"EVENTS.CFG", "EVENTS.BSY"},
        {"C:\\SCHED\\EVENTS", "C:\\SCHED\\EVENTS.BSY"},
        {"C:\\SCHED.V2\\EVENTS", "C:\\SCHED.V2\\EVENTS.BSY"},
        {"EVENTS.OLD.CFG", "EVENTS.OLD.BSY"},
        {"EVENTS.", "EVENTS.BSY"},
        {"/srv/x.d/events", "/srv/x.d/events.BSY"},
        {"/srv/x.d/events.cfg", "/srv/x.d/events.BSY"},
        {"./events", "./events.BSY"},
        {"", ".BSY"},
    };
    for (const Case& c : cases) {
        char buffer[260];
        std::strcpy(buffer, c.path);
        EXPECT_EQ(changeExtension(buffer, sizeof buffer, ".BSY"), 0) << c.path;
        EXPECT_STREQ(buffer, c.expected) << c.path;
    }
}

TEST(ChangeExtension, RefusesWhatWouldNotFit) {
    char buffer[12] = "events.cfg";  // "events.BSY" needs 11 bytes, "eventsX.BSY" 12
    EXPECT_EQ(changeExtension(buffer, 11, ".BSY"), 0);
    EXPECT_STREQ(buffer, "events.BSY");
    char tight[12] = "eventsX";
    EXPECT_EQ(changeExtension(tight, 11, ".BSY"), -1);
    EXPECT_STREQ(tight, "eventsX");
    EXPECT_EQ(changeExtension(tight, 12, ".BSY"), 0);
    EXPECT_STREQ(tight, "eventsX.BSY");
}

bool isHeldElsewhere(const std::string& path) {
    int handle = openSharedFile(path.c_str(), ACCESS_READ_ONLY, SHARE_DENY_WRITE,
                                PERMISSION_READ | PERMISSION_WRITE);
    if (handle == -1) {
        return true;
    }
    closeHandle(handle);
    return false;
}

TEST(BusyFlag, HeldWhileItLivesAndGoneAfter) {
    ScratchDirectory dir;
    std::string events = dir.write("events.cfg", "");
    {
        BusyFlag flag(events.c_str());
        EXPECT_EQ(flag.path(), dir.file("events.BSY"));
        EXPECT_FALSE(dir.exists("events.BSY")) << "construction touched the file";
        ASSERT_EQ(flag.acquire(0), 0);
        EXPECT_TRUE(dir.exists("events.BSY"));
        EXPECT_EQ(dir.read("events.BSY"), "");
        struct stat status {};
        ASSERT_EQ(stat(flag.path(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "others could open it, and lock it";
        ChildProcess other([&](ChildProcess& self) {
            self.ready();
            BusyFlag second(events.c_str());
            // The same flag through another name of the event file, and
            // through an event file that differs only in its extension.
            BusyFlag relative((dir.path() + "/./events.txt").c_str());
            bool refused = second.acquire(0) == -1 && relative.acquire(0) == -1;
            return refused && isHeldElsewhere(dir.file("events.BSY")) ? 0 : 1;
        });
        EXPECT_EQ(other.wait(), 0) << "a second copy got the flag or could read it";
    }
    EXPECT_FALSE(dir.exists("events.BSY"));
}

// Whether a copy in a process of its own is refused the flag through `path`,
// and leaves no flag file beside `path` of its own.
bool refusedElsewhere(const std::string& path, const std::string& leftFlag) {
    ChildProcess other([&](ChildProcess& self) {
        self.ready();
        BusyFlag second(path.c_str());
        return second.acquire(0) == -1 ? 0 : 1;
    });
    return other.wait() == 0 && (leftFlag.empty() || access(leftFlag.c_str(), F_OK) != 0);
}

// One file has one flag, whichever path to it a copy is started with:
// symbolic links (relative, absolute, in a chain, to a directory above) and
// a hard link from another directory.
TEST(BusyFlag, EveryPathToOneFileMeetsTheSameFlag) {
    ScratchDirectory dir;
    ASSERT_EQ(mkdir(dir.file("jobs").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("other").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("jobs/sub").c_str(), 0700), 0);
    const std::string events = dir.write("jobs/events.cfg", "");
    ASSERT_EQ(symlink("../jobs/events.cfg", dir.file("other/relative.cfg").c_str()), 0);
    ASSERT_EQ(symlink(events.c_str(), dir.file("other/absolute.cfg").c_str()), 0);
    ASSERT_EQ(symlink("relative.cfg", dir.file("other/chain.cfg").c_str()), 0);
    ASSERT_EQ(symlink("../events.cfg", dir.file("jobs/sub/up.cfg").c_str()), 0);
    ASSERT_EQ(link(events.c_str(), dir.file("other/hard.cfg").c_str()), 0);
    const char* const others[] = {"other/relative.cfg", "other/absolute.cfg", "other/chain.cfg",
                                  "jobs/sub/up.cfg", "other/hard.cfg"};
    {
        BusyFlag flag(events.c_str());
        ASSERT_EQ(flag.acquire(0), 0);
        EXPECT_EQ(flag.path(), dir.file("jobs/events.BSY")) << "a plain path's flag moved";
        for (const char* name : others) {
            std::string flagOfLink = dir.file(name);
            flagOfLink.replace(flagOfLink.size() - 4, 4, ".BSY");
            EXPECT_TRUE(refusedElsewhere(dir.file(name), flagOfLink)) << name;
        }
    }
    // The other way round: held through a link, refused through the file.
    for (const char* name : others) {
        BusyFlag flag(dir.file(name).c_str());
        ASSERT_EQ(flag.acquire(0), 0) << name;
        EXPECT_TRUE(refusedElsewhere(events, "")) << name;
        EXPECT_TRUE(refusedElsewhere(dir.file("other/hard.cfg"), "")) << name;
    }
    EXPECT_EQ(access(dir.file("jobs/events.BSY").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.file("other/hard.BSY").c_str(), F_OK), -1);
}

// Another user who could open a leftover flag file (as flags were once
// made, readable by all) and locks it is no copy of ours: the start takes a
// new file in its place, which the next copy meets.
TEST(BusyFlag, AnotherUsersLockOnALeftoverFlagStopsNoStart) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hold a lock as another user";
    }
    constexpr uid_t kStranger = 4242;
    ScratchDirectory dir;
    const std::string events = dir.write("events", "");
    const std::string leftover = dir.write("events.BSY", "");
    ASSERT_EQ(chmod(leftover.c_str(), 0644), 0);
    ChildProcess stranger([&](ChildProcess& self) {
        const int fd = open(leftover.c_str(), O_RDONLY | O_CLOEXEC);
        const bool locked =
            fd != -1 && flock(fd, LOCK_EX) == 0 && setgid(kStranger) == 0 && setuid(kStranger) == 0;
        self.ready();
        self.awaitProceed();
        return locked ? 0 : 1;
    });
    struct stat old {};
    ASSERT_EQ(stat(leftover.c_str(), &old), 0);
    {
        BusyFlag flag(events.c_str());
        ASSERT_EQ(flag.acquire(0), 0) << "another user's lock refused the start";
        struct stat taken {};
        ASSERT_EQ(stat(flag.path(), &taken), 0);
        EXPECT_NE(taken.st_ino, old.st_ino) << "the stranger's file was kept";
        EXPECT_EQ(taken.st_mode & 0777, 0600u);
        EXPECT_TRUE(refusedElsewhere(events, ""));
    }
    stranger.proceed();
    EXPECT_EQ(stranger.wait(), 0);
    EXPECT_FALSE(dir.exists("events.BSY"));
}

// The system's list of locks is read in pieces, and a lock that stays can be
// missed in it while others come and go: a running copy is found all the same.
TEST(BusyFlag, ARunningCopyIsFoundWhileOtherLocksComeAndGo) {
    ScratchDirectory dir;
    const std::string events = dir.write("events.cfg", "");
    BusyFlag flag(events.c_str());
    ASSERT_EQ(flag.acquire(0), 0);
    const std::string stop = dir.file("stop");
    ChildProcess churner([&](ChildProcess& self) {
        std::vector<int> handles;
        for (int n = 0; n < 200; ++n) {
            const std::string path = dir.file("lock" + std::to_string(n));
            handles.push_back(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        }
        self.ready();
        for (int round = 0; round < 100000 && access(stop.c_str(), F_OK) != 0; ++round) {
            for (int handle : handles) {
                flock(handle, LOCK_EX);
            }
            for (int handle : handles) {
                flock(handle, LOCK_UN);
            }
        }
        return 0;
    });
    ChildProcess finder([&](ChildProcess& self) {
        self.ready();
        int missed = 0;
        for (int n = 0; n < 200; ++n) {
            pid_t holder = 0;
            missed += markingScheduler(events.c_str(), holder) == 1 ? 0 : 1;
        }
        return missed;
    });
    EXPECT_EQ(finder.wait(), 0) << "times the running copy was missed, of 200";
    dir.write("stop", "");
    EXPECT_EQ(churner.wait(), 0);
}

TEST(BusyFlag, LeftoverFileStopsNobodyAndKeepsItsContent) {
    ScratchDirectory dir;
    std::string events = dir.write("events", "");
    {
        ChildProcess crashed([&](ChildProcess& self) {
            BusyFlag flag(events.c_str());
            int result = flag.acquire(0);
            self.ready();
            // Ends without releasing, as a killed copy does.
            _exit(result == 0 ? 0 : 1);
            return 1;
        });
        EXPECT_EQ(crashed.wait(), 0);
    }
    dir.write("events.BSY", "old");
    BusyFlag flag(events.c_str());
    ASSERT_EQ(flag.acquire(0), 0);
    EXPECT_EQ(dir.read("events.BSY"), "old") << "the flag file was truncated";
}

TEST(BusyFlag, RefusesWhereNoFlagCanBeMade) {
    ScratchDirectory dir;
    BusyFlag missingDirectory(dir.file("none/events").c_str());
    EXPECT_EQ(missingDirectory.acquire(0), -1);

    // Every path that fits the system gets its flag, with or without an
    // extension to replace: a path of 259 characters is an ordinary one.
    for (const char* extension : {".cfg", ""}) {
        const std::string name(259 - dir.path().size() - 1 - std::strlen(extension), 'e');
        const std::string path = dir.path() + "/" + name + extension;
        ASSERT_EQ(path.size(), 259u);
        BusyFlag fits(path.c_str());
        EXPECT_EQ(fits.acquire(0), 0) << extension;
        EXPECT_TRUE(dir.exists(name + ".BSY")) << extension;
    }
    // A name longer than the system takes is never cut to name another flag.
    std::string tooLong = dir.path() + "/" + std::string(300, 'e');
    BusyFlag refused(tooLong.c_str());
    EXPECT_EQ(refused.acquire(0), -1);
}

// An event file named like its own flag would be locked by it, could not be
// read, and would be deleted at the end: such a flag is refused, and the
// file left as it is, by its own name or another.
TEST(BusyFlag, AnEventFileIsNeverItsOwnFlag) {
    ScratchDirectory dir;
    std::string events = dir.write("jobs.BSY", "\"A\" All 18:00 a V\n");
    ASSERT_EQ(symlink(events.c_str(), dir.file("link.cfg").c_str()), 0);
    ASSERT_EQ(symlink(events.c_str(), dir.file("link.BSY").c_str()), 0);
    for (const std::string& path : {events, dir.file("link.BSY")}) {
        BusyFlag flag(path.c_str());
        EXPECT_TRUE(flag.isEventFile()) << path;
        EXPECT_EQ(flag.acquire(0), -1) << path;
    }
    {
        // link.cfg's flag is link.BSY, which is the event file by another name.
        BusyFlag flag(dir.file("link.cfg").c_str());
        EXPECT_FALSE(flag.isEventFile());
        EXPECT_EQ(flag.acquire(0), -1);
    }
    EXPECT_EQ(dir.read("jobs.BSY"), "\"A\" All 18:00 a V\n");
}

TEST(BusyFlag, KeepTakesADeletedOrReplacedFlagAgain) {
    ScratchDirectory dir;
    std::string events = dir.write("events", "");
    BusyFlag flag(events.c_str());
    ASSERT_EQ(flag.acquire(0), 0);
    EXPECT_EQ(flag.keep(), 0);  // untouched: nothing to do
    const std::function<void()> touches[] = {
        [&] { unlink(flag.path()); },
        [&] { rename(dir.write("spare", "").c_str(), flag.path()); },
    };
    for (const auto& touch : touches) {
        touch();
        EXPECT_EQ(flag.keep(), 0);
        EXPECT_TRUE(isHeldElsewhere(flag.path())) << "the path was not taken again";
        ChildProcess other([&](ChildProcess& self) {
            self.ready();
            BusyFlag second(events.c_str());
            return second.acquire(0) == -1 ? 0 : 1;
        });
        EXPECT_EQ(other.wait(), 0) << "a second copy got the flag";
    }
}

TEST(BusyFlag, KeepGivesUpToTheCopyThatTookThePathAndLeavesItsFile) {
    ScratchDirectory dir;
    std::string events = dir.write("events", "");
    auto older = std::make_unique<BusyFlag>(events.c_str());
    ASSERT_EQ(older->acquire(0), 0);
    unlink(older->path());
    // And the event file saved anew by renaming, as editors do: the older
    // copy's mark stays with the file that is gone.
    ASSERT_EQ(rename(dir.write("saved", "").c_str(), events.c_str()), 0);
    ChildProcess newer([&](ChildProcess& self) {
        BusyFlag flag(events.c_str());
        int held = flag.acquire(0);
        self.ready();
        self.awaitProceed();
        return held == 0 ? 0 : 1;
    });
    EXPECT_EQ(older->keep(), -1);
    older.reset();
    EXPECT_TRUE(dir.exists("events.BSY")) << "the release deleted the newer copy's flag";
    EXPECT_TRUE(isHeldElsewhere(dir.file("events.BSY")));
    newer.proceed();
    EXPECT_EQ(newer.wait(), 0);
    EXPECT_FALSE(dir.exists("events.BSY"));
}

// Another program that keeps the event file locked keeps no copy from its
// start: after two seconds the flag file alone holds, and the load waits for
// the lock as it always does. A reader's moment of it is waited for.
TEST(BusyFlag, AnEventFileLockedByAnotherProgramIsWaitedForBriefly) {
    ScratchDirectory dir;
    std::string events = dir.write("events", "");
    int locked = openSharedFile(events.c_str(), ACCESS_READ_ONLY, SHARE_DENY_READ_WRITE, 0);
    ASSERT_NE(locked, -1);
    {
        FakeSleep sleep;
        sleep.onWait([&](std::uint32_t) {
            if (sleep.waits() == 5) {
                closeHandle(locked);  // the reader is done
            }
        });
        BusyFlag flag(events.c_str());
        ASSERT_EQ(flag.acquire(0), 0);
        EXPECT_EQ(sleep.waits(), 5);
        EXPECT_TRUE(refusedElsewhere(events, ""));
    }
    locked = openSharedFile(events.c_str(), ACCESS_READ_ONLY, SHARE_DENY_READ_WRITE, 0);
    FakeSleep sleep;
    BusyFlag flag(events.c_str());
    EXPECT_EQ(flag.acquire(0), 0);
    EXPECT_EQ(sleep.waited(), 1900u);
    closeHandle(locked);
}

// While the event file is the one the older copy marked, a deleted flag file
// lets no newer copy in, and the newer leaves no file for the older to meet.
TEST(BusyFlag, DeletedFlagFileLetsNoCopyInWhileTheEventFileIsMarked) {
    ScratchDirectory dir;
    std::string events = dir.write("events", "");
    BusyFlag older(events.c_str());
    ASSERT_EQ(older.acquire(0), 0);
    unlink(older.path());
    EXPECT_TRUE(refusedElsewhere(events, dir.file("events.BSY")));
    EXPECT_EQ(older.keep(), 0);
    EXPECT_TRUE(isHeldElsewhere(older.path()));
}

// A mark that a program of ours without a busy flag, or another user's
// program, put on the event file is no scheduler's: the start goes on, says
// so, and still refuses the next copy, by the flag file and by its own mark.
TEST(BusyFlag, AMarkOfAProgramThatHoldsNoBusyFlagStopsNoStart) {
    ScratchDirectory dir;
    const std::string events = dir.write("events", "");
    ASSERT_EQ(symlink(events.c_str(), dir.file("link").c_str()), 0);
    ChildProcess stranger([&](ChildProcess& self) {
        const int handle = openSharedFile(events.c_str(), ACCESS_READ_ONLY, SHARE_DENY_NONE, 0);
        const int held = holdFileMark(handle);
        self.ready();
        self.awaitProceed();
        return held == 0 ? 0 : 1;
    });
    {
        BusyFlag flag(events.c_str());
        ASSERT_EQ(flag.acquire(0), 0) << "a stranger's mark refused the start";
        EXPECT_TRUE(flag.markedByStranger());
        EXPECT_TRUE(refusedElsewhere(events, ""));
        EXPECT_TRUE(refusedElsewhere(dir.file("link"), dir.file("link.BSY")));
    }
    stranger.proceed();
    EXPECT_EQ(stranger.wait(), 0);
    BusyFlag alone(events.c_str());
    ASSERT_EQ(alone.acquire(0), 0);
    EXPECT_FALSE(alone.markedByStranger());
}

TEST(BusyFlag, KeepWhereThePathCannotBeMadeGoesOnHolding) {
    ScratchDirectory dir;
    std::string sub = dir.file("sub");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string events = sub + "/events";
    BusyFlag flag(events.c_str());
    ASSERT_EQ(flag.acquire(0), 0);
    unlink(flag.path());
    rmdir(sub.c_str());
    EXPECT_EQ(flag.keep(), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    EXPECT_EQ(flag.keep(), 0);
    EXPECT_TRUE(isHeldElsewhere(flag.path())) << "the next check did not take the path";
}

// Copies started at one instant on one event file, half of them through a
// hard link: exactly one holds the flag.
TEST(BusyFlag, ManyCopiesAtOnceExactlyOneHolds) {
    constexpr int kCopies = 50;
    ScratchDirectory dir;
    const std::string paths[] = {dir.write("events", ""), dir.file("hard")};
    ASSERT_EQ(link(paths[0].c_str(), paths[1].c_str()), 0);
    int start[2];
    int tried[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(tried), 0);
    std::vector<std::unique_ptr<ChildProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(std::make_unique<ChildProcess>([&](ChildProcess& self) {
            close(start[1]);
            self.ready();
            char byte = 0;
            while (read(start[0], &byte, 1) < 0) {
            }
            BusyFlag flag(paths[i % 2].c_str());
            int held = flag.acquire(0) == 0 ? 1 : 0;
            (void)!write(tried[1], &byte, 1);
            self.awaitProceed();  // hold until every copy has tried
            return held;
        }));
    }
    close(start[0]);
    close(start[1]);  // every copy starts now
    close(tried[1]);
    char byte;
    for (int i = 0; i < kCopies; ++i) {
        ASSERT_EQ(read(tried[0], &byte, 1), 1);
    }
    close(tried[0]);
    for (auto& copy : copies) {
        copy->proceed();
    }
    int holders = 0;
    for (auto& copy : copies) {
        holders += copy->wait();
    }
    EXPECT_EQ(holders, 1);
    EXPECT_FALSE(dir.exists("events.BSY"));
    EXPECT_FALSE(dir.exists("hard.BSY"));
}

// Copies taking and releasing the flag over and over: never two at a time,
// also when one deletes the file while another has just opened it.
TEST(BusyFlag, ReleaseRacingWithAcquireNeverGivesTwoHolders) {
    constexpr int kCopies = 12;
    constexpr int kRounds = 300;
    ScratchDirectory dir;
    std::string events = dir.write("events", "");
    std::string marker = dir.file("holder");
    std::vector<std::unique_ptr<ChildProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
        copies.push_back(std::make_unique<ChildProcess>([&](ChildProcess& self) {
            self.ready();
            int overlaps = 0;
            for (int round = 0; round < kRounds; ++round) {
                BusyFlag flag(events.c_str());
                if (flag.acquire(0) != 0) {
                    continue;
                }
                int only = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (only == -1) {
                    ++overlaps;
                    continue;
                }
                close(only);
                unlink(marker.c_str());
            }
            return overlaps > 0 ? 1 : 0;
        }));
    }
    for (auto& copy : copies) {
        EXPECT_EQ(copy->wait(), 0) << "two copies held the flag at once";
    }
    EXPECT_FALSE(dir.exists("events.BSY"));
}

}  // namespace
}  // namespace tempolet
