#include "check/check_json.h"

#include <cstdint>
#include <cstdio>

#include "check/check_text.h"
#include "support/timestamp.h"
#include "support/utf8.h"

namespace tempolet {
namespace {

void appendCodePoint(std::string& out, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    out += escape;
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
    if (byte < 0x20 || byte == 0x7F) {
        appendCodePoint(out, byte);
    } else if (byte > 0x7F) {
        appendCodePoint(out, 0xFFFD);  // not part of valid UTF-8
    } else {
        out += static_cast<char>(byte);
    }
}

std::string utcText(std::time_t when) {
    const int seconds = secondsOfReading(when);
    char text[8];
    std::snprintf(text, sizeof text, ":%02dZ", seconds % 60);
    return isoDateText(dateFromDays(dayOfReading(when))) + "T" + hoursMinutes(seconds / 60) + text;
}

// "+hh:mm" (ISO 8601), "+hh:mm:ss" for the odd seconds of local mean time.
std::string isoOffset(std::int64_t offset) {
    std::string text = formatUtcOffset(offset);
    text.insert(3, ":");
    if (text.size() > 6) {
        text.insert(6, ":");
    }
    return text;
}

std::string quotedTime(int minutes) {
    return "\"" + hoursMinutes(minutes) + "\"";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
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
            appendEscaped(out, byte);
            ++i;
        }
    }
    return out + "\"";
}

std::string jsonLocalTime(std::time_t when) {
    std::string text = isoLocalTime(when);  // ...+0100
    text.insert(text.size() - 2, ":");
    return text;
}

std::string formatRunJson(const ScheduledRun& run) {
    const LocalMoment local = localMomentOf(run.when);
    const std::string due = run.when > run.due ? quotedTime(run.event->timeOfDay) : "null";
    return "{\"date\":\"" + isoDateText(local.date) + "\",\"weekday\":\"" +
           weekdayAbbreviation(local.date.weekday) + "\",\"time\":" + quotedTime(local.minutes) +
           ",\"utc_offset\":\"" + isoOffset(local.utcOffset) + "\",\"utc\":\"" + utcText(run.when) +
           "\",\"event\":" + std::to_string(run.number) +
           ",\"name\":" + jsonString(run.event->name) + ",\"due\":" + due + "}";
}

}  // namespace tempolet
