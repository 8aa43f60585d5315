/*
 * Checks how tokens are cut from a line, how the flags change the stored text, the result and the
 * cursor, and how directory paths are created. Most token cases go through extract(), which calls
 * the extractor on a guarded buffer and gathers what it produced. The counting form is compared
 * with a storing call of the size it reports. The path tests work on real directories inside a
 * scratch directory.
 */
#include "support/token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

struct Extracted {
    std::string token;
    int result;
    int quotedBlank;
    std::string rest;  // the text from the cursor on
};

// Runs one extraction from the start of `text`. `size` must be from 1 to 299: at 0 no terminator
// is written for the copy into `token`, and at 300 the guard byte would lie outside the buffer.
Extracted extract(const char* text, std::size_t size = 100, int flags = 0) {
    const char* cursor = text;
    char buffer[300];
    // The fill makes a write past the given size visible, since buffer[size] must still be 'x'
    // afterwards.
    std::memset(buffer, 'x', sizeof buffer);
    // Neither 0 nor 1, so a call that leaves the flag unset fails the comparison.
    int quoted = -1;
    const int result = extractToken(cursor, buffer, size, flags, &quoted);
    EXPECT_EQ(buffer[size], 'x') << "wrote past size " << size << " for " << text;
    return {buffer, result, quoted, cursor};
}

TEST(ExtractToken, ScansOneToken) {
    struct Case {
        const char* text;
        const char* token;
        int quotedBlank;
        const char* rest;
    };
    // Inside quotes "" gives one quote character, so the three quotes after hi are one character
    // and the closing quote. Outside quotes the same pair opens and closes an empty part and adds
    // nothing, as in a""b. A quoted tab is stored as a blank. A line feed ends even an open quote,
    // and the cursor then passes it like a blank.
    const Case cases[] = {
        {"abc def", "abc", 0, "def"},
        {" \t\n abc \t\n def", "abc", 0, "def"},
        {"abc", "abc", 0, ""},
        {"abc   ", "abc", 0, ""},
        {"", "", 0, ""},
        {"   ", "", 0, ""},
        {"\"\" next", "", 0, "next"},
        {"\"a b\" c", "a b", 1, "c"},
        {"\"a\tb\" c", "a b", 1, "c"},
        {"\"say \"\"hi\"\"\" x", "say \"hi\"", 1, "x"},
        {"a\"\"b c", "ab", 0, "c"},
        {"pre\"fix mid\"post tail", "prefix midpost", 1, "tail"},
        {"\"open to the end", "open to the end", 1, ""},
        {"\"open\nnext", "open", 0, "next"},
        {"line\nnext", "line", 0, "next"},
        {"tab\tnext", "tab", 0, "next"},
    };
    for (const Case& c : cases) {
        const Extracted got = extract(c.text);
        EXPECT_EQ(got.token, c.token) << c.text;
        EXPECT_EQ(got.result, static_cast<int>(std::strlen(c.token))) << c.text;
        EXPECT_EQ(got.quotedBlank, c.quotedBlank) << c.text;
        EXPECT_EQ(got.rest, c.rest) << c.text;
    }
}

// At the end of the line the cursor rests on the terminating zero, so further calls keep giving an
// empty token and length 0.
TEST(ExtractToken, SuccessiveCallsWalkTheLineThenGiveEmptyTokens) {
    const char* cursor = "\"Nightly backup\" Week 23:30";
    char buffer[40];
    const char* expected[] = {"Nightly backup", "Week", "23:30", "", ""};
    for (const char* token : expected) {
        EXPECT_EQ(extractToken(cursor, buffer, sizeof buffer, 0, nullptr),
                  static_cast<int>(std::strlen(token)));
        EXPECT_STREQ(buffer, token);
    }
}

TEST(ExtractToken, OverlongTokenIsCutAndItsRestDropped) {
    const std::string token(45, 'a');
    const std::string text = token + " next";
    // A size of 40 keeps 39 characters and the terminator; the other six are read and dropped, so
    // the cursor still reaches the next token.
    const Extracted got = extract(text.c_str(), 40);
    EXPECT_EQ(got.token, std::string(39, 'a'));
    EXPECT_EQ(got.result, 39);
    EXPECT_EQ(got.rest, "next");

    // A quoted blank in the dropped rest is not noted.
    const Extracted cut = extract("abcd\" \"e", 4);
    EXPECT_EQ(cut.token, "abc");
    EXPECT_EQ(cut.quotedBlank, 0);

    // A size of 1 has room for the terminator alone, yet the whole token is passed over.
    const Extracted none = extract("abc def", 1);
    EXPECT_EQ(none.token, "");
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.rest, "def");
}

