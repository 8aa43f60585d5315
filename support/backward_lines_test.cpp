#include "support/backward_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tempolet {
namespace {

std::size_t readString(void* context, std::uint64_t offset, char* buffer, std::size_t size) {
    const std::string& text = *static_cast<const std::string*>(context);
    return offset >= text.size() ? 0 : text.copy(buffer, size, offset);
}

// Each line as "offset:text", with "+" for a line without its line feed and
// "!" for one too long.
std::vector<std::string> linesOf(std::string& text, std::size_t piece, std::size_t longest,
                                 std::uint64_t floor = 0, bool* stopped = nullptr) {
    BackwardLines lines(readString, &text, text.size(), piece, longest);
    lines.setFloor(floor);
    std::vector<std::string> found;
    for (BackwardLine line; lines.next(line);) {
        found.push_back(std::to_string(line.offset) + ":" + std::string(line.text) +
                        (line.ended ? "" : "+") + (line.tooLong ? "!" : ""));
    }
    if (stopped != nullptr) {
        *stopped = lines.stoppedAtFloor();
    }
    return found;
}

// Whatever the pieces, the lines are those of a forward split, last first; a
// line of the longest length is whole, one byte more gives its first byte.
TEST(BackwardLines, TheLinesOfTheFileLastFirstWhateverThePieces) {
    std::string text = "first\n\nfive5\nsix666\n  out\nlast, no line feed";
    const std::vector<std::string> expected = {
        "26:l+!", "20:  out", "13:s!", "7:five5", "6:", "0:first",
    };
    for (std::size_t piece : {1u, 2u, 3u, 5u, 6u, 7u, 13u, 64u}) {
        EXPECT_EQ(linesOf(text, piece, 5), expected) << "pieces of " << piece;
    }
    std::string ended = "a\n\n";
    EXPECT_EQ(linesOf(ended, 1, 5), (std::vector<std::string>{"2:", "0:a"}));
    std::string empty;
    EXPECT_TRUE(linesOf(empty, 4, 5).empty());
}

// Below the floor nothing is read: a line that starts at it or before is not
// given, and the reading says it stopped there; a floor of 0 is the start.
TEST(BackwardLines, NothingBelowTheFloorIsRead) {
    std::string text = "aaaa\nbbbb\ncccc\n";
    for (std::size_t piece : {1u, 3u, 64u}) {
        bool stopped = false;
        EXPECT_EQ(linesOf(text, piece, 64, 5, &stopped), (std::vector<std::string>{"10:cccc"}))
            << "pieces of " << piece;
        EXPECT_TRUE(stopped);
        EXPECT_EQ(linesOf(text, piece, 64, 4, &stopped),
                  (std::vector<std::string>{"10:cccc", "5:bbbb"}));
        EXPECT_TRUE(stopped);
        EXPECT_EQ(linesOf(text, piece, 64, 0, &stopped).size(), 3u);
        EXPECT_FALSE(stopped);
    }
}

}  // namespace
}  // namespace tempolet
