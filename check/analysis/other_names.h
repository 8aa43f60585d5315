#pragma once
// Weekdays and months as people write them when they do not know the
// keywords: in full, shortened otherwise, or in another language.

#include <string_view>

namespace tempolet {

// The keyword that `word` means, in any letter case of A to Z: a weekday
// ("Monday", "Montag", "lundi", "Tues": "Mon", "Tue") or days together
// ("weekdays": "Week", "daily": "All"); null when it is none of those.
const char* weekdayKeywordOf(std::string_view word);

// The same for months ("January", "Januar", "mars", "Sept": "Jan", "Mar", "Sep").
const char* monthKeywordOf(std::string_view word);

}  // namespace tempolet
