#include "platform/directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

TEST(MakeDirectories, MakesEveryMissingLevelOnceAndKeepsABackslashInItsName) {
    ScratchDirectory dir;
    const std::string level(100, 'd');
    const std::string target = dir.file("a\\b//c/") + level + "/" + level + "/" + level;
    EXPECT_EQ(makeDirectories(target), 0);
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a\\b")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
    EXPECT_EQ(makeDirectories(target), 1);
    EXPECT_EQ(makeDirectories(""), 1);
    EXPECT_EQ(makeDirectories("/"), 1);
}

TEST(MakeDirectories, FailsOnAFileInTheWay) {
    ScratchDirectory dir;
    std::ofstream(dir.file("file")) << "x";
    EXPECT_EQ(makeDirectories(dir.file("file")), -1);
    EXPECT_EQ(makeDirectories(dir.file("file/sub")), -1);
}

}  // namespace
}  // namespace tempolet
