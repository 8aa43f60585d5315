// The opens that refuse what another user may have planted: a link, a file of
// another user, another name of a file of ours, a directory of another user.
// Files of another user are made with chown, so these run as root (as CI
// does); the end-to-end tests do the same with two real users.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/locked_append.h"
#include "platform/shared_file.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

constexpr uid_t kOther = 4242;  // users that need not exist
constexpr uid_t kThird = 4343;
// ACCESS_CREATE matters to the cases below: with it, an open that followed a dangling link would
// make the file the link names.
constexpr int kAppend = ACCESS_WRITE_ONLY | ACCESS_CREATE | ACCESS_APPEND;

// Opens `path` as the log is opened; gives the refusal (none when it opened).
PlantedRefusal openAsLog(const std::string& path, int guard = ACCESS_REFUSE_PLANTED) {
    // The guard flag is added to the log's own flags, so a test can swap in a stricter set without
    // changing how the file is opened.
    int handle = openSharedFile(path.c_str(), kAppend | guard, SHARE_DENY_NONE, PERMISSION_WRITE);
    if (handle == -1) {
        // A failed open must come with a refusal. Otherwise an ordinary error would return none
        // here and pass for a successful open.
        EXPECT_NE(openRefusedAsPlanted(), PlantedRefusal::none) << path << ": " << errno;
        return openRefusedAsPlanted();
    }
    closeHandle(handle);
    return PlantedRefusal::none;
}

// Each test starts with a file of ours and, beside it, an empty directory that only we may enter.
// The tests then widen the directory's mode or give it away, so each sharing is set up explicitly
// in the test that needs it.
class PlantedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the bodies may rely on chown
        // working.
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root, to make files of another user";
        }
        victim_ = dir_.write("victim", "victim's own\n");
        shared_ = dir_.file("shared");
        ASSERT_EQ(mkdir(shared_.c_str(), 0700), 0);
    }
    // Gives the full path, while dir_.write, read and exists take names relative to the scratch
    // directory: in("theirs") and "shared/theirs" are the same file.
    std::string in(const std::string& name) const { return shared_ + "/" + name; }
    // lchown changes a link itself and not its target, and a group of -1 leaves the group as it
    // is.
    void give(const std::string& path, uid_t owner) const {
        ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
    }

    ScratchDirectory dir_;
    std::string victim_;
    std::string shared_;
};

TEST_F(PlantedTest, WhereOthersMayWriteNothingPlantedIsWrittenThrough) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> plant;
        PlantedRefusal refusal;
    };
    const Case cases[] = {
        {"a link to the victim's file",
         [&](const std::string& path) { ASSERT_EQ(symlink(victim_.c_str(), path.c_str()), 0); },
         PlantedRefusal::symbolicLink},
        {"a dangling link",
         [&](const std::string& path) {
             ASSERT_EQ(symlink(dir_.file("made").c_str(), path.c_str()), 0);
         },
         PlantedRefusal::symbolicLink},
        {"a file of another user",
         [&](const std::string& path) {
             // dir_.write wants a relative name, so the scratch directory's path and the slash
             // after it are cut off, leaving for example "shared/log3".
             dir_.write(path.substr(dir_.path().size() + 1), "");
             // The owner is kThird and not kOther, because the last sharing gives the directory to
             // kOther, and a file of the directory's own owner is accepted there.
             give(path, kThird);
         },
         PlantedRefusal::otherOwner},
        {"another name of the victim's file",
         [&](const std::string& path) { ASSERT_EQ(link(victim_.c_str(), path.c_str()), 0); },
         PlantedRefusal::otherLinks},
    };
    // Everyone may write, sticky or not; or the directory is another user's.
    const std::function<void()> sharings[] = {
        [&] { chmod(shared_.c_str(), 01777); },
        [&] { chmod(shared_.c_str(), 0777); },
        [&] {
            // Nothing gives the directory back to us, so this sharing has to stay the last one.
            give(shared_, kOther);
            chmod(shared_.c_str(), 0755);
        },
    };
    int n = 0;
    for (const auto& share : sharings) {
        share();
        for (const Case& c : cases) {
            // The counter runs on across the sharings, log1 to log12, so each plant finds its name
            // free; symlink and link would fail on an existing one.
            const std::string path = in("log" + std::to_string(++n));
            c.plant(path);
            EXPECT_EQ(openAsLog(path), c.refusal) << c.what << ", sharing " << n;
        }
    }
    EXPECT_EQ(dir_.read("victim"), "victim's own\n");
    // This is the target of the dangling links. It would exist if one of the opens had created a
    // file through them.
    EXPECT_FALSE(dir_.exists("made"));
}

