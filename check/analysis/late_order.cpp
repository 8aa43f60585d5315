#include "check/analysis/late_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/analysis/clock_changes.h"
#include "check/check_schedule.h"
#include "check/check_text.h"
#include "schedule/date_filter.h"

namespace tempolet {
namespace {

// An event with its place in the list, ordered by its time of day and then
// by its place: the one that an event waits for is the latest-timed event
// above it that runs on the date, the lowest in the file of several.
struct Latest {
    std::uint64_t key = 0;  // 0: none
    const Event* event = nullptr;

    static Latest of(const Event& event, std::uint32_t index) {
        return {(std::uint64_t{event.timeOfDay} + 1) << 32 | index, &event};
    }
    int timeOfDay() const { return static_cast<int>(key >> 32) - 1; }
    std::uint32_t index() const { return static_cast<std::uint32_t>(key); }
    void raise(const Latest& other) {
        if (other.key > key) {
            *this = other;
        }
    }
};

bool monthAdmitted(const Event& rule, int month) {
    return rule.monthMask == 0 || hasBit(rule.monthMask, static_cast<unsigned>(month));
}

// Where a day stands in its month for a weekday rule: in week 1, 2 or 3, in
// week 4 before or within the last seven days, or in week 5.
constexpr int kWeekPlaces = 6;

int weekPlaceOf(int day, int length) {
    if (day <= 21) {
        return (day - 1) / 7;
    }
    if (day <= 28) {
        return day + 7 > length ? 4 : 3;
    }
    return 5;
}

// The week places (bit n: place n) that a week list admits; week 5 also
// admits the last seven days.
unsigned weekPlacesOf(std::uint8_t weekMask) {
    static constexpr unsigned kPlacesOfWeek[6] = {0, 0x01, 0x02, 0x04, 0x18, 0x30};
    if (weekMask == 0) {
        return 0x3F;
    }
    unsigned places = 0;
    for (unsigned week = 1; week <= 5; ++week) {
        places |= hasBit(weekMask, week) ? kPlacesOfWeek[week] : 0;
    }
    return places;
}

// For each kind of date, the latest event so far that matches it by its
// weekday rule (the month, the weekday and the week place decide) and by its
// day numbers (the month and the day decide). An event matches a date when
// either does, so the later of a date's two is the latest event matching it.
class LatestByDate {
  public:
    void raise(const Event& rule, const Latest& latest) {
        const unsigned weekdays = (rule.weekdayMask >> 1) & 0x7Fu;
        const unsigned places = weekdays != 0 ? weekPlacesOf(rule.weekMask) : 0;
        for (int month = 1; month <= 12; ++month) {
            if (!monthAdmitted(rule, month)) {
                continue;
            }
            for (unsigned weekday = 0; weekday < 7; ++weekday) {
                for (unsigned place = 0; place < kWeekPlaces; ++place) {
                    if (hasBit(weekdays, weekday) && hasBit(places, place)) {
                        byWeekday_[month - 1][weekday][place].raise(latest);
                    }
                }
            }
            for (unsigned day = 1; day <= 31; ++day) {
                if (hasBit(rule.dayMask, day)) {
                    byDay_[month - 1][day].raise(latest);
                }
            }
        }
    }
    const Latest& of(const DateStamp& date, int length) const {
        const Latest& byWeekday =
            byWeekday_[date.month - 1][date.weekday][weekPlaceOf(date.day, length)];
        const Latest& byDay = byDay_[date.month - 1][date.day];
        return byWeekday.key >= byDay.key ? byWeekday : byDay;
    }

  private:
    Latest byWeekday_[12][7][kWeekPlaces];
    Latest byDay_[12][32];
};

// The events of one rule (the same masks) match the same dates: each rule
// keeps the latest of its events, and raises the dates it matches to it only
// when a search is to look at them, not for every event.
class Rules {
  public:
    void add(const Event& event, const Latest& latest) {
        const auto [found, added] = ids_.try_emplace(keyOf(event), rules_.size());
        if (added) {
            rules_.push_back({&event, {}, false});
        }
        Rule& rule = rules_[found->second];
        if (latest.key > rule.latest.key) {
            rule.latest = latest;
            if (!rule.raised) {
                rule.raised = true;
                raised_.push_back(found->second);
            }
        }
    }
    // Brings `dates` up to the rules' latest events.
    void raiseInto(LatestByDate& dates) {
        for (std::uint32_t id : raised_) {
            dates.raise(*rules_[id].event, rules_[id].latest);
            rules_[id].raised = false;
        }
        raised_.clear();
    }

