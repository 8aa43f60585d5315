/*
 * Pins the exact texts that systemd_units.h produces, comparing strings in memory without running
 * systemd or touching a directory. Two helpers turn a line of an event file into input through the
 * real parser: one takes the parsed rule to its calendar values, the other takes the whole event
 * to its timer and service texts. No state is shared, so the tests can run in any order, and table
 * rows use EXPECT checks, so one failing row does not hide the next. The unit names, owner lines
 * and place-free texts are what unit_directory.cpp relies on to recognise its files and to see
 * which event moved.
 */
#include "check/export/systemd_units.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "schedule/event_parser.h"

namespace tempolet {
namespace {

using Values = std::vector<std::string>;

// The rule goes through a complete event line, so "Tue,1" is parsed as `"e" Tue,1 07:05 x`. A line
// that does not parse is reported by the check on the result, so a row that expects no values
// cannot pass merely because its rule was refused.
Values valuesOf(const char* dateRule, const char* time = "07:05") {
    EventList list;
    std::string line = std::string("\"e\" ") + dateRule + " " + time + " x";
    EXPECT_EQ(parseEventLine(list, line.c_str()), 0) << line;
    return list.head() != nullptr ? onCalendarValues(exportRuleOf(*list.head())) : Values{};
}

// Which dates these values match is proven against systemd itself by the
// end-to-end test; here the texts are pinned.
TEST(OnCalendar, EachPartOfARuleBecomesAValueOfItsOwn) {
    // Week n covers days 7n-6 to 7n: week 2 is 08..14 and week 4 is 22..28. Week 5 means the last
    // seven days of the month, written ~07/1: from the seventh day before the end, every day
    // onwards. It needs a value of its own, so "Fri,4|5" gives two, while all five weeks together
    // fold into a plain Fri. Day numbers are dropped for months that lack them: "31-Feb|Mar" keeps
    // only March, "30|Mon-Feb" keeps only the Mondays, and "31-Apr|Jun" leaves nothing.
    struct Case {
        const char* rule;
        Values values;
    } cases[] = {
        {"All", {"*-*-* 07:05:00"}},
        {"Week", {"Mon..Fri *-*-* 07:05:00"}},
        {"WeekEnd", {"Sat,Sun *-*-* 07:05:00"}},
        {"Sun|Mon|Tue", {"Mon,Tue,Sun *-*-* 07:05:00"}},
        {"1|2|3|15", {"*-*-01..03,15 07:05:00"}},
        {"15|Mon", {"*-*-15 07:05:00", "Mon *-*-* 07:05:00"}},
        {"Tue,1", {"Tue *-*-01..07 07:05:00"}},
        {"Tue,2|4", {"Tue *-*-08..14,22..28 07:05:00"}},
        {"Fri,5", {"Fri *-*~07/1 07:05:00"}},
        {"Fri,4|5", {"Fri *-*-22..28 07:05:00", "Fri *-*~07/1 07:05:00"}},
        {"Fri,1|2|3|4|5", {"Fri *-*-* 07:05:00"}},
        {"All,3-Jan|Feb|Mar|Dec", {"*-01..03,12-15..21 07:05:00"}},
        {"1|Sat-Jan|Jul", {"*-01,07-01 07:05:00", "Sat *-01,07-* 07:05:00"}},
        {"29-Feb", {"*-02-29 07:05:00"}},
        {"31-Feb|Mar", {"*-03-31 07:05:00"}},
        {"30|Mon-Feb", {"Mon *-02-* 07:05:00"}},
        {"Mon-", {"Mon *-*-* 07:05:00"}},
        {"31-Apr|Jun", {}},
        {"|,1", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valuesOf(c.rule), c.values) << c.rule;
    }
    // The earliest and the latest minute of a day; a one-digit hour is padded to two digits.
    EXPECT_EQ(valuesOf("All", "0:00"), Values{"*-*-* 00:00:00"});
    EXPECT_EQ(valuesOf("All", "23:59"), Values{"*-*-* 23:59:00"});
}

// Inside the double quotes only a few characters change: a quote or backslash gets a backslash
// before it, % and $ are doubled, and control bytes become \x escapes. A semicolon stays bare,
// because within quotes it separates no commands. The two bytes of a UTF-8 é pass through, while a
// lone E9 byte is no valid UTF-8 and becomes \xe9. An empty text still gives "", so the argument
// is not lost.
TEST(ExecArgument, QuotesWhatSystemdWouldChange) {
    struct Case {
        std::string text, argument;
    } cases[] = {
        {"echo hi", "\"echo hi\""},
        {"", "\"\""},
        {"a \"b\" 'c'", "\"a \\\"b\\\" 'c'\""},
        {"back\\slash\\", "\"back\\\\slash\\\\\""},
        {"date +%F 100%", "\"date +%%F 100%%\""},
        {"echo $HOME ${USER} $$", "\"echo $$HOME $${USER} $$$$\""},
        {"a;b ; c", "\"a;b ; c\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"latin \xE9", "\"latin \\xe9\""},
        {"bell\x07", "\"bell\\x07\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(execArgument(c.text), c.argument) << c.text;
    }
}

using Names = std::vector<std::string>;

Names namesOf(const std::string& file, const std::vector<std::string_view>& events) {
    return unitNames(file, events);
}

TEST(UnitNames, ComeFromTheFileAndTheEventsNameAndTellEqualNamesApart) {
    EXPECT_EQ(namesOf("events.cfg", {"Backup"}), Names{"tempolet-events-backup"});
    EXPECT_EQ(namesOf("My Jobs.cfg", {"Say \"hi\" & bye!"}), Names{"tempolet-my-jobs-say-hi-bye"});
    // With nothing before the extension, the file's part is left out together with its dash, so no
    // double dash appears.
    EXPECT_EQ(namesOf(".cfg", {"a"}), Names{"tempolet-a"});
    EXPECT_EQ(namesOf("caf\xC3\xA9.cfg", {"\xC3\xA9t\xC3\xA9"}), Names{"tempolet-caf-t"});
    // The file's part is cut to 64 characters: 9 for "tempolet-", 64 for the x's and 2 for "-a"
    // make 75.
    EXPECT_EQ(namesOf(std::string(300, 'x') + ".cfg", {"a"})[0].size(), 9u + 64 + 2);
    // Here the 64th character is the dash itself. It is dropped after the cut, as otherwise "-a"
    // behind it would make the double dash that is reserved for numbering.
    EXPECT_EQ(namesOf(std::string(63, 'x') + "-y.cfg", {"a"}),
              Names{"tempolet-" + std::string(63, 'x') + "-a"});
    // Without a letter or digit of ASCII a name is its hash, whatever its place.
    EXPECT_EQ(namesOf("j.cfg", {"", "\xE6\x97\xA5", "--"}),
              (Names{"tempolet-j-811c9dc5", "tempolet-j-80d4e4fd", "tempolet-j-20cd1d0f"}));
    // Later ones of equal names are numbered with two dashes, which no name gives.
    EXPECT_EQ(namesOf("j.cfg", {"Backup", "backup!", "Backup 2", "BACKUP", "backup--2"}),
              (Names{"tempolet-j-backup", "tempolet-j-backup--2", "tempolet-j-backup-2",
                     "tempolet-j-backup--3", "tempolet-j-backup-2--2"}));
    EXPECT_EQ(readmeName("My Jobs.cfg"), "tempolet-my-jobs.README");
    EXPECT_EQ(readmeName(".cfg"), "tempolet.README");
}

TEST(UnitNames, StayWhenAnEventOfAnotherNameComesOrGoesAbove) {
    const std::vector<std::string_view> before = {"Backup", "Report", "Backup", "x", "Mail", "x"};
    const Names first = namesOf("jobs.cfg", before);
    std::set<std::string> distinct(first.begin(), first.end());
    // Six events with only four different names must still give six unit names, or two events
    // would write the same files.
    EXPECT_EQ(distinct.size(), before.size());
    // Also a name that looks like the one a later "x" or "Backup" is given.
    for (const char* name : {"New", "x-2", "x 2", "Backup-2", "backup--3"}) {
        std::vector<std::string_view> inserted = before;
        // The front is the hardest place for an insertion, since it shifts the position of every
        // other event.
        inserted.insert(inserted.begin(), name);
        Names second = namesOf("jobs.cfg", inserted);
        EXPECT_EQ(std::set<std::string>(second.begin(), second.end()).size(), inserted.size())
            << name;
        // With the new event's own name taken out, the rest must equal the earlier list entry by
        // entry. "x-2" gives ...-x-2 while the second "x" holds ...-x--2, so neither pushes the
        // other aside.
        second.erase(second.begin());
        EXPECT_EQ(second, first) << name;
    }
    std::vector<std::string_view> removed = before;
    removed.erase(removed.begin() + 1);  // "Report"
    Names third = namesOf("jobs.cfg", removed);
    // Puts the removed event's name back at its index, so that the two lists line up for the
    // comparison.
    third.insert(third.begin() + 1, first[1]);
    EXPECT_EQ(third, first);
}

TEST(UnitOwner, TheFirstLineNamesTheEventFileExactly) {
    const ExportSource source{"/srv/jobs/ev.cfg", "/srv/jobs", "ev.cfg", 0644};
    const ExportSource odd{"/srv/a\\b\x1b/ev.cfg", "/srv/a\\b\x1b", "ev.cfg", 0644};
    EXPECT_EQ(ownerLine(source.eventFile), "# Written by tempolet-check from /srv/jobs/ev.cfg");
    EXPECT_EQ(ownerLine(odd.eventFile), "# Written by tempolet-check from /srv/a\\\\b\\x1b/ev.cfg");
    struct Case {
        std::string text;
        bool ours, byExport;
    } cases[] = {
        {"# Written by tempolet-check from /srv/jobs/ev.cfg\n# x\n", true, true},
        {"# Written by tempolet-check from /srv/jobs/ev.cfg", true, true},
        // As units were written when their names carried the event's number.
        {"# Written by tempolet-check from /srv/jobs/ev.cfg, line 12, event 3:\n# x\n", true, true},
        {"Timers for the events of /srv/jobs/ev.cfg, written by tempolet-check.\n", true, true},
        {"# Written by tempolet-check from /srv/jobs/ev.cfg, line 5/x.cfg, line 1, event 1:\n",
         false, true},
        {"# Written by tempolet-check from /srv/jobs/ev.cfg.old\n", false, true},
        {"# Written by tempolet-check from /srv/jobs/ev.txt\n", false, true},
        {"Timers for the events of /srv/other.cfg, written by tempolet-check.\n", false, true},
        {"[Unit]\nDescription=mine\n", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writtenFor(c.text, source), c.ours) << c.text;
        EXPECT_EQ(writtenByExport(c.text), c.byExport) << c.text;
    }
    // A bidirectional control is escaped now; units that hold it raw are still ours.
    const ExportSource turned{"/srv/a\xE2\x80\xAE/ev.cfg", "/srv/a\xE2\x80\xAE", "ev.cfg", 0644};
    EXPECT_EQ(ownerLine(turned.eventFile),
              "# Written by tempolet-check from /srv/a\\xe2\\x80\\xae/ev.cfg");
    EXPECT_TRUE(writtenFor(ownerLine(turned.eventFile) + "\n", turned));
    EXPECT_TRUE(writtenFor("# Written by tempolet-check from /srv/a\xE2\x80\xAE/ev.cfg\n", turned));
    // Both event files are called ev.cfg, so only the directory tells them apart here.
    EXPECT_FALSE(writtenFor(ownerLine(turned.eventFile) + "\n", source));
}

TEST(UnitOwner, ARefusalSaysWhetherTheFilesNamesOrTheEventsNamesMeet) {
    // The literals are split after \x1b because a hex escape takes every hex digit that follows,
    // and the "b" would become part of it.
    const ExportSource source{
        "/srv/jobs/a\x1b"
        "b.cfg",
        "/srv/jobs",
        "a\x1b"
        "b.cfg",
        0644};
    // The source's file part is "a-b". The first row matches only if the escape in the path is
    // undone: read literally, a\x1bb would give "a-x1bb", which is what the fourth row really is.
    // In the third row the file part is just "a", so names can meet only through the events: "a"
    // with an event "b c" and "a-b" with an event "c" both end in a-b-c.
    struct Case {
        std::string firstLine;
        bool fileNames;
    } cases[] = {
        {"# Written by tempolet-check from /srv/other/a\\x1bb.txt", true},
        {"# Written by tempolet-check from /srv/a\\\\b/A b.cfg", true},
        {"# Written by tempolet-check from /srv/jobs/a.cfg", false},
        {"# Written by tempolet-check from /srv/jobs/a-x1bb.cfg", false},
        {"# Written by tempolet-check from /srv/x/a b.cfg, line 3, event 1:", true},
        {"Timers for the events of /srv/x/a?b.cfg, written by tempolet-check.", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whyNamesMeet(c.firstLine + "\n[Unit]\n", source).starts_with("; give"),
                  c.fileNames)
            << c.firstLine;
    }
}

// Units of the event `line`, number `number` on line `lineNumber`, from `source`.
std::pair<std::string, std::string> unitsOf(const ExportSource& source, const char* line,
                                            std::uint32_t number, std::uint32_t lineNumber) {
    // The event points into this list, which therefore has to live until both texts are built; the
    // returned strings are independent of it.
    EventList list;
    EXPECT_EQ(parseEventLine(list, line), 0) << line;
    const ExportedEvent event{
        number, lineNumber, line, list.head(), "run it", exportRuleOf(*list.head()), false};
    return {timerUnitText(source, event), serviceUnitText(source, event)};
}

// The timer does not depend on the event's place; the service only by the
// event's number, which its command is given as the scheduler gives it.
TEST(UnitText, DependsOnTheEventsPlaceOnlyByItsNumberAndNoLineEndsInABackslash) {
    const ExportSource source{"/srv/jobs/ev.cfg", "/srv/jobs", "ev.cfg", 0644};
    const auto first = unitsOf(source, "\"B\" All 10:00 x", 1, 1);
    const auto later = unitsOf(source, "\"B\" All 10:00 x", 7, 30);
    EXPECT_EQ(first.first, later.first);
    std::string renumbered = later.second;
    renumbered.replace(renumbered.find("NUMBER=7"), 8, "NUMBER=1");
    EXPECT_EQ(first.second, renumbered);
    const auto [timer, service] = unitsOf(source, "\"B\\\" All 10:00 \"x \\\"", 1, 1);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix.
    // The event's line is repeated in a comment with its backslashes doubled, while the
    // description keeps a single one, which is harmless there because text follows it.
    EXPECT_EQ(timer.rfind("# Written by tempolet-check from /srv/jobs/ev.cfg\n"
                          "# \"B\\\\\" All 10:00 \"x \\\\\"\n[Unit]\nDescription=Tempolet \"B\\\" "
                          "(ev.cfg)\n",
                          0),
              0u)
        << timer;
    // A backslash at the end of a line would join the next line to it.
    for (const char* directory : {"/srv/a\\", "/srv/a ", "/srv/a\\\\"}) {
        const ExportSource odd{std::string(directory) + "/ev.cfg", directory, "ev.cfg", 0644};
        const std::string text = unitsOf(odd, "\"B\\\" All 10:00 x\\", 1, 1).second;
        // The added slash names the same directory but moves a backslash or space away from the
        // end of the line, where systemd would join the next line or strip the space.
        EXPECT_NE(text.find("\nWorkingDirectory=" + std::string(directory) + "/\n"),
                  std::string::npos)
            << text;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             end = text.find('\n', end + 1)) {
            std::size_t backslashes = 0;
            // Counts the backslashes directly before the line feed; the bound keeps the index from
            // running below the start of the text. An even count is a row of escaped pairs,
            // whereas an odd one leaves a last backslash that continues the line.
            while (backslashes < end && text[end - 1 - backslashes] == '\\') {
                ++backslashes;
            }
            EXPECT_EQ(backslashes % 2, 0u) << text.substr(0, end);
        }
    }
    // A directory with an ordinary ending gets no extra slash.
    EXPECT_NE(
        unitsOf(source, "\"B\" All 10:00 x", 1, 1).second.find("\nWorkingDirectory=/srv/jobs\n"),
        std::string::npos);
}

// A re-export writes each unit whole again: what the user adds must go where
// it does not write.
// Each value reads back as it is after systemd's unquoting, its C escapes and
// its specifiers; a value that systemd would refuse is no line.
TEST(UnitText, EnvironmentLinesKeepEveryValue) {
    struct Case {
        std::string value;
        const char* line;  // null: systemd cannot be given it
    };
    // Unlike in a command argument, $ stays single here, while % is still doubled. A byte that is
    // not UTF-8 is refused rather than escaped. The last value is given its length of 4, since a
    // plain literal would end before the NUL.
    const Case cases[] = {
        {"plain", "Environment=\"N=plain\"\n"},
        {"a \"q\" \\ $HOME %i", "Environment=\"N=a \\\"q\\\" \\\\ $HOME %%i\"\n"},
        {"esc\x1b[1m\ttab", "Environment=\"N=esc\\x1b[1m\\x09tab\"\n"},
        {" lead and trail ", "Environment=\"N= lead and trail \"\n"},
        {"caf\xc3\xa9", "Environment=\"N=caf\xc3\xa9\"\n"},
        {"caf\xe9", nullptr},
        {std::string("nul\0", 4), nullptr},
    };
    for (const Case& c : cases) {
        std::string line;
        EXPECT_EQ(environmentSetting("N", c.value, line), c.line != nullptr ? 0 : -1) << c.value;
        // The text is compared only on success; what the line holds after a refusal is not pinned.
        if (c.line != nullptr) {
            EXPECT_EQ(line, c.line) << c.value;
        }
    }
}

TEST(UnitText, SendsTheUsersOwnSettingsToADropIn) {
    const ExportSource source{"/srv/jobs/ev.cfg", "/srv/jobs", "ev.cfg", 0644};
    const std::string timer = unitsOf(source, "\"B\" All 10:00 x", 1, 1).first;
    const std::string readme = systemdReadmeText("/srv/units", source, {"tempolet-ev-b"});
    // Both places must point to the drop-in, and neither may suggest adding the setting to the
    // unit itself: putFile replaces any file of ours whose text differs, so the edit would vanish
    // at the next export.
    for (const std::string& text : {timer, readme}) {
        EXPECT_NE(text.find("systemctl --user edit"), std::string::npos) << text;
        EXPECT_EQ(text.find("Add Persistent=true"), std::string::npos) << text;
    }
    EXPECT_NE(readme.find("replaces a unit edited by hand"), std::string::npos) << readme;
}

}  // namespace
}  // namespace tempolet
