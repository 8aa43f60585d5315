#pragma once
// A guard for a command that runs in a process group of its own: a process
// that outlives ours. When our process ends without releasing it (killed by
// SIGKILL, which nothing can catch, the OOM killer, a crash), the guard sees
// the end of a socket go, ends what is left of the command's process group
// and does what we could not, so that no job runs on unwatched and no run
// goes unrecorded.

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/child/captured_command.h"

namespace tempolet {

// What the guard found of the command's process group once we were gone.
enum class GuardedEnd {
    gone,    // none of it was left
    ended,   // it ended after SIGTERM, within the grace
    killed,  // SIGKILL ended it after the grace
    left,    // it was still there, and with no grace no SIGKILL was sent
};

// What the guard knows once we are gone.
struct GuardReport {
    std::string note;                   // the last note we left (empty at first)
    GuardedEnd end = GuardedEnd::gone;  // what became of the command's group
    // We had told it that the command ended: its group, whose number may be
    // another's by now, was left alone.
    bool commandEnded = false;
    CommandEnd how;           // then, how the command ended
    std::time_t endedAt = 0;  // and when the guard heard of it
};

// Called in the guard process once we are gone; the guard ends after it.
using GuardAction = void (*)(void* context, const GuardReport& report);

class CommandGuard {
  public:
    CommandGuard() = default;
    ~CommandGuard();
    CommandGuard(const CommandGuard&) = delete;
    CommandGuard& operator=(const CommandGuard&) = delete;

    // Starts the guard process, before the command: once we are gone, it
    // sends SIGTERM to the command's group and, after `graceSeconds` (none
    // when 0), SIGKILL to what is left of it, unless the command had ended,
    // then calls `action` with `context` as it was at this call. Gives 0, or
    // -1 with errno set: the command then runs unguarded.
    int start(GuardAction action, void* context, std::uint32_t graceSeconds);

    // In the command's own process, once it leads its process group and
    // before its exec: names the group to the guard. Safe after a fork.
    void announceGroup() const;

    // Once the command has ended, and been waited for: tells the guard how,
    // and that its group is no longer ours to end.
    void commandEnded(const CommandEnd& how) const;

    // Replaces the note that the action gets (empty at first).
    void leave(const std::string& note);

    // Lets the guard end without acting: our work is done.
    void release();

  private:
    int socket_ = -1;
};

}  // namespace tempolet
