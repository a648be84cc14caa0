#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (make fuzz builds it) for FUZZ_SECONDS
# each on its seed corpus fuzz/corpus/<target>/ and dictionary fuzz/dict/<target>.dict
# (either may be missing).
#
#   bash scripts/fuzz.sh [build folder]      (default build-fuzz)
#
# FUZZ_SECONDS   seconds per target (default 60)
# FUZZ_PARALLEL  targets run side by side (default 1)
#
# New inputs go to <build>/fuzz/work/<target>/, kept between runs; the seed
# corpus is only read. A finding (a crash, a sanitizer report, a failed check,
# an uncaught exception that is not the project's, a timeout, running out of
# memory) leaves its input in fuzz/findings/ and makes the script exit 1.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
parallel=${FUZZ_PARALLEL:-1}
list="$build/fuzz/targets.txt"
findings="$root/fuzz/findings"

if [ ! -f "$list" ]; then
  echo "no fuzz build in $build (make fuzz builds one)" >&2
  exit 2
fi
mkdir -p "$findings" "$build/fuzz/logs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

run_target() {
  local name=$1 max_len=$2
  local work="$build/fuzz/work/$name" log="$build/fuzz/logs/$name.log"
  local args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len"
              -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$findings/$name-")
  local dirs=("$work")
  [ -f "fuzz/dict/$name.dict" ] && args+=(-dict="fuzz/dict/$name.dict")
  [ -d "fuzz/corpus/$name" ] && dirs+=("fuzz/corpus/$name")
  mkdir -p "$work"
  "$build/fuzz/fuzz_$name" "${args[@]}" "${dirs[@]}" >"$log" 2>&1
  local rc=$?
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz $name: ${execs:-?} executions in ${seconds} s, no finding"
  else
    echo "fuzz $name: FINDING (exit $rc) after ${execs:-?} executions; input in fuzz/findings/, log $log"
    grep -E "fuzz check failed|ERROR: |SUMMARY: |runtime error|uncaught exception|Test unit written" -A2 "$log" |
      head -n 20 | sed 's/^/    /'
  fi
  return "$rc"
}

# Each target's verdict is its exit status; the jobs are counted as they end.
passed=0
failed=0
running=0
finish_one() {
  if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  running=$((running - 1))
}
while read -r name max_len; do
  [ -n "$name" ] || continue
  run_target "$name" "$max_len" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then finish_one; fi
done <"$list"
while [ "$running" -gt 0 ]; do finish_one; done

echo "fuzz: $passed passed, $failed failed"
if [ "$failed" -ne 0 ]; then
  echo "fuzzing found faults: inputs in fuzz/findings/"
  exit 1
fi
