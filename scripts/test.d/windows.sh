#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows target: cross-builds the tree with mingw-w64 (Release) into build/windows and runs its
# test suite with ctest under wine64, in a wine prefix of its own inside that build folder, with an
# Xvfb display for the tests that open windows. Expects scripts/setup.sh to have run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/windows"
jobs="${VKX_JOBS:-$(nproc)}"

echo "== windows"
started=$SECONDS
# CMakePresets.json's "windows" configuration (build/windows, warnings as errors); the presets are
# found in the current folder.
cd "$root"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
built=$SECONDS

# The same environment as the emulator that CMake gives ctest (see the toolchain file).
export WINEPREFIX="$build/wine-prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine_dir=/usr/lib/wine
xvfb_pid=""
cleanup() {
  "$wine_dir/wineserver" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# A display of our own.
source "$root/scripts/xvfb-display.sh"
start_xvfb_display "$build"

# One wine session for the whole run: a persistent wineserver, with wine's own services started
# here, so they hold no test's output open and every test starts in a fraction of a second.
# A server left over from an earlier run of this build folder would refuse the new one.
mkdir -p "$WINEPREFIX"
"$wine_dir/wineserver" -k >/dev/null 2>&1 || true
"$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
"$wine_dir/wine64" wineboot --init </dev/null >"$build/wineboot.log" 2>&1
prepared=$SECONDS

# Every test runs once. Now and then (a few runs in a thousand, seen only amid a full parallel run
# on a loaded machine, and not once in twenty runs of this suite under load since) a test program
# under wine has ended at once without printing anything: it never reached main, and wine's own
# messages, which would say why, are off. Only such a failure, detected by its empty output, is run
# once more (scripts/silent-test-failures.py sorts the failures); any failure with output fails the
# run at once, and so does a silent one that happens again.
report="$build/windows-tests.xml"
if ! ctest --preset windows -j "$jobs" --output-junit "$report"; then
  silent="$(python3 "$root/scripts/silent-test-failures.py" "$report")" || exit 1
  [ -n "$silent" ] || exit 1
  echo "windows: wine ended these test programs before they printed anything; once more:" >&2
  echo "$silent" >&2
  ctest --preset windows -j "$jobs" --rerun-failed
fi
echo "windows: build $((built - started)) s, wine and display $((prepared - built)) s, tests $((SECONDS - prepared)) s"
