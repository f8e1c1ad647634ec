#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with an Xvfb display of its own (DISPLAY set for it), for the tests that open
# windows; the display ends with the command, whose exit status this script returns.
# Usage: with-display.sh <folder for the display's log> <command> [arguments...]
set -euo pipefail
folder="$1"; shift
source "$(dirname "$0")/xvfb-display.sh"

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

start_xvfb_display "$folder"
"$@"