  private:
    struct Rule {
        const Event* event;  // one of its events, for the masks
        Latest latest;
        bool raised;  // since `dates` were last brought up to it
    };
    static std::uint64_t keyOf(const Event& event) {
        return std::uint64_t{event.dayMask} << 32 | std::uint64_t{event.weekdayMask} << 24 |
               std::uint64_t{event.weekMask} << 16 | event.monthMask;
    }

    std::unordered_map<std::uint64_t, std::uint32_t> ids_;
    std::vector<Rule> rules_;
    std::vector<std::uint32_t> raised_;
};

// A month of the dates searched after the first one, and which of its days
// are searched.
struct SearchedMonth {
    int year;
    int month;
    int length;
    int firstWeekday;
    std::uint32_t days;
};

std::int64_t dayNumberOf(const DateStamp& date) {
    return dayOfReading(wallClockOf(date.year, date.month, date.day, 0));
}

std::uint32_t daysBetween(int first, int last) {
    const std::uint64_t upToLast = (std::uint64_t{2} << last) - 1;
    const std::uint64_t beforeFirst = (std::uint64_t{1} << first) - 1;
    return static_cast<std::uint32_t>(upToLast & ~beforeFirst);
}

std::vector<SearchedMonth> monthsBetween(std::int64_t firstDay, std::int64_t lastDay) {
    std::vector<SearchedMonth> months;
    if (firstDay > lastDay) {
        return months;
    }
    const DateStamp from = dateFromDays(firstDay);
    const DateStamp to = dateFromDays(lastDay);
    int year = from.year;
    int month = from.month;
    int firstWeekday = firstWeekdayOfMonth(from);
    for (;;) {
        const int length = daysInMonth(year, month);
        const bool first = year == from.year && month == from.month;
        const bool last = year == to.year && month == to.month;
        months.push_back({year, month, length, firstWeekday,
                          daysBetween(first ? from.day : 1, last ? to.day : length)});
        if (last) {
            return months;
        }
        firstWeekday = (firstWeekday + length) % 7;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
}

// The wall-clock readings that a clock change skips: [first, end).
struct Gap {
    WallClock first;
    WallClock end;
};

std::vector<Gap> gapsBetween(std::time_t from, std::time_t to) {
    std::vector<Gap> gaps;
    for (const ClockChange& change : clockChangesBetween(from, to)) {
        if (change.after > change.before) {
            gaps.push_back({change.at + change.before, change.at + change.after});
        }
    }
    return gaps;
}

// Whether any event can wait: one that can run, below one with a later time
// that can. (An event that can never run matches no date.)
bool anyEventMayWait(const EventList& events) {
    int latest = -1;
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        if (eventCanEverMatch(*event)) {
            if (latest > event->timeOfDay) {
                return true;
            }
            latest = std::max(latest, static_cast<int>(event->timeOfDay));
        }
    }
    return false;
}

std::string lineName(std::uint32_t line) {
    return "line " + std::to_string(line);
}

const char* const kOrderMend = "within a day, events run in the order of the file";

// The warning on the line of the one event that `blocker` holds back.
LineReport lateWarning(std::uint32_t line, const Event& event, std::uint32_t above,
                       const Event& blocker, const DateStamp& date) {
    const std::string blockerTime = hoursMinutes(blocker.timeOfDay);
    return warningAt(line,
                     "\"" + std::string(event.name) + "\" (" + hoursMinutes(event.timeOfDay) +
                         ") runs late, at " + blockerTime + ", on days when \"" + blocker.name +
                         "\" (" + lineName(above) + ", " + blockerTime +
                         ") runs too: it waits for it; first on " + dateText(date),
                     "list it above " + lineName(above) + ": " + kOrderMend);
}

// Walks the events once, in file order, and finds for each the first date on
// which it waits: the first date is the first run's, where what stands above
// that run is skipped, not waited for; on the later ones every event above
// counts. Only the events above one are needed to answer for it, so each
// answer is final when its event is reached.
class LateOrderSearch {
  public:
    LateOrderSearch(const CheckedFile& file, std::time_t start) {
        const EventList& events = file.config->events;
        if (!anyEventMayWait(events)) {
            return;
        }
        const std::vector<ScheduledRun> first = nextRuns(file.config->events, start, 1);
        if (first.empty()) {
            return;
        }
        event_ = events.head();
        firstDate_ = first[0].date;
        firstIndex_ = first[0].number - 1;
        const std::int64_t firstDay = dayNumberOf(firstDate_);
        const std::int64_t lastDay =
            std::min<std::int64_t>(firstDay + EventList::kMaxDatesScanned,
                                   dayOfReading(wallClockOf(kLastYear, 12, 31, 0)));
        months_ = monthsBetween(firstDay + 1, lastDay);
        gaps_ = gapsBetween(instantOfWallClock((firstDay - 1) * kSecondsPerDay),
                            instantOfWallClock((lastDay + 2) * kSecondsPerDay));
    }

