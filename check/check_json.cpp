/*
 * Builds JSON text by hand, appending to a string the caller owns. A run's fixed fields are
 * written through a moving pointer into a stack buffer, each writer returning the place where the
 * next one starts. The event name has no fixed length, so it goes straight to the string through
 * the escaping code. That code copies stretches of plain bytes whole and looks closely only at the
 * rest: quotes, backslashes, controls and bytes above ASCII.
 */
#include "check/check_json.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "check/check_text.h"
#include "support/timestamp.h"
#include "support/utf8.h"

namespace tempolet {
namespace {

void appendCodePoint(std::string& out, unsigned code) {
    static const char kHex[] = "0123456789abcdef";
    const char escape[] = {'\\',
                           'u',
                           kHex[code >> 12 & 0xF],
                           kHex[code >> 8 & 0xF],
                           kHex[code >> 4 & 0xF],
                           kHex[code & 0xF]};
    // The array has no terminating null, so its length has to be passed.
    out.append(escape, sizeof escape);
}

// One byte of ASCII, or one that is not part of valid UTF-8.
void appendEscaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    // JSON itself allows a raw 0x7F, but it is a control to a terminal, so it is escaped along
    // with those below 0x20.
    if (byte < 0x20 || byte == 0x7F) {
        appendCodePoint(out, byte);
    } else if (byte > 0x7F) {
        appendCodePoint(out, 0xFFFD);  // not part of valid UTF-8
    } else {
        out += static_cast<char>(byte);
    }
}

// Whether `byte` stands in a JSON string as it is: printable ASCII but the
// quote and the backslash.
bool isPlain(unsigned char byte) {
    // Bytes from 0x80 up are not plain, which sends them to the UTF-8 check in appendJsonString.
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// "2024-01-05T17:00:00Z".
char* writeUtc(char* out, std::time_t when) {
    // The moment is split as it stands, with no zone offset added, which is what makes the result
    // UTC.
    out = writeIsoDate(out, dateFromDays(dayOfReading(when)));
    const unsigned seconds = static_cast<unsigned>(secondsOfReading(when));
    *out++ = 'T';
    out = writeDigits(out, seconds / 3600, 2);
    *out++ = ':';
    // For 61509 seconds the hour is 17, the minute 1025 % 60 = 5 and the second 9: 17:05:09.
    out = writeDigits(out, seconds / 60 % 60, 2);
    *out++ = ':';
    out = writeDigits(out, seconds % 60, 2);
    *out++ = 'Z';
    return out;
}

// `"HH:MM"`, quotes included, for minutes that are not negative.
char* writeQuotedTime(char* out, unsigned minutes) {
    *out++ = '"';
    out = writeDigits(out, minutes / 60, 2);
    *out++ = ':';
    out = writeDigits(out, minutes % 60, 2);
    *out++ = '"';
    return out;
}

// Copies without the terminating null and does not check the room left at `out`.
char* writeText(char* out, const char* text) {
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length);
    return out + length;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
    out += '"';
    // Each pass copies a stretch of plain bytes, then handles one character or one bad byte, so
    // `i` moves on in every pass.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t plain = i;
        while (plain < text.size() && isPlain(static_cast<unsigned char>(text[plain]))) {
            ++plain;
        }
        out.append(text.data() + i, plain - i);
        if ((i = plain) == text.size()) {
            break;
        }
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // A length of 0 means either an ASCII byte that needs an escape or a byte outside valid
        // UTF-8; appendEscaped tells the two apart.
        const std::size_t length = byte >= 0x80 ? utf8SequenceLength(text, i) : 0;
        const std::string_view unit = text.substr(i, length);
        if (length > 0 && isControlCharacter(unit)) {
            // As \u escapes a reader gets them back, and a terminal is not turned by them.
            appendCodePoint(out, codePointOf(unit));
            i += length;
        } else if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only one byte is consumed here, so the overlong pair C0 80 becomes two replacement
            // characters.
            appendEscaped(out, byte);
            ++i;
        }
    }
    out += '"';
}

std::string jsonString(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

std::string jsonLocalTime(std::time_t when) {
    std::string text = isoLocalTime(when);  // ...+0100
    // The colon goes before the last two digits: +0100 becomes +01:00.
    text.insert(text.size() - 2, ":");
    return text;
}

void appendRunJson(std::string& out, const ScheduledRun& run) {
    const LocalMoment local = localMomentOf(run.when);
    // With a four-digit year and a ten-digit event number the part up to the name takes 129
    // characters. A new field must fit in what remains.
    char line[160];
    char* end = writeText(line, "{\"date\":\"");
    end = writeIsoDate(end, local.date);
    end = writeText(end, "\",\"weekday\":\"");
    end = writeText(end, weekdayAbbreviation(local.date.weekday));
    end = writeText(end, "\",\"time\":");
    end = writeQuotedTime(end, static_cast<unsigned>(local.minutes));
    end = writeText(end, ",\"utc_offset\":\"");
    end = writeUtcOffset(end, local.utcOffset, true);
    end = writeText(end, "\",\"utc\":\"");
    end = writeUtc(end, run.when);
    end = writeText(end, "\",\"event\":");
    end = writeDigits(end, run.number, 1);
    end = writeText(end, ",\"name\":");
    out.append(line, end);
    appendJsonString(out, run.event->name);
    // The start of the buffer is used again, since its first part is already in `out`.
    end = writeText(line, ",\"due\":");
    // A late run shows the event's own time of day: due at 09:00 but run at 18:00 gives "09:00".
    end = run.when > run.due ? writeQuotedTime(end, run.event->timeOfDay) : writeText(end, "null");
    *end++ = '}';
    out.append(line, end);
}

std::string formatRunJson(const ScheduledRun& run) {
    std::string out;
    appendRunJson(out, run);
    return out;
}

}  // namespace tempolet
