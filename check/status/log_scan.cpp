#include "check/status/log_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_reader.h"
#include "support/calendar_names.h"
#include "support/date_stamp.h"

namespace tempolet {
namespace {

// The line's parts: the class, the timestamp from column 2, the tag in the
// four columns from 18, the message from column 23.
constexpr std::size_t kTimestampAt = 2;
constexpr std::size_t kMessageAt = 23;

// The longest line looked at; the scheduler's lines stay far below it.
constexpr std::size_t kLongestLogLine = 64u << 10;

// No scheduler wrote a line before it.
constexpr int kFirstYear = 1970;

bool twoDigits(std::string_view text, std::size_t at, int& value) {
    if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') {
        return false;
    }
    value = (text[at] - '0') * 10 + (text[at + 1] - '0');
    return true;
}

int monthNamed(std::string_view name) {
    for (int month = 0; month < 12; ++month) {
        if (name == kMonthAbbreviations[month]) {
            return month + 1;
        }
    }
    return 0;
}

// "DD Mon HH:MM:SS".
bool readTimestamp(std::string_view stamp, LogLine& line) {
    int hours = 0, minutes = 0, seconds = 0;
    if (stamp[2] != ' ' || stamp[6] != ' ' || stamp[9] != ':' || stamp[12] != ':' ||
        !twoDigits(stamp, 0, line.day) || !twoDigits(stamp, 7, hours) ||
        !twoDigits(stamp, 10, minutes) || !twoDigits(stamp, 13, seconds)) {
        return false;
    }
    line.month = monthNamed(stamp.substr(3, 3));
    line.seconds = secondsOfDay(hours, minutes, seconds);
    return line.month != 0 && line.day >= 1 && line.day <= 31 && hours < 24 && minutes < 60 &&
           seconds < 60;
}

LogLineKind kindOf(char messageClass, std::string_view message) {
    if (messageClass == '|' || message.starts_with("Event File Locked By Another Program: ")) {
        return LogLineKind::load;
    }
    if (messageClass != ' ') {
        return LogLineKind::other;
    }
    if (message.starts_with("Begin, Tempolet ")) {
        return LogLineKind::begin;
    }
    if (message.starts_with("End, Tempolet ")) {
        return LogLineKind::end;
    }
    return message.starts_with("Busy Flag Taken Over: ") ? LogLineKind::takenOver
                                                         : LogLineKind::other;
}

// The day of a year in which February always has 29 days, from 0: so the
// distance of two days of a year is counted alike in every year.
int dayInYear(int month, int day) {
    static constexpr int kBefore[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    return kBefore[month - 1] + day - 1;
}

std::int64_t positionInYear(const LogLine& line) {
    return static_cast<std::int64_t>(dayInYear(line.month, line.day)) * 86400 + line.seconds;
}

constexpr std::int64_t kSerialYear = 366 * std::int64_t{86400};

bool isLeapYear(int year) {
    return daysInMonth(year, 2) == 29;
}

// The lines of a file, the last first, read in pieces from its end.
class BackwardLines {
  public:
    BackwardLines(FileReader& file, std::size_t pieceSize)
        : file_(file), pieceSize_(pieceSize), low_(file.size()) {}

    // The next line, without its line feed and a CR before it; false when
    // there is none (or the file was cut meanwhile). Valid until the next call.
    bool next(std::string_view& line) {
        for (;;) {
            if (end_ == 0) {
                if (low_ == 0 || !readMore()) {
                    return false;
                }
                continue;
            }
            // The held text ends with the line feed of the line to give.
            const void* feed = memrchr(text_.data(), '\n', end_ - 1);
            if (feed == nullptr && low_ > 0) {
                if (!readMore()) {
                    return false;
                }
                continue;
            }
            const std::size_t from =
                feed == nullptr ? 0 : static_cast<const char*>(feed) - text_.data() + 1;
            line = std::string_view(text_).substr(from, end_ - 1 - from);
            end_ = from;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            return true;
        }
    }

  private:
    // Puts the piece before what is held in front of it. False when it cannot
    // be read whole.
    bool readMore() {
        const std::uint64_t start = low_ > pieceSize_ ? low_ - pieceSize_ : 0;
        const std::size_t size = static_cast<std::size_t>(low_ - start);
        std::string piece(size, '\0');
        if (file_.readAt(start, piece.data(), size) != size) {
            return false;
        }
        low_ = start;
        // A line longer than any of the log's is passed over.
        skipping_ = skipping_ || end_ > kLongestLogLine;
        if (skipping_) {
            const void* feed = memrchr(piece.data(), '\n', size);
            end_ = feed == nullptr ? 0 : static_cast<const char*>(feed) - piece.data() + 1;
            skipping_ = feed == nullptr;
            text_ = std::move(piece);
            return true;
        }
        piece.append(text_, 0, end_);
        text_ = std::move(piece);
        end_ += size;
        return true;
    }

    FileReader& file_;
    std::size_t pieceSize_;
    std::uint64_t low_;  // where in the file `text_` starts
    std::string text_;   // what was read; its first `end_` bytes are not yet given
    std::size_t end_ = 0;
    // Passing over a line up to the line feed before it: at first the last
    // line, which has none while it is being written.
    bool skipping_ = true;
};

// A line with its instants: `second` is later than `first` when the clock
// showed its time twice.
struct DatedLine {
    LogLine line;
    std::time_t first = 0;
    std::time_t second = 0;
    bool sure = true;
};

// The walk of the spans, line by line from the last.
class SpanWalk {
  public:
    SpanWalk(std::time_t now, SchedulerNow scheduler, DownSpanVisitor visit, void* context,
             DownSpanScan& scan)
        : now_(now), scheduler_(scheduler), visit_(visit), context_(context), scan_(scan) {}

    // Takes `dated`, whose instant is `at`. False when the visitor asked to stop.
    bool take(const DatedLine& dated, std::time_t at) {
        const LogLine& line = dated.line;
        if (line.kind == LogLineKind::load) {
            return true;
        }
        sure_ = dated.sure;
        if (!seenLast_) {
            seenLast_ = true;
            if (!takeLast(line, at)) {
                return false;
            }
        }
        if (line.kind == LogLineKind::takenOver) {
            takenOver_ = true;
        }
        if (pendingBegin_) {
            pendingBegin_ = false;
            if (!emit({at, beginAt_, line.kind == LogLineKind::end, false, sure_})) {
                return false;
            }
        }
        if (line.kind == LogLineKind::begin) {
            // The copy that took the busy flag over began while the other ran.
            if (takenOver_) {
                takenOver_ = false;
            } else {
                pendingBegin_ = true;
                beginAt_ = at;
            }
        }
        return true;
    }

    bool seenAny() const { return seenLast_; }

  private:
    // The last line that a scheduler wrote: down since then unless one runs.
    bool takeLast(const LogLine& line, std::time_t at) {
        const bool stopped = line.kind == LogLineKind::end;
        if (scheduler_ == SchedulerNow::notRunning ||
            (scheduler_ == SchedulerNow::unknown && stopped)) {
            return emit({at, std::max(at, now_), stopped, true, sure_});
        }
        scan_.lastUnknown = scheduler_ == SchedulerNow::unknown;
        return true;
    }

    // A span whose end comes before its start (a clock put back) says nothing.
    bool emit(const DownSpan& span) { return span.to < span.from || visit_(context_, span); }

    std::time_t now_;
    SchedulerNow scheduler_;
    DownSpanVisitor visit_;
    void* context_;
    DownSpanScan& scan_;
    bool seenLast_ = false;
    bool sure_ = true;
    bool pendingBegin_ = false;
    std::time_t beginAt_ = 0;
    bool takenOver_ = false;
};

// Lines of an hour that the clock shows twice wait here until the walk has
// gone back past them, since only a line before them can tell which pass
// they are of: one that goes back in time starts the second.
class RepeatedHour {
  public:
    explicit RepeatedHour(SpanWalk& walk) : walk_(walk) {}

    // Takes `dated`, the line before the one taken last. False when the
    // visitor asked to stop.
    bool take(const DatedLine& dated) {
        if (dated.second != dated.first && held_.size() < kMostHeld) {
            held_.push_back(dated);
            return true;
        }
        return flush() && walk_.take(dated, dated.first);
    }

    // Hands the lines held to the walk. False when the visitor asked to stop.
    bool flush() {
        // In the order of the file, the last held first; a line dated before
        // the one above it in the file is of the second pass, as every later one.
        std::vector<bool> second(held_.size(), false);
        for (std::size_t i = held_.size(); i-- > 1;) {
            second[i - 1] = second[i] || held_[i - 1].first < held_[i].first;
        }
        bool going = true;
        for (std::size_t i = 0; i < held_.size() && going; ++i) {
            going = walk_.take(held_[i], second[i] ? held_[i].second : held_[i].first);
        }
        held_.clear();
        return going;
    }

  private:
    // More than a scheduler writes in two hours; beyond it lines go on unheld.
    static constexpr std::size_t kMostHeld = 1u << 16;
    SpanWalk& walk_;
    std::vector<DatedLine> held_;
};

}  // namespace

int parseLogLine(std::string_view text, LogLine& line) {
    if (text.size() < kMessageAt || text[1] != ' ' || text[kTimestampAt + 15] != ' ' ||
        text[kMessageAt - 1] != ' ' || !readTimestamp(text.substr(kTimestampAt, 15), line)) {
        return -1;
    }
    std::string_view message = text.substr(kMessageAt);
    if (!message.empty() && message.back() == '\r') {
        message.remove_suffix(1);
    }
    line.kind = kindOf(text[0], message);
    return 0;
}

LogYears::LogYears(std::time_t anchor) {
    std::tm local{};
    localTimeOf(anchor, &local);
    year_ = local.tm_year + 1900;
    LogLine at{};
    at.month = local.tm_mon + 1;
    at.day = local.tm_mday;
    at.seconds = secondsOfDay(local.tm_hour, local.tm_min, local.tm_sec);
    laterPosition_ = positionInYear(at);
    laterSerial_ = year_ * kSerialYear + laterPosition_;
}

void LogYears::place(const LogLine& line) {
    const std::int64_t position = positionInYear(line);
    const std::int64_t later = position - laterPosition_;
    if (later > kYearTurn) {
        --year_;
    } else if (later > kClockPutBack) {
        sure_ = false;  // a clock put back by hours, or a silence of nearly a year
    }
    if (line.month == 2 && line.day == 29 && !isLeapYear(year_)) {
        sure_ = false;
        while (!isLeapYear(year_)) {
            --year_;
        }
    }
    const std::int64_t serial = year_ * kSerialYear + position;
    if (laterSerial_ - serial >= kLongSilence) {
        sure_ = false;
    }
    laterPosition_ = position;
    laterSerial_ = serial;
    line_ = line;
}

std::time_t LogYears::instant() const {
    return instantOfWallClock(wallClockOf(year_, line_.month, line_.day, line_.seconds));
}

std::time_t LogYears::lastInstant() const {
    return lastInstantOfWallClock(wallClockOf(year_, line_.month, line_.day, line_.seconds));
}

int scanDownSpans(const char* logPath, std::time_t now, SchedulerNow scheduler,
                  DownSpanVisitor visit, void* context, DownSpanScan& scan, std::size_t pieceSize) {
    scan = DownSpanScan{};
    FileReader file;
    if (file.open(logPath) != 0) {
        scan.openFailed = true;
        return -1;
    }
    // Written later than now it cannot have been: a clock put back since.
    LogYears years(std::min(file.modified(), now));
    SpanWalk walk(now, scheduler, visit, context, scan);
    RepeatedHour repeated(walk);
    BackwardLines lines(file, pieceSize);
    std::string_view text;
    while (lines.next(text)) {
        DatedLine dated;
        if (parseLogLine(text, dated.line) != 0) {
            continue;
        }
        years.place(dated.line);
        if (years.year() < kFirstYear) {
            break;
        }
        dated.first = years.instant();
        dated.second = years.lastInstant();
        dated.sure = years.sure();
        if (!repeated.take(dated)) {
            return 0;
        }
    }
    repeated.flush();
    scan.noLine = !walk.seenAny();
    return 0;
}

}  // namespace tempolet
