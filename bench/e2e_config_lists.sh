#!/usr/bin/env bash
# End-to-end benchmark of reading the whole configuration at 9600 baud with a warm object-list cache: one
# attribute per request (the simulated meter does not grant multiple references) against several per request
# (it does). qorv-meter-sim paces every byte to 9600 baud on a pseudo-terminal.
#   bench/e2e_config_lists.sh     prints, for each, the wall time, the requests the meter served (and how many
#                                 of them were lists), the attributes asked for and the link bytes both ways,
#                                 then the wall-time ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QORV_BUILD_DIR:-build}
CLI="$BUILD/cli/qorv-cli"
SIM="$BUILD/sim/qorv-meter-sim"
BAUD=${QORV_BENCH_BAUD:-9600}
[ -x "$CLI" ] && [ -x "$SIM" ] || { echo "build first (scripts/build)" >&2; exit 2; }
command -v bc >/dev/null || { echo "needs bc" >&2; exit 2; }
DATA=$(mktemp -d)
SIMPID=
trap '[ -n "$SIMPID" ] && kill "$SIMPID" 2>/dev/null; rm -rf "$DATA"' EXIT

"$SIM" --pty --control 0 --pace --baud "$BAUD" >"$DATA/sim.out" 2>&1 &
SIMPID=$!
for _ in $(seq 50); do grep -q '^ready' "$DATA/sim.out" && break; sleep 0.1; done
grep -q '^ready' "$DATA/sim.out" || { echo "simulator did not start" >&2; exit 1; }
PTY=$(awk '/^pty /{print $2}' "$DATA/sim.out")
CTL=$(awk '/^control /{print $3}' "$DATA/sim.out")

control() { # one command on the control port; prints the answer line
  exec 3<>"/dev/tcp/127.0.0.1/$CTL"
  echo "$1" >&3
  head -1 <&3
  exec 3>&-
}

ARGS=(--data-dir "$DATA" --serial "$PTY" --baud "$BAUD" --client 1 --auth low --password ABC)
# A first read fills the object-list cache, so the figures are the configuration read itself.
"$CLI" "${ARGS[@]}" read-config "$DATA/warm.vux" >/dev/null 2>&1

run() { # label
  local t0 t1 wall stats
  control "stats reset" >/dev/null
  t0=$(date +%s.%N)
  "$CLI" "${ARGS[@]}" read-config "$DATA/c.vux" >/dev/null 2>"$DATA/err" || { cat "$DATA/err" >&2; exit 1; }
  t1=$(date +%s.%N)
  wall=$(echo "$t1 - $t0" | bc)
  stats=$(control stats)
  printf "%-34s wall %7.3f s   %s\n" "$1" "$wall" "${stats#OK }" >&2
  echo "$wall"
}

control "multiple-references off" >/dev/null
single=$(run "one attribute per request")
control "multiple-references on" >/dev/null
lists=$(run "lists (multiple references)")
printf "wall time with lists: %.2f x one by one\n" "$(echo "scale=4; $lists / $single" | bc)"
