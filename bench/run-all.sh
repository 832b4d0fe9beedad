#!/bin/sh
# Runs every benchmark script bench/*/run.sh against the release build in build/.
set -e
cd "$(dirname "$0")/.."
for s in bench/*/run.sh; do
  [ -f "$s" ] || continue
  echo "== $s"
  sh "$s"
done
