#pragma once
// SIGINT, SIGTERM and SIGHUP ask for the same orderly end as ALT-X, SIGUSR1 for
// a reload as ALT-R does. A signal that was ignored when the program started
// stays ignored, here and in the commands it runs (nohup ignores SIGHUP; a
// shell ignores SIGINT and SIGQUIT for a background job).

namespace tempolet {

// Notes which signals were ignored at start, then installs the handlers that
// note a stop request on the stop signals and a reload request on SIGUSR1,
// among the others. Call it before anything else changes a signal's
// disposition.
void installStopSignals();

// Ignores SIGPIPE from now on, so that a console or a log whose reader went
// away makes a write fail instead of ending the program. Call it after
// installStopSignals(): the commands it runs still start with SIGPIPE at its
// default.
void ignoreBrokenPipes();

// True once SIGINT, SIGTERM or SIGHUP has arrived.
bool stopRequested();

// Has `hook` called by the handler of the stop signals as well, right after
// the request is noted (so it must be safe in a signal handler); null for none.
void setStopHook(void (*hook)());

// True when SIGUSR1 has arrived since the last call, which takes the request:
// any number of them in between ask for one reload.
bool takeReloadRequest();

// How `signal` is handled right now: `other` for a handler of its own, and for
// a signal that cannot be queried. Safe in a forked child and in a signal
// handler.
enum class SignalDisposition { standard, ignored, other };
SignalDisposition signalDisposition(int signal);

// Whether `signal` was ignored when installStopSignals() ran. Safe in a
// forked child and in a signal handler.
bool ignoredAtStart(int signal);

}  // namespace tempolet
