/*
 * Turns a view that has already been gathered into text lines, table columns and JSON keys;
 * nothing here reads a file or a lock. Two answers steer it, each with its own way of being
 * unknown: what the log tells of missed runs, and what the running scheduler tells of itself. The
 * second counts in the text lines and the "state" key only once the view says that a scheduler
 * runs. Text and JSON are built apart from the same fields, so a new case in one needs its match
 * in the other. Event numbers count from 1, while the vectors of the view count from 0.
 */
#include "check/status/status_now.h"

#include "check/check_json.h"
#include "check/check_text.h"
#include "check/status/moment_text.h"
#include "support/control_text.h"

namespace tempolet {
namespace {

std::string logLine(const MissedSummary& missed) {
    const std::string path = logPlaceText(missed.log);
    switch (missed.known) {
        case MissedSummary::Known::noLogFile:
            return "Log: none named: missed runs cannot be known\n";
        case MissedSummary::Known::unreadable:
            return "Log: " + path + ": " + missed.problem + ": missed runs cannot be known\n";
        default:
            break;
    }
    std::string text = "Log: " + path;
    // A known down span is told first; without one, a log that holds no line of a scheduler must
    // not read as one that was never down, so the two get different words.
    text += missed.hasLastDown ? ", last down " + downSpanText(missed.lastDown) + ": " +
                                     missedCountText(missed.lastDownRuns)
            : missed.sinceUnknown
                ? ", no line of a scheduler in it: since when none runs is not known"
                : ", never down in it";
    if (missed.lastUnknown) {
        text += "; whether a scheduler has run since its last line is not known";
    }
    return text + "\n";
}

// A running number of 0 means that the running event has no number in the event file as it is now.
// The line then gives the number under which the scheduler read it and says so, since that number
// may belong to another event by now.
std::string runningLine(const RunStateView& run, std::time_t now) {
    const RunningEvent& event = run.state.running;
    if (!event.running) {
        return "Running: no command\n";
    }
    const std::string number =
        run.runningNumber != 0 ? "#" + std::to_string(run.runningNumber)
                               : "#" + std::to_string(event.number) + " of the file as it read it";
    return "Running: " + number + " \"" + escapeControls(event.name) + "\" since " +
           momentToTheSecond(event.since) + ", for " + formatSpan(now - event.since) +
           (event.scheduled ? "" : ", by hand") + "\n";
}

// Both wordings bring their own leading space; a count of 0 would take the plural.
std::string countOf(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

// Joins the differences found into one bracketed list: with 1 added and 2 dropped it reads "1
// event it does not have, 2 it has that the file no longer holds". A change that touches neither
// the set of events nor their order leaves the list empty and is put down to the settings.
std::string eventFileLine(const RunStateView& run) {
    const std::string read = momentToTheSecond(run.state.readAt);
    if (!run.changed) {
        return "Event file: as the scheduler read it at " + read + "\n";
    }
    std::string what;
    if (run.added > 0) {
        what = countOf(run.added, " event it does not have", " events it does not have");
    }
    if (run.dropped > 0) {
        what += (what.empty() ? "" : ", ") + countOf(run.dropped,
                                                     " it has that the file no longer holds",
                                                     " it has that the file no longer holds");
    }
    if (run.reordered) {
        what += (what.empty() ? "" : ", ") + std::string("its events in another order");
    }
    return "Event file: changed at " + momentToTheSecond(run.changedAt) +
           " after the scheduler read it at " + read + " (" +
           (what.empty() ? "its settings" : what) + "); reload it: " + run.reload + "\n";
}

// For a running scheduler whose state is not known. The default stands for the process not being
// named, so a new kind of unknown needs its own case here and in stateJson.
std::string unknownLine(const RunStateView& run) {
    switch (run.known) {
        case RunStateView::Known::notPublished:
            return "Running: not known, nor whether it has read the event file as it is: the "
                   "scheduler keeps no state to read (a Tempolet older than this check, or one "
                   "that the "
                   "system let make no memory file)\n";
        case RunStateView::Known::unreadable:
            return "Running: not known, nor whether it has read the event file as it is: the "
                   "scheduler's state cannot be read: " +
                   run.problem + "\n";
        default:
            return "Running: not known, nor whether it has read the event file as it is: the "
                   "system does not name the scheduler's process\n";
    }
}

// Needs a known state, as it reads the entry of `loaded` for this event. Running goes before not
// loaded, and a running number of 0 matches no row because rows count from 1. The "-" is also what
// addRunStateColumns takes to mean that there is nothing to say.
std::string noteOf(const StatusView& view, std::size_t index, std::time_t now) {
    const RunStateView& run = view.run;
    if (run.state.running.running && run.runningNumber == index + 1) {
        return "running " + formatSpan(now - run.state.running.since);
    }
    return run.loaded[index] ? "-" : "not loaded yet";
}

// "event" is the number in the file as it is now, or null when the event is not found there;
// "loaded_as" is the number the scheduler knows it by. The two differ once events before it were
// added or taken out.
std::string runningEventJson(const RunStateView& run, std::time_t now) {
    const RunningEvent& event = run.state.running;
    if (!event.running) {
        return "null";
    }
    return "{\"event\":" +
           (run.runningNumber != 0 ? std::to_string(run.runningNumber) : std::string("null")) +
           ",\"loaded_as\":" + std::to_string(event.number) +
           ",\"name\":" + jsonString(event.name) + ",\"since\":\"" + jsonLocalTime(event.since) +
           "\",\"seconds\":" + std::to_string(now - event.since) +
           ",\"by_hand\":" + (event.scheduled ? "false" : "true") + "}";
}

// Null says that no scheduler was found running, while an object with "known" false says that one
// runs but its state could not be had, and why. A reader of the JSON can so tell the two apart.
std::string stateJson(const StatusView& view, std::time_t now) {
    const RunStateView& run = view.run;
    if (view.scheduler.kind != SchedulerState::Kind::running) {
        return "null";
    }
    if (run.known != RunStateView::Known::yes) {
        const std::string why = run.known == RunStateView::Known::notPublished
                                    ? "the scheduler keeps no state to read"
                                : run.known == RunStateView::Known::unreadable
                                    ? run.problem
                                    : "the system does not name the scheduler's process";
        return "{\"known\":false,\"why\":" + jsonString(why) + "}";
    }
    return "{\"known\":true,\"read\":\"" + jsonLocalTime(run.state.readAt) + "\",\"changed\":" +
           (run.changed ? "\"" + jsonLocalTime(run.changedAt) + "\"" : std::string("null")) +
           ",\"reload\":" + (run.changed ? jsonString(run.reload) : std::string("null")) +
           ",\"added\":" + std::to_string(run.added) +
           ",\"dropped\":" + std::to_string(run.dropped) +
           ",\"reordered\":" + (run.reordered ? "true" : "false") +
           ",\"running_event\":" + runningEventJson(run, now) + "}";
}

}  // namespace

std::string runStateLines(const StatusView& view, std::time_t now) {
    std::string text = logLine(view.missed);
    if (view.scheduler.kind != SchedulerState::Kind::running) {
        return text;
    }
    if (view.run.known != RunStateView::Known::yes) {
        return text + unknownLine(view.run);
    }
    return text + runningLine(view.run, now) + eventFileLine(view.run);
}

// Row 0 is the header and row i + 1 belongs to event i, so the caller must have made all the rows,
// in the view's order, before this call. MISSED is added whenever the log can tell, even if each
// entry is "-".
void addRunStateColumns(const StatusView& view, std::vector<std::vector<std::string>>& rows,
                        std::time_t now) {
    if (view.missed.known == MissedSummary::Known::yes) {
        rows[0].push_back("MISSED");
        for (std::size_t i = 0; i < view.events.size(); ++i) {
            const ScheduledRun& last = view.missed.lastMissed[i];
            rows[i + 1].push_back(last.event != nullptr ? momentToTheMinute(last.when) : "-");
        }
    }
    if (view.run.known != RunStateView::Known::yes) {
        return;
    }
    // The notes are collected first because the header may only get NOTE once one of them is known
    // to say something; a column of nothing but "-" is left out.
    std::vector<std::string> notes;
    bool any = false;
    for (std::size_t i = 0; i < view.events.size(); ++i) {
        notes.push_back(noteOf(view, i, now));
        any = any || notes.back() != "-";
    }
    if (any) {
        rows[0].push_back("NOTE");
        for (std::size_t i = 0; i < notes.size(); ++i) {
            rows[i + 1].push_back(notes[i]);
        }
    }
}

std::string runStateJson(const StatusView& view, std::time_t now) {
    const MissedSummary& missed = view.missed;
    const bool known = missed.known == MissedSummary::Known::yes;
    std::string text =
        ",\"state\":" + stateJson(view, now) + ",\"log\":" +
        (missed.log.named.empty()
             ? std::string("null")
             : jsonString(missed.log.named) + ",\"log_path\":" + jsonString(missed.log.path)) +
        ",\"missed_known\":" + (known ? "true" : "false") + ",\"last_down\":";
    // Null here can mean a log that cannot tell or one that shows no down span; "missed_known" is
    // what separates them.
    text +=
        known && missed.hasLastDown ? downSpanJson(missed.lastDown, missed.lastDownRuns) : "null";
    return text;
}

// `lastMissed` needs an entry for each event even when no log could be read, since it is looked up
// without a check; an entry without an event gives null. `loaded` is looked up only when the state
// is known. "loaded" turns null when it is not, but "running" is then false.
std::string eventRunStateJson(const StatusView& view, std::size_t index) {
    const ScheduledRun& last = view.missed.lastMissed[index];
    const bool loadedKnown = view.run.known == RunStateView::Known::yes;
    const bool running =
        loadedKnown && view.run.state.running.running && view.run.runningNumber == index + 1;
    return std::string(",\"last_missed\":") +
           (last.event != nullptr ? formatRunJson(last) : std::string("null")) +
           ",\"loaded\":" + (loadedKnown ? (view.run.loaded[index] ? "true" : "false") : "null") +
           ",\"running\":" + (running ? "true" : "false");
}

}  // namespace tempolet
