#!/usr/bin/env bash
# Instruction profile of one grading request's own work: runs the in-process
# grading benchmark (stereo off) under callgrind, counting only inside
# grade_request (the Indigo calls run on their own thread and are left out),
# and prints the instructions per request and the functions that take most of
# them, memset (table zeroing) among them.
#
#   scripts/profile-request.sh [bench binary]
#       default: build-bench/bench/bench_grading_pipeline (make bench builds it)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
bench="${1:-$root/build-bench/bench/bench_grading_pipeline}"
if [ ! -x "$bench" ]; then
  echo "profile-request.sh: no benchmark at $bench (build it first: make bench)" >&2
  exit 1
fi
if ! command -v valgrind >/dev/null 2>&1; then
  apt-get -o DPkg::Lock::Timeout=900 install -y valgrind
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# One timed iteration: grade_request runs twice (once for the label).
valgrind --tool=callgrind --toggle-collect='brisendal::grade_request*' \
  --callgrind-out-file="$out/cg" "$bench" --benchmark_filter='BM_GradeRequest/stereo:0' \
  --benchmark_min_time=0.001 >"$out/log" 2>&1
callgrind_annotate --inclusive=yes "$out/cg" >"$out/inclusive.txt"
callgrind_annotate --inclusive=no "$out/cg" >"$out/exclusive.txt"
total=$(awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}' "$out/inclusive.txt")
echo "instructions per request: $((total / 2))"
echo "functions by share of them (exclusive):"
sed -n '/file:function/,$p' "$out/exclusive.txt" | sed -n '3,17p' |
  sed -E 's/ \[[^]]*\]$//; s/\(brisendal::[^)]*\)//g' | cut -c1-150
memset=$(grep memset "$out/exclusive.txt" | head -n 1 | awk '{print $1, $2, $3}')
echo "memset (zeroing): ${memset:-none}"
