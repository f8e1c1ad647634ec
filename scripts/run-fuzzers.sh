#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build/fuzz, runs each over its seed corpus (fuzz/corpus/<target>) and then fuzzes it for a while.
#   bash scripts/run-fuzzers.sh [SECONDS [TARGET...]]
# SECONDS per target defaults to 600; CI (scripts/test.d/fuzz.sh) runs 20. What a run finds grows
# build/fuzz/work/<target>, which later runs start from; a crash or sanitizer report leaves its input
# in build/fuzz/artifacts and fails the run. Put such an input into fuzz/corpus/<target> once it is
# fixed. Expects scripts/setup.sh to have run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
jobs="${VKX_JOBS:-$(nproc)}"
seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(processor-state controller-state preset-file page-message browser-protocol update-reply update-files
           ui-size-file meter-transport)
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVKX_FUZZ=ON \
  -DVKX_BUILD_TESTS=OFF -DVKX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target vkx_fuzzers

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$build/artifacts"

# Brackets nested this deep (a text of about 400 KB) once ran the readers of page messages and of
# the helper's lines out of stack; those two get inputs that long, and such a text among their seeds.
deep_levels=200000
nested() { printf '%*s' "$deep_levels" '' | tr ' ' '['; printf '%*s' "$deep_levels" '' | tr ' ' ']'; }
write_generated_seeds() {
  local target="$1" folder="$2"
  mkdir -p "$folder"
  case "$target" in
    page-message)
      { printf '{"id":1,"method":"getPluginVersion","params":'; nested; printf '}\n'; } >"$folder/deep-nesting" ;;
    browser-protocol)
      { printf 'B{"type":"result","id":1,"ok":true,"value":'; nested; printf '}\n'; } >"$folder/deep-nesting" ;;
  esac
}

failed=()
for target in "${targets[@]}"; do
  program="$build/fuzz/fuzz-$target"
  seeds="$root/fuzz/corpus/$target"
  work="$build/work/$target"
  mkdir -p "$work"
  log="$build/work/$target.log"
  options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$target-")
  generated="$build/generated-seeds/$target"
  write_generated_seeds "$target" "$generated"
  case "$target" in
    page-message|browser-protocol) options+=(-max_len=1048576) ;;
  esac
  # The seeds alone first, so that a seed that fails is named as such; then the fuzzing proper.
  if ! (cd "$build" && "$program" "${options[@]}" -runs=0 "$seeds" "$generated" >"$log" 2>&1) ||
     ! (cd "$build" && "$program" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work" "$seeds" \
        "$generated" >>"$log" 2>&1); then
    echo "fuzz: $target FAILED; the last lines of $log:"
    tail -n 40 "$log"
    failed+=("$target")
    continue
  fi
  echo "fuzz: $target $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 | sed 's/ second/ s/'), corpus $(ls "$work" | wc -l)"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
