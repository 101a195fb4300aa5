#!/usr/bin/env bash
# Runs every fuzz target for a bounded time; a crash fails the run.
set -euo pipefail
dir=${1:-build-fuzz}
seconds=${2:-30}
found=0
for f in "$dir"/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus="$dir/fuzz/corpus-$name"
  mkdir -p "$corpus"
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -3
done
[ $found -eq 1 ] || echo "no fuzz targets built"
