#!/bin/sh
# Keying accuracy and CPU of build/vorn40e typing at 20 and 40 wpm while its logger socket is
# quiet and while 10 000 datagrams a second arrive on 127.0.0.1. Run from the source folder
# after `make bench` has built the benchmark.
set -e
cd "$(dirname "$0")/../.."
for wpm in 20 40; do
  build/net_bench --build build --standin build/tests/e2e/libvorn_serial_standin.so --wpm "$wpm" \
    --rate 10000 || true
done
