#pragma once
// Which record file holds the runs of an event file, for the status view: the
// one named, the one its running scheduler hands its commands, or the one that
// the units, the exports or tempolet-run itself would use for it.

#include <sys/types.h>

#include <string>

namespace tempolet {

// The record file chosen, and why that one.
struct RecordSource {
    std::string path;  // empty when none could be named
    std::string
        from;  // for the reader: "the running scheduler's TEMPOLET_RUN_LOG"; empty for --records
};

// The record file for the status of the event file at `eventPath`: `named`
// (--records) when given; else, when a scheduler `schedulerPid` (0: none)
// runs on it and is ours, the file it hands its commands (its
// TEMPOLET_RUN_LOG, or tempolet-run's default in its environment, taken from
// its working directory when relative); else the
// first that exists of the system unit's (/etc/tempolet/NAME.cfg, or
// /etc/tempolet/NAME/NAME.cfg: /var/log/tempolet/NAME/runs.log), the user
// unit's (~/.config/tempolet/NAME.cfg: ~/.local/state/tempolet/NAME.runs.log),
// the exports' (exportRecordPath) and tempolet-run's default; when none
// exists yet, the unit's, else tempolet-run's default.
RecordSource chooseRecordFile(const char* named, const char* eventPath, pid_t schedulerPid);

}  // namespace tempolet
