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
#
# A target that ends without a finding has fuzzed only if it ran for its
# whole time and reports its runs (libFuzzer's "Done N runs in S second(s)"):
# libFuzzer itself never ends a timed run early, so one that ended sooner, or
# made no run, returned before its fuzzing loop (an exit in its set-up, a
# main of its own, a stop on its first input). It fails the run as a finding
# does, named with what it did.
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
declare -A started_at=()  # pid -> its start, in microseconds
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
  started_at[$!]=$(now)
}

# The wall clock in microseconds (whatever the locale's decimal mark).
now() { echo "${EPOCHREALTIME//[!0-9]/}"; }

# libFuzzer's report of a run that ended on its own: "Done N runs in S
# second(s)", or nothing.
runs_report() { grep -a -o 'Done [0-9]* runs in [0-9]* second(s)' "$1" | tail -n 1 || true; }

# Why a target that ended with status 0 did not fuzz for its time, or
# nothing when it did. The time it fuzzed is libFuzzer's own report, which a
# run that used its whole time cannot fall short of (it stops once more
# than its time has passed) and which a loaded machine cannot stretch; a
# target without a report is named with the runner's own measure of it.
not_fuzzed() {
  local report=$1 took=$2 fuzzed
  if [ -z "$report" ]; then
    echo "ended after $took s of its $seconds s and reported no runs"
    return
  fi
  if [ "$(echo "$report" | awk '{ print $2 }')" -eq 0 ]; then
    echo "made no run ($report)"
    return
  fi
  fuzzed=$(echo "$report" | awk '{ print $5 }')
  if [ "$fuzzed" -lt "$seconds" ]; then
    echo "ended after $fuzzed s of its $seconds s ($report)"
  fi
}

show_output() {
  echo "== $1: $2; its whole output:"
  cat "$logs/$1.log"
  echo "== end of $1's output"
}

# Waits for one target to end and reports it.
finish_one() {
  local pid status=0 name took
  wait -n -p pid "${!running[@]}" || status=$?
  # Whole seconds, rounded down.
  took=$((($(now) - started_at[$pid]) / 1000000))
  name=${running[$pid]}
  unset "running[$pid]" "started_at[$pid]"
  if [ "$status" -ne 0 ]; then
    show_output "$name" "FINDING (exit status $status)"
    local saved
    saved=$(find "$artifacts/$name" -type f -newer "$logs/$name.started" | paste -sd' ')
    findings+=("$name (exit status $status; input: ${saved:-none saved}; log: $logs/$name.log)")
    return
  fi
  local report why
  report=$(runs_report "$logs/$name.log")
  why=$(not_fuzzed "$report" "$took")
  if [ -n "$why" ]; then
    show_output "$name" "NOT FUZZED: $why"
    findings+=("$name (not fuzzed: $why; log: $logs/$name.log)")
    return
  fi
  echo "== $name: no finding ($report)"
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
