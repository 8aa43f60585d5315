#pragma once
// The habits of crontab in an event file: a crontab line pasted in whole, its
// @daily and @reboot, and in the fields of an event line a * for every day,
// */10 and other repetition in the time, L for the last week. Each reason says
// what an event line writes instead, and where no event line means the same,
// why.

#include <string>
#include <string_view>

namespace tempolet {

// For an event line that the parser refused: the reason that names the cron
// habit behind it ("rule: '*' is crontab's every day ..."), or empty when
// there is none.
std::string cronEventReason(std::string_view text);

// For a line that is no statement: what to add to "statement: expected
// LogFile or BatchFile, found '...'" when it is a crontab line ("; '0 10 * *
// 1-5' are the times of a crontab line: write ..."), or empty.
std::string cronStatementHint(std::string_view text);

// The weekdays that crontab means by the numbers `from` to `to` of its
// weekday field (0 and 7 are Sunday), as a rule writes them ("Week" for 1 to
// 5); empty when they are no such range.
std::string cronWeekdayRange(int from, int to);

}  // namespace tempolet
