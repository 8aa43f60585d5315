/*
 * Turns a weekday or month name in one of several languages, or an English word for a group of
 * days, into a keyword. Both lookups lower the word first and search constant tables in which a
 * row holds spellings and the column is the day or month itself, so the column found is all that
 * is needed to pick the keyword. Weekday lookups fall back on a short list of group words when no
 * column matches. A word that matches nothing gives null, and no state is kept between calls.
 */
#include "check/analysis/other_names.h"

#include <cstddef>
#include <string>

#include "schedule/keyword_tables.h"
#include "support/ascii_case.h"

namespace tempolet {
namespace {

// The seven days from Sunday, one language a row, in lower case; null where
// a form is left out. Two-letter forms are left out everywhere: "do" is
// Sunday in one language and Thursday in another, and "mar" is Tuesday, or
// March.
constexpr const char* kWeekdays[][7] = {
    {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"},
    {nullptr, nullptr, "tues", "weds", "thurs", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, "thur", nullptr, nullptr},
    {"sonntag", "montag", "dienstag", "mittwoch", "donnerstag", "freitag", "samstag"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "sonnabend"},
    {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"},
    {"dim", "lun", nullptr, "mer", "jeu", "ven", "sam"},
    {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"},
    {"dom", nullptr, nullptr, "miercoles", "jue", "vie", "sabado"},
    {nullptr, nullptr, nullptr, "mié", nullptr, nullptr, "sáb"},
    {nullptr, nullptr, nullptr, "mie", nullptr, nullptr, "sab"},
    {"domenica", "lunedì", "martedì", "mercoledì", "giovedì", "venerdì", "sabato"},
    {nullptr, "lunedi", "martedi", "mercoledi", "giovedi", "venerdi", nullptr},
    {nullptr, nullptr, nullptr, nullptr, "gio", nullptr, nullptr},
    {"zondag", "maandag", "dinsdag", "woensdag", "donderdag", "vrijdag", "zaterdag"},
    {nullptr, "segunda", "terça", "quarta", "quinta", "sexta", nullptr},
    {nullptr, nullptr, "terca", nullptr, nullptr, nullptr, nullptr},
    {"søndag", "mandag", "tirsdag", "onsdag", "torsdag", "fredag", "lørdag"},
    {"söndag", "måndag", "tisdag", nullptr, nullptr, nullptr, "lördag"},
};

// Words for days together.
struct Group {
    // Must be in lower case, since it is compared exactly with the lowered input.
    const char* word;
    // Handed to the caller as it stands, capitals included; a string literal, so the pointer stays
    // valid for the whole run.
    const char* keyword;
};
constexpr Group kGroups[] = {{"weekday", "Week"},
                             {"weekdays", "Week"},
                             {"weekends", "WeekEnd"},
                             {"daily", "All"},
                             {"everyday", "All"}};

// The twelve months from January, as above.
constexpr const char* kMonths[][12] = {
    {"january", "february", "march", "april", nullptr, "june", "july", "august", "september",
     "october", "november", "december"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "sept", nullptr,
     nullptr, nullptr},
    {"januar", "februar", "märz", nullptr, "mai", "juni", "juli", nullptr, nullptr, "oktober",
     nullptr, "dezember"},
    {nullptr, nullptr, "maerz", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "okt",
     nullptr, "dez"},
    {nullptr, nullptr, "mär", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {nullptr, nullptr, "mrz", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"janvier", "février", "mars", "avril", nullptr, "juin", "juillet", "août", "septembre",
     "octobre", "novembre", "décembre"},
    {nullptr, "fevrier", nullptr, "avr", nullptr, nullptr, nullptr, "aout", nullptr, nullptr,
     nullptr, "decembre"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, "déc"},
    {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio", "agosto", "septiembre",
     "octubre", "noviembre", "diciembre"},
    {"ene", nullptr, nullptr, "abr", nullptr, nullptr, nullptr, "ago", "setiembre", nullptr,
     nullptr, "dic"},
    {"gennaio", "febbraio", nullptr, "aprile", "maggio", "giugno", "luglio", nullptr, "settembre",
     "ottobre", nullptr, "dicembre"},
    {"gen", nullptr, nullptr, nullptr, "mag", "giu", "lug", nullptr, "set", "ott", nullptr,
     nullptr},
    {"januari", "februari", "maart", nullptr, "mei", nullptr, nullptr, "augustus", nullptr, nullptr,
     nullptr, nullptr},
    {nullptr, nullptr, "mrt", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
    {"janeiro", "fevereiro", "março", nullptr, "maio", "junho", "julho", nullptr, "setembro",
     "outubro", "novembro", "dezembro"},
    {nullptr, nullptr, "marco", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "out",
     nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, "maj", nullptr, nullptr, "augusti", nullptr, nullptr,
     nullptr, nullptr},
};

// The column of `lower` in one of the rows of `table`, or -1.
template <std::size_t Rows, std::size_t Columns>
int columnOf(const char* const (&table)[Rows][Columns], const std::string& lower) {
    // Rows are tried from the top and the first match wins, so a spelling added under two
    // different columns would always give the one in the upper row. A spelling that languages
    // share in the same column needs listing only once: "marzo" stands in one row and is null in
    // the row of "gennaio".
    for (const auto& row : table) {
        for (std::size_t column = 0; column < Columns; ++column) {
            // The null test has to come first: comparing a std::string with a null pointer is
            // undefined.
            if (row[column] != nullptr && lower == row[column]) {
                return static_cast<int>(column);
            }
        }
    }
    return -1;
}

}  // namespace

// "Mardi" is lowered to "mardi", found in column 2 and answered with weekdayKeyword(2); "Weekdays"
// is in no column and gets "Week" from the groups. Null does not mean that the word is no day:
// short forms such as "sun", and "weekend" in the singular, are not in the tables.
const char* weekdayKeywordOf(std::string_view word) {
    const std::string lower = lowerAscii(word);
    const int day = columnOf(kWeekdays, lower);
    // Column 0 is Sunday, a real match, so only a negative result means not found.
    if (day >= 0) {
        return weekdayKeyword(day);
    }
    for (const Group& group : kGroups) {
        if (lower == group.word) {
            return group.keyword;
        }
    }
    return nullptr;
}

// "Sept" is found in column 8 and gives the keyword of monthNames[8], so the columns of kMonths
// must keep the order of monthNames. As with weekdays, null also comes back for names not listed,
// such as "may".
const char* monthKeywordOf(std::string_view word) {
    const int month = columnOf(kMonths, lowerAscii(word));
    // The sign is tested before the cast, as -1 would become a huge index.
    return month >= 0 ? monthNames[static_cast<std::size_t>(month)].keyword : nullptr;
}

}  // namespace tempolet
