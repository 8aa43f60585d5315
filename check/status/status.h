#pragma once
// The status view of tempolet-check --status: whether a scheduler runs on the
// event file (from its busy flag's lock, which is neither taken nor waited
// for), and for each event its next run and its last run, as tempolet-run
// recorded it, in the manner of `systemctl list-timers`.

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "check/check_schedule.h"
#include "check/status/log_scan.h"
#include "check/status/missed_runs.h"
#include "check/status/run_state.h"
#include "records/record_line.h"

namespace tempolet {

// Whether a scheduler holds the event file's busy flag.
struct SchedulerState {
    enum class Kind { notRunning, running, unknown } kind = Kind::unknown;
    pid_t pid = 0;  // when running; 0 when the system does not tell
    bool hasStart = false;
    std::time_t started = 0;
};

// Whether a scheduler holds the busy flag of the event file at `eventPath`
// (or, started by another path, the mark on the file), by the system's list
// of locks: nothing is locked or waited for.
SchedulerState findScheduler(const char* eventPath);

// The same as the reading of the log needs it.
SchedulerNow schedulerNowOf(const SchedulerState& state);

// One event's line of the view.
struct EventStatus {
    std::uint32_t number = 0;
    const Event* event = nullptr;
    bool hasNext = false;
    ScheduledRun next{};
    bool hasLast = false;
    RecordLine last;
    bool lastCutShort = false;  // its record was cut short; its line is whole
};

// What the view shows.
struct StatusView {
    SchedulerState scheduler;
    std::string recordPath;      // empty when none could be named
    std::string recordsFrom;     // why that file (record_source.h); empty when named
    bool recordsFound = false;   // the record file could be read
    std::string recordsProblem;  // why not, when it exists
    bool recordsGaveUp = false;  // the reading stopped where no record was found
    // Who else may write the record file, in words ("everyone may write it"):
    // a run in it may be forged. Empty when nobody else may.
    std::string recordsWriter;
    std::vector<EventStatus> events;
    RunStateView run;      // what the running scheduler publishes, by addRunState
    MissedSummary missed;  // what its log says was missed, by addRunState
};

// A run that starts this long after its moment or later ran late.
inline constexpr std::time_t kLateAfterSeconds = 60;

// Gathers the view of the event file at `eventPath`, whose events are
// `events`, at `now`, with the records of the file `recordsNamed` (null: the
// one chooseRecordFile finds). A run belongs to an event when the record
// names the event file (its absolute path), the event's number and its name.
// The records are read from the end and only until every event has its last
// run, so that a large record file costs little, and only from a file that
// tempolet-run would write for us: what another user wrote is not ours.
StatusView gatherStatus(EventList& events, const char* eventPath, const char* recordsNamed,
                        std::time_t now);

// Adds to `view` what the running scheduler publishes of itself, compared
// with `config` (read from `eventPath`), and what the log of `config` says was
// missed while none ran, at `now`.
void addRunState(StatusView& view, SchedulerConfig& config, const char* eventPath, std::time_t now);

// The view as text: the scheduler's line, the record file's, the log's, with a
// scheduler running what it runs and whether it has read the event file as it
// is, then a table of the events.
std::string formatStatus(const StatusView& view, const char* eventPath, std::time_t now);

// The view as JSON, one object a line: the scheduler first, then each event.
void writeStatusJson(const StatusView& view, std::time_t now, std::FILE* out);

// A span of time as the view shows it: to the second under an hour, to the
// minute from an hour on ("45s", "11m7s", "13h5m", "2d3h").
std::string formatSpan(std::time_t seconds);

}  // namespace tempolet
