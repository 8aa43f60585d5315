#include "check/status/record_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

struct Collected {
    std::vector<std::string> lines;
    std::size_t stopAfter = 0;  // 0: never stop
};

bool collect(void* context, std::string_view line) {
    auto* collected = static_cast<Collected*>(context);
    collected->lines.emplace_back(line);
    return collected->stopAfter == 0 || collected->lines.size() < collected->stopAfter;
}

// Every piece size, down to one byte, meets every line boundary somewhere.
TEST(RecordScan, LinesComeLastFirstWhateverThePieces) {
    ScratchDirectory dir;
    const std::string longOutput = "  " + std::string(3000, 'x') + "\n";
    const std::string path = dir.write("runs.log",
                                       "first record\n"
                                       "  its output\n" +
                                           longOutput +
                                           "second record\n"
                                           "\n"
                                           "  \n"
                                           "third record\n"
                                           "being appended, no line feed yet");
    const std::vector<std::string> expected = {"third record", "second record", "first record"};
    for (std::size_t piece : {1u, 2u, 3u, 7u, 13u, 64u, 4096u, 1u << 20}) {
        Collected collected;
        ASSERT_EQ(scanRecordLinesBackwards(path.c_str(), collect, &collected, piece), 0);
        EXPECT_EQ(collected.lines, expected) << "pieces of " << piece;
    }
}

TEST(RecordScan, TheVisitorStopsTheWalk) {
    ScratchDirectory dir;
    const std::string path = dir.write("runs.log", "a\nb\nc\n");
    Collected collected;
    collected.stopAfter = 2;
    ASSERT_EQ(scanRecordLinesBackwards(path.c_str(), collect, &collected, 1), 0);
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"c", "b"}));
}

// A line of the longest length is read, also when it begins at the last byte
// of a piece; one byte more and it is passed over.
TEST(RecordScan, ALineBeyondTheLongestIsPassedOver) {
    const std::pair<std::size_t, bool> cases[] = {
        {kLongestRecordLine, true},
        {kLongestRecordLine + 1, false},
        {kLongestRecordLine + 10, false},
    };
    for (const auto& [length, read] : cases) {
        ScratchDirectory dir;
        const std::string path =
            dir.write("runs.log", "before\n" + std::string(length, 'h') + "\nafter\n");
        const std::vector<std::size_t> expected =
            read ? std::vector<std::size_t>{5, length, 6} : std::vector<std::size_t>{5, 6};
        // In pieces of `length` + 6 bytes the line begins at the last byte of
        // the file's first piece, and all the rest of it is in the next.
        for (std::size_t piece : {std::size_t{100}, length + 6, std::size_t{1} << 20}) {
            Collected collected;
            ASSERT_EQ(scanRecordLinesBackwards(path.c_str(), collect, &collected, piece), 0);
            std::vector<std::size_t> lengths;
            for (const std::string& line : collected.lines) {
                lengths.push_back(line.size());
            }
            EXPECT_EQ(lengths, expected) << "a line of " << length << ", pieces of " << piece;
        }
    }
}

TEST(RecordScan, NoFileOrNoRegularFileCannotBeRead) {
    ScratchDirectory dir;
    Collected collected;
    EXPECT_EQ(scanRecordLinesBackwards(dir.file("missing").c_str(), collect, &collected), -1);
    EXPECT_EQ(scanRecordLinesBackwards(dir.path().c_str(), collect, &collected), -1);
    // A FIFO without a writer would block an open that waits.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(scanRecordLinesBackwards(fifo.c_str(), collect, &collected), -1);
    const std::string empty = dir.write("empty", "");
    EXPECT_EQ(scanRecordLinesBackwards(empty.c_str(), collect, &collected), 0);
    EXPECT_TRUE(collected.lines.empty());
}

}  // namespace
}  // namespace tempolet
