/*
 * Gathers what is known about an event file's scheduler and about the next and last run of its
 * events, and writes it as a text table or as JSON. gatherStatus finds the scheduler first,
 * because its process helps to choose the record file, then makes one status per event in file
 * order, which two callbacks fill by event number. addRunState works on that view afterwards, and
 * the formatting functions only read it. The statuses point into the event list, so the list must
 * outlive the view.
 */
#include "check/status/status.h"

#include <algorithm>

#include "check/analysis/safety.h"
#include "check/check_json.h"
#include "check/check_text.h"
#include "check/status/moment_text.h"
#include "check/status/record_source.h"
#include "check/status/status_now.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/file_reader.h"
#include "platform/lock_holder.h"
#include "platform/shared_file.h"
#include "records/record_path.h"
#include "records/record_scan.h"
#include "support/busy_flag.h"
#include "support/control_text.h"
#include "support/duration.h"

namespace tempolet {
namespace {

// How far the next runs are looked for: the longest wait of a rule that can
// run at all is eight years (29 February across a century).
constexpr std::time_t kNextRunHorizon = 9 * 366 * 86400;

// What findNextRuns hands takeNextRun through the void pointer. `events` must be in order of event
// number, since a run finds its status at number - 1.
struct NextRuns {
    std::vector<EventStatus>& events;
    std::size_t left;  // events that can run and have no next run yet
    std::time_t horizon;
};

// Keeps the first run seen of an event, so the runs have to come in order of time. The walk is to
// end, by false, at the first run past the horizon or once no event is left to find.
bool takeNextRun(void* context, const ScheduledRun& run) {
    auto* next = static_cast<NextRuns*>(context);
    if (run.when > next->horizon) {
        return false;
    }
    EventStatus& status = next->events[run.number - 1];
    // Later runs of the same event must not lower `left` again: with an hourly and a daily event,
    // the hourly one counts once and the walk goes on until the daily one is met.
    if (!status.hasNext) {
        status.hasNext = true;
        status.next = run;
        --next->left;
    }
    return next->left > 0;
}

void findNextRuns(EventList& events, std::vector<EventStatus>& statuses, std::time_t now) {
    // Events that can never match are not counted; otherwise `left` would never reach 0 and the
    // walk would go on to the horizon each time.
    std::size_t canRun = 0;
    for (const EventStatus& status : statuses) {
        canRun += eventCanEverMatch(*status.event) ? 1 : 0;
    }
    NextRuns next{statuses, canRun, now + kNextRunHorizon};
    if (canRun > 0) {
        walkRuns(events, now, takeNextRun, &next);
    }
}

// What takeLastRun works on during the scan. The two strings are references, so they must live
// until the scan ends. `left` counts the events that have no last run yet.
struct LastRuns {
    std::vector<EventStatus>& events;
    const std::string& file;  // the event file, as the records name it
    const std::string& path;  // the record file
    std::size_t left;
};

// A last record that looks cut may be one that a tempolet-run is appending:
// it holds the file's lock meanwhile. That record is not there yet.
bool beingWritten(const LastRuns& last, const ScannedLine& line) {
    pid_t holder = 0;
    // The lock is asked about only for the file's last line. When the holder cannot be told, the
    // record is treated as cut short, not as being written.
    return line.last && ownersLockHolder(last.path.c_str(), holder) > 0;
}

// The first fitting record met for an event is taken as its last run, which holds because the scan
// works from the end of the file. A line that is no record is reported as `other`, while a record
// of another event or file still counts as a record, so that the two can be told apart.
Visit takeLastRun(void* context, const ScannedLine& line) {
    auto* last = static_cast<LastRuns*>(context);
    RecordLine record;
    if (parseRecordLine(line.text, record) != 0) {
        return Visit::other;
    }
    const bool cut = recordCutShort(record, line);
    // The number comes from the file and must be checked before it serves as an index. A record
    // still being written is passed over, so the run before it is shown as the last one.
    if (record.event == 0 || record.event > last->events.size() || record.file != last->file ||
        (cut && beingWritten(*last, line))) {
        return Visit::record;
    }
    EventStatus& status = last->events[record.event - 1];
    // The number alone is not enough: after an event is inserted above, old records of number 2
    // belong to what is now number 3. The name has to agree as well.
    if (status.hasLast || record.name != status.event->name) {
        return Visit::record;
    }
    status.hasLast = true;
    status.last = std::move(record);
    status.lastCutShort = cut;
    // Once every event has its last run the older part of the file is not needed. An event that
    // never ran keeps the scan going.
    return --last->left > 0 ? Visit::record : Visit::stop;
}

void findLastRuns(StatusView& view, const char* eventPath) {
    if (view.recordPath.empty()) {
        return;
    }
    std::string file;
    // Records are matched by the resolved path of the event file; if it cannot be resolved, the
    // path as given is compared.
    if (resolvePath(eventPath, file) != 0) {
        file = eventPath;
    }
    FileReader records;
    if (records.openOwn(view.recordPath.c_str()) != 0) {
        if (openRefusedAsPlanted() != PlantedRefusal::none) {
            view.recordsProblem = "not read as yours: " + recordRefusalText();
        } else if (!openFoundNoFile()) {
            // A file that does not exist is no problem to report: `recordsProblem` stays empty,
            // and recordsLine then says "none yet".
            view.recordsProblem = openFailureText();
        }
        return;
    }
    // Another possible writer does not stop the reading; it only adds a note to the output.
    const OtherWriter writer = otherWriterOf(view.recordPath.c_str());
    if (writer.kind != OtherWriter::none) {
        view.recordsWriter = otherWriterText(writer);
    }
    LastRuns last{view.events, file, view.recordPath, view.events.size()};
    scanRecordFile(records, takeLastRun, &last, 1u << 20, &view.recordsGaveUp);
    // Means that the file could be opened and scanned, not that it held a run of these events.
    view.recordsFound = true;
}

// ", started 2024-03-08 Fri 09:00:01 +0100".
std::string startText(const SchedulerState& state) {
    return state.hasStart ? ", started " + momentToTheSecond(state.started) : "";
}

std::string schedulerLine(const SchedulerState& state, const char* eventPath) {
    const std::string file = quoted(escapeControls(eventPath));
    switch (state.kind) {
        case SchedulerState::Kind::running:
            // A held flag may come without a process number; the line then tells of the flag and
            // leaves out process and start.
            return state.pid > 0 ? "Scheduler: running on " + file + ", process " +
                                       std::to_string(state.pid) + startText(state) + "\n"
                                 : "Scheduler: running on " + file + " (its busy flag is held)\n";
        case SchedulerState::Kind::notRunning:
            return "Scheduler: not running on " + file + "\n";
        default:
            return "Scheduler: cannot tell whether one runs on " + file +
                   " (the system does not list its locks)\n";
    }
}

std::string recordsLine(const StatusView& view) {
    if (view.recordPath.empty()) {
        return "Records: none named (set TEMPOLET_RUN_LOG or HOME, or give --records)\n";
    }
    const std::string path = "Records: " + quoted(escapeControls(view.recordPath));
    // Where the file came from, and that it has no record yet, in parentheses.
    std::string notes = view.recordsFrom;
    if (!view.recordsFound && view.recordsProblem.empty()) {
        notes += (notes.empty() ? "" : "; ") + std::string("none yet");
    }
    std::string line = path + (notes.empty() ? "" : " (" + notes + ")");
    if (view.recordsGaveUp) {
        // The shift by 20 turns bytes into MiB.
        line += ": no record in its last " + std::to_string(kLongestRecordGap >> 20) +
                " MiB, so no more of it was read";
    } else if (!view.recordsProblem.empty()) {
        line += ": " + view.recordsProblem;
    }
    if (!view.recordsWriter.empty()) {
        // findLastRuns returns before asking about writers when it sets a problem, so only the
        // note on giving up can already have taken the colon; then a semicolon joins the two.
        line += (view.recordsGaveUp ? "; " : ": ") + view.recordsWriter +
                ", so a run in it may not be yours";
    }
    return line + "\n";
}

// How the last run ended, with what a reader should notice.
std::string endedText(const EventStatus& status) {
    const RecordLine& last = status.last;
    std::string text = escapeControls(last.how);
    if (last.failed()) {
        text += ", failed";
    }
    // Lateness is told only for a scheduled run. A run whose due time is unknown gets neither
    // "late" nor "by hand", because neither can be said of it.
    if (last.scheduled && last.start - last.due >= kLateAfterSeconds) {
        text += ", late " + formatSpan(last.start - last.due);
    } else if (!last.scheduled && !last.dueUnknown) {
        text += ", by hand";
    }
    if (status.lastCutShort) {
        text += ", record cut short";
    }
    return text;
}

// Makes seven cells in the order of formatStatus's header. A missing next run fills two of them
// with dashes and a missing last run three, so that the later columns stay in place.
std::vector<std::string> rowOf(const EventStatus& status, std::time_t now) {
    std::vector<std::string> row = {std::to_string(status.number),
                                    "\"" + escapeControls(status.event->name) + "\""};
    if (status.hasNext) {
        // As --next shows a run that waits for an event above it.
        const std::string late = status.next.when > status.next.due
                                     ? "  late, due " + hoursMinutes(status.event->timeOfDay)
                                     : "";
        row.push_back(momentToTheMinute(status.next.when) + late);
        row.push_back(formatSpan(status.next.when - now));
    } else {
        row.insert(row.end(), {"-", "-"});
    }
    if (status.hasLast) {
        row.push_back(momentToTheMinute(status.last.start));
        row.push_back(formatSpan(status.last.end - status.last.start));
        row.push_back(endedText(status));
    } else {
        row.insert(row.end(), {"-", "-", "-"});
    }
    return row;
}

// The rows with each column as wide as its widest cell, the number on the
// right, two blanks between the columns.
std::string formatTable(const std::vector<std::vector<std::string>>& rows) {
    // There must be at least one row, and none may have more cells than the first, which sets the
    // number of columns.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string pad(widths[i] - row[i].size(), ' ');
            // The last column gets no padding, so lines do not end in blanks. In a table of 12
            // events the number 3 is written as " 3".
            line += i == 0 ? pad + row[i] : "  " + row[i] + (i + 1 < row.size() ? pad : "");
        }
        text += line + "\n";
    }
    return text;
}

