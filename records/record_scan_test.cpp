#include "records/record_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/file_reader.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

struct Collected {
    std::vector<std::string> lines;
    std::vector<std::uint64_t> rests;
    std::vector<bool> notes;
    std::size_t stopAfter = 0;  // 0: never stop
    Visit each = Visit::other;
};

Visit collect(void* context, const ScannedLine& line) {
    auto* collected = static_cast<Collected*>(context);
    collected->lines.emplace_back(line.text);
    collected->rests.push_back(line.restSize);
    collected->notes.push_back(line.restEndsInNote);
    return collected->stopAfter != 0 && collected->lines.size() >= collected->stopAfter
               ? Visit::stop
               : collected->each;
}

std::size_t readString(void* context, std::uint64_t offset, char* buffer, std::size_t size) {
    const std::string& text = *static_cast<const std::string*>(context);
    if (offset >= text.size()) {
        return 0;
    }
    const std::size_t got = std::min<std::size_t>(size, text.size() - offset);
    text.copy(buffer, got, offset);
    return got;
}

void scanText(const std::string& text, Collected& collected, std::size_t piece = 1u << 20,
              bool* gaveUp = nullptr) {
    scanRecordLines(readString, const_cast<std::string*>(&text), text.size(), collect, &collected,
                    piece, gaveUp);
}

// Every piece size, down to one byte, meets every line boundary somewhere;
// each line's rest runs up to the next line that does not start with a blank.
TEST(RecordScan, LinesComeLastFirstWhateverThePieces) {
    const std::string longOutput = "  " + std::string(3000, 'x') + "\n";
    const std::string text =
        "first record\n"
        "  its output\n" +
        longOutput +
        "second record\n"
        "\n"
        "  \n"
        "third record\n"
        "being appended, no line feed yet";
    const std::vector<std::string> expected = {"third record", "second record", "first record"};
    for (std::size_t piece : {1u, 2u, 3u, 7u, 13u, 64u, 4096u, 1u << 20}) {
        Collected collected;
        scanText(text, collected, piece);
        EXPECT_EQ(collected.lines, expected) << "pieces of " << piece;
        EXPECT_EQ(collected.rests, (std::vector<std::uint64_t>{0, 0, 13 + longOutput.size()}))
            << "pieces of " << piece;
    }
}

TEST(RecordScan, TheVisitorStopsTheWalk) {
    Collected collected;
    collected.stopAfter = 2;
    scanText("a\nb\nc\n", collected, 1);
    EXPECT_EQ(collected.lines, (std::vector<std::string>{"c", "b"}));
}

TEST(RecordScan, ALineBeyondTheLongestIsPassedOverAndEndsTheRestAbove) {
    const std::string huge(kLongestRecordLine + 10, 'h');
    for (std::size_t piece : {100u, 1u << 20}) {
        Collected collected;
        scanText("before\n  out\n" + huge + "\nafter\n", collected, piece);
        std::vector<std::size_t> lengths;
        for (const std::string& line : collected.lines) {
            lengths.push_back(line.size());
        }
        EXPECT_EQ(lengths, (std::vector<std::size_t>{5, 6})) << "after, before";
        EXPECT_EQ(collected.rests, (std::vector<std::uint64_t>{0, 6}));
    }
}

// A line of the longest length is read, also when it begins at the last byte
// of a piece; one byte more and it is passed over.
TEST(RecordScan, ALineOfTheLongestLengthIsReadAndOneByteMoreIsNot) {
    const std::pair<std::size_t, bool> cases[] = {
        {kLongestRecordLine, true},
        {kLongestRecordLine + 1, false},
    };
    for (const auto& [length, read] : cases) {
        const std::string text = "before\n" + std::string(length, 'h') + "\nafter\n";
        const std::vector<std::size_t> expected =
            read ? std::vector<std::size_t>{5, length, 6} : std::vector<std::size_t>{5, 6};
        // In pieces of `length` + 6 bytes the line begins at the last byte of
        // the text's first piece, and all the rest of it is in the next.
        for (std::size_t piece : {std::size_t{100}, length + 6, std::size_t{1} << 20}) {
            Collected collected;
            scanText(text, collected, piece);
            std::vector<std::size_t> lengths;
            for (const std::string& line : collected.lines) {
                lengths.push_back(line.size());
            }
            EXPECT_EQ(lengths, expected) << "a line of " << length << ", pieces of " << piece;
        }
    }
}

TEST(RecordScan, ANoteEndingTheRestIsSeen) {
    const std::string note = std::string(RECORD_CUT_LINE) + "\n";
    struct Case {
        std::string text;
        bool note;  // of the first line's rest
    };
    const Case cases[] = {
        {"rec\n" + note, true},
        {"rec\n  half\n" + note + "next\n", true},
        {"rec\n  out" + note, false},  // not a line of its own
        {"rec\n" + note + "  more\n", false},
        {"rec\n  out\n", false},
    };
    for (const Case& c : cases) {
        Collected collected;
        scanText(c.text, collected, 5);
        ASSERT_FALSE(collected.lines.empty()) << c.text;
        EXPECT_EQ(collected.notes.back(), c.note) << c.text;
    }
}

