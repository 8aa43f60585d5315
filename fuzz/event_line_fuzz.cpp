// Fuzzes parseEventLine, the description line and the due-event search.
// Input: one event line.
//
// Invariants for a line that parses:
// - the description line has at most 295 characters, the time in "HH:MM";
// - the rule written back in it, the time, the flags and the name and command
//   (quoted again) parse to the same event: every mask, time, flags and text;
// - at a time that the input chooses, the search finds a position exactly
//   when the event can ever match, that position matches and lies ahead, and
//   a year later the event is handed out when due.
// A rule with no day list (only weeks or months, e.g. "|,1") is written back
// without one (",1"); it is read back with the empty day list "|" in front.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "schedule/event_list.h"
#include "schedule/event_parser.h"

namespace {

using tempolet::Event;
using tempolet::EventList;

std::time_t now = 0;  // the time the search is given

void check(bool condition, const char* what, const std::string& detail = "") {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.c_str());
        std::abort();
    }
}

std::uint64_t hashOf(const std::uint8_t* data, std::size_t size) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 1099511628211ull;
    }
    return h;
}

// A token that extractToken reads back as `text`.
std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        out += *p;
        if (*p == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// Reads back the description of `event` and checks that it parses to `event`.
void checkRoundTrip(const Event& event, const char* description) {
    const std::string line = description;
    check(line.size() <= 295, "a description has at most 295 characters", line);
    const std::size_t nameLength = std::strlen(event.name);
    const std::size_t ruleStart = 1 + nameLength + 1 + (nameLength < 20 ? 20 - nameLength : 0) + 1;
    check(line.size() > ruleStart, "the description holds a rule", line);
    const std::size_t ruleEnd = line.find(' ', ruleStart);
    check(ruleEnd != std::string::npos, "the rule ends at a blank", line);
    std::string rule = line.substr(ruleStart, ruleEnd - ruleStart);
    const std::size_t timeStart = line.find_first_not_of(' ', ruleEnd);
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", event.timeOfDay / 60, event.timeOfDay % 60);
    check(line.compare(timeStart, 5, time) == 0, "the time is written HH:MM", line);
    const std::string flags = line.substr(line.rfind(' ') + 1);

    if (rule.empty() || rule[0] == ',' || rule[0] == '-') {
        rule = "|" + rule;
    }
    const std::string again =
        quoted(event.name) + " " + rule + " " + time + " " + quoted(event.command) + " " + flags;
    EventList list;
    check(tempolet::parseEventLine(list, again.c_str()) == 0, "the written rule parses",
          line + "\n" + again);
    const Event& back = *list.head();
    check(back.dayMask == event.dayMask && back.weekdayMask == event.weekdayMask &&
              back.weekMask == event.weekMask && back.monthMask == event.monthMask,
          "the written rule gives the same masks", line + "\n" + again);
    check(back.timeOfDay == event.timeOfDay && back.flags == event.flags,
          "time and flags read back", line);
    check(std::strcmp(back.name, event.name) == 0 && std::strcmp(back.command, event.command) == 0,
          "name and command read back", again);
}

// The search was positioned by the first description, at the input's time.
void checkSearch(EventList& list, const Event& event) {
    list.describeEvent(tempolet::SELECT_SEARCH_POSITION, now);
    const bool canMatch = tempolet::eventCanEverMatch(event);
    check((list.scheduledEvent() != nullptr) == canMatch,
          "the search is positioned exactly when the event can match");
    if (!canMatch) {
        check(list.takeDueEvent(now) == nullptr, "nothing is due that cannot match");
        return;
    }
    check(list.matchesDate(), "the position matches its date");
    check(!list.isDue(now), "the position lies ahead");
    check(list.takeDueEvent(now) == nullptr, "nothing is due before its moment");

    now += 366 * 86400;
    for (int i = 0; i < 4 && list.isDue(now); ++i) {
        std::uint16_t flags = 0xFFFF;
        const char* command = list.takeDueEvent(now, &flags);
        check(command != nullptr && std::strcmp(command, event.command) == 0,
              "a due event is handed out");
        check(flags == event.flags, "with its flags");
        check(list.scheduledEvent() != nullptr && list.matchesDate(),
              "the search moves on to a matching date");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::uint64_t seed = hashOf(data, size);
    // A zone with daylight saving now and then, given as a rule so that no
    // zone file is read.
    setenv("TZ", seed & 1 ? "CET-1CEST,M3.5.0,M10.5.0/3" : "UTC0", 1);
    tempolet::readZoneAgain();

    EventList list;
    EventList explained;
    std::string why;
    const int result = tempolet::parseEventLine(list, line.c_str());
    check(tempolet::parseEventLine(explained, line.c_str(), &why) == result,
          "asking for the reason changes no result");
    check(why.empty() == (result == 0), "a reason is given exactly on refusal");
    if (result != 0) {
        check(list.head() == nullptr, "a bad line appends nothing");
        return 0;
    }
    const Event* event = list.head();
    check(event != nullptr && event->next == nullptr, "a good line appends one event");
    check(std::strlen(event->command) >= 1 && std::strlen(event->command) <= 79,
          "the command has 1 to 79 characters");
    check(std::strlen(event->name) <= 39, "the name has at most 39 characters");
    check(event->timeOfDay < 1440 && (event->dayMask & 1u) == 0 && (event->weekdayMask & 1u) == 0,
          "fields in range");
    check((event->weekMask & ~0x3Eu) == 0 && (event->monthMask & ~0x1FFEu) == 0,
          "weeks and months in range");

    // Any moment from 1990 to about 2060; the search looks twelve years on.
    now = static_cast<std::time_t>(631152000 + (seed >> 1) % (70ull * 365 * 86400));
    const char* description = list.describeEvent(tempolet::SELECT_FIRST, now);
    check(description != nullptr, "a list of one event describes it");
    checkRoundTrip(*event, description);
    checkSearch(list, *event);
    return 0;
}
