#include "support/token.h"

#include <cstring>

#include "platform/directory.h"
#include "support/path_text.h"

namespace tempolet {
namespace {

// The blanks between tokens; a line feed ends the last one.
bool isTokenSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

const char* skipSeparators(const char* p) {
    while (isTokenSeparator(*p)) {
        ++p;
    }
    return p;
}

// Walks one token that starts at `p` (separators already passed) and hands
// each of its characters to `take(character, fromQuotedBlank)`. Gives the
// position right after the token: its ending blank, tab, line feed or NUL.
template <typename Take>
const char* scanToken(const char* p, Take&& take) {
    bool insideQuotes = false;
    for (;;) {
        const char c = *p;
        if (c == '\0' || c == '\n') {
            return p;
        }
        if (c == '"') {
            const int step = stepOverQuote(p, insideQuotes);
            if (step == 2) {
                take('"', false);
            }
            p += step;
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (!insideQuotes) {
                return p;
            }
            take(' ', true);
        } else {
            take(c, false);
        }
        ++p;
    }
}

// Gives the token a trailing backslash; when the buffer is full the last
// character gives way to it.
std::size_t addBackslash(char* token, std::size_t length, std::size_t capacity) {
    if (length == 0 || token[length - 1] == '\\') {
        return length;
    }
    if (length < capacity) {
        token[length] = '\\';
        return length + 1;
    }
    if (length >= 2 && token[length - 2] == '\\') {
        return length - 1;
    }
    token[length - 1] = '\\';
    return length;
}

int countToken(const char* start, int flags, int* quotedBlank) {
    std::size_t length = 0;
    char last = '\0';
    bool quoted = false;
    scanToken(start, [&](char c, bool fromQuotedBlank) {
        ++length;
        last = c;
        quoted = quoted || fromQuotedBlank;
    });
    if (quotedBlank != nullptr) {
        *quotedBlank = quoted ? 1 : 0;
    }
    std::size_t result = length;
    if ((flags & TOKEN_ADD_BACKSLASH) && length > 0 && last != '\\') {
        ++result;
    }
    if ((flags & TOKEN_STRIP_BACKSLASH) && length > 0 && last == '\\') {
        --result;
    }
    return static_cast<int>(result);
}

int storeToken(const char*& cursor, const char* start, char* destination, std::size_t size,
               int flags, int* quotedBlank) {
    const std::size_t capacity = size > 0 ? size - 1 : 0;
    std::size_t length = 0;
    bool quoted = false;
    // Past the capacity the rest of the token is read and dropped.
    const char* end = scanToken(start, [&](char c, bool fromQuotedBlank) {
        if (length < capacity) {
            destination[length++] = c;
            quoted = quoted || fromQuotedBlank;
        }
    });
    if (quotedBlank != nullptr) {
        *quotedBlank = quoted ? 1 : 0;
    }
    if (!(flags & TOKEN_KEEP_CURSOR)) {
        cursor = skipSeparators(end);
    }
    if (flags & TOKEN_ADD_BACKSLASH) {
        length = addBackslash(destination, length, capacity);
    }
    if ((flags & TOKEN_STRIP_BACKSLASH) && length > 0 && destination[length - 1] == '\\') {
        --length;
    }
    if (size > 0) {
        destination[length] = '\0';
    }
    if ((flags & TOKEN_MAKE_PATH) && size > 0 && makeDirectoryPath(destination) < 0) {
        return -1;
    }
    return static_cast<int>(length);
}

}  // namespace

int extractToken(const char*& cursor, char* destination, std::size_t size, int flags,
                 int* quotedBlank) {
    const char* start = skipSeparators(cursor);
    if (destination == nullptr) {
        return countToken(start, flags, quotedBlank);
    }
    return storeToken(cursor, start, destination, size, flags, quotedBlank);
}

int makeDirectoryPath(const char* path) {
    constexpr std::size_t kWorkSize = 260;
    if (*path == '\0') {
        return 1;
    }
    // The rebuilt path is as long as the given one; refuse before creating
    // anything rather than create a cut path.
    if (std::strlen(path) >= kWorkSize) {
        return -1;
    }
    char work[kWorkSize];
    std::size_t length = 0;
    int result = 1;
    const char* p = path;
    // Leading separators are the root; a backslash is written as '/'.
    while (isPathSeparator(*p)) {
        work[length++] = '/';
        ++p;
    }
    while (*p != '\0') {
        while (*p != '\0' && !isPathSeparator(*p)) {
            work[length++] = *p++;
        }
        work[length] = '\0';
        if (!directoryExists(work)) {
            const int made = makeDirectory(work);
            if (made < 0) {
                return -1;
            }
            if (made == 0) {
                result = 0;
            }
        }
        while (isPathSeparator(*p)) {
            work[length++] = '/';
            ++p;
        }
    }
    return result;
}

}  // namespace tempolet
