/*
 * Checks the JSON output character by character: first the escaping of strings on its own, then
 * whole run objects made from parsed event lines. The run tests set a time zone and pass a fixed
 * start moment to nextRuns, so the expected text does not depend on the machine's zone or on
 * today's date.
 */
#include "check/check_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schedule/event_parser.h"
#include "tests/support/fake_clock.h"

namespace tempolet {
namespace {

// Each row holds an input and the exact JSON expected. Some literals are split after a hex escape
// such as \x9B because the digit that follows would otherwise be read as part of it.
TEST(CheckJson, StringsEscapeControlsAndKeepValidUtf8) {
    const char* const cases[][2] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x95\x92",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x95\x92\""},
        // C1 controls are valid UTF-8, but act on a terminal that shows them.
        {"\xC2\x9B"
         "1m \xC2\x80",
         R"("\u009b1m \u0080")"},
        // So do the bidirectional controls; their neighbours stay.
        {"\xD8\x9C \xE2\x80\x8E\xE2\x80\x8F \xE2\x80\xAA\xE2\x80\xAE \xE2\x81\xA6\xE2\x81\xA9",
         R"("\u061c \u200e\u200f \u202a\u202e \u2066\u2069")"},
        {"\xD8\x9B\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0",
         "\"\xD8\x9B\xE2\x80\x8D\xE2\x80\x90\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2"
         "\xA0\""},
        // Not UTF-8: each byte is the replacement character.
        {"M\xFCller", R"("M\ufffdller")"},
        {"\x9B"
         "1m",
         R"("\ufffd1m")"},
        {"\xC3", R"("\ufffd")"},                                // cut short
        {"\xC0\x80", R"("\ufffd\ufffd")"},                      // overlong
        {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},            // a surrogate
        {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // past U+10FFFF
        {"\xE2\x82", R"("\ufffd\ufffd")"},
    };
    // The input is printed on a mismatch to show which row failed.
    for (const auto& c : cases) {
        EXPECT_EQ(jsonString(c[0]), c[1]) << c[0];
    }
    // A null byte would end a plain C string early, so this case stands outside the table and
    // gives its length, 3.
    EXPECT_EQ(jsonString(std::string_view("a\0b", 3)), R"("a\u0000b")");
}

TEST(CheckJson, ARunOnTimeAndALateRunInBerlin) {
    // Berlin is two hours ahead of UTC in July, so 18:00 local must come out as 16:00 UTC.
    ScopedTimeZone zone(berlinZone());
    EventList list;
    ASSERT_EQ(parseEventLine(list, R"("A" All 18:00 a)"), 0);
    // The doubled quotes in the event line stand for one quote each in the name, which the JSON
    // then escapes with backslashes.
    ASSERT_EQ(parseEventLine(list, R"("B ""x""" All 09:00 b)"), 0);
    std::vector<std::string> lines;
    // B is due at 09:00 but stands after A in the list, so it is expected at 18:00 with its due
    // time shown, while A has a null one.
    for (const ScheduledRun& run : nextRuns(list, localTime("2024-07-05 08:00:00"), 2)) {
        lines.push_back(formatRunJson(run));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"({"date":"2024-07-05","weekday":"Fri","time":"18:00",)"
                         R"("utc_offset":"+02:00","utc":"2024-07-05T16:00:00Z","event":1,)"
                         R"("name":"A","due":null})",
                         R"({"date":"2024-07-05","weekday":"Fri","time":"18:00",)"
                         R"("utc_offset":"+02:00","utc":"2024-07-05T16:00:00Z","event":2,)"
                         R"("name":"B \"x\"","due":"09:00"})"}));
}

// Past the years that std::chrono's calendar holds, the run still has its date.
TEST(CheckJson, ARunPastTheYear32767) {
    ScopedTimeZone zone("UTC0");
    EventList list;
    ASSERT_EQ(parseEventLine(list, R"("New year" 1-Jan 12:00 x V)"), 0);
    // Starting on the last day of 32767 makes the next 1 January fall in 32768, one past the
    // largest std::chrono::year.
    const std::vector<ScheduledRun> runs = nextRuns(list, utcTime("32767-12-31 00:00:00"), 1);
    // Stops the test here when there is no run, as runs[0] below needs one.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(formatRunJson(runs[0]), R"({"date":"32768-01-01","weekday":"Mon","time":"12:00",)"
                                      R"("utc_offset":"+00:00","utc":"32768-01-01T12:00:00Z",)"
                                      R"("event":1,"name":"New year","due":null})");
}

}  // namespace
}  // namespace tempolet
