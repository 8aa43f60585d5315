/*
 * Builds the checker's warnings on event lines that load but may not do what they seem to say.
 * LineWarnings::visit is called with a line's text and the event the parser made of it, and
 * compares the two. warningsOf works on the finished CheckedFile: it joins those warnings with the
 * ones that need the complete file, such as an event made late by one above it, and sorts them by
 * line. The late search works on indexes into the event list, which also serve for the file's
 * event lines.
 */
#include "check/check_warnings.h"

#include <algorithm>
#include <cctype>

#include "check/check_clock_changes.h"
#include "check/check_paths.h"
#include "check/check_schedule.h"
#include "check/check_slips.h"
#include "check/check_text.h"
#include "schedule/event_parser.h"
#include "support/ascii_case.h"

namespace tempolet {
namespace {

// One less than the array, for the closing NUL. Taken from the member itself, so the limit in the
// messages follows a change of its size; sizeof builds no Event.
constexpr std::size_t kNameKept = sizeof(Event{}.name) - 1;
constexpr std::size_t kCommandKept = sizeof(Event{}.command) - 1;

std::string lineName(std::uint32_t line) {
    return "line " + std::to_string(line);
}

void warnOnCuts(std::uint32_t line, const EventFields& fields, const Event& event,
                std::vector<LineReport>& warnings) {
    // The field is the whole token while the event holds what was kept, so the token's length is
    // the one to test. At exactly kNameKept characters nothing is said.
    if (fields.name.size() > kNameKept) {
        warnings.push_back(warningAt(line,
                                     "the name has " + std::to_string(fields.name.size()) +
                                         " characters; tempolet keeps the first " +
                                         std::to_string(kNameKept) + ": \"" + event.name + "\"",
                                     "shorten it to " + std::to_string(kNameKept) + " characters"));
    }
    if (fields.command.size() > kCommandKept) {
        warnings.push_back(
            warningAt(line,
                      "the command has " + std::to_string(fields.command.size()) +
                          " characters; tempolet keeps the first " + std::to_string(kCommandKept) +
                          ": " + event.command,
                      "shorten it, or put it in a script and make the script the command"));
    }
}

// The time read as the parser reads it; anything behind the minutes is
// ignored.
void warnOnTimeRest(std::uint32_t line, const std::string& time, const Event& event,
                    std::vector<LineReport>& warnings) {
    unsigned short hours = 0, minutes = 0;
    const int used = readTimeOfDay(time.c_str(), hours, minutes);
    // Zero means no time was read, and a count that reaches the end leaves nothing over to warn
    // of.
    if (used == 0 || static_cast<std::size_t>(used) >= time.size()) {
        return;
    }
    const std::string rest = time.substr(static_cast<std::size_t>(used));
    std::string fix = "write it as HH:MM, from 00:00 to 23:59";
    // For 18:00:30 the rest is :30, which looks like seconds, so the advice is the loaded time
    // without them.
    if (rest.size() == 3 && rest[0] == ':' && std::isdigit(static_cast<unsigned char>(rest[1])) &&
        std::isdigit(static_cast<unsigned char>(rest[2]))) {
        fix = "a time of day has no seconds: write " + hoursMinutes(event.timeOfDay);
    }
    const bool pm = equalsIgnoringCase(rest, "pm");
    if ((pm || equalsIgnoringCase(rest, "am")) && hours >= 1 && hours <= 12) {
        // 12 counts as 0 before the half day is added: 6:30pm gives (6 + 12) * 60 + 30 = 1110, so
        // 18:30, and 12:15am gives 15, so 00:15. Other hours, such as 18 with pm, get only the
        // general advice.
        fix += ": " + hoursMinutes((hours % 12 + (pm ? 12 : 0)) * 60 + minutes) + " for " + time;
    }
    warnings.push_back(warningAt(line,
                                 "time of day '" + time + "' runs at " +
                                     hoursMinutes(event.timeOfDay) + ": tempolet ignores '" + rest +
                                     "'",
                                 fix));
}

// Weeks limit the weekdays of a rule; on a rule of day numbers alone they
// change nothing. (Without day numbers either, it never runs: a complaint.)
void warnOnIdleWeeks(std::uint32_t line, const std::string& rule, const Event& event,
                     std::vector<LineReport>& warnings) {
    if (event.weekMask == 0 || event.weekdayMask != 0 || event.dayMask == 0) {
        return;
    }
    const std::size_t comma = rule.find(',');
    // Relies on a set weekMask meaning a comma in the rule; without one substr would throw. With
    // the comma at 2 and the next '-' at 4 the piece is two characters, comma included; with no
    // '-' it runs to the end of the rule.
    const std::string weeks = rule.substr(comma, rule.find('-', comma) - comma);
    warnings.push_back(warningAt(line,
                                 "rule '" + rule +
                                     "': weeks limit only weekdays, and the rule names none, "
                                     "so '" +
                                     weeks + "' has no effect",
                                 "remove '" + weeks +
                                     "', or name the weekdays it limits (Mon,2 is the second "
                                     "Monday of a month)"));
}

// Finds, for each event, the first date on which it waits for an event above
// it with a later time: the scheduler takes a date's events in file order.
class LateSearch {
  public:
    // `events` is kept by reference and must outlive the search.
    explicit LateSearch(const std::vector<const Event*>& events) : events_(events) {
        // Only an event that can run, below a later one that can, may ever
        // wait; an event that can never run would keep the search going.
        int latest = -1;
        for (const Event* event : events) {
            const bool runs = eventCanEverMatch(*event);
            // For times 18:00, 09:00 and 18:00, all able to run, only the second is open: an equal
            // time does not wait. `latest` starts at -1, so the first event is not open either.
            pending_.push_back(runs && latest > event->timeOfDay);
            open_ += pending_.back() ? 1 : 0;
            end_ = pending_.back() ? pending_.size() : end_;
            latest = runs ? std::max(latest, static_cast<int>(event->timeOfDay)) : latest;
        }
        found_.resize(events.size());
    }

