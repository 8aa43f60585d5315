#include "run/run_record.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

class RunRecordTest : public ::testing::Test {
  protected:
    ScopedTimeZone zone_{berlinZone()};
};

TEST_F(RunRecordTest, RecordLineHoldsBothTimesWithOffsetHowItEndedAndTheWords) {
    RunRecord record;
    record.addOutput("made 3 files\n", 13);
    const char* words[] = {"backup", "--full", "/srv", nullptr};
    CommandEnd failed{false, 2};
    EXPECT_EQ(record.format(localTime("2024-03-08 23:30:00"), localTime("2024-03-31 03:00:05"),
                            failed, words),
              "2024-03-08T23:30:00+0100 2024-03-31T03:00:05+0200 exit=2 backup --full /srv\n"
              "  made 3 files\n");
}

TEST_F(RunRecordTest, EveryOutputLineIsIndentedAndALastLineGetsItsLineFeed) {
    struct Case {
        std::string output;
        std::string kept;
    };
    const Case cases[] = {
        {"", ""},
        {"one\n", "  one\n"},
        {"one\ntwo", "  one\n  two\n"},
        {"\n\nthree\n", "  \n  \n  three\n"},
        // Escaped as journald shows them: no CR that forges a record line, no
        // NUL or invalid byte that makes grep call the file binary.
        {"carriage\rreturn\n", "  carriage\\rreturn\n"},
        {std::string("nul\0byte", 8), "  nul\\000byte\n"},
        {"\ttab \x1b[1mbold\xe9\n", "  \ttab \\033[1mbold\\351\n"},
    };
    const char* words[] = {"job", nullptr};
    const std::string head = "1970-01-01T01:00:00+0100 1970-01-01T01:00:00+0100 exit=0 job\n";
    for (const Case& c : cases) {
        RunRecord record;
        // Pieces as they arrive from a pipe: a line may be split anywhere.
        for (char byte : c.output) {
            record.addOutput(&byte, 1);
        }
        std::string text = record.format(0, 0, CommandEnd{}, words);
        EXPECT_EQ(text, head + c.kept) << c.output;
    }
}

TEST_F(RunRecordTest, HowItEndedNamesTheExitStatusOrTheSignal) {
    struct Case {
        CommandEnd end;
        const char* text;
    };
    const Case cases[] = {
        {{false, 0}, "exit=0"},           {{false, 255}, "exit=255"},
        {{true, SIGKILL}, "signal=KILL"}, {{true, SIGTERM}, "signal=TERM"},
        {{true, SIGINT}, "signal=INT"},   {{true, 77}, "signal=77"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeEnd(c.end), c.text);
    }
}

TEST_F(RunRecordTest, WordsAreQuotedForTheShellOnlyWhereNeeded) {
    struct Case {
        const char* word;
        const char* quoted;
    };
    const Case cases[] = {
        {"plain-word_1.2/x:y,z@h%+=", "plain-word_1.2/x:y,z@h%+="},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"$HOME;rm", "'$HOME;rm'"},
        {"line\nbreak", "'line?break'"},  // no word can start a record line
        {"tab\there", "'tab?here'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteWord(c.word), c.quoted) << c.word;
    }
}

TEST_F(RunRecordTest, OutputBeyondTheLimitIsCountedNotKept) {
    RunRecord record(10);
    record.addOutput("123456", 6);
    record.addOutput("7890abc\n", 8);
    record.addOutput("more\n", 5);
    const char* words[] = {"noisy", nullptr};
    std::string text = record.format(0, 0, CommandEnd{}, words);
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "  1234567890\n  [9 more bytes of output not kept]\n");
}

}  // namespace
}  // namespace tempolet