// Builds the first JSON line. `running` is null when it cannot be told, and process and start are
// left out when not known. What runStateJson returns is put inside the same object, before its
// closing brace.
std::string schedulerJson(const StatusView& view, std::time_t now) {
    const SchedulerState& state = view.scheduler;
    std::string text = "{\"scheduler\":{\"running\":";
    text += state.kind == SchedulerState::Kind::running      ? "true"
            : state.kind == SchedulerState::Kind::notRunning ? "false"
                                                             : "null";
    if (state.pid > 0) {
        text += ",\"pid\":" + std::to_string(state.pid);
    }
    if (state.hasStart) {
        text += ",\"started\":\"" + jsonLocalTime(state.started) + "\"";
    }
    text += "},\"records\":";
    text += view.recordPath.empty() ? "null" : jsonString(view.recordPath);
    if (!view.recordsProblem.empty() || view.recordsGaveUp) {
        // Giving up goes before a problem, in the same order as in recordsLine.
        text += ",\"records_not_read\":" +
                jsonString(view.recordsGaveUp ? "no record near its end" : view.recordsProblem);
    }
    if (!view.recordsWriter.empty()) {
        text += ",\"records_others_may_write\":" + jsonString(view.recordsWriter);
    }
    return text + runStateJson(view, now) + "}";
}

