/*
 * Picks the record file's path from the first of three environment variables with a usable value.
 */
#include "run/record_path.h"

namespace tempolet {
namespace {

bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

std::string recordPath(EnvironmentLookup lookup) {
    const char* named = lookup("TEMPOLET_RUN_LOG");
    if (isSet(named)) {
        return named;
    }
    const char* state = lookup("XDG_STATE_HOME");
    // A relative value is passed over, not refused: with "not/absolute" the search goes on to
    // HOME.
    if (isSet(state) && state[0] == '/') {
        return std::string(state) + "/tempolet/runs.log";
    }
    const char* home = lookup("HOME");
    if (isSet(home)) {
        return std::string(home) + "/.local/state/tempolet/runs.log";
    }
    return "";
}

}  // namespace tempolet
