#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Set-up, a Release build, then the main job: renders audio through VandrelKX.
# Arguments are passed to the render program; with none it renders a generated test signal.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"
if [ $# -eq 0 ]; then
  mkdir -p "$root/build/render"
  set -- --generate "$root/build/render/test-signal.wav" --output "$root/build/render/output.wav" threshold=-24 ratio=4 attack=5
fi
exec "$root/build/release/tools/render" "$@"
