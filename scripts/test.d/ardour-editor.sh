#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The editor in a real DAW: Debian's Ardour 7 GUI, on an Xvfb display of its own, opens a session
# saved with VandrelKX's window open, under a window manager; tests/ardour-editor checks the
# page's first frames, the page, its meters, typing into it, its scales and the browser helper's end
# with Ardour, on a 96-dpi desktop and on a HiDPI one. Everything Ardour writes and the pictures
# taken stay in build/ardour-editor/dpi-<dpi>. Expects scripts/setup.sh to have run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/release"
jobs="${VKX_JOBS:-$(nproc)}"

echo "== ardour-editor"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs" --target VandrelKX first-frame-sampler
# The places of the page's parts, which the page check in Chromium measures: measured again when
# the bundle's page is newer than they are.
places="$build/page-screenshots/layout-1280x640.json"
if [ ! -e "$places" ] || [ -n "$(find "$build/VandrelKX.vst3/Contents/Resources" -newer "$places" -print -quit)" ]; then
  bash "$root/scripts/with-display.sh" "$root/build/ardour-editor-display" \
    ctest --test-dir "$build" -R '^page\.LoadsInChromiumAtEverySize$' --output-on-failure
fi
# Once on a 96-dpi desktop and once on a HiDPI one (Xft.dpi 192), each on a display of its own.
status=0
for dpi in 96 192; do
  echo "ardour-editor: Xft.dpi $dpi"
  bash "$root/scripts/with-display.sh" "$root/build/ardour-editor-display-$dpi" \
    timeout 300 python3 "$root/tests/ardour-editor/editor-checks.py" "$build/VandrelKX.vst3" \
      "$root/build/ardour-editor/dpi-$dpi" "$build/tests/page/first-frame-sampler" "$places" "$dpi" || status=1
done
exit "$status"
