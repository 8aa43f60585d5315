#include "schedule/event_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "schedule/event_description.h"

namespace tempolet {
namespace {

bool weekdayRuleMatches(const Event& event, const DateStamp& date) {
    if (!hasBit(event.weekdayMask, date.weekday + 1u)) {
        return false;
    }
    if (event.weekMask == 0) {
        return true;
    }
    // Days 1 to 7 give week 1, and day 29 gives (29 - 1) / 7 + 1 = 5. The test for day 1 keeps the
    // unsigned subtraction from wrapping on day 0.
    const unsigned week = date.day >= 1 ? (date.day - 1u) / 7u + 1u : 0u;
    if (hasBit(event.weekMask, week)) {
        return true;
    }
    // Week five also means the last seven days: Friday 26 January 2024 is in week 4 by the count
    // above, but lies within 25 to 31 January, so it matches here.
    return (event.weekMask & EVENT_WEEK_FIVE) != 0 && inLastSevenDays(date);
}

bool anyEventCanMatch(const Event* event) {
    for (; event != nullptr; event = event->next) {
        if (eventCanEverMatch(*event)) {
            return true;
        }
    }
    return false;
}

// The order of events by their fields, `next` aside: negative, 0 or positive.
int compareFields(const Event& a, const Event& b) {
    if (int order = std::strcmp(a.name, b.name)) {
        return order;
    }
    if (int order = std::strcmp(a.command, b.command)) {
        return order;
    }
    const auto numbers = [](const Event& e) {
        return std::tuple(e.dayMask, e.weekdayMask, e.weekMask, e.monthMask, e.timeOfDay, e.flags);
    };
    return numbers(a) < numbers(b) ? -1 : numbers(b) < numbers(a) ? 1 : 0;
}

// The indices 0..count-1, ordered by the fields of `eventAt` of each; equal
// events keep their file order.
template <typename EventAt>
std::vector<std::size_t> fieldOrder(std::size_t count, EventAt eventAt) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compareFields(eventAt(a), eventAt(b)) < 0;
    });
    return order;
}

constexpr std::ptrdiff_t kNoTwin = -1;

// The events of an old place that a list loaded anew may pair with: those
// of its file, then those departed that may still come back at the reload.
class OldEvents {
  public:
    OldEvents(const SearchPlace& place, std::time_t now) : place_(place) {
        for (const DepartedEvent& gone : place.departed) {
            if (now < gone.until) {
                departed_.push_back(&gone);
            }
        }
    }
    std::size_t size() const { return place_.events.size() + departed_.size(); }
    const Event& event(std::size_t i) const {
        return i < inFile() ? place_.events[i] : departed_[i - inFile()]->event;
    }
    // The first date (a dateOrderKey) whose pair is still to come.
    std::uint32_t pendingFrom(std::size_t i) const {
        return i < inFile() ? place_.pendingFrom[i] : departed_[i - inFile()]->pendingFrom;
    }
    // The date from which on a search finds that pair.
    const DateStamp& from(std::size_t i) const {
        return i < inFile() ? place_.date : departed_[i - inFile()]->dueDate;
    }
    // Null for an event of the file.
    const DepartedEvent* departed(std::size_t i) const {
        return i < inFile() ? nullptr : departed_[i - inFile()];
    }

  private:
    std::size_t inFile() const { return place_.events.size(); }

    const SearchPlace& place_;
    std::vector<const DepartedEvent*> departed_;
};

// How the events of a list loaded anew pair with the old ones: for each of
// the new (file order), the index of its twin in `old` (among events of equal
// fields, the k-th of `old` for the k-th of the new), kNoTwin for one that
// has none; and the indices of both in the order of their fields, so of
// their names.
struct Pairing {
    std::vector<std::ptrdiff_t> twins;
    std::vector<std::size_t> oldByFields;
    std::vector<std::size_t> newByFields;
};

