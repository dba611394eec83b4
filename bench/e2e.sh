#!/usr/bin/env bash
# End-to-end benchmark: qorv-cli against qorv-meter-sim over TCP loopback.
#   bench/e2e.sh [N]   connect, read the object list and every register N times (default 20), then dump the meter;
#                      prints wall time, client CPU time and peak memory of qorv-cli.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QORV_BUILD_DIR:-build}
N=${1:-20}
CLI="$BUILD/cli/qorv-cli"
SIM="$BUILD/sim/qorv-meter-sim"
[ -x "$CLI" ] && [ -x "$SIM" ] || { echo "build first (scripts/build)" >&2; exit 2; }
DATA=$(mktemp -d)
OUT=$(mktemp)
"$SIM" --tcp 0 >"$OUT" 2>&1 &
SIM_PID=$!
trap 'kill $SIM_PID 2>/dev/null || true; rm -rf "$DATA" "$OUT"' EXIT
for _ in $(seq 50); do grep -q '^ready' "$OUT" && break; sleep 0.1; done
PORT=$(awk '/^tcp /{print $3}' "$OUT")
CONN=(--data-dir "$DATA" --tcp "127.0.0.1:$PORT")

measure() { # label command...
  local label=$1; shift
  local t0 t1 user sys rss
  t0=$(date +%s.%N)
  /usr/bin/time -f "%U %S %M" -o "$DATA/time" "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  read -r user sys rss <"$DATA/time"
  printf "%-34s wall %7.3f s   client cpu %6.3f s   peak rss %6d KiB\n" "$label" \
    "$(echo "$t1 - $t0" | bc)" "$(echo "$user + $sys" | bc)" "$rss"
}

if ! command -v /usr/bin/time >/dev/null || ! command -v bc >/dev/null; then
  echo "needs /usr/bin/time and bc (scripts/install-deps installs them)" >&2
  exit 2
fi

REGISTERS=$("$CLI" "${CONN[@]}" --json objects | tr '{' '\n' | grep -o '"class":3,"description":"[^"]*","ln":"[^"]*"' \
  | sed 's/.*"ln":"\([^"]*\)"/\1/')
measure "objects --refresh (one run)" "$CLI" "${CONN[@]}" objects --refresh
measure "get one register (one run)" "$CLI" "${CONN[@]}" get 1.0.1.8.0.255 3 2
start=$(date +%s.%N)
for _ in $(seq "$N"); do
  "$CLI" "${CONN[@]}" objects --refresh >/dev/null
  for ln in $REGISTERS; do "$CLI" "${CONN[@]}" get "$ln" 3 2 >/dev/null; done
done
end=$(date +%s.%N)
printf "%-34s wall %7.3f s   (%d runs, %d registers each)\n" "object list + registers x$N" "$(echo "$end - $start" | bc)" \
  "$N" "$(echo "$REGISTERS" | wc -w)"
measure "dump (whole meter)" "$CLI" "${CONN[@]}" dump
