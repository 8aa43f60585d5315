#pragma once
// The console: keys decoded into the code pairs of a PC keyboard (an extended
// key gives 0 or 224, then its scan code on the next read), and characters
// written straight to the terminal.

namespace tempolet {

// When standard input is a terminal, saves its settings and switches it to
// non-canonical input without echo; the settings come back on every way out.
void consoleOpen();

// Puts the terminal back as consoleOpen() found it. Safe to call twice. It is
// also done at exit and before a signal ends the process.
void consoleRestore();

// Gives a command a normal terminal while it runs, then takes it back.
void consoleSuspend();
void consoleResume();

// True while a decoded key waits; never blocks.
bool keyWaiting();

// Waits for a key and gives one code per call. Gives -1 without waiting when
// no key can come: the input has ended, or a stop was requested by a signal.
int readKey();

// Where keyWaiting() and readKey() take their keys from: the terminal, or a
// test's scripted keys.
struct KeySource {
    bool (*keyWaiting)();
    int (*readKey)();
};

// Takes the keys from `source` for its lifetime, then puts back the source
// it found.
class ScopedKeySource {
  public:
    explicit ScopedKeySource(KeySource source);
    ~ScopedKeySource();
    ScopedKeySource(const ScopedKeySource&) = delete;
    ScopedKeySource& operator=(const ScopedKeySource&) = delete;

  private:
    KeySource previous_;
};

// Writes one character straight to the terminal, unbuffered.
void writeDirect(char c);

}  // namespace tempolet
