#include "check/status/record_source.h"

#include <cstdlib>
#include <vector>

#include "platform/directory.h"
#include "platform/file_access.h"
#include "platform/lock_holder.h"
#include "records/record_path.h"

namespace tempolet {
namespace {

bool isSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

// A variable of a process's environment, as recordPathIn looks it up.
const char* variableOf(void* context, const char* name) {
    const std::string wanted = std::string(name) + "=";
    for (const std::string& variable : *static_cast<const std::vector<std::string>*>(context)) {
        if (variable.compare(0, wanted.size(), wanted) == 0) {
            return variable.c_str() + wanted.size();
        }
    }
    return nullptr;
}

// What the scheduler `pid` hands its commands, when it is ours to read.
bool schedulersFile(pid_t pid, RecordSource& source) {
    std::vector<std::string> environment;
    if (pid <= 0 || processEnvironment(pid, environment) != 0) {
        return false;
    }
    source.path = recordPathIn(variableOf, &environment);
    // Its commands, and their tempolet-run, start where it runs.
    std::string directory;
    if (!source.path.empty() && source.path[0] != '/' && processDirectory(pid, directory) == 0) {
        source.path = (directory == "/" ? "" : directory) + "/" + source.path;
    }
    source.from = isSet(variableOf(&environment, "TEMPOLET_RUN_LOG"))
                      ? "the running scheduler's TEMPOLET_RUN_LOG"
                      : "tempolet-run's default for the running scheduler";
    return !source.path.empty();
}

// Whether `path` names the same file as the event file, resolved as `event`.
bool sameFile(const std::string& path, const std::string& event) {
    std::string resolved;
    return resolvePath(path.c_str(), resolved) == 0 && resolved == event;
}

// The unit files' records, for an event file where a unit reads one.
void unitCandidates(const char* eventPath, const std::string& event,
                    std::vector<RecordSource>& candidates) {
    std::vector<std::string> names;
    for (const std::string& path : {std::string(eventPath), event}) {
        const std::string file = path.substr(path.rfind('/') + 1);
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".cfg") == 0) {
            names.push_back(file.substr(0, file.size() - 4));
        }
    }
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    for (const std::string& name : names) {
        if (sameFile("/etc/tempolet/" + name + ".cfg", event) ||
            sameFile("/etc/tempolet/" + name + "/" + name + ".cfg", event)) {
            candidates.push_back({"/var/log/tempolet/" + name + "/runs.log",
                                  "the system unit's, for tempolet@" + name});
        }
        const bool own = isSet(config) && config[0] == '/' &&
                         sameFile(std::string(config) + "/tempolet/" + name + ".cfg", event);
        if (isSet(home) &&
            (own || sameFile(std::string(home) + "/.config/tempolet/" + name + ".cfg", event))) {
            candidates.push_back(
                {std::string(home) + "/.local/state/tempolet/" + name + ".runs.log",
                 "the user unit's, for tempolet@" + name});
        }
    }
}

}  // namespace

RecordSource chooseRecordFile(const char* named, const char* eventPath, pid_t schedulerPid) {
    RecordSource source;
    if (named != nullptr) {
        source.path = named;
        return source;
    }
    if (schedulersFile(schedulerPid, source)) {
        return source;
    }
    std::string event;
    if (resolvePath(eventPath, event) != 0) {
        event = eventPath;
    }
    std::vector<RecordSource> candidates;
    unitCandidates(eventPath, event, candidates);
    const std::string exported = exportRecordPath(event);
    if (!exported.empty()) {
        candidates.push_back({exported, "the exports'"});
    }
    const std::string byDefault = recordPath();
    if (!byDefault.empty()) {
        const char* named = std::getenv("TEMPOLET_RUN_LOG");
        candidates.push_back(
            {byDefault, isSet(named) ? "TEMPOLET_RUN_LOG" : "tempolet-run's default"});
    }
    for (const RecordSource& candidate : candidates) {
        if (pathKind(candidate.path.c_str()) != PathKind::missing) {
            return candidate;
        }
    }
    // None yet: where a unit would write, else where tempolet-run run from the
    // scheduler would; the exports' file comes only with exported runs.
    for (const RecordSource& candidate : candidates) {
        if (candidate.path != exported) {
            return candidate;
        }
    }
    return source;
}

}  // namespace tempolet
