#!/bin/sh
# Keying accuracy side by side, every keyer at the same moment: build/vorn40e as root, as an
# ordinary user with RealtimeKit and as one without real-time rights (VORN_BENCH_USER, the
# test user by default; created when absent), the minimal sleep-then-spin loop, libcw and
# cwdaemon, through the recording stand-in; at 5, 20, 40, 100 and 199 wpm, idle and with
# every core busy; then through a stand-in whose line calls sleep 0.25 ms, 1 ms, 2 ms and
# 1 ms +/- 0.5 ms, at 40 wpm; then with 5000 datagrams a second to every VORN's logger
# socket while it keys. Run as root from the source folder after `make bench` has built the
# benchmark. VORN_BENCH_BASELINE names an earlier build of vorn40e to key beside it (as root
# and as the ordinary user). VORN_BENCH_BIN names a folder holding copies of vorn40e,
# keying_bench, peer_keyer and the stand-in library, so that the build may change while it
# runs. Results (a table and a PNG per run) go to bench/keying/results, or to the folder
# VORN_BENCH_OUT names. About 20 minutes.
set -e
cd "$(dirname "$0")/../.."
bin="${VORN_BENCH_BIN:-}"
if [ -n "$bin" ]; then
  bench="$bin/keying_bench"
  set -- --program "$bin/vorn40e" --standin "$bin/libvorn_serial_standin.so" --peer "$bin/peer_keyer"
else
  bench=build/keying_bench
  set -- --program build/vorn40e --standin build/tests/e2e/libvorn_serial_standin.so --peer build/peer_keyer
fi
out="${VORN_BENCH_OUT:-bench/keying/results}"
set -- "$@" --out "$out"
[ "$(id -u)" -eq 0 ] && set -- "$@" --user "${VORN_BENCH_USER:-vornrtkit}"
[ -n "$VORN_BENCH_BASELINE" ] && set -- "$@" --baseline "$VORN_BENCH_BASELINE"
mkdir -p "$out"
rm -f "$out/results.md"
uptime
for load in "" --load; do
  for wpm in 5 20 40 100 199; do
    "$bench" "$@" --wpm "$wpm" $load || true
    uptime
  done
done
for call in 250 1000 2000 1000:500; do
  "$bench" "$@" --wpm 40 --call-us "$call" || true
done
for load in "" --load; do
  "$bench" "$@" --wpm 40 --flood 5000 $load || true
done
uptime
