/*
 * Flushes all output before restoring the terminal, then runs exit handlers.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include "platform/console.h"

namespace tempolet {

void exitProcess(int code) {
    std::fflush(nullptr);
    consoleRestore();
    std::exit(code);
}

}  // namespace tempolet
