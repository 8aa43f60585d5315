#pragma once
// SIGINT, SIGTERM and SIGHUP ask for the same orderly end as ALT-X. A signal
// that was ignored when the program started stays ignored, here and in the
// commands it runs (nohup ignores SIGHUP; a shell ignores SIGINT and SIGQUIT
// for a background job).

namespace tempolet {

// Notes which signals were ignored at start, then installs the handlers that
// note a stop request on the stop signals among the others. Call it before
// anything else changes a signal's disposition.
void installStopSignals();

// Ignores SIGPIPE from now on, so that a console or a log whose reader went
// away makes a write fail instead of ending the program. Call it after
// installStopSignals(): the commands it runs still start with SIGPIPE at its
// default.
void ignoreBrokenPipes();

// True once SIGINT, SIGTERM or SIGHUP has arrived.
bool stopRequested();

// How `signal` is handled right now: `other` for a handler of its own, and for
// a signal that cannot be queried. Safe in a forked child and in a signal
// handler.
enum class SignalDisposition { standard, ignored, other };
SignalDisposition signalDisposition(int signal);

// Whether `signal` was ignored when installStopSignals() ran. Safe in a
// forked child and in a signal handler.
bool ignoredAtStart(int signal);

}  // namespace tempolet
