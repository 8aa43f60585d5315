#include "platform/file_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

const std::string kBefore = "\"B\" All 23:30 b V\n\"R\" All 07:00 r V";
const std::string kAfter = "\"R\" All 07:00 r V\n\"B\" All 23:30 b V\n";  // one byte longer

struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    for (dirent* entry = readdir(dir); entry != nullptr; entry = readdir(dir)) {
        if (entry->d_name[0] != '.' || entry->d_name[1] > '.') {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class RewriteFileTest : public ::testing::Test {
  protected:
    // The events file, mode 0640, with its stamp taken.
    std::string events() {
        const std::string path = dir_.write("events.cfg", kBefore);
        EXPECT_EQ(chmod(path.c_str(), 0640), 0);
        EXPECT_EQ(fileStampOf(path.c_str(), stamp_), 0);
        return path;
    }

    ScratchDirectory dir_;
    FileStamp stamp_;
};

// A new file takes the place of one with no other link, by every path to it;
// a file with another hard link is written where it stands. Either way each
// name shows the new text, the mode stays and no temporary is left.
TEST_F(RewriteFileTest, TheRealFileIsRewrittenWithItsModeAndLinks) {
    struct Case {
        const char* what;
        const char* hardLink;  // made beside it, or null
        const char* symlink;   // the path rewritten, or null for the file's own
        Rewrite expected;
    };
    const Case cases[] = {
        {"a file of its own", nullptr, nullptr, Rewrite::renamed},
        {"by a symbolic link", nullptr, "link.cfg", Rewrite::renamed},
        {"with a hard link", "hard.cfg", nullptr, Rewrite::inPlace},
        {"a hard link by a symbolic link", "hard.cfg", "link.cfg", Rewrite::inPlace},
    };
    for (const Case& c : cases) {
        const std::string path = events();
        const ino_t inode = statusOf(path).st_ino;
        std::vector<std::string> names = {"events.cfg"};
        if (c.hardLink != nullptr) {
            ASSERT_EQ(link(path.c_str(), dir_.file(c.hardLink).c_str()), 0);
            names.push_back(c.hardLink);
        }
        std::string given = path;
        if (c.symlink != nullptr) {
            ASSERT_EQ(symlink("events.cfg", dir_.file(c.symlink).c_str()), 0);
            given = dir_.file(c.symlink);
            names.push_back(c.symlink);
        }
        EXPECT_EQ(rewriteFile(given.c_str(), kBefore, kAfter, stamp_), c.expected) << c.what;
        for (const std::string& name : names) {
            EXPECT_EQ(dir_.read(name), kAfter) << c.what << ": " << name;
        }
        const struct stat status = statusOf(path);
        EXPECT_EQ(status.st_mode & 07777, 0640u) << c.what;
        EXPECT_EQ(status.st_nlink, c.hardLink != nullptr ? 2u : 1u) << c.what;
        EXPECT_EQ(status.st_ino == inode, c.expected == Rewrite::inPlace) << c.what;
        if (c.symlink != nullptr) {
            EXPECT_TRUE(S_ISLNK(statusOf(given).st_mode)) << c.what;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(namesIn(dir_.path()), names) << c.what;
        for (const std::string& name : names) {
            unlink(dir_.file(name).c_str());
        }
    }
}

// Nothing is written over a change since the stamp was taken: other contents
// of the same size, a new time of change, or another file in its place.
TEST_F(RewriteFileTest, AFileThatChangedIsLeftAlone) {
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    };
    const Case cases[] = {
        {"other contents, the stamp kept",
         [](const std::string& path) {
             struct stat status = statusOf(path);
             const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(pwrite(fd, "\"C\"", 3, 0), 3);
             close(fd);
             const timespec times[2] = {status.st_atim, status.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"a new time of change",
         [](const std::string& path) {
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"replaced by a copy",
         [](const std::string& path) {
             const std::string copy = path + ".new";
             const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
             ASSERT_EQ(write(fd, kBefore.data(), kBefore.size()),
                       static_cast<ssize_t>(kBefore.size()));
             close(fd);
             ASSERT_EQ(rename(copy.c_str(), path.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        const std::string path = events();
        c.change(path);
        const std::string held = dir_.read("events.cfg");
        EXPECT_EQ(rewriteFile(path.c_str(), kBefore, kAfter, stamp_), Rewrite::changed) << c.what;
        EXPECT_EQ(dir_.read("events.cfg"), held) << c.what;
        EXPECT_EQ(namesIn(dir_.path()), std::vector<std::string>{"events.cfg"}) << c.what;
    }
}

// A file size limit cuts the writes short, as a full disk does: the file
// keeps its old contents, and no temporary stays.
TEST_F(RewriteFileTest, AFullDiskLeavesTheFileAsItWas) {
    for (bool hardLink : {false, true}) {
        const std::string path = events();
        if (hardLink) {
            ASSERT_EQ(link(path.c_str(), dir_.file("hard.cfg").c_str()), 0);
        }
        const FileStamp stamp = stamp_;
        ChildProcess writer([&](ChildProcess& self) {
            self.ready();
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kBefore.size(), RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return 1;
            }
            return rewriteFile(path.c_str(), kBefore, kAfter, stamp) == Rewrite::failed ? 0 : 2;
        });
        EXPECT_EQ(writer.wait(), 0) << hardLink;
        EXPECT_EQ(dir_.read("events.cfg"), kBefore) << hardLink;
        EXPECT_EQ(namesIn(dir_.path()).size(), hardLink ? 2u : 1u) << hardLink;
        unlink(dir_.file("hard.cfg").c_str());
    }
}

// Another program's lock is waited for, as the scheduler's reader waits for
// one, then nothing is written.
TEST_F(RewriteFileTest, ALockThatStaysIsWaitedForAndThenRefused) {
    const std::string path = events();
    ChildProcess holder([&](ChildProcess& self) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_SH) != 0) {
            return 1;
        }
        self.ready();
        self.awaitProceed();
        return 0;
    });
    FakeSleep sleep;
    EXPECT_EQ(rewriteFile(path.c_str(), kBefore, kAfter, stamp_), Rewrite::locked);
    EXPECT_EQ(sleep.waits(), 30);
    EXPECT_EQ(dir_.read("events.cfg"), kBefore);
    holder.proceed();
    EXPECT_EQ(holder.wait(), 0);
}

}  // namespace
}  // namespace tempolet
