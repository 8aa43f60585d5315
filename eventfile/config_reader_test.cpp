#include "eventfile/config_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/shared_file.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_sleep.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

using Lines = std::vector<std::pair<unsigned, std::string>>;

// Names at the longest a reference may have, and one character longer.
const std::string kName79 = "TPLT_" + std::string(74, 'N');
const std::string kName80 = kName79 + "N";

// Every line the reader delivers for a file holding `content`, with its line number.
Lines readAll(const std::string& content, std::uint32_t size = 512) {
    ScratchDirectory dir;
    std::string path = dir.write("events", content);
    ConfigReader reader(size);
    EXPECT_EQ(reader.open(path.c_str()), 0);
    Lines lines;
    for (const char* line = reader.nextLine(); line != nullptr; line = reader.nextLine()) {
        // The line is copied into the pair here, because the reader's pointer is valid only until
        // the next nextLine.
        lines.emplace_back(reader.lineNumber(), line);
    }
    EXPECT_EQ(reader.nextLine(), nullptr) << "more after the end";
    EXPECT_EQ(reader.close(), 0);
    return lines;
}

class ConfigReaderTest : public ::testing::Test {
  protected:
    ScopedVariable dir_{"TPLT_DIR", "/srv/jobs"};
    ScopedVariable empty_{"TPLT_EMPTY", ""};
    ScopedVariable nested_{"TPLT_NESTED", "%TPLT_DIR%/bin"};
    ScopedVariable semi_{"TPLT_SEMI", "a;b "};
    ScopedVariable self_{"TPLT_SELF", "%TPLT_SELF%"};
    ScopedVariable ping_{"TPLT_PING", "%TPLT_PONG%"};
    ScopedVariable pong_{"TPLT_PONG", "%TPLT_PING%"};
    ScopedVariable grow_{"TPLT_GROW", "x%TPLT_GROW%"};
    ScopedVariable a_{"TPLT_A", "1"};
    ScopedVariable long_{kName79.c_str(), "long"};
    ScopedVariable tooLong_{kName80.c_str(), "too long"};
};

