#pragma once
// The console: keys decoded into the code pairs of a PC keyboard (an extended
// key gives 0 or 224, then its scan code on the next read), and characters
// written straight to the terminal.

namespace tempolet {

// When standard input is a terminal, saves its settings and switches it to
// non-canonical input without echo; the settings come back on every way out.
// When standard output is a pipe or a socket, our writes there stop waiting
// for its reader once a stop is requested (outside a command), so that a
// reader that takes nothing cannot hold the stop up.
void consoleOpen();

// Puts the terminal back as consoleOpen() found it. Safe to call twice. It is
// also done at exit and before a signal ends the process.
void consoleRestore();

// Gives a command a normal terminal while it runs, then takes it back.
void consoleSuspend();
void consoleResume();

// True while a decoded key waits; never blocks. The keys come from the
// terminal, or from a test (a seam: see platform/seams.h).
bool keyWaiting();

// Waits for a key and gives one code per call. Gives -1 without waiting when
// no key can come: the input has ended, or a stop was requested by a signal.
int readKey();

// Writes one character straight to the terminal, unbuffered.
void writeDirect(char c);

}  // namespace tempolet
