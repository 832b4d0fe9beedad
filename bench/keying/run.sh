#!/bin/sh
# Keying accuracy side by side: build/vorn40e, the minimal sleep-then-spin loop, libcw and
# cwdaemon through the recording stand-in, at 20, 40 and 100 wpm, idle and with every core
# busy, with and without real-time priority; then through a stand-in whose line calls take
# 0.25 ms, 1 ms, 2 ms and 1 ms +/- 0.5 ms, at 40 wpm. Run from the source folder after
# `make bench` has built the benchmark. VORN_BENCH_BASELINE names an earlier build of
# vorn40e to key beside it. Results (a table and a PNG per run) go to bench/keying/results.
set -e
cd "$(dirname "$0")/../.."
bench=build/keying_bench
out=bench/keying/results
set -- --program build/vorn40e --standin build/tests/e2e/libvorn_serial_standin.so \
  --peer build/peer_keyer --out "$out"
[ -n "$VORN_BENCH_BASELINE" ] && set -- "$@" --baseline "$VORN_BENCH_BASELINE"
mkdir -p "$out"
rm -f "$out/results.md"
uptime
for rt in "" --no-rt; do
  for load in "" --load; do
    for wpm in 20 40 100; do
      "$bench" "$@" --wpm "$wpm" $load $rt || true
    done
  done
done
for call in 250 1000 2000 1000:500; do
  "$bench" "$@" --wpm 40 --call-us "$call" || true
done
uptime
