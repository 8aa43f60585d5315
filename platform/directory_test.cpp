/*
 * Runs makeOwnDirectories on real paths below a scratch directory and checks its answers: 0 when
 * it made something, 1 when there was nothing to make, -1 when it refused or failed. After a
 * refusal the tests ask at once for the reason and for the directory that caused it.
 */
#include "platform/directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/shared_file.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

TEST(MakeOwnDirectories, MakesEveryMissingLevelOnceAndKeepsABackslashInItsName) {
    ScratchDirectory dir;
    const std::string level(100, 'd');
    // The doubled slash counts as one separator and the backslash as part of a name: were it a
    // separator, "a" would exist.
    const std::string target = dir.file("a\\b//c/") + level + "/" + level + "/" + level;
    EXPECT_EQ(makeOwnDirectories(target), 0);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a\\b")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
    EXPECT_EQ(makeOwnDirectories(target), 1);
    EXPECT_EQ(makeOwnDirectories(""), 1);
    EXPECT_EQ(makeOwnDirectories("/"), 1);
}

TEST(MakeOwnDirectories, MakesNoneWhereOthersCouldMoveThemUnlessSticky) {
    ScratchDirectory dir;
    const std::string open = dir.file("open");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((open + "/own").c_str(), 0755), 0);
    // The umask can trim the mode given to mkdir, so chmod sets it.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    const std::string real = std::filesystem::canonical(open).string();
    // "/own" is this user's, yet refused too: whoever may write "open" can rename it away.
    for (const std::string below : {"/sub/deeper", "/own/sub"}) {
        SCOPED_TRACE(below);
        EXPECT_EQ(makeOwnDirectories(open + below), -1);
        EXPECT_EQ(openRefusedAsPlanted(), PlantedRefusal::aboveOthersWrite);
        EXPECT_EQ(refusedDirectoryAbove(), real);
    }
    EXPECT_FALSE(std::filesystem::exists(open + "/sub"));
    EXPECT_FALSE(std::filesystem::exists(open + "/own/sub"));
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);
    EXPECT_EQ(makeOwnDirectories(open + "/sub/deeper"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(open + "/sub/deeper"));
}

TEST(MakeOwnDirectories, FailsOnAFileInTheWay) {
    ScratchDirectory dir;
    std::ofstream(dir.file("file")) << "x";
    EXPECT_EQ(makeOwnDirectories(dir.file("file")), -1);
    EXPECT_EQ(makeOwnDirectories(dir.file("file/sub")), -1);
}

}  // namespace
}  // namespace tempolet
