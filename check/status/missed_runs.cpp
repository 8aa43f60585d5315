/*
 * Turns the times no scheduler ran into the runs missed in them, by walking the event list from
 * the start of each span up to the first run still ahead at its end. The full report first gathers
 * the spans, which come last first, and then writes them oldest first, as text or as one JSON
 * object a line. The status summary works while the log is being read and stops it once each event
 * that can run has its last missed run. Both use walkMissedRuns(), so they agree on what was
 * missed, and both check the log's name and owner before reading it.
 */
#include "check/status/missed_runs.h"

#include "check/analysis/safety.h"
#include "check/check_json.h"
#include "check/check_text.h"
#include "check/status/moment_text.h"
#include "check/status/status.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/file_reader.h"
#include "platform/shared_file.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

bool sameDate(const DateStamp& one, const DateStamp& other) {
    return one.year == other.year && one.month == other.month && one.day == other.day;
}

bool dateBefore(const DateStamp& one, const DateStamp& other) {
    return one.year != other.year     ? one.year < other.year
           : one.month != other.month ? one.month < other.month
                                      : one.day < other.day;
}

// Passes on the runs of the walk that the scheduler started at `restart`
// skips: those of the dates before its own and, on its date, those before its
// first run still ahead.
struct MissedWalk {
    RunVisitor visitor;
    void* context;
    std::time_t restart;
    DateStamp restartDate;
};

bool takeMissedRun(void* context, const ScheduledRun& run) {
    auto* walk = static_cast<MissedWalk*>(context);
    // A run of an earlier date passes whatever its due time; on the restart's own date it passes
    // only when due by then, the same second included. With a restart on 8 March at 14:00:02, a
    // run of that date due at 14:00:00 was missed and one due at 14:00:03 was not.
    if (!dateBefore(run.date, walk->restartDate) &&
        !(sameDate(run.date, walk->restartDate) && run.due <= walk->restart)) {
        // Ends the walk and does not just skip this run: walkRuns() is given no end of its own, so
        // this is what bounds it.
        return false;
    }
    return walk->visitor(walk->context, run);
}

// Counts the runs from `since` on.
struct RunCount {
    std::time_t since;
    std::uint64_t runs = 0;
};

bool countRun(void* context, const ScheduledRun& run) {
    auto* count = static_cast<RunCount*>(context);
    count->runs += run.when >= count->since ? 1 : 0;
    return true;
}

// Walks the span from its start even when `since` is later, and filters the runs. A `since` of 0
// counts all of them.
std::uint64_t countMissedRuns(EventList& events, const DownSpan& span, std::time_t since) {
    RunCount count{since};
    walkMissedRuns(events, span, countRun, &count);
    return count.runs;
}

// --missed: the spans that reach `since`, the last first, as the log gives them.
struct SpanList {
    std::vector<DownSpan> spans;
    bool hasSince;
    std::time_t since;
};

bool listSpan(void* context, const DownSpan& span) {
    auto* list = static_cast<SpanList*>(context);
    // Spans come last first, so the first that ended before `since` ends the reading of the log.
    // One that ended just at `since`, or began before it, is kept whole; its earlier runs are left
    // out when they are counted and written.
    if (list->hasSince && span.to < list->since) {
        return false;
    }
    list->spans.push_back(span);
    return true;
}

// Writes the runs from `since` on, as --next writes them.
struct RunWriter {
    std::FILE* out;
    bool json;
    std::size_t numberWidth;
    std::time_t since;
};

bool writeRun(void* context, const ScheduledRun& run) {
    auto* writer = static_cast<RunWriter*>(context);
    // The same test as in countRun(); were they to differ, the count in a span's heading would not
    // match the lines under it.
    if (run.when >= writer->since) {
        std::string line;
        if (writer->json) {
            appendRunJson(line, run);
        } else {
            appendRun(line, run, writer->numberWidth);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), writer->out);
    }
    return true;
}

const char* runningJson(SchedulerNow scheduler) {
    return scheduler == SchedulerNow::running      ? "true"
           : scheduler == SchedulerNow::notRunning ? "false"
                                                   : "null";
}

// The keys that name the log in the first object.
std::string logJson(const LogPlace& log) {
    return log.named.empty()
               ? "\"log\":null"
               : "\"log\":" + jsonString(log.named) + ",\"log_path\":" + jsonString(log.path);
}

// Takes the place of the whole report, so nothing may be written before it. `why` stands inside a
// sentence and brings no full stop.
void writeUnknown(const MissedRequest& request, const std::string& why, std::FILE* out) {
    if (request.json) {
        std::fputs(
            ("{" + logJson(request.log) + ",\"known\":false,\"why\":" + jsonString(why) + "}\n")
                .c_str(),
            out);
        return;
    }
    if (!request.log.named.empty()) {
        std::fputs(("Log: " + logPlaceText(request.log) + "\n").c_str(), out);
    }
    std::fputs(("Missed runs cannot be known: " + why + ".\n").c_str(), out);
}

