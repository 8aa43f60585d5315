#pragma once
// The scheduler program: start-up, the main loop and shutdown.

namespace tempolet {

// Runs the scheduler on the event file named by the one argument until ALT-X
// or a stop signal. Gives the exit code: 0 after the usage text (wrong number
// of arguments), 4 when another copy holds the event file's busy flag, 2 when
// the event file cannot be opened at start or at a reload (the busy flag let
// go, its file deleted), 1 after a normal end.
int runScheduler(int argc, char** argv);

}  // namespace tempolet
