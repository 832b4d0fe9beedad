#!/bin/sh
# The sidetone through a private PulseAudio and a private PipeWire, VORN beside libcw's own
# sidetone through the same server. Run from the source folder after `make bench` has built
# the benchmark; the machine's load is noted before and after.
set -e
cd "$(dirname "$0")/../.."
uptime
build/sidetone_bench --build build --standin build/tests/e2e/libvorn_serial_standin.so
uptime
