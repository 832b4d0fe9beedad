#!/bin/sh
# Keying accuracy of build/vorn40e at 20 and 40 wpm, on an idle machine and with every
# core busy. Run from the source folder after `make bench` has built the benchmark.
set -e
cd "$(dirname "$0")/../.."
bench=build/keying_bench
standin=build/tests/e2e/libvorn_serial_standin.so
for wpm in 20 40; do
  "$bench" --program build/vorn40e --standin "$standin" --wpm "$wpm"
done
for wpm in 20 40; do
  "$bench" --program build/vorn40e --standin "$standin" --wpm "$wpm" --load
done
