#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Set-up, build and the whole test suite: a Release build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that halts on the first error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"

bash "$root/scripts/setup.sh"

# The configurations are CMakePresets.json's (build/<preset>), with warnings as errors; the sanitizer
# preset's tests run with ASAN_OPTIONS / UBSAN_OPTIONS that halt on the first error.
# The presets are found in the current folder.
cd "$root"
run_suite() {
  local preset="$1"
  echo "== $preset"
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  # The browser and window tests need an X display: each suite gets an Xvfb of its own.
  bash "$root/scripts/with-display.sh" "$root/build/$preset" ctest --preset "$preset" -j "$jobs"
}

run_suite release
run_suite sanitize

# Further targets (the Windows cross build) add their suites here.
for suite in "$root"/scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  bash "$suite"
done
