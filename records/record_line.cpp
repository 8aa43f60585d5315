#include "records/record_line.h"

#include <cstring>

#include "support/ascii_case.h"
#include "support/date_stamp.h"

namespace tempolet {
namespace {

// Reads `count` digits at `text[at]`; -1 when one is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!isDigit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool sameAt(std::string_view text, std::size_t at, char c) {
    return text[at] == c;
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

// The character of the escape after a backslash at `text[at]` in $'...',
// advancing past it: \a \b \e \f \n \r \t \v, \\ \' \" \?, and \NNN
// in octal (one to three digits). Another one stays as it stands, backslash
// and all, as the shell keeps it.
std::string dollarEscape(std::string_view text, std::size_t& at) {
    // The place of a letter here is the index of its byte in kBytes, so the two must keep the same
    // order.
    static const std::string_view kLetters = "abefnrtv";
    static const char kBytes[] = {'\a', '\b', '\x1b', '\f', '\n', '\r', '\t', '\v'};
    const char c = text[at];
    if (isOctal(c)) {
        int value = 0;
        // Stops after three digits, so \0101 gives octal 010, which is byte 8, and leaves the last
        // 1 as text.
        for (int digits = 0; digits < 3 && at < text.size() && isOctal(text[at]); ++digits) {
            value = value * 8 + (text[at++] - '0');
        }
        // Three digits reach up to 0777, or 511; only the low byte is kept, so \777 gives 255.
        return std::string(1, static_cast<char>(value & 0xff));
    }
    ++at;
    const std::size_t letter = kLetters.find(c);
    if (letter != std::string_view::npos) {
        return std::string(1, kBytes[letter]);
    }
    // strchr also finds the terminating null, so without the first test a null byte would pass for
    // one of the quotable characters and lose its backslash.
    return c != '\0' && std::strchr("\\'\"?", c) != nullptr ? std::string(1, c)
                                                            : std::string("\\") + c;
}

// Advances past the closing quote at `text[at]`; false when the text ended
// before it, the quote left open.
bool closeQuote(std::string_view text, std::size_t& at) {
    if (at >= text.size()) {
        return false;
    }
    ++at;
    return true;
}

// The text of $'...' from `text[at]`, just past its opening quote, to its
// closing quote, advancing past that; `open` is set when there is none.
std::string readDollarQuoted(std::string_view text, std::size_t& at, bool& open) {
    std::string word;
    while (at < text.size() && text[at] != '\'') {
        const char c = text[at++];
        word += c == '\\' && at < text.size() ? dollarEscape(text, at) : std::string(1, c);
    }
    open = open || !closeQuote(text, at);
    return word;
}

// The word at `text[at]`, unquoted, advancing past it; `quoted` tells whether
// any of it was quoted, and `open` is set when a quote of it is not closed.
std::string readWord(std::string_view text, std::size_t& at, bool& quoted, bool& open) {
    std::string word;
    quoted = false;
    while (at < text.size() && text[at] != ' ') {
        const char c = text[at++];
        if (c == '$' && at < text.size() && text[at] == '\'') {
            quoted = true;
            word += readDollarQuoted(text, ++at, open);
        } else if (c == '\'') {
            quoted = true;
            while (at < text.size() && text[at] != '\'') {
                word += text[at++];
            }
            open = open || !closeQuote(text, at);
        } else if (c == '\\' && at < text.size()) {
            quoted = true;
            word += text[at++];
        } else {
            word += c;
        }
    }
    return word;
}

// The whole number `text`, up to `limit`; false for anything else.
bool wholeNumber(const std::string& text, std::uint64_t limit, std::uint64_t& number) {
    number = 0;
    for (char c : text) {
        if (!isDigit(c) || number > limit / 10) {
            return false;
        }
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return !text.empty() && number <= limit;
}

std::uint32_t eventNumber(const std::string& text) {
    std::uint64_t number = 0;
    return wholeNumber(text, 0xFFFFFFFFu, number) ? static_cast<std::uint32_t>(number) : 0;
}

// Whether `text` is `prefix` followed by one character or more, each in
// `allowed`.
bool prefixedWord(std::string_view text, std::string_view prefix, std::string_view allowed) {
    return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix &&
           text.find_first_not_of(allowed, prefix.size()) == std::string_view::npos;
}

constexpr std::string_view kDigits = "0123456789";

// exit=N or signal=NAME, as tempolet-run writes them (a signal without a
// known name by its number).
bool isEnding(std::string_view text) {
    return prefixedWord(text, "exit=", kDigits) ||
           prefixedWord(text, "signal=", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// time-limit=SPAN, the span as formatDuration writes it.
bool isLimitEnding(std::string_view text) {
    return prefixedWord(text, "time-limit=", "0123456789dhms");
}

void takeField(const std::string& field, RecordLine& record) {
    const std::size_t equals = field.find('=');
    const std::string name = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
    if (isEnding(field)) {
        record.ended = field;
    } else if (name == RECORD_TIME_LIMIT) {
        record.timeLimit = value;
    } else if (name == RECORD_EVENT) {
        record.event = eventNumber(value);
    } else if (name == RECORD_NAME) {
        record.name = value;
    } else if (name == RECORD_FILE) {
        record.file = value;
    } else if (name == RECORD_DUE) {
        record.scheduled = parseRecordTime(value, record.due) == 0;
        record.dueUnknown = value == RECORD_DUE_UNKNOWN;
    } else if (name == RECORD_BYTES) {
        record.hasBytes = wholeNumber(value, 0xFFFFFFFFFFFFull, record.bytes);
    }
}

}  // namespace

int parseRecordTime(std::string_view text, std::time_t& when) {
    // 2024-03-08T18:00:00+0100
    if (text.size() != 24 || !sameAt(text, 4, '-') || !sameAt(text, 7, '-') ||
        !sameAt(text, 10, 'T') || !sameAt(text, 13, ':') || !sameAt(text, 16, ':') ||
        !(sameAt(text, 19, '+') || sameAt(text, 19, '-'))) {
        return -1;
    }
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2),
              hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2),
              second = digitsAt(text, 17, 2), offsetHours = digitsAt(text, 20, 2),
              offsetMinutes = digitsAt(text, 22, 2);
    // digitsAt's -1 falls out of range in each of these tests. The month is checked before
    // daysInMonth is called with it. Second 60 is let through for a leap second.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
        offsetHours < 0 || offsetMinutes < 0 || offsetMinutes > 59) {
        return -1;
    }
    // The offset is how far local time is ahead of UTC, so it is subtracted: 18:00:00+0100 gives
    // 3600 and becomes 17:00:00, and 18:00:00-0530 gives -19800 and becomes 23:30:00.
    const std::int64_t offset =
        (text[19] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    when = static_cast<std::time_t>(
        wallClockOf(year, month, day, secondsOfDay(hour, minute, second)) - offset);
    return 0;
}

std::vector<std::string> splitShellWords(std::string_view text, std::size_t* bareHash,
                                         bool* quoteOpen) {
    std::vector<std::string> words;
    *bareHash = std::string_view::npos;
    bool open = false;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        bool quoted = false;
        words.push_back(readWord(text, at, quoted, open));
        if (!quoted && words.back() == "#" && *bareHash == std::string_view::npos) {
            *bareHash = words.size() - 1;
        }
    }
    if (*bareHash == std::string_view::npos) {
        *bareHash = words.size();
    }
    if (quoteOpen != nullptr) {
        *quoteOpen = open;
    }
    return words;
}

namespace {

// Whether the first `count` words of `line` are written without quotes, as the
// times and the ending always are.
bool plainWords(std::string_view line, int count) {
    // This must look at the raw line, since after unquoting, a time with '' inside it could not be
    // told from a plain one. A line with fewer words passes here and is left to the caller's
    // count.
    std::size_t at = 0;
    for (int word = 0; word < count && at < line.size(); ++word) {
        const std::size_t blank = line.find(' ', at);
        const std::string_view text = line.substr(at, blank - at);
        if (text.find_first_of("'\\") != std::string_view::npos) {
            return false;
        }
        at = blank == std::string_view::npos ? line.size() : blank + 1;
    }
    return true;
}

}  // namespace

int parseRecordLine(std::string_view line, RecordLine& record) {
    record = RecordLine{};
    if (line.empty() || line[0] == ' ' || !plainWords(line, 3)) {
        return -1;
    }
    std::size_t hash = 0;
    bool open = false;
    std::vector<std::string> words = splitShellWords(line, &hash, &open);
    // A quote left open is a line that was cut, or none that tempolet-run wrote.
    if (open || words.size() < 3 || hash < 3 || parseRecordTime(words[0], record.start) != 0 ||
        parseRecordTime(words[1], record.end) != 0 ||
        !(isEnding(words[2]) || isLimitEnding(words[2]) || words[2] == RECORD_CUT_OFF)) {
        return -1;
    }
    record.how = words[2];
    if (record.timedOut()) {
        record.timeLimit = record.how.substr(std::strlen("time-limit="));
    }
    record.words.assign(words.begin() + 3, words.begin() + static_cast<std::ptrdiff_t>(hash));
    for (std::size_t i = hash + 1; i < words.size(); ++i) {
        takeField(words[i], record);
    }
    return 0;
}

}  // namespace tempolet
