#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Set-up, build and the whole test suite: a Release build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that halts on the first error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run_suite() {
  local name="$1"; shift
  echo "== $name"
  cmake -S "$root" -B "$root/build/$name" -G Ninja "$@"
  cmake --build "$root/build/$name" -j "$jobs"
  # The browser and window tests need an X display: each suite gets an Xvfb of its own.
  bash "$root/scripts/with-display.sh" "$root/build/$name" \
    ctest --test-dir "$root/build/$name" --output-on-failure -j "$jobs"
}

run_suite release -DCMAKE_BUILD_TYPE=Release
run_suite sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVKX_SANITIZE=ON -DVKX_BUILD_BENCHMARKS=OFF

# Further targets (the Windows cross build) add their suites here.
for suite in "$root"/scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  bash "$suite"
done
