// tempolet-run: runs a command, lets its output through, and appends a record
// of the run with that output to a record file. Meant as the BatchFile of an
// event file, so the scheduler hands it each event's command words.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/child/captured_command.h"
#include "platform/child/shell_command.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/locked_append.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "records/record_path.h"
#include "run/run_options.h"
#include "run/run_record.h"
#include "support/control_text.h"
#include "support/path_text.h"
#include "support/refusal_text.h"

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

CommandEnd run(const RunOptions& options, RunRecord& record) {
    CommandEnd end;
    const char* const* words = options.command;
    if (runCapturedCommand(words, keepOutput, &record, options.limit, &end) == 0) {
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

// Why the record file was refused as another user's, or the system's reason.
std::string whyNotWritten() {
    const std::string planted = refusalText(openRefusedAsPlanted(), ACCESS_OWN_ONLY, "it",
                                            "its directory", refusedDirectoryAbove());
    return planted.empty() ? lastErrorText() : planted;
}

// The command has run whatever happens here; a record that cannot be written
// is reported, and the exit status stays the command's.
void keep(const std::string& text) {
    std::string path = recordPath();
    if (path.empty()) {
        std::fputs("tempolet-run: no record kept: set TEMPOLET_RUN_LOG or HOME\n", stderr);
        return;
    }
    // A directory that cannot be made shows in the failing append below; one
    // that another user could swap for a link is not made at all.
    const bool refused =
        makeOwnDirectories(directoryOf(path)) < 0 && openRefusedAsPlanted() != PlantedRefusal::none;
    // From here a stop signal ends the wait for the lock, and the record is
    // written all the same.
    installStopSignals();
    if (refused || appendLocked(path.c_str(), text.data(), text.size(), RECORD_CUT_NOTE,
                                RECORD_LOCK_WAIT_MILLISECONDS) != 0) {
        std::fprintf(stderr, "tempolet-run: cannot write the record to %s: %s\n",
                     escapeControls(path).c_str(), escapeControls(whyNotWritten()).c_str());
    }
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
    std::time_t start = currentTime();
    CommandEnd end = run(options, record);
    const std::time_t finish = currentTime();
    const RunDetails details = detailsOf(options);
    if (failed(end) && !options.onFailure.empty()) {
        sendNotice(options, end, record.format(start, finish, end, options.command, details),
                   record);
    }
    keep(record.format(start, finish, end, options.command, details));
    if (end.timedOut) {
        std::fflush(nullptr);
        return RUN_TIMED_OUT;
    }
    endLike(end);
}
