#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says, then builds
# Tempolet and runs every test twice: a normal build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of each fuzz
# target. Installs what the tests need where it is missing and this user may
# install (as root, with apt-get, waiting for another apt that holds its lock;
# a failing apt-get stops the script: scripts/needs.sh); tests and benchmarks
# are asked for, so a library that is still missing fails the build instead of
# skipping them.
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=needs.sh
. scripts/needs.sh
install_needs

# TEMPOLET_JOBS=N: the builds and each ctest run N jobs at once (default: one per processor).
jobs=${TEMPOLET_JOBS:-$(nproc 2>/dev/null || echo 2)}
run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# The tracked sources (every source below here outside a git checkout).
echo "== formatting =="
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h'
else
  find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run -Werror

# Warnings are errors in every build of the test command.
echo "== normal build =="
run_suite build -DTEMPOLET_TESTS=ON -DTEMPOLET_BENCH=ON -DTEMPOLET_WERROR=ON
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
run_suite build-asan -DTEMPOLET_TESTS=ON -DTEMPOLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DTEMPOLET_WERROR=ON
echo "== fuzz targets, a short fixed run each =="
TEMPOLET_WERROR=ON bash scripts/fuzz.sh
