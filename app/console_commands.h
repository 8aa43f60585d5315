#pragma once
// The ALT-key commands of the console, and the two keyboard waits with a
// time-out that they use.

#include <ctime>

namespace tempolet {

// Set by requestExit(); the main loop ends after the pass that set it.
extern bool exitRequested;

// Prints the key help block on standard output.
void printKeyHelp();

// Lets the user type one line (printable characters, Backspace and Left arrow
// erase, Enter ends it), echoed straight to the terminal, with a time-out of
// `seconds` that starts again at every key. Gives -1 on time-out or a stop
// request, else what sscanf gives for the line and `format`.
int timedScan(const char* format, unsigned seconds, ...) __attribute__((format(scanf, 1, 3)));

// Waits for a whole key (both codes of an extended key). Gives its first
// code, or -1 after `seconds` or on a stop request.
int waitForKey(unsigned seconds);

// ALT-E: asks for an event number and runs that event now.
void executeEventByNumber();

// ALT-H: logs the request and prints the key help.
void showHelp();

// ALT-R: destroys the current configuration and loads a new one from
// `eventPath`, whose search goes on where the old one stood (an event that
// was due and had not run still runs, one that ran does not run again).
// Gives -1 when the file cannot be opened (the new configuration is then
// empty and the scheduler must end), else 0.
int reloadConfig(const char* eventPath);

// ALT-S: lists every event with its number, 20 to a page; a list not yet
// positioned is positioned from `now`.
void showEvents(std::time_t now);

// ALT-X: logs the request and sets exitRequested.
void requestExit();

}  // namespace tempolet
