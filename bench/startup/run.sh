#!/bin/sh
# Start-up time and peak memory of every edition, and peak memory after a long session.
# Run from the source folder after `make bench` has built the benchmark.
set -e
cd "$(dirname "$0")/../.."
build/startup_bench --build build --standin build/tests/e2e/libvorn_serial_standin.so --runs 20