Pairing pairEvents(const OldEvents& old, const std::vector<const Event*>& events) {
    Pairing pairing{
        std::vector<std::ptrdiff_t>(events.size(), kNoTwin),
        fieldOrder(old.size(), [&](std::size_t i) -> const Event& { return old.event(i); }),
        fieldOrder(events.size(), [&](std::size_t i) -> const Event& { return *events[i]; })};
    const std::vector<std::size_t>& olds = pairing.oldByFields;
    const std::vector<std::size_t>& news = pairing.newByFields;
    for (std::size_t o = 0, n = 0; o < olds.size() && n < news.size();) {
        const int order = compareFields(old.event(olds[o]), *events[news[n]]);
        if (order == 0) {
            pairing.twins[news[n]] = static_cast<std::ptrdiff_t>(olds[o]);
        }
        o += order <= 0 ? 1 : 0;
        n += order >= 0 ? 1 : 0;
    }
    return pairing;
}

// For each of `events` (a list loaded anew), the first date (a dateOrderKey)
// whose pair is still to come after a reload at `now`: a twin's as in `old`,
// a new event's today or, when its moment today is `now` or before,
// tomorrow. `start` receives the first date on which an event that can match
// has a pair to come; it stays empty when none can match.
std::vector<std::uint32_t> pendingAfterReload(const OldEvents& old,
                                              const std::vector<std::ptrdiff_t>& twins,
                                              const std::vector<const Event*>& events,
                                              std::time_t now, std::optional<DateStamp>& start) {
    const DateStamp today = localDateOf(now);
    std::vector<std::uint32_t> pendingFrom(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool twin = twins[i] != kNoTwin;
        const auto t = static_cast<std::size_t>(twins[i]);
        pendingFrom[i] =
            twin ? old.pendingFrom(t)
                 : dateOrderKey(today) +
                       (now >= toCalendarTimeAtMinute(today, events[i]->timeOfDay) ? 1 : 0);
        const DateStamp& from = twin ? old.from(t) : today;
        if (eventCanEverMatch(*events[i]) &&
            (!start || dateOrderKey(from) < dateOrderKey(*start))) {
            start = from;
        }
    }
    return pendingFrom;
}

// The date of the first pair of `event` still to come (from `pendingFrom`, a
// dateOrderKey, on; the search looks from `date` on) when its moment is
// `now` or before: a run due and not started. Empty when there is none.
std::optional<DateStamp> dueRunOf(const Event& event, std::uint32_t pendingFrom, DateStamp date,
                                  std::time_t now) {
    const std::uint32_t today = dateOrderKey(localDateOf(now));
    for (int dates = 0; dates <= EventList::kMaxDatesScanned && dateOrderKey(date) <= today;
         ++dates) {
        if (dateOrderKey(date) >= pendingFrom && eventMatchesDate(event, date)) {
            if (toCalendarTimeAtMinute(date, event.timeOfDay) <= now) {
                return date;
            }
            return std::nullopt;
        }
        ++date.day;
        if (normalise(date) != 0) {
            break;
        }
    }
    return std::nullopt;
}

// The first moment of `event` after `now`; the last time there is when none
// comes within the search's scan limit.
std::time_t nextMomentAfter(const Event& event, std::time_t now) {
    DateStamp date = localDateOf(now);
    for (int dates = 0; dates <= EventList::kMaxDatesScanned; ++dates) {
        if (eventMatchesDate(event, date)) {
            const std::time_t moment = toCalendarTimeAtMinute(date, event.timeOfDay);
            if (moment > now) {
                return moment;
            }
        }
        ++date.day;
        if (normalise(date) != 0) {
            break;
        }
    }
    return std::numeric_limits<std::time_t>::max();
}

