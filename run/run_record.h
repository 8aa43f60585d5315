#pragma once
// The record that tempolet-run appends for one run of a command: one line
//   START END HOW COMMAND [# FIELD...]
// (local times as 2024-03-08T18:00:00+0100; HOW is exit=N or signal=NAME, or
// time-limit=SPAN when the limit ended it; the command's words, quoted for the
// shell where they need it; the fields of records/record_line.h), then every
// line of the command's output, standard output and standard error in the
// order they came, indented by two blanks, with its control bytes escaped as
// journald shows them (support/control_text.h): a NUL cannot make the file
// binary for grep, nor a CR make a line look like a record line. A record line
// never starts with a blank, so `grep -v '^ '` lists the runs alone. The line
// says how many bytes follow it (bytes=N, when any do), so that a record cut
// short by a kill is told from a whole one wherever the cut falls.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/child/captured_command.h"
#include "records/record_line.h"

namespace tempolet {

// What a record line says besides the times, how it ended and the words.
struct RunDetails {
    std::uint32_t timeLimit = 0;  // seconds; 0 when none was set
    // The event's variables as the scheduler gave them; null (or empty) for
    // none: TEMPOLET_EVENT_NUMBER, _NAME, _FILE and _DUE. With an event, a
    // _DUE that is not set at all (the exports' timers and cron cannot tell
    // it) is due=unknown; an empty one is a run by hand.
    const char* event = nullptr;
    const char* name = nullptr;
    const char* file = nullptr;
    const char* due = nullptr;
};

// How long a record waits for the record file's lock: another tempolet-run
// holds it for one record; anyone else who may read the file may hold it for
// ever, and the record is then written without it.
inline constexpr std::uint32_t RECORD_LOCK_WAIT_MILLISECONDS = 5000;

class RunRecord {
  public:
    explicit RunRecord(std::size_t outputLimit = RECORD_OUTPUT_LIMIT) : limit_(outputLimit) {}

    // Keeps a piece of the command's output, up to the limit.
    void addOutput(const char* data, std::size_t size);

    // The whole record, ending in a line feed, ready to be appended in one write.
    std::string format(std::time_t start, std::time_t end, const CommandEnd& how,
                       const char* const* words, const RunDetails& details = {}) const;

    // What follows the record's line: the output, indented and escaped, then
    // the notes of what was not kept or not passed on.
    std::string body(const CommandEnd& how) const;

  private:
    std::string output_;
    std::size_t limit_;
    std::size_t leftOut_ = 0;
};

// The first line of a record, ending in its line feed, for a body of `bytes`.
std::string recordLine(std::time_t start, std::time_t end, const CommandEnd& how,
                       const char* const* words, const RunDetails& details, std::size_t bytes);

// The record that tempolet-run's guard writes for a run that its tempolet-run
// did not live to record: HOW is cut-off, and `note` says what the guard did.
std::string cutOffRecord(std::time_t start, std::time_t end, const char* const* words,
                         const RunDetails& details, const std::string& note);

// "exit=3", or "signal=KILL" ("signal=N" for a signal without a known name).
std::string describeEnd(const CommandEnd& how);

// HOW of the record line: describeEnd, or "time-limit=2h" when the limit of
// `timeLimit` seconds ended the run.
std::string describeRun(const CommandEnd& how, std::uint32_t timeLimit);

// `word` as the shell would need it to read it back: as it is when it holds
// only safe characters, else in single quotes, or in $'...' with its controls
// and bytes that are not UTF-8 escaped (dollarQuoted), so that a word can never
// start a line of its own in the record nor make grep call the file binary.
std::string quoteWord(const char* word);

}  // namespace tempolet
