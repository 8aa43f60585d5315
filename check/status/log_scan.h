#pragma once
// The times no scheduler ran on an event file, read from the scheduler's log:
// from an End (or the last line of a scheduler that ended without one) to the
// next Begin, and from the last of them to now when none runs now. The log is
// read from its end, a piece at a time, so that its size costs time but no
// memory, and its lines are dated on the way back, though they carry no year.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace tempolet {

// What a line of the log says of the scheduler's comings and goings.
enum class LogLineKind {
    begin,      // "Begin, Tempolet ...": a scheduler has started
    end,        // "End, Tempolet ...": it has stopped in order
    takenOver,  // "Busy Flag Taken Over: ...": another copy started while this one ran
    load,       // what a start writes before its Begin: a line's complaint, a stranger's mark
    other,      // anything else a running scheduler writes
};

// One line of the log: "C DD Mon HH:MM:SS TAG MESSAGE", C the message's class.
struct LogLine {
    LogLineKind kind = LogLineKind::other;
    int month = 0;    // 1..12
    int day = 0;      // 1..31
    int seconds = 0;  // past midnight
};

// Reads a line of the log without its line end (a CR before it is allowed).
// Gives 0, or -1 when it is not such a line (another program's, or cut).
int parseLogLine(std::string_view text, LogLine& line);

// Dates the lines of a log, the last first: the last line is dated by the
// moment the log was last written, and each earlier one falls in the same
// year unless its day of the year comes later than the next line's, when the
// year must have turned between them; a 29 February falls in the last leap
// year. A clock put back by up to two hours (as at the end of summer time)
// keeps the year and its certainty, by up to a day (a change of zone) keeps
// the year but not the certainty, which a silence of half a year or more, or
// a 29 February in a year that has none, loses too: a gap of a year between
// two lines cannot be seen, and a long silence might hide one. Once the year
// is not sure, it is sure for no earlier line.
class LogYears {
  public:
    // `anchor`: when the log was last written (its modification time, or now
    // when that is earlier).
    explicit LogYears(std::time_t anchor);

    // Takes `line`, the line before the one taken last (the last line first).
    void place(const LogLine& line);

    // The instant of the line taken last; for a time the clock shows twice,
    // the first time, and lastInstant() the second.
    std::time_t instant() const;
    std::time_t lastInstant() const;

    // The year of the line taken last.
    int year() const { return year_; }

    // Whether the year of the line taken last, and of every later one, is sure.
    bool sure() const { return sure_; }

    // The kinds of line steps named above, in seconds.
    static constexpr int kClockPutBack = 2 * 3600;
    static constexpr int kYearTurn = 26 * 3600;
    static constexpr std::int64_t kLongSilence = 183 * 86400;

  private:
    int year_;
    std::int64_t laterPosition_;  // in the year of the line taken last (or the anchor)
    std::int64_t laterSerial_;    // the same counted from year 0
    LogLine line_{};
    bool sure_ = true;
};

// A time no scheduler ran.
struct DownSpan {
    std::time_t from = 0;   // the End line, or the last line of a scheduler that ended without
    std::time_t to = 0;     // the next Begin, or now
    bool stopped = false;   // it ended with its End line; else it was killed or crashed
    bool untilNow = false;  // no scheduler has started since
    bool yearSure = true;   // the year of `from` and `to` is sure
};

// Whether a scheduler runs on the file now, which decides the last span.
enum class SchedulerNow { running, notRunning, unknown };

// Receives each span, the last first; gives false to stop.
using DownSpanVisitor = bool (*)(void* context, const DownSpan& span);

// How the scan ended, beyond its spans.
struct DownSpanScan {
    bool openFailed = false;  // the log could not be read (the error kept)
    // The log's last scheduler ended without its End line and whether one runs
    // now is not known: it may be down since its last line.
    bool lastUnknown = false;
    bool noLine = false;  // the log holds no line of a scheduler that ran
};

// Walks the spans of the log at `logPath` at `now`, the last first. A Begin
// that follows another copy's take-over of the busy flag (that copy's End
// comes later) ends no span; the lines a start writes before its Begin do not
// count as the stopped scheduler's. A last line without its line end (being
// written) is left out, and so are lines dated before 1970. In an hour the
// clock shows twice, a line that goes back in time and those after it are of
// the second pass; lines the order does not place are of the first. Gives 0,
// or -1 when the log cannot be opened.
int scanDownSpans(const char* logPath, std::time_t now, SchedulerNow scheduler,
                  DownSpanVisitor visit, void* context, DownSpanScan& scan,
                  std::size_t pieceSize = 1u << 20);

}  // namespace tempolet
