// Fuzzes extractToken with every flag, both forms and every buffer size.
// Input: one byte of flags, one byte that picks the buffer size, then the text.
//
// Invariants:
// - the counting form never moves the cursor and, with no flags or with
//   TOKEN_ADD_BACKSLASH, agrees with a storing call whose buffer holds the
//   counted length plus one, and with one whose buffer is roomy;
// - a stored token fits its buffer, is as long as the result says and, with no
//   flags, is the start of the whole token; the cursor ends in the same place
//   whatever the size, on the text's NUL or the first character of a token;
// - TOKEN_KEEP_CURSOR leaves the cursor alone and gives the same token;
// - walking a text token by token ends.
// Directories of TOKEN_MAKE_PATH are made only below a scratch directory (the
// call runs there; absolute paths and ".." are not made) and removed again.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/token.h"

namespace {

using tempolet::extractToken;
using tempolet::TOKEN_ADD_BACKSLASH;
using tempolet::TOKEN_KEEP_CURSOR;
using tempolet::TOKEN_MAKE_PATH;
using tempolet::TOKEN_STRIP_BACKSLASH;

std::filesystem::path scratch;
int scratchDirectory = -1;
int startDirectory = -1;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// A path that could reach outside the scratch directory: absolute, or with a
// ".." name, with either separator.
bool leavesScratch(const std::string& path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
        return true;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (path.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return path.find(':') != std::string::npos;
}

void clearScratch() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

struct Stored {
    int result;
    std::string token;
    const char* cursor;
    int quotedBlank;
};

Stored store(const char* text, std::size_t size, int flags) {
    std::vector<char> buffer(size + 16, '\x7f');
    const char* cursor = text;
    int quotedBlank = -1;
    int result = extractToken(cursor, buffer.data(), size, flags, &quotedBlank);
    check(quotedBlank == 0 || quotedBlank == 1, "quotedBlank is 0 or 1");
    for (std::size_t i = size; i < buffer.size(); ++i) {
        check(buffer[i] == '\x7f', "nothing written past the buffer");
    }
    std::string token(buffer.data());
    check(token.size() < size, "the token fits its buffer");
    if (result >= 0) {
        check(static_cast<std::size_t>(result) == token.size(), "result is the stored length");
    }
    return {result, token, cursor, quotedBlank};
}

int count(const char* text, int flags, int* quotedBlank) {
    const char* cursor = text;
    int result = extractToken(cursor, nullptr, 0, flags, quotedBlank);
    check(cursor == text, "counting never moves the cursor");
    check(result >= 0, "counting gives a length");
    return result;
}

// The counted length is what a roomy buffer receives, and a buffer of just
// that length plus one receives the same token.
void checkCountAgrees(const char* text, int flags) {
    int n = count(text, flags, nullptr);
    Stored roomy = store(text, static_cast<std::size_t>(n) + 16, flags);
    check(roomy.result == n, "a roomy buffer receives the counted length");
    Stored exact = store(text, static_cast<std::size_t>(n) + 1, flags);
    check(exact.result == n, "count + 1 buffer receives the whole token");
    check(exact.token == roomy.token, "count + 1 buffer receives the same token");
}

void checkCursor(const char* text, const char* cursor) {
    check(cursor >= text && cursor <= text + std::strlen(text), "cursor stays in the text");
    check(*cursor == '\0' || !isSeparator(*cursor), "cursor is on a token or the end");
}

void checkWalkEnds(const char* text) {
    const char* cursor = text;
    char token[8];
    std::size_t steps = 0;
    const std::size_t length = std::strlen(text);
    while (*cursor != '\0') {
        const char* before = cursor;
        extractToken(cursor, token, sizeof token, 0, nullptr);
        check(cursor > before, "every token moves the cursor on");
        check(++steps <= length, "the walk ends");
    }
}

void checkPlain(const char* text, std::size_t size) {
    int quotedWhole = -1;
    int n = count(text, 0, &quotedWhole);
    Stored whole = store(text, static_cast<std::size_t>(n) + 1, 0);
    check(whole.quotedBlank == quotedWhole, "both forms note a quoted blank alike");
    checkCursor(text, whole.cursor);

    Stored cut = store(text, size, 0);
    check(whole.token.compare(0, cut.token.size(), cut.token) == 0, "a cut token is a prefix");
    check(cut.token.size() == std::min(whole.token.size(), size - 1), "cut at size - 1");
    check(cut.cursor == whole.cursor, "the rest of a long token is dropped");

    Stored kept = store(text, size, TOKEN_KEEP_CURSOR);
    check(kept.cursor == text, "TOKEN_KEEP_CURSOR keeps the cursor");
    check(kept.token == cut.token, "TOKEN_KEEP_CURSOR gives the same token");
}

void checkFlags(const char* text, std::size_t size, int flags) {
    Stored got = store(text, size, flags & ~TOKEN_MAKE_PATH);
    check(got.result >= 0, "only TOKEN_MAKE_PATH fails");
    if (flags & TOKEN_KEEP_CURSOR) {
        check(got.cursor == text, "TOKEN_KEEP_CURSOR keeps the cursor");
    } else {
        checkCursor(text, got.cursor);
    }
    if ((flags & TOKEN_ADD_BACKSLASH) && !(flags & TOKEN_STRIP_BACKSLASH) && size > 1 &&
        !got.token.empty()) {
        check(got.token.back() == '\\', "TOKEN_ADD_BACKSLASH ends the token with a backslash");
    }
    if ((flags & TOKEN_STRIP_BACKSLASH) && !(flags & TOKEN_ADD_BACKSLASH)) {
        int n = count(text, TOKEN_STRIP_BACKSLASH, nullptr);
        Stored roomy = store(text, static_cast<std::size_t>(n) + 2, TOKEN_STRIP_BACKSLASH);
        check(roomy.result == n, "TOKEN_STRIP_BACKSLASH counts what it stores");
    }
    if ((flags & TOKEN_MAKE_PATH) && !leavesScratch(got.token)) {
        check(fchdir(scratchDirectory) == 0, "into the scratch directory");
        Stored made = store(text, size, flags);
        check(fchdir(startDirectory) == 0, "back from the scratch directory");
        check(made.token == got.token, "TOKEN_MAKE_PATH keeps the token");
        clearScratch();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/tempolet-token-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("scratch directory");
        std::abort();
    }
    scratch = pattern;
    scratchDirectory = open(pattern, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    startDirectory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(scratchDirectory >= 0 && startDirectory >= 0, "directories open");
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int flags = data[0];
    // Mostly small buffers, where cutting happens; now and then a roomy one.
    const std::size_t bufferSize = data[1] < 240 ? 1 + data[1] % 48 : 1 + data[1] * 4;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const char* line = text.c_str();  // stops at the first NUL, as the text does

    checkCountAgrees(line, 0);
    checkCountAgrees(line, TOKEN_ADD_BACKSLASH);
    checkPlain(line, bufferSize);
    checkFlags(line, bufferSize, flags);
    checkWalkEnds(line);
    return 0;
}