std::string lastRunJson(const EventStatus& status) {
    const RecordLine& last = status.last;
    // A delay below kLateAfterSeconds counts as 0, as does a run by hand; the text view uses the
    // same limit.
    const std::time_t late =
        last.scheduled && last.start - last.due >= kLateAfterSeconds ? last.start - last.due : 0;
    // A timer or cron cannot say when a run was due: neither by hand nor late is known.
    const char* byHand = last.dueUnknown ? "null" : last.scheduled ? "false" : "true";
    return "{\"start\":\"" + jsonLocalTime(last.start) + "\",\"end\":\"" + jsonLocalTime(last.end) +
           "\",\"seconds\":" + std::to_string(last.end - last.start) +
           ",\"how\":" + jsonString(last.how) +
           ",\"failed\":" + (last.failed() ? "true" : "false") + ",\"by_hand\":" + byHand +
           ",\"late_seconds\":" + (last.dueUnknown ? "null" : std::to_string(late)) +
           ",\"cut_short\":" + (status.lastCutShort ? "true" : "false") + "}";
}

// `index` counts from 0, but the event number written is the one from 1. Missing runs are written
// as null, so a reader finds these keys in every event's line.
std::string eventJson(const StatusView& view, std::size_t index, std::time_t now) {
    const EventStatus& status = view.events[index];
    std::string text = "{\"event\":" + std::to_string(status.number) +
                       ",\"name\":" + jsonString(status.event->name) + ",\"next\":";
    text += status.hasNext ? formatRunJson(status.next) : "null";
    text += ",\"seconds_left\":";
    text += status.hasNext ? std::to_string(status.next.when - now) : "null";
    text += ",\"last\":";
    text += status.hasLast ? lastRunJson(status) : "null";
    return text + eventRunStateJson(view, index) + "}";
}

}  // namespace

