#!/usr/bin/env bash
# Load test with wrk: starts the built service on a free loopback port in a
# scratch working directory (with the shipped scheme), posts
# examples/substitution-request.json to /veskacgr (or GETs /time) at each
# connection count for a bounded time, prints requests/s of each, the ratio
# of the last to the first and the machine's load average around the runs,
# and stops the service. The service starts its Indigo workers (one per core)
# before its ready line.
#
#   scripts/load.sh [binary]             default binary: build/src/service/brisendal
#   DURATION=10 scripts/load.sh          seconds per run (default 10)
#   CONNECTIONS="1 64" scripts/load.sh   connection counts (default "1 8")
#   ROUTE=time scripts/load.sh           GET /time instead of the grading route
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-${BRISENDAL_BINARY:-$root/build/src/service/brisendal}}"
duration="${DURATION:-10}"
connections_list="${CONNECTIONS:-1 8}"
route="${ROUTE:-veskacgr}"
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
url="http://127.0.0.1:$port/$route"

if [ "$route" = "veskacgr" ]; then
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
EOF
else
  : > "$scratch/post.lua"
fi

cat >> "$scratch/post.lua" <<EOF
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
  local threads=$(( connections < 8 ? connections : 8 ))
  out="$(wrk -t "$threads" -c "$connections" -d "${duration}s" --timeout 30s \
    -s "$scratch/post.lua" "$url")"
  echo "$out" >&2
  echo "$out" | sed -n 's/^RESULT //p'
}

# The figures depend on what else the machine runs: say how loaded it was.
loadavg() { cut -d ' ' -f 1-3 /proc/loadavg; }
load_before="$(loadavg)"
first_c=""
first_rps=""
for c in $connections_list; do
  read -r n bad rps <<< "$(run "$c")"
  echo "/$route, $c connections: $rps requests/s ($n requests, $bad errors)"
  if [ -z "$first_c" ]; then first_c="$c"; first_rps="$rps"; fi
  last_c="$c"
  last_rps="$rps"
done
load_after="$(loadavg)"
echo "cores: $(nproc); load average before: $load_before, after: $load_after"
awk -v a="$first_rps" -v b="$last_rps" -v x="$first_c" -v y="$last_c" \
  'BEGIN { if (a > 0) printf "ratio %s/%s: %.2f\n", y, x, b / a; else printf "ratio %s/%s: n/a\n", y, x }'