// Why the log holds no word of the scheduler's: one it would refuse to write
// as another user's (planted where others may write) holds theirs. Empty
// when it is the scheduler's.
std::string whyNotTheSchedulers(const LogPlace& log) {
    const std::string why = whyRefusedAsPlanted(log.path, ACCESS_REFUSE_PLANTED, "it");
    // An empty reason has to stay empty, as the callers take any text here for a refusal.
    return why.empty() ? why : why + ", so the scheduler writes no line to it";
}

void writeSpans(EventList& events, std::size_t eventCount, const MissedRequest& request,
                const SpanList& list, std::FILE* out) {
    const std::time_t since = request.hasSince ? request.since : 0;
    RunWriter writer{out, request.json, numberWidthOf(eventCount), since};
    for (auto span = list.spans.rbegin(); span != list.spans.rend(); ++span) {
        // The heading holds the count and comes before the runs, so each span is walked twice,
        // once to count and once to write.
        const std::uint64_t runs = countMissedRuns(events, *span, since);
        const std::string head = request.json ? "{\"down\":" + downSpanJson(*span, runs) + "}\n"
                                              : "\nDown from " + downSpanText(*span) + ": " +
                                                    missedCountText(runs) + "\n";
        std::fputs(head.c_str(), out);
        walkMissedRuns(events, *span, writeRun, &writer);
    }
}

}  // namespace

void walkMissedRuns(EventList& events, const DownSpan& span, RunVisitor visitor, void* context) {
    // A restart in the same second, or a clock put back, leaves no time in which a run could be
    // missed.
    if (span.to <= span.from) {
        return;
    }
    // For a span that lasts until now, `to` is now, so today's runs still ahead are not taken for
    // missed.
    MissedWalk walk{visitor, context, span.to, localDateOf(span.to)};
    walkRuns(events, span.from, takeMissedRun, &walk);
}

LogPlace placeLog(const char* logPath, pid_t scheduler) {
    LogPlace log;
    log.named = logPath != nullptr ? logPath : "";
    log.path = log.named;
    if (log.named.empty() || log.named[0] == '/') {
        return log;
    }
    // A relative name is resolved where the scheduler runs, as that is where it opens its log. The
    // test for a pid above 0 comes first because 0 asks for this process's own directory, as
    // below.
    log.from = scheduler > 0 && workingDirectoryOf(scheduler, log.directory) == 0
                   ? LogPlace::From::scheduler
                   : LogPlace::From::here;
    if (log.from == LogPlace::From::here && workingDirectoryOf(0, log.directory) != 0) {
        log.directory = ".";
    }
    // In the root directory "jobs.log" becomes "/jobs.log", without a second slash.
    log.path = log.directory + (log.directory.ends_with('/') ? "" : "/") + log.named;
    return log;
}

std::string logPlaceText(const LogPlace& log) {
    const std::string named = quoted(escapeControls(log.named));
    if (log.from == LogPlace::From::asNamed) {
        return named;
    }
    return named + " in " + quoted(escapeControls(log.directory)) +
           (log.from == LogPlace::From::scheduler
                ? " (the scheduler's working directory)"
                : " (the working directory here; the scheduler's may be another)");
}

std::string downSpanText(const DownSpan& span) {
    std::string text = momentToTheSecond(span.from) + " to " +
                       (span.untilNow ? std::string("now") : momentToTheSecond(span.to)) + ", " +
                       formatSpan(span.to - span.from) +
                       (span.stopped ? " (stopped"
                                     : " (ended without its End line: killed or "
                                       "crashed");
    // Closes the bracket that both endings above leave open, so that the doubt about the year can
    // go inside it.
    return text + (span.yearSure ? ")" : "; the year is not sure)");
}

std::string downSpanJson(const DownSpan& span, std::uint64_t runs) {
    return std::string("{\"from\":\"") + jsonLocalTime(span.from) + "\",\"to\":\"" +
           jsonLocalTime(span.to) + "\",\"until_now\":" + (span.untilNow ? "true" : "false") +
           ",\"stopped\":" + (span.stopped ? "true" : "false") +
           ",\"year_sure\":" + (span.yearSure ? "true" : "false") +
           ",\"runs\":" + std::to_string(runs) + "}";
}

std::string missedCountText(std::uint64_t runs) {
    return std::to_string(runs) + (runs == 1 ? " run missed" : " runs missed");
}

