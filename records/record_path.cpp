/*
 * Chooses the record file's path from the environment, the first usable variable winning; it only
 * builds text and does not look at the disk.
 */
#include "records/record_path.h"

#include <cstdlib>

namespace tempolet {
namespace {

// An empty variable counts as unset, so the next one gets its turn.
bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

std::string recordPath() {
    const char* named = std::getenv("TEMPOLET_RUN_LOG");
    if (isSet(named)) {
        return named;
    }
    const char* state = std::getenv("XDG_STATE_HOME");
    if (isSet(state) && state[0] == '/') {
        return std::string(state) + "/tempolet/runs.log";
    }
    const char* home = std::getenv("HOME");
    if (isSet(home)) {
        return std::string(home) + "/.local/state/tempolet/runs.log";
    }
    return "";
}

}  // namespace tempolet
