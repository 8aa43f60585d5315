/*
 * Feeds literal text to the record reader at three levels and compares what comes back: single
 * times, whole record lines, and the words that shell quoting yields. Each level is called
 * directly, so a fault in unquoting shows apart from one in a line's layout. The table loops print
 * the input with a failure, which names the row.
 */
#include "records/record_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

TEST(RecordLine, TimesAreReadWithTheirOffset) {
    struct Case {
        const char* text;
        const char* utc;  // null: not a record time
    };
    // The offset is subtracted to reach UTC: 18:00 at +0100 is 17:00, and 18:00 at -0530 is 23:30.
    // 29 February passes in 2024, a leap year, and fails in 2023; an offset of 0160 fails for its
    // 60 minutes.
    const Case cases[] = {
        {"2024-03-08T18:00:00+0100", "2024-03-08 17:00:00"},
        {"2024-03-08T18:00:00-0530", "2024-03-08 23:30:00"},
        {"2024-02-29T00:00:00+0000", "2024-02-29 00:00:00"},
        {"1970-01-01T00:00:00+0000", "1970-01-01 00:00:00"},
        {"2023-02-29T00:00:00+0000", nullptr},
        {"2024-03-08 18:00:00+0100", nullptr},
        {"2024-03-08T18:00:00+01:00", nullptr},
        {"2024-03-08T18:00:00", nullptr},
        {"2024-13-08T18:00:00+0100", nullptr},
        {"2024-03-08T24:00:00+0100", nullptr},
        {"2024-03-08T18:00:00+0160", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::time_t when = 0;
        EXPECT_EQ(parseRecordTime(c.text, when), c.utc ? 0 : -1) << c.text;
        // After a refusal `when` is not looked at, so these cases leave its value open.
        if (c.utc) {
            EXPECT_EQ(when, utcTime(c.utc)) << c.text;
        }
    }
}

TEST(RecordLine, OutputLinesAndOtherTextAreNoRecordLines) {
    // Two rows would hold a valid time or ending once unquoted ('exit=0'), yet must be refused:
    // START, END and HOW count only when written bare.
    const char* const lines[] = {
        "",
        "  2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 exit=0 indented output",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 done job",
        "2024-03-08T18:00:00+0100 soon exit=0 job",
        "[the record before was cut]",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 # exit=0",
        "2024-03-08T18:00'':00+0100 2024-03-08T18:00:01+0100 exit=0 quoted time",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 'exit=0' quoted ending",
        // An ending without its value, and a quote left open: no line that
        // tempolet-run writes, but one cut short.
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 exit= job",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 signal= job",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 time-limit= job",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 exit=1x job",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 exit=0 $'\\n",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 exit=0 job 'two wo",
        "2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 exit=0 job # name='Nightly ba",
    };
    for (const char* text : lines) {
        RecordLine line;
        EXPECT_EQ(parseRecordLine(text, line), -1) << text;
    }
}

TEST(RecordLine, ARecordWithoutFieldsIsARunByNoEvent) {
    RecordLine line;
    // The C++ literal it\\'s puts it\'s in the line, where the backslash takes the quote and opens
    // no quoting.
    ASSERT_EQ(parseRecordLine("2024-03-08T18:00:00+0100 2024-03-08T18:00:01+0100 signal=TERM "
                              "backup 'two words' it\\'s",
                              line),
              0);
    EXPECT_EQ(line.how, "signal=TERM");
    EXPECT_EQ(line.words, (std::vector<std::string>{"backup", "two words", "it's"}));
    EXPECT_TRUE(line.failed());
    EXPECT_FALSE(line.timedOut());
    EXPECT_EQ(line.event, 0u);
    EXPECT_FALSE(line.scheduled);
}

// $'...' as the shell reads it, for the escapes that tempolet-run writes.
TEST(RecordLine, WordsInDollarQuotesAreUnescaped) {
    // An octal escape takes at most three digits, so \2331m is byte 0x9b and then "1m". The
    // expected literal is split there because C++ would read the 1 as a further hex digit.
    const std::pair<const char*, std::string> cases[] = {
        {"$'a\\nb\\tc'", "a\nb\tc"},
        {"$'\\a\\b\\v\\f\\r'", "\a\b\v\f\r"},
        {"$'\\302\\2331m'",
         "\xc2\x9b"
         "1m"},
        {"$'it\\'s \\\\ x'", "it's \\ x"},
        {"pre$'\\033'post'q'", "pre\x1bpostq"},
        {"$'\\q'", "\\q"},  // not an escape: kept, as the shell keeps it
        {"'$'x", "$x"},
        {"$x", "$x"},
    };
    for (const auto& [text, word] : cases) {
        std::size_t hash = 0;
        const std::vector<std::string> words = splitShellWords(text, &hash);
        ASSERT_FALSE(words.empty()) << text;
        EXPECT_EQ(words[0], word) << text;
    }
    std::size_t hash = 0;
    // The NUL is built by count, since a plain "\0" literal would convert to an empty string.
    // \0101 stops after \010, a backspace, and leaves the 1.
    EXPECT_EQ(splitShellWords("$'\\0' $'\\1x' $'\\0101'", &hash),
              (std::vector<std::string>{std::string(1, '\0'), "\1x", "\b1"}));
}

}  // namespace
}  // namespace tempolet
