#pragma once
// The events of an event file in file order, and the search that decides
// which event is due: a position (a date and an event) that walks forward
// through time, dates one after another, and within a date the events in
// file order. The search reads no clock: it is given the time, `now`.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "schedule/date_filter.h"
#include "schedule/event.h"
#include "support/date_stamp.h"

namespace tempolet {

// The order of dates as one number: (year << 9) | (month << 5) | day. A day
// stepped one past its month's end still orders before the next month.
constexpr std::uint32_t dateOrderKey(const DateStamp& date) {
    return (std::uint32_t{date.year} << 9) | (std::uint32_t{date.month} << 5) | date.day;
}

// Where a search stood, kept so that a list loaded anew from the same file can
// go on from there: the events in file order (their fields; `next` null) and,
// for each, the first date (a dateOrderKey) whose pair is still to come; every
// pair on an earlier date was passed. `date` is the examined date.
// An event that a reload found gone from the file (with no new line of its
// name, which would make it a line changed) while a run of it was due and had
// not started: a file read while an editor rewrote it, a line spoilt for one
// save. Put back as it was before `until`,
// its next moment, that run is still to come; from `until` on it is new.
struct DepartedEvent {
    Event event;                    // `next` null
    std::uint32_t pendingFrom = 0;  // as in SearchPlace
    DateStamp dueDate{};            // the date of the run that was due
    std::time_t until = 0;
};

struct SearchPlace {
    std::vector<Event> events;
    std::vector<std::uint32_t> pendingFrom;
    DateStamp date{};
    bool positioned = false;
    // Kept also by a list without a position (one read empty).
    std::vector<DepartedEvent> departed;
};

// The selectors of the list's iterations: the first event, the next one, and
// the event at the search position.
inline constexpr int SELECT_FIRST = 0;
inline constexpr int SELECT_NEXT = 1;
inline constexpr int SELECT_SEARCH_POSITION = 2;

class EventList {
  public:
    EventList();
    ~EventList();  // frees every event
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Appends `event` at the tail; the list owns it from now on.
    void append(std::unique_ptr<Event> event);

    // Frees every event. Only the destructor calls it.
    void freeEvents();

    // The command of the event due at `now`, or null when none is due;
    // `flags`, when given, receives the event's flags. Moves the search past
    // the event. Positions the search from `now` first when it has no
    // position.
    const char* takeDueEvent(std::time_t now, std::uint16_t* flags = nullptr);

    // takeDueEvent without the look at the time, for a caller that knows the
    // event at the search position is due: gives its command (null without a
    // position) and moves the search past it.
    const char* takeScheduledEvent(std::uint16_t* flags = nullptr);

    // Walks the events in file order: SELECT_FIRST the first, any other
    // selector the next. Gives the command, or null past the last; does not
    // touch the search.
    const char* stepCommand(int selector, std::uint16_t* flags = nullptr);

    // The description line of an event (formatEventDescription's):
    // SELECT_FIRST the first, SELECT_NEXT the next, SELECT_SEARCH_POSITION the
    // event at the search position, any other selector the last one again.
    // Positions the search from `now` first when it has no position. Null on
    // an empty list or past the last event. Valid until the next call.
    const char* describeEvent(int selector, std::time_t now);

    // The search. Each works on the event at the search position and the
    // examined date; without a position, matchesDate and isDue give false and
    // advanceCursor does nothing (and gives false).

    // Whether the event at the search position matches the examined date.
    bool matchesDate() const;
    // Whether the event's moment on the examined date is `now` or before.
    bool isDue(std::time_t now) const;
    // Positions the search on the first pair, from the local date of `now`,
    // whose event matches its date and whose moment lies after `now`. When no
    // event can ever match, or none matches within the scan limit, the search
    // is left without a position and reports nothing until an event is
    // appended.
    void positionCursor(std::time_t now);
    // Moves to the next event, or to the first event of the next date: then
    // it gives true. Past the last date there is none: the position is
    // dropped (reachedLastDate()).
    bool advanceCursor();
    // Leaves the search without a position, as in a list just loaded: the
    // next search positions it from its `now` again.
    void forgetSearch();

