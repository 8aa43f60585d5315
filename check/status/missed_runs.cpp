#include "check/status/missed_runs.h"

#include "check/check_json.h"
#include "check/check_text.h"
#include "check/status/moment_text.h"
#include "check/status/status.h"
#include "platform/error_text.h"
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
    if (!dateBefore(run.date, walk->restartDate) &&
        !(sameDate(run.date, walk->restartDate) && run.due <= walk->restart)) {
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

void writeUnknown(const MissedRequest& request, const std::string& why, std::FILE* out) {
    const bool named = request.logPath != nullptr && request.logPath[0] != '\0';
    if (request.json) {
        std::fputs(("{\"log\":" + (named ? jsonString(request.logPath) : std::string("null")) +
                    ",\"known\":false,\"why\":" + jsonString(why) + "}\n")
                       .c_str(),
                   out);
        return;
    }
    if (named) {
        std::fputs(("Log: " + quoted(escapeControls(request.logPath)) + "\n").c_str(), out);
    }
    std::fputs(("Missed runs cannot be known: " + why + ".\n").c_str(), out);
}

void writeSpans(EventList& events, std::size_t eventCount, const MissedRequest& request,
                const SpanList& list, std::FILE* out) {
    const std::time_t since = request.hasSince ? request.since : 0;
    RunWriter writer{out, request.json, numberWidthOf(eventCount), since};
    for (auto span = list.spans.rbegin(); span != list.spans.rend(); ++span) {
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
    if (span.to <= span.from) {
        return;
    }
    MissedWalk walk{visitor, context, span.to, localDateOf(span.to)};
    walkRuns(events, span.from, takeMissedRun, &walk);
}

std::string downSpanText(const DownSpan& span) {
    std::string text = momentToTheSecond(span.from) + " to " +
                       (span.untilNow ? std::string("now") : momentToTheSecond(span.to)) + ", " +
                       formatSpan(span.to - span.from) +
                       (span.stopped ? " (stopped"
                                     : " (ended without its End line: killed or "
                                       "crashed");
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
    if (request.logPath == nullptr || request.logPath[0] == '\0') {
        writeUnknown(request, "the event file names no LogFile", out);
        return;
    }
    SpanList list{{}, request.hasSince, request.since};
    DownSpanScan scan;
    if (scanDownSpans(request.logPath, request.now, request.scheduler, listSpan, &list, scan) !=
        0) {
        writeUnknown(request, lastErrorText(), out);
        return;
    }
    if (request.json) {
        std::fputs(
            ("{\"log\":" + jsonString(request.logPath) +
             ",\"known\":true,\"scheduler_running\":" + runningJson(request.scheduler) + "}\n")
                .c_str(),
            out);
    } else {
        std::fputs(("Log: " + quoted(escapeControls(request.logPath)) + "\n").c_str(), out);
    }
    writeSpans(events, eventCount, request, list, out);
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
    for (std::size_t i = 0; i < summary->found.size(); ++i) {
        if (!summary->found[i] && result.lastMissed[i].event != nullptr) {
            summary->found[i] = true;
            --summary->left;
        }
    }
    return summary->left > 0;
}

}  // namespace

MissedSummary summarizeMissed(EventList& events, std::size_t eventCount, const char* logPath,
                              std::time_t now, SchedulerNow scheduler) {
    MissedSummary result;
    result.lastMissed.assign(eventCount, ScheduledRun{});
    if (logPath == nullptr || logPath[0] == '\0') {
        return result;
    }
    result.logPath = logPath;
    Summary summary{events, result, std::vector<bool>(eventCount, false), 0};
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        summary.left += eventCanEverMatch(*event) ? 1 : 0;
    }
    DownSpanScan scan;
    if (scanDownSpans(logPath, now, scheduler, summarizeSpan, &summary, scan) != 0) {
        result.known = MissedSummary::Known::unreadable;
        result.problem = lastErrorText();
        return result;
    }
    result.known = MissedSummary::Known::yes;
    result.lastUnknown = scan.lastUnknown;
    return result;
}

}  // namespace tempolet
