#!/usr/bin/env bash
# The fuzz runner against stand-in targets and small real libFuzzer ones: a
# finding prints the target's whole report, its input is saved in the build
# folder (not the working folder), the other targets still run, and the run
# fails naming the finding; a target that ends without a finding but before
# its time, or with no run, fails the run too, named with what it did, even
# when it reports a whole run; one still running past its time and its grace
# is ended, with what it started, and named. What a target leaves running
# ends with it: in its process group, passing or not; outside it, named as
# what it left. Seconds, targets at a time and the grace out of their range
# are refused at once, naming the value.
set -euo pipefail
runner=$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-fuzzers.sh
work=$(mktemp -d)
# The children the stand-ins name in child-* files, should the runner leave
# any behind.
stop_children() {
  local file
  for file in "$work"/child-*; do
    if [ -s "$file" ]; then kill -KILL "$(cat "$file")" 2>/dev/null || true; fi
  done
}
trap 'stop_children; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# A process runs until it has ended (a zombie waiting for its parent has).
runs() { ps -o stat= -p "$1" | grep -qv Z; }

# A stand-in target: records that it ran, then, by its outcome,
#   pass:  runs its whole time and reports its runs as libFuzzer does;
#   crash: reports a crash with a long stack at once and saves its input
#          where libFuzzer would;
#   quit:  ends at once with status 0 and says nothing;
#   norun: runs its whole time but reports no run;
#   early: reports its runs at once, before its time;
#   liar:  reports runs of far more than its time at once;
#   hang:  starts a child, which it names in child-hang, and waits for good.
# With +child it first starts a child (in the target's process group), with
# +stubborn one that ignores TERM as well, with +session one in a session
# of its own; each named in child-<target>.
make_target() {
  local path=$1 outcome=$2
  cat >"$path" <<TARGET
#!/usr/bin/env bash
prefix=./
seconds=0
for arg; do
  case \$arg in
    -artifact_prefix=*) prefix=\${arg#*=};;
    -max_total_time=*) seconds=\${arg#*=};;
  esac
done
touch "$work/ran-\$(basename "\$0")"
case $outcome in
  *+child) sleep 600 & echo \$! >"$work/child-\$(basename "\$0")";;
  *+stubborn)
    # Named once it ignores TERM, so that it does when the target ends.
    (trap '' TERM; echo \$BASHPID >"$work/child-\$(basename "\$0")"; exec sleep 600) &
    until [ -s "$work/child-\$(basename "\$0")" ]; do sleep 0.01; done;;
  *+session) setsid sleep 600 & echo \$! >"$work/child-\$(basename "\$0")";;
esac
case ${outcome%+*} in
  crash)
    echo "==1==ERROR: AddressSanitizer: FPE on unknown address"
    for i in 0 1 2 3 4 5 6 7; do echo "    #\$i 0x1 in frame_\$i source.cpp:\$i"; done
    echo "SUMMARY: AddressSanitizer: FPE source.cpp:0 in frame_0"
    echo crash >"\${prefix}crash-1234"
    echo "artifact_prefix='\$prefix'; Test unit written to \${prefix}crash-1234"
    exit 1;;
  quit) exit 0;;
  early) echo "Done 42 runs in 0 second(s)"; exit 0;;
  liar) echo "Done 3 runs in 9999 second(s)"; exit 0;;
  hang)
    sleep 1000 &
    echo \$! >"$work/child-hang"
    wait
    exit 0;;
esac
sleep "\$seconds"
echo "Done \$([ ${outcome%+*} = norun ] && echo 0 || echo 42) runs in \$seconds second(s)"
TARGET
  chmod +x "$path"
}

# Real libFuzzer targets, built as the sanitizer build builds them, that
# fuzz, or end at once from their set-up, or on their first input.
cat >"$work/real.cpp" <<'SOURCE'
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
extern "C" int LLVMFuzzerInitialize(int*, char***) {
#ifdef END_IN_SETUP
  exit(0);
#endif
  return 0;
}
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef END_ON_INPUT
  _exit(0);
#endif
  (void)data;
  (void)size;
  return 0;
}
SOURCE
make_real_target() {
  local path=$1 ending=$2
  clang++ -fsanitize=fuzzer ${ending:+-D$ending} "$work/real.cpp" -o "$path"
}

