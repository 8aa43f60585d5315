#include "check/analysis/paths.h"

#include "check/analysis/safety.h"
#include "check/check_text.h"
#include "platform/environment.h"
#include "platform/file_access.h"
#include "support/busy_flag.h"
#include "support/path_text.h"

namespace tempolet {
namespace {

// Why a file could not be created or appended to at `path`; empty when it
// can. `what` names the file in the text ("LogFile '/x/y.log'").
std::string whyNotWritable(const std::string& path, const std::string& what) {
    switch (pathKind(path.c_str())) {
        case PathKind::directory:
            return what + " is a directory";
        case PathKind::missing: {
            const std::string directory = directoryOf(path);
            if (pathKind(directory.c_str()) != PathKind::directory) {
                return "the directory " + quoted(directory) + " of " + what + " does not exist";
            }
            return mayWrite(directory.c_str()) ? ""
                                               : "the directory " + quoted(directory) + " of " +
                                                     what + " cannot be written by this user";
        }
        default:
            return mayWrite(path.c_str()) ? "" : what + " cannot be written by this user";
    }
}

// A file the scheduler cannot make where it must: the mending is never write
// access to a directory that holds the files of others (root's event files).
const char* const kOwnDirectoryFix =
    "name a file in a directory of the user who runs tempolet, made for it if need be";

// What another user planted where the scheduler would write, with its mending.
const char* const kPlantedFix =
    "remove it, or name a file in a directory that only the user who runs tempolet may write";

void warnOnLogFile(const CheckedFile& file, std::vector<LineReport>& warnings) {
    const std::string path = file.config->logger.logPath();
    const std::string what = "LogFile " + quoted(path);
    // A log that would show %NAME% values is refused where others read it.
    const int access =
        ACCESS_REFUSE_PLANTED | (file.config->logger.keptPrivate() ? ACCESS_KEEP_PRIVATE : 0);
    const std::string planted = path.empty() ? "" : whyRefusedAsPlanted(path, access, what);
    const std::string why = path.empty() || !planted.empty() ? planted : whyNotWritable(path, what);
    if (!why.empty()) {
        warnings.push_back(warningAt(file.logFileLine, why + ": nothing will be logged",
                                     !planted.empty() ? kPlantedFix : kOwnDirectoryFix));
        return;
    }
    // Written, but its directory's owner may read it and put another file in
    // its place.
    const std::string directory = path.empty() ? "" : directoryOf(path);
    const OtherWriter owner = path.empty() ? OtherWriter{} : otherWriterOf(directory.c_str());
    if (owner.kind == OtherWriter::owner) {
        warnings.push_back(warningAt(file.logFileLine,
                                     "the directory " + quoted(directory) + " of " + what +
                                         " belongs to " + quoted(owner.name) +
                                         ": they can read the log and replace it",
                                     "name a file in a directory of the user who runs tempolet"));
    }
}

// Whether `name` (no slash in it) is a program along PATH, as the shell
// finds it; an empty entry of PATH is the working directory.
bool foundAlongPath(const std::string& name) {
    const char* search = lookupEnvironment("PATH");
    std::string entries = search != nullptr ? search : "";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = entries.find(':', start);
        std::string directory = entries.substr(start, colon - start);
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
        if (pathKind(candidate.c_str()) == PathKind::regular && mayExecute(candidate.c_str())) {
            return true;
        }
        if (colon == std::string::npos) {
            return false;
        }
        start = colon + 1;
    }
}

// Why the shell could not run the batch file; empty when it can.
std::string whyNotRunnable(const std::string& path) {
    const std::string what = "BatchFile " + quoted(path);
    if (path.find('/') == std::string::npos) {
        return foundAlongPath(path) ? "" : what + " is not found along PATH";
    }
    switch (pathKind(path.c_str())) {
        case PathKind::missing:
            return what + " does not exist";
        case PathKind::regular:
            return mayExecute(path.c_str()) ? "" : what + " cannot be executed by this user";
        default:
            return what + " is not a file";
    }
}

int eventsWithoutVerbatim(const EventList& events) {
    int count = 0;
    for (const Event* event = events.head(); event != nullptr; event = event->next) {
        count += (event->flags & EVENT_VERBATIM) == 0 ? 1 : 0;
    }
    return count;
}

// The program the shell runs for a batch path: its first word. The words after
// it are the program's own (`tempolet-run --time-limit=2h`).
std::string firstWord(const std::string& batchPath) {
    const std::size_t start = batchPath.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return "";
    }
    return batchPath.substr(start, batchPath.find_first_of(" \t", start) - start);
}

void warnOnBatchFile(const CheckedFile& file, std::vector<LineReport>& warnings) {
    const std::string path = firstWord(file.config->batchFilePath);
    const int users = eventsWithoutVerbatim(file.config->events);
    const std::string why = path.empty() || users == 0 ? "" : whyNotRunnable(path);
    if (!why.empty()) {
        warnings.push_back(warningAt(
            file.batchFileLine,
            why + ": every event without the V flag (" + std::to_string(users) + ") will fail",
            "install it, name the right path, make it executable, or "
            "give those events the V flag"));
    }
}

void warnOnBusyFlag(const char* eventPath, std::vector<LineReport>& warnings) {
    if (eventPath == nullptr) {
        return;
    }
    const BusyFlag flag(eventPath);
    if (flag.isEventFile()) {
        return;  // a warning of its own (safety.h)
    }
    const std::string what = "the busy flag " + quoted(flag.path());
    const std::string planted = whyRefusedAsPlanted(flag.path(), ACCESS_REFUSE_PLANTED, what);
    if (!planted.empty()) {
        warnings.push_back(warningAt(0,
                                     planted +
                                         ", so tempolet will not take it and will say "
                                         "\"TEMPOLET already running on " +
                                         std::string(eventPath) + "\"",
                                     "remove it, and keep the event file in a directory that "
                                     "only the user who runs tempolet may write"));
        return;
    }
    if (sameFileAt(flag.path(), eventPath)) {
        warnings.push_back(warningAt(0,
                                     what +
                                         " is a link to the event file, so tempolet cannot lock "
                                         "it and read it at once, and says \"TEMPOLET already "
                                         "running on " +
                                         std::string(eventPath) + "\"",
                                     "remove it: tempolet makes its busy flag itself"));
        return;
    }
    const std::string why = whyNotWritable(flag.path(), what);
    if (!why.empty()) {
        warnings.push_back(warningAt(
            0,
            why +
                ", so tempolet cannot make it and will say "
                "\"TEMPOLET already running on " +
                std::string(eventPath) + "\"",
            "give the user who runs tempolet a directory of its own and keep the event file "
            "there (the busy flag is made beside it), rather than let that user write to " +
                quoted(directoryOf(flag.path())) + ", where it could replace the other files"));
    }
}

}  // namespace

std::vector<LineReport> pathWarnings(const CheckedFile& file, const char* eventPath) {
    std::vector<LineReport> warnings;
    warnOnLogFile(file, warnings);
    warnOnBatchFile(file, warnings);
    warnOnBusyFlag(eventPath, warnings);
    return warnings;
}

}  // namespace tempolet
