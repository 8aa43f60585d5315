/*
 * Runs WriteDirectory against real directories, links, FIFOs and modes in a scratch directory,
 * since its promises rest on what the kernel does. Each test that needs files makes its own
 * scratch directory, opens a WriteDirectory on it or on a path in it, and checks the outcome by
 * path with plain system calls rather than through the class alone. The steps within a test build
 * on one another, so their order counts. The expected access values also need the directories
 * above the scratch directory to be closed to other users or sticky.
 */
#include "platform/write_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// Uses lstat, so that a link is seen as itself: the check that b.timer is no longer a link would
// pass for any link if it were followed.
struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// Sorted, because list() promises no order and the tests compare whole vectors.
std::vector<std::string> namesOf(const WriteDirectory& directory) {
    std::vector<std::string> names;
    EXPECT_EQ(directory.list(names), 0);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WriteDirectory, IsMadeWhenMissingAndTellsWhoElseMayWriteIt) {
    ScratchDirectory dir;
    WriteDirectory made;
    ASSERT_EQ(made.open(dir.file("units").c_str()), 0);
    EXPECT_TRUE(S_ISDIR(statusOf(dir.file("units")).st_mode));
    EXPECT_EQ(made.access(), DirectoryAccess::own);
    EXPECT_EQ(namesOf(made), std::vector<std::string>{});
    const struct {
        mode_t mode;
        DirectoryAccess access;
    } cases[] = {
        {0755, DirectoryAccess::own},         {0700, DirectoryAccess::own},
        {0777, DirectoryAccess::othersWrite}, {0757, DirectoryAccess::othersWrite},
        {01777, DirectoryAccess::stickyOwn},
    };
    for (const auto& c : cases) {
        // chmod sets the exact bits, whatever the umask is.
        ASSERT_EQ(chmod(dir.file("units").c_str(), c.mode), 0);
        // Opened anew for each mode, as access() keeps what was found at opening.
        WriteDirectory opened;
        ASSERT_EQ(opened.open(dir.file("units").c_str()), 0);
        EXPECT_EQ(opened.access(), c.access) << std::oct << c.mode;
    }
    // Only the last part of a path is made, so a missing parent is a failure.
    WriteDirectory missingParent;
    EXPECT_EQ(missingParent.open(dir.file("no/units").c_str()), -1);
    dir.write("file", "x");
    WriteDirectory notADirectory;
    EXPECT_EQ(notADirectory.open(dir.file("file").c_str()), -1);
}

// The scratch directory's own path may lead through links, while blocker() and absolutePath() are
// given without them; expected paths are resolved to match.
std::string realPathOf(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    std::string text = resolved != nullptr ? resolved : "";
    free(resolved);
    return text;
}

TEST(WriteDirectory, LooksAtTheDirectoriesAboveWhatWasOpened) {
    ScratchDirectory dir;
    const std::string open = dir.file("open");
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    // The umask cuts the mode given to mkdir: with 022, 0777 becomes 0755 and nothing here would
    // block.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((open + "/a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((open + "/a/units").c_str(), 0755), 0);
    ASSERT_EQ(symlink((open + "/a/units").c_str(), dir.file("link").c_str()), 0);
    // The link's own directory is no matter: what it leads to is.
    WriteDirectory linked;
    // The walk up from units passes a, which only this user may write, and stops at open, which is
    // 0777 and not sticky.
    ASSERT_EQ(linked.open(dir.file("link").c_str()), 0);
    EXPECT_EQ(linked.access(), DirectoryAccess::aboveOthersWrite);
    EXPECT_EQ(linked.blocker(), realPathOf(open));
    EXPECT_EQ(linked.absolutePath(), realPathOf(open + "/a/units"));
    // With the sticky bit others can no longer move a away, so the same walk finds nothing.
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);
    WriteDirectory sticky;
    ASSERT_EQ(sticky.open(dir.file("link").c_str()), 0);
    EXPECT_EQ(sticky.access(), DirectoryAccess::own);
}

// stageFile and commit for one file: 0, or -1 with no temporary left.
int replaceFile(const WriteDirectory& target, const std::string& name, std::string_view text,
                unsigned mode) {
    WriteDirectory::Staged staged;
    if (target.stageFile(name, text, mode, staged) != 0) {
        return -1;
    }
    // commit() counts renames, so 1 is success here; at 0 it has already removed the temporary.
    return target.commit({staged}) == 1 ? 0 : -1;
}

