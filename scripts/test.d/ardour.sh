#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real DAW: Debian's Ardour 7 scans the Release bundle and, headless (ardour7-lua with the dummy
# audio backend), inserts it into a session, exports, saves and reloads; tests/ardour checks the
# results; then each stage with the plug-in runs once more under valgrind's memcheck, which must find
# no error in the plug-in's code or memory. Ardour's configuration, scan cache, sessions, exports and
# memcheck logs live in build/ardour. A stage in which Ardour itself dies in every attempt is reported
# as not checked and does not fail the run; a check that ran and failed does. The stages take at
# most 15 minutes together, and the memcheck runs at most 10 more. Expects scripts/setup.sh to have
# run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/release"
jobs="${VKX_JOBS:-$(nproc)}"

echo "== ardour"
started=$SECONDS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs" --target VandrelKX
python3 "$root/tests/ardour/ardour-checks.py" --memcheck "$build/VandrelKX.vst3" "$root/build/ardour"
echo "ardour: $((SECONDS - started)) s"
