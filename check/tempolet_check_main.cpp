// tempolet-check: reads an event file as tempolet does, reports its faults and
// shows when its events will run, without running anything.

#include <cstdio>

#include "check/check_program.h"
#include "platform/clock.h"

// The one reading of the clock: what "now" is for the whole check.
int main(int argc, char** argv) {
    return tempolet::runCheckProgram(argc, argv, tempolet::currentTime(), stdout, stderr);
}