    bool done() const { return open_ == 0; }

    // Walks `date` from the event at `first` on, down to the last event still
    // open: an event waits only for one above it, so those below change
    // nothing. An event that matches waits for the latest-timed one above it
    // that matched.
    void walkDate(const DateStamp& date, std::size_t first) {
        // The size is no valid index and stands for no event yet.
        std::size_t latest = events_.size();
        for (std::size_t i = first; i < end_; ++i) {
            const Event& event = *events_[i];
            if (!eventMatchesDate(event, date)) {
                continue;
            }
            if (latest < events_.size() && events_[latest]->timeOfDay > event.timeOfDay) {
                // `latest` stays as it is: with 18:00, 09:00 and 12:00 all matching, the third
                // waits for the first, not the second.
                record(i, date, latest);
            } else {
                // An equal time replaces `latest` too, so of two events with the same time the
                // lower one is named.
                latest = i;
            }
        }
    }

    struct Found {
        bool late = false;
        DateStamp date{};
        std::size_t blocker = 0;
    };
    const Found& found(std::size_t index) const { return found_[index]; }

  private:
    void record(std::size_t index, const DateStamp& date, std::size_t blocker) {
        // The first date wins: the event is closed at once, and later dates leave its entry alone.
        if (pending_[index]) {
            pending_[index] = false;
            --open_;
            found_[index] = {true, date, blocker};
            // Goes back over events closed earlier as well: with 1 and 4 open, closing 4 takes
            // `end_` from 5 to 2. walkDate reads `end_` on each turn, so its walk shortens at
            // once.
            while (end_ > 0 && !pending_[end_ - 1]) {
                --end_;
            }
        }
    }

