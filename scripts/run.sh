#!/usr/bin/env bash
# Builds Tempolet and runs it on the given event file, or on the shipped example.
# Works from any directory: EVENTFILE is taken from where you are, and the
# example runs in the top of the source tree, since its relative paths (its log
# file, its batch file) start there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" --target tempolet >/dev/null
if [ $# -eq 0 ]; then
  cd "$root"
  exec "$root/build/tempolet" examples/events.cfg
fi
exec "$root/build/tempolet" "$@"
