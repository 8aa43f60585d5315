#include "check/status/status.h"

#include <algorithm>

#include "check/check_json.h"
#include "check/check_text.h"
#include "check/status/moment_text.h"
#include "check/status/record_scan.h"
#include "check/status/status_now.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/file_reader.h"
#include "platform/lock_holder.h"
#include "support/busy_flag.h"
#include "support/control_text.h"
#include "support/duration.h"

namespace tempolet {
namespace {

// How far the next runs are looked for: the longest wait of a rule that can
// run at all is eight years (29 February across a century).
constexpr std::time_t kNextRunHorizon = 9 * 366 * 86400;

struct NextRuns {
    std::vector<EventStatus>& events;
    std::size_t left;  // events that can run and have no next run yet
    std::time_t horizon;
};

bool takeNextRun(void* context, const ScheduledRun& run) {
    auto* next = static_cast<NextRuns*>(context);
    if (run.when > next->horizon) {
        return false;
    }
    EventStatus& status = next->events[run.number - 1];
    if (!status.hasNext) {
        status.hasNext = true;
        status.next = run;
        --next->left;
    }
    return next->left > 0;
}

void findNextRuns(EventList& events, std::vector<EventStatus>& statuses, std::time_t now) {
    std::size_t canRun = 0;
    for (const EventStatus& status : statuses) {
        canRun += eventCanEverMatch(*status.event) ? 1 : 0;
    }
    NextRuns next{statuses, canRun, now + kNextRunHorizon};
    if (canRun > 0) {
        walkRuns(events, now, takeNextRun, &next);
    }
}

struct LastRuns {
    std::vector<EventStatus>& events;
    const std::string& file;  // the event file, as the records name it
    std::size_t left;
};

bool takeLastRun(void* context, std::string_view line) {
    auto* last = static_cast<LastRuns*>(context);
    RecordLine record;
    if (parseRecordLine(line, record) != 0 || record.event == 0 ||
        record.event > last->events.size() || record.file != last->file) {
        return true;
    }
    EventStatus& status = last->events[record.event - 1];
    if (status.hasLast || record.name != status.event->name) {
        return true;
    }
    status.hasLast = true;
    status.last = std::move(record);
    return --last->left > 0;
}

void findLastRuns(StatusView& view, const char* eventPath) {
    if (view.recordPath.empty()) {
        return;
    }
    std::string file;
    if (resolvePath(eventPath, file) != 0) {
        file = eventPath;
    }
    LastRuns last{view.events, file, view.events.size()};
    if (scanRecordLinesBackwards(view.recordPath.c_str(), takeLastRun, &last) == 0) {
        view.recordsFound = true;
    } else if (!openFoundNoFile()) {
        view.recordsProblem = lastErrorText();
    }
}

// ", started 2024-03-08 Fri 09:00:01 +0100".
std::string startText(const SchedulerState& state) {
    return state.hasStart ? ", started " + momentToTheSecond(state.started) : "";
}

std::string schedulerLine(const SchedulerState& state, const char* eventPath) {
    const std::string file = quoted(escapeControls(eventPath));
    switch (state.kind) {
        case SchedulerState::Kind::running:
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
    const std::string path = quoted(escapeControls(view.recordPath));
    if (view.recordsFound) {
        return "Records: " + path + "\n";
    }
    return view.recordsProblem.empty() ? "Records: " + path + " (none yet)\n"
                                       : "Records: " + path + ": " + view.recordsProblem + "\n";
}

// How the last run ended, with what a reader should notice.
std::string endedText(const RecordLine& last) {
    std::string text = escapeControls(last.how);
    if (last.failed()) {
        text += ", failed";
    }
    if (!last.scheduled) {
        text += ", by hand";
    } else if (last.start - last.due >= kLateAfterSeconds) {
        text += ", late " + formatSpan(last.start - last.due);
    }
    return text;
}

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
        row.push_back(endedText(status.last));
    } else {
        row.insert(row.end(), {"-", "-", "-"});
    }
    return row;
}

// The rows with each column as wide as its widest cell, the number on the
// right, two blanks between the columns.
std::string formatTable(const std::vector<std::vector<std::string>>& rows) {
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
            line += i == 0 ? pad + row[i] : "  " + row[i] + (i + 1 < row.size() ? pad : "");
        }
        text += line + "\n";
    }
    return text;
}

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
    return text + runStateJson(view, now) + "}";
}

std::string lastRunJson(const RecordLine& last) {
    const std::time_t late =
        last.scheduled && last.start - last.due >= kLateAfterSeconds ? last.start - last.due : 0;
    return "{\"start\":\"" + jsonLocalTime(last.start) + "\",\"end\":\"" + jsonLocalTime(last.end) +
           "\",\"seconds\":" + std::to_string(last.end - last.start) +
           ",\"how\":" + jsonString(last.how) +
           ",\"failed\":" + (last.failed() ? "true" : "false") +
           ",\"by_hand\":" + (last.scheduled ? "false" : "true") +
           ",\"late_seconds\":" + std::to_string(late) + "}";
}

std::string eventJson(const StatusView& view, std::size_t index, std::time_t now) {
    const EventStatus& status = view.events[index];
    std::string text = "{\"event\":" + std::to_string(status.number) +
                       ",\"name\":" + jsonString(status.event->name) + ",\"next\":";
    text += status.hasNext ? formatRunJson(status.next) : "null";
    text += ",\"seconds_left\":";
    text += status.hasNext ? std::to_string(status.next.when - now) : "null";
    text += ",\"last\":";
    text += status.hasLast ? lastRunJson(status.last) : "null";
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
    if (held == 0) {
        held = markingScheduler(eventPath, pid);
    }
    state.kind = held > 0    ? SchedulerState::Kind::running
                 : held == 0 ? SchedulerState::Kind::notRunning
                             : SchedulerState::Kind::unknown;
    state.pid = held > 0 ? pid : 0;
    state.hasStart = state.pid > 0 && processStartTime(state.pid, state.started) == 0;
    return state;
}

SchedulerNow schedulerNowOf(const SchedulerState& state) {
    return state.kind == SchedulerState::Kind::running      ? SchedulerNow::running
           : state.kind == SchedulerState::Kind::notRunning ? SchedulerNow::notRunning
                                                            : SchedulerNow::unknown;
}

StatusView gatherStatus(EventList& events, const char* eventPath, const std::string& recordPath,
                        std::time_t now) {
    StatusView view;
    view.scheduler = findScheduler(eventPath);
    view.recordPath = recordPath;
    std::uint32_t number = 0;
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        EventStatus status;
        status.number = ++number;
        status.event = event;
        view.events.push_back(status);
    }
    findNextRuns(events, view.events, now);
    findLastRuns(view, eventPath);
    return view;
}

void addRunState(StatusView& view, SchedulerConfig& config, const char* eventPath,
                 std::time_t now) {
    if (view.scheduler.kind == SchedulerState::Kind::running) {
        view.run = readRunState(view.scheduler.pid, config, eventPath);
    }
    view.missed = summarizeMissed(config.events, view.events.size(), config.logger.logPath(), now,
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
    addRunStateColumns(view, rows, now);
    return text + "\n" + formatTable(rows);
}

void writeStatusJson(const StatusView& view, std::time_t now, std::FILE* out) {
    std::fputs((schedulerJson(view, now) + "\n").c_str(), out);
    for (std::size_t i = 0; i < view.events.size(); ++i) {
        std::fputs((eventJson(view, i, now) + "\n").c_str(), out);
    }
}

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
