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
# does, named with what it did. A target still running long after its time
# (FUZZ_GRACE_SECONDS, below) is stuck: it is ended and fails the run too.
#
# What a target started ends with it, whatever its outcome. A process it
# started outside its process group (in a session of its own) is found by
# a mark in its environment, ended, and fails the run, named.
#
# Seconds (and FUZZ_GRACE_SECONDS) are whole numbers from 1 to 86400 (a
# day), targets at a time from 1 to 64; any other value is refused at once.
set -euo pipefail
# Seed inputs of a target, when it has any, are in fuzz/corpus/<target>/.
seeds_root=$(cd "$(dirname "$0")/../fuzz/corpus" 2>/dev/null && pwd || true)
dir=${1:-build-asan}
seconds=${2:-30}
parallel=${3:-1}
# How long a target may go on past its time before it is ended, with every
# process it started, and named: libFuzzer ends a timed run by itself, so
# one still going is stuck (in its set-up, or on one input) and would hold
# the run for good. What may rightly run past the time is the start (the
# sanitizer's set-up, the replay of the corpus, which comes before libFuzzer
# first looks at its clock), the last input and the exit (the leak check),
# all slowed alike by a loaded machine: the target's time once more, and at
# least a minute, leaves room for them. The runner's test sets a short one.
grace=${FUZZ_GRACE_SECONDS:-}

