#!/bin/sh
# CPU use of build/vorn40e sitting idle for a minute, with nothing armed and with the beacon armed.
# Run from the source folder after `make bench` has built the benchmark.
set -e
cd "$(dirname "$0")/../.."
build/idle_bench --build build --standin build/tests/e2e/libvorn_serial_standin.so --seconds 60
