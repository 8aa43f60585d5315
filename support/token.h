#pragma once
// The token extractor of event-file lines: blank-separated tokens in which
// double quotes group blanks.

#include <cstddef>
#include <string_view>

namespace tempolet {

inline constexpr int TOKEN_KEEP_CURSOR = 0x02;      // the caller's cursor is not moved
inline constexpr int TOKEN_ADD_BACKSLASH = 0x04;    // a non-empty token ends with a backslash
inline constexpr int TOKEN_STRIP_BACKSLASH = 0x08;  // one trailing backslash is removed
inline constexpr int TOKEN_MAKE_PATH = 0x10;        // the directory path the token names is created

// The quote rule of event-file lines, for the quote at `p`: a double quote
// opens or closes a quoted part, and inside one "" stands for one quote
// character and leaves it open. Gives 2 for such a pair (`inside` stays
// true), else 1 after turning `inside` over.
inline int stepOverQuote(const char* p, bool& inside) {
    if (inside && p[1] == '"') {
        return 2;
    }
    inside = !inside;
    return 1;
}

// Whether `line` ends (at its end, a NUL or a LF) inside double quotes, by the
// rule above.
inline bool endsInsideQuotes(std::string_view line) {
    bool inside = false;
    for (std::size_t i = 0; i < line.size() && line[i] != '\0' && line[i] != '\n';) {
        const char pair[2] = {line[i], i + 1 < line.size() ? line[i + 1] : '\0'};
        i += line[i] == '"' ? static_cast<std::size_t>(stepOverQuote(pair, inside)) : 1;
    }
    return inside;
}

// Takes the next token from `cursor` into `destination` (at most size - 1
// characters; the rest of a longer token is dropped) and moves `cursor` to the
// start of the following token. With a null destination it only counts: it
// gives the full length and never moves the cursor. `quotedBlank`, when given,
// receives 1 if the token holds a blank from inside quotes. Gives the token's
// length, or -1 when TOKEN_MAKE_PATH could not create the path.
int extractToken(const char*& cursor, char* destination, std::size_t size, int flags,
                 int* quotedBlank);

// Creates every missing directory of `path` ('/' or '\\' separated; leading
// separators are the root). Gives 0 when it created one, 1 when none was
// needed (also for an empty path), -1 when a directory cannot be created, a
// name on the way is not a directory, or the path has 260 characters or more
// (then nothing is created).
int makeDirectoryPath(const char* path);

}  // namespace tempolet
