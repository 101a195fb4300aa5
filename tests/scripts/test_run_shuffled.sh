#!/usr/bin/env bash
# The shuffled runner against stand-in builds: a build with no test binary,
# one whose declared binary CTest does not list (not built), one whose binary
# runs no test and one whose binary skips a test shuffled that runs alone
# (a skip by the order) all fail; a build whose every binary runs all its
# tests passes, and so does one whose binary skips a test that it skips
# alone as well (the machine's), which is named with its reason.
set -euo pipefail
runner=$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-shuffled.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "1 test", "2 tests": a count as gtest prints it.
tests() { if [ "$1" -eq 1 ]; then echo "1 test"; else echo "$1 tests"; fi; }

# A stand-in gtest binary that runs the given number of tests and passes,
# skipping the third argument's number of them (none by default), with
# gtest's summary of the run. The fourth argument says when Suite.Two, the
# one it skips, skips: "always" (the default; the machine's, with a reason)
# or "shuffled" (only in a run with the others, by the order); run alone
# (--gtest_filter=Suite.Two, no --gtest_shuffle) it gives gtest's output of
# that test alone.
make_binary() {
  local skipped=${3:-0} when=${4:-always}
  cat >"$1" <<BINARY
#!/usr/bin/env bash
if [[ " \$* " == *" --gtest_filter=Suite.Two "* && " \$* " != *" --gtest_shuffle "* ]]; then
  echo "[ RUN      ] Suite.Two"
  if [ "$when" = always ]; then
    echo "SuiteTest.cpp:12: Skipped"
    echo "no device nodes here (mknod: Operation not permitted)"
    echo "[  SKIPPED ] Suite.Two (0 ms)"
    echo "[==========] 1 test from 1 test suite ran. (0 ms total)"
    echo "[  PASSED  ] 0 tests."
    echo "[  SKIPPED ] 1 test, listed below:"
    echo "[  SKIPPED ] Suite.Two"
  else
    echo "[       OK ] Suite.Two (0 ms)"
    echo "[==========] 1 test from 1 test suite ran. (0 ms total)"
    echo "[  PASSED  ] 1 test."
  fi
  exit 0
fi
echo "[==========] $(tests "$2") from 1 test suite ran. (0 ms total)"
echo "[  PASSED  ] $(tests $(($2 - skipped)))."
BINARY
  if [ "$skipped" -gt 0 ]; then
    cat >>"$1" <<BINARY
echo "[  SKIPPED ] $(tests "$skipped"), listed below:"
echo "[  SKIPPED ] Suite.Two"
BINARY
  fi
  chmod +x "$1"
}

# A build folder whose CTestTestfile.cmake declares each named gtest binary
# as gtest_discover_tests does, with one test of it, or with the NOT_BUILT
# placeholder when the binary is not there.
make_build() {
  local build=$1 name
  shift
  mkdir -p "$build"
  : >"$build/CTestTestfile.cmake"
  for name; do
    if [ -x "$build/$name" ]; then
      echo "add_test($name.One \"$build/$name\" --gtest_filter=Suite.One)" >"$build/$name[1]_include.cmake"
    else
      echo "add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)" >"$build/$name[1]_include.cmake"
    fi
    echo "include(\"$build/$name[1]_include.cmake\")" >>"$build/CTestTestfile.cmake"
  done
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# run NAME WANTED_STATUS BUILD: the runner's output on its own, in out.NAME.
run() {
  local status=0
  "$runner" "$3" 2 >"$work/out.$1" 2>&1 || status=$?
  cat "$work/out.$1"
  if [ "$2" = fails ]; then
    [ "$status" -ne 0 ] || fail "$1: the run passed"
  else
    [ "$status" -eq 0 ] || fail "$1: the run failed with status $status"
  fi
}

mkdir -p "$work/empty"
run empty fails "$work/empty"
grep -q "declares 0 gtest binaries, CTest lists tests of 0" "$work/out.empty" || fail "empty: no reason"

mkdir -p "$work/missing"
make_binary "$work/missing/alpha_test" 3
make_build "$work/missing" alpha_test bravo_test
run missing fails "$work/missing"
grep -q "none listed of: bravo_test" "$work/out.missing" || fail "missing: bravo_test is not named"

mkdir -p "$work/none-run"
make_binary "$work/none-run/alpha_test" 3
make_binary "$work/none-run/bravo_test" 0
make_build "$work/none-run" alpha_test bravo_test
run none-run fails "$work/none-run"
grep -q "bravo_test (seed [0-9]*): FAILED (it ran no test)" "$work/out.none-run" || fail "none-run: bravo_test is not named"

mkdir -p "$work/order-skipped"
make_binary "$work/order-skipped/alpha_test" 3
make_binary "$work/order-skipped/bravo_test" 2 1 shuffled
make_build "$work/order-skipped" alpha_test bravo_test
run order-skipped fails "$work/order-skipped"
grep -q "bravo_test (seed [0-9]*): FAILED (skipped here but not alone: Suite.Two)" "$work/out.order-skipped" ||
  fail "order-skipped: bravo_test is not named"
grep -q "alpha_test (seed [0-9]*): passed" "$work/out.order-skipped" || fail "order-skipped: alpha_test did not pass"

# Skipped in both rounds of a repeated run (the second lists it as gtest
# lists a test with a parameter), and alone as well.
mkdir -p "$work/machine-skipped"
make_binary "$work/machine-skipped/alpha_test" 3
make_binary "$work/machine-skipped/bravo_test" 2 1
printf '%s\n' 'echo "[  SKIPPED ] 1 test, listed below:"' 'echo "[  SKIPPED ] Suite.Two, where GetParam() = 7"' \
  >>"$work/machine-skipped/bravo_test"
make_build "$work/machine-skipped" alpha_test bravo_test
run machine-skipped passes "$work/machine-skipped"
grep -q "bravo_test (seed [0-9]*): passed" "$work/out.machine-skipped" || fail "machine-skipped: bravo_test failed"
[ "$(grep -c "skipped alone as well" "$work/out.machine-skipped")" -eq 1 ] ||
  fail "machine-skipped: not one line for the skip"
grep -qx "   skipped alone as well, so not by the order: Suite.Two: no device nodes here (mknod: Operation not permitted)" \
  "$work/out.machine-skipped" || fail "machine-skipped: the skip's reason is not given"

mkdir -p "$work/whole"
make_binary "$work/whole/alpha_test" 3
make_binary "$work/whole/bravo_test" 1
make_build "$work/whole" alpha_test bravo_test
run whole passes "$work/whole"
grep -q "shuffled: 0 of 2 binaries failed" "$work/out.whole" || fail "whole: not both ran"
echo "PASS"