    bool next(LateEvent& found) {
        while (event_ != nullptr) {
            const Event& event = *event_;
            const std::uint32_t index = index_;
            event_ = event_->next;
            ++index_;
            const bool runs = eventCanEverMatch(event);
            const bool mayWait = runs && latestTime_ > event.timeOfDay;
            latestTime_ =
                runs ? std::max(latestTime_, static_cast<int>(event.timeOfDay)) : latestTime_;
            DateStamp date{};
            Latest blocker;
            bool late = waitsOnFirstDate(event, index, mayWait, date, blocker);
            if (mayWait && !late) {
                late = waitsLater(event, date, blocker);
            }
            if (runs) {
                rules_.add(event, Latest::of(event, index));
            }
            if (late) {
                found = {index, blocker.index(), date, &event, blocker.event};
                return true;
            }
        }
        return false;
    }

  private:
    // Whether `event`, on `date`, runs later than its time because `above`
    // runs before it. A time the clock skips runs at the end of the gap, so
    // two events whose times it skips, or one whose time is its end, run
    // together there.
    bool waitsFor(const Latest& above, const Event& event, const DateStamp& date) const {
        if (above.key == 0 || above.timeOfDay() <= event.timeOfDay) {
            return false;
        }
        const WallClock own = wallClockOf(date.year, date.month, date.day, event.timeOfDay * 60);
        const WallClock other =
            wallClockOf(date.year, date.month, date.day, above.timeOfDay() * 60);
        return std::none_of(gaps_.begin(), gaps_.end(), [own, other](const Gap& gap) {
            return gap.first <= own && own < gap.end && other <= gap.end;
        });
    }

    bool waitsOnFirstDate(const Event& event, std::uint32_t index, bool mayWait, DateStamp& date,
                          Latest& blocker) {
        if (index < firstIndex_ || !eventMatchesDate(event, firstDate_)) {
            return false;
        }
        const bool late = mayWait && waitsFor(latestOnFirstDate_, event, firstDate_);
        if (late) {
            date = firstDate_;
            blocker = latestOnFirstDate_;
        }
        latestOnFirstDate_.raise(Latest::of(event, index));
        return late;
    }

    // The later dates that `event` matches, in order, until one on which it
    // waits.
    bool waitsLater(const Event& event, DateStamp& date, Latest& blocker) {
        rules_.raiseInto(latestByDate_);
        for (const SearchedMonth& month : months_) {
            std::uint32_t days =
                DateFilter::daysOf(event, month.year, month.month, month.firstWeekday) & month.days;
            for (; days != 0; days &= days - 1) {
                const int day = std::countr_zero(days);
                date = {static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(month.month),
                        static_cast<std::uint16_t>(month.year),
                        static_cast<std::uint8_t>((month.firstWeekday + day - 1) % 7)};
                blocker = latestByDate_.of(date, month.length);
                if (waitsFor(blocker, event, date)) {
                    return true;
                }
            }
        }
        return false;
    }

    const Event* event_ = nullptr;  // the next to answer for; null when all are
    std::uint32_t index_ = 0;
    int latestTime_ = -1;  // of the events above that can run
    DateStamp firstDate_{};
    std::uint32_t firstIndex_ = 0;  // the first run's event
    Latest latestOnFirstDate_;
    std::vector<SearchedMonth> months_;  // of the later dates
    std::vector<Gap> gaps_;
    LatestByDate latestByDate_;  // of the events above, on the later dates
    Rules rules_;
};

bool isBefore(const DateStamp& a, const DateStamp& b) {
    return a.year != b.year     ? a.year < b.year
           : a.month != b.month ? a.month < b.month
                                : a.day < b.day;
}

// The events that one event holds back: how many, the first few runs of them
// (neighbours in the list) and the first date on which any of them waits.
class HeldBack {
  public:
    static constexpr std::size_t kRunsShown = 4;

