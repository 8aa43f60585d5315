#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says, then builds
# Tempolet and runs every test twice: a normal build, then one under
# AddressSanitizer and UndefinedBehaviorSanitizer, then a short run of each fuzz
# target. Installs what the tests need where it is missing and this user may
# install (as root, with apt-get); tests and benchmarks are asked for, so a
# library that is still missing fails the build instead of skipping them.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
command -v strace >/dev/null || need+=(strace)  # counts the system calls of tempolet-check
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
command -v faketime >/dev/null || need+=(faketime)
command -v groff >/dev/null || need+=(groff)
command -v clang++ >/dev/null || need+=(clang)
command -v clang-format >/dev/null || need+=(clang-format)
# For the install and package tests: unit checks, completion, the .deb and its lint.
command -v systemd-analyze >/dev/null || need+=(systemd)
command -v man >/dev/null || need+=(man-db)
[ -f /usr/share/bash-completion/bash_completion ] || need+=(bash-completion)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
command -v lintian >/dev/null || need+=(lintian)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: ${need[*]}"
    apt-get update -qq >/dev/null || true
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "Missing (install them, then run again): ${need[*]}" >&2
  fi
fi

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
