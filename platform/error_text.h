#pragma once
// What a failed call of platform/ leaves for its caller. Every platform
// operation that can fail gives 0 or -1 (null for none) and keeps the
// system's error number; above platform/ it is read only through these,
// right after the call that failed.

namespace tempolet {

// The error number of the last failure, to keep or to compare.
int lastErrorNumber();

// The system's text for the last failure ("No such file or directory").
const char* lastErrorText();

// The system's text for an error number kept from an earlier failure.
const char* errorText(int number);

}  // namespace tempolet
