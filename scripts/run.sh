#!/usr/bin/env bash
# Builds Tempolet and runs it on the given event file, or on the shipped example.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
events="${1:-$root/examples/events.cfg}"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" --target tempolet >/dev/null
exec "$root/build/tempolet" "$events"