# Each number is whole and from 1 up: libFuzzer takes 0 seconds as no limit
# at all, and 0 targets at a time would start none. A day is the most a run
# of one target means, and more targets at once than any build has are
# none the faster; the bounds also keep the numbers within what timeout(1)
# and the shell's arithmetic take.
most_seconds=86400
most_parallel=64
check_number() {
  local what=$1 value=$2 most=$3
  if ! [[ $value =~ ^[0-9]{1,9}$ ]] || ((10#$value < 1 || 10#$value > most)); then
    echo "run-fuzzers.sh: $what '$value' is not a whole number from 1 to $most" >&2
    exit 2
  fi
}
check_number "seconds per target" "$seconds" "$most_seconds"
check_number "targets at a time" "$parallel" "$most_parallel"
[ -z "$grace" ] || check_number FUZZ_GRACE_SECONDS "$grace" "$most_seconds"
# Leading zeros would read as octal in the arithmetic below.
seconds=$((10#$seconds))
parallel=$((10#$parallel))
[ -z "$grace" ] || grace=$((10#$grace))
[ -n "$grace" ] || grace=$((seconds > 60 ? seconds : 60))
fuzz_dir=$(cd "$dir/fuzz" 2>/dev/null && pwd) || {
  echo "no fuzz targets built in $dir" >&2
  exit 1
}
logs="$fuzz_dir/logs"
artifacts="$fuzz_dir/artifacts"
mkdir -p "$logs" "$artifacts"

# Each target runs under timeout(1), which leads a process group of its own
# that holds the target and whatever it starts, and ends them all at the
# bound: TERM, which libFuzzer takes as an interruption, then KILL after
# this long. A target's group goes with the target, as it ends, passing or
# not: whatever it left in it is ended the same way.
kill_after=10
declare -A running=()  # pid of its timeout, and of the group -> target name
declare -A started_at=()  # pid -> its start, in microseconds
findings=()
# A run stopped early (Ctrl-C, a CI time-out) stops the targets it started.
stop_running() {
  local pid
  for pid in "${!running[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap stop_running EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The mark in the environment of each process a target starts, its own and
# no other's (this run, the target's start, its name): what left the
# target's group, in a session of its own, still carries it.
target_mark() { echo "RUN_FUZZERS_TARGET=$$.$2.$1"; }

# Those of the processes kill's arguments name (a group as -ID, or pids)
# that have not ended; an ended one may wait for its parent as a zombie.
unended() {
  ps -e -o pid=,pgid=,stat= |
    awk -v ids=" $* " '$3 !~ /^Z/ && (index(ids, " -" $2 " ") || index(ids, " " $1 " ")) { print $1 }'
}

# Ends the processes kill's arguments name: TERM, then KILL for what still
# runs kill_after seconds later.
end_processes() {
  [ -n "$(unended "$@")" ] || return 0
  kill -TERM -- "$@" 2>/dev/null || true
  local deadline=$((SECONDS + kill_after))
  while [ -n "$(unended "$@")" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      kill -KILL -- "$@" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
  done
}

# Pids of the running processes outside group $2 whose environment holds
# mark $1.
marked_outside() {
  local mark=$1 group=$2 file pids=()
  for file in $(grep -l -z -x -F -e "$mark" /proc/[0-9]*/environ 2>/dev/null || true); do
    file=${file#/proc/}
    pids+=("${file%/environ}")
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  ps -o pid=,pgid=,stat= -p "$(IFS=,; echo "${pids[*]}")" |
    awk -v group="$group" '$2 != group && $3 !~ /^Z/ { print $1 }' || true
}

# A process the target started outside its group (in a session of its own)
# outlives the group's end: it is found by its mark and ended, and this
# names it ("pid N (command)"), or says nothing when none is left.
end_left_running() {
  local name=$1 group=$2 started=$3 pids
  pids=$(marked_outside "$(target_mark "$name" "$started")" "$group")
  [ -n "$pids" ] || return 0
  ps -o pid=,args= -p "${pids//$'\n'/,}" |
    awk '{ pid = $1; sub(/^ *[0-9]+ /, ""); printf "%spid %s (%s)", (NR > 1 ? ", " : ""), pid, $0 }' || true
  # shellcheck disable=SC2086 # one argument per pid
  end_processes $pids
}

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
  # Read before the start, so that the runner's measure of the target holds
  # its whole run: a late look at the clock could only lengthen it.
  local started
  started=$(now)
  env "$(target_mark "$name" "$started")" timeout --kill-after="$kill_after" "$((seconds + grace))" \
    "$f" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" "$corpus" ${seeds[@]+"${seeds[@]}"} \
    >"$logs/$name.log" 2>&1 </dev/null &
  running[$!]=$name
  started_at[$!]=$started
}

# The wall clock in microseconds (whatever the locale's decimal mark).
now() { echo "${EPOCHREALTIME//[!0-9]/}"; }

# libFuzzer's report of a run that ended on its own: "Done N runs in S
# second(s)", or nothing. Numbers no run could reach are no report.
runs_report() {
  grep -a -o -E 'Done [0-9]{1,18} runs in [0-9]{1,18} second\(s\)' "$1" | tail -n 1 || true
}

# Why a target that ended with status 0 did not fuzz for its time, or
# nothing when it did. Both measures of its time must hold its whole time.
# libFuzzer's report is what the target did (a loaded machine, which may
# show the runner an early end late, cannot stretch it); but it is the
# target's own word, which its set-up may print as well. The runner's
# measure, from before the start to the end it saw, can only be longer
# than the run.
not_fuzzed() {
  local report=$1 took_us=$2 took fuzzed
  took=$((took_us / 1000000))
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
  elif [ "$took_us" -lt $((seconds * 1000000)) ]; then
    echo "ended after $took s of its $seconds s by the runner's clock, whatever it reported ($report)"
  fi
}

show_output() {
  echo "== $1: $2; its whole output:"
  cat "$logs/$1.log"
  echo "== end of $1's output"
}

# Waits for one target to end and reports it.
finish_one() {
  local pid status=0 name took_us started
  wait -n -p pid "${!running[@]}" || status=$?
  took_us=$(($(now) - started_at[$pid]))
  name=${running[$pid]}
  started=${started_at[$pid]}
  unset "running[$pid]" "started_at[$pid]"
  # What the target left in its group would otherwise run on after the run.
  end_processes "-$pid"
  # A target that leaves a process behind is at fault, whatever its fuzzing.
  local left
  left=$(end_left_running "$name" "$pid" "$started")
  if [ -n "$left" ]; then
    echo "== $name: LEFT RUNNING outside its process group: $left; ended"
    findings+=("$name (left running outside its process group: $left; ended; log: $logs/$name.log)")
  fi
  # timeout's status for an end at the bound (124 after TERM, 137 when it
  # took KILL); the runner's clock tells them from the target's own.
  if { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; } &&
    [ "$took_us" -ge $(((seconds + grace) * 1000000)) ]; then
    local why="still running $grace s after its $seconds s: ended"
    show_output "$name" "OVERRAN: $why"
    findings+=("$name (overran: $why; log: $logs/$name.log)")
    return
  fi
  if [ "$status" -ne 0 ]; then
    show_output "$name" "FINDING (exit status $status)"
    local saved
    saved=$(find "$artifacts/$name" -type f -newer "$logs/$name.started" | paste -sd' ')
    findings+=("$name (exit status $status; input: ${saved:-none saved}; log: $logs/$name.log)")
    return
  fi
  local report why
  report=$(runs_report "$logs/$name.log")
  why=$(not_fuzzed "$report" "$took_us")
  if [ -n "$why" ]; then
    show_output "$name" "NOT FUZZED: $why"
    findings+=("$name (not fuzzed: $why; log: $logs/$name.log)")
    return
  fi
  if [ -n "$left" ]; then
    show_output "$name" "fuzzed its time ($report) but left a process running"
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