void writeMissedRuns(EventList& events, std::size_t eventCount, const MissedRequest& request,
                     std::FILE* out) {
    if (request.log.named.empty()) {
        writeUnknown(request, "the event file names no LogFile", out);
        return;
    }
    if (const std::string why = whyNotTheSchedulers(request.log); !why.empty()) {
        writeUnknown(request, why, out);
        return;
    }
    // The spans are gathered before a line is written, so a log that cannot be opened still gives
    // a report of its own and not half of another.
    SpanList list{{}, request.hasSince, request.since};
    DownSpanScan scan;
    if (scanDownSpans(request.log.path.c_str(), request.now, request.scheduler, listSpan, &list,
                      scan) != 0) {
        writeUnknown(request, openFailureText(), out);
        return;
    }
    // With a scheduler running, a log without its lines only means no time down; without one,
    // there is no moment to count the missed runs from.
    if (scan.noLine && request.scheduler != SchedulerNow::running) {
        writeUnknown(request,
                     "no scheduler runs on the file, and the log holds no line of one to tell "
                     "since when",
                     out);
        return;
    }
    if (request.json) {
        std::fputs(("{" + logJson(request.log) + ",\"known\":true,\"scheduler_running\":" +
                    runningJson(request.scheduler) + "}\n")
                       .c_str(),
                   out);
    } else {
        std::fputs(("Log: " + logPlaceText(request.log) + "\n").c_str(), out);
    }
    writeSpans(events, eventCount, request, list, out);
    // In JSON the notes below are not needed: no "down" object means no span, and a null
    // "scheduler_running" tells that its state is unknown.
    if (request.json) {
        return;
    }
    if (list.spans.empty()) {
        std::fputs(request.hasSince ? ("\nNo time down in the log since " +
                                       momentToTheSecond(request.since) + ".\n")
                                          .c_str()
                                    : "\nNo time down in the log.\n",
                   out);
    }
    if (scan.lastUnknown) {
        std::fputs(
            "\nWhether a scheduler has run since the log's last line is not known: the "
            "system does not list its locks.\n",
            out);
    }
}

namespace {

// The status view's summary: the last span, and each event's last missed run
// from the last span back.
struct Summary {
    EventList& events;
    MissedSummary& summary;
    std::vector<bool> found;  // an older span no longer changes its last missed run
    std::size_t left;         // events that can run and have none yet; with none,
                              // the last span alone is read
};

bool takeLastMissed(void* context, const ScheduledRun& run) {
    auto* summary = static_cast<Summary*>(context);
    // `found` is set only after the whole span has been walked, so within a span each later run
    // replaces the one before and the last stays. Runs at 12:00 and 13:00 leave 13:00. Set here,
    // it would keep the first. Run numbers count from 1.
    if (!summary->found[run.number - 1]) {
        summary->summary.lastMissed[run.number - 1] = run;
    }
    return true;
}

bool summarizeSpan(void* context, const DownSpan& span) {
    auto* summary = static_cast<Summary*>(context);
    MissedSummary& result = summary->summary;
    if (!result.hasLastDown) {
        result.hasLastDown = true;
        result.lastDown = span;
        result.lastDownRuns = countMissedRuns(summary->events, span, 0);
    }
    walkMissedRuns(summary->events, span, takeLastMissed, summary);
    // An event that has a run from this span is settled, as the spans still to come are older. A
    // null event marks an entry that no run has filled yet.
    for (std::size_t i = 0; i < summary->found.size(); ++i) {
        if (!summary->found[i] && result.lastMissed[i].event != nullptr) {
            summary->found[i] = true;
            --summary->left;
        }
    }
    return summary->left > 0;
}

}  // namespace

MissedSummary summarizeMissed(EventList& events, std::size_t eventCount, const LogPlace& log,
                              std::time_t now, SchedulerNow scheduler) {
    MissedSummary result;
    // One entry for each event, reached by its number less one, so `eventCount` has to cover the
    // highest number a run can carry.
    result.lastMissed.assign(eventCount, ScheduledRun{});
    result.log = log;
    if (log.named.empty()) {
        return result;
    }
    Summary summary{events, result, std::vector<bool>(eventCount, false), 0};
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        // An event that can never match would keep `left` above zero, and the log would be read
        // back to its start each time.
        summary.left += eventCanEverMatch(*event) ? 1 : 0;
    }
    result.problem = whyNotTheSchedulers(log);
    if (!result.problem.empty()) {
        result.known = MissedSummary::Known::unreadable;
        return result;
    }
    DownSpanScan scan;
    if (scanDownSpans(log.path.c_str(), now, scheduler, summarizeSpan, &summary, scan) != 0) {
        result.known = MissedSummary::Known::unreadable;
        result.problem = openFailureText();
        return result;
    }
    result.known = MissedSummary::Known::yes;
    result.lastUnknown = scan.lastUnknown;
    // The log was read, so `known` stays yes, but it names no moment the scheduler went down; the
    // full report calls the same state unknown.
    result.sinceUnknown = scan.noLine && scheduler != SchedulerNow::running;
    return result;
}

}  // namespace tempolet
