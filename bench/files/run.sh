#!/bin/sh
# File masks and a file too large to send: matcher time, Alt/F listing and refusal.
# Run from the source folder after `make bench` has built the benchmark.
set -e
cd "$(dirname "$0")/../.."
build/files_bench --build build --standin build/tests/e2e/libvorn_serial_standin.so --runs 5
