/*
 * Derives record file paths from environment variables and words the reason when such a file was
 * refused. Lookups go through a function pointer, so one rule serves both the process's own
 * environment and one a caller supplies. An empty directory means no place is known, and the path
 * built on it stays empty too.
 */
#include "records/record_path.h"

#include <cerrno>
#include <cstdlib>

#include "platform/error_text.h"
#include "platform/shared_file.h"
#include "support/refusal_text.h"

namespace tempolet {
namespace {

bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

const char* ourVariable(void*, const char* name) {
    return std::getenv(name);
}

// tempolet's directory below the state directory, with its slash; empty
// when none is set.
std::string stateDirectory(const char* (*variable)(void* context, const char* name),
                           void* context) {
    const char* state = variable(context, "XDG_STATE_HOME");
    // A relative value is passed over and HOME gets its turn.
    if (isSet(state) && state[0] == '/') {
        return std::string(state) + "/tempolet/";
    }
    const char* home = variable(context, "HOME");
    return isSet(home) ? std::string(home) + "/.local/state/tempolet/" : "";
}

}  // namespace

std::string recordPath() {
    return recordPathIn(ourVariable, nullptr);
}

std::string recordPathIn(const char* (*variable)(void* context, const char* name), void* context) {
    const char* named = variable(context, "TEMPOLET_RUN_LOG");
    if (isSet(named)) {
        return named;
    }
    const std::string directory = stateDirectory(variable, context);
    // Without the empty check the result would be a bare "runs.log", relative to the working
    // directory.
    return directory.empty() ? "" : directory + "runs.log";
}

std::string exportRecordPath(const std::string& eventFile) {
    // TEMPOLET_RUN_LOG is not consulted here.
    const std::string directory = stateDirectory(ourVariable, nullptr);
    return directory.empty() ? "" : directory + eventFileStem(eventFile) + ".runs.log";
}

std::string eventFileStem(const std::string& eventFile) {
    // With no slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    const std::string name = eventFile.substr(eventFile.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    // "jobs.old.cfg" gives "jobs.old"; ".jobs" stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string recordRefusalText() {
    // Reads what the failed call left behind, so no other system call may come between.
    const std::string planted = refusalText(openRefusedAsPlanted(), ACCESS_OWN_ONLY, "it",
                                            "its directory", refusedDirectoryAbove());
    if (!planted.empty()) {
        return planted;
    }
    // How the record file's opens refuse a FIFO or a socket (and the reader a
    // device): no other reason of theirs is EINVAL.
    return lastErrorNumber() == EINVAL ? "it is not a regular file" : lastErrorText();
}

}  // namespace tempolet
