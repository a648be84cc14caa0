#!/usr/bin/env bash
# Load test of the grading route with wrk: starts the built service on a free
# loopback port in a scratch working directory (with the shipped scheme),
# posts examples/substitution-request.json to /veskacgr at 1 and at 8
# connections for a bounded time each, prints requests/s of each, their ratio
# and the machine's load average around the runs, and stops the service. The
# service starts its Indigo workers (one per core) before its ready line.
#
#   scripts/load.sh [binary]          default binary: build/src/service/brisendal
#   DURATION=10 scripts/load.sh       seconds per run (default 10)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-${BRISENDAL_BINARY:-$root/build/src/service/brisendal}}"
duration="${DURATION:-10}"
request="$root/examples/substitution-request.json"

if [ ! -x "$binary" ]; then
  echo "load.sh: no service binary at $binary (build it first: make build)" >&2
  exit 1
fi
binary="$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")"
if ! command -v wrk >/dev/null 2>&1; then
  apt-get -o DPkg::Lock::Timeout=900 install -y wrk
fi

scratch="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

cp "$root/run/t0t3l2u4FCUR.xml" "$scratch/"
: > "$scratch/errors_log.txt"

# Port 0: the service picks a free port and names it on its ready line.
(cd "$scratch" && exec "$binary" --Port=0 > "$scratch/console.txt" 2>&1) &
pid=$!
port=""
for _ in $(seq 1 100); do
  port="$(sed -n 's|^API is ready at http://localhost:\([0-9]*\)/.*|\1|p' "$scratch/console.txt" | head -n 1)"
  [ -n "$port" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$scratch/console.txt" >&2; exit 1; }
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "load.sh: the service did not get ready" >&2
  cat "$scratch/console.txt" >&2
  exit 1
fi
url="http://127.0.0.1:$port/veskacgr"

# One check request before the load: the answer must carry a grade.
answer="$(curl -sS --max-time 30 -X POST -H 'Content-Type: application/json' \
  --data-binary @"$request" "$url")"
case "$answer" in
  *'"grade"'*) ;;
  *) echo "load.sh: no grade in the answer: $answer" >&2; exit 1 ;;
esac

cat > "$scratch/post.lua" <<EOF
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = assert(io.open("$request", "rb"))
wrk.body = f:read("*a")
f:close()
done = function(summary, latency, requests)
  local bad = summary.errors.status + summary.errors.connect + summary.errors.read
            + summary.errors.write + summary.errors.timeout
  io.write(string.format("RESULT %d %d %.3f\n", summary.requests, bad,
                         summary.requests / (summary.duration / 1e6)))
end
EOF

run() {
  local connections="$1"
  local out
  out="$(wrk -t "$connections" -c "$connections" -d "${duration}s" --timeout 30s \
    -s "$scratch/post.lua" "$url")"
  echo "$out" >&2
  echo "$out" | sed -n 's/^RESULT //p'
}

# The figures depend on what else the machine runs: say how loaded it was.
loadavg() { cut -d ' ' -f 1-3 /proc/loadavg; }
load_before="$(loadavg)"
read -r n1 bad1 rps1 <<< "$(run 1)"
read -r n8 bad8 rps8 <<< "$(run 8)"
load_after="$(loadavg)"

echo "1 connection:  $rps1 requests/s ($n1 requests, $bad1 errors)"
echo "8 connections: $rps8 requests/s ($n8 requests, $bad8 errors)"
echo "cores: $(nproc); load average before: $load_before, after: $load_after"
awk -v a="$rps1" -v b="$rps8" 'BEGIN { if (a > 0) printf "ratio 8/1: %.2f\n", b / a; else print "ratio 8/1: n/a" }'
