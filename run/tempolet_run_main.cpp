// tempolet-run: runs a command, lets its output through, and appends a record
// of the run with that output to a record file. Meant as the BatchFile of an
// event file, so the scheduler hands it each event's command words.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/captured_command.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/error_text.h"
#include "platform/locked_append.h"
#include "platform/shared_file.h"
#include "platform/signals.h"
#include "run/record_path.h"
#include "run/run_record.h"
#include "support/path_text.h"

namespace {

using namespace tempolet;

// The exit codes of env, nohup and timeout for their own failures.
constexpr int kRunFailed = 125;
constexpr int kNotExecutable = 126;
constexpr int kNotFound = 127;

const char kUsage[] =
    "Usage: tempolet-run COMMAND [ARGUMENT]...\n"
    "Runs COMMAND, lets its output through, and appends a record of the run with\n"
    "its output to $TEMPOLET_RUN_LOG (default: $XDG_STATE_HOME/tempolet/runs.log).\n";

void keepOutput(void* context, int, const char* data, std::size_t size) {
    static_cast<RunRecord*>(context)->addOutput(data, size);
}

// Reported on standard error and kept in the record, as the command's own
// complaint would be.
void complain(RunRecord& record, const std::string& text) {
    std::string line = "tempolet-run: " + text + "\n";
    std::fputs(line.c_str(), stderr);
    record.addOutput(line.data(), line.size());
}

CommandEnd run(const char* const* words, RunRecord& record) {
    CommandEnd end;
    if (runCapturedCommand(words, keepOutput, &record, &end) == 0) {
        return end;
    }
    const int error = lastErrorNumber();
    complain(record, std::string("cannot run ") + words[0] + ": " + errorText(error));
    end.signaled = false;
    end.code = !end.started ? kRunFailed : error == ENOENT ? kNotFound : kNotExecutable;
    return end;
}

// Why the record file was refused as another user's, or the system's reason.
const char* whyNotWritten() {
    switch (openRefusedAsPlanted()) {
        case PlantedRefusal::symbolicLink:
            return "it is a symbolic link in a directory that other users may write";
        case PlantedRefusal::otherOwner:
            return "it belongs to another user";
        case PlantedRefusal::otherLinks:
            return "it has other hard links, in a directory that other users may write";
        case PlantedRefusal::otherDirectory:
            return "its directory belongs to another user";
        default:
            return lastErrorText();
    }
}

// The command has run whatever happens here; a record that cannot be written
// is reported, and the exit status stays the command's.
void keep(const std::string& text) {
    std::string path = recordPath();
    if (path.empty()) {
        std::fputs("tempolet-run: no record kept: set TEMPOLET_RUN_LOG or HOME\n", stderr);
        return;
    }
    // A directory that cannot be made shows in the failing append below.
    makeDirectories(directoryOf(path));
    // From here a stop signal ends the wait for the lock, and the record is
    // written all the same.
    installStopSignals();
    if (appendLocked(path.c_str(), text.data(), text.size(), RECORD_CUT_NOTE,
                     RECORD_LOCK_WAIT_MILLISECONDS) != 0) {
        std::fprintf(stderr, "tempolet-run: cannot write the record to %s: %s\n", path.c_str(),
                     whyNotWritten());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* const* words = argv + 1;
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--") == 0) {
        ++words;
    }
    if (*words == nullptr) {
        std::fputs(kUsage, stderr);
        return kRunFailed;
    }
    RunRecord record;
    std::time_t start = currentTime();
    CommandEnd end = run(words, record);
    keep(record.format(start, currentTime(), end, words));
    endLike(end);
}
