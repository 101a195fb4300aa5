#!/usr/bin/env bash
# Runs every gtest binary of a build once, whole, in one process, its tests in
# a random order. CTest runs each test in a process of its own, so it never
# sees one test leave state behind that another trips on; this run does.
#
#   scripts/run-shuffled.sh [build folder] [binaries at a time] [seed]
#
# The binaries are the ones CTest knows (ctest --show-only=json-v1), each run
# in its test folder with the arguments CTest gives it; binaries that lock the
# same resource for CTest (RESOURCE_LOCK: a fixed port) take turns. Every
# binary gets its own seed, printed with its result; a failure prints the
# binary's whole output and the command that replays the same order. A seed
# given as the third argument is used for every binary (to replay one run).
# GTEST_REPEAT=2 runs each binary's tests twice, each round in a new order.
# A test skipped here runs once more alone, as CTest runs it: skipped alone
# as well, the machine does not allow it (it is named with its reason);
# run alone, the skip came from another test's leftovers, and the binary
# fails. The run fails when any binary fails or has a test skipped so, and
# when it ran none, or fewer than the build declares (a binary that was not
# built, or whose tests CTest could not list, would otherwise go unrun in
# silence).
set -euo pipefail
dir=$(cd "${1:-build}" && pwd)
parallel=${2:-4}
fixed_seed=${3:-}
repeat=${GTEST_REPEAT:-1}
logs="$dir/shuffled"
rm -rf "$logs"
mkdir -p "$logs"

# One line per gtest binary, tab-separated: the resources it locks (fixed
# ports; "-" for none), its working folder, then the command. The gtest
# binaries the build declares (one discovery script each, included by the
# folder's CTestTestfile.cmake, which names the binary) go to "declared".
(cd "$dir" && ctest --show-only=json-v1) | python3 -c '
import json, os, re, sys
declared = set()
for folder, _, files in os.walk(sys.argv[1]):
    if "CTestTestfile.cmake" in files:
        with open(os.path.join(folder, "CTestTestfile.cmake")) as testfile:
            scripts = re.findall(r"include\(\"([^\"]*/([^/\"]+)\[\d+\]_include\.cmake)\"\)",
                                 testfile.read())
        for script, target in scripts:
            with open(script) as discovery:
                binary = re.search(r"TEST_EXECUTABLE \[==\[([^]]+)\]==\]", discovery.read())
            declared.add(os.path.basename(binary.group(1)) if binary else target)
with open(sys.argv[2], "w") as out:
    out.write("".join(name + "\n" for name in sorted(declared)))
seen = set()
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if not any(a.startswith("--gtest_filter=") for a in command):
        continue
    if command[0] in seen:
        continue
    seen.add(command[0])
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    args = [a for a in command if not a.startswith("--gtest_filter=")]
    locks = ",".join(props.get("RESOURCE_LOCK", [])) or "-"
    print("\t".join([locks, props.get("WORKING_DIRECTORY", ".")] + args))
' "$dir" "$logs/declared" >"$logs/binaries"
total=$(wc -l <"$logs/binaries")
declared=$(wc -l <"$logs/declared")
if [ "$total" -eq 0 ] || [ "$total" -lt "$declared" ]; then
  echo "shuffled: the build declares $declared gtest binaries, CTest lists tests of $total" >&2
  missing=$(cut -f3 "$logs/binaries" | xargs -r -n1 basename | sort | comm -23 "$logs/declared" -)
  if [ -n "$missing" ]; then echo "shuffled: none listed of:" $missing >&2; fi
  exit 1
fi

