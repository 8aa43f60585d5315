#pragma once
// The first line of a record in tempolet-run's record file, read back:
//   START END HOW WORD... [# FIELD...]
// START and END are local times with their offset from UTC
// (2024-03-08T18:00:00+0100). HOW is exit=N or signal=NAME, or time-limit=SPAN
// when the command's time limit ran out. The WORDs are the command's, each
// quoted for the shell where it needs it ($'...' for controls and bytes that
// are not UTF-8; older records wrote a control byte as '?'). After a `#` standing alone come the
// fields, NAME=VALUE with the value quoted the same way: the limit that was set
// (time-limit=SPAN), how the command ended when its limit ran out (exit=N or
// signal=NAME), the event the scheduler ran it for (event=N, name=NAME,
// file=PATH, due=TIME, or due=unknown where a timer or cron ran it), and how
// many bytes of the record follow its line (bytes=N), which tells a record cut
// short. HOW is cut-off in a record that tempolet-run's guard wrote for a run
// whose tempolet-run was killed. tempolet-run writes them (run/run_record.h).

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tempolet {

// The names of the fields, and the start of HOW for a run that its limit ended.
inline constexpr const char* RECORD_TIME_LIMIT = "time-limit";
inline constexpr const char* RECORD_EVENT = "event";
inline constexpr const char* RECORD_NAME = "name";
inline constexpr const char* RECORD_FILE = "file";
inline constexpr const char* RECORD_DUE = "due";
inline constexpr const char* RECORD_BYTES = "bytes";
// The value of `due` for a run whose due time its starter could not tell.
inline constexpr const char* RECORD_DUE_UNKNOWN = "unknown";
// HOW of a run that its tempolet-run did not live to record.
inline constexpr const char* RECORD_CUT_OFF = "cut-off";

// Output kept per run; what comes beyond it still reaches the terminal, and the
// record says how much was left out.
inline constexpr std::size_t RECORD_OUTPUT_LIMIT = 16u << 20;

// The line that follows a record that was cut short (its tempolet-run was
// killed, or the system stopped, while it was written), put there by the
// next record or by tempolet-run's guard.
inline constexpr std::string_view RECORD_CUT_LINE = "  [the record above was cut short]";

// A record line as read back.
struct RecordLine {
    std::time_t start = 0;
    std::time_t end = 0;
    std::string how;                 // exit=N, signal=NAME or time-limit=SPAN
    std::vector<std::string> words;  // the command
    std::string timeLimit;           // the limit's SPAN, when one was set
    std::string ended;               // how the command ended when its limit ran out
    std::uint32_t event = 0;         // the event's number; 0 when run by no event
    std::string name;
    std::string file;
    bool scheduled = false;   // it was due (`due`); false for a run by hand
    bool dueUnknown = false;  // due=unknown: a timer's or cron's run
    std::time_t due = 0;
    bool hasBytes = false;  // the line says how many bytes follow it
    std::uint64_t bytes = 0;

    // Whether the run failed: it did not end with exit=0.
    bool failed() const { return how != "exit=0"; }
    // Whether its time limit ended it.
    bool timedOut() const { return how.rfind("time-limit=", 0) == 0; }
    // Whether its tempolet-run was killed before it could record the end.
    bool cutOff() const { return how == RECORD_CUT_OFF; }
};

// Reads `line` (without its line feed). Gives 0, or -1 when it is no record
// line: an output line (it starts with a blank), one that does not hold
// START END HOW with HOW whole (exit=DIGITS, signal=NAME, time-limit=SPAN,
// cut-off),
// or one that ends inside a quote (a line cut short).
int parseRecordLine(std::string_view line, RecordLine& record);

// Reads a time as the records write it, "2024-03-08T18:00:00+0100". Gives 0,
// or -1 when `text` is not one.
int parseRecordTime(std::string_view text, std::time_t& when);

// The words of `text` as the shell would split and unquote them: blanks
// between words, '...' quoting, $'...' with its backslash escapes (the
// letters, \\, \' and octal \NNN), a backslash taking the next character. A word
// that is a bare '#' (not quoted) is given as "#" with `*bareHash` set to the
// index of the first one (the size of the result when there is none).
// `quoteOpen`, when given, is set when the text ends inside a quote.
std::vector<std::string> splitShellWords(std::string_view text, std::size_t* bareHash,
                                         bool* quoteOpen = nullptr);

}  // namespace tempolet
