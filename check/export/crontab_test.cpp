#include "check/export/crontab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "schedule/event_parser.h"
#include "tests/support/scoped_variable.h"

namespace tempolet {
namespace {

const ExportSource kSource{"/srv/jobs/ev.cfg", "/srv/jobs", "ev.cfg", 0644};

CrontabEntry entryOf(const std::string& eventLine, const std::string& commandLine = "x",
                     CronFlavor flavor = CronFlavor::debian, const ExportSource& source = kSource) {
    EventList list;
    EXPECT_EQ(parseEventLine(list, eventLine.c_str()), 0) << eventLine;
    if (list.head() == nullptr) {
        return {};
    }
    return crontabEntry(
        source, {1, 1, eventLine, list.head(), commandLine, exportRuleOf(*list.head()), false},
        flavor);
}

const std::string kCd = "cd '/srv/jobs' || exit 1; x";

// Which dates these lines run on is checked by the end-to-end test, which runs
// them as cron would; here the texts are pinned.
TEST(Crontab, RulesBecomeTimeFieldsAndAGuardWhereWeeksLimitWeekdays) {
    const std::string unguarded;
    // Only the last seven days need GNU date's arithmetic.
    const std::string guarded =
        "cron cannot limit weekdays to weeks of the month; a date guard ends the job on the "
        "other days";
    const std::string gnu =
        "cron cannot limit weekdays to weeks of the month; a date guard (GNU date) ends the "
        "job on the other days";
    const std::string lastSeven = "[ $(date -d '+7 days' +\\%d) -le 7 ] || exit 0; ";
    struct Case {
        const char* rule;
        std::string line, note;
    } cases[] = {
        {"All 23:30", "30 23 * * * " + kCd, unguarded},
        {"Week 9:05", "5 9 * * 1-5 " + kCd, unguarded},
        {"WeekEnd 10:00", "0 10 * * 0,6 " + kCd, unguarded},
        {"1|15|31 07:00", "0 7 1,15,31 * * " + kCd, unguarded},
        // Both fields restricted: cron takes either, as the rule does.
        {"15|Mon 12:00", "0 12 15 * 1 " + kCd, unguarded},
        {"1|All 12:00", "0 12 * * * " + kCd, unguarded},
        {"Week-Jan|Feb|Mar|Jul 08:00", "0 8 * 1-3,7 1-5 " + kCd, unguarded},
        {"29-Feb 12:00", "0 12 29 2 * " + kCd, unguarded},
        {"30|31|Tue-Feb|Apr 10:00", "0 10 30 2,4 2 " + kCd, unguarded},
        {"All,1|2 06:00", "0 6 1-14 * * " + kCd, unguarded},
        {"5|All,3 06:00", "0 6 5,15-21 * * " + kCd, unguarded},
        {"Mon,1 09:00", "0 9 * * 1 case $(date +\\%d) in 0[1-7]) ;; *) exit 0;; esac; " + kCd,
         guarded},
        {"Sat|Sun,2|4-Dec 10:00",
         "0 10 * 12 0,6 case $(date +\\%d) in 0[89]|1[0-4]|2[2-8]) ;; *) exit 0;; esac; " + kCd,
         guarded},
        {"Fri,5 16:00", "0 16 * * 5 " + lastSeven + kCd, gnu},
        {"All,5 16:00", "0 16 * * * " + lastSeven + kCd, gnu},
        {"1|Mon|Fri,1|3|5-Jan|Mar 07:05",
         "5 7 1 1,3 1,5 case $(date +\\%d) in 0[1-7]|1[5-9]|2[01]) ;; *) " +
             lastSeven.substr(0, lastSeven.size() - 2) + ";; esac; " + kCd,
         gnu},
        {"31|All,5-Jan 00:00",
         "0 0 * 1 * case $(date +\\%d) in 31) ;; *) " + lastSeven.substr(0, lastSeven.size() - 2) +
             ";; esac; " + kCd,
         gnu},
        {"31-Apr|Jun 10:00", "", "it never runs, no line written"},
        {"|,1 10:00", "", "it never runs, no line written"},
    };
    for (const Case& c : cases) {
        CrontabEntry entry = entryOf(std::string("\"e\" ") + c.rule + " x");
        EXPECT_EQ(entry.line, c.line) << c.rule;
        EXPECT_EQ(entry.note, c.note) << c.rule;
    }
}

// Debian's cron reads \\ as \ and \% as %, and leaves any other backslash;
// cronie pairs a backslash with the character after it and drops it only
// before a %, so it has a spelling for a % after an even run of backslashes
// and none after an odd one. The end-to-end test runs the Debian lines under
// its daemon; cronie's reading is checked below.
TEST(Crontab, EachCronGetsItsOwnSpellingOfBackslashAndPercent) {
    struct Case {
        std::string command;
        std::string debian;
        int cronie;  // 0 or -1
        std::string cronieText;
    } cases[] = {
        {"date +%F_%H", "date +\\%F_\\%H", 0, "date +\\%F_\\%H"},
        {"100%%", "100\\%\\%", 0, "100\\%\\%"},
        {"%", "\\%", 0, "\\%"},
        {"a\\b $x \"y\" 'z'", "a\\\\b $x \"y\" 'z'", 0, "a\\b $x \"y\" 'z'"},
        {"a\\\\b", "a\\\\\\\\b", 0, "a\\\\b"},
        {"end\\", "end\\\\", 0, "end\\"},
        {"echo \\%d", "echo \\\\\\%d", -1, ""},
        {"echo \\\\%d", "echo \\\\\\\\\\%d", 0, "echo \\\\\\%d"},
        {"echo \\\\\\%d", "echo \\\\\\\\\\\\\\%d", -1, ""},
        {"echo \\\\\\\\%d", "echo \\\\\\\\\\\\\\\\\\%d", 0, "echo \\\\\\\\\\%d"},
    };
    for (const Case& c : cases) {
        std::string escaped;
        EXPECT_EQ(cronEscape(c.command, CronFlavor::debian, escaped), 0) << c.command;
        EXPECT_EQ(escaped, c.debian) << c.command;
        EXPECT_EQ(cronEscape(c.command, CronFlavor::cronie, escaped), c.cronie) << c.command;
        if (c.cronie == 0) {
            EXPECT_EQ(escaped, c.cronieText) << c.command;
        }
    }
    CrontabEntry entry = entryOf("\"e\" All 10:00 x", "printf \\%s", CronFlavor::cronie);
    EXPECT_EQ(entry.line, "");
    EXPECT_EQ(entry.note,
              "no line written: a % follows a backslash (an odd run of them), which cronie cannot "
              "pass on");
    EXPECT_EQ(entryOf("\"e\" All 10:00 x", "printf \\%s").line,
              "0 10 * * * cd '/srv/jobs' || exit 1; printf \\\\\\%s");
}

// What cronie gives the shell for the command field `field`, as its
// crontab(5) documents and its do_command reads it: a backslash escapes a %
// right after it (the backslash is dropped), any other backslash stays with
// the character after it, and an unescaped % ends the command (what follows
// is standard input). Gives false when a % ends it.
bool cronieReads(const std::string& field, std::string& command) {
    command.clear();
    bool escaped = false;
    for (const char c : field) {
        if (escaped) {
            if (c == '%') {
                command.back() = '%';
            } else {
                command += c;
            }
            escaped = false;
        } else if (c == '\\') {
            command += c;
            escaped = true;
        } else if (c == '%') {
            return false;
        } else {
            command += c;
        }
    }
    return true;
}

// Every text of an alphabet of its own up to `length`.
std::vector<std::string> textsOf(const std::string& alphabet, std::size_t length) {
    std::vector<std::string> texts = {""};
    for (std::size_t from = 0; from < texts.size(); ++from) {
        if (texts[from].size() < length) {
            for (const char c : alphabet) {
                texts.push_back(texts[from] + c);
            }
        }
    }
    return texts;
}

// Each command of backslashes, percent signs and one other letter reaches the
// shell as it is from its cronie field; one without a field has none that
// cronie reads as it, up to three characters longer.
TEST(Crontab, CronieReadsEachFieldAsItsCommandAndNoFieldGivesTheRest) {
    std::map<std::string, std::string> fieldOf;
    for (const std::string& field : textsOf("\\%a", 9)) {
        std::string command;
        if (cronieReads(field, command)) {
            fieldOf.emplace(command, field);
        }
    }
    for (const std::string& command : textsOf("\\%a", 6)) {
        std::string escaped, read;
        if (cronEscape(command, CronFlavor::cronie, escaped) == 0) {
            EXPECT_TRUE(cronieReads(escaped, read)) << command << " as " << escaped;
            EXPECT_EQ(read, command) << escaped;
        } else {
            EXPECT_EQ(fieldOf.count(command), 0u)
                << command << " is read from " << fieldOf[command];
        }
    }
}

TEST(Crontab, ALineCronCannotTakeIsLeftOutWithItsOwnReason) {
    const ExportSource broken{"/srv/a\nb/ev.cfg", "/srv/a\nb", "ev.cfg", 0644};
    EXPECT_EQ(entryOf("\"e\" All 10:00 x", "x", CronFlavor::debian, broken).note,
              "no line written: the directory's name holds a line break");
    // The file's own CR bytes never reach a line: a break comes with a value.
    EXPECT_EQ(entryOf("\"e\" All 10:00 x", "echo a\rb").note,
              "no line written: a %NAME% value puts a line break in its command");
    // Debian's crontab(1) installs a command field of 998 characters, not 999.
    const std::size_t room = DEBIAN_CRON_COMMAND_LIMIT - kCd.size() + 1;
    EXPECT_EQ(entryOf("\"e\" All 10:00 x", std::string(room, 'y')).line.size(),
              std::string("0 10 * * * ").size() + DEBIAN_CRON_COMMAND_LIMIT);
    EXPECT_EQ(entryOf("\"e\" All 10:00 x", std::string(room + 1, 'y')).note,
              "no line written: its command is 999 characters long, and Debian's cron takes at "
              "most 998");
    // A backslash counts twice, as it is written twice.
    EXPECT_EQ(entryOf("\"e\" All 10:00 x", std::string(room - 1, 'y') + "\\").line, "");
    EXPECT_NE(entryOf("\"e\" All 10:00 x", std::string(room + 1, 'y'), CronFlavor::cronie).line,
              "");
}

// The crontab goes to a pipe; what it leaves out must reach the terminal.
TEST(Crontab, EachEventThatCanRunButHasNoLineIsNamedOnStandardError) {
    EventList list;
    for (const char* line : {"\"Lo\x1b[2Kng\" All 10:00 l", "\"Fine\" All 11:00 f",
                             "\"Never\" 30-Feb 10:00 n", "\"Pct\" All 12:00 p"}) {
        ASSERT_EQ(parseEventLine(list, line), 0) << line;
    }
    const char* commands[] = {"", "f", "n", "printf \\%s"};
    const std::string tooLong(DEBIAN_CRON_COMMAND_LIMIT, 'y');
    std::vector<ExportedEvent> events;
    std::uint32_t number = 0;
    for (const Event* event = list.head(); event != nullptr; event = event->next, ++number) {
        events.push_back({number + 1, number + 3, "", event,
                          number == 0 ? tooLong : commands[number], exportRuleOf(*event), false});
    }
    const std::string kept = "Line 4, event 2 \"Fine\"\n";
    struct Case {
        CronFlavor flavor;
        std::string notice;
        std::string comment;
    } cases[] = {
        {CronFlavor::debian,
         "Line 3, event 1 \"Lo\\033[2Kng\" not exported: its command is " +
             std::to_string(tooLong.size() + kCd.size() - 1) +
             " characters long, and Debian's cron takes at most 998\n",
         "# Line 3, event 1 \"Lo\\033[2Kng\": no line written: its command is"},
        {CronFlavor::cronie,
         "Line 6, event 4 \"Pct\" not exported: a % follows a backslash (an odd run of them), "
         "which cronie cannot pass on\n",
         "# Line 6, event 4 \"Pct\": no line written: a % follows a backslash"},
    };
    for (const Case& c : cases) {
        const Crontab crontab = crontabOf(kSource, events, c.flavor);
        EXPECT_EQ(crontab.notice, c.notice);
        EXPECT_FALSE(crontab.complete);
        EXPECT_NE(crontab.text.find(c.comment), std::string::npos) << crontab.text;
        EXPECT_NE(crontab.text.find(kept), std::string::npos) << crontab.text;
    }
    // An event that never runs loses nothing: it is reported as a bad line.
    events.erase(events.begin());
    events.pop_back();
    const Crontab whole = crontabOf(kSource, events, CronFlavor::cronie);
    EXPECT_EQ(whole.notice, "");
    EXPECT_TRUE(whole.complete);
}

// Events of `count` lines, one a line, each at 03:00 but those listed.
struct ManyEvents {
    explicit ManyEvents(std::size_t count, const std::vector<std::size_t>& never = {}) {
        for (std::size_t i = 0; i < count; ++i) {
            const bool runs = std::find(never.begin(), never.end(), i) == never.end();
            const std::string line =
                "\"e" + std::to_string(i) + "\" " + (runs ? "All" : "30-Feb") + " 03:00 x";
            EXPECT_EQ(parseEventLine(list, line.c_str()), 0);
        }
        std::uint32_t number = 0;
        for (const Event* event = list.head(); event != nullptr; event = event->next) {
            ++number;
            events.push_back({number, number, "", event, "x", exportRuleOf(*event), false});
        }
    }
    EventList list;
    std::vector<ExportedEvent> events;
};

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t jobCount(const std::string& text) {
    std::size_t jobs = 0;
    for (std::size_t at = text.find("\n0 3 "); at != std::string::npos;
         at = text.find("\n0 3 ", at + 1)) {
        ++jobs;
    }
    return jobs;
}

// The lines a crontab of Debian's cron may give its events: room is left for
// the user's own MAILTO="" and the like.
constexpr std::size_t kForEvents = DEBIAN_CRON_LINE_LIMIT - CRONTAB_LINES_LEFT_FREE;

TEST(Crontab, DebiansTenThousandLinesGiveWayFirstTheBlankLinesThenTheCommentsThenEvents) {
    const std::string limit =
        "# Debian's cron takes at most 10000 lines a crontab. This one keeps 10 of them\n"
        "# for lines of your own (MAILTO=\"\" and the like), so ";
    // A blank line, a comment, two variables and a line an event: the most that fit whole.
    const std::size_t header =
        lineCount(crontabOf(kSource, ManyEvents(0).events, CronFlavor::debian).text);
    const std::size_t whole = (kForEvents - header) / 5;
    struct Case {
        std::size_t events;
        std::string note;  // in the header
        std::string notice;
    } cases[] = {
        {whole, "", ""},
        {whole + 1, limit + "it has no blank lines.\n",
         "The crontab has no blank lines: Debian's cron takes at most 10000 lines\n"},
        {3200, limit + "only the events without\n# a line have a comment here.\n",
         "The crontab has no comments on the events that have a line: Debian's cron takes at "
         "most 10000 lines\n"},
    };
    const ScopedVariable state("XDG_STATE_HOME", "/state");
    for (const Case& c : cases) {
        ManyEvents many(c.events, {7});
        const Crontab crontab = crontabOf(kSource, many.events, CronFlavor::debian);
        EXPECT_LE(lineCount(crontab.text), kForEvents) << c.events;
        EXPECT_EQ(jobCount(crontab.text), c.events - 1) << c.events;
        EXPECT_TRUE(crontab.complete);
        EXPECT_EQ(crontab.notice, c.notice);
        const std::string head = crontab.text.substr(
            0,
            std::min(crontab.text.find("\n# Line "), crontab.text.find("\nTEMPOLET_EVENT_NU")) + 1);
        EXPECT_TRUE(head.ends_with("--export-crontab=cronie for it).\n" + c.note +
                                   "TEMPOLET_EVENT_FILE=/srv/jobs/ev.cfg\n"
                                   "TEMPOLET_RUN_LOG=/state/tempolet/ev.runs.log\n" +
                                   (c.note.empty() ? "\n" : "")))
            << head;
        // The event without a line keeps its comment in every layout.
        EXPECT_NE(crontab.text.find("# Line 8, event 8 \"e7\": it never runs, no line written\n"),
                  std::string::npos);
    }
    // cronie has no such limit that is known: its crontab stays whole.
    ManyEvents many(3400);
    const Crontab cronie = crontabOf(kSource, many.events, CronFlavor::cronie);
    EXPECT_EQ(cronie.notice, "");
    EXPECT_GT(lineCount(cronie.text), DEBIAN_CRON_LINE_LIMIT);
}

// Each event past the limit is named, one alone as well as hundreds.
TEST(Crontab, EventsPastTheLimitAreLeftOutAndEachIsNamed) {
    const std::size_t kept =
        jobCount(crontabOf(kSource, ManyEvents(10500).events, CronFlavor::debian).text);
    for (const std::size_t count : {kept + 1, std::size_t{10500}}) {
        ManyEvents many(count);
        const Crontab crontab = crontabOf(kSource, many.events, CronFlavor::debian);
        // Three lines an event: its two variables and its line, up to the limit.
        EXPECT_LE(lineCount(crontab.text), kForEvents);
        EXPECT_GT(lineCount(crontab.text) + 3, kForEvents);
        EXPECT_EQ(jobCount(crontab.text), kept);
        const std::size_t around =
            lineCount(crontab.text.substr(0, crontab.text.find("\nTEMPOLET_EVENT_NU") + 1)) +
            lineCount(crontab.text.substr(crontab.text.find("# The events' variables end here.")));
        EXPECT_EQ(kept, (kForEvents - around) / 3);
        EXPECT_FALSE(crontab.complete);
        std::string named;
        for (std::size_t n = kept + 1; n <= count; ++n) {
            named += "Line " + std::to_string(n) + ", event " + std::to_string(n) + " \"e" +
                     std::to_string(n - 1) +
                     "\" not exported: Debian's cron takes at most 10000 lines a crontab\n";
        }
        EXPECT_EQ(crontab.notice, named +
                                      "The crontab has no comments on the events that have a "
                                      "line: Debian's cron takes at most 10000 lines\n");
        EXPECT_NE(crontab.text.find("it holds the events up\n# to line " + std::to_string(kept) +
                                    "; those from line " + std::to_string(kept + 1) +
                                    " on are left out.\n"),
                  std::string::npos);
    }
}

TEST(Crontab, TheTextNamesItsCronEachEventAndItsLine) {
    EventList list;
    ASSERT_EQ(parseEventLine(list, "\"Back\x1b[2Kup\" All 23:30 b"), 0);
    ASSERT_EQ(parseEventLine(list, "\"Never\" 30-Feb 23:30 n"), 0);
    const std::vector<ExportedEvent> events = {
        {1, 4, "", list.head(), "b", exportRuleOf(*list.head()), false},
        {2, 9, "", list.head()->next, "n", exportRuleOf(*list.head()->next), false}};
    const ScopedVariable state("XDG_STATE_HOME", "/state");
    std::string text = crontabOf(kSource, events, CronFlavor::debian).text;
    // The variables of all, then of each event, and none for the lines below.
    EXPECT_EQ(text.substr(text.find("\nTEMPOLET_EVENT_FILE")),
              "\nTEMPOLET_EVENT_FILE=/srv/jobs/ev.cfg\n"
              "TEMPOLET_RUN_LOG=/state/tempolet/ev.runs.log\n"
              "\n# Line 4, event 1 \"Back\\033[2Kup\"\n"
              "TEMPOLET_EVENT_NUMBER=1\nTEMPOLET_EVENT_NAME=Back\x1b[2Kup\n"
              "30 23 * * * cd '/srv/jobs' || exit 1; b\n"
              "\n# Line 9, event 2 \"Never\": it never runs, no line written\n"
              "# The events' variables end here.\n"
              "TEMPOLET_EVENT_NAME=\"\"\nTEMPOLET_EVENT_NUMBER=\"\"\nTEMPOLET_EVENT_FILE=\"\"\n"
              "TEMPOLET_RUN_LOG=\"\"\n");
    EXPECT_EQ(text.rfind("# Crontab for Debian's cron, written by tempolet-check from\n"
                         "# the events of /srv/jobs/ev.cfg.\n",
                         0),
              0u);
    EXPECT_NE(text.find("each \\ is written \\\\ and each % is written \\%"), std::string::npos);
    text = crontabOf(kSource, events, CronFlavor::cronie).text;
    EXPECT_EQ(text.rfind("# Crontab for cronie, written by tempolet-check from\n", 0), 0u);
    EXPECT_NE(text.find("cronie has no\n#   spelling for a % after an odd run of backslashes"),
              std::string::npos);
}

// cron reads a variable's value bare, or in quotes that it strips, and knows
// no escapes: each name gets the spelling that reads back as it is, or an
// empty value and a word in its comment.
TEST(Crontab, EachEventsNameReachesCronAsItIs) {
    struct Case {
        const char* line;     // the event line
        const char* written;  // its TEMPOLET_EVENT_NAME line; null: cannot be given
    };
    const Case cases[] = {
        {"\"plain\" All 1:00 x", "TEMPOLET_EVENT_NAME=plain"},
        {"\"two words\" All 1:00 x", "TEMPOLET_EVENT_NAME=two words"},
        {"\"a \"\"q\"\" b\" All 1:00 x", "TEMPOLET_EVENT_NAME=a \"q\" b"},
        {"\"100% \\ #1\" All 1:00 x", "TEMPOLET_EVENT_NAME=100% \\ #1"},
        {"\"\"\"q\"\" it's\" All 1:00 x", nullptr},
        {"\"\"\"q\" All 1:00 x", "TEMPOLET_EVENT_NAME='\"q'"},
        {"\"'s\" All 1:00 x", "TEMPOLET_EVENT_NAME=\"'s\""},
        {"\"\"\"q\"\"\" All 1:00 x", nullptr},
        {"\"'s'\" All 1:00 x", nullptr},
        {"\" lead\" All 1:00 x", "TEMPOLET_EVENT_NAME=\" lead\""},
        {"\"trail \" All 1:00 x", nullptr},
    };
    for (const Case& c : cases) {
        EventList list;
        ASSERT_EQ(parseEventLine(list, c.line), 0) << c.line;
        const std::vector<ExportedEvent> events = {
            {1, 1, "", list.head(), "x", exportRuleOf(*list.head()), false}};
        const std::string text = crontabOf(kSource, events, CronFlavor::debian).text;
        const std::string expected =
            std::string(c.written != nullptr ? c.written : "TEMPOLET_EVENT_NAME=\"\"") + "\n";
        EXPECT_NE(text.find("\nTEMPOLET_EVENT_NUMBER=1\n" + expected), std::string::npos)
            << c.line << "\n"
            << text;
        EXPECT_EQ(text.find("cron cannot be given its name whole") != std::string::npos,
                  c.written == nullptr)
            << c.line;
    }
}

}  // namespace
}  // namespace tempolet
