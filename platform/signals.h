#pragma once
// SIGINT, SIGTERM and SIGHUP ask for the same orderly end as ALT-X.

namespace tempolet {

// Installs the handlers that note a stop request.
void installStopSignals();

// True once SIGINT, SIGTERM or SIGHUP has arrived.
bool stopRequested();

}  // namespace tempolet
