#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with an Xvfb display of its own (DISPLAY set for it), for the tests that open
# windows; the display ends with the command, whose exit status this script returns.
# Usage: with-display.sh <folder for the display's log> <command> [arguments...]
set -euo pipefail
folder="$1"; shift
mkdir -p "$folder"

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the file. Without -noreset it would reset
# whenever its last client leaves, and refuse the next test that connects meanwhile.
display_file="$folder/xvfb-display"
rm -f "$display_file"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$display_file" </dev/null >"$folder/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "with-display: Xvfb did not start" >&2; cat "$folder/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$display_file" ] || { echo "with-display: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"
"$@"
