/*
 * Collects a command's output up to a limit and turns it, with the run's times, end and words,
 * into the text of one record. addOutput gathers the pieces; format then has body build what
 * follows the record line and passes its size to recordLine, which states it. recordLine and
 * cutOffRecord share lineOf, so a finished run and a cut-off one get the same layout. The
 * command's words and the event's values go through quoteWord, which keeps them from breaking the
 * line.
 */
#include "run/run_record.h"

#include <cstring>

#include "records/record_line.h"
#include "support/ascii_case.h"
#include "support/control_text.h"
#include "support/duration.h"
#include "support/path_text.h"
#include "support/timestamp.h"

namespace tempolet {
namespace {

// Not to be asked about a NUL: strchr would find the string's own end and call it safe. '#' is
// left out, so a command word # gets quotes and cannot pass for the bare one that starts the
// fields.
bool isSafe(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
           std::strchr("_@%+=:,./-", c) != nullptr;
}

void appendIndented(std::string& record, const std::string& output) {
    bool lineStart = true;
    for (char c : output) {
        if (lineStart) {
            record += "  ";
        }
        record += c;
        lineStart = c == '\n';
    }
    if (!lineStart) {
        record += '\n';  // the last line had no line feed of its own
    }
}

bool isGiven(const char* value) {
    return value != nullptr && value[0] != '\0';
}

void addField(std::string& fields, const char* name, const std::string& value) {
    fields += std::string(" ") + name + "=" + quoteWord(value.c_str());
}

// " # time-limit=2h event=3 ... bytes=N", or nothing when there is no
// field; `ended` is how the command ended when its limit ran out, or empty.
std::string fieldsOf(const std::string& ended, const RunDetails& details, std::size_t bytes) {
    std::string fields;
    if (!ended.empty()) {
        // When the limit ended the run it stands in HOW already, so the first field tells the
        // command's own end instead.
        fields += " " + ended;
    } else if (details.timeLimit > 0) {
        addField(fields, RECORD_TIME_LIMIT, formatDuration(details.timeLimit));
    }
    if (isGiven(details.event)) {
        addField(fields, RECORD_EVENT, details.event);
        addField(fields, RECORD_NAME, details.name != nullptr ? details.name : "");
        addField(fields, RECORD_FILE, details.file != nullptr ? details.file : "");
        if (details.due == nullptr) {
            addField(fields, RECORD_DUE, RECORD_DUE_UNKNOWN);
        } else if (isGiven(details.due)) {
            addField(fields, RECORD_DUE, details.due);
        }
    }
    if (bytes > 0) {
        addField(fields, RECORD_BYTES, std::to_string(bytes));
    }
    return fields.empty() ? fields : " #" + fields;
}

std::string lineOf(std::time_t start, std::time_t end, const std::string& how,
                   const std::string& ended, const char* const* words, const RunDetails& details,
                   std::size_t bytes) {
    std::string line = isoLocalTime(start) + ' ' + isoLocalTime(end) + ' ' + how;
    for (const char* const* word = words; *word != nullptr; ++word) {
        line += ' ';
        line += quoteWord(*word);
    }
    return line + fieldsOf(ended, details, bytes) + '\n';
}

}  // namespace

void RunRecord::addOutput(const char* data, std::size_t size) {
    // Cannot wrap below zero, as output_ never grows past limit_. With a limit of 10 and 6 bytes
    // kept, a piece of 8 finds room for 4 and adds 4 to leftOut_.
    std::size_t room = limit_ - output_.size();
    std::size_t kept = size < room ? size : room;
    output_.append(data, kept);
    leftOut_ += size - kept;
}

std::string RunRecord::format(std::time_t start, std::time_t end, const CommandEnd& how,
                              const char* const* words, const RunDetails& details) const {
    // Built first, because the line gives the body's size as written: 13 bytes of output in one
    // line make bytes=15 with the indent.
    const std::string text = body(how);
    return recordLine(start, end, how, words, details, text.size()) + text;
}

std::string RunRecord::body(const CommandEnd& how) const {
    std::string record;
    appendIndented(record, escapeControls(output_, ControlEscape::lines));
    // Counts bytes as they came, before escaping.
    if (leftOut_ > 0) {
        record += "  [" + std::to_string(leftOut_) + " more bytes of output not kept]\n";
    }
    for (int stream = 0; stream < 2; ++stream) {
        if (how.notShown[stream] > 0) {
            record += "  [" + std::to_string(how.notShown[stream]) +
                      " bytes of output not passed on to standard " +
                      (stream == 0 ? "output" : "error") + ": its reader did not take them]\n";
        }
    }
    return record;
}

std::string recordLine(std::time_t start, std::time_t end, const CommandEnd& how,
                       const char* const* words, const RunDetails& details, std::size_t bytes) {
    return lineOf(start, end, describeRun(how, details.timeLimit),
                  how.timedOut ? describeEnd(how) : "", words, details, bytes);
}

std::string cutOffRecord(std::time_t start, std::time_t end, const char* const* words,
                         const RunDetails& details, const std::string& note) {
    // With an empty `ended`, a limit that was set shows as a time-limit field, as for a run that
    // ended by itself.
    return lineOf(start, end, RECORD_CUT_OFF, "", words, details, note.size()) + note;
}

std::string describeEnd(const CommandEnd& how) {
    if (!how.signaled) {
        return "exit=" + std::to_string(how.code);
    }
    const char* name = signalName(how.code);
    return "signal=" + (name != nullptr ? std::string(name) : std::to_string(how.code));
}

std::string describeRun(const CommandEnd& how, std::uint32_t timeLimit) {
    return how.timedOut ? std::string(RECORD_TIME_LIMIT) + "=" + formatDuration(timeLimit)
                        : describeEnd(how);
}

std::string quoteWord(const char* word) {
    // Controls are tested first, since single quotes would let a line feed through as it is.
    if (holdsControls(word, ControlEscape::word)) {
        return dollarQuoted(word);
    }
    // An empty word needs quotes to be seen as a word at all.
    bool safe = *word != '\0';
    for (const char* c = word; *c != '\0'; ++c) {
        safe = safe && isSafe(*c);
    }
    return safe ? std::string(word) : shellQuote(word);
}

}  // namespace tempolet