    // Where this list's search stands now (unpositioned for an empty list or
    // one that nothing can match).
    SearchPlace place() const;
    // Positions the search of a list loaded anew so that it goes on as `old`'s
    // would have: a pair (date, event) that the old search had passed (run, or
    // skipped at its positioning) stays passed for an event whose fields read
    // the same (among equal events, the k-th of the old list is the k-th of
    // this one); for an event new to the list, the pairs whose moment is `now`
    // or before are passed; every other pair is still to come, late when its
    // moment is past. An event of `old` gone from this list while a run of
    // it was due is kept as departed (DepartedEvent); one that comes back
    // pairs with it. Without an old position (an empty list, or one that
    // nothing could match) and nothing departed, it positions as
    // positionCursor(now) does.
    void continueSearch(const SearchPlace& old, std::time_t now);

    // Read access for tools that show the schedule. scheduledEvent() is null
    // until the search is positioned, and stays null when nothing can match.
    const Event* head() const { return head_; }
    // The last event appended; null on an empty list.
    const Event* tail() const { return head_ == nullptr ? nullptr : tail_; }
    const Event* scheduledEvent() const { return scheduleCursor_; }
    const DateStamp& examinedDate() const { return examinedDate_; }
    // Whether the search stopped because it passed the last date a DateStamp
    // can hold (the end of kLastYear); it then reports nothing.
    bool reachedLastDate() const { return reachedLastDate_; }

    // The most dates the search passes over to find a match before it gives
    // up: twelve years. The longest run of dates without a match for a rule
    // that can match at all is 2920 days (29 February across a century year
    // that is not a leap year), so only a calendar oddity can reach it.
    static constexpr int kMaxDatesScanned = 4383;

  private:
    // Whether the search has run positionCursor (with or without a result).
    bool searchPositioned() const { return scheduleCursor_ != nullptr || searchExhausted_; }
    // Steps until the position matches (and, given `skipDueAt`, lies after
    // it); drops the position when the scan limit is reached first.
    void seekMatch(std::optional<std::time_t> skipDueAt);
    // On a date that no event matches, moves to the first event of the next
    // date that one matches, counting the dates passed in `dates`; drops the
    // position where a walk day by day would have (the scan limit, the last
    // date), with the examined date it would have left.
    void leapToMatchingDate(int& dates);
    void dropPosition();
    // Whether the pair at the search position was passed before a reload.
    bool passedBeforeReload() const;
    // Lets go of the pairs passed before a reload once the search is past them.
    void releasePassedPairs();

    Event* head_ = nullptr;
    Event** tailLink_ = &head_;
    Event* tail_ = nullptr;
    Event* scheduleCursor_ = nullptr;
    std::size_t scheduleIndex_ = 0;  // of scheduleCursor_ in file order, from 0
    DateStamp examinedDate_{};
    Event* commandCursor_ = nullptr;
    Event* listCursor_ = nullptr;
    bool searchExhausted_ = false;  // positioned, but nothing can ever match
    bool reachedLastDate_ = false;  // exhausted at the end of the last year
    DateFilter matchable_;          // the dates some event matches
    // After continueSearch, per event in file order: the first date (a
    // dateOrderKey) whose pair is still to come. Emptied once the search
    // reaches allPendingFrom_, from which on every pair is.
    std::vector<std::uint32_t> pendingFrom_;
    std::uint32_t allPendingFrom_ = 0;
    std::vector<DepartedEvent> departed_;  // set by continueSearch
    char description_[512] = {};
};

// Whether some date can match `event`: a weekday rule can whenever it names a
// weekday and a usable week (every week and the last seven days of a month
// hold every weekday); day numbers can when an admitted month has such a day
// (February has 29 in leap years).
bool eventCanEverMatch(const Event& event);

// Whether `event` matches `date` (a normalised date): its months admit the
// date, and a weekday of its rule (limited by its weeks) or a day number does.
bool eventMatchesDate(const Event& event, const DateStamp& date);

}  // namespace tempolet