TEST(WriteDirectory, ReplacesAFileWholeWithItsModeAndNothingLeftBeside) {
    ScratchDirectory dir;
    WriteDirectory target;
    ASSERT_EQ(target.open(dir.path().c_str()), 0);
    // A mode given only at creation would come out as 0600 under this umask; 0644 shows that it is
    // set afterwards. The umask belongs to the whole process, so it is put back at once.
    const mode_t old = umask(077);
    EXPECT_EQ(replaceFile(target, "a.timer", "one\n", 0644), 0);
    umask(old);
    EXPECT_EQ(dir.read("a.timer"), "one\n");
    EXPECT_EQ(statusOf(dir.file("a.timer")).st_mode & 07777, 0644u);
    const ino_t first = statusOf(dir.file("a.timer")).st_ino;
    EXPECT_EQ(replaceFile(target, "a.timer", "two\n", 0600), 0);
    EXPECT_EQ(dir.read("a.timer"), "two\n");
    // Both files exist until the rename, so their inode numbers must differ; writing in place
    // would keep the first.
    EXPECT_NE(statusOf(dir.file("a.timer")).st_ino, first);
    EXPECT_EQ(namesOf(target), std::vector<std::string>{"a.timer"});

    // A link at the name is replaced itself; what it points to stays.
    dir.write("victim", "keep\n");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("b.timer").c_str()), 0);
    EXPECT_EQ(replaceFile(target, "b.timer", "unit\n", 0644), 0);
    EXPECT_EQ(dir.read("victim"), "keep\n");
    EXPECT_FALSE(S_ISLNK(statusOf(dir.file("b.timer")).st_mode));

    // A rename that fails leaves no temporary.
    ASSERT_EQ(mkdir(dir.file("c.timer").c_str(), 0755), 0);
    // Staging succeeds here; the rename fails, as a file cannot replace a directory.
    EXPECT_EQ(replaceFile(target, "c.timer", "unit\n", 0644), -1);
    EXPECT_EQ(namesOf(target),
              (std::vector<std::string>{"a.timer", "b.timer", "c.timer", "victim"}));
}

TEST(WriteDirectory, ReadsOnlyARegularFileOfItsUserAndNeverWaits) {
    ScratchDirectory dir;
    WriteDirectory target;
    ASSERT_EQ(target.open(dir.path().c_str()), 0);
    dir.write("unit", "text\n");
    ASSERT_EQ(chmod(dir.file("unit").c_str(), 0640), 0);
    ASSERT_EQ(symlink(dir.file("unit").c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    dir.write("large", std::string(100, 'x'));
    std::string text;
    unsigned mode = 0;
    EXPECT_EQ(target.readOwnFile("unit", 100, text, mode), 0);
    EXPECT_EQ(text, "text\n");
    EXPECT_EQ(mode, 0640u);
    EXPECT_EQ(target.readOwnFile("link", 100, text, mode), 1);
    // With no writer, a blocking open would hang the test here instead of failing it.
    EXPECT_EQ(target.readOwnFile("fifo", 100, text, mode), 1);
    // The limit is inclusive: 100 bytes are one too many for 99.
    EXPECT_EQ(target.readOwnFile("large", 99, text, mode), 1);
    EXPECT_EQ(target.readOwnFile("missing", 100, text, mode), -1);
    // Nor one with another hard link, which may be a file of its user's elsewhere.
    ASSERT_EQ(link(dir.file("unit").c_str(), dir.file("hard").c_str()), 0);
    // The count of links belongs to the file, so its first name is refused too.
    EXPECT_EQ(target.readOwnFile("unit", 100, text, mode), 1);
    EXPECT_EQ(target.setMode("hard", 0600), -1);
    EXPECT_EQ(statusOf(dir.file("unit")).st_mode & 07777, 0640u);
    // Back to one link, without which setMode on unit would fail below.
    ASSERT_EQ(unlink(dir.file("hard").c_str()), 0);

    // No mode is set through a link either.
    EXPECT_EQ(target.setMode("link", 0600), -1);
    EXPECT_EQ(statusOf(dir.file("unit")).st_mode & 07777, 0640u);
    EXPECT_EQ(target.setMode("unit", 0600), 0);
    EXPECT_EQ(statusOf(dir.file("unit")).st_mode & 07777, 0600u);
    EXPECT_EQ(target.removeFile("link"), 0);
    EXPECT_TRUE(dir.exists("unit"));
}

// For a.timer a temporary has 1 + 7 + 4 + 6 = 18 characters. Ab12C makes 17 and Ab12Cde 19, so
// both fail by length; Ab-2Cd has the right length and fails at the dash.
TEST(WriteDirectory, KnowsTheTemporariesOfAName) {
    const struct {
        const char* entry;
        bool temporary;
    } cases[] = {
        {".a.timer.tmpAb12Cd", true},   {".a.timer.tmp000000", true},  {".a.timer.tmpAb12C", false},
        {".a.timer.tmpAb12Cde", false}, {".a.timer.tmpAb-2Cd", false}, {"a.timer.tmpAb12Cd", false},
        {".b.timer.tmpAb12Cd", false},  {".a.timer.tmp", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteDirectory::isTemporaryOf(c.entry, "a.timer"), c.temporary) << c.entry;
    }
}

}  // namespace
}  // namespace tempolet
