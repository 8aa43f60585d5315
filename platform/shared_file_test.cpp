#include "platform/shared_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// A file size limit makes the write short, as a full disk does, without
// needing a disk that fills up. The half line is cut back also when it is all
// the file holds.
TEST(AppendWhole, AWriteCutShortLeavesTheFileAsItWas) {
    for (const std::string before : {"first line\r\n", ""}) {
        ScratchDirectory dir;
        std::string path = dir.write("log", before);
        ChildProcess writer([&](ChildProcess& self) {
            self.ready();
            signal(SIGXFSZ, SIG_IGN);
            int handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            rlimit limit{before.size() + 5, RLIM_INFINITY};
            if (handle == -1 || setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 1;
            const std::string tooLong = "second line\r\n";
            const std::string fits = "ok\r\n";
            bool refused = appendWhole(handle, tooLong.data(), tooLong.size()) == -1;
            bool written = appendWhole(handle, fits.data(), fits.size()) == 0;
            close(handle);
            return refused && written ? 0 : 2;
        });
        EXPECT_EQ(writer.wait(), 0) << "after '" << before << "'";
        EXPECT_EQ(dir.read("log"), before + "ok\r\n");
    }
}

// The mark is seen by every other open of the file, by any path, and by no
// reader: the sharing locks neither meet it nor are met by it.
TEST(FileMark, SeenByOtherOpensOnlyAndInNoReadersWay) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "x");
    // A second name for the same inode: a mark tied to the path instead of the file would be
    // missed through it.
    ASSERT_EQ(link(path.c_str(), dir.file("hard").c_str()), 0);
    int marked = openSharedFile(path.c_str(), ACCESS_READ_ONLY, SHARE_DENY_NONE, 0);
    int other = openSharedFile(dir.file("hard").c_str(), ACCESS_READ_ONLY, SHARE_DENY_NONE, 0);
    ASSERT_NE(marked, -1);
    ASSERT_NE(other, -1);
    EXPECT_EQ(fileMarkedElsewhere(other), 0);
    ASSERT_EQ(holdFileMark(marked), 0);
    EXPECT_EQ(fileMarkedElsewhere(marked), 0) << "its own mark counted";
    EXPECT_EQ(fileMarkedElsewhere(other), 1);
    for (int sharing : {SHARE_DENY_WRITE, SHARE_DENY_READ_WRITE}) {
        int reader = openSharedFile(path.c_str(), ACCESS_READ_ONLY, sharing, 0);
        EXPECT_NE(reader, -1) << "sharing " << sharing << " met the mark";
        EXPECT_EQ(unlockHandle(reader), 0);
        closeHandle(reader);
    }
    closeHandle(marked);
    EXPECT_EQ(fileMarkedElsewhere(other), 0) << "the mark outlived its handle";
    closeHandle(other);
}

std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* stream = opendir(directory.c_str());
    while (const dirent* entry = stream != nullptr ? readdir(stream) : nullptr) {
        if (entry->d_name[0] != '.' || (entry->d_name[1] != '\0' && entry->d_name[1] != '.')) {
            names.emplace_back(entry->d_name);
        }
    }
    if (stream != nullptr) {
        closedir(stream);
    }
    return names;
}

// A file that a process of its own owner holds locked is another copy's: it
// goes back where it was, and nothing of the attempt is left beside it.
TEST(ReplaceStrangersFile, PutsBackAFileThatItsOwnerHoldsLocked) {
    ScratchDirectory dir;
    const std::string path = dir.write("events.BSY", "kept");
    const int held = openSharedFile(path.c_str(), ACCESS_WRITE_ONLY, SHARE_DENY_READ_WRITE, 0);
    ASSERT_NE(held, -1);
    const FileIdentity before = identityOf(held);
    ChildProcess copy([&](ChildProcess& self) {
        self.ready();
        const int handle = replaceStrangersFile(path.c_str(), ACCESS_WRITE_ONLY | ACCESS_CREATE,
                                                SHARE_DENY_READ_WRITE, PERMISSION_PRIVATE);
        return handle == -1 && openRefusedByLock() ? 0 : 1;
    });
    EXPECT_EQ(copy.wait(), 0);
    EXPECT_TRUE(pathNames(path.c_str(), before));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"events.BSY"});
    closeHandle(held);
}

// A file that nobody holds any more is simply taken, as it is.
TEST(ReplaceStrangersFile, TakesAFileThatNobodyHolds) {
    ScratchDirectory dir;
    const std::string path = dir.write("events.BSY", "left over");
    const int handle = replaceStrangersFile(path.c_str(), ACCESS_WRITE_ONLY | ACCESS_CREATE,
                                            SHARE_DENY_READ_WRITE, PERMISSION_PRIVATE);
    ASSERT_NE(handle, -1);
    EXPECT_TRUE(pathNames(path.c_str(), identityOf(handle)));
    EXPECT_EQ(dir.read("events.BSY"), "left over");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"events.BSY"});
    closeHandle(handle);
}

TEST(SharedFile, RegularFilesAndTheFilesAPathNames) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "x");
    ASSERT_EQ(symlink(path.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
    // A blocking open of a FIFO for reading waits for a writer, and there is none here, so the
    // first open in the loop must not block.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        bool regular;
    };
    const Case cases[] = {{"events", true}, {"link", true}, {"zero", false}, {"fifo", false}};
    for (const Case& c : cases) {
        std::FILE* stream = openSharedFileStream(dir.file(c.name).c_str(), "r", SHARE_DENY_WRITE);
        ASSERT_NE(stream, nullptr) << c.name << ": opens without the regular-only flag";
        std::fclose(stream);
        stream = openSharedFileStream(dir.file(c.name).c_str(), "r", SHARE_DENY_WRITE,
                                      ACCESS_REGULAR_ONLY);
        const bool denied = openRefusedAccess();
        EXPECT_EQ(stream != nullptr, c.regular) << c.name;
        if (stream != nullptr) {
            std::fclose(stream);
        } else {
            EXPECT_FALSE(denied) << c.name << ": no access denial to retry";
        }
    }

    int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(handle, -1);
    // The handle stays open to the end, so the inode cannot be freed and reused while identities
    // are compared.
    const FileIdentity identity = identityOf(handle);
    EXPECT_TRUE(pathNames(path.c_str(), identity));
    EXPECT_TRUE(pathNames(dir.file("link").c_str(), identity));
    ASSERT_EQ(rename(dir.write("other", "").c_str(), path.c_str()), 0);
    EXPECT_FALSE(pathNames(path.c_str(), identity)) << "replaced";
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_FALSE(pathNames(path.c_str(), identity)) << "deleted";
    closeHandle(handle);
}

}  // namespace
}  // namespace tempolet
