#pragma once
// The English names of the weekdays and months, whatever the locale: the
// event file's keywords, the log's timestamps and the listings all use them.

namespace tempolet {

// Sunday = 0 .. Saturday = 6.
inline constexpr const char* kWeekdayAbbreviations[7] = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};

// January = 0 .. December = 11.
inline constexpr const char* kMonthAbbreviations[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace tempolet
