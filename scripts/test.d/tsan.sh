#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ThreadSanitizer: the integration tests in which an audio thread processes while the UI thread
# changes parameters, loads and saves states, opens and closes the editor and runs the meter and
# latency timers, built with -fsanitize=thread in build/tsan; any data race fails the run. Expects
# scripts/setup.sh to have run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/tsan"
jobs="${VKX_JOBS:-$(nproc)}"

echo "== tsan"
started=$SECONDS
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVKX_TSAN=ON -DVKX_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs" --target integration-tests VandrelKX
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build" --output-on-failure -j "$jobs" \
  -R '^(HostThreads|ProcessorRealtime|LatencyRestart)\.'
echo "tsan: $((SECONDS - started)) s"
