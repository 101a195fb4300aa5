#!/usr/bin/env bash
# Runs every fuzz target for a bounded time; a crash fails the run.
set -euo pipefail
# Seed inputs of a target, when it has any, are in fuzz/corpus/<target>/.
seeds_root=$(cd "$(dirname "$0")/../fuzz/corpus" 2>/dev/null && pwd || true)
dir=${1:-build-fuzz}
seconds=${2:-30}
found=0
for f in "$dir"/fuzz/*_fuzz; do
  # Only the programs: the corpus folders beside them end in _fuzz too.
  [ -f "$f" ] && [ -x "$f" ] || continue
  found=1
  name=$(basename "$f")
  corpus="$dir/fuzz/corpus-$name"
  mkdir -p "$corpus"
  seeds=()
  if [ -n "$seeds_root" ] && [ -d "$seeds_root/${name%_fuzz}" ]; then
    seeds=("$seeds_root/${name%_fuzz}")
  fi
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -print_final_stats=0 "$corpus" ${seeds[@]+"${seeds[@]}"} 2>&1 | tail -3
done
[ $found -eq 1 ] || echo "no fuzz targets built"
