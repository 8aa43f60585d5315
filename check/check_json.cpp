#include "check/check_json.h"

#include <cstdint>
#include <cstdio>

namespace tempolet {
namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8Length(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || text.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(at(i))) {
            return 0;
        }
    }
    return length;
}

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
    if (byte < 0x20 || byte >= 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out += escape;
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
        const std::size_t length = byte >= 0x80 ? utf8Length(text.substr(i)) : 0;
        if (length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            appendEscaped(out, byte);
            ++i;
        }
    }
    return out + "\"";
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