// A sparse file of zeros is no record file: the walk stops once it has read
// farther than a record reaches, not at its start.
TEST(RecordScan, AFileWithoutARecordNearItsEndIsGivenUp) {
    ScratchDirectory dir;
    const std::string path = dir.write("runs.log", "");
    const std::uint64_t size = kLongestRecordGap * 3;
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    FileReader file;
    ASSERT_EQ(file.open(path.c_str()), 0);
    Collected collected;
    bool gaveUp = false;
    scanRecordFile(file, collect, &collected, 1u << 20, &gaveUp);
    EXPECT_TRUE(gaveUp);
    // Lines that are not records do not keep it going either.
    std::string text = "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 exit=0 old\n";
    for (int line = 0; line < 300000; ++line) {
        text += "  output\n";
    }
    text += std::string(kLongestRecordGap + 10, 'x') + "\nnot a record\n";
    Collected lines;
    lines.each = Visit::other;
    scanText(text, lines, 1u << 20, &gaveUp);
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"not a record"}));
    Collected records;
    records.each = Visit::record;
    scanText("rec\n" + std::string(1000, ' ') + "\n", records, 100, &gaveUp);
    EXPECT_FALSE(gaveUp);
}

const std::string kLine =
    "2024-03-08T18:00:00+0100 2024-03-08T18:00:05+0100 exit=0 job 'two words'";

// Cut after every byte, a record with its size is seen cut wherever the cut
// falls, and the next record is told to mark it; whole, it is whole.
TEST(RecordScan, ARecordCutAnywhereIsToldFromAWholeOne) {
    const std::string body = "  one\n  \n  three\n";
    const std::string record =
        kLine + " # event=1 bytes=" + std::to_string(body.size()) + "\n" + body;
    const std::string before = kLine + "\n  earlier\n";
    for (std::size_t cut = 0; cut <= record.size(); ++cut) {
        const std::string text = before + record.substr(0, cut);
        const RecordFileEnd end =
            recordFileEnd(readString, const_cast<std::string*>(&text), text.size());
        const bool whole = cut == 0 || cut == record.size();
        EXPECT_EQ(!end.endsInLineFeed || end.lastCutUnmarked, !whole) << "cut at " << cut;
        // Once the next record put the note after it, it reads as cut, and
        // asks for no second note.
        std::string marked = text + (end.endsInLineFeed ? "" : "\n") +
                             std::string(RECORD_CUT_LINE) + "\n" + kLine + "\n";
        if (whole) {
            continue;
        }
        const RecordFileEnd after =
            recordFileEnd(readString, const_cast<std::string*>(&marked), marked.size());
        EXPECT_FALSE(after.lastCutUnmarked) << "cut at " << cut;
        struct Found {
            std::vector<bool> cut;
        } found;
        scanRecordLines(
            readString, &marked, marked.size(),
            [](void* context, const ScannedLine& line) {
                RecordLine parsed;
                if (parseRecordLine(line.text, parsed) == 0) {
                    static_cast<Found*>(context)->cut.push_back(recordCutShort(parsed, line));
                }
                return Visit::record;
            },
            &found);
        // The record after, the one cut (when its line survived), the one before.
        ASSERT_GE(found.cut.size(), 2u) << "cut at " << cut;
        EXPECT_FALSE(found.cut.front()) << "cut at " << cut;
        EXPECT_FALSE(found.cut.back()) << "cut at " << cut;
        if (found.cut.size() == 3) {
            EXPECT_TRUE(found.cut[1]) << "cut at " << cut;
        }
    }
}

TEST(RecordScan, TheEndOfAFileTellsItsLastRecordLine) {
    struct Case {
        std::string text;
        bool lineFeed;
        bool cutUnmarked;
        std::string last;
    };
    const Case cases[] = {
        {"", true, false, ""},
        {kLine + "\n", true, false, kLine},
        // A record of an older tempolet-run says no size: whole as before.
        {kLine + "\n  out\n", true, false, kLine},
        {kLine + " # bytes=6\n  out\n", true, false, kLine + " # bytes=6"},
        {kLine + " # bytes=12\n  out\n", true, true, kLine + " # bytes=12"},
        {kLine + " # bytes=12\n  out\n" + std::string(RECORD_CUT_LINE) + "\n", true, false,
         kLine + " # bytes=12"},
        // Cut in its output: its line is there, and the note is asked for anyway.
        {kLine + "\n  ou", false, false, kLine},
    };
    for (const Case& c : cases) {
        const RecordFileEnd end =
            recordFileEnd(readString, const_cast<std::string*>(&c.text), c.text.size());
        EXPECT_EQ(end.endsInLineFeed, c.lineFeed) << c.text;
        EXPECT_EQ(end.lastCutUnmarked, c.cutUnmarked) << c.text;
        EXPECT_EQ(end.lastLine, c.last) << c.text;
    }
}

TEST(RecordScan, NoFileOrNoRegularFileCannotBeOpened) {
    ScratchDirectory dir;
    FileReader file;
    EXPECT_EQ(file.open(dir.file("missing").c_str()), -1);
    EXPECT_EQ(file.open(dir.path().c_str()), -1);
    // A FIFO without a writer would block an open that waits.
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file.open(fifo.c_str()), -1);
    const std::string empty = dir.write("empty", "");
    ASSERT_EQ(file.open(empty.c_str()), 0);
    Collected collected;
    scanRecordFile(file, collect, &collected);
    EXPECT_TRUE(collected.lines.empty());
}

}  // namespace
}  // namespace tempolet
