#!/usr/bin/env bash
# End-to-end benchmark of the configuration read: qorv-cli read-config of the whole configuration from
# qorv-meter-sim, over TCP loopback and over a pseudo-terminal paced at 9600 baud.
#   bench/e2e_config.sh      prints wall time, the wire time of the bytes exchanged (10 bits a byte at 9600 baud,
#                            the physical limit of that line) and the client's CPU time and share.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${QORV_BUILD_DIR:-build}
CLI="$BUILD/cli/qorv-cli"
SIM="$BUILD/sim/qorv-meter-sim"
[ -x "$CLI" ] && [ -x "$SIM" ] || { echo "build first (scripts/build)" >&2; exit 2; }
command -v /usr/bin/time >/dev/null && command -v bc >/dev/null || { echo "needs /usr/bin/time and bc" >&2; exit 2; }
DATA=$(mktemp -d)
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$DATA"' EXIT

start_sim() { # out-file args...
  local out=$1; shift
  "$SIM" "$@" >"$out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 50); do grep -q '^ready' "$out" && return 0; sleep 0.1; done
  echo "simulator did not start" >&2; exit 1
}

run() { # label trace-file cli-args...
  local label=$1 trace=$2; shift 2
  rm -f "$trace" "$DATA/c.vux"
  local t0 t1 user sys bytes wall cpu wire
  # A first run fills the object-list cache, so the figures are the configuration read itself.
  "$CLI" --data-dir "$DATA" "$@" read-config "$DATA/c.vux" >/dev/null 2>&1
  t0=$(date +%s.%N)
  /usr/bin/time -f "%U %S" -o "$DATA/time" "$CLI" --data-dir "$DATA" --trace "$trace" "$@" read-config "$DATA/c.vux" \
    >/dev/null 2>"$DATA/err" || { cat "$DATA/err" >&2; exit 1; }
  t1=$(date +%s.%N)
  read -r user sys <"$DATA/time"
  # Every traced byte is written as "XX|".
  bytes=$(grep -o '[0-9A-F][0-9A-F]|' "$trace" | wc -l)
  wall=$(echo "$t1 - $t0" | bc)
  cpu=$(echo "$user + $sys" | bc)
  wire=$(echo "scale=3; $bytes * 10 / 9600" | bc)
  printf "%-28s wall %7.3f s   bytes %6d   wire@9600 %7.3f s   client cpu %6.3f s (%5.1f%% of wall)\n" "$label" \
    "$wall" "$bytes" "$wire" "$cpu" "$(echo "scale=3; 100 * $cpu / $wall" | bc)"
}

start_sim "$DATA/tcp.out" --tcp 0
PORT=$(awk '/^tcp /{print $3}' "$DATA/tcp.out")
run "read-config over TCP" "$DATA/tcp.trace" --tcp "127.0.0.1:$PORT" --client 1 --auth low --password ABC

start_sim "$DATA/pty.out" --pty --pace --baud 9600
PTY=$(awk '/^pty /{print $2}' "$DATA/pty.out")
run "read-config over pty 9600" "$DATA/pty.trace" --serial "$PTY" --baud 9600 --client 1 --auth low --password ABC
