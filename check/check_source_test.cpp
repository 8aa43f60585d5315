/*
 * Loads small event files from a scratch directory and checks what the reading keeps: texts and
 * numbers of events, refusals, statements in force and the byte order mark.
 */
#include "check/check_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scoped_variable.h"
#include "tests/support/scratch_directory.h"

namespace tempolet {
namespace {

// The lines of each event, as text and number.
std::vector<std::string> eventLinesOf(const CheckedFile& file) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < file.eventLines.size(); ++i) {
        lines.push_back(std::to_string(file.eventLines.number(i)) + " " +
                        std::string(file.eventLines.text(i)));
    }
    return lines;
}

TEST(CheckSource, OneReadingGivesTheLinesOfEventsRefusalsAndStatementsInForce) {
    ScratchDirectory dir;
    ScopedVariable tool("TOOL", "backup.cmd");
    // With true the texts are kept; without it text() would give empty views and the comparison of
    // the lines would fail.
    CheckedFile file(true);
    ASSERT_EQ(readCheckedFile(dir.write("events.cfg",
                                        "; comment\n"
                                        "LogFile /a.log\n"
                                        "\"Daily\"\tAll 18:00 %TOOL%   ; the tool\n"
                                        "\"Bad\" Fry 10:00 x\n"
                                        "LogFile /b.log\n"
                                        "LogFile\n"
                                        "BatchFile /run.sh\n"
                                        "\n"
                                        "Foo bar\n"
                                        "\"Weekly\" Mon 09:00 y\n")
                                  .c_str(),
                              file),
              0);
    EXPECT_EQ(eventLinesOf(file), (std::vector<std::string>{"3 \"Daily\" All 18:00 backup.cmd",
                                                            "10 \"Weekly\" Mon 09:00 y"}));
    // ASSERT, as the indexes below need three entries to be there.
    ASSERT_EQ(file.refused.size(), 3u);
    EXPECT_EQ(file.refused[0].kind, LoadReportKind::errorInEvent);
    EXPECT_EQ(file.refused[0].number, 4u);
    EXPECT_EQ(file.refused[0].text, "\"Bad\" Fry 10:00 x");
    EXPECT_EQ(file.refused[0].reason, "rule: 'Fry' is not a weekday or day number");
    EXPECT_EQ(file.refused[1].kind, LoadReportKind::statementWithoutArgument);
    EXPECT_EQ(file.refused[1].statement, Statement::logFile);
    EXPECT_EQ(file.refused[1].number, 6u);
    EXPECT_EQ(file.refused[2].kind, LoadReportKind::unknownStatement);
    EXPECT_EQ(file.refused[2].number, 9u);
    EXPECT_EQ(file.refused[2].text, "Foo bar");
    // The last statement with a path is in force.
    EXPECT_EQ(file.logFileLine, 5u);
    EXPECT_EQ(file.batchFileLine, 7u);
    EXPECT_STREQ(file.config->logger.logPath(), "/b.log");
    EXPECT_FALSE(file.byteOrderMark);
}

TEST(CheckSource, AByteOrderMarkCountsOnTheFirstLineOnly) {
    ScratchDirectory dir;
    for (const char* text :
         {"\xEF\xBB\xBF\"A\" All 10:00 x\n", "\n\xEF\xBB\xBF\"A\" All 10:00 x\n"}) {
        CheckedFile file;
        ASSERT_EQ(readCheckedFile(dir.write("events.cfg", text).c_str(), file), 0);
        EXPECT_EQ(file.byteOrderMark, text[0] != '\n') << text;
        // In both texts the mark stands before the quote, so the line is not taken for an event
        // and is refused.
        EXPECT_EQ(file.refused.size(), 1u);
    }
    // A file that cannot be opened gives -1, unlike a refused line, with which the reading still
    // gives 0.
    CheckedFile missing;
    EXPECT_EQ(readCheckedFile(dir.file("missing.cfg").c_str(), missing), -1);
}

}  // namespace
}  // namespace tempolet