TEST_F(PlantedTest, OwnFilesAndPlainDirectoriesOpenAsBefore) {
    ASSERT_EQ(symlink(victim_.c_str(), in("link").c_str()), 0);
    dir_.write("shared/theirs", "");
    give(in("theirs"), kOther);
    // Only we may write here: a link is followed, another user's file written.
    EXPECT_EQ(openAsLog(in("link")), PlantedRefusal::none);
    EXPECT_EQ(openAsLog(in("theirs")), PlantedRefusal::none);
    // From here on everyone may write the directory, so the guard applies to the opens that
    // follow.
    chmod(shared_.c_str(), 01777);
    // The first open creates the file and the second finds it already there, which are two
    // different paths through the guard.
    EXPECT_EQ(openAsLog(in("new")), PlantedRefusal::none) << "made by us";
    EXPECT_EQ(openAsLog(in("new")), PlantedRefusal::none) << "ours";
    EXPECT_EQ(openAsLog("/dev/null"), PlantedRefusal::none);
    // A file of the directory's owner, in its directory, as the kernel allows.
    give(shared_, kOther);
    EXPECT_EQ(openAsLog(in("theirs")), PlantedRefusal::none);
}

// The ACL bytes of user::rwx, user:kOther:rwx, group::r-x, mask, other::r-x.
std::string aclGrantingOther(unsigned char mask) {
    // Each entry takes eight bytes, with the user id stored low byte first: 4242 is 16 * 256 +
    // 146, so 146 comes before 16.
    const unsigned char entries[][8] = {
        {1, 0, 7, 0, 0xff, 0xff, 0xff, 0xff},    {2, 0, 7, 0, kOther & 0xff, kOther >> 8, 0, 0},
        {4, 0, 5, 0, 0xff, 0xff, 0xff, 0xff},    {0x10, 0, mask, 0, 0xff, 0xff, 0xff, 0xff},
        {0x20, 0, 5, 0, 0xff, 0xff, 0xff, 0xff},
    };
    // The length is passed because the literal holds zero bytes, at the first of which the string
    // would otherwise end. With the five entries the result is 4 + 5 * 8 = 44 bytes.
    std::string bytes("\x02\0\0\0", 4);
    for (const auto& entry : entries) {
        bytes.append(reinterpret_cast<const char*>(entry), sizeof entry);
    }
    return bytes;
}

