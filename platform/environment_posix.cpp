#include "platform/environment.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

extern char** environ;

namespace tempolet {
namespace {

// The value of the entry "NAME=value" when its name equals `name` without
// regard to ASCII case; null otherwise.
const char* valueIfNamed(const char* entry, const char* name, size_t length) {
    if (strncasecmp(entry, name, length) != 0 || entry[length] != '=') {
        return nullptr;
    }
    return entry + length + 1;
}

}  // namespace

const char* lookupEnvironment(const char* name) {
    const char* exact = getenv(name);
    if (exact != nullptr) {
        return exact;
    }
    size_t length = strlen(name);
    if (length == 0 || strchr(name, '=') != nullptr) {
        return nullptr;
    }
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* value = valueIfNamed(*entry, name, length);
        if (value != nullptr) {
            return value;
        }
    }
    return nullptr;
}

}  // namespace tempolet
