// tempolet-run: runs a command, lets its output through, and appends a record
// of the run with that output to a record file. Meant as the BatchFile of an
// event file, so the scheduler hands it each event's command words.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/child/captured_command.h"
#include "platform/child/command_guard.h"
#include "platform/child/shell_command.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/signals.h"
#include "records/record_path.h"
#include "run/record_file.h"
#include "run/run_options.h"
#include "run/run_record.h"
#include "support/control_text.h"
#include "support/duration.h"

namespace {

using namespace tempolet;

void keepOutput(void* context, int, const char* data, std::size_t size) {
    static_cast<RunRecord*>(context)->addOutput(data, size);
}

// Reported on standard error and kept in the record, as the command's own
// complaint would be. A word of the command may hold controls: escaped, the
// line cannot act on the terminal.
void complain(RunRecord& record, const std::string& text) {
    std::string line = "tempolet-run: " + escapeControls(text) + "\n";
    passOnText(2, line.data(), line.size());
    record.addOutput(line.data(), line.size());
}

CommandEnd runCommand(const RunOptions& options, RunRecord& record, const CommandGuard& guard) {
    CommandEnd end;
    const char* const* words = options.command;
    if (runCapturedCommand(words, keepOutput, &record, options.limit, &end, &guard) == 0) {
        return end;
    }
    const int error = lastErrorNumber();
    complain(record, std::string("cannot run ") + words[0] + ": " + errorText(error));
    end.signaled = false;
    end.code = !end.started ? RUN_FAILED : error == ENOENT ? RUN_NOT_FOUND : RUN_NOT_EXECUTABLE;
    return end;
}

// The event's variables that the scheduler gave this run, for its record.
RunDetails detailsOf(const RunOptions& options) {
    RunDetails details;
    details.timeLimit = options.limit.seconds;
    details.event = std::getenv("TEMPOLET_EVENT_NUMBER");
    details.name = std::getenv("TEMPOLET_EVENT_NAME");
    details.file = std::getenv("TEMPOLET_EVENT_FILE");
    details.due = std::getenv("TEMPOLET_EVENT_DUE");
    return details;
}

bool failed(const CommandEnd& end) {
    return end.signaled || end.code != 0 || end.timedOut;
}

// The failure notice: the command of --on-failure, with the record on its
// standard input. Its own failure is kept in the record, and changes nothing
// else.
void sendNotice(const RunOptions& options, const CommandEnd& end, const std::string& text,
                RunRecord& record) {
    const std::string status = "TEMPOLET_RUN_STATUS=" + describeRun(end, options.limit.seconds);
    std::string command = "TEMPOLET_RUN_COMMAND=";
    for (const char* const* word = options.command; *word != nullptr; ++word) {
        command += (word == options.command ? "" : " ") + quoteWord(*word);
    }
    const char* variables[] = {status.c_str(), command.c_str(), nullptr};
    TimeLimit limit;
    limit.seconds = kFailureNoticeSeconds;
    CommandEnd noticeEnd;
    if (runShellCommand(options.onFailure.c_str(), text, variables, limit, &noticeEnd) != 0) {
        complain(record, "cannot run the failure notice: " + std::string(lastErrorText()));
    } else if (failed(noticeEnd)) {
        complain(record, "the failure notice failed: " + describeRun(noticeEnd, limit.seconds));
    }
}

// One run, as its record is made: what the guard needs if we die too.
struct Run {
    const RunOptions& options;
    RunDetails details;
    std::time_t start;
    std::time_t finish = 0;
    CommandEnd end;
    std::size_t bytes = 0;  // of the whole record's body
};

// The record of a run whose output was not written: its line, and a note.
std::string recordWithout(const Run& run, const std::string& note) {
    return recordLine(run.start, run.finish, run.end, run.options.command, run.details,
                      note.size()) +
           note;
}

std::string notKept(void* context, const std::string& reason) {
    const Run& run = *static_cast<const Run*>(context);
    return recordWithout(
        run, "  [" + std::to_string(run.bytes) + " bytes of output not kept: " + reason + "]\n");
}

// The command has run whatever happens here; a record that cannot be written
// is reported, and the exit status stays the command's.
void keep(RecordToAppend record) {
    const std::string path = recordPath();
    if (path.empty()) {
        std::fputs("tempolet-run: no record kept: set TEMPOLET_RUN_LOG or HOME\n", stderr);
        return;
    }
    std::string why;
    const Appended appended = appendRecord(path, record, why);
    if (appended == Appended::none) {
        std::fprintf(stderr, "tempolet-run: cannot write the record to %s: %s\n",
                     escapeControls(path).c_str(), escapeControls(why).c_str());
    } else if (appended == Appended::inItsPlace) {
        std::fprintf(stderr, "tempolet-run: the record's output did not fit in %s: %s\n",
                     escapeControls(path).c_str(), escapeControls(why).c_str());
    }
}

// What the guard says it did with the command's group.
std::string guardNote(GuardedEnd end, std::uint32_t graceSeconds) {
    const std::string grace = formatDuration(graceSeconds);
    switch (end) {
        case GuardedEnd::gone:
            return "its process group had ended";
        case GuardedEnd::ended:
            return "its process group got SIGTERM and ended within " + grace;
        case GuardedEnd::killed:
            return "its process group got SIGTERM, and SIGKILL " + grace + " later";
        default:
            return "its process group got SIGTERM and was still there (--kill-after=0)";
    }
}

// In the guard, once tempolet-run is gone: the record it did not write. The
// note it left, once its output was all there, is its record's line and the
// record in its place; before that, the guard may know how the command ended;
// else the command was still running.
void afterDeath(void* context, const GuardReport& report) {
    Run& run = *static_cast<Run*>(context);
    RecordToAppend record;
    if (!report.note.empty()) {
        const std::size_t feed = report.note.find('\n');
        record.unlessLast = std::string_view(report.note).substr(0, feed);
        record.text = report.note.substr(feed + 1);
    } else if (report.commandEnded) {
        const std::string note =
            "  [cut off: tempolet-run was killed before it wrote this record's output]\n";
        record.text = recordLine(run.start, report.endedAt, report.how, run.options.command,
                                 run.details, note.size()) +
                      note;
    } else {
        record.text =
            cutOffRecord(run.start, currentTime(), run.options.command, run.details,
                         "  [cut off: tempolet-run was killed while the command ran; " +
                             guardNote(report.end, run.options.limit.graceSeconds) + "]\n");
    }
    keep(record);
}

// The note for the guard once the command has ended: the line of the record
// to come, and what to write if it does not come.
std::string noteOnEnd(const Run& run, const std::string& whole) {
    return whole.substr(0, whole.find('\n') + 1) +
           recordWithout(run, "  [cut off: tempolet-run was killed before it wrote the " +
                                  std::to_string(run.bytes) + " bytes of this record's output]\n");
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "tempolet-run: %s\n", escapeControls(problem).c_str());
    std::fputs(runShortUsage().c_str(), stderr);
    return RUN_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    RunOptions options;
    std::string problem;
    const RunDefaults defaults{std::getenv("TEMPOLET_RUN_TIME_LIMIT"),
                               std::getenv("TEMPOLET_RUN_ON_FAILURE")};
    if (parseRunOptions(argc, argv, defaults, options, problem) != 0) {
        return usageError(problem);
    }
    if (options.action == RunAction::help) {
        std::fputs(runHelpText().c_str(), stdout);
        return 0;
    }
    if (options.action == RunAction::version) {
        std::fputs(runVersionText(), stdout);
        return 0;
    }
    RunRecord record;
    Run run{options, detailsOf(options), currentTime(), 0, CommandEnd{}, 0};
    CommandGuard guard;
    // Without a guard the command runs all the same, as it did before there was one.
    (void)guard.start(afterDeath, &run, options.limit.graceSeconds);
    run.end = runCommand(options, record, guard);
    run.finish = currentTime();
    std::string whole = record.format(run.start, run.finish, run.end, options.command, run.details);
    run.bytes = whole.size() - whole.find('\n') - 1;
    guard.leave(noteOnEnd(run, whole));
    if (failed(run.end) && !options.onFailure.empty()) {
        sendNotice(options, run.end, whole, record);
        whole = record.format(run.start, run.finish, run.end, options.command, run.details);
        run.bytes = whole.size() - whole.find('\n') - 1;
        guard.leave(noteOnEnd(run, whole));
    }
    // No more commands to start: a standard error whose reader has gone must
    // not end us, and the exit status stay the command's.
    ignoreBrokenPipes();
    RecordToAppend append;
    append.text = whole;
    append.inItsPlace = notKept;
    append.context = &run;
    keep(append);
    guard.release();
    if (run.end.timedOut) {
        std::fflush(nullptr);
        return RUN_TIMED_OUT;
    }
    endLike(run.end);
}