TEST(ExtractToken, KeepCursorLeavesTheCursorBeforeTheBlanks) {
    const char* text = "  first second";
    const char* cursor = text;
    char buffer[20];
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(extractToken(cursor, buffer, sizeof buffer, TOKEN_KEEP_CURSOR, nullptr), 5);
        EXPECT_STREQ(buffer, "first");
        // Even the leading blanks are not consumed, so the second round reads the same token
        // again.
        EXPECT_EQ(cursor, text);
    }
}

TEST(ExtractToken, BackslashFlags) {
    struct Case {
        const char* text;
        std::size_t size;
        int flags;
        const char* token;
    };
    // Both texts fill a 40-byte buffer exactly, which leaves no room for an added backslash.
    const std::string full39(39, 'a');
    const std::string full39Slash = std::string(37, 'a') + "\\b";
    // In a full buffer the last character gives way to the backslash: abcdef in 4 bytes is cut to
    // abc and becomes ab\. If the character before the last is already a backslash, the last is
    // dropped instead, which avoids a double one. Adding comes before stripping, so both flags
    // together give dir back unchanged.
    const Case cases[] = {
        {"dir", 40, TOKEN_ADD_BACKSLASH, "dir\\"},
        {"dir\\", 40, TOKEN_ADD_BACKSLASH, "dir\\"},
        {"\"\"", 40, TOKEN_ADD_BACKSLASH, ""},
        {full39.c_str(), 40, TOKEN_ADD_BACKSLASH, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\"},
        {full39Slash.c_str(), 40, TOKEN_ADD_BACKSLASH, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\\"},
        {"abcdef", 4, TOKEN_ADD_BACKSLASH, "ab\\"},
        {"a", 2, TOKEN_ADD_BACKSLASH, "\\"},
        {"dir\\", 40, TOKEN_STRIP_BACKSLASH, "dir"},
        {"dir\\\\", 40, TOKEN_STRIP_BACKSLASH, "dir\\"},
        {"dir", 40, TOKEN_STRIP_BACKSLASH, "dir"},
        {"\\", 40, TOKEN_STRIP_BACKSLASH, ""},
        {"dir", 40, TOKEN_ADD_BACKSLASH | TOKEN_STRIP_BACKSLASH, "dir"},
    };
    for (const Case& c : cases) {
        const Extracted got = extract(c.text, c.size, c.flags);
        EXPECT_EQ(got.token, c.token) << c.text << " flags " << c.flags;
        EXPECT_EQ(got.result, static_cast<int>(std::strlen(c.token))) << c.text;
    }
}

TEST(ExtractToken, CountingFormAgreesWithAStoringCallOfThatSize) {
    const char* texts[] = {"plain rest", "\"with blank\" rest",     "\"q\"\"uote\"", "dir\\ x", "",
                           "   \"\"",    "\"unclosed and long text"};
    for (const int flags : {0, TOKEN_ADD_BACKSLASH}) {
        for (const char* text : texts) {
            const char* cursor = text;
            int countedQuoted = -1;
            const int counted = extractToken(cursor, nullptr, 0, flags, &countedQuoted);
            EXPECT_EQ(cursor, text) << "the counting form moved the cursor";
            // One byte more than the count leaves room for the terminator, so nothing is cut, not
            // even an added backslash.
            const Extracted stored = extract(text, static_cast<std::size_t>(counted) + 1, flags);
            EXPECT_EQ(stored.result, counted) << text << " flags " << flags;
            EXPECT_EQ(stored.quotedBlank, countedQuoted) << text;
        }
    }
}

TEST(ExtractToken, CountingFormHasNoLimitAndIgnoresCursorFlags) {
    const std::string text = std::string(500, 'z') + "\\ tail";
    const char* cursor = text.c_str();
    // The 500 letters and the backslash make 501; the size of 10 plays no part without a
    // destination.
    EXPECT_EQ(extractToken(cursor, nullptr, 10, 0, nullptr), 501);
    EXPECT_EQ(extractToken(cursor, nullptr, 10, TOKEN_STRIP_BACKSLASH, nullptr), 500);
    // The token already ends with a backslash, so none is counted on top.
    EXPECT_EQ(extractToken(cursor, nullptr, 10, TOKEN_ADD_BACKSLASH, nullptr), 501);
    // The counting form returns before the path step, so no directory is created.
    EXPECT_EQ(extractToken(cursor, nullptr, 10, TOKEN_MAKE_PATH, nullptr), 501);
    EXPECT_EQ(cursor, text.c_str());
}

// Gives each test its own scratch directory, because the framework builds a new fixture object for
// every test.
class MakeDirectoryPath : public ::testing::Test {
  protected:
    std::string path(const std::string& relative) const { return dir_.file(relative); }

    ScratchDirectory dir_;
};

TEST_F(MakeDirectoryPath, CreatesEveryMissingLevelOnce) {
    const std::string target = path("a/b\\c//d/");
    EXPECT_EQ(makeDirectoryPath(target.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(path("a/b/c/d")));
    // A backslash is an ordinary name character to a POSIX file system, so without the conversion
    // a single directory named b\c would appear.
    EXPECT_FALSE(std::filesystem::exists(path("a/b\\c"))) << "a backslash is a separator";
    EXPECT_EQ(makeDirectoryPath(target.c_str()), 1);
    EXPECT_EQ(makeDirectoryPath(""), 1);
    // The path consists of leading separators alone, so there is no name to create.
    EXPECT_EQ(makeDirectoryPath("/"), 1);
}

TEST_F(MakeDirectoryPath, FailsOnAFileInTheWayAndOnAnOverlongPath) {
    std::ofstream(path("file")) << "x";
    EXPECT_EQ(makeDirectoryPath(path("file").c_str()), -1);
    EXPECT_EQ(makeDirectoryPath(path("file/sub").c_str()), -1);

    // 259 characters fit the work buffer; 260 do not, and nothing is created.
    const std::string base = path("n/");
    const std::string fits = base + std::string(259 - base.size(), 'f');
    ASSERT_EQ(fits.size(), 259u);
    EXPECT_EQ(makeDirectoryPath(fits.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fits));
    // path("m/") is as long as `base`, so this comes to exactly 260 characters.
    const std::string tooLong = path("m/") + std::string(260 - base.size(), 'g');
    EXPECT_EQ(makeDirectoryPath(tooLong.c_str()), -1);
    // The length is tested before the first directory is made, so not even the short first level
    // exists.
    EXPECT_FALSE(std::filesystem::exists(path("m")));
}

TEST_F(MakeDirectoryPath, TokenFlagCreatesThePathAndKeepsTheToken) {
    const std::string line = "\"" + path("with blank/x") + "\" next";
    const char* cursor = line.c_str();
    char buffer[260];
    // The backslash is added before the path is created and counts there as a trailing separator,
    // so it does not become part of a directory name.
    const int result =
        extractToken(cursor, buffer, sizeof buffer, TOKEN_MAKE_PATH | TOKEN_ADD_BACKSLASH, nullptr);
    EXPECT_EQ(std::string(buffer), path("with blank/x") + "\\");
    EXPECT_EQ(result, static_cast<int>(std::strlen(buffer)));
    EXPECT_TRUE(std::filesystem::is_directory(path("with blank/x")));
    EXPECT_STREQ(cursor, "next");

    std::ofstream(path("plainfile")) << "x";
    // Written without quotes, so this relies on a scratch path that holds no blank.
    const std::string blocked = path("plainfile/sub") + " after";
    cursor = blocked.c_str();
    EXPECT_EQ(extractToken(cursor, buffer, sizeof buffer, TOKEN_MAKE_PATH, nullptr), -1);
    // The token is stored and the cursor moved before the path is tried, so both are valid
    // although the result is -1.
    EXPECT_EQ(std::string(buffer), path("plainfile/sub"));
    EXPECT_STREQ(cursor, "after");
}

}  // namespace
}  // namespace tempolet
