#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each of them.
#   scripts/fuzz.sh            a short, fixed number of runs per target (CI): the
#                              CTest tests of build-fuzz (label fuzz), all at once
#   scripts/fuzz.sh SECONDS    every target for SECONDS, all at once, with its
#                              corpus kept in build-fuzz/corpus/<target>;
#                              FUZZ_JOBS=N gives each target N processes,
#                              with their logs in build-fuzz/logs/<target>/
# Inputs that break a target are written to build-fuzz/artifacts/<target>/;
# the script fails when a target fails. TEMPOLET_WERROR=ON makes warnings errors;
# TEMPOLET_JOBS=N builds with N jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found, fuzzing skipped" >&2
  exit 0
fi

root=$PWD
build=$root/build-fuzz
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DTEMPOLET_WERROR="${TEMPOLET_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "${TEMPOLET_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null

seconds=${1:-}
if [ -z "$seconds" ]; then
  cd "$build"
  exec ctest -L fuzz -j 3 --output-on-failure
fi

targets=(extract_token_fuzz event_line_fuzz event_file_fuzz record_file_fuzz log_scan_fuzz
  published_state_fuzz)
declare -A max_len=([extract_token_fuzz]=1024 [event_line_fuzz]=512 [event_file_fuzz]=8192
                      [record_file_fuzz]=8192 [log_scan_fuzz]=4096 [published_state_fuzz]=2048)

run_target() {
  local target=$1 corpus artifacts log
  artifacts=$build/artifacts/$target/
  mkdir -p "$artifacts"
  local options=(-max_len="${max_len[$target]}" -timeout=20 -rss_limit_mb=2048
                 -artifact_prefix="$artifacts" -print_final_stats=1
                 -max_total_time="$seconds")
  corpus=$build/corpus/$target
  log=$build/$target.log
  mkdir -p "$corpus"
  if [ -n "${FUZZ_JOBS:-}" ]; then
    options+=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS")
    rm -f "$build/logs/$target"/fuzz-*.log
  fi
  local status=0 found_before found_after
  found_before=$(find "$artifacts" -type f | wc -l)
  mkdir -p "$build/logs/$target"
  (cd "$build/logs/$target" &&  # where parallel jobs write their fuzz-N.log
    "$build/$target" "${options[@]}" "$corpus" "$root/fuzz/corpus/$target") \
    >"$log" 2>&1 || status=$?
  # Parallel jobs go on past the inputs that break one of them: count them.
  found_after=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$found_after" -gt "$found_before" ]; then
    status=1
  fi
  local runs logs=("$log")  # summed over the parallel jobs' logs
  [ -n "${FUZZ_JOBS:-}" ] && logs=("$build/logs/$target"/fuzz-*.log)
  runs=$(cat "${logs[@]}" 2>/dev/null |
    awk '/stat::number_of_executed_units:/ { n += $2 } END { print n + 0 }')
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $target FAILED (exit $status); inputs in $artifacts" >&2
    tail -n 40 "$log" >&2
  else
    echo "fuzz: $target ok ($runs runs)"
  fi
  return "$((status != 0))"
}

pids=()
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
exit "$failed"