mkdir -p "$work/build/fuzz/corpus-alpha_fuzz" "$work/cwd"
# name and outcome; a name not listed as passing below is to be named.
stand_ins=(alpha:pass bravo:crash charlie:pass delta:crash echo:quit foxtrot:norun golf:early)
for target in "${stand_ins[@]}"; do
  make_target "$work/build/fuzz/${target%:*}_fuzz" "${target#*:}"
done
builds=()
make_real_target "$work/build/fuzz/real_fuzz" "" & builds+=($!)
make_real_target "$work/build/fuzz/real_setup_exit_fuzz" END_IN_SETUP & builds+=($!)
make_real_target "$work/build/fuzz/real_input_exit_fuzz" END_ON_INPUT & builds+=($!)
for build in "${builds[@]}"; do wait "$build" || fail "a real target did not build"; done

# Numbers out of range are refused before anything starts, with a line
# naming the value: each case is the arguments, FUZZ_GRACE_SECONDS and what
# the line says of the value. 0 seconds would be libFuzzer's "no limit",
# and 0 targets at a time would start none.
mkdir -p "$work/numbers/fuzz"
make_target "$work/numbers/fuzz/papa_fuzz" pass
for case in "0 1||seconds per target '0'" \
            "600 0||targets at a time '0'" \
            "100000000000000000000 1||seconds per target '100000000000000000000'" \
            "86401 1||seconds per target '86401' is not a whole number from 1 to 86400" \
            "600 65||targets at a time '65' is not a whole number from 1 to 64" \
            "600 1|0|FUZZ_GRACE_SECONDS '0'"; do
  IFS='|' read -r numbers grace said <<<"$case"
  status=0
  began=$SECONDS
  # shellcheck disable=SC2086 # the arguments, split
  (cd "$work/cwd" && FUZZ_GRACE_SECONDS=$grace timeout 120 "$runner" "$work/numbers" $numbers) \
    >"$work/out" 2>&1 || status=$?
  took=$((SECONDS - began))
  cat "$work/out"
  [ "$status" -eq 2 ] || fail "$numbers (grace '$grace') ended with $status, not refused"
  grep -qF "run-fuzzers.sh: $said" "$work/out" || fail "$numbers (grace '$grace'): no line saying $said"
  [ ! -e "$work/ran-papa_fuzz" ] || fail "$numbers (grace '$grace') started a target"
  # A refusal does not wait for anything: far less than any run.
  [ "$took" -lt 10 ] || fail "$numbers (grace '$grace') took $took s to be refused"
done

# Two seconds each.
status=0
(cd "$work/cwd" && "$runner" "$work/build" 2 4) >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -ne 0 ] || fail "a run with findings and targets that did not fuzz passed"
for target in "${stand_ins[@]}"; do
  [ -e "$work/ran-${target%:*}_fuzz" ] || fail "${target%:*} did not run after a finding"
done
grep -q "frame_0 source.cpp:0" "$work/out" || fail "the stack's top frame is not printed"
grep -q "frame_7 source.cpp:7" "$work/out" || fail "the report is cut short"
[ -z "$(ls -A "$work/cwd")" ] || fail "the run wrote into the working folder: $(ls -A "$work/cwd")"
for t in bravo delta; do
  saved="$work/build/fuzz/artifacts/${t}_fuzz/crash-1234"
  [ -f "$saved" ] || fail "no saved input for $t in the build folder"
  grep -q "^  ${t}_fuzz .*$saved" "$work/out" || fail "the closing list does not name $t and its input"
done
# Each target that did not fuzz, named in the closing list with what it did.
# However loaded the machine (the runner may take a while to see a target
# end), what a target reports of its own time decides.
for expected in "echo_fuzz \(not fuzzed: ended after [0-9]+ s of its 2 s and reported no runs;" \
                "foxtrot_fuzz \(not fuzzed: made no run \(Done 0 runs in 2 second\(s\)\);" \
                "golf_fuzz \(not fuzzed: ended after 0 s of its 2 s \(Done 42 runs in 0 second\(s\)\);" \
                "real_setup_exit_fuzz \(not fuzzed: ended after [0-9]+ s of its 2 s and reported no runs;" \
                "real_input_exit_fuzz \(not fuzzed: ended after [0-9]+ s of its 2 s and reported no runs;"; do
  grep -qE "^  $expected" "$work/out" || fail "the closing list lacks: $expected"
