#pragma once
// The runs that fell due while no scheduler ran on an event file
// (tempolet-check --missed, and the status view's word on them): for each
// time the log shows it down (check/status/log_scan.h), the runs of the
// file's events as they are now that a scheduler running all along would
// have made, up to where the scheduler started at its end took up the search.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "check/check_schedule.h"
#include "check/status/log_scan.h"

namespace tempolet {

// Walks the runs missed in `span`, in the order the scheduler would have made
// them: from the span's start as a scheduler started then would, up to the
// first run that a scheduler started at the span's end does not skip (its
// first run ahead on that date, or any run of a later date). So an event that
// waits for one above it is missed only when that one is.
void walkMissedRuns(EventList& events, const DownSpan& span, RunVisitor visitor, void* context);

// Where the log that a LogFile names is read. A relative LogFile is taken
// from the scheduler's working directory (the units start it in the home
// directory), which only a running one tells; else from this one's.
struct LogPlace {
    enum class From { asNamed, scheduler, here };
    std::string named;  // the LogFile as the event file names it; empty for none
    std::string path;   // the file read
    From from = From::asNamed;
    std::string directory;  // the directory a relative one is taken from
};

// The place of `logPath` (null or empty: none) for the scheduler `scheduler`
// that runs on the file (0 when none runs or its process is not named).
LogPlace placeLog(const char* logPath, pid_t scheduler);

// "'/var/log/jobs.log'", or for a relative one "'jobs.log' in '/home/ann'
// (the scheduler's working directory)", its control characters escaped.
std::string logPlaceText(const LogPlace& log);

// What --missed was asked.
struct MissedRequest {
    LogPlace log;
    std::time_t now = 0;
    SchedulerNow scheduler = SchedulerNow::unknown;
    bool hasSince = false;  // only the runs from `since` on, and the spans that reach it
    std::time_t since = 0;
    bool json = false;
};

// Writes the answer of --missed to `out`: the log read, then each span, the
// oldest first, with its runs in the manner of --next; or with `json`, one
// object a line: the log, then each span and after it its runs. `events` has
// `eventCount` events.
void writeMissedRuns(EventList& events, std::size_t eventCount, const MissedRequest& request,
                     std::FILE* out);

// What the status view says of missed runs.
struct MissedSummary {
    enum class Known {
        yes,
        noLogFile,   // the file names no LogFile
        unreadable,  // the log cannot be read (`problem` says why)
    } known = Known::noLogFile;
    LogPlace log;
    std::string problem;
    bool hasLastDown = false;  // the last span, the run of a scheduler up now included
    DownSpan lastDown;
    std::uint64_t lastDownRuns = 0;
    bool lastUnknown = false;  // see DownSpanScan
    // No scheduler runs, or whether one does is not known, and the log holds
    // no line of one: since when none runs cannot be told.
    bool sinceUnknown = false;
    // Each event's last missed run, by its number from 1 (index 0 is event 1);
    // `event` is null where it has none.
    std::vector<ScheduledRun> lastMissed;
};

// Gathers the summary for `events` (`eventCount` of them) from the log `log`
// (none when it names none). The log is read from its end only until every
// event that can run has its last missed run.
MissedSummary summarizeMissed(EventList& events, std::size_t eventCount, const LogPlace& log,
                              std::time_t now, SchedulerNow scheduler);

// A span as the texts show it: "2024-03-08 Fri 12:00:05 +0000 to 2024-03-08
// Fri 14:00:02 +0000, 1h59m (stopped)", "to now" at the end of the last one.
std::string downSpanText(const DownSpan& span);

// The span as a JSON object: {"from":...,"to":...,"until_now":false,
// "stopped":true,"year_sure":true,"runs":3}.
std::string downSpanJson(const DownSpan& span, std::uint64_t runs);

// "1 run missed", "3 runs missed".
std::string missedCountText(std::uint64_t runs);

}  // namespace tempolet
