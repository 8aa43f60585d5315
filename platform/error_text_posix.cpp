/*
 * Wraps errno and strerror; a later strerror call may overwrite a returned text.
 */
#include "platform/error_text.h"

#include <errno.h>
#include <string.h>

namespace tempolet {

int lastErrorNumber() {
    return errno;
}

const char* lastErrorText() {
    return strerror(errno);
}

const char* errorText(int number) {
    return strerror(number);
}

}  // namespace tempolet