done
for t in alpha charlie real; do
  grep -q "^== ${t}_fuzz: no finding (Done [1-9][0-9]* runs in [0-9]* second(s))$" "$work/out" ||
    fail "$t, which fuzzed its whole time, does not pass with its runs"
  grep -q "^  ${t}_fuzz " "$work/out" && fail "$t, which fuzzed its whole time, is listed"
done

# A report of a whole run does not pass a target that the runner saw end
# before its time. The time is long, so that even on a loaded machine the
# runner sees the end well within it.
mkdir -p "$work/liar/fuzz"
make_target "$work/liar/fuzz/kilo_fuzz" liar
status=0
(cd "$work/cwd" && "$runner" "$work/liar" 600 1) >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -ne 0 ] || fail "a target that reported a run it did not make passed"
grep -qE "^  kilo_fuzz \(not fuzzed: ended after [0-9]+ s of its 600 s by the runner's clock, whatever it reported \(Done 3 runs in 9999 second\(s\)\);" "$work/out" ||
  fail "the closing list does not name kilo and what it did"

# A target stuck in its set-up is ended at its bound, its child with it, and
# named; the targets after it still run. Should the runner itself hang, the
# test ends it and fails.
mkdir -p "$work/stuck/fuzz"
make_target "$work/stuck/fuzz/hotel_fuzz" hang
make_target "$work/stuck/fuzz/india_fuzz" quit
status=0
(cd "$work/cwd" && FUZZ_GRACE_SECONDS=1 timeout 120 "$runner" "$work/stuck" 1 1) >"$work/out" 2>&1 ||
  status=$?
cat "$work/out"
[ "$status" -ne 124 ] || fail "the runner did not end a target stuck in its set-up"
[ "$status" -ne 0 ] || fail "a run with a stuck target passed"
grep -q "^== hotel_fuzz: OVERRAN: still running 1 s after its 1 s: ended; its whole output:$" "$work/out" ||
  fail "the stuck target is not reported as it is ended"
grep -q "^  hotel_fuzz (overran: still running 1 s after its 1 s: ended; log: " "$work/out" ||
  fail "the closing list does not name the stuck target"
[ -e "$work/ran-india_fuzz" ] || fail "the target after the stuck one did not run"
# Its child goes once the kill reaches it; one left behind would run on.
child=$(cat "$work/child-hang")
deadline=$((SECONDS + 30))
while runs "$child"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the stuck target's child still runs"
  sleep 0.1
done

# What targets that ran their time leave running ends with them: a child in
# the target's group, passing or not, even one that ignores TERM; one in a
# session of its own is named, and fails the run, as it is ended.
mkdir -p "$work/left/fuzz"
make_target "$work/left/fuzz/lima_fuzz" pass+child
make_target "$work/left/fuzz/mike_fuzz" crash+stubborn
make_target "$work/left/fuzz/november_fuzz" pass+session
status=0
(cd "$work/cwd" && timeout 120 "$runner" "$work/left" 2 3) >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 1 ] || fail "a run with a finding and a target that left a process running ended with $status"
grep -q "^== lima_fuzz: no finding (Done 42 runs in 2 second(s))$" "$work/out" ||
  fail "lima, whose child ended with it, does not pass"
grep -q "^  mike_fuzz (exit status 1; " "$work/out" || fail "the closing list does not name mike's finding"
escaped=$(cat "$work/child-november_fuzz")
grep -q "^== november_fuzz: LEFT RUNNING outside its process group: pid $escaped (sleep 600); ended$" "$work/out" ||
  fail "november's child in a session of its own is not named as it is ended"
grep -q "^  november_fuzz (left running outside its process group: pid $escaped (sleep 600); ended; log: " \
  "$work/out" || fail "the closing list does not name what november left running"
deadline=$((SECONDS + 30))
for t in lima mike november; do
  child=$(cat "$work/child-${t}_fuzz")
  while runs "$child"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$t's child still runs after the run"
    sleep 0.1
  done
done

# Without findings the run passes.
for t in bravo delta echo foxtrot golf real_setup_exit real_input_exit; do
  rm "$work/build/fuzz/${t}_fuzz"
done
(cd "$work/cwd" && "$runner" "$work/build" 1 3) >"$work/out" 2>&1 || {
  cat "$work/out"
  fail "a run without findings failed"
}
echo "PASS"