TEST_F(ConfigReaderTest, LineLevelRules) {
    struct Case {
        const char* what;
        std::string content;
        Lines lines;
    };
    const Case cases[] = {
        {"comment after a statement", "LogFile x.log   ; remark\n", {{1, "LogFile x.log"}}},
        {"comment lines and blank lines are counted",
         "; head\n\n \t \n  ; indented\nBatchFile b\n",
         {{5, "BatchFile b"}}},
        {"leading blanks are skipped", "   LogFile a\n", {{1, "LogFile a"}}},
        {"a semicolon in quotes is text", "\"a;b\" c ; d\n", {{1, "\"a;b\" c"}}},
        {"doubled quotes stay inside",
         "\"say \"\"hi;\"\" now\" x;y\n",
         {{1, "\"say \"\"hi;\"\" now\" x"}}},
        {"an unclosed quote keeps the rest",
         "\"open ; not a comment\n",
         {{1, "\"open ; not a comment"}}},
        {"tabs become blanks", "a\tb\t\"c\td\"\t\n", {{1, "a b \"c d\""}}},
        {"CR LF and LF read alike",
         "one\r\ntwo\nthree\r\n",
         {{1, "one"}, {2, "two"}, {3, "three"}}},
        {"a last line without LF", "one\ntwo", {{1, "one"}, {2, "two"}}},
        {"Ctrl-Z ends the file", "one\ntw\x1ao\nthree\n", {{1, "one"}, {2, "tw"}}},
        {"NUL ends a line", std::string("ab\0cd\nef\n", 9), {{1, "ab"}, {2, "ef"}}},
        {"%% is one percent sign", "a %% b %%TPLT_DIR%%\n", {{1, "a % b %TPLT_DIR%"}}},
        {"a reference is replaced", "cd %TPLT_DIR%/x\n", {{1, "cd /srv/jobs/x"}}},
        {"names ignore case", "cd %tplt_dir%\n", {{1, "cd /srv/jobs"}}},
        {"the closing % is optional",
         "cd %TPLT_DIR x %TPLT_DIR\n",
         {{1, "cd /srv/jobs x /srv/jobs"}}},
        {"what stays as written", "%A% %TPLT_NONE% % x %\n", {{1, "%A% %TPLT_NONE% % x %"}}},
        {"references inside quotes expand", "\"%TPLT_DIR%\"\n", {{1, "\"/srv/jobs\""}}},
        {"a value's references expand too", "%TPLT_NESTED%\n", {{1, "/srv/jobs/bin"}}},
        {"a value keeps its semicolon and blanks", "x %TPLT_SEMI%\n", {{1, "x a;b "}}},
        {"an empty value disappears", "a%TPLT_EMPTY%b\n", {{1, "ab"}}},
        {"a line empty after expansion is skipped", "%TPLT_EMPTY%\nnext\n", {{2, "next"}}},
        {"a 2-letter name is long enough", "%TPLT_A% %TPLT_A%%TPLT_A%\n", {{1, "1 11"}}},
        {"a 79-character name is expanded", "x %" + kName79 + "% y\n", {{1, "x long y"}}},
        {"an 80-character name stays as written",
         "x %" + kName80 + "% y\n",
         {{1, "x %" + kName80 + "% y"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readAll(c.content), c.lines) << c.what;
    }
}

TEST_F(ConfigReaderTest, TellsWhichLinesGotAValue) {
    ScratchDirectory dir;
    const std::string path =
        dir.write("events", joinLines({"cd %TPLT_DIR%", "plain", "a%TPLT_EMPTY%b", "100%%",
                                       "%TPLT_NONE% %A%", "%TPLT_NESTED%"}));
    ConfigReader reader(512);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    std::vector<bool> expanded;
    while (reader.nextLine() != nullptr) {
        expanded.push_back(reader.lineExpanded());
    }
    // Being replaced is what counts, not a visible value: a%TPLT_EMPTY%b becomes ab and gives
    // true, while 100%% becomes 100% and gives false, as do an unset name and the one-letter %A%.
    EXPECT_EQ(expanded, (std::vector<bool>{true, false, true, false, false, true}));
}

TEST_F(ConfigReaderTest, LongLinesAreReadInCountedPieces) {
    std::string a600(600, 'a');
    EXPECT_EQ(readAll(a600 + "\nnext\n"),
              (Lines{{1, std::string(511, 'a')}, {2, std::string(89, 'a')}, {3, "next"}}));
    // 510 characters and the LF are one read; 511 leave the LF to a second,
    // empty read that counts too.
    EXPECT_EQ(readAll(std::string(510, 'b') + "\nnext\n"),
              (Lines{{1, std::string(510, 'b')}, {2, "next"}}));
    EXPECT_EQ(readAll(std::string(511, 'c') + "\nnext\n"),
              (Lines{{1, std::string(511, 'c')}, {3, "next"}}));
    // The second piece starts outside quotes: its semicolon is a comment.
    std::string quoted = std::string(1, '"').append(520, 'q');
    // The quote and 520 letters make 521 characters: the first piece takes 511, and 10 letters and
    // ";rest" are left for the second.
    EXPECT_EQ(readAll(quoted + ";rest\n"),
              (Lines{{1, quoted.substr(0, 511)}, {2, std::string(10, 'q')}}));
}

// The cut lines as a row each: line, physical line, cuts, first and last cut.
using Cuts = std::vector<std::vector<std::uint64_t>>;

Cuts rowsOf(const std::vector<CutLine>& cutLines) {
    Cuts rows;
    for (const CutLine& c : cutLines) {
        rows.push_back({c.line, c.physicalLine, c.cuts, c.firstCut, c.lastCut});
    }
    return rows;
}

// The lines the reader cuts in a file holding `content`, read to its end.
Cuts cutsOf(const std::string& content) {
    ScratchDirectory dir;
    const std::string path = dir.write("events", content);
    ConfigReader reader(512);
    reader.keepCutLines(true);
    EXPECT_EQ(reader.open(path.c_str()), 0);
    while (reader.nextLine() != nullptr) {
    }
    return rowsOf(reader.cutLines());
}

// A line is cut where a read ends full before its line end and the next read
// gets something: a line end alone counts, the end of the file or a Ctrl-Z
// does not. A CR is a byte of the line, though no character of a read.
TEST_F(ConfigReaderTest, TellsWhereTheLinesReadInPiecesAreCut) {
    const std::string a511(511, 'a');
    struct Case {
        const char* what;
        std::string content;
        Cuts cuts;
    };
    const Case cases[] = {
        {"600 characters", std::string(600, 'a') + "\nnext\n", {{1, 1, 1, 511, 511}}},
        {"510 and the line end", std::string(510, 'a') + "\nnext\n", {}},
        {"511 and the line end", a511 + "\nnext\n", {{1, 1, 1, 511, 511}}},
        {"511 and CR LF", a511 + "\r\n", {{1, 1, 1, 511, 511}}},
        {"511 at the end", a511, {}},
        {"511 and a CR at the end", a511 + "\r", {}},
        {"511 and Ctrl-Z", a511 + "\x1a" + "more\n", {}},
        {"a CR inside counts as a byte",
         "x\n" + std::string(300, 'a') + "\r" + a511,
         {{2, 2, 1, 512, 512}}},
        {"cut twice", "; c\n" + std::string(1200, 'a'), {{2, 2, 2, 511, 1022}}},
        {"two long lines",
         std::string(600, 'a') + "\n" + std::string(600, 'b') + "\n",
         {{1, 1, 1, 511, 511}, {3, 2, 1, 511, 511}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutsOf(c.content), c.cuts) << c.what;
    }
    // Not kept unless asked for.
    ScratchDirectory dir;
    const std::string path = dir.write("events", std::string(600, 'a'));
    ConfigReader reader(512);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    while (reader.nextLine() != nullptr) {
    }
    EXPECT_TRUE(reader.cutLines().empty());
}

// The cuts of `content` found a character at a time, as readOneByOne reads.
Cuts cutsOneByOne(const std::string& content) {
    Cuts rows;
    std::uint64_t physical = 1, pieces = 0, offset = 0, taken = 0, pendingAt = 0;
    bool pending = false;
    for (char c : content) {
        if (c == '\x1a') {
            break;
        }
        ++offset;
        if (c == '\r') {
            continue;
        }
        if (pending && !rows.empty() && rows.back()[1] == physical) {
            ++rows.back()[2];
            rows.back()[4] = pendingAt;
        } else if (pending) {
            rows.push_back({pieces, physical, 1, pendingAt, pendingAt});
        }
        pending = false;
        pieces += taken == 0 ? 1 : 0;
        if (c == '\n') {
            taken = 0;
            ++physical;
            offset = 0;
        } else if (++taken == 511) {
            taken = 0;
            pending = true;
            pendingAt = offset;
        }
    }
    return rows;
}

// What the reader delivers for `content` without comments, blanks, quotes or
// references, read one character at a time: pieces of at most 511
// characters up to and including an LF, CR dropped, nothing after Ctrl-Z,
// a NUL ending the delivered line, every piece counted.
Lines readOneByOne(const std::string& content) {
    Lines lines;
    std::string piece;
    unsigned number = 0;
    auto deliver = [&] {
        ++number;
        // The set is built with its length of 2 so that the NUL belongs to it. Without a match
        // find_first_of gives npos, and substr keeps the whole piece.
        std::string line = piece.substr(0, piece.find_first_of(std::string("\n\0", 2)));
        if (!line.empty()) {
            lines.emplace_back(number, line);
        }
        piece.clear();
    };
    for (char c : content) {
        if (c == '\x1a') {
            break;
        }
        // A CR is dropped before the size is tested, so it takes none of the 511 places.
        if (c != '\r') {
            piece += c;
            if (c == '\n' || piece.size() == 511) {
                deliver();
            }
        }
    }
    // Text before a Ctrl-Z or at the end without an LF is still a line.
    if (!piece.empty()) {
        deliver();
    }
    return lines;
}

// Files longer than the reader's blocks, with a line end, a CR LF, an
// over-long line or a Ctrl-Z at each place near the end of a block.
TEST_F(ConfigReaderTest, LinesAcrossTheBlocksOfTheFile) {
    std::string mixed;
    unsigned seed = 7;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    while (mixed.size() < 300000) {
        std::string line(next(700), 'a' + static_cast<char>(next(26)));
        if (!line.empty() && next(10) == 0) {
            line[next(static_cast<unsigned>(line.size()))] = '\0';
        }
        mixed += line + (next(2) ? "\r\n" : "\n");
    }
    EXPECT_EQ(readAll(mixed), readOneByOne(mixed));
    EXPECT_EQ(cutsOf(mixed), cutsOneByOne(mixed));
    for (std::size_t end = 65530; end <= 65540; ++end) {
        const std::string filler = std::string(end % 400 + 100, 'f') + "\n";
        std::string head;
        while (head.size() + filler.size() < end - 600) {
            head += filler;
        }
        const std::string upTo = head + std::string(end - head.size(), 'x');
        for (const char* tail : {"\r\nnext\n", "\nnext\n", "\x1anot read\n", "\r\r\n\n"}) {
            const std::string content = upTo + tail;
            EXPECT_EQ(readAll(content), readOneByOne(content)) << end << " " << tail;
            EXPECT_EQ(cutsOf(content), cutsOneByOne(content)) << end << " " << tail;
        }
    }
}

TEST_F(ConfigReaderTest, ExpansionMustFitTheLine) {
    const std::string longValue(40, 'L');  // "%TPLT_LONG%" grows the line by 29
    ScopedVariable variable("TPLT_LONG", longValue.c_str());
    // 473 characters: the first reference fits (502), "%TPLT_A%" shrinks the
    // line (495), and the last one would make 524 and stays.
    std::string prefix(440, 'p');
    EXPECT_EQ(readAll(prefix + " %TPLT_LONG% %TPLT_A% %TPLT_LONG%\n"),
              (Lines{{1, prefix + " " + longValue + " 1 %TPLT_LONG%"}}));
    // A reference that does not fit does not stop a later one that does.
    std::string longer(470, 'p');
    // The line has 491 characters; the long value would make it 520, over the limit of 511, while
    // the 1 brings it down to 484.
    EXPECT_EQ(readAll(longer + " %TPLT_LONG% %TPLT_A%\n"), (Lines{{1, longer + " %TPLT_LONG% 1"}}));
}

TEST_F(ConfigReaderTest, SelfReferencesEnd) {
    EXPECT_EQ(readAll("a %TPLT_SELF% b\n"), (Lines{{1, "a %TPLT_SELF% b"}}));
    EXPECT_EQ(readAll("a %TPLT_PING% b\n").size(), 1u);
    Lines pingPong = readAll("a %TPLT_PING% b %TPLT_DIR%\n");
    ASSERT_EQ(pingPong.size(), 1u);
    EXPECT_EQ(pingPong[0].second.substr(0, 2), "a ");
    // The 13 characters are a blank, b, a blank and the 10 of %TPLT_DIR%. That variable is set, so
    // finding its reference untouched shows that expansion stopped for the whole line.
    EXPECT_EQ(pingPong[0].second.substr(pingPong[0].second.size() - 13), " b %TPLT_DIR%")
        << "the rest of the line is left as written";
    Lines grow = readAll("%TPLT_GROW%\n");
    ASSERT_EQ(grow.size(), 1u);
    // The x's pile up in front, so the reference that no longer fits is still the end of the line,
    // within the 511 characters the buffer holds.
    EXPECT_LE(grow[0].second.size(), 511u);
    EXPECT_EQ(grow[0].second.substr(grow[0].second.size() - 11), "%TPLT_GROW%");
}

// Only a closed %NAME% that could name a variable, and names none, is kept:
// not a date format's "%H:%M", not a name cut short by a blank, not "%%".
TEST_F(ConfigReaderTest, KeepsTheNamesOfReferencesThatNameNoVariable) {
    ScratchDirectory dir;
    std::string path = dir.write("events",
                                 "\"a\" All 1:00 \"echo %TPLT_NONE% %TPLT_DIR% %tplt_gone%\"\n"
                                 "x %H:%M %TPLT_NONE x %%TPLT_NONE%% 100%\n"
                                 "y %TPLT_NESTED_NONE%\n"
                                 "z %TPLT_NONE%\n");
    ScopedVariable nested("TPLT_NESTED_NONE", "%TPLT_INNER%");
    ConfigReader reader(512);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    reader.nextLine();
    EXPECT_EQ(reader.unsetNames(), "");
    // Set before the close, so the lines below also show that the setting outlives a close and a
    // new open.
    reader.keepUnsetNames(true);
    reader.close();
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // Names come as written in the file, so tplt_gone stays in lower case, and TPLT_DIR is absent
    // because it has a value. The third line names TPLT_INNER, which stands only in the value of
    // TPLT_NESTED_NONE.
    const char* const expected[] = {"TPLT_NONE tplt_gone ", "", "TPLT_INNER ", "TPLT_NONE "};
    for (const char* names : expected) {
        ASSERT_NE(reader.nextLine(), nullptr);
        EXPECT_EQ(reader.unsetNames(), names) << reader.lineNumber();
    }
    reader.keepUnsetNames(false);
    EXPECT_EQ(reader.nextLine(), nullptr);
    EXPECT_EQ(reader.unsetNames(), "");
}

TEST_F(ConfigReaderTest, TokensOfAStatement) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "LogFile \"%TPLT_DIR%/my log\"  TPLT \"\"\n\"ev\" x\n");
    ConfigReader reader(512);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_EQ(reader.nextToken(), nullptr) << "a token before any line";
    ASSERT_STREQ(reader.nextLine(), "LogFile \"/srv/jobs/my log\"  TPLT \"\"");
    EXPECT_STREQ(reader.nextToken(), "LogFile");
    EXPECT_STREQ(reader.nextToken(), "/srv/jobs/my log");
    EXPECT_STREQ(reader.nextToken(), "TPLT");
    EXPECT_STREQ(reader.nextToken(), "") << "two quotes give an empty token";
    EXPECT_EQ(reader.nextToken(), nullptr);
    EXPECT_STREQ(reader.nextLine(), "\"ev\" x");
    EXPECT_EQ(reader.lineNumber(), 2u);
}

TEST_F(ConfigReaderTest, OpenAndCloseResults) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "a\nb\n");
    ConfigReader reader(512);
    EXPECT_EQ(reader.close(), -1);
    // A failed open leaves the reader closed, so the next open on the same object gives 0 and not
    // 1.
    EXPECT_EQ(reader.open(dir.file("missing").c_str()), -1);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_EQ(reader.open(path.c_str()), 1);
    EXPECT_STREQ(reader.nextLine(), "a");
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(reader.lineNumber(), 1u) << "close keeps the count";
    EXPECT_EQ(reader.close(), -1);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    EXPECT_EQ(reader.lineNumber(), 0u);
    EXPECT_STREQ(reader.nextLine(), "a") << "a reopened reader starts over";
}