SchedulerState findScheduler(const char* eventPath) {
    SchedulerState state;
    const BusyFlag flag(eventPath);
    pid_t pid = 0;
    // Another user who may read the flag may lock it too: only its owner's
    // lock is a scheduler's. A scheduler started by another path to the file
    // holds another flag, but the mark on the file itself is the same;
    // another program's mark is none.
    int held = ownersLockHolder(flag.path(), pid);
    // The mark on the file is tried only when the flag is surely not held. A negative result means
    // that it cannot be told, and it is kept as unknown.
    if (held == 0) {
        held = markingScheduler(eventPath, pid);
    }
    state.kind = held > 0    ? SchedulerState::Kind::running
                 : held == 0 ? SchedulerState::Kind::notRunning
                             : SchedulerState::Kind::unknown;
    state.pid = held > 0 ? pid : 0;
    // The start time is looked up only for a known process; if that fails, `hasStart` stays false
    // and the start is left out of the output.
    state.hasStart = state.pid > 0 && processStartTime(state.pid, state.started) == 0;
    return state;
}

SchedulerNow schedulerNowOf(const SchedulerState& state) {
    return state.kind == SchedulerState::Kind::running      ? SchedulerNow::running
           : state.kind == SchedulerState::Kind::notRunning ? SchedulerNow::notRunning
                                                            : SchedulerNow::unknown;
}

StatusView gatherStatus(EventList& events, const char* eventPath, const char* recordsNamed,
                        std::time_t now) {
    StatusView view;
    view.scheduler = findScheduler(eventPath);
    const RecordSource records = chooseRecordFile(recordsNamed, eventPath, view.scheduler.pid);
    view.recordPath = records.path;
    view.recordsFrom = records.from;
    std::uint32_t number = 0;
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        EventStatus status;
        status.number = ++number;
        status.event = event;
        view.events.push_back(status);
    }
    // Comes after the loop because the search holds a reference to the finished list and finds an
    // event at its number - 1.
    findNextRuns(events, view.events, now);
    findLastRuns(view, eventPath);
    return view;
}

// Needs a view from gatherStatus, whose scheduler and number of events it uses. Without a running
// scheduler `view.run` keeps its defaults, but missed runs are summed up all the same.
void addRunState(StatusView& view, SchedulerConfig& config, const char* eventPath,
                 std::time_t now) {
    if (view.scheduler.kind == SchedulerState::Kind::running) {
        view.run = readRunState(view.scheduler.pid, config, eventPath);
    }
    view.missed = summarizeMissed(config.events, view.events.size(),
                                  placeLog(config.logger.logPath(), view.scheduler.pid), now,
                                  schedulerNowOf(view.scheduler));
}

std::string formatStatus(const StatusView& view, const char* eventPath, std::time_t now) {
    std::string text =
        schedulerLine(view.scheduler, eventPath) + recordsLine(view) + runStateLines(view, now);
    if (view.events.empty()) {
        return text + "\nNo events.\n";
    }
    std::vector<std::vector<std::string>> rows = {
        {"#", "NAME", "NEXT", "LEFT", "LAST", "TOOK", "ENDED"}};
    for (const EventStatus& status : view.events) {
        rows.push_back(rowOf(status, now));
    }
    // Comes after all rows are in, as it is given the header and the event rows together, and
    // before formatTable measures the widths.
    addRunStateColumns(view, rows, now);
    return text + "\n" + formatTable(rows);
}

// Writes one object per line, the scheduler's first and then one for each event in file order, so
// a reader can take it line by line.
void writeStatusJson(const StatusView& view, std::time_t now, std::FILE* out) {
    std::fputs((schedulerJson(view, now) + "\n").c_str(), out);
    for (std::size_t i = 0; i < view.events.size(); ++i) {
        std::fputs((eventJson(view, i, now) + "\n").c_str(), out);
    }
}

// A negative span, as when a run's end lies before its start, is shown as 0. From one hour on the
// odd seconds are dropped: 3725 becomes 3720, while 3599 stays. The cap comes before the cast,
// since a larger value would wrap round in 32 bits.
std::string formatSpan(std::time_t seconds) {
    if (seconds < 0) {
        seconds = 0;
    }
    if (seconds >= 3600) {
        seconds -= seconds % 60;
    }
    return formatDuration(static_cast<std::uint32_t>(std::min<std::time_t>(seconds, 0xFFFFFFFF)));
}

}  // namespace tempolet