    void add(const LateEvent& late) {
        if (count_++ == 0 || isBefore(late.date, earliest_)) {
            earliest_ = late.date;
        }
        if (count_ == 1) {
            first_ = late;
        }
        if (runCount_ > 0 && runs_[runCount_ - 1].last + 1 == late.index) {
            ++runs_[runCount_ - 1].last;
            ++shown_;
        } else if (runCount_ < kRunsShown) {
            runs_[runCount_++] = {late.index, late.index};
            ++shown_;
        }
    }
    std::uint32_t count() const { return count_; }
    const LateEvent& first() const { return first_; }
    const DateStamp& earliest() const { return earliest_; }

    // "lines 2-145", "lines 2-9, 11, 14-20, 31 and 40 more".
    std::string linesText(const EventLines& lines) const {
        std::string text = "lines ";
        for (std::size_t i = 0; i < runCount_; ++i) {
            text += (i > 0 ? ", " : "") + std::to_string(lines.number(runs_[i].first));
            if (runs_[i].last != runs_[i].first) {
                text += "-" + std::to_string(lines.number(runs_[i].last));
            }
        }
        return shown_ < count_ ? text + " and " + std::to_string(count_ - shown_) + " more" : text;
    }

  private:
    struct Run {
        std::uint32_t first, last;  // places in the list
    };
    std::uint32_t count_ = 0;
    std::uint32_t shown_ = 0;  // in runs_
    LateEvent first_{};
    DateStamp earliest_{};
    std::array<Run, kRunsShown> runs_{};
    std::size_t runCount_ = 0;
};

// The warning on the line of an event that holds back more than one below it.
LineReport heldBackWarning(std::uint32_t line, const Event& blocker, const HeldBack& held,
                           const EventLines& lines) {
    const std::string time = hoursMinutes(blocker.timeOfDay);
    return warningAt(line,
                     "\"" + std::string(blocker.name) + "\" (" + time + ") holds back " +
                         std::to_string(held.count()) + " events below it with earlier times, on " +
                         held.linesText(lines) + ": they run late, from " + time +
                         " on, on days when it runs too; first on " + dateText(held.earliest()),
                     "list them above " + lineName(line) +
                         ", or it below them (tempolet-check "
                         "--reorder puts the file in the order of the times): " +
                         kOrderMend);
}

// One warning for each event that others wait for, on the line of the one
// event it holds back, or on its own line for more; its text is made when it
// is asked for, as a file of a million late events has thousands.
struct CauseWarning {
    std::uint32_t line;
    bool ownLine;  // on the line of the event that holds back, not of one held back
    HeldBack held;

    LineReport report(const EventLines& lines) const {
        const LateEvent& late = held.first();
        if (!ownLine) {
            return lateWarning(line, *late.event, lines.number(late.waitsFor), *late.blocker,
                               late.date);
        }
        return heldBackWarning(line, *late.blocker, held, lines);
    }
};

// The warnings by cause in line order; on one line, its own wait before what
// it holds back.
std::vector<CauseWarning> warningsByCause(const CheckedFile& file, std::time_t start) {
    std::unordered_map<std::uint32_t, HeldBack> byCause;
    LateOrderSearch search(file, start);
    for (LateEvent late{}; search.next(late);) {
        byCause[late.waitsFor].add(late);
    }
    std::vector<CauseWarning> warnings;
    const EventLines& lines = file.eventLines;
    for (const auto& [cause, held] : byCause) {
        const bool ownLine = held.count() > 1;
        warnings.push_back({lines.number(ownLine ? cause : held.first().index), ownLine, held});
    }
    std::sort(warnings.begin(), warnings.end(), [](const CauseWarning& a, const CauseWarning& b) {
        return a.line != b.line ? a.line < b.line : !a.ownLine && b.ownLine;
    });
    return warnings;
}

}  // namespace

std::vector<LateEvent> lateEvents(const CheckedFile& file, std::time_t start) {
    LateOrderSearch search(file, start);
    std::vector<LateEvent> found;
    for (LateEvent late{}; search.next(late);) {
        found.push_back(late);
    }
    return found;
}

ReportSource lateOrderWarnings(const CheckedFile& file, std::time_t start) {
    auto warnings = std::make_shared<std::vector<CauseWarning>>();
    bool made = false;
    std::size_t next = 0;
    return [&file, start, warnings, made, next](LineReport& report) mutable {
        if (!made) {
            *warnings = warningsByCause(file, start);
            made = true;
        }
        if (next == warnings->size()) {
            return false;
        }
        report = (*warnings)[next++].report(file.eventLines);
        return true;
    };
}

}  // namespace tempolet
