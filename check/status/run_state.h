#pragma once
// What the status view makes of the state that a running scheduler publishes
// (eventfile/published_state.h): the event whose command runs now, whether
// the event file changed after the scheduler last read it, with the command
// that has it read again, and which of the file's events the scheduler does
// not have yet. Where the state cannot be read, it says what is not known.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "eventfile/published_state.h"
#include "eventfile/scheduler_config.h"

namespace tempolet {

struct RunStateView {
    enum class Known {
        yes,
        noScheduler,   // none runs, or its process is not named: nothing to read
        notPublished,  // its process keeps no state (a scheduler older than this check)
        unreadable,    // it cannot be read (`problem` says why: another user's, no /proc)
    } known = Known::noScheduler;
    std::string problem;
    PublishedState state;
    // The file differs from what the scheduler read: its events or settings,
    // and its stamp (so that a %NAME% of another value here is no change).
    bool changed = false;
    std::time_t changedAt = 0;        // the file's modification time
    std::string reload;               // the command that has the scheduler read it again
    std::vector<bool> loaded;         // by event number from 1: the scheduler has it
    std::size_t added = 0;            // events of the file it does not have
    std::size_t dropped = 0;          // events it has that the file no longer holds
    bool reordered = false;           // those it has stand in another order in the file
    std::uint32_t runningNumber = 0;  // the running event's number in the file; 0 when none
};

// Reads the state of the scheduler `pid` (0: none runs, or its process is not
// named) and compares it with `config`, read from `eventPath`.
RunStateView readRunState(pid_t pid, const SchedulerConfig& config, const char* eventPath);

// The command that has the scheduler `pid` read its file again, by its control
// group `controlGroup` (empty when not known): `systemctl reload tempolet@NAME`
// for an instance of the system's unit, `systemctl --user reload
// tempolet@NAME` for one of the user `user`'s own manager, else
// `kill -USR1 PID`.
std::string reloadCommand(const std::string& controlGroup, pid_t pid, unsigned long user);

// Which of `current` (the file's event identities, in file order) the
// scheduler has among `loaded` (its own): equal identities are matched in
// their order, the first with the first. `dropped` counts those of `loaded`
// that are left over.
std::vector<bool> matchLoaded(const std::vector<std::uint64_t>& loaded,
                              const std::vector<std::uint64_t>& current, std::size_t& dropped);

// The number in `current` of event `number` (from 1) of `loaded`, matched as
// matchLoaded matches them; 0 when the file no longer holds it.
std::uint32_t currentNumberOf(std::uint32_t number, const std::vector<std::uint64_t>& loaded,
                              const std::vector<std::uint64_t>& current);

}  // namespace tempolet