// The events of `old` that pair with none of `events`, while no line of
// their name is new there: those departed still, and those of the file with
// a run due at `now`. An old line and a new one of the same name, both
// unpaired, are a line changed: a new event, not a departed one.
std::vector<DepartedEvent> departedAfterReload(const OldEvents& old, const Pairing& pairing,
                                               const std::vector<const Event*>& events,
                                               std::time_t now) {
    std::vector<bool> paired(old.size(), false);
    std::vector<const char*> newNames;  // of the unpaired new events, in order
    for (const std::size_t n : pairing.newByFields) {
        if (pairing.twins[n] != kNoTwin) {
            paired[static_cast<std::size_t>(pairing.twins[n])] = true;
        } else {
            newNames.push_back(events[n]->name);
        }
    }
    std::vector<DepartedEvent> departed;
    // Both in the order of their names: the walk meets each name once.
    std::size_t n = 0;
    for (const std::size_t o : pairing.oldByFields) {
        const Event& event = old.event(o);
        while (n < newNames.size() && std::strcmp(newNames[n], event.name) < 0) {
            ++n;
        }
        if (paired[o] || (n < newNames.size() && std::strcmp(newNames[n], event.name) == 0)) {
            continue;
        }
        if (const DepartedEvent* gone = old.departed(o)) {
            departed.push_back(*gone);
        } else if (const auto due = dueRunOf(event, old.pendingFrom(o), old.from(o), now)) {
            departed.push_back({event, old.pendingFrom(o), *due, nextMomentAfter(event, now)});
        }
    }
    return departed;
}

}  // namespace

bool eventCanEverMatch(const Event& event) {
    // A zero month mask puts no limit on the months. Bits outside the twelve months are cut off,
    // so a mask of nothing else leaves no month and the event can never match.
    const std::uint16_t months =
        event.monthMask != 0 ? event.monthMask & EVENT_ALL_MONTHS : EVENT_ALL_MONTHS;
    if ((event.weekdayMask & EVENT_ALL_WEEKDAYS) != 0 &&
        (event.weekMask == 0 || (event.weekMask & EVENT_ALL_WEEKS) != 0)) {
        return months != 0;
    }
    for (int month = 1; month <= 12; ++month) {
        if (hasBit(months, month) && (event.dayMask & daysOfMonth(month)) != 0) {
            return true;
        }
    }
    return false;
}

EventList::EventList() = default;

EventList::~EventList() {
    freeEvents();
}

void EventList::append(std::unique_ptr<Event> event) {
    event->next = nullptr;
    tail_ = event.release();
    *tailLink_ = tail_;
    tailLink_ = &tail_->next;
    matchable_.admit(*tail_);
    if (!pendingFrom_.empty()) {
        pendingFrom_.push_back(0);  // nothing of it was passed
    }
    // A new event may be able to match where the others could not.
    searchExhausted_ = false;
    reachedLastDate_ = false;
}

void EventList::freeEvents() {
    Event* event = head_;
    while (event != nullptr) {
        Event* next = event->next;
        delete event;
        event = next;
    }
    // Nothing may point at the freed events any more.
    head_ = tail_ = nullptr;
    tailLink_ = &head_;
    scheduleCursor_ = commandCursor_ = listCursor_ = nullptr;
    scheduleIndex_ = 0;
    searchExhausted_ = false;
    reachedLastDate_ = false;
    matchable_.clear();
    pendingFrom_.clear();
}

const char* EventList::takeDueEvent(std::time_t now, std::uint16_t* flags) {
    if (head_ == nullptr) {
        return nullptr;
    }
    // A call that positions the search takes nothing, because seekMatch passes every pair already
    // due at `now`.
    if (!searchPositioned()) {
        positionCursor(now);
    }
    if (!isDue(now)) {
        return nullptr;  // also when there is no position
    }
    return takeScheduledEvent(flags);
}

const char* EventList::takeScheduledEvent(std::uint16_t* flags) {
    const Event* due = scheduleCursor_;
    if (due == nullptr) {
        return nullptr;
    }
    if (flags != nullptr) {
        *flags = due->flags;
    }
    advanceCursor();
    // No time is given to skip by, so events already overdue stay in line and later calls take
    // them one by one.
    seekMatch(std::nullopt);
    return due->command;
}