    const std::vector<const Event*>& events_;
    std::vector<bool> pending_;
    std::vector<Found> found_;
    std::size_t open_ = 0;
    std::size_t end_ = 0;  // one past the last event still open
};

std::vector<const Event*> eventsOf(const EventList& list) {
    std::vector<const Event*> events;
    // List order makes index i here the event at index i of the file's eventLines.
    for (const Event* event = list.head(); event != nullptr; event = event->next) {
        events.push_back(event);
    }
    return events;
}

LineReport lateWarning(std::uint32_t line, const Event& event, std::uint32_t above,
                       const Event& blocker, const DateStamp& date) {
    const std::string blockerTime = hoursMinutes(blocker.timeOfDay);
    return warningAt(
        line,
        "\"" + std::string(event.name) + "\" (" + hoursMinutes(event.timeOfDay) +
            ") runs late, at " + blockerTime + ", on days when \"" + blocker.name + "\" (" +
            lineName(above) + ", " + blockerTime + ") runs too: it waits for it; first on " +
            dateText(date),
        "list it above " + lineName(above) + ": within a day, events run in the order of the file");
}

void warnOnByteOrderMark(const CheckedFile& file, std::vector<LineReport>& warnings) {
    if (file.byteOrderMark) {
        warnings.push_back(warningAt(1,
                                     "the file begins with a byte-order mark, which tempolet "
                                     "reads as part of this line",
                                     "save the file without a byte-order mark"));
    }
}

void warnOnNoEvents(const CheckedFile& file, std::vector<LineReport>& warnings) {
    if (file.config->events.head() == nullptr) {
        warnings.push_back(warningAt(0, "the file has no events: tempolet will run nothing",
                                     "add event lines, such as: \"Daily\" All 18:00 "
                                     "\"echo hello\" V"));
    }
}

}  // namespace

void LineWarnings::visit(void* context, std::uint32_t line, std::string_view text,
                         const Event& event) {
    std::vector<LineReport>& warnings = static_cast<LineWarnings*>(context)->warnings;
    const EventFields fields = eventFieldsOf(text);
    warnOnCuts(line, fields, event, warnings);
    warnOnTimeRest(line, fields.time, event, warnings);
    warnOnIdleWeeks(line, fields.rule, event, warnings);
    warnOnLoadedSlips(line, text, fields, event, warnings);
}

std::vector<LineReport> lateOrderWarnings(const CheckedFile& file, std::time_t start) {
    std::vector<LineReport> warnings;
    const std::vector<const Event*> events = eventsOf(file.config->events);
    LateSearch search(events);
    // The first run says where a scheduler started at `start` begins: what
    // stands before it on its date is skipped, not waited for.
    const std::vector<ScheduledRun> first = nextRuns(file.config->events, start, 1);
    if (search.done() || first.empty()) {
        return warnings;
    }
    DateStamp date = first[0].date;
    // Run numbers count from 1, indexes from 0. Only on this first date are the events above
    // skipped.
    std::size_t from = first[0].number - 1;
    // The bound is needed: an event due on Mondays below a later-timed one due on Tuesdays stays
    // open, as the two share no date.
    for (int dates = 0; dates <= EventList::kMaxDatesScanned && !search.done(); ++dates) {
        search.walkDate(date, from);
        from = 0;
        // The day may pass the end of the month here, which is left to normalise; a nonzero result
        // ends the search with what was found so far.
        ++date.day;
        if (normalise(date) != 0) {
            break;
        }
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const LateSearch::Found& found = search.found(i);
        if (found.late) {
            warnings.push_back(lateWarning(file.eventLines.number(i), *events[i],
                                           file.eventLines.number(found.blocker),
                                           *events[found.blocker], found.date));
        }
    }
    return warnings;
}

std::vector<LineReport> warningsOf(const CheckedFile& file, const LineWarnings& lines,
                                   std::time_t start, const char* eventPath) {
    std::vector<LineReport> warnings;
    warnOnByteOrderMark(file, warnings);
    warnOnNoEvents(file, warnings);
    // `lines` must come from the reading that filled `file`: its warnings were made then and are
    // not worked out again here.
    for (const std::vector<LineReport>& part :
         {lines.warnings, lateOrderWarnings(file, start), pathWarnings(file, eventPath),
          clockChangeWarnings(file, start), unsetVariableWarnings(file)}) {
        warnings.insert(warnings.end(), part.begin(), part.end());
    }
    sortByLine(warnings);
    return warnings;
}

}  // namespace tempolet
