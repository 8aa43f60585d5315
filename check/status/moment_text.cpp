/*
 * Writes a moment as local date, weekday, time and UTC offset; the offset is the one in force at
 * that moment, so times around a clock change stay distinct.
 */
#include "check/status/moment_text.h"

#include <cstdio>

#include "check/check_text.h"
#include "platform/clock.h"
#include "support/date_stamp.h"

namespace tempolet {

std::string momentToTheSecond(std::time_t when) {
    std::tm fields{};
    localTimeOf(when, &fields);
    // The text takes ten characters and its end mark.
    char time[16];
    std::snprintf(time, sizeof time, " %02d:%02d:%02d ", fields.tm_hour, fields.tm_min,
                  fields.tm_sec);
    return dateText(dateStampOf(fields)) + time + formatUtcOffset(utcOffsetAt(when));
}

std::string momentToTheMinute(std::time_t when) {
    const LocalMoment local = localMomentOf(when);
    return dateText(local.date) + " " + hoursMinutes(local.minutes) + " " +
           formatUtcOffset(local.utcOffset);
}

}  // namespace tempolet
