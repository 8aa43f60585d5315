/*
 * Draws one month as text: a grid of weeks, then a line for each day that has runs. The walk over
 * the schedule hands its runs one at a time to a callback, which files them by day of the month in
 * a table. Grid and day lines both read that table, so they agree on which days are marked. The
 * first of the month sets where the walk starts, in which column the grid begins and which weekday
 * the day lines count on from.
 */
#include "check/check_calendar.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "check/check_schedule.h"
#include "check/check_text.h"

namespace tempolet {
namespace {

constexpr int kCellWidth = 4;  // a day right-aligned in three columns, then its mark
constexpr int kGridWidth = 7 * kCellWidth - 1;

struct DayRun {
    std::uint32_t number;
    int minutes;             // of the local time when it runs
    std::uint16_t lateFrom;  // its event's own time, when it runs late
    bool late;
};

struct MonthRuns {
    int year;
    int month;
    std::vector<std::vector<DayRun>> days;  // index 1..31
};

// Collects the runs that fall on the month; stops at the first date past it.
bool collectDay(void* context, const ScheduledRun& run) {
    auto* month = static_cast<MonthRuns*>(context);
    // Puts months in one order across the turn of a year: 2024-12 gives 24300 and 2025-01 gives
    // 24301.
    int runKey = run.date.year * 12 + run.date.month;
    int monthKey = month->year * 12 + month->month;
    if (runKey > monthKey) {
        return false;
    }
    // A run of an earlier month is passed over without ending the walk.
    if (runKey == monthKey) {
        month->days[run.date.day].push_back({run.number, localMomentOf(run.when).minutes,
                                             run.event->timeOfDay, run.when > run.due});
    }
    return true;
}

// Sets day, month and year only; the weekday that both renderers read has to come from normalise.
DateStamp firstOfMonth(int year, int month) {
    DateStamp date{};
    date.day = 1;
    date.month = static_cast<std::uint8_t>(month);
    date.year = static_cast<std::uint16_t>(year);
    normalise(date);
    return date;
}

// `month` must be 1..12, as it indexes the table unchecked.
const char* monthName(int month) {
    static const char* const names[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
    return names[month - 1];
}

void trimRight(std::string& text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
}

std::string renderTitle(int year, int month) {
    char title[32];
    int length = std::snprintf(title, sizeof title, "%s %d", monthName(month), year);
    // Centres the title over 27 columns: "May 2024" has 8 characters and gets (27 - 8) / 2 = 9
    // spaces.
    std::string line(static_cast<std::size_t>((kGridWidth - length) / 2), ' ');
    return line + title + "\n";
}

std::string renderGrid(const MonthRuns& runs, const DateStamp& first, int days) {
    std::string text = renderTitle(runs.year, runs.month);
    text += " Mo  Tu  We  Th  Fr  Sa  Su\n";
    // `weekday` counts from Sunday as 0, so Sunday gives 6 and Monday (1 + 6) % 7 = 0.
    int column = (first.weekday + 6) % 7;  // Monday is column 0
    std::string line(static_cast<std::size_t>(column * kCellWidth), ' ');
    for (int day = 1; day <= days; ++day) {
        const char cell[] = {' ', day >= 10 ? static_cast<char>('0' + day / 10) : ' ',
                             static_cast<char>('0' + day % 10), runs.days[day].empty() ? ' ' : '*'};
        // The cell has no terminating zero, so its size must be passed.
        line.append(cell, sizeof cell);
        if (++column == 7 || day == days) {
            trimRight(line);
            text += line + "\n";
            line.clear();
            column = 0;
        }
    }
    return text;
}

std::string renderDayLines(const MonthRuns& runs, DateStamp date, int days) {
    std::string text;
    // The weekday advances in the loop header so that days skipped by `continue` count too.
    for (int day = 1; day <= days; ++day, date.weekday = (date.weekday + 1) % 7) {
        if (runs.days[day].empty()) {
            continue;
        }
        date.day = static_cast<std::uint8_t>(day);
        appendDate(text, date);
        for (const DayRun& run : runs.days[day]) {
            char number[16];
            text += "  #";
            text.append(number, writeDigits(number, run.number, 1));
            text += ' ';
            appendHoursMinutes(text, run.minutes);
            if (run.late) {
                text += " (late, due ";
                appendHoursMinutes(text, run.lateFrom);
                text += ')';
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace

std::string renderCalendar(EventList& events, int year, int month) {
    DateStamp first = firstOfMonth(year, month);
    int days = daysInMonth(year, month);
    // 32 entries let a day number be the index; entry 0 stays empty.
    MonthRuns runs{year, month, std::vector<std::vector<DayRun>>(32)};
    // Started a second before the month begins, the search skips nothing of it
    // and yields each matching pair of the month, in order.
    walkRuns(events, toCalendarTime(first) - 1, collectDay, &runs);
    std::string text = renderGrid(runs, first, days);
    std::string dayLines = renderDayLines(runs, first, days);
    if (!dayLines.empty()) {
        text += "\n" + dayLines;
    }
    return text;
}

}  // namespace tempolet
