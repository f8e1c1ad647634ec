#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fuzzing: every reader of outside input under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, over its seed corpus and then 20 s each (scripts/run-fuzzers.sh runs
# them longer). Expects scripts/setup.sh to have run.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
echo "== fuzz"
started=$SECONDS
bash "$root/scripts/run-fuzzers.sh" "${VKX_FUZZ_SECONDS:-20}"
echo "fuzz: $((SECONDS - started)) s"
