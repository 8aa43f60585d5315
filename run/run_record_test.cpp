/*
 * Checks the text of records and the helpers that make it, then reads written lines back through
 * parseRecordLine. Several tests are tables whose loop compares the full text for each case, so a
 * change in blanks, field order or quoting shows. The tests share a fixture with a fixed time
 * zone, because the expected lines hold local times with their offset. The last two tie writer and
 * reader together: a form that only one of them knows breaks the round trip.
 */
#include "run/run_record.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "records/record_line.h"
#include "support/control_text.h"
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
    // The times lie on both sides of the change to summer time, so each needs an offset of its
    // own: +0100 on 8 March, +0200 from 03:00 on 31 March. The size is the 13 bytes of output and
    // two blanks.
    EXPECT_EQ(record.format(localTime("2024-03-08 23:30:00"), localTime("2024-03-31 03:00:05"),
                            failed, words),
              "2024-03-08T23:30:00+0100 2024-03-31T03:00:05+0200 exit=2 backup --full /srv"
              " # bytes=15\n"
              "  made 3 files\n");
}

TEST_F(RunRecordTest, EveryOutputLineIsIndentedAndALastLineGetsItsLineFeed) {
    struct Case {
        std::string output;
        std::string kept;
    };
    // Two blanks go before empty lines too, and a missing last line feed is added. Line feeds and
    // tabs pass unescaped. The length 8 keeps the NUL in its string, which would end there without
    // it.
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
    // Second 0 of the epoch is one o'clock in Berlin.
    const std::string head = "1970-01-01T01:00:00+0100 1970-01-01T01:00:00+0100 exit=0 job";
    for (const Case& c : cases) {
        RunRecord record;
        // Pieces as they arrive from a pipe: a line may be split anywhere.
        for (char byte : c.output) {
            record.addOutput(&byte, 1);
        }
        std::string text = record.format(0, 0, CommandEnd{}, words);
        // The size counts the text after indenting and escaping: "one\ntwo" has 7 bytes, its kept
        // form 12.
        const std::string size = c.kept.empty() ? "" : " # bytes=" + std::to_string(c.kept.size());
        EXPECT_EQ(text, head + size + "\n" + c.kept) << c.output;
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
    // Three outcomes: the bare word, single quotes and $'...'. A quote inside single quotes closes
    // them, follows escaped and opens them again. Valid UTF-8 beyond ASCII needs only single
    // quotes, while a lone \xe9 is escaped in octal. The literal with \x9b is split because its
    // hex escape would otherwise take in the 1 as well.
    const Case cases[] = {
        {"plain-word_1.2/x:y,z@h%+=", "plain-word_1.2/x:y,z@h%+="},
        {"", "''"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"$HOME;rm", "'$HOME;rm'"},
        // Controls and bytes that are not UTF-8 as $'...' writes them, so no
        // word starts a record line or makes grep call the file binary.
        {"line\nbreak", "$'line\\nbreak'"},
        {"tab\there", "$'tab\\there'"},
        {"Bel\ax it's \\", "$'Bel\\ax it\\'s \\\\'"},
        {"\xc2\x9b"
         "1m",
         "$'\\302\\2331m'"},
        {"caf\xe9", "$'caf\\351'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quoteWord(c.word), c.quoted) << c.word;
    }
}

TEST_F(RunRecordTest, OutputBeyondTheLimitIsCountedNotKept) {
    RunRecord record(10);
    record.addOutput("123456", 6);
    // Only 4 of these 8 bytes fit after the first 6; the other 4 and the 5 of the next piece make
    // the 9 in the note.
    record.addOutput("7890abc\n", 8);
    record.addOutput("more\n", 5);
    const char* words[] = {"noisy", nullptr};
    std::string text = record.format(0, 0, CommandEnd{}, words);
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "  1234567890\n  [9 more bytes of output not kept]\n");
}

// After a `#` standing alone the line holds the limit that was set and the
// event the run was for; a run that its limit ended says so first.
TEST_F(RunRecordTest, FieldsTellTheLimitAndTheEvent) {
    const char* words[] = {"backup", "--full", nullptr};
    RunDetails event;
    event.event = "3";
    event.name = "Nightly backup";
    event.file = "/srv/jobs/events.cfg";
    event.due = "2024-03-08T23:30:00+0100";
    RunDetails limited = event;
    limited.timeLimit = 5400;
    limited.due = "";  // a run by hand
    RunDetails timer = event;
    timer.due = nullptr;  // a timer's or cron's run: not known
    RunDetails bare;
    bare.timeLimit = 60;
    struct Case {
        CommandEnd end;
        RunDetails details;
        const char* line;
    };
    // A limit that was set but did not end the run is a field. Once it ended the run it moves into
    // HOW, and the first field tells how the command ended, even with exit=0. With an event, a
    // null due gives due=unknown and an empty one gives no due field.
    const Case cases[] = {
        {{false, 0}, RunDetails{}, "exit=0 backup --full"},
        {{false, 0},
         event,
         "exit=0 backup --full # event=3 name='Nightly backup' file=/srv/jobs/events.cfg "
         "due=2024-03-08T23:30:00+0100"},
        {{false, 2},
         limited,
         "exit=2 backup --full # time-limit=1h30m event=3 name='Nightly backup' "
         "file=/srv/jobs/events.cfg"},
        {{true, SIGTERM, true, true},
         limited,
         "time-limit=1h30m backup --full # signal=TERM event=3 name='Nightly backup' "
         "file=/srv/jobs/events.cfg"},
        {{true, SIGKILL, true, true}, bare, "time-limit=1m backup --full # signal=KILL"},
        {{false, 0, true, true}, bare, "time-limit=1m backup --full # exit=0"},
        {{false, 0},
         timer,
         "exit=0 backup --full # event=3 name='Nightly backup' file=/srv/jobs/events.cfg "
         "due=unknown"},
    };
    const std::string times = "2024-03-08T23:30:00+0100 2024-03-08T23:30:05+0100 ";
    for (const Case& c : cases) {
        RunRecord record;
        const std::string text =
            record.format(localTime("2024-03-08 23:30:00"), localTime("2024-03-08 23:30:05"), c.end,
                          words, c.details);
        // No output was added, so no bytes field follows.
        EXPECT_EQ(text, times + c.line + "\n");
    }
}

// What tempolet-run writes, tempolet-check reads back.
TEST_F(RunRecordTest, ARecordLineReadsBackAsItWasWritten) {
    // The third word holds quotes and a # between blanks, and the fourth is a # alone; neither may
    // be taken for the start of the fields.
    const char* words[] = {"sh", "-c", "echo 'it''s' # not a field", "#", nullptr};
    RunDetails details;
    details.timeLimit = 7200;
    details.event = "12";
    details.name = "It's \"odd\" # here";
    details.file = "/srv/my jobs/events.cfg";
    details.due = "2024-03-31T03:00:00+0200";
    // The same details with two ends: the limit is read back from a field after exit=3, and from
    // HOW after the kill.
    for (const CommandEnd& end : {CommandEnd{false, 3}, CommandEnd{true, SIGKILL, true, true}}) {
        RunRecord record;
        const std::string text =
            record.format(localTime("2024-03-31 03:00:00"), localTime("2024-03-31 05:00:10"), end,
                          words, details);
        RecordLine line;
        // With no output the text is the line alone; the parser gets it without its line feed.
        ASSERT_EQ(parseRecordLine(text.substr(0, text.size() - 1), line), 0) << text;
        EXPECT_EQ(line.start, localTime("2024-03-31 03:00:00"));
        EXPECT_EQ(line.end, localTime("2024-03-31 05:00:10"));
        EXPECT_EQ(line.words, (std::vector<std::string>{"sh", "-c", words[2], "#"}));
        EXPECT_EQ(line.timeLimit, "2h");
        EXPECT_EQ(line.timedOut(), end.timedOut);
        EXPECT_EQ(line.how, end.timedOut ? "time-limit=2h" : "exit=3");
        EXPECT_EQ(line.ended, end.timedOut ? "signal=KILL" : "");
        EXPECT_TRUE(line.failed());
        EXPECT_EQ(line.event, 12u);
        EXPECT_EQ(line.name, details.name);
        EXPECT_EQ(line.file, details.file);
        EXPECT_TRUE(line.scheduled);
        EXPECT_EQ(line.due, localTime("2024-03-31 03:00:00"));
    }
}

// A name or file with control bytes or bytes that are not UTF-8 reads back as
// it was, from a line that holds neither.
TEST_F(RunRecordTest, AnOddNameReadsBackFromALineOfPlainText) {
    // A bell, a C1 control in valid UTF-8, bytes that are not UTF-8, a line feed and a tab, an
    // escape beside the plain text \033, and a delete. The plain backslash text must come back as
    // text, not as the control it spells.
    const std::string odd[] = {"Bel\ax",
                               "C\xc2\x9b"
                               "1m",
                               "caf\xe9 \xff",
                               "two\nlines\ttab",
                               "esc\x1b[2J \\033 'q'",
                               "del\x7f"};
    for (const std::string& name : odd) {
        RunDetails details;
        details.event = "1";
        details.name = name.c_str();
        details.file = name.c_str();
        const char* words[] = {name.c_str(), nullptr};
        const std::string text = RunRecord().format(0, 0, CommandEnd{}, words, details);
        const std::string head = text.substr(0, text.size() - 1);
        EXPECT_FALSE(holdsControls(head, ControlEscape::lines)) << head;
        // Looked for separately, since ControlEscape::lines lets line feeds and tabs pass.
        EXPECT_EQ(head.find_first_of("\n\t"), std::string::npos) << head;
        RecordLine line;
        ASSERT_EQ(parseRecordLine(head, line), 0) << head;
        EXPECT_EQ(line.words, std::vector<std::string>{name}) << head;
        EXPECT_EQ(line.name, name) << head;
        EXPECT_EQ(line.file, name) << head;
    }
}

}  // namespace
}  // namespace tempolet
