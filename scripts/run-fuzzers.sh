#!/usr/bin/env bash
# Runs every fuzz target of a build for a bounded time, some at a time.
#
#   scripts/run-fuzzers.sh [build folder] [seconds per target] [targets at a time]
#
# Each target's output goes to a log in <build>/fuzz/logs and is printed
# whole when the target ends (a finding prints the sanitizer's or libFuzzer's
# full report with its stack). A finding does not stop the other targets;
# the run fails at the end and names each one with its saved input, which is
# written under <build>/fuzz/artifacts (never into the source tree).
set -euo pipefail
# Seed inputs of a target, when it has any, are in fuzz/corpus/<target>/.
seeds_root=$(cd "$(dirname "$0")/../fuzz/corpus" 2>/dev/null && pwd || true)
dir=${1:-build-asan}
seconds=${2:-30}
parallel=${3:-1}
fuzz_dir=$(cd "$dir/fuzz" 2>/dev/null && pwd) || {
  echo "no fuzz targets built in $dir" >&2
  exit 1
}
logs="$fuzz_dir/logs"
artifacts="$fuzz_dir/artifacts"
mkdir -p "$logs" "$artifacts"

declare -A running=()  # pid -> target name
findings=()
# A run stopped early (Ctrl-C, a CI time-out) stops the targets it started.
stop_running() {
  if [ ${#running[@]} -gt 0 ]; then kill "${!running[@]}" 2>/dev/null || true; fi
}
trap stop_running EXIT

start() {
  local f=$1 name
  name=$(basename "$f")
  local corpus="$fuzz_dir/corpus-$name"
  mkdir -p "$corpus" "$artifacts/$name"
  local seeds=()
  if [ -n "$seeds_root" ] && [ -d "$seeds_root/${name%_fuzz}" ]; then
    seeds=("$seeds_root/${name%_fuzz}")
  fi
  touch "$logs/$name.started"
  echo "== $name: started for ${seconds}s"
  "$f" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" "$corpus" ${seeds[@]+"${seeds[@]}"} \
    >"$logs/$name.log" 2>&1 </dev/null &
  running[$!]=$name
}

# Waits for one target to end and reports it.
finish_one() {
  local pid status=0 name
  wait -n -p pid "${!running[@]}" || status=$?
  name=${running[$pid]}
  unset "running[$pid]"
  if [ "$status" -eq 0 ]; then
    echo "== $name: no finding ($(grep -a -m1 -o 'Done [0-9]* runs[^#]*' "$logs/$name.log" || echo 'ended'))"
    return
  fi
  echo "== $name: FINDING (exit status $status); its whole output:"
  cat "$logs/$name.log"
  echo "== end of $name's output"
  local saved
  saved=$(find "$artifacts/$name" -type f -newer "$logs/$name.started" | paste -sd' ')
  findings+=("$name (exit status $status; input: ${saved:-none saved}; log: $logs/$name.log)")
}

targets=()
for f in "$fuzz_dir"/*_fuzz; do
  # Only the programs: the corpus folders beside them end in _fuzz too.
  [ -f "$f" ] && [ -x "$f" ] && targets+=("$f")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets built in $dir" >&2
  exit 1
fi

for f in "${targets[@]}"; do
  while [ ${#running[@]} -ge "$parallel" ]; do finish_one; done
  start "$f"
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done

if [ ${#findings[@]} -gt 0 ]; then
  echo "Fuzzing found ${#findings[@]} problem(s):" >&2
  printf '  %s\n' "${findings[@]}" >&2
  exit 1
fi
echo "All ${#targets[@]} fuzz targets ran ${seconds}s each without a finding."
