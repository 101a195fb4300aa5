#!/usr/bin/env bash
# Runs every benchmark program that the bench build made.
set -euo pipefail
dir=${1:-build-bench}
found=0
for b in "$dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.2
done
[ $found -eq 1 ] || echo "no benchmarks built"

# The whole system on loopback: key-to-display latency and strovel's memory.
if [ -x "$dir/apps/strovel/strovel" ] && [ -x "$dir/apps/busmerl/busmerl" ] &&
   [ -x "$dir/apps/spirel/spirel" ] && [ -x "$dir/apps/authrel/authrel_sim" ]; then
  echo "== system"
  python3 "$(dirname "$0")/../sim/system/systemsim.py" "$dir" --bench 300 | grep 'bench: '
fi
