// tempolet-check: reads an event file as tempolet does, reports its faults and
// shows when its events will run, without running anything.

#include <cstdio>

#include "check/check_program.h"

int main(int argc, char** argv) {
    return tempolet::runCheckProgram(argc, argv, stdout, stderr);
}
