#pragma once
// What a running scheduler publishes of itself for tempolet-check --status:
// when it last read its event file and what it found there (the file's stamp,
// its settings and each event's identity), and the event whose command runs
// now. The scheduler keeps it in a memory file of its own process
// (platform/memory_file.h), which only its user and root can read, as a few
// lines of text:
//
//   tempolet-state 1
//   running SINCE NUMBER scheduled|by-hand NAME      or: running -
//   read SECONDS LOAD
//   file DEVICE INODE SIZE SECONDS NANOSECONDS
//   settings HEX
//   events COUNT
//   HEX                                              one a line, in file order
//   end LOAD
//
// The running line is padded with blanks to a fixed width, so that the start
// and the end of a command each rewrite it with one write; the name is in
// hexadecimal, two digits a byte, so that it may hold any byte. LOAD counts
// the loads of the process: a text read while a load wrote it has another at
// its end than at its start. Numbers are decimal, the identities 16
// hexadecimal digits (schedule/event_identity.h).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "eventfile/scheduler_config.h"
#include "platform/file_stamp.h"

namespace tempolet {

// The memory file's name, as /proc/PID/fd shows it: /memfd:tempolet-state.
inline constexpr const char* kPublishedStateName = "tempolet-state";

// The most a reader takes: the identities of some three million events.
inline constexpr std::size_t kLongestPublishedState = 64u << 20;

// The command that runs now, if one does.
struct RunningEvent {
    bool running = false;
    std::uint32_t number = 0;  // among the events the scheduler loaded, from 1
    std::time_t since = 0;     // when its command started
    bool scheduled = false;    // false: run by hand (ALT-E)
    std::string name;

    bool operator==(const RunningEvent&) const = default;
};

struct PublishedState {
    std::time_t readAt = 0;             // when the scheduler last read its event file
    std::uint64_t generation = 0;       // which of its loads this is, from 1
    FileStamp file;                     // the file as it was just before that reading
    std::uint64_t settings = 0;         // settingsIdentity of what it read
    std::vector<std::uint64_t> events;  // eventIdentity of each event, in file order
    RunningEvent running;

    bool operator==(const PublishedState&) const = default;
};

// The whole text of `state`.
std::string formatPublishedState(const PublishedState& state);

// Where the running line starts in the text, and its width with its line feed.
inline constexpr std::size_t kRunningLineOffset = 17;  // after "tempolet-state 1\n"
inline constexpr std::size_t kRunningLineSize = 160;

// The running line alone, kRunningLineSize bytes.
std::string formatRunningLine(const RunningEvent& running);

// Reads a text that formatPublishedState wrote, up to its "end" line (what
// follows it is not looked at: a shorter text written over a longer one
// before the file was cut to its size). Gives 0, or -1 when the text is not
// such a text or not whole, or holds a moment before 1970 or after 9999,
// leaving `state` unspecified.
int parsePublishedState(std::string_view text, PublishedState& state);

// The scheduler's side. Each writes the memory file at once, and neither
// reports a failure: without its state the scheduler runs as ever, and
// tempolet-check says that it cannot tell.

// After a load of `config` from the file that had the stamp `file` just
// before it was read (so that a change during the reading shows as one),
// at `readAt`. Makes the memory file at the first call.
void publishLoad(const SchedulerConfig& config, const FileStamp& file, std::time_t readAt);

// Before and after the command of an event (number `number` among those
// loaded, named `name`) runs: one write each.
void publishRunStart(std::uint32_t number, const char* name, std::time_t since, bool scheduled);
void publishRunEnd();

}  // namespace tempolet