TEST_F(ConfigReaderTest, OnlyARegularFileOpens) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "a\n");
    ASSERT_EQ(symlink(path.c_str(), dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", dir.file("zero").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends,
    // so a reader that took either could hang the test.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const char* name : {"zero", "fifo"}) {
        ConfigReader reader(512);
        EXPECT_EQ(reader.open(dir.file(name).c_str()), -1) << name;
        EXPECT_EQ(reader.nextLine(), nullptr) << name;
    }
    ConfigReader reader(512);
    // The link is judged by its target, so a link to a regular file opens.
    ASSERT_EQ(reader.open(dir.file("link").c_str()), 0);
    EXPECT_STREQ(reader.nextLine(), "a");
}

TEST_F(ConfigReaderTest, WaitsWhileAnotherCopyHoldsTheFile) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "held\n");
    ChildProcess writer([&](ChildProcess& self) {
        int handle = openSharedFile(path.c_str(), ACCESS_WRITE_ONLY, SHARE_DENY_READ_WRITE,
                                    PERMISSION_READ | PERMISSION_WRITE);
        self.ready();
        self.awaitProceed();
        return handle == -1 ? 1 : 0;
    });
    FakeSleep sleep;
    sleep.onWait([&](std::uint32_t) {
        if (sleep.waits() == 1) {  // the writer lets go during the first wait
            writer.proceed();
            // Waiting for the child to end makes sure the lock is gone before the reader tries
            // again.
            EXPECT_EQ(writer.wait(), 0);
        }
    });
    ConfigReader reader(512);
    ASSERT_EQ(reader.open(path.c_str()), 0);
    // One wait means the second try got the file; the 1000 milliseconds are the one second between
    // tries.
    EXPECT_EQ(sleep.waits(), 1);
    EXPECT_EQ(sleep.waited(), 1000u);
    EXPECT_STREQ(reader.nextLine(), "held");
}

// Anyone who may read the file may lock it for ever: after the thirty seconds
// the file is read all the same, so that a start or a reload goes on.
TEST_F(ConfigReaderTest, ReadsAFileThatStaysLocked) {
    ScratchDirectory dir;
    std::string path = dir.write("events", "held\n");
    ChildProcess holder([&](ChildProcess& self) {
        int handle = openSharedFile(path.c_str(), ACCESS_READ_ONLY, SHARE_DENY_READ_WRITE, 0);
        self.ready();
        self.awaitProceed();
        return handle == -1 ? 1 : 0;
    });
    {
        FakeSleep sleep;
        ConfigReader reader(512);
        ASSERT_EQ(reader.open(path.c_str()), 0);
        EXPECT_EQ(sleep.waits(), 30);
        EXPECT_STREQ(reader.nextLine(), "held");
    }
    holder.proceed();
    EXPECT_EQ(holder.wait(), 0);
}

}  // namespace
}  // namespace tempolet