declare -A running=()  # pid -> binary name
declare -A held=()     # resource -> binary that holds it
declare -A locks_of=() # binary name -> its resources
declare -A started=()  # binary name -> $SECONDS at its start
failed=()
ran=0 # binaries that ended
stop_running() {
  if [ ${#running[@]} -gt 0 ]; then kill "${!running[@]}" 2>/dev/null || true; fi
}
trap stop_running EXIT

# Whether none of the comma-separated resources is held.
resources_free() {
  local lock
  local -a wanted
  IFS=, read -r -a wanted <<<"$1"
  for lock in "${wanted[@]}"; do
    if [ "$lock" != - ] && [ -n "${held[$lock]:-}" ]; then return 1; fi
  done
}

start() {
  local locks=$1 workdir=$2 name seed lock
  shift 2
  name=$(basename "$1")
  locks_of[$name]=$locks
  local -a wanted
  IFS=, read -r -a wanted <<<"$locks"
  for lock in "${wanted[@]}"; do
    if [ "$lock" != - ]; then held[$lock]=$name; fi
  done
  # gtest takes seeds from 1 to 99999.
  seed=${fixed_seed:-$((RANDOM % 99999 + 1))}
  started[$name]=$SECONDS
  echo "$seed $workdir $*" >"$logs/$name.command"
  printf '%s\n' "$@" >"$logs/$name.arguments"
  (cd "$workdir" && exec "$@" --gtest_shuffle --gtest_random_seed="$seed" \
    --gtest_repeat="$repeat") >"$logs/$name.log" 2>&1 </dev/null &
  running[$!]=$name
}

# The tests a binary's output says it skipped, each once whatever the
# rounds (gtest closes each round with a list of them, when there are any;
# a parameterized test's name is followed by its parameter).
skipped_names() {
  awk '/^\[  SKIPPED \] [0-9]+ tests?, listed below:/ { listing = 1; next }
       listing && /^\[  SKIPPED \] / { name = $4; sub(/,$/, "", name); print name; next }
       { listing = 0 }' "$1" | sort -u
}

# The reason a gtest output gives for its skipped test: the lines between
# "FILE:LINE: Skipped" and "[  SKIPPED ]".
skip_reason() {
  awk '/^\[  SKIPPED \] / { if (reason) exit }
       reason { text = text (text == "" ? "" : "; ") $0 }
       /: Skipped$/ { reason = 1 }
       END { print (text == "" ? "no reason given" : text) }' "$1"
}

# Runs each test the binary skipped alone in its folder, as CTest does:
# order_skipped gets the ones that ran alone, machine_skips a line for each
# one skipped alone as well, with its reason.
sort_skips() {
  local name=$1 workdir=$2 test
  local -a arguments
  mapfile -t arguments <"$logs/$name.arguments"
  order_skipped=()
  machine_skips=""
  while read -r test; do
    (cd "$workdir" && exec "${arguments[@]}" --gtest_filter="$test") \
      >"$logs/$name.alone.log" 2>&1 </dev/null || true
    if grep -q '^\[  SKIPPED \] 1 test, listed below:' "$logs/$name.alone.log"; then
      machine_skips+="   skipped alone as well, so not by the order: $test: $(skip_reason "$logs/$name.alone.log")"$'\n'
    else
      order_skipped+=("$test")
    fi
  done < <(skipped_names "$logs/$name.log")
}

finish_one() {
  local pid status=0 name seed workdir command
  wait -n -p pid "${!running[@]}" || status=$?
  name=${running[$pid]}
  unset "running[$pid]"
  read -r seed workdir command <"$logs/$name.command"
  ran=$((ran + 1))
  local why="exit status $status" machine_skips=""
  local -a order_skipped=()
  # A binary that lists tests to CTest and then runs none, or skips some,
  # passes in gtest. Its skipped tests run alone before its resources are
  # given up.
  if [ "$status" -eq 0 ]; then
    if ! grep -Eq '^\[==========\] [1-9][0-9]* tests? from .* ran\.' "$logs/$name.log"; then
      why="it ran no test"
    else
      sort_skips "$name" "$workdir"
      if [ ${#order_skipped[@]} -gt 0 ]; then why="skipped here but not alone: ${order_skipped[*]}"; fi
    fi
  fi
  local lock
  local -a wanted
  IFS=, read -r -a wanted <<<"${locks_of[$name]}"
  for lock in "${wanted[@]}"; do
    if [ "$lock" != - ]; then unset "held[$lock]"; fi
  done
  if [ "$why" = "exit status 0" ]; then
    echo "== $name (seed $seed): passed in $((SECONDS - ${started[$name]})) s"
    printf '%s' "$machine_skips"
    return
  fi
  failed+=("$name")
  echo "== $name (seed $seed): FAILED ($why); its whole output:"
  cat "$logs/$name.log"
  echo "== $name: replay with"
  echo "   (cd $workdir && $command --gtest_shuffle --gtest_random_seed=$seed --gtest_repeat=$repeat)"
}

# Binaries that lock the same resource (a fixed port) take turns; they start
# first, as their turns add up.
mapfile -t waiting < <(awk -F'\t' '$1 != "-"' "$logs/binaries"
  awk -F'\t' '$1 == "-"' "$logs/binaries")
while [ ${#waiting[@]} -gt 0 ]; do
  launched=
  if [ ${#running[@]} -lt "$parallel" ]; then
    for i in "${!waiting[@]}"; do
      IFS=$'\t' read -r -a line <<<"${waiting[$i]}"
      if resources_free "${line[0]}"; then
        start "${line[@]}"
        unset "waiting[$i]"
        launched=1
        break
      fi
    done
  fi
  if [ -z "$launched" ]; then finish_one; fi
done
while [ ${#running[@]} -gt 0 ]; do finish_one; done

echo "shuffled: ${#failed[@]} of $total binaries failed"
if [ "$ran" -lt "$total" ]; then
  echo "shuffled: only $ran of $total binaries ran" >&2
  exit 1
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