const char* EventList::stepCommand(int selector, std::uint16_t* flags) {
    if (selector == SELECT_FIRST) {
        commandCursor_ = head_;
    } else if (commandCursor_ != nullptr) {
        commandCursor_ = commandCursor_->next;
    }
    if (commandCursor_ == nullptr) {
        return nullptr;
    }
    if (flags != nullptr) {
        *flags = commandCursor_->flags;
    }
    return commandCursor_->command;
}

const char* EventList::describeEvent(int selector, std::time_t now) {
    if (head_ == nullptr) {
        return nullptr;
    }
    if (!searchPositioned()) {
        positionCursor(now);
    }
    switch (selector) {
        case SELECT_FIRST:
            listCursor_ = head_;
            break;
        case SELECT_NEXT:
            listCursor_ = listCursor_ != nullptr ? listCursor_->next : nullptr;
            break;
        case SELECT_SEARCH_POSITION:
            listCursor_ = scheduleCursor_;
            break;
        default:
            break;
    }
    if (listCursor_ == nullptr) {
        return nullptr;
    }
    formatEventDescription(*listCursor_, description_, sizeof description_);
    return description_;
}

bool eventMatchesDate(const Event& event, const DateStamp& date) {
    if (event.monthMask != 0 && !hasBit(event.monthMask, date.month)) {
        return false;
    }
    if (weekdayRuleMatches(event, date)) {
        return true;
    }
    return hasBit(event.dayMask, date.day);
}

bool EventList::matchesDate() const {
    return scheduleCursor_ != nullptr && eventMatchesDate(*scheduleCursor_, examinedDate_);
}

bool EventList::isDue(std::time_t now) const {
    if (scheduleCursor_ == nullptr) {
        return false;
    }
    // Signed on both sides: moments and clocks before 1970 are negative.
    return now >= toCalendarTimeAtMinute(examinedDate_, scheduleCursor_->timeOfDay);
}

void EventList::positionCursor(std::time_t now) {
    examinedDate_ = localDateOf(now);
    scheduleCursor_ = head_;
    scheduleIndex_ = 0;
    std::vector<std::uint32_t>().swap(pendingFrom_);
    searchExhausted_ = false;
    reachedLastDate_ = false;
    // Without this test a list that can never match would scan the whole
    // limit on every positioning.
    if (!anyEventCanMatch(head_)) {
        dropPosition();
        return;
    }
    seekMatch(now);
}

bool EventList::advanceCursor() {
    if (scheduleCursor_ == nullptr) {
        return false;
    }
    scheduleCursor_ = scheduleCursor_->next;
    if (scheduleCursor_ != nullptr) {
        ++scheduleIndex_;
        return false;
    }
    ++examinedDate_.day;
    if (normalise(examinedDate_) != 0) {
        dropPosition();
        reachedLastDate_ = true;
        return false;
    }
    scheduleCursor_ = head_;
    scheduleIndex_ = 0;
    return true;
}

void EventList::forgetSearch() {
    scheduleCursor_ = nullptr;
    scheduleIndex_ = 0;
    std::vector<std::uint32_t>().swap(pendingFrom_);
    examinedDate_ = {};
    searchExhausted_ = false;
    reachedLastDate_ = false;
}

void EventList::seekMatch(std::optional<std::time_t> skipDueAt) {
    int dates = 0;
    leapToMatchingDate(dates);
    while (scheduleCursor_ != nullptr &&
           (!matchesDate() || (skipDueAt && isDue(*skipDueAt)) || passedBeforeReload())) {
        if (advanceCursor()) {
            if (++dates > kMaxDatesScanned) {
                dropPosition();
                break;
            }
            leapToMatchingDate(dates);
        }
    }
    releasePassedPairs();
}