TEST_F(PlantedTest, AnAclEntryThatLetsAnotherUserWriteSharesTheDirectory) {
    ASSERT_EQ(chmod(shared_.c_str(), 0755), 0);
    ASSERT_EQ(symlink(victim_.c_str(), in("link").c_str()), 0);
    // Within the mask the entry writes; masked to reading it does not.
    const struct {
        // The entry's 7 is cut by the mask: 7 & 7 keeps the write bit 2, while 7 & 5 = 5 loses it.
        unsigned char mask;
        PlantedRefusal refusal;
    } cases[] = {{7, PlantedRefusal::symbolicLink}, {5, PlantedRefusal::none}};
    for (const auto& c : cases) {
        const std::string acl = aclGrantingOther(c.mask);
        // Flags of 0 create the attribute or replace it, so the second round overwrites the ACL of
        // the first.
        if (setxattr(shared_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
            GTEST_SKIP() << "no ACLs on this file system: " << errno;
        }
        EXPECT_EQ(openAsLog(in("link")), c.refusal) << "mask " << int(c.mask);
    }
}

TEST_F(PlantedTest, ALogWithValuesIsNoFileOfAnotherUser) {
    ASSERT_EQ(chmod(shared_.c_str(), 0755), 0);  // ours alone
    dir_.write("shared/theirs", "");
    give(in("theirs"), kOther);
    // Of these mode bits only the owner's include reading, so apart from root the one reader is
    // kOther.
    ASSERT_EQ(chmod(in("theirs").c_str(), 0622), 0);
    constexpr int kPrivate = ACCESS_REFUSE_PLANTED | ACCESS_KEEP_PRIVATE;
    EXPECT_EQ(openAsLog(in("theirs"), kPrivate), PlantedRefusal::otherReader);
    EXPECT_EQ(openAsLog(in("theirs")), PlantedRefusal::none) << "without values, as before";
    struct stat null {};
    EXPECT_EQ(openAsLog("/dev/null", kPrivate), PlantedRefusal::none);
    // The mode is read after the guarded open, so that a change made by the open would show.
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_EQ(null.st_mode & 0777, 0666u) << "a device keeps its mode";
}

TEST_F(PlantedTest, ARecordIsKeptOnlyInAFileAndDirectoryOfOurOwn) {
    const std::string record = "header\n  output\n";
    // Opens the file anew for each call, and appends only when the open succeeded.
    auto append = [&](const std::string& path) {
        LockedAppend file;
        return file.open(path.c_str(), 0) == 0 && file.append(record.data(), record.size()) == 0
                   ? PlantedRefusal::none
                   : openRefusedAsPlanted();
    };
    // With no write for others, the refusal of theirs.log below comes from the file's owner alone.
    // openAsLog accepts the same arrangement, so the rule for records is the stricter one.
    chmod(shared_.c_str(), 0755);
    EXPECT_EQ(append(in("runs.log")), PlantedRefusal::none);
    dir_.write("shared/theirs.log", "theirs\n");
    give(in("theirs.log"), kOther);
    EXPECT_EQ(append(in("theirs.log")), PlantedRefusal::otherOwner);
    EXPECT_EQ(append("/dev/null"), PlantedRefusal::none);
    give(shared_, kOther);
    // The file is still ours and was accepted a moment ago; only the directory has changed hands.
    EXPECT_EQ(append(in("runs.log")), PlantedRefusal::otherDirectory);
    EXPECT_EQ(append(in("missing.log")), PlantedRefusal::otherDirectory);
    EXPECT_FALSE(dir_.exists("shared/missing.log")) << "made in another user's directory";
    // One copy of the record shows that the refused second append added nothing.
    EXPECT_EQ(dir_.read("shared/runs.log"), record);
    EXPECT_EQ(dir_.read("shared/theirs.log"), "theirs\n");
}

TEST(LockedAppend, TheFileIsReadAsItEndsAndAppendedTo) {
    ScratchDirectory dir;
    const std::string path = dir.write("runs.log", "header\n  half a li");
    LockedAppend file;
    ASSERT_EQ(file.open(path.c_str(), 0), 0);
    ASSERT_EQ(file.size(), 18u);
    char end[4] = {};
    // Only bytes 15 to 17 are left, so a read of 4 gives the short count 3 and no error.
    EXPECT_EQ(file.readAt(15, end, sizeof end), 3u);
    EXPECT_EQ(std::string(end, 3), " li");
    // The append continues right after "li", without starting a new line, and so completes the
    // word.
    EXPECT_EQ(file.append("ne\n", 3), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(dir.read("runs.log"), "header\n  half a line\n");
    EXPECT_EQ(file.open(dir.path().c_str(), 0), -1) << "a directory";
}

}  // namespace
}  // namespace tempolet