// Walked day by day, a rule for 29 February would pass some 1,460 dates per
// run, each with a match test of every event.
void EventList::leapToMatchingDate(int& dates) {
    if (scheduleCursor_ == nullptr || matchable_.admits(examinedDate_)) {
        return;
    }
    const std::int64_t today =
        dayOfReading(wallClockOf(examinedDate_.year, examinedDate_.month, examinedDate_.day, 0));
    const std::int64_t toLastDate = dayOfReading(wallClockOf(kLastYear, 12, 31, 0)) - today;
    const int allowed = kMaxDatesScanned - dates;  // more dates would pass the scan limit
    const int ahead = matchable_.daysToNextAdmitted(
        examinedDate_, static_cast<int>(std::min<std::int64_t>(allowed, toLastDate)));
    if (ahead > 0) {
        examinedDate_ = dateFromDays(today + ahead);
        scheduleCursor_ = head_;
        scheduleIndex_ = 0;
        dates += ahead;
    } else if (toLastDate <= allowed) {
        // As advanceCursor leaves it: one past the last date, not normalised.
        examinedDate_ = dateFromDays(today + toLastDate);
        ++examinedDate_.day;
        dropPosition();
        reachedLastDate_ = true;
    } else {
        examinedDate_ = dateFromDays(today + allowed + 1);
        dates = kMaxDatesScanned + 1;
        dropPosition();
    }
}

void EventList::dropPosition() {
    // A null cursor with `searchExhausted_` set still counts as positioned, so later calls return
    // at once instead of scanning again.
    scheduleCursor_ = nullptr;
    searchExhausted_ = true;
}

SearchPlace EventList::place() const {
    SearchPlace place;
    place.departed = departed_;
    if (scheduleCursor_ == nullptr) {
        return place;
    }
    place.positioned = true;
    place.date = examinedDate_;
    const std::uint32_t examined = dateOrderKey(examinedDate_);
    std::size_t index = 0;
    for (const Event* event = head_; event != nullptr; event = event->next, ++index) {
        place.events.push_back(*event);
        place.events.back().next = nullptr;
        // Before the position on the examined date, the event's pair there was passed too.
        std::uint32_t from = examined + (index < scheduleIndex_ ? 1 : 0);
        if (!pendingFrom_.empty()) {
            from = std::max(from, pendingFrom_[index]);  // passed before an earlier reload
        }
        place.pendingFrom.push_back(from);
    }
    return place;
}

void EventList::continueSearch(const SearchPlace& old, std::time_t now) {
    std::vector<DepartedEvent>().swap(departed_);
    if (!old.positioned && old.departed.empty()) {
        positionCursor(now);
        return;
    }
    std::vector<const Event*> events;
    for (const Event* event = head_; event != nullptr; event = event->next) {
        events.push_back(event);
    }
    const OldEvents olds(old, now);
    const Pairing pairing = pairEvents(olds, events);
    departed_ = departedAfterReload(olds, pairing, events, now);
    std::optional<DateStamp> start;
    std::vector<std::uint32_t> pendingFrom =
        pendingAfterReload(olds, pairing.twins, events, now, start);
    scheduleCursor_ = head_;
    scheduleIndex_ = 0;
    searchExhausted_ = false;
    reachedLastDate_ = false;
    if (!start) {
        examinedDate_ = localDateOf(now);
        std::vector<std::uint32_t>().swap(pendingFrom_);
        dropPosition();
        return;
    }
    examinedDate_ = *start;
    allPendingFrom_ = *std::max_element(pendingFrom.begin(), pendingFrom.end());
    pendingFrom_ = std::move(pendingFrom);
    seekMatch(std::nullopt);
}

bool EventList::passedBeforeReload() const {
    return !pendingFrom_.empty() && dateOrderKey(examinedDate_) < pendingFrom_[scheduleIndex_];
}

void EventList::releasePassedPairs() {
    if (!pendingFrom_.empty() &&
        (scheduleCursor_ == nullptr || dateOrderKey(examinedDate_) >= allPendingFrom_)) {
        std::vector<std::uint32_t>().swap(pendingFrom_);
    }
}

}  // namespace tempolet
